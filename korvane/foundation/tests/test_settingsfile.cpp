#include "foundation/settingsfile.h"

#include "foundation/initext.h"
#include "testdatadir.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QDir>
#include <QEasingCurve>
#include <QFile>
#include <QFont>
#include <QJsonObject>
#include <QKeySequence>
#include <QPen>
#include <QPolygon>
#include <QRegularExpression>
#include <QTransform>
#include <QUuid>
#include <QVector3D>
#include <QFileInfo>
#include <QSettings>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QTimeZone>

#include <sys/stat.h>

namespace settingsfiletest {

QByteArray contentOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

void put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

struct Settings : ::testing::Test {
    QTemporaryDir dir;
    QString at(const char* name) const { return dir.filePath(QLatin1String(name)); }
};

const SettingsFile::KindCheck kHoldsMain = SettingsFile::holdsAnyGroup({QStringLiteral("Main")});

// Every file that is not a whole settings file of the kind is refused at
// once, named, and leaves the settings empty.
TEST_F(Settings, LoadRefusesWhatIsNotOfTheKind)
{
    put(at("empty.ini"), QByteArray());
    put(at("noise.ini"), QByteArray("\x01\xff[=\n\0\0zz]]\n=", 14));
    put(at("image.ini"), QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    put(at("other.ini"), "[Colors]\nc1=1\n");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString pipe = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString path;
        bool kind;
        const char* reason;
    } cases[] = {
        {at("missing.ini"), true, "it does not exist"},
        {at("empty.ini"), true, "it is empty"},
        {at("noise.ini"), true, "it holds none of the settings this program writes"},
        {at("image.ini"), false, "it is no settings file"},
        {at("other.ini"), true, "it holds none of the settings this program writes"},
        {at("folder"), true, "it is a folder"},
        {pipe, true, "it is no regular file"},
    };
    for (const auto& c : cases) {
        SettingsFile file;
        SettingsFile::ReadRules rules;
        if (c.kind)
            rules.kind = kHoldsMain;
        filedoor::Failure failure;
        EXPECT_FALSE(file.load(c.path, rules, &failure)) << c.reason;
        EXPECT_EQ(failure.reason, QLatin1String(c.reason)) << c.path.toStdString();
        EXPECT_EQ(failure.path, c.path);
        EXPECT_TRUE(file.settings().allKeys().isEmpty());
    }
}

TEST_F(Settings, MissingOrEmptyReadsAsEmptyWhereAllowed)
{
    put(at("empty.ini"), QByteArray());
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    for (const QString& path : {at("missing.ini"), at("empty.ini")}) {
        SettingsFile file;
        filedoor::Failure failure;
        EXPECT_TRUE(file.load(path, rules, &failure)) << failure.reason.toStdString();
        EXPECT_TRUE(file.settings().allKeys().isEmpty());
    }
    EXPECT_FALSE(QFile::exists(at("missing.ini"))) << "reading makes no file";
}

// What is saved is what is read back, every type QSettings stores; the
// target holds only the new keys.
TEST_F(Settings, SaveWritesAFreshWholeFileThatLoadsBack)
{
    put(at("project.ini"), "[Old]\nkept=1\n");
    SettingsFile out;
    out.settings().setValue(QStringLiteral("Main/text"), QStringLiteral("a, b = \"c\""));
    out.settings().setValue(QStringLiteral("Main/number"), 0.1);
    out.settings().setValue(QStringLiteral("Main/flag"), true);
    out.settings().setValue(QStringLiteral("Main/list"), QStringList{QStringLiteral("x"), QStringLiteral("y")});
    out.settings().setValue(QStringLiteral("Main/bytes"), QByteArray("\0\1\2", 3));
    filedoor::Failure failure;
    ASSERT_TRUE(out.save(at("project.ini"), &failure)) << failure.reason.toStdString();

    SettingsFile in;
    SettingsFile::ReadRules rules;
    rules.kind = kHoldsMain;
    ASSERT_TRUE(in.load(at("project.ini"), rules, &failure)) << failure.reason.toStdString();
    EXPECT_FALSE(in.settings().contains(QStringLiteral("Old/kept")));
    EXPECT_EQ(in.settings().value(QStringLiteral("Main/text")).toString(), QStringLiteral("a, b = \"c\""));
    EXPECT_EQ(in.settings().value(QStringLiteral("Main/number")).toDouble(), 0.1);
    EXPECT_TRUE(in.settings().value(QStringLiteral("Main/flag")).toBool());
    EXPECT_EQ(in.settings().value(QStringLiteral("Main/list")).toStringList().size(), 2);
    EXPECT_EQ(in.settings().value(QStringLiteral("Main/bytes")).toByteArray(), QByteArray("\0\1\2", 3));

    // Saved again unchanged, the same bytes.
    const QByteArray first = contentOf(at("project.ini"));
    ASSERT_TRUE(in.save(at("project.ini"), &failure));
    EXPECT_EQ(contentOf(at("project.ini")), first);
}

// What is kept beside the settings goes beside the user's file; settings
// of no file name none.
TEST_F(Settings, FilePathIsTheUsersFile)
{
    put(at("project.ini"), "[Main]\na=1\n");
    SettingsFile in;
    ASSERT_TRUE(in.load(at("project.ini"), SettingsFile::ReadRules(), nullptr));
    EXPECT_EQ(SettingsFile::filePathOf(in.settings()), at("project.ini"));
    SettingsFile out;
    out.setFilePath(at("saved.ini"));
    EXPECT_EQ(SettingsFile::filePathOf(out.settings()), at("saved.ini"));
    const QSettings plain(at("plain.ini"), QSettings::IniFormat);
    EXPECT_EQ(SettingsFile::filePathOf(plain), at("plain.ini"));
    const SettingsFile scratch;
    EXPECT_EQ(SettingsFile::filePathOf(scratch.settings()), QString());
}

// A first start: the settings folder is made, as QSettings made it.
TEST_F(Settings, SaveMakesTheMissingFolder)
{
    SettingsFile out;
    out.settings().setValue(QStringLiteral("Main/a"), 1);
    filedoor::Failure failure;
    EXPECT_FALSE(out.save(at("new/folder/settings.ini"), &failure)) << "a file a user named";
    EXPECT_FALSE(QFileInfo::exists(at("new")));
    ASSERT_TRUE(out.save(at("new/folder/settings.ini"), &failure, true)) << failure.reason.toStdString();
    EXPECT_EQ(contentOf(at("new/folder/settings.ini")), QByteArray("[Main]\na=1\n"));
}

TEST_F(Settings, SaveRefusesFifoAndFolderWithoutTouchingThem)
{
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString pipe = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    SettingsFile out;
    out.settings().setValue(QStringLiteral("Main/a"), 1);
    for (const QString& path : {pipe, at("folder")}) {
        filedoor::Failure failure;
        EXPECT_FALSE(out.save(path, &failure));
        EXPECT_EQ(failure.path, path);
        EXPECT_FALSE(failure.reason.isEmpty());
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::System).size(), 1);
}

// The per-user folder follows QSettings' own path, found without reading.
TEST_F(Settings, UserFileIsWhereQSettingsKeepsIt)
{
    const QString expected
        = QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Org/App"), QStringLiteral("settings"))
              .fileName();
    EXPECT_EQ(SettingsFile::userFile(QStringLiteral("Org/App"), QStringLiteral("settings")), expected);
}

} // namespace settingsfiletest

namespace settingsfiletest {

// What QSettings itself takes from a text, every key and value: the
// reference the reader is held to.
QMap<QString, QVariant> readByQSettings(const QByteArray& text)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("reference.ini"));
    put(path, text);
    QSettings s(path, QSettings::IniFormat);
    QMap<QString, QVariant> out;
    for (const QString& key : s.allKeys())
        out.insert(key, s.value(key));
    return out;
}

QMap<QString, QVariant> readByOurs(const QByteArray& text)
{
    SettingsFile file;
    QString why;
    EXPECT_TRUE(file.parse(text, SettingsFile::KindCheck(), &why)) << why.toStdString();
    QMap<QString, QVariant> out;
    for (const QString& key : file.settings().allKeys())
        out.insert(key, file.settings().value(key));
    return out;
}

std::string shown(const QMap<QString, QVariant>& m)
{
    QString out;
    for (auto it = m.constBegin(); it != m.constEnd(); ++it) {
        const QVariant& v = it.value();
        out += it.key() + QStringLiteral(" = ") + QString::fromLatin1(v.typeName() ? v.typeName() : "invalid")
               + QLatin1Char(':') + (v.type() == QVariant::StringList ? v.toStringList().join(QStringLiteral("|")) : v.toString())
               + QLatin1Char('\n');
    }
    return out.toStdString();
}

// Texts as other editors, other versions and hands save them: every key and
// value as QSettings gives them.
TEST(IniText, ReadsWhatQSettingsReads)
{
    const QByteArray texts[] = {
        "[Main]\na=1\nb=text\n",
        "\xEF\xBB\xBF[Main]\nfreq=4e9\nname=\xC2\xB5W\n",
        "\xEF\xBB\xBF\n[Main]\na=1\n",
        "# a comment\n[Main]\n# another\na=1\n#x=2\n",
        "; comment\n[Main]\n  ; indented comment\na=1 ; trailing comment\n",
        "[Main]\nno equals sign here\na=1\n[broken\nb=2\n",
        QByteArray("[Main]\na=1\nb=2\n\0", 15),
        QByteArray("[Main]\na=1\nb=2\0", 14),
        "[Main]\r\na=1\r\nb = two words \r\n\r\n[Other]\r\nc=3\r\n",
        "[Main]\na=\xE9t\xE9\nk\xE9y=1\n",
        "[Main]\na=\"quoted, with = and ; inside\"\nb=\"  spaces  \"\nc=x\\ty\\n\\\\z\\\"q\\x41\\101\\x3bc\n",
        "[Main]\nlist=a, b ,c\none=\"a\",\nempty=@Invalid()\nmixed=@Invalid(), x\nat=@@a, b\n",
        "[Main]\nbytes=@ByteArray(a\\0b)\nstr=@String(x)\np=@Point(1 2)\ns=@Size(3 4)\nr=@Rect(1 2 3 4)\nat=@@home\nbad=@Point(1)\n",
        "[Main]\nlong=one \\\ntwo\nnext=1\n",
        "[Main]\nsub%2Fkey=1\npath\\sub=2\n%U00B5=3\nx%4=4\n%zz=5\n",
        "[General]\ntop=1\n[%General]\ng=2\n[general]\nt2=3\n",
        "top=1\n[Main]\na=1\n[Main]\nb=2\na=3\n[Ma%69n]\nc=4\n",
        "[Main]\nquote=\"open\nnext=1\n",
        "[Main]\n  a  =  1  \n\tb\t=\t2\t\n",
        "[Main]\nc=\"a\" b \"c\"\nd=\\\ne=\\q\n",
        "[Main]\ncolor=@Variant(\\0\\0\\0\\x43\\x1\\xff\\xff\\x12\\x34\\x56\\x78\\x9a\\xbc\\0\\0)\n",
        "\x89PNG\r\n\x1a\n[Main]\na=1\n",
        "[Main]\r\nold=1\r\n[Unknown]\r\nkeep=\xb5\xb0\r\n",
        // A key on the mark's own line keeps the mark in its name.
        "\xEF\xBB\xBFtop=1\n[Main]\na=\xC3\xA9\n",
        // UTF-8 in runs: a mark that begins one is dropped.
        "\xEF\xBB\xBF[Main]\na=\xC3\xA9, \\xe9\xEF\xBB\xBF\nb=\\x41\xEF\xBB\xBFx\nc=\xC3\"\"\xA9\nd=\xE9\n",
        // Name escapes are numbers as toInt() reads them, blanks and signs too.
        "[Main]\nx%4 y=1\nz%U 041=2\nw%-1=3\n",
        // Arguments of typed values: a ')' ends one without starting another.
        "[Main]\na=@Size(1))\nb=@Point(a(b))\nc=@Rect(1 2)3 4)\nd=@Point(\\t1 2)\ne=@Size(1 2\n",
        // Blanks after a quoted part stay to the end of their item.
        "[Main]\na=\"x\"y ,b\nb=y ,b\nc=\"\" y \nd=\"x\"   y\n",
        // Escaped line ends, both pairs; a group's name trimmed of every space.
        "[Main]\na=x\\\n\ry\nb=x\\\r\ny\n[\x0c Other\x0b]\nc=1\n[Th\\\r\nird]\nd=1\n",
        // Escapes take every digit that follows; unknown ones stand for nothing.
        "[Main]\na=\\x4142\\1012\\q\\X41\\xg\nb=a\\=b=1\nc\\;d=2\n",
        // A later list item is a null text, or an empty one where a blank
        // counted after an escape.
        "[Main]\na=x,\\q \nb=x,\\q\nc=x, \\q\nd=x,\"\" \ne=x,\\x \nf=,\\q \n",
    };
    for (const QByteArray& text : texts) {
        const auto theirs = readByQSettings(text);
        const auto ours = readByOurs(text);
        EXPECT_EQ(shown(ours), shown(theirs)) << text.toStdString();
        EXPECT_EQ(ours, theirs) << text.toStdString();
        // == takes a null text for an empty one.
        for (auto it = theirs.constBegin(); it != theirs.constEnd(); ++it) {
            const QStringList a = it.value().toStringList();
            const QStringList b = ours.value(it.key()).toStringList();
            for (int i = 0; i < a.size() && i < b.size(); ++i)
                EXPECT_EQ(a[i].isNull(), b[i].isNull()) << it.key().toStdString() << " item " << i;
        }
    }
}

// The text is what QSettings writes for the same values, byte for byte.
TEST(IniText, WritesWhatQSettingsWrites)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("written.ini"));
    const std::pair<const char*, QVariant> values[] = {
        {"top", 1},
        {"Zeta/b", QStringLiteral("x")},
        {"Zeta/a", 2.5},
        {"Alpha/flag", true},
        {"Alpha/list", QStringList{QStringLiteral("a"), QStringLiteral("b, c"), QStringLiteral("@d")}},
        {"Alpha/one", QStringList{QStringLiteral("only")}},
        {"Alpha/none", QStringList()},
        {"Alpha/text", QStringLiteral(" lead; trail \"q\" \\ \t\n\x01 1\xb5W \u20ac")},
        {"Alpha/nul", QString(QChar(0)) + QStringLiteral("1a")},
        {"Alpha/at", QStringLiteral("@home")},
        {"Alpha/bytes", QByteArray("\0\1x)", 4)},
        {"Alpha/point", QPoint(90, -90)},
        {"Alpha/size", QSize(550, 500)},
        {"Alpha/rect", QRect(1, 2, 3, 4)},
        {"Alpha/invalid", QVariant()},
        {"Alpha/when", QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5), Qt::UTC)},
        {"Alpha/variants", QVariantList{1, QStringLiteral("x")}},
        {"Alpha/keys", QKeySequence(QStringLiteral("Ctrl+X, @"))},
        {"Alpha/sub/deep key", 3},
        {"General/g", 1},
        {"Gr\xfcn/k%y", 1},
        {"Main/empty", QString()},
        {"Main/long", qlonglong(1) << 40},
        {"Main/float", 0.1f},
    };
    // In UTF-8 (with the mark QSettings' reader needs) too: text as
    // characters, the bytes of byte arrays and streamed values as escapes.
    // A date and time QSettings writes there as characters, which read
    // otherwise once the mark is gone: its line is the Latin-1 file's.
    QByteArray latin1Line;
    for (const bool utf8 : {false, true}) {
        QMap<QString, QVariant> map;
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            if (utf8)
                s.setIniCodec("UTF-8");
            for (const auto& v : values) {
                s.setValue(QString::fromLatin1(v.first), v.second);
                map.insert(QString::fromLatin1(v.first), v.second);
            }
            s.setValue(QStringLiteral("Main/marks"), QByteArray("\xff\xfd\xfc\xc3\xab"));
            map.insert(QStringLiteral("Main/marks"), QByteArray("\xff\xfd\xfc\xc3\xab"));
        }
        QByteArray theirs = (utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + contentOf(path);
        const int when = theirs.indexOf("\nwhen=@DateTime(") + 1;
        ASSERT_GT(when, 0);
        const QByteArray line = theirs.mid(when, theirs.indexOf('\n', when) - when);
        if (utf8)
            theirs.replace(line, latin1Line);
        else
            latin1Line = line;
        EXPECT_EQ(initext::write(map, utf8).toStdString(), theirs.toStdString());
        EXPECT_TRUE(theirs.contains("marks=@ByteArray(\\xff\\xfd\\xfc\\xc3\\xab)\n"));
    }
}

// Where QSettings' own writer loses a value (UTF-8 without the mark its
// reader needs, a surrogate pair dropped, a group "general" read back as
// "General"), the text keeps it: QSettings reads back every value.
TEST(IniText, WritesWhatReadsBackWhereQSettingsWouldNot)
{
    const QMap<QString, QVariant> values{
        {QStringLiteral("Owner/owner"), QStringLiteral("Zo\u00eb")},
        {QStringLiteral("Monitor/log"), QStringLiteral("Zo\u00ebs-monitor.txt")},
        {QStringLiteral("Main/signs"), QStringLiteral("1\u00b5W \u20ac \U0001F600")},
        {QStringLiteral("Main/lone"), QString(QChar(0xd800)) + QStringLiteral("1")},
        {QStringLiteral("Main/mark"), QString(QChar(0xfeff)) + QStringLiteral("x")},
        {QStringLiteral("Main/control"), QStringLiteral("\x01\u00e91")},
        {QStringLiteral("Main/list"), QStringList{QStringLiteral("\u00e9, \u00e8"), QStringLiteral(" \u00e0 ")}},
        {QStringLiteral("Main/bytes"), QByteArray("\xEF\xBB\xBF\xff\0", 5)},
        {QStringLiteral("general/lower"), 1},
        {QStringLiteral("GENERAL/upper"), 2},
    };
    for (const bool utf8 : {true, false}) {
        const QByteArray text = initext::write(values, utf8);
        EXPECT_EQ(text.startsWith("\xEF\xBB\xBF"), utf8) << "the mark kept, and only where it was";
        QMap<QString, QVariant> expected = values;
        expected[QStringLiteral("general/lower")] = QStringLiteral("1");
        expected[QStringLiteral("GENERAL/upper")] = QStringLiteral("2");
        EXPECT_EQ(shown(readByQSettings(text)), shown(expected)) << text.toStdString();
        EXPECT_EQ(readByQSettings(text), expected) << text.toStdString();
        EXPECT_EQ(readByOurs(text), expected) << text.toStdString();
    }
    EXPECT_TRUE(initext::write(values, true).contains("owner=Zo\xC3\xAB\n")) << "UTF-8 as an editor shows it";
}

// A streamed value is read only as far as its bytes carry it: QSettings
// itself ends the program on a list that counts more items than memory
// holds, or nests without end. Such a value is left unread; the rest stays.
TEST(IniText, StreamedValuesAreReadWithinTheirBytes)
{
    QByteArray deep;
    for (int i = 0; i < 2000; ++i)
        deep += "\\0\\0\\0\\t\\0\\0\\0\\x1";
    const QByteArray hostile[] = {
        "@Variant(\\0\\0\\0\\t\\x10\\0\\0\\0)",      // a list of 2^28 items
        "@Variant(\\0\\0\\0\\v\\x7f\\xff\\xff\\xff)", // a string list of 2^31 - 1
        "@Variant(\\0\\0\\0\\b\\0\\0\\0\\x1\\0\\0\\0\\0\\0\\0\\0\\t\\x10\\0\\0\\0)", // inside a map
        "@Variant(" + deep + ")",
        "@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x4QFoo)", // a type of another program
        "@DateTime(\\0\\0\\0\\t\\0\\x10\\0\\0\\0)",
        // A time zone Qt does not know: read, it could not be written back.
        "@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x84\\xe3\\0\\xa8\\x88\\x88\\x3\\0\\0\\0\\xe"
        "\\0N\\0o\\0w\\0h\\0\\x65\\0r\\0\\x65)",
    };
    for (const QByteArray& value : hostile) {
        const initext::Parsed parsed = initext::parse("[Main]\nbefore=1\nvalue=" + value + "\nafter=2\n");
        EXPECT_EQ(parsed.unreadValues, 1) << value.left(60).toStdString();
        ASSERT_EQ(parsed.entries.size(), 3);
        // Kept as the text it came as, and written so again.
        EXPECT_EQ(parsed.entries[1].second.userType(), qMetaTypeId<initext::KeptText>());
        QMap<QString, QVariant> values;
        for (const auto& entry : parsed.entries)
            values.insert(entry.first, entry.second);
        EXPECT_EQ(initext::write(values).toStdString(),
                  ("[Main]\nafter=2\nbefore=1\nvalue=" + value + "\n").toStdString());
        EXPECT_EQ(parsed.entries[2].second, QVariant(QStringLiteral("2")));
    }
    // What settings hold streamed reads as QSettings reads it.
    const QByteArray good = "[Main]\nlist=@Variant(\\0\\0\\0\\t\\0\\0\\0\\x2\\0\\0\\0\\x87?\\x80\\0\\0\\0\\0\\0\\n"
                            "\\0\\0\\0\\x2\\0x)\nwhen=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x84\\xe3\\0"
                            "\\xa8\\x88\\x88\\x1)\n";
    EXPECT_EQ(initext::parse(good).unreadValues, 0);
    EXPECT_EQ(shown(readByOurs(good)), shown(readByQSettings(good)));
}

} // namespace settingsfiletest

namespace settingsfiletest {

// A file an editor saved with a byte-order mark and text beyond ASCII: the
// next save keeps every value (the frequency, the owner, the monitor log),
// for this program and for QSettings alike, and numbers stay numbers.
TEST_F(Settings, FileWithAMarkIsSavedWithEveryValue)
{
    put(at("settings.ini"), "\xEF\xBB\xBF[Main]\r\nfreq=1e9\r\n[Owner]\r\nowner=Zo\xC3\xAB\r\n[Monitor]\r\n"
                            "log=Zo\xC3\xABs-monitor.txt\r\n");
    SettingsFile file;
    filedoor::Failure failure;
    ASSERT_TRUE(file.load(at("settings.ini"), SettingsFile::ReadRules(), &failure)) << failure.reason.toStdString();
    file.settings().setValue(QStringLiteral("Main/freq"), 3e9);
    file.settings().setValue(QStringLiteral("Main/gain"), 0.5f);
    ASSERT_TRUE(file.save(at("settings.ini"), &failure)) << failure.reason.toStdString();
    const QByteArray saved = contentOf(at("settings.ini"));
    EXPECT_TRUE(saved.startsWith("\xEF\xBB\xBF")) << saved.toStdString();

    const auto theirs = readByQSettings(saved);
    EXPECT_EQ(theirs.value(QStringLiteral("Owner/owner")).toString(), QStringLiteral("Zo\u00eb"));
    EXPECT_EQ(theirs.value(QStringLiteral("Monitor/log")).toString(), QStringLiteral("Zo\u00ebs-monitor.txt"));
    EXPECT_EQ(theirs.value(QStringLiteral("Main/freq")).toDouble(), 3e9);
    EXPECT_EQ(theirs.value(QStringLiteral("Main/gain")).userType(), int(QMetaType::Float));
    SettingsFile again;
    ASSERT_TRUE(again.load(at("settings.ini"), SettingsFile::ReadRules(), &failure));
    EXPECT_EQ(readByOurs(saved), theirs);
    EXPECT_EQ(again.settings().value(QStringLiteral("Main/gain")), QVariant(0.5f));

    // Saved again unchanged, the same bytes.
    ASSERT_TRUE(again.save(at("settings.ini"), &failure));
    EXPECT_EQ(contentOf(at("settings.ini")), saved);
}

// A streamed value that is not equal to itself (a NaN in a point) is still
// the value that was read: the save takes it and writes it as it was.
TEST_F(Settings, AValueUnequalToItselfIsSavedAsRead)
{
    const QByteArray line = "p=@Variant(\\0\\0\\0\\x1a\\x7f\\xf8\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0\\0)\n";
    put(at("nan.ini"), "[Main]\n" + line);
    SettingsFile file;
    filedoor::Failure failure;
    ASSERT_TRUE(file.load(at("nan.ini"), SettingsFile::ReadRules(), &failure)) << failure.reason.toStdString();
    ASSERT_EQ(file.settings().value(QStringLiteral("Main/p")).userType(), int(QMetaType::QPointF));
    ASSERT_TRUE(file.save(at("nan.ini"), &failure)) << failure.reason.toStdString();
    EXPECT_EQ(contentOf(at("nan.ini")), "[Main]\n" + line);
}

// Puts the text at path, then loads it, changes "Main/freq" from 1e+09 to
// 4e+09 and saves it, as a start and an exit with one change do: the file
// holds what was written but for that key.
void saveWithOneChange(const QString& path, const QByteArray& written)
{
    put(path, written);
    SettingsFile file;
    filedoor::Failure failure;
    ASSERT_TRUE(file.load(path, SettingsFile::ReadRules(), &failure)) << failure.reason.toStdString();
    file.settings().setValue(QStringLiteral("Main/freq"), QStringLiteral("4e+09"));
    ASSERT_TRUE(file.save(path, &failure)) << failure.reason.toStdString();
    QByteArray expected = written;
    expected.replace("freq=1e+09", "freq=4e+09");
    EXPECT_EQ(contentOf(path).toStdString(), expected.toStdString());
}

// Keys a later release or a user's own tool wrote with QSettings, of types
// the reader does not decode: kept as they came through a load, a change
// and a save, in a file with a byte-order mark too, and QSettings reads
// each value again as it wrote it.
TEST_F(Settings, ValuesOfTypesNotReadAreKeptAsTheyCame)
{
    const QVariantMap later{
        {QStringLiteral("font"), QFont(QStringLiteral("DejaVu Sans"), 11)},
        {QStringLiteral("pen"), QPen(Qt::red, 2)},
        {QStringLiteral("brush"), QBrush(Qt::blue)},
        {QStringLiteral("polygon"), QPolygon(QVector<QPoint>{QPoint(1, 2), QPoint(3, 4)})},
        {QStringLiteral("transform"), QTransform(1, 2, 3, 4, 5, 6)},
        {QStringLiteral("vector"), QVector3D(1, 2, 3)},
        {QStringLiteral("easing"), QEasingCurve(QEasingCurve::InOutQuad)},
        {QStringLiteral("regexp"), QRegularExpression(QStringLiteral("\u00e9+b"), QRegularExpression::CaseInsensitiveOption)},
        {QStringLiteral("json"), QJsonObject{{QStringLiteral("a"), 1}}},
        {QStringLiteral("uuid"), QUuid(QStringLiteral("{67c8770b-44f1-410a-ab9a-f9b5446f13ee}"))},
        {QStringLiteral("small"), QVariant::fromValue<qint8>(-5)},
        {QStringLiteral("bytes"), QByteArray("\xff\xfd\xfc")},
    };
    for (const bool utf8 : {false, true}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "Latin-1");
        const QString path = at("later.ini");
        QFile::remove(path);
        {
            QSettings s(path, QSettings::IniFormat);
            if (utf8)
                s.setIniCodec("UTF-8");
            s.setValue(QStringLiteral("Main/freq"), QStringLiteral("1e+09"));
            for (auto it = later.cbegin(); it != later.cend(); ++it)
                s.setValue(QStringLiteral("Later/") + it.key(), it.value());
        }
        saveWithOneChange(path, (utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + contentOf(path));

        QSettings again(path, QSettings::IniFormat);
        for (auto it = later.cbegin(); it != later.cend(); ++it)
            EXPECT_EQ(initext::streamedForm(again.value(QStringLiteral("Later/") + it.key())),
                      initext::streamedForm(it.value()))
                << it.key().toStdString();
    }
}

// Dates and times QSettings wrote (local, UTC, an offset, a named zone, in
// a list too), in a file an editor saved with a byte-order mark: a load, a
// change and a save keep their bytes as they came, while text stays UTF-8
// characters. Once an editor drops the mark, QSettings reads the same dates
// and zones.
TEST_F(Settings, DatesInAFileWithAMarkKeepTheirBytes)
{
    const QDate day(2024, 3, 5);
    const QTime time(14, 7, 9, 123);
    const QVariantMap dates{
        {QStringLiteral("local"), QDateTime(day, time, Qt::LocalTime)},
        {QStringLiteral("utc"), QDateTime(day, time, Qt::UTC)},
        {QStringLiteral("offset"), QDateTime(day, time, Qt::OffsetFromUTC, 5 * 3600 + 1800)},
        {QStringLiteral("zone"), QDateTime(day, time, QTimeZone("Europe/Berlin"))},
        {QStringLiteral("list"),
         QVariantList{QDateTime(day, time, QTimeZone("Pacific/Chatham")), QStringLiteral("plain")}},
    };
    const QString path = at("settings.ini");
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Main/freq"), QStringLiteral("1e+09"));
        for (auto it = dates.cbegin(); it != dates.cend(); ++it)
            s.setValue(QStringLiteral("Dates/") + it.key(), it.value());
    }
    const QByteArray text = "\n[Owner]\nnul=@String(\\0Zo\xC3\xAB)\nowner=Zo\xC3\xAB\n";
    saveWithOneChange(path, "\xEF\xBB\xBF" + contentOf(path) + text);

    put(path, contentOf(path).mid(3));
    QSettings again(path, QSettings::IniFormat);
    for (auto it = dates.cbegin(); it != dates.cend(); ++it)
        EXPECT_EQ(initext::streamedForm(again.value(QStringLiteral("Dates/") + it.key())),
                  initext::streamedForm(it.value()))
            << it.key().toStdString();
    EXPECT_EQ(again.value(QStringLiteral("Dates/zone")).toDateTime().timeZone().id(), QByteArray("Europe/Berlin"));
}

// The files the previous release wrote read and write back byte for byte:
// what a start and an exit keep unchanged stays as it was.
TEST(IniText, PreviousReleaseFilesWriteBackByteForByte)
{
    const QDir previous(QDir::cleanPath(QString::fromLocal8Bit(kvntest::testDataDir())
                                        + QStringLiteral("/../../../mainwindow/tests/fileroads/data/previous")));
    for (const char* name : {"settings.ini", "colors.ini"}) {
        const QByteArray text = contentOf(previous.filePath(QLatin1String(name)));
        ASSERT_GT(text.size(), 1000) << name;
        SettingsFile file;
        QString why;
        ASSERT_TRUE(file.parse(text, SettingsFile::KindCheck(), &why)) << why.toStdString();
        QByteArray again;
        ASSERT_TRUE(file.text(&again, &why)) << why.toStdString();
        EXPECT_EQ(again.toStdString(), text.toStdString()) << name;
    }
}

// Each object holds its own keys, in memory only: none sees another's, a
// new one starts empty, and nothing is written anywhere before a save.
TEST_F(Settings, EachHoldsItsOwnKeysInMemory)
{
    SettingsFile first;
    first.settings().setValue(QStringLiteral("Main/a"), 1);
    first.settings().sync();
    SettingsFile second;
    EXPECT_TRUE(second.settings().allKeys().isEmpty());
    second.settings().setValue(QStringLiteral("Main/b"), 2);
    EXPECT_EQ(first.settings().allKeys(), QStringList{QStringLiteral("Main/a")});
    QString why;
    ASSERT_TRUE(first.parse("[Other]\nc=3\n", SettingsFile::KindCheck(), &why));
    EXPECT_EQ(first.settings().allKeys(), QStringList{QStringLiteral("Other/c")});
    EXPECT_EQ(second.settings().allKeys(), QStringList{QStringLiteral("Main/b")});
    EXPECT_FALSE(QFileInfo::exists(first.settings().fileName()));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

} // namespace settingsfiletest
