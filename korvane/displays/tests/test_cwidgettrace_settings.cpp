// The trace view's settings groups (with and without a prefix) and its text
// export.
#include "displays/cwidgettrace.h"
#include "displaytestsupport.h"

#include <gtest/gtest.h>

#include <limits>

#include <QAction>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <vector>

namespace {

// Each test gets its own fixture, and with it an empty temporary directory and a settings file
// inside it, so neither stored keys nor exported files carry over from one test to the next.
class TraceSettingsTest : public ::testing::Test
{
protected:
    // The path comes from dir, so dir must stay declared before settings: members are built in
    // declaration order, whatever the order of the initialiser list. Destruction runs the other
    // way round, so settings is gone before the directory is removed.
    TraceSettingsTest()
        : settings(dir.filePath("settings.ini"), QSettings::IniFormat)
    {
    }

    // Gives a null string when the file cannot be opened, which compares equal to an empty one. A
    // missing file and an empty file therefore look the same to the caller.
    QString readFile(const QString& name) const
    {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            return QString();
        return QString::fromUtf8(f.readAll());
    }

    QTemporaryDir dir;
    QSettings settings;
};

} // namespace

TEST_F(TraceSettingsTest, WithoutTheGroupsTheViewTakesTheDefaults)
{
    CWidgetTrace view;
    // The values set here differ from the defaults expected below, so the checks pass only if
    // readSettings really writes the defaults over them.
    view.setLinearMode(true);
    bool enables[3] = {false, true, true};
    view.setTraceEnables(enables);
    view.setCursorsEnabled(true, true);
    // The spy is attached after the setters, so the one signal it counts is the one from
    // readSettings.
    QSignalSpy spy(&view, &CWidgetTrace::scaling_mode_changed);
    view.readSettings(&settings);
    EXPECT_FALSE(view.isLinearMode());
    EXPECT_EQ(view.yMax(), 20);
    EXPECT_EQ(view.yMin(), -80);
    EXPECT_TRUE(view.traceEnabled(0));
    EXPECT_FALSE(view.traceEnabled(1));
    EXPECT_FALSE(view.traceEnabled(2));
    EXPECT_FALSE(view.levelLinesOn());
    EXPECT_FALSE(view.timeLinesOn());
    EXPECT_FALSE(view.markerSettings().refEnabled);
    for (bool on : view.markerSettings().deltaEnabled)
        EXPECT_FALSE(on);
    EXPECT_TRUE(view.action("Log (dBm)")->isChecked());
    EXPECT_TRUE(view.action("Show Status")->isChecked());
    EXPECT_FALSE(view.action("Right Side")->isChecked());
    EXPECT_FALSE(view.traceAction(1)->isChecked());
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].toBool(), false);
    EXPECT_EQ(spy[0][1].toDouble(), 20);
    // The third argument is the span of the scale, not its bottom: 20 - (-80) = 100.
    EXPECT_EQ(spy[0][2].toDouble(), 100);
}

// A top that parses and lies above the default bottom is kept, and only the bottom is replaced: 10
// with 30 becomes 10 with -80. A top of -90 lies below the default bottom of -80, so both ends
// fall back to 20 and -80. The linear pair -1 and -2 is in order and stays, negative or not.
TEST_F(TraceSettingsTest, StoredRangesWhoseBottomIsNotBelowTheTopAreRepaired)
{
    struct Case {
        bool linear;
        const char* top;
        const char* bottom;
        double expectedTop;
        double expectedBottom;
    } cases[] = {
        {false, "-80", "-80", 20, -80},  {false, "10", "30", 10, -80},  {false, "-90", "-85", 20, -80},
        {false, "nan", "-50", 20, -50},  {false, "inf", "-50", 20, -50}, {false, "5", "oops", 5, -80},
        {true, "0.05", "0.05", 0.05, 0}, {true, "0", "0", 0.1, 0},        {true, "-1", "-2", -1, -2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.linear << " " << c.top << " " << c.bottom);
        // Without this the keys of the other mode would remain from an earlier case.
        settings.clear();
        settings.setValue("TraceView/trcv.val.linmode", c.linear ? 1 : 0);
        // Linear and logarithmic ranges have keys of their own, and the stored mode decides which
        // pair the view shows.
        const QString prefix = c.linear ? "TraceView/trcv.val.ylin" : "TraceView/trcv.val.ylog";
        settings.setValue(prefix + "max", c.top);
        settings.setValue(prefix + "min", c.bottom);
        CWidgetTrace view;
        view.readSettings(&settings);
        EXPECT_EQ(view.isLinearMode(), c.linear);
        EXPECT_EQ(view.yMax(), c.expectedTop);
        EXPECT_EQ(view.yMin(), c.expectedBottom);
        EXPECT_TRUE(view.action(c.linear ? "Lin (Watt)" : "Log (dBm)")->isChecked());
    }
}

TEST_F(TraceSettingsTest, NonFiniteStoredNumbersReadAsMissing)
{
    settings.setValue("TraceView/trcv.val.csrh1", "nan");
    settings.setValue("TraceView/trcv.val.csrv2", "-inf");
    settings.setValue("TraceMarkers/tm.val.rtim", "inf");
    settings.setValue("TraceMarkers/tm.val.dlev2", "nan");
    CWidgetTrace view;
    view.readSettings(&settings);
    EXPECT_EQ(view.levelLine(0), 0);
    EXPECT_EQ(view.timeLine(1), 0);
    EXPECT_EQ(view.markerSettings().refTime, 0);
    EXPECT_EQ(view.markerSettings().deltaLevel[2], 0);
}

TEST_F(TraceSettingsTest, RoundTripWithIntegerFlags)
{
    CWidgetTrace a;
    // Linear mode has to come first, because the range setters act on the range of the current
    // mode. The logarithmic range checked further down is still 20 to -60 after these calls.
    a.setLinearMode(true);
    a.setYMax(0.02);
    a.setYMin(-0.001);
    a.setLevelLines(0.01, 0.002);
    a.setTimeLines(-1e-4, 3e-4);
    bool enables[3] = {false, true, true};
    a.setTraceEnables(enables);
    a.setCursorsEnabled(true, false);
    a.action("Right Side")->trigger();
    a.bStatusHidden = true;
    CDlgMarkers::CMarkerSettings m;
    m.refEnabled = true;
    m.refAutoPeak = true;
    m.refTime = 1.5e-4;
    m.refTrace = 2;
    // Fields differ from marker to marker, so a key written under the wrong index shows up. Marker
    // 3, for example, is off, with mode 4, relation 1, level -10.5, trace 0 and exclusion time
    // 6e-6.
    for (int i = 0; i < 4; ++i) {
        m.deltaEnabled[i] = i % 2 == 0;
        m.deltaMode[i] = i + 1;
        m.deltaRelation[i] = 4 - i;
        m.deltaTime[i] = i * 1e-5;
        m.deltaLevel[i] = -3.5 * i;
        m.deltaTrace[i] = i % 3;
        m.deltaExcludeTime[i] = i * 2e-6;
    }
    a.MkrSettingsChanged(m);
    a.writeSettings(&settings);

    // Comparing the text pins the stored form of the flags: a bool in a QVariant would read as
    // "true" here, not as "1".
    EXPECT_EQ(settings.value("TraceReadings/read.stat.info").toString(), "1");
    EXPECT_EQ(settings.value("TraceReadings/read.stat.right").toString(), "1");
    EXPECT_EQ(settings.value("TraceView/trcv.val.linmode").toString(), "1");
    EXPECT_EQ(settings.value("TraceView/trcv.val.tren1").toString(), "0");
    // The range of the mode that is not shown is written as well, so switching modes after a
    // restart finds it again.
    EXPECT_EQ(settings.value("TraceView/trcv.val.ylogmax").toDouble(), 20);
    EXPECT_EQ(settings.value("TraceView/trcv.val.ylogmin").toDouble(), -60);
    EXPECT_EQ(settings.value("TraceMarkers/tm.en.dmkr0").toString(), "1");
    EXPECT_EQ(settings.value("TraceMarkers/tm.en.dmkr3").toString(), "0");
    EXPECT_EQ(settings.value("TraceMarkers/tm.val.dmod3").toInt(), 4);
    EXPECT_EQ(settings.value("TraceMarkers/tm.val.dexcl3").toDouble(), 6e-6);

    // A second view reads the groups, so nothing that is still held in the first one can make the
    // checks pass.
    CWidgetTrace b;
    b.readSettings(&settings);
    EXPECT_TRUE(b.isLinearMode());
    EXPECT_EQ(b.yMax(), 0.02);
    EXPECT_EQ(b.yMin(), -0.001);
    EXPECT_EQ(b.levelLine(0), 0.01);
    EXPECT_EQ(b.levelLine(1), 0.002);
    EXPECT_EQ(b.timeLine(0), -1e-4);
    EXPECT_EQ(b.timeLine(1), 3e-4);
    EXPECT_FALSE(b.traceEnabled(0));
    EXPECT_TRUE(b.traceEnabled(2));
    EXPECT_TRUE(b.levelLinesOn());
    EXPECT_FALSE(b.timeLinesOn());
    EXPECT_TRUE(b.action("Level")->isChecked());
    EXPECT_TRUE(b.readingsOnRight());
    EXPECT_TRUE(b.bStatusHidden);
    EXPECT_FALSE(b.action("Show Status")->isChecked());
    const auto& r = b.markerSettings();
    EXPECT_TRUE(r.refEnabled);
    EXPECT_TRUE(r.refAutoPeak);
    EXPECT_EQ(r.refTime, 1.5e-4);
    EXPECT_EQ(r.refTrace, 2);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.deltaEnabled[i], i % 2 == 0) << i;
        EXPECT_EQ(r.deltaMode[i], i + 1);
        EXPECT_EQ(r.deltaRelation[i], 4 - i);
        EXPECT_EQ(r.deltaTime[i], i * 1e-5);
        EXPECT_EQ(r.deltaLevel[i], -3.5 * i);
        EXPECT_EQ(r.deltaTrace[i], i % 3);
        EXPECT_EQ(r.deltaExcludeTime[i], i * 2e-6);
    }
    EXPECT_EQ(b.markerDialog()->markerSettings().refTime, 1.5e-4) << "both dialogs get the record";
}

TEST_F(TraceSettingsTest, TheOtaGroupsStayApartFromTheUnprefixedOnes)
{
    CWidgetTrace trace;
    CWidgetTrace ota;
    trace.setYMax(10);
    ota.setYMax(-5);
    ota.setCursorsEnabled(false, true);
    trace.writeSettings(&settings);
    // The prefix goes in front of each group name, which lets two views share one settings file:
    // TraceView becomes OTATraceView.
    ota.writeSettings(&settings, "OTA");
    QStringList groups = settings.childGroups();
    // Sorted so that the comparison does not depend on the order in which QSettings lists the
    // groups.
    groups.sort();
    EXPECT_EQ(groups, QStringList({"OTATraceMarkers", "OTATraceReadings", "OTATraceView", "TraceMarkers",
                                   "TraceReadings", "TraceView"}));

    CWidgetTrace a;
    CWidgetTrace b;
    // A null prefix must mean the same as leaving the argument out, since these groups were
    // written without one.
    a.readSettings(&settings, QString());
    b.readSettings(&settings, "OTA");
    EXPECT_EQ(a.yMax(), 10);
    EXPECT_FALSE(a.timeLinesOn());
    EXPECT_EQ(b.yMax(), -5);
    EXPECT_TRUE(b.timeLinesOn());
}

TEST_F(TraceSettingsTest, ExportWritesTheNewestTraceAsText)
{
    // Must live until the file has been written: the expected text has decimal points in spite of
    // this locale.
    DecimalCommaLocale comma;
    CWidgetTrace view;
    const QString names[3] = {"Av", "Pk", "Rnd"};
    view.setTraceNames(names);
    view.setTriggerTime(1.5e-5);
    // An older trace of ones, which must not appear in the file.
    const std::vector<double> old{1, 1, 1};
    view.addTrace(3, old.data(), nullptr, nullptr);
    const std::vector<double> v0{1e-3, 2.5e-3, 0}, v1{2e-3, 3e-3, 1e-9}, v2{0.5, 0.25, 0.125};
    view.addTrace(3, v0.data(), v1.data(), v2.data());
    // View mode, offset and reference change the display, while the expected file still holds the
    // powers exactly as they were added.
    view.setViewMode(3);
    view.setOffset(10);
    view.ToRef();
    ASSERT_TRUE(view.saveData(dir.filePath("t.txt"), ";"));
    // Three points cover ten divisions of 0.0001 s, so they are 0.001 / (3 - 1) = 0.0005 s apart.
    // The time column counts from zero at the first sample, although the start time in the header
    // is -0.0005.
    EXPECT_EQ(readFile("t.txt"), "StartTime /s; TriggerTime /s; TimeDiv /s; Points\n"
                                 "-0.0005; 1.5e-05; 0.0001; 3\n"
                                 "\n"
                                 "Sample; Time /s; Av /W; Pk /W; Rnd /W\n"
                                 "1; 0; 0.001; 0.002; 0.5\n"
                                 "2; 0.0005; 0.0025; 0.003; 0.25\n"
                                 "3; 0.001; 0; 1e-09; 0.125\n");
}

// A point the plot leaves out, with no finite power, is left empty in the
// file: never "nan" or "inf" that reads as a value.
TEST_F(TraceSettingsTest, ExportLeavesAPointThePlotOmitsEmpty)
{
    CWidgetTrace view;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The gaps sit in different columns and rows: the second trace lacks its first point and the
    // first trace its second.
    const std::vector<double> v0{1e-3, nan}, v1{inf, 2e-3}, v2{0.5, 0.25};
    view.addTrace(2, v0.data(), v1.data(), v2.data());
    ASSERT_TRUE(view.saveData(dir.filePath("gaps.txt"), ";"));
    const QStringList lines = readFile("gaps.txt").split('\n');
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[4], "1; 0; 0.001; ; 0.5");
    EXPECT_EQ(lines[5], "2; 0.001; ; 0.002; 0.25");
}

// A single point has no spacing to derive, as the divisor n - 1 would be zero, so its time must
// come out as plain 0.
TEST_F(TraceSettingsTest, OnePointExportHasTheTimeZero)
{
    CWidgetTrace view;
    const double v = 2e-3;
    view.addTrace(1, &v, nullptr, nullptr);
    ASSERT_TRUE(view.saveData(dir.filePath("one.txt"), "\t"));
    const QStringList lines = readFile("one.txt").split('\n');
    ASSERT_GE(lines.size(), 5);
    // The null second and third arrays give the values of the first one in all three columns.
    EXPECT_EQ(lines[4], "1\t 0\t 0.002\t 0.002\t 0.002");
}

TEST_F(TraceSettingsTest, ExportRefusesAnEmptyHistoryAndAnUnwritablePath)
{
    CWidgetTrace view;
    EXPECT_FALSE(view.saveData(dir.filePath("empty.txt"), ";"));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.txt")));
    // A trace of no points counts as nothing to export, and no file may be created for it either.
    view.addTrace(0, nullptr, nullptr, nullptr);
    EXPECT_FALSE(view.saveData(dir.filePath("empty.txt"), ";"));
    EXPECT_FALSE(QFile::exists(dir.filePath("empty.txt")));

    const double v = 1e-3;
    // From here on there is data to write, so a refusal can only come from the path.
    view.addTrace(1, &v, nullptr, nullptr);
    EXPECT_FALSE(view.saveData(dir.filePath("missing/folder/t.txt"), ";"));
    EXPECT_FALSE(view.saveData(dir.path(), ";")) << "a folder";

    // A failed write leaves the old file as it was.
    QFile old(dir.filePath("keep.txt"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old contents");
    old.close();
    // Without write permission on the folder no new file can be created next to the old one,
    // though the old file itself may still be writable.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
    const bool written = view.saveData(dir.filePath("keep.txt"), ";");
    // The permissions are restored before anything is checked, so that the temporary directory can
    // be removed at the end.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A privileged user may write despite the permissions, so the old contents are checked only
    // when the write was refused.
    if (!written) {
        EXPECT_EQ(readFile("keep.txt"), "old contents");
    }
}
