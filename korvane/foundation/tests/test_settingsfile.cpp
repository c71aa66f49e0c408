#include "foundation/settingsfile.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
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
    put(at("other.ini"), "[Colors]\nc1=1\n");
    QDir(dir.path()).mkdir(QStringLiteral("folder"));
    const QString pipe = at("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {at("missing.ini"), "it does not exist"},
        {at("empty.ini"), "it is empty"},
        {at("noise.ini"), "it is no settings file"},
        {at("other.ini"), "it holds none of the settings this program writes"},
        {at("folder"), "it is a folder"},
        {pipe, "it is no regular file"},
    };
    for (const auto& c : cases) {
        SettingsFile file;
        SettingsFile::ReadRules rules;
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

// What is kept beside the settings goes beside the user's file, never
// beside the private copy.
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
