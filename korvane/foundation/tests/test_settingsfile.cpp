#include "foundation/settingsfile.h"

#include "foundation/initext.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>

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
    };
    for (const QByteArray& text : texts) {
        const auto theirs = readByQSettings(text);
        const auto ours = readByOurs(text);
        EXPECT_EQ(shown(ours), shown(theirs)) << text.toStdString();
        EXPECT_EQ(ours, theirs) << text.toStdString();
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
        {"Alpha/sub/deep key", 3},
        {"General/g", 1},
        {"Gr\xfcn/k%y", 1},
        {"Main/empty", QString()},
        {"Main/long", qlonglong(1) << 40},
    };
    QMap<QString, QVariant> map;
    {
        QSettings s(path, QSettings::IniFormat);
        for (const auto& v : values) {
            s.setValue(QString::fromLatin1(v.first), v.second);
            map.insert(QString::fromLatin1(v.first), v.second);
        }
    }
    const QByteArray theirs = contentOf(path);
    EXPECT_EQ(initext::write(map).toStdString(), theirs.toStdString());

    // Written as one read with a byte-order mark: as QSettings writes it back.
    put(path, "\xEF\xBB\xBF[Alpha]\nx=1\n");
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Alpha/text"), QStringLiteral("1\xb5W \u20ac"));
    }
    QMap<QString, QVariant> utf8{{QStringLiteral("Alpha/x"), QStringLiteral("1")},
                                 {QStringLiteral("Alpha/text"), QStringLiteral("1\xb5W \u20ac")}};
    EXPECT_EQ(initext::write(utf8, true).toStdString(), contentOf(path).toStdString());
}

} // namespace settingsfiletest

namespace settingsfiletest {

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
