// The window census: every window of the registry, made idle as the main
// window makes it, compared with the census kept in data/. A change that
// shows anywhere in a window (pixels, object tree, signals, settings text,
// answers, translated texts) fails here, naming the window and the item.
//
//   KVN_CENSUS_UPDATE=1      rewrites data/ with the census of this build
//   KVN_CENSUS_UPDATE=<dir>  writes the census of this build into <dir>
//   KVN_CENSUS_EXPECTED=<dir> compares with <dir> instead of data/
// (scripts/kvn census wraps these.)
#include "censuscompare.h"
#include "windowcensus.h"

#include "mainwindow/windowregistry.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <ostream>
#include <vector>

namespace {

QString censusFolder()
{
    return QString::fromUtf8(kvntest::testDataDir());
}

QString committedFolder()
{
    return censusFolder() + QStringLiteral("/data");
}

QString expectedFolder()
{
    return kvntest::censusExpectedFolder(committedFolder());
}

// Where an update goes; empty when this run compares.
QString updateFolder()
{
    return kvntest::censusUpdateFolder(committedFolder());
}

QStringList registeredWindows()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

// The census process of one window: the program's fonts only (those of
// Debian's fonts-dejavu-core, which Qt's font library brings), the C locale
// and nothing from the caller's desktop settings, so that every machine
// with the project's packages takes the same census.
QProcessEnvironment censusEnvironment(const QString& className, const QString& out)
{
    QProcessEnvironment env = kvntest::childTestEnvironment();
    for (const char* name : {"QT_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "QT_ENABLE_HIGHDPI_SCALING", "QT_FONT_DPI", "QT_STYLE_OVERRIDE", "QT_QPA_PLATFORMTHEME",
                             "QT_QPA_FONTDIR", "LANGUAGE", "LANG", "LC_ALL", "LC_NUMERIC", "LC_TIME", "LC_MESSAGES",
                             "TZ", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    env.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
    env.insert(QStringLiteral("FONTCONFIG_FILE"), censusFolder() + QStringLiteral("/fonts.conf"));
    env.insert(QStringLiteral("KVN_CENSUS_WINDOW"), className);
    env.insert(QStringLiteral("KVN_CENSUS_OUT"), out);
    return env;
}

std::vector<QString> registeredWindowList()
{
    const QStringList names = registeredWindows();
    return std::vector<QString>(names.begin(), names.end());
}

class WindowCensusTest : public ::testing::TestWithParam<QString>
{
};

} // namespace

// Takes one window's census; run by WindowCensusTest in a process of its own.
TEST(WindowCensusProcess, DISABLED_Take)
{
    const QString className = qEnvironmentVariable("KVN_CENSUS_WINDOW");
    const QString out = qEnvironmentVariable("KVN_CENSUS_OUT");
    ASSERT_FALSE(className.isEmpty());
    ASSERT_FALSE(out.isEmpty());
    census::prepareProgramLook();
    const census::WindowCensus c = census::takeWindowCensus(className, censusFolder() + QStringLiteral("/settings.ini"));
    ASSERT_EQ(c.className, className) << "the registry cannot make the window";
    QString error;
    ASSERT_TRUE(census::writeCensus(c, out, &error)) << error.toStdString();
}

TEST_P(WindowCensusTest, IsAsRecorded)
{
    const QString className = GetParam();
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const QString failure = kvntest::runOwnTest(QStringLiteral("WindowCensusProcess.DISABLED_Take"),
                                                censusEnvironment(className, out.path()));
    ASSERT_TRUE(failure.isEmpty()) << "the census process of " << className.toStdString() << failure.toStdString();

    const QString update = updateFolder();
    // Pictures of this window that an earlier run kept go.
    const QString pictureFolder = kvntest::buildDir() + QStringLiteral("/census-diff");
    for (const QString& f : QDir(pictureFolder).entryList({className + QStringLiteral(".*")}, QDir::Files))
        QFile::remove(pictureFolder + QLatin1Char('/') + f);
    const QStringList differences = census::compareWindow(className, update.isEmpty() ? expectedFolder() : update,
                                                          out.path(), pictureFolder);
    if (update.isEmpty()) {
        const bool committed = expectedFolder() == committedFolder();
        EXPECT_TRUE(differences.isEmpty())
            << "The census of " << className.toStdString() << " differs from the one "
            << (committed ? QStringLiteral("recorded") : QStringLiteral("in ") + expectedFolder()).toStdString()
            << ":\n" << differences.join(QLatin1Char('\n')).toStdString()
            << (committed ? "\nIf the change is meant, record it: scripts/kvn census --update" : "");
        return;
    }
    QString error;
    ASSERT_TRUE(census::updateWindow(className, out.path(), update, &error)) << error.toStdString();
    if (!differences.isEmpty())
        std::printf("updated the census of %s in %s:\n%s\n", qPrintable(className), qPrintable(update),
                    qPrintable(differences.join(QLatin1Char('\n'))));
}

INSTANTIATE_TEST_SUITE_P(Registry, WindowCensusTest, ::testing::ValuesIn(registeredWindowList()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// A window that left the registry leaves no census behind.
TEST(WindowCensus, HoldsOnlyTheWindowsOfTheRegistry)
{
    const QStringList registered = registeredWindows();
    const QString update = updateFolder();
    const QString folder = update.isEmpty() ? expectedFolder() : update;
    for (const QString& name : census::windowsIn(folder)) {
        if (registered.contains(name))
            continue;
        if (update.isEmpty()) {
            ADD_FAILURE() << "the census of " << name.toStdString() << " in " << folder.toStdString()
                          << " belongs to no window of the registry; scripts/kvn census --update removes it";
            continue;
        }
        for (const QString& f : census::censusFiles(folder, name))
            EXPECT_TRUE(QFile::remove(folder + QLatin1Char('/') + f)) << f.toStdString();
    }
}

// The difference a failing census prints: each changed line under its
// section, the section named once.
TEST(WindowCensus, DifferenceNamesSectionAndItem)
{
    const QStringList before{QStringLiteral("[answers]"), QStringLiteral("canPrint = no"), QStringLiteral("[window 9x9]"),
                             QStringLiteral("W/QLabel:a  text=\"x\""), QStringLiteral("W/QLabel:b  text=\"y\"")};
    QStringList after = before;
    after[4] = QStringLiteral("W/QLabel:b  text=\"z\"");
    after << QStringLiteral("W/QLabel:c  text=\"new\"");
    EXPECT_EQ(census::lineDifference(before, after, 60),
              (QStringList{QStringLiteral("  in [window 9x9]"), QStringLiteral("  - W/QLabel:b  text=\"y\""),
                           QStringLiteral("  + W/QLabel:b  text=\"z\""), QStringLiteral("  + W/QLabel:c  text=\"new\"")}));
    EXPECT_TRUE(census::lineDifference(before, before, 60).isEmpty());
    const QStringList cut = census::lineDifference(before, after, 2);
    EXPECT_EQ(cut.size(), 3);
    EXPECT_EQ(cut.last(), QStringLiteral("  ... 3 changed lines in all"));
}
