// A new place cannot skip the door: no production source under korvane/
// opens a file but through the file door, except where the allow-list
// says why.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <vector>

namespace {

// A way to open a file, as a pattern tried on one line at a time. Several patterns may share a
// kind. The kind is the text a finding carries and an allow-list entry is compared with, so the
// two wordings must stay the same.
struct Construct {
    const char* kind;
    QRegularExpression pattern;
};

// The QFile patterns demand a first argument: `QFile f(path)` is found, `QFile file;` is not. The
// POSIX pattern wants no word character before the colons, so `::open(name` is found and the
// method `DataLogFile::open(` is not. The save and load patterns pass over an argument that starts
// with `&`, such as a buffer in memory.
const std::vector<Construct>& constructs()
{
    // Built on the first call and kept: findings asks for the list again for every line it scans.
    static const std::vector<Construct> all = {
        {"QFile on a path", QRegularExpression(QStringLiteral(R"(\bQFile\s+\w+\s*\(\s*[^)\s])"))},
        {"QFile on a path", QRegularExpression(QStringLiteral(R"(\bQFile\s*\(\s*[^)\s][^)]*\)\s*\.)"))},
        {"QFile on a path", QRegularExpression(QStringLiteral(R"(\bnew\s+QFile\s*\(\s*[^)\s])"))},
        {"a file name set", QRegularExpression(QStringLiteral(R"(\bsetFileName\s*\()"))},
        {"QSaveFile", QRegularExpression(QStringLiteral(R"(\bQSaveFile\b)"))},
        {"QSettings on a file",
         QRegularExpression(QStringLiteral(R"(\bQSettings\b[^;]*\((?:[^;]*,)?\s*QSettings::(IniFormat|NativeFormat|UserScope|SystemScope))"))},
        {"a C++ file stream", QRegularExpression(QStringLiteral(R"(\bstd::(i|o)?fstream\b)"))},
        {"a C file", QRegularExpression(QStringLiteral(R"(\bfopen\s*\()"))},
        {"a POSIX open", QRegularExpression(QStringLiteral(R"((^|[^\w])::open\s*\()"))},
        {"a picture file", QRegularExpression(QStringLiteral(R"(\b(QImage|QPixmap)\b[^;]*\.(save|load)\s*\(\s*[^&)\s])"))},
        // A picture saved or loaded with its format named.
        {"a picture file", QRegularExpression(QStringLiteral(R"(\.(save|load)\s*\(\s*[^&)\s][^,)]*,\s*"[A-Za-z]+")"))},
        {"a picture file", QRegularExpression(QStringLiteral(R"(\b(QImageWriter|QImageReader|QPdfWriter)\b)"))},
        {"the libraries' read door", QRegularExpression(QStringLiteral(R"(\breadRegularFile\s*\()"))},
        {"a write beside the door", QRegularExpression(QStringLiteral(R"(\b(saveFileContent|replaceFileContent)\s*\()"))},
        {"a printer's file", QRegularExpression(QStringLiteral(R"(\bsetOutputFileName\s*\()"))},
    };
    return all;
}

// The door itself.
const QStringList kDoor{QStringLiteral("foundation/filedoor.cpp"), QStringLiteral("foundation/filedoor.h"),
                        QStringLiteral("foundation/savefile.cpp"), QStringLiteral("foundation/savefile.h"),
                        QStringLiteral("foundation/settingsfile.cpp"), QStringLiteral("foundation/settingsfile.h")};

// An exception for one kind in one file. The file is relative to the source root, and the kind `*`
// stands for every kind. No code reads why; it is there for the maintainer.
struct Allowed {
    const char* file;
    const char* kind;
    const char* why;
    // A road whose move to the door is under way elsewhere: its entry may
    // already be unused.
    bool pending = false;
};

// An entry holds whatever the line, so a second open of the same kind in that file is allowed too.
const Allowed kAllowed[] = {
    {"mainwindow/kvnsingleinstance.cpp", "a POSIX open", "the program's own lock file in its runtime folder"},
    {"sensor/visa/visadevice.cpp", "a file name set", "QLibrary's name: the VISA library is loaded, not read"},
    {"foundation/qtfiletool.cpp", "QFile on a path", "the program's own /proc/<pid>/maps, the system's"},
    {"foundation/uiprompter.cpp", "a printer's file", "printing to a file: the target is checked through the door first"},
};

// Comments say what code does; only code counts.
QString withoutComments(const QString& text)
{
    QString out = text;
    // The lazy match ends at the first closing mark, so code between two block comments stays. The
    // space keeps the words on either side of a comment from running together.
    out.replace(QRegularExpression(QStringLiteral(R"(/\*.*?\*/)"), QRegularExpression::DotMatchesEverythingOption),
                QStringLiteral(" "));
    out.replace(QRegularExpression(QStringLiteral(R"(//[^\n]*)")), QString());
    return out;
}

// "file:line: kind" for every construct in text.
QStringList findings(const QString& file, const QString& text)
{
    QStringList found;
    const QStringList lines = withoutComments(text).split(QLatin1Char('\n'));
    // One line may give several findings: `QPixmap(shot).save(name, "PNG");` meets two picture
    // patterns and is listed twice with the same text.
    for (int i = 0; i < lines.size(); ++i)
        for (const Construct& c : constructs())
            if (c.pattern.match(lines.at(i)).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(file).arg(i + 1).arg(QLatin1String(c.kind));
    return found;
}

const Allowed* allowance(const QString& finding)
{
    // Takes apart the text that findings built. For `a/b.cpp:12: QSaveFile` the file is what
    // stands before the first colon. The colon before 12 has no space after it, so the kind starts
    // after the second one. A change to that format must be made here as well.
    const QString file = finding.section(QLatin1Char(':'), 0, 0);
    const QString kind = finding.section(QStringLiteral(": "), 1);
    for (const Allowed& a : kAllowed)
        if (file == QLatin1String(a.file) && (QLatin1String(a.kind) == QLatin1String("*") || kind == QLatin1String(a.kind)))
            return &a;
    return nullptr;
}

} // namespace

// The scan finds each construct and only them.
TEST(DoorScan, FindsEveryWayToOpenAFile)
{
    const struct {
        const char* line;
        const char* kind; // empty: nothing to find
    } cases[] = {
        {"QFile f(path);", "QFile on a path"},
        {"if (QFile(path).open(QIODevice::ReadOnly))", "QFile on a path"},
        {"auto* f = new QFile(name);", "QFile on a path"},
        {"file.setFileName(name);", "a file name set"},
        {"QSaveFile out(name);", "QSaveFile"},
        {"QSettings s(path, QSettings::IniFormat);", "QSettings on a file"},
        {"QSettings s(QSettings::IniFormat, QSettings::UserScope, org, app);", "QSettings on a file"},
        {"std::ifstream in(name);", "a C++ file stream"},
        {"FILE* f = fopen(name, \"r\");", "a C file"},
        {"const int fd = ::open(name, O_RDONLY);", "a POSIX open"},
        {"image.save(fileName, \"PNG\");", "a picture file"},
        {"QPixmap(shot).save(name);", "a picture file"},
        {"QImageReader reader(name);", "a picture file"},
        {"kvn::readRegularFile(name, max, bytes);", "the libraries' read door"},
        {"saveFileContent(path, bytes);", "a write beside the door"},
        {"printer->setOutputFileName(file);", "a printer's file"},
        {"QFile file;", ""},
        {"bool DataLogFile::open(const QString& pattern)", ""},
        {"QSettings& s = file.settings();", ""},
        {"// QFile f(path); in a comment", ""},
        {"QPixmap p; p.save(&buffer, \"PNG\");", ""},
    };
    for (const auto& c : cases) {
        const QStringList found = findings(QStringLiteral("x.cpp"), QLatin1String(c.line));
        // An empty kind asks for no finding at all. Otherwise the named kind must be among the
        // findings, and others may stand beside it.
        if (*c.kind)
            EXPECT_TRUE(found.contains(QStringLiteral("x.cpp:1: ") + QLatin1String(c.kind))) << c.line << ": " << found.join(QLatin1Char(' ')).toStdString();
        else
            EXPECT_TRUE(found.isEmpty()) << c.line << ": " << found.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(DoorScan, NoProductionSourceOpensAFileButThroughTheDoor)
{
    const QString root = QStringLiteral(KVN_SOURCE_ROOT);
    ASSERT_TRUE(QDir(root).exists()) << root.toStdString();
    QStringList unallowed;
    QStringList used;
    int sources = 0;
    QDirIterator it(root, {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // The relative path is tested, so a checkout that itself lies below a folder called tests
        // is still scanned. Whole folder names count: `sensor/tests/x.cpp` is skipped,
        // `sensor/latests/x.cpp` is not.
        if (rel.contains(QRegularExpression(QStringLiteral("(^|/)(tests|fuzz|bench)/"))) || kDoor.contains(rel))
            continue;
        QFile f(path);
        // A source that cannot be read ends the test; if it were passed over, its opens would go
        // unseen.
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << rel.toStdString();
        ++sources;
        for (const QString& finding : findings(rel, QString::fromUtf8(f.readAll()))) {
            if (const Allowed* a = allowance(finding))
                used << QLatin1String(a->file);
            else
                unallowed << finding;
        }
    }
    // A scan that met no files would have nothing unallowed to show. The floor catches a wrong
    // root or name filter, and counts only the files that were read.
    EXPECT_GT(sources, 100) << "the scan found the sources";
    EXPECT_TRUE(unallowed.isEmpty()) << "open files through foundation/filedoor.h or foundation/settingsfile.h:\n"
                                     << unallowed.join(QLatin1Char('\n')).toStdString();
    // An entry that allows nothing any more goes.
    for (const Allowed& a : kAllowed)
        EXPECT_TRUE(a.pending || used.contains(QLatin1String(a.file))) << a.file << " is allowed for nothing";
}
