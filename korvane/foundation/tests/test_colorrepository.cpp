/*
 * Checks the colour repository through its fixed sets, User set, print colours, brightness and
 * contrast, and its ways to and from files, then the font helpers. Set, User colours, brightness
 * and contrast are shared between repository objects, so the fixture resets them around each test.
 * Reading at the start takes the keys a file has, while loading a colour set takes a whole set or
 * changes nothing. Storing merges into the existing file, while saving replaces it. Several tests
 * copy a preset first, because User colours can only be changed once they exist.
 */
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"
#include "foundation/settingsfile.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QSettings>
#include <QTemporaryDir>

namespace {

class ColorRepositoryTest : public ::testing::Test {
protected:
    // The repo member is constructed before this runs; the reset still reaches it, because the
    // state lies outside the object.
    void SetUp() override { CColorRepository::resetSharedState(); }
    void TearDown() override { CColorRepository::resetSharedState(); }

    // A colour-set file with the given lines under [General].
    QString writeFile(const QByteArray& body)
    {
        // The counter gives each file a name of its own, so one test can hold several at the same
        // time.
        const QString path = dir.filePath(QStringLiteral("set%1.col").arg(++files));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(body);
        return path;
    }

    // colors.ini as the start takes it: the keys it has, the rest as before.
    void readAtStart(const QByteArray& body)
    {
        SettingsFile file;
        QString why;
        // A failed ASSERT leaves only this helper: the test that called it goes on, with the
        // colours as they were before the read.
        ASSERT_TRUE(file.parse(body, CColorRepository::notAColorSetReason, &why)) << why.toStdString();
        repo.readColorMap(&file.settings());
    }

    QTemporaryDir dir;
    int files = 0;
    CColorRepository repo;
};

struct PresetCase {
    int set;
    int index;
    QColor expected;
};

TEST_F(ColorRepositoryTest, FixedSetsHoldTheTableColours)
{
    // The last cases lie beyond the table, whose slots end at 49: any such index gives one light
    // grey, (250, 250, 250) in set 0 and (200, 200, 200) in sets 1 and 4.
    const PresetCase cases[] = {
        {0, 0, QColor(79, 201, 245)},   {0, 7, QColor(0, 0, 0)},        {0, 26, QColor(255, 255, 255)},
        {0, 49, QColor(255, 170, 0)},   {1, 1, QColor(0, 0, 0)},        {1, 26, QColor(76, 76, 76)},
        {1, 33, QColor(13, 70, 143)},   {2, 8, QColor(168, 31, 31)},    {2, 41, QColor(191, 198, 216)},
        {3, 12, QColor(180, 27, 0)},    {3, 30, QColor(53, 54, 57)},    {4, 19, QColor(102, 26, 165)},
        {4, 24, QColor(230, 230, 221)}, {0, 50, QColor(250, 250, 250)}, {1, 50, QColor(200, 200, 200)},
        {4, 1000, QColor(200, 200, 200)},
    };
    for (const PresetCase& c : cases) {
        repo.setColorSet(c.set);
        // The second argument false asks for the plain colour, without brightness and contrast.
        EXPECT_EQ(repo.getColor(c.index, false), c.expected) << "set " << c.set << " slot " << c.index;
        EXPECT_EQ(repo.getColor(c.index, false).alpha(), 255);
    }
}

TEST_F(ColorRepositoryTest, PrintPaletteIsFixedWhateverSetBrightnessAndContrast)
{
    repo.setPrintMode(true);
    // The sets run through to the User set (5), brightness from -30 to 20 and contrast from -0.2
    // to 0.3, so a print colour that depended on one of them would differ between rounds.
    for (int set = 0; set < 6; ++set) {
        repo.setColorSet(set);
        repo.setBrightness(set * 10 - 30);
        repo.setContrast(0.1 * set - 0.2);
        EXPECT_EQ(repo.getColor(26, true), QColor(255, 255, 255)) << set;
        EXPECT_EQ(repo.getColor(7, false), QColor(0, 0, 0)) << set;
        EXPECT_EQ(repo.getColor(5, true), QColor(20, 20, 20)) << set;
        EXPECT_EQ(repo.getColor(32, true), QColor(190, 190, 190)) << set;
    }
    // Slot 33 and out-of-range slots fall back to the screen colour.
    repo.setColorSet(1);
    repo.setBrightness(0);
    repo.setContrast(0);
    EXPECT_EQ(repo.getColor(33, false), QColor(13, 70, 143));
    EXPECT_EQ(repo.getColor(60, false), QColor(200, 200, 200));
    // printColor gives back the colour its caller passes in where the print palette has no entry,
    // while getColor above turns to the selected set.
    EXPECT_EQ(repo.printColor(33, Qt::cyan), QColor(Qt::cyan));
    // The flag belongs to one object only.
    EXPECT_EQ(CColorRepository().getColor(26, false), QColor(76, 76, 76));
}

TEST_F(ColorRepositoryTest, BrightnessAndContrastFollowTheSlotWeight)
{
    repo.setColorSet(0);
    // Relies on the reset: with brightness and contrast at 0, E is 100 for any weight, and the
    // adjusted colour equals the plain one.
    for (int i = 0; i < CColorRepository::SlotCount; ++i)
        EXPECT_EQ(repo.getColor(i, true), repo.getColor(i, false)) << i;

    // E is 100 + brightness + 100 * contrast * weight. Above 100 it is the factor for lighter();
    // below 100 darker() gets 200 - E, so that E = 90 becomes darker(110). The three weights below
    // show that contrast moves background and lines in opposite directions.
    repo.setBrightness(10);
    repo.setContrast(0.2);
    // Background (weight -1): E = 110 - 20 = 90, darker by 110.
    EXPECT_EQ(repo.getColor(1, true), QColor(238, 243, 245).darker(110));
    // Trace (weight 0.5): E = 110 + 10 = 120.
    EXPECT_EQ(repo.getColor(11, true), QColor(0, 151, 89).lighter(120));
    // Line (weight 1): E = 110 + 20 = 130.
    EXPECT_EQ(repo.getColor(5, true), QColor(103, 126, 157).lighter(130));
    // Beyond the table: weight 1.
    EXPECT_EQ(repo.getColor(70, true), QColor(250, 250, 250).lighter(130));

    repo.setBrightness(-100);
    repo.setContrast(1.0);
    // E = 0 - 100 clamps to 0: darker by 200.
    EXPECT_EQ(repo.getColor(26, true), QColor(255, 255, 255).darker(200));
}

TEST_F(ColorRepositoryTest, SettersClampOrIgnore)
{
    repo.setBrightness(150);
    EXPECT_EQ(repo.brightness(), 100);
    repo.setBrightness(-101);
    EXPECT_EQ(repo.brightness(), -100);
    repo.setContrast(3.0);
    EXPECT_DOUBLE_EQ(repo.contrast(), 1.0);
    repo.setContrast(-1.5);
    EXPECT_DOUBLE_EQ(repo.contrast(), -1.0);
    repo.setColorSet(3);
    // A set number outside 0 to 5 is ignored, not clamped as brightness and contrast are: clamping
    // would have selected 5 and then 0, but 3 stays.
    repo.setColorSet(6);
    repo.setColorSet(-1);
    EXPECT_EQ(repo.colorSet(), 3);
}

TEST_F(ColorRepositoryTest, UserSetStartsWhiteAndKeepsOnlyKnownKeys)
{
    repo.setColorSet(CColorRepository::UserSet);
    for (int i = 0; i < CColorRepository::SlotCount; ++i)
        EXPECT_EQ(repo.getColor(i, false), QColor(255, 255, 255)) << i;
    // setUserColor changes a colour only where the User set already holds one. After the reset it
    // holds none, so this call is dropped; once copyPresetToUserColors has filled the slots, the
    // same kind of call works.
    repo.setUserColor(3, Qt::red);
    EXPECT_FALSE(repo.hasUserColor(3));
    EXPECT_EQ(repo.getColor(3, false), QColor(255, 255, 255));

    repo.setColorSet(2);
    repo.copyPresetToUserColors();
    repo.setColorSet(CColorRepository::UserSet);
    EXPECT_EQ(repo.getColor(8, false), QColor(168, 31, 31));
    repo.setUserColor(8, QColor(1, 2, 3));
    EXPECT_EQ(repo.getColor(8, false), QColor(1, 2, 3));
    // Slot 50 is one past the table, so copying a preset does not create it and it cannot be set.
    repo.setUserColor(50, QColor(1, 2, 3));
    EXPECT_FALSE(repo.hasUserColor(50));

    // While the User set is selected, copying changes nothing.
    repo.copyPresetToUserColors();
    EXPECT_EQ(repo.getColor(8, false), QColor(1, 2, 3));
}

TEST_F(ColorRepositoryTest, WindowShadeDependsOnValue)
{
    repo.setColorSet(0);   // white: value 255
    EXPECT_EQ(repo.windowShade(), QColor(255, 255, 255).darker(110));
    repo.setColorSet(1);   // 76,76,76: value 76
    EXPECT_EQ(repo.windowShade(), QColor(76, 76, 76).lighter(110));
}

TEST_F(ColorRepositoryTest, ReadingAFileTakesColoursAndLeavesNumbersUnclamped)
{
    // 150 is more than setBrightness would keep, but the read stores it as it is; the limit
    // applies only when a colour is worked out. Since the file selects set 5, the getColor calls
    // below show the User colours that were read.
    readAtStart("[General]\n"
                "GridLines=no-colour-at-all\n"
                "Text=#102030\n"
                "App.Background.Window=#ff8000\n"
                "_brightness_=150\n"
                "_contrast_=0.5\n"
                "_colorset_=5\n");
    EXPECT_EQ(repo.colorSet(), 5);
    EXPECT_EQ(repo.brightness(), 150);
    EXPECT_DOUBLE_EQ(repo.contrast(), 0.5);
    // No colour: red.
    EXPECT_EQ(repo.getColor(5, false), QColor(255, 0, 0));
    EXPECT_EQ(repo.getColor(7, false), QColor(0x10, 0x20, 0x30));
    // E = 250 - 50 for weight -1, clamped to 200.
    EXPECT_EQ(repo.getColor(26, true), QColor(255, 128, 0).lighter(200));
    // Keys the file lacks take the colour the slot had before the read.
    EXPECT_EQ(repo.getColor(11, false), QColor(0, 151, 89));
}

TEST_F(ColorRepositoryTest, OutOfRangeColourSetInAFileSelectsSetZero)
{
    const char* const bodies[] = {"[General]\n_colorset_=7\n", "[General]\n_colorset_=-1\n",
                                  "[General]\n_colorset_=abc\n"};
    for (const char* body : bodies) {
        // Starts from set 3 so that a read which ignored the bad number, as setColorSet does,
        // would be noticed.
        repo.setColorSet(3);
        readAtStart(body);
        EXPECT_EQ(repo.colorSet(), 0) << body;
    }
}

// A slot the file lacks takes the colour it showed before the read: its
// set's, with the brightness and contrast of that moment, the User colour in
// the User set, never white. A text that names no colour gives red.
TEST_F(ColorRepositoryTest, SlotsAFileLacksKeepTheirColourAndBadTextsAreRed)
{
    const struct {
        const char* before;
        int set;
        int brightness;
        QColor lacking; // slot 26 "App.Background.Window", which no file below holds
    } cases[] = {
        {"Copper, brighter", 2, 20, QColor(75, 68, 66).lighter(120)},
        {"User colours from Chalk", int(CColorRepository::UserSet), 0, QColor(240, 240, 237)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        CColorRepository::resetSharedState();
        // Copying does nothing while the User set is selected, so the User case first selects set
        // 3, copies its colours and only then switches over. The other case copies from its own
        // set and stays there.
        repo.setColorSet(c.set == int(CColorRepository::UserSet) ? 3 : c.set);
        repo.copyPresetToUserColors();
        repo.setColorSet(c.set);
        repo.setBrightness(c.brightness);
        readAtStart("[General]\n_colorset_=5\nGridLines=\nText=#10\nTrace4=1, 2, 3\nRef1=#010203\n"
                    "Trace5=no colour\n");
        EXPECT_EQ(repo.colorSet(), int(CColorRepository::UserSet));
        // The file names no brightness, so the 20 of the first case goes back to 0. It is already
        // worked into the colours that were kept, as lighter(120), and would otherwise count
        // twice.
        EXPECT_EQ(repo.brightness(), 0);
        EXPECT_EQ(repo.getColor(26, false), c.lacking);
        // These slots are GridLines, Text, Trace4 and Trace5; Ref1, in slot 19, is the one good
        // colour in the file.
        for (int bad : {5, 7, 14, 15})
            EXPECT_EQ(repo.getColor(bad, false), QColor(255, 0, 0)) << bad;
        EXPECT_EQ(repo.getColor(19, false), QColor(1, 2, 3));
    }
}

// colors.ini as the program writes it, cut at a line end or in a line: what
// it holds is taken, the rest is as without the file, and a value cut into
// no colour is red.
TEST_F(ColorRepositoryTest, ACutColorsIniIsTakenAndTheRestKeepsItsColour)
{
    repo.setColorSet(3);
    repo.copyPresetToUserColors();
    repo.setColorSet(CColorRepository::UserSet);
    SettingsFile written;
    repo.writeColorMap(&written.settings());
    QByteArray whole;
    QString why;
    ASSERT_TRUE(written.text(&whole, &why)) << why.toStdString();
    // The leading line break makes this the key Text itself, not a longer key that ends in the
    // same letters.
    const int text = whole.indexOf("\nText=#");
    ASSERT_GT(text, 0);
    const struct {
        QByteArray cut;
        QColor text;
    } cuts[] = {{whole.left(text + 1), QColor(0, 0, 0)}, {whole.left(text + 9), QColor(255, 0, 0)}};
    // The first cut ends right before the Text line, so slot 7 keeps the black of set 0. The
    // second goes 9 bytes on, through the line break, "Text=#" and two digits, which are too few
    // for a colour.
    for (const auto& [cut, textColour] : cuts) {
        CColorRepository::resetSharedState();
        repo.setColorSet(0);
        repo.copyPresetToUserColors();
        readAtStart(cut);
        // The file was written with the User set selected, so 0 shows that the cut took the
        // _colorset_ line away.
        EXPECT_EQ(repo.colorSet(), 0) << cut.constData();
        repo.setColorSet(CColorRepository::UserSet);
        // Text: as above; the slots after it in the file: set 0's; those before: Chalk's.
        EXPECT_EQ(repo.getColor(7, false), textColour) << cut.constData();
        EXPECT_EQ(repo.getColor(3, false), QColor(201, 230, 237));
        EXPECT_EQ(repo.getColor(12, false), QColor(180, 27, 0));
        EXPECT_EQ(repo.getColor(26, false), QColor(240, 240, 237));
    }
}

// At exit the colours go into colors.ini as it is: keys this program does not
// know stay with their values, Latin-1 ones too.
TEST_F(ColorRepositoryTest, StoringKeepsTheKeysItDoesNotKnow)
{
    const QString path = writeFile("[General]\nText=#000001\n_future_=7\n"
                                   "[FromALaterRelease]\nlevels=1, 2, 3\nnewSwitch=true\n"
                                   "[Notes]\nowner=J\xfcrgen M\xfcller at Caf\xe9\n");
    repo.copyPresetToUserColors();
    repo.setUserColor(7, QColor(1, 2, 3));
    filedoor::Failure failure;
    ASSERT_TRUE(repo.storeColorMap(path, &failure)) << failure.reason.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // Each text starts and ends with a line break, so it matches whole lines only and a longer
    // value does not pass. Set 0 is stored as selected although the colours written are the User
    // ones, with the changed Text among them.
    for (const char* line : {"\nText=#010203\n", "\n_future_=7\n", "\n_colorset_=0\n", "\nPDW.Bandwidth=#ffaa00\n",
                             "[FromALaterRelease]\nlevels=1, 2, 3\nnewSwitch=true\n"})
        EXPECT_TRUE(bytes.contains(line)) << line << "\n--- in ---\n" << bytes.constData();
    // A Latin-1 value is written as the program writes any text, with the
    // same value.
    SettingsFile back;
    QString why;
    ASSERT_TRUE(back.parse(bytes, CColorRepository::notAColorSetReason, &why)) << why.toStdString();
    EXPECT_EQ(back.settings().value(QStringLiteral("Notes/owner")).toString(),
              QString::fromLatin1("J\xfcrgen M\xfcller at Caf\xe9"));
}

// Where there is no file, what is stored is what the colour map alone makes.
TEST_F(ColorRepositoryTest, StoringWithoutAFileWritesTheColourMapAlone)
{
    repo.copyPresetToUserColors();
    SettingsFile alone;
    repo.writeColorMap(&alone.settings());
    QByteArray expected;
    QString why;
    ASSERT_TRUE(alone.text(&expected, &why)) << why.toStdString();
    // The folder "new" does not exist yet: storing creates it, whereas saveColorSet fails on a
    // missing folder.
    const QString path = dir.filePath(QStringLiteral("new/colors.ini"));
    ASSERT_TRUE(repo.storeColorMap(path, nullptr));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), expected);
    // A folder in the way is not replaced.
    const QString folder = dir.filePath(QStringLiteral("folder.ini"));
    ASSERT_TRUE(QDir().mkpath(folder));
    filedoor::Failure failure;
    EXPECT_FALSE(repo.storeColorMap(folder, &failure));
    EXPECT_EQ(failure.reason, QStringLiteral("it is a folder"));
    EXPECT_TRUE(QFileInfo(folder).isDir());
}

TEST_F(ColorRepositoryTest, NonNumericContrastInAFileCountsAsZero)
{
    // A NaN would spread through every sum it enters, so the read turns it into 0. The check would
    // catch one left in place, as NaN equals nothing.
    readAtStart("[General]\n_contrast_=nan\n_brightness_=2147483647\n");
    EXPECT_DOUBLE_EQ(repo.contrast(), 0.0);
    EXPECT_EQ(repo.getColor(7, true), QColor(0, 0, 0).lighter(200));
}

// A file that is no colour set is refused, named, and leaves every colour.
TEST_F(ColorRepositoryTest, RefusedFileLeavesTheColours)
{
    repo.setColorSet(CColorRepository::UserSet);
    repo.setUserColor(19, QColor(1, 2, 3));
    repo.setBrightness(7);
    const QColor before = repo.getColor(19, false);
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("folder.col")));
    // The binary case gives its length because the text holds zero bytes, at which QByteArray
    // would otherwise stop. The file with only _colorset_ would be taken at the start, but loading
    // a set refuses it for the colours it lacks.
    const struct {
        QString path;
        const char* reason;
    } cases[] = {
        {dir.filePath(QStringLiteral("absent.col")), "it does not exist"},
        {writeFile(""), "it is empty"},
        {writeFile(QByteArray("\x01\xff[=\n\0\0zz]]\n=", 14)), "it holds no colours"},
        {writeFile("[MainWindow]\nsize=@Size(800 600)\n"), "it holds no colours"},
        {writeFile("[General]\n_colorset_=5\n"), "its key 'ApplicationEntryEdit' is missing"},
        {dir.filePath(QStringLiteral("folder.col")), "it is a folder"},
    };
    for (const auto& c : cases) {
        filedoor::Failure failure;
        EXPECT_FALSE(repo.loadColorSet(c.path, &failure)) << c.reason;
        EXPECT_EQ(failure.reason, QLatin1String(c.reason));
        EXPECT_EQ(failure.path, c.path);
        // Set, colour and brightness are compared after each refusal, so a load that changed one
        // of them before it noticed the fault would fail here.
        EXPECT_EQ(repo.colorSet(), int(CColorRepository::UserSet));
        EXPECT_EQ(repo.getColor(19, false), before);
        EXPECT_EQ(repo.brightness(), 7);
    }
}

TEST_F(ColorRepositoryTest, SaveAndLoadRoundTrip)
{
    repo.setColorSet(1);
    repo.copyPresetToUserColors();
    repo.setColorSet(CColorRepository::UserSet);
    repo.setUserColor(9, QColor(0x12, 0x34, 0x56));
    repo.setBrightness(-7);
    repo.setContrast(0.25);
    const QString path = dir.filePath(QStringLiteral("mine.col"));
    ASSERT_TRUE(repo.saveColorSet(path));

    {
        QSettings check(path, QSettings::IniFormat);
        EXPECT_EQ(check.value(QStringLiteral("PrimaryMarker")).toString(), QStringLiteral("#123456"));
        // #4c4c4c is (76, 76, 76), the plain colour of set 1: brightness and contrast go into keys
        // of their own and are not worked into the colours.
        EXPECT_EQ(check.value(QStringLiteral("App.Background.Window")).toString(), QStringLiteral("#4c4c4c"));
        // 50 colour slots and the three numbers _brightness_, _contrast_ and _colorset_.
        EXPECT_EQ(check.allKeys().size(), 53);
    }

    // Clears the shared state, so that what is checked next can only come from the file.
    CColorRepository::resetSharedState();
    repo.loadColorSet(path);
    EXPECT_EQ(repo.colorSet(), CColorRepository::UserSet);
    EXPECT_EQ(repo.brightness(), -7);
    EXPECT_DOUBLE_EQ(repo.contrast(), 0.25);
    EXPECT_EQ(repo.getColor(9, false), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(repo.getColor(26, false), QColor(76, 76, 76));
}

// A set is taken whole or not at all: one cut at a line end names the
// first key it lacks; the same set as other editors save it is taken.
TEST_F(ColorRepositoryTest, ALoadedSetIsTakenOnlyWhole)
{
    repo.copyPresetToUserColors();
    repo.setColorSet(CColorRepository::UserSet);
    repo.setUserColor(7, QColor(0x12, 0x34, 0x56));
    const QString saved = dir.filePath(QStringLiteral("saved.col"));
    ASSERT_TRUE(repo.saveColorSet(saved));
    QFile f(saved);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    const QList<QByteArray> lines = whole.split('\n');
    // The group line and 53 keys make 54 lines; split adds an empty piece after the last line
    // break, hence 55.
    ASSERT_EQ(lines.size(), 55) << "54 lines and the end";
    QByteArray cut;
    // Keeps the group line and the first 29 keys, each line complete, so only the missing keys can
    // give the cut away.
    for (int i = 0; i < 30; ++i)
        cut += lines.at(i) + '\n';
    QByteArray crlf = whole;
    crlf.replace("\n", "\r\n");
    const struct {
        QByteArray text;
        const char* reason;
    } cases[] = {
        {cut, "its key 'PanelBackground' is missing"},
        {"\xEF\xBB\xBF" + whole, ""},
        {"# saved by hand\n" + whole, ""},
        {crlf, ""},
    };
    for (const auto& c : cases) {
        CColorRepository::resetSharedState();
        repo.setColorSet(2);
        const QString path = writeFile(c.text);
        filedoor::Failure failure;
        // An empty reason stands for a load that must succeed: !*c.reason is true exactly then.
        EXPECT_EQ(repo.loadColorSet(path, &failure), !*c.reason) << c.reason;
        EXPECT_EQ(failure.reason, QLatin1String(c.reason));
        if (*c.reason) {
            EXPECT_EQ(failure.path, path);
            EXPECT_EQ(repo.colorSet(), 2);
        } else {
            EXPECT_EQ(repo.colorSet(), int(CColorRepository::UserSet));
            EXPECT_EQ(repo.getColor(7, false), QColor(0x12, 0x34, 0x56));
        }
    }
}

TEST_F(ColorRepositoryTest, SavingReplacesTheWholeFile)
{
    const QString path = writeFile("[General]\nForeign=1\nText=#000001\n");
    // Fills the User colours from set 0, whose Text is black; the file's own #000001 must give way
    // to it.
    repo.copyPresetToUserColors();
    ASSERT_TRUE(repo.saveColorSet(path));
    QSettings check(path, QSettings::IniFormat);
    EXPECT_FALSE(check.contains(QStringLiteral("Foreign")));
    EXPECT_EQ(check.value(QStringLiteral("Text")).toString(), QStringLiteral("#000000"));
}

TEST_F(ColorRepositoryTest, FailedSaveReportsFalseAndKeepsTheOldFile)
{
    EXPECT_FALSE(repo.saveColorSet(dir.filePath(QStringLiteral("no/such/folder/x.col"))));
    EXPECT_FALSE(repo.saveColorSet(QString()));
    // A folder in the way of the file cannot be replaced.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("taken.col")));
    EXPECT_FALSE(repo.saveColorSet(dir.filePath(QStringLiteral("taken.col"))));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("taken.col"))).isDir());
}

TEST_F(ColorRepositoryTest, SettingsFileIsTheUsersColorsIni)
{
    const QString path = CColorRepository::colorSettingsPath();
    EXPECT_TRUE(path.endsWith(QStringLiteral("/Velda-Kornish/Korvane/colors.ini"))) << path.toStdString();
    // Asks QSettings for the location as well, so the expected path follows the platform's own
    // rule for user settings.
    EXPECT_EQ(path, QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velda-Kornish/Korvane"),
                              QStringLiteral("colors"))
                        .fileName());
}

TEST_F(ColorRepositoryTest, FontForPixelHeightFitsAndLimits)
{
    // Heights of 0 and 513 are out of range and give the default font, rather than the nearest
    // height that is allowed.
    EXPECT_EQ(fontForPixelHeight(0), QFont());
    EXPECT_EQ(fontForPixelHeight(513), QFont());

    const QFont small = fontForPixelHeight(10);
    // The search starts a tenth above the height, rounded: int(10 * 1.1 + 0.5) is 11, so no larger
    // size can come out.
    EXPECT_LE(small.pixelSize(), 11);
    EXPECT_LE(QFontMetrics(small).height(), 10);
    EXPECT_FALSE(small.kerning());
    EXPECT_NE(small.styleStrategy() & QFont::PreferAntialias, QFont::PreferAntialias);

    const QFont big = fontForPixelHeight(40);
    EXPECT_LE(QFontMetrics(big).height(), 40);
    EXPECT_GT(big.pixelSize(), 10);
    EXPECT_TRUE(big.styleStrategy() & QFont::PreferAntialias);
}

TEST_F(ColorRepositoryTest, FontForPixelHeightIsTheLargestSizeThatFits)
{
    // What stepping down from a tenth above the height, one size at a time,
    // finds, each size loaded as a font of its own: the answer measures the
    // other sizes on one loaded font, and must not differ.
    for (int height = 1; height <= 160; ++height) {
        QFont f;
        f.setStyleHint(QFont::SansSerif);
        f.setStyle(QFont::StyleNormal);
        f.setKerning(false);
        int n = int(height * 1.1 + 0.5);
        // Goes downwards, so the first size that fits is the largest. If none fits, n ends at 0
        // and the comparison below expects size 1, as a pixel size must be above 0.
        for (; n > 0; --n) {
            f.setPixelSize(n);
            if (QFontMetrics(f).height() <= height)
                break;
        }
        EXPECT_EQ(fontForPixelHeight(height).pixelSize(), qMax(1, n)) << height;
    }
}

TEST_F(ColorRepositoryTest, FontForPixelHeightFollowsTheApplicationFont)
{
    const QFont before = fontForPixelHeight(20);
    EXPECT_EQ(fontForPixelHeight(20), before);
    const QFont appFont = QGuiApplication::font();
    // The family must differ from the present one, or a font remembered from the first call would
    // pass unnoticed.
    QFont other = appFont;
    other.setFamily(appFont.family() == QLatin1String("Monospace") ? QStringLiteral("Serif")
                                                                   : QStringLiteral("Monospace"));
    QGuiApplication::setFont(other);
    const QFont after = fontForPixelHeight(20);
    // The application font belongs to the whole process: it goes back here for the tests that
    // follow, and the last check needs it to find the first font again.
    QGuiApplication::setFont(appFont);
    EXPECT_EQ(after.family(), other.family());
    EXPECT_EQ(fontForPixelHeight(20), before);
}

TEST_F(ColorRepositoryTest, StandardFontsScaleWithTheScreen)
{
    const double f = screenScaleFactor();
    // No font has a height of -1, so the check below shows that the call filled it in.
    int lineHeight = -1;
    const QFont huge = standardFont(3, &lineHeight);
    EXPECT_EQ(huge.pixelSize(), int(48 * f));
    EXPECT_EQ(lineHeight, QFontMetrics(huge).height());
    // These kinds are limited by line height, while kind 3 has a fixed pixel size. The products
    // are cut, not rounded: a factor of 1.25 makes 22 into 27 and 15 into 18.
    const int heights[] = {int(22 * f), int(15 * f), int(14 * f)};
    for (int kind = 0; kind < 3; ++kind) {
        standardFont(kind, &lineHeight);
        EXPECT_LE(lineHeight, heights[kind]) << kind;
    }
    // A kind outside the known ones still gives a font, held to a line height of 12 times the
    // screen factor.
    standardFont(17, &lineHeight);
    EXPECT_LE(lineHeight, int(12 * f));
}

TEST_F(ColorRepositoryTest, TextBoxFontFitsTheBox)
{
    const QFont f = fontForTextBox(8, 200, 40);
    const QFontMetrics fm(f);
    EXPECT_LE(fm.height(), 40);
    // Eight digits may go over the 200 pixels by 8, which is one pixel for each digit.
    EXPECT_LE(fm.horizontalAdvance(QStringLiteral("88888888")), 200 + 8);
    // A wide, low box: the height limits.
    EXPECT_LE(QFontMetrics(fontForTextBox(2, 1000, 20)).height(), 20);
    // Degenerate boxes give a font, not a crash.
    fontForTextBox(0, 100, 20);
    // Ten characters in 5 pixels leave half a pixel for each, less than the smallest font size;
    // the call before has no characters to divide the width by.
    fontForTextBox(10, 5, 20);
}

} // namespace
