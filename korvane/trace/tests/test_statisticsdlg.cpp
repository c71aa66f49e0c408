// The statistics window: the mode table and what the thread gets, the
// settings file, the outputs, and runs end to end on the built-in
// simulation and on the simulated SCPI sensor (readings only with an
// average power, overload, a refused set-up, the sensor going away).
#include "workertestsupport.h"
#include "recordingpaintdevice.h"
#include "sensortestsupport.h"

#include "foundation/uiprompter.h"
#include "plots/cwidgetccdf.h"
#include "sensor/device/statisticssimulation.h"
#include "trace/cmeasccdf.h"
#include "trace/statisticsdlg.h"
#include "windowbase/printoutpage.h"
#include "windowbase/zeroled.h"
#include "windowevents.h"
#include "windowbase/tests/formof.h"
#include "typing.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <vector>

using workertest::TraceLines;
using workertest::waitUntil;
using kvntest::WindowEvents;
using scpisim::SimulatedScpiSensor;

namespace {

// The order carries meaning: index 0 is the average, indices 1 to 6 the readings with falling
// probability. The tests compare this list with the announced channels and use the index to check
// the order in which values are published.
const QStringList kStatisticsChannels = {
    QStringLiteral("Statistics:Pav:W"),           QStringLiteral("Statistics:Reading@10%:dB"),
    QStringLiteral("Statistics:Reading@1%:dB"),   QStringLiteral("Statistics:Reading@0.1%:dB"),
    QStringLiteral("Statistics:Reading@0.01%:dB"), QStringLiteral("Statistics:Reading@0.001%:dB"),
    QStringLiteral("Statistics:Reading@0.0001%:dB"),
};

// Runs its function when the scope ends, also after a failed assertion.
struct AtScopeEnd {
    std::function<void()> function;
    // The function must be set, because calling an empty std::function throws, and an exception
    // leaving a destructor ends the program.
    ~AtScopeEnd() { function(); }
};

// Holds one statistics window, the recorder of its events and, where a test serves one, the
// simulated sensor behind it. Tests call make() or serveSensor() first, since SetUp leaves the
// window unmade; sent() and curves() then look at the two ends of a run, the thread's settings and
// the plot's results.
class StatisticsDlgTest : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        // The scale is static and outlasts the window, so TearDown resets it for the tests that
        // follow.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
    }
    void TearDown() override
    {
        // The recorder was built on the window's raw pointer and goes first; the window goes next,
        // before the device class is reset and the simulated server is taken down.
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        ScpiSimFixture::TearDown();
    }

    // Without formFirst the window stays as the program's start leaves one
    // never opened, its settings read from a file.
    void make(const QString& type = QStringLiteral("WMX-Z00"), const QString& serial = QStringLiteral("000000"),
              bool formFirst = true)
    {
        // make() may be called again within a test, so the old recorder is dropped before
        // assigning the new window destroys the one it watches.
        events.reset();
        dlg = std::make_unique<StatisticsDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        if (formFirst)
            dlg->ensureForm();
        // Attached before the frequency and the sensor are set, so that events from those calls
        // are recorded too.
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
        // Small results keep the runs short.
        if (formFirst) {
            // 10000 is the least count the field takes; smaller values are raised to it.
            dlg->le_points->setVal(10000);
            return;
        }
        QTemporaryDir dir;
        // The same QSettings object is written and then read, so the values need not reach the
        // disk before readSettings sees them.
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Stat/stat.val.points"), 10000);
        // Index 1 is the relative CCDF, which differs from the default 0. A test can therefore
        // tell that the file was used.
        s.setValue(QStringLiteral("Stat/stat.index.mode"), 1);
        dlg->readSettings(&s);
    }
    void serveSensor(bool formFirst = true)
    {
        // The sensor has to be registered and the server running before make() selects the same
        // type and serial number. The shared pointer stays with the fixture so that tests can
        // change the sensor during a run.
        sensor = std::make_shared<SimulatedScpiSensor>(sensortest::identity("WMX-Z51", "0x0051", "101234"),
                                                       std::make_shared<sensortest::FastSimClock>());
        serveUsb(sensor);
        startServer();
        make(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), formFirst);
    }
    // Returns a copy of what the window last handed to its thread; no measurement has to be
    // running.
    CStatisticsSettings sent() const { return dlg->measurementThread()->settingsCopy(); }
    bool curves(int n, int ms = 15000)
    {
        // Counts all results the plot has taken, not the new ones. A test that needs a fresh
        // result reads resultCount() first and waits for that number plus one.
        return waitUntil([&] { return formOf(dlg)->statisticsPlot()->resultCount() >= n; }, ms);
    }
    void stopAndWait()
    {
        dlg->stop();
        // The recorder must have seen exactly one stop, so this suits the first run after make(),
        // which starts with a new recorder.
        ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 10000));
    }

    std::shared_ptr<SimulatedScpiSensor> sensor;
    std::unique_ptr<StatisticsDlg> dlg;
    // Declared after the window, so it is also destroyed before it if TearDown did not get that
    // far.
    std::unique_ptr<WindowEvents> events;
};

// A type without statistics is still accepted as a sensor: setSensor succeeds for each row and
// only canStart tells them apart.
TEST_F(StatisticsDlgTest, CanStartFollowsThePropertyTable)
{
    const struct {
        const char* type;
        bool statistics;
    } cases[] = {{"WMX-Z00", true}, {"WMX-Z51", true}, {"WMX-Z58", false}, {"WMX-Z90", false}};
    // One window goes through all the rows, so each case also checks that the answer follows a
    // change of sensor, in both directions.
    make();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        ASSERT_TRUE(dlg->setSensor(QLatin1String(c.type), QStringLiteral("1"), QString()));
        EXPECT_EQ(dlg->canStart(), c.statistics);
    }
    EXPECT_EQ(dlg->getName(), QStringLiteral("Statistics"));
    EXPECT_FALSE(dlg->getIcon().isNull());
    EXPECT_EQ(dlg->getSettingsWidget()->objectName(), QStringLiteral("win_statistics_settings"));
}

// The combo box index, the plot's mode and the code for the sensor are three separate numberings,
// and this test ties them together.
TEST_F(StatisticsDlgTest, EachModeSetsUpThePlotAndSendsItsCode)
{
    make();
    const struct {
        int plotMode;
        double yMax;
        double yMin;
        bool relative;
        // The function code in the thread's settings. It is not the index: PDF is index 2 with
        // code 3, CDF is index 3 with code 2.
        int code;
    } cases[] = {{CWidgetCcdf::Ccdf, 100, 1e-5, false, 0},
                 {CWidgetCcdf::Ccdf, 100, 1e-5, true, 1},
                 {CWidgetCcdf::Pdf, 1, 0, false, 3},
                 {CWidgetCcdf::Cdf, 100, 1e-5, false, 2}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Qt sends no change signal when the index is already the current one, so if the box
        // starts at 0 the first pass checks the state the window was built with.
        dlg->cb_statmode->setCurrentIndex(i);
        CWidgetCcdf* plot = formOf(dlg)->statisticsPlot();
        EXPECT_EQ(plot->mode(), cases[i].plotMode);
        EXPECT_DOUBLE_EQ(plot->yMax(), cases[i].yMax);
        EXPECT_DOUBLE_EQ(plot->yMin(), cases[i].yMin);
        EXPECT_EQ(plot->relative(), cases[i].relative);
        EXPECT_EQ(sent().function, cases[i].code);
    }
    // A 10 dB offset moves the plot's level axis and the sensor's window alike.
    dlg->setOffset(10);
    EXPECT_DOUBLE_EQ(formOf(dlg)->statisticsPlot()->xMin(), -20);
    EXPECT_DOUBLE_EQ(formOf(dlg)->statisticsPlot()->xMax(), 30);
    // Without an offset the window spans -30 to 20. With 10 added it spans -20 to 30; the thread
    // gets the lower end as its reference level and the width, 30 - (-20) = 50, as its range.
    EXPECT_DOUBLE_EQ(sent().referenceLevel, -20);
    EXPECT_DOUBLE_EQ(sent().range, 50);
    EXPECT_DOUBLE_EQ(sent().offset, 10);
    // The number given to setFreqGHz in make() arrives unchanged.
    EXPECT_DOUBLE_EQ(sent().frequency, 1e9);
    dlg->le_points->setVal(250000);
    EXPECT_EQ(sent().sampleCount, 250000);
    dlg->cb_awgnref->setChecked(true);
    // Switching the reference on must leave the requested number of samples alone.
    EXPECT_EQ(sent().sampleCount, 250000);
}

// Three readings in turn: an empty file gives the defaults, a written file restores every choice
// in a new window, and a count below the minimum is corrected both in the field and in what is
// sent.
TEST_F(StatisticsDlgTest, SettingsRoundTripDefaultsAndTooFewSamples)
{
    make();
    QTemporaryDir dir;
    {
        QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        // Moved off the default first, so that index 0 afterwards can only come from reading the
        // empty file.
        dlg->cb_statmode->setCurrentIndex(2);
        dlg->readSettings(&empty);
        EXPECT_EQ(dlg->cb_statmode->currentIndex(), 0);
        // make() had set 10000, so this too shows that a missing key resets the field and does not
        // leave it as it was.
        EXPECT_EQ(dlg->le_points->intValue(), 1000000);
        EXPECT_FALSE(dlg->cb_awgnref->isChecked());
        EXPECT_TRUE(dlg->tb_function->isChecked());
        EXPECT_TRUE(dlg->tb_reference->isChecked());
    }
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->cb_statmode->setCurrentIndex(3);
    dlg->le_points->setVal(20000);
    dlg->cb_awgnref->setChecked(true);
    dlg->tb_reference->setChecked(false);
    dlg->writeSettings(&s);
    s.sync();
    EXPECT_EQ(s.value(QStringLiteral("Stat/stat.index.mode")).toInt(), 3);
    EXPECT_EQ(s.value(QStringLiteral("Stat/stat.val.points")).toInt(), 20000);
    EXPECT_EQ(s.value(QStringLiteral("Stat/stat.val.awgnref")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("Stat/stat.ref.vis")).toInt(), 0);
    EXPECT_TRUE(s.childGroups().contains(QStringLiteral("StatisticsView")));

    // A new window has none of the choices made above, so what it shows next must come from the
    // file.
    make();
    dlg->readSettings(&s);
    EXPECT_EQ(dlg->cb_statmode->currentIndex(), 3);
    // Index 3 is the CDF, whose code is 2.
    EXPECT_EQ(sent().function, 2);
    EXPECT_EQ(sent().sampleCount, 20000);
    EXPECT_TRUE(dlg->cb_awgnref->isChecked());
    // The window is not shown, so isVisible() would be false for both groups. isVisibleTo() tells
    // whether the group itself was hidden within the settings widget.
    EXPECT_FALSE(dlg->w_reference->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_TRUE(dlg->w_function->isVisibleTo(dlg->getSettingsWidget()));

    // Fewer samples than the edit takes are raised to its minimum.
    s.setValue(QStringLiteral("Stat/stat.val.points"), 500);
    dlg->readSettings(&s);
    EXPECT_EQ(dlg->le_points->intValue(), 10000);
    EXPECT_EQ(sent().sampleCount, 10000);
}

// Samples take any whole count in their range as typed, with real keys:
// the text shown reads back the same count, which is sent, written and
// shown again after a restart; a count rounded or below the least is said.
TEST_F(StatisticsDlgTest, SamplesTakeTheWholeCountTypedAndShowItAgain)
{
    const struct {
        const char* typed;
        // The expected text includes the leading space the field puts before the number.
        const char* shown;
        int count;
        // Exactly the Info lines the entry may cause; an empty list means that the count was taken
        // without a word.
        QStringList lines;
    } cases[] = {
        {"1500000", " 1.5 M", 1500000, {}},
        {"1234567", " 1.234567 M", 1234567, {}},
        {"12345.5", " 12.346 k", 12346,
         {QStringLiteral("Statistics: Samples: 12.3455 k is rounded; 12.346 k is used.")}},
        {"7.5", " 10 k", 10000, {QStringLiteral("Statistics: Samples: 7.5 is below the limit of 10 k; 10 k is used.")}},
        {"\u22123", " 10 k", 10000,
         {QStringLiteral("Statistics: Samples: -3 is below the limit of 10 k; 10 k is used.")}},
    };
    QTemporaryDir dir;
    TraceLines log;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        // Each case gets its own window, so no earlier entry can colour the result.
        make();
        dlg->show();
        // make() leaves 10000, which is also the corrected value of the last two cases. Starting
        // from 20000 shows that the entry was really raised to the limit and not just ignored.
        dlg->le_points->setVal(20000);
        // Empties the log, so that the comparison below sees only the lines caused by typing.
        log.take(Tracer::Info);
        // The last entry starts with U+2212, the typographic minus, followed by the digit 3: the
        // escape takes exactly four hex digits. It has to be read as -3, as the log line shows.
        ASSERT_TRUE(kvntest::typeIntoField(dlg->le_points, QString::fromUtf8(c.typed)));
        EXPECT_EQ(log.take(Tracer::Info), c.lines);
        EXPECT_EQ(dlg->le_points->text(), QLatin1String(c.shown));
        EXPECT_EQ(sent().sampleCount, c.count);
        const QString path = dir.filePath(QStringLiteral("s.ini"));
        // The path is shared by all cases; without the removal, keys from the previous case would
        // still be in the file.
        QFile::remove(path);
        {
            // The inner scope destroys the QSettings object, which writes the file to disk before
            // it is read as raw bytes below.
            QSettings s(path, QSettings::IniFormat);
            dlg->writeSettings(&s);
        }
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The line breaks on both sides pin the whole entry: 1234567 must stand as plain digits,
        // with no exponent, quotes or further decimals.
        EXPECT_TRUE(f.readAll().contains("\nstat.val.points=" + QByteArray::number(c.count) + "\n"));

        make();
        QSettings s(path, QSettings::IniFormat);
        dlg->readSettings(&s);
        EXPECT_EQ(dlg->le_points->text(), QLatin1String(c.shown));
        EXPECT_EQ(sent().sampleCount, c.count);
    }
}

// Opened or not, the window writes back what it read: a count of samples
// stays as read, and the plot's cursors too.
// Opened after reading, the form shows what was read.
TEST_F(StatisticsDlgTest, WhatWasReadIsWrittenBackOpenedOrNot)
{
    QTemporaryDir dir;
    const QString in = dir.filePath(QStringLiteral("in.ini"));
    {
        QSettings s(in, QSettings::IniFormat);
        s.setValue(QStringLiteral("Stat/stat.index.mode"), 2);
        // One more than the default of 1000000, so that neither a rounded count nor the default
        // could pass for it.
        s.setValue(QStringLiteral("Stat/stat.val.points"), 1000001);
        s.setValue(QStringLiteral("Stat/stat.val.awgnref"), 1);
        s.setValue(QStringLiteral("Stat/stat.func.vis"), 0);
        s.setValue(QStringLiteral("StatisticsView/statv.val.csrh1"), 55);
        s.setValue(QStringLiteral("StatisticsView/statv.val.tableen"), 1);
    }
    QString written[2];
    for (const bool opened : {false, true}) {
        // The counter covers the whole program, so only its growth within this pass says anything.
        const int formsBefore = BaseDlg::formsMadeOnFirstShow();
        // make() has already read its own small settings into the window without a form; the file
        // read next must replace them.
        make(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), false);
        {
            QSettings s(in, QSettings::IniFormat);
            dlg->readSettings(&s);
        }
        if (opened) {
            dlg->ensureForm();
            EXPECT_EQ(dlg->cb_statmode->currentIndex(), 2);
            EXPECT_TRUE(dlg->cb_awgnref->isChecked());
            EXPECT_FALSE(dlg->w_function->isVisibleTo(dlg->getSettingsWidget()));
            EXPECT_TRUE(dlg->w_reference->isVisibleTo(dlg->getSettingsWidget()));
            EXPECT_TRUE(formOf(dlg)->statisticsPlot()->tableView());
            // Index 2 is the PDF, whose code is 3.
            EXPECT_EQ(sent().function, 3);
        }
        const QString out = dir.filePath(QStringLiteral("out%1.ini").arg(int(opened)));
        {
            QSettings s(out, QSettings::IniFormat);
            dlg->writeSettings(&s);
        }
        // Reading and writing must not build the form: the count rises by one in the opened pass,
        // through ensureForm(), and not at all in the other.
        EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore + (opened ? 1 : 0));
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The flag serves as the index: 0 for the window left closed, 1 for the opened one.
        written[opened] = QString::fromUtf8(f.readAll());
    }
    EXPECT_EQ(written[0], written[1]);
    // The two texts have just been compared as a whole, so looking for the values in one of them
    // is enough.
    EXPECT_TRUE(written[0].contains(QStringLiteral("stat.val.points=1000001"))) << written[0].toStdString();
    EXPECT_TRUE(written[0].contains(QStringLiteral("statv.val.csrh1=55")));
}

// An empty type and an unknown type are refused with different log lines, and the sensor selected
// before stays in place.
TEST_F(StatisticsDlgTest, RefusedSensorChangesAndIdleZeroing)
{
    make();
    TraceLines log;
    EXPECT_FALSE(dlg->setSensor(QString(), QStringLiteral("1"), QString()));
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Q99"), QStringLiteral("1"), QString()));
    EXPECT_EQ(log.take(Tracer::Error),
              (QStringList{QStringLiteral("Sensor change not possible. Invalid sensor settings."),
                           QStringLiteral("Sensor change not possible. Invalid sensor type.")}));
    EXPECT_EQ(dlg->sensorDevice().getSensorName(), QStringLiteral("WMX-Z00"));
    EXPECT_TRUE(formOf(dlg)->statisticsPlot()->bSimulation);
    // Zeroing while idle must not start a run.
    dlg->gui_zero();
    EXPECT_FALSE(dlg->isRunning());
}

// Follows one run from announcing the channels to the stop, with a refused sensor change and a
// zeroing in between, then checks the order of everything published.
TEST_F(StatisticsDlgTest, BuiltInSimulationPublishesAverageAndValidReadingsWithTheResultsTime)
{
    make();
    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, kStatisticsChannels);
    dlg->start();
    // Two results, so that the time stamps of successive averages can be compared.
    ASSERT_TRUE(curves(2));
    EXPECT_EQ(events->started, 1);
    EXPECT_EQ(events->sinkInit, 1);
    EXPECT_EQ(events->messages.first(), QStringLiteral("Statistics measurement started."));
    EXPECT_TRUE(dlg->pb_zero->isEnabled());
    EXPECT_FALSE(formOf(dlg)->statisticsPlot()->probabilities().isEmpty());

    TraceLines log;
    // Refused although type and serial are those already in use: a running measurement blocks
    // every call, not just real changes.
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString()));
    EXPECT_EQ(log.take(Tracer::Error),
              QStringList{QStringLiteral("Sensor change not allowed because measurement is running.")});
    dlg->gui_zero();
    // Pixmaps have no comparison by content, so both are turned into images and the images
    // compared. The zeroing is over when the lamp shows the green picture.
    ASSERT_TRUE(waitUntil([&] {
        return dlg->l_zero->pixmap(Qt::ReturnByValue).toImage() == QPixmap(QLatin1String(ZeroLed::kGreen)).toImage();
    }, 15000));
    stopAndWait();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Statistics measurement stopped."));
    EXPECT_FALSE(dlg->pb_zero->isEnabled());

    // Every result: the average first, then its valid readings in order,
    // all with one time stamp.
    ASSERT_FALSE(events->data.isEmpty());
    EXPECT_EQ(events->data.first().name, kStatisticsChannels[0]);
    EXPECT_GT(events->data.first().value, 0);
    // Below any real time stamp, so the first average passes the test for a later time.
    double time = -1;
    int last = 0;
    int readings = 0;
    for (const kvntest::SinkValue& v : events->data) {
        const int index = kStatisticsChannels.indexOf(v.name);
        // A name outside the list gives -1 and ends the test here.
        ASSERT_GE(index, 0) << v.name.toStdString();
        if (index == 0) {
            EXPECT_GT(v.time, time);
            time = v.time;
        } else {
            // Readings may be left out but not swapped: the indices 0, 1, 3, 0, 2 pass, while 0,
            // 2, 1 fails. An average puts last back to 0, so each result starts afresh.
            EXPECT_GT(index, last);
            EXPECT_DOUBLE_EQ(v.time, time);
            EXPECT_TRUE(std::isfinite(v.value));
            ++readings;
        }
        last = index;
    }
    // Without this check a run that published only averages would pass the loop.
    EXPECT_GT(readings, 0);
}

// Started from the main window without ever being shown: the form comes
// with the start, and what the program's start gave the window measures.
TEST_F(StatisticsDlgTest, AWindowNeverOpenedMeasuresTheSimulatedSensor)
{
    serveSensor(false);
    dlg->req_datasink_channels();
    // The channels are announced while the window still has no form.
    EXPECT_EQ(events->configured, kStatisticsChannels);
    EXPECT_FALSE(dlg->hasForm());
    dlg->start();
    ASSERT_TRUE(curves(2));
    EXPECT_TRUE(dlg->hasForm());
    EXPECT_EQ(events->messages.first(), QStringLiteral("Statistics measurement started."));
    // The count and the mode come from the settings file make() wrote, so building the form at the
    // start must not put its defaults in their place.
    EXPECT_EQ(sent().sampleCount, 10000);
    EXPECT_EQ(sent().function, 1) << "the relative CCDF, as read";
    EXPECT_TRUE(formOf(dlg)->statisticsPlot()->relative());
    stopAndWait();
    EXPECT_EQ(events->showLog, 0);
}

// Drawing does not depend on an average power, but publishing does. The run then goes through an
// overrange and back without a single value reaching the data sink.
TEST_F(StatisticsDlgTest, ScpiSensorWithoutAverageDrawsTheCurveAndPublishesNothing)
{
    serveSensor();
    dlg->start();
    ASSERT_TRUE(curves(2));
    EXPECT_FALSE(formOf(dlg)->statisticsPlot()->averagePowerValid());
    EXPECT_TRUE(events->data.isEmpty());
    // The screen shows no average: the data file gives none either, never
    // the -290 dBm of 0 W.
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("stat.csv"));
        ASSERT_TRUE(formOf(dlg)->statisticsPlot()->exportText(path, QStringLiteral(";")));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        ASSERT_GE(lines.size(), 3);
        // The heading is there with nothing after it, so the file keeps its layout when the
        // average is unknown.
        EXPECT_EQ(lines.at(0), QByteArray("Average Power /dBm "));
        EXPECT_EQ(lines.at(1), QByteArray());
        EXPECT_FALSE(lines.join('\n').contains("-290"));
    }

    // An overrange static error: banner, nothing drawn or published, and
    // the next good result clears it.
    const int before = formOf(dlg)->statisticsPlot()->resultCount();
    sensor->setFixedReply("SYST:SERR?", "-231,\"Sensor overrange\"");
    ASSERT_TRUE(waitUntil([&] { return dlg->overrangeVisible(); }));
    ASSERT_TRUE(waitUntil([&] {
        return events->messages.count(QStringLiteral("Level overrange. Reduce power immediately!")) >= 2;
    }));
    // One result may still have been on its way when the error reply was set. The message seen
    // twice shows that the error lasted over more than one report, so any further growth would
    // mean that overloaded results are drawn.
    EXPECT_LE(formOf(dlg)->statisticsPlot()->resultCount(), before + 1);
    const int during = formOf(dlg)->statisticsPlot()->resultCount();
    // The fixed reply is given to every query until it is removed here.
    sensor->clearOverrides();
    ASSERT_TRUE(waitUntil([&] { return !dlg->overrangeVisible(); }));
    EXPECT_GT(formOf(dlg)->statisticsPlot()->resultCount(), during);
    stopAndWait();
    EXPECT_TRUE(events->data.isEmpty());
}

// A new-generation sensor reports no average power: the relative CCDF says
// so on the plot and keeps its readouts empty; the absolute view draws.
TEST_F(StatisticsDlgTest, RelativeCcdfWithoutAverageSaysSoOnThePlot)
{
    const QString text = QStringLiteral("no average power from this sensor: relative view unavailable");
    serveSensor();
    dlg->cb_statmode->setCurrentIndex(1);
    // Guards the index used above: if the entries were reordered, the rest of the test would check
    // another view.
    ASSERT_EQ(dlg->cb_statmode->currentText(), QStringLiteral("CCDF (rel.)"));
    dlg->start();
    ASSERT_TRUE(curves(2));
    CWidgetCcdf* plot = formOf(dlg)->statisticsPlot();
    EXPECT_TRUE(plot->relativeViewUnavailable());
    auto device = renderRecorded(*plot, QSize(700, 450));
    EXPECT_TRUE(device->findText(text));
    EXPECT_EQ(device->texts().count(QStringLiteral("---")), 2) << "Pav and Pk/Av";
    EXPECT_TRUE(events->data.isEmpty());

    // The mode is changed during the run, so the next results must be drawn in the absolute view
    // without a restart.
    dlg->cb_statmode->setCurrentIndex(0);
    const int before = plot->resultCount();
    // Waits for a result newer than the change, since the plot already held two.
    ASSERT_TRUE(curves(before + 1));
    EXPECT_FALSE(plot->relativeViewUnavailable());
    // The earlier recording keeps the old painting, so the plot has to be rendered again.
    device = renderRecorded(*plot, QSize(700, 450));
    EXPECT_FALSE(device->findText(text));
    stopAndWait();
}

// The six readings of the built-in simulation against a CCDF counted over
// the very samples each result was made of (found by their mean power).
TEST_F(StatisticsDlgTest, BuiltInSimulationReadingsAgreeWithTheCcdfOfTheirSamples)
{
    std::mutex mutex;
    // The observer adds to this list while the test thread waits, hence the lock around it.
    std::vector<std::vector<double>> drawn;
    statisticssim::setSampleObserverForTesting([&](const std::vector<double>& samples) {
        const std::lock_guard<std::mutex> lock(mutex);
        drawn.push_back(samples);
    });
    // The observer refers to the locals above. Declared after them, this guard runs before they
    // are destroyed and takes the observer away on every path out of the test.
    const AtScopeEnd unobserve{[] { statisticssim::setSampleObserverForTesting({}); }};
    make();
    dlg->start();
    // With 10000 samples a result brings at most its average and the readings at 10, 1 and 0.1 %,
    // four values, so twelve values cover at least three results.
    ASSERT_TRUE(waitUntil([&] { return events->data.count() >= 12; }, 15000));
    stopAndWait();

    const double percents[] = {10, 1, 0.1, 0.01, 0.001, 0.0001};
    // The window's level grid: 30 dB below to 20 dB above the offset, 500 levels.
    std::vector<double> grid;
    // Both ends are included: 500 levels make 499 steps of about 0.1 dB, from -30 to 20.
    for (int i = 0; i < 500; ++i)
        grid.push_back(-30 + i * 50.0 / 499);
    int checked = 0;
    for (int k = 0; k < events->data.size(); ++k) {
        if (events->data[k].name != kStatisticsChannels[0])
            continue;
        const double average = events->data[k].value;
        const std::vector<double>* samples = nullptr;
        for (const std::vector<double>& d : drawn) {
            double sum = 0;
            for (double p : d)
                sum += p;
            // The exact comparison is meant: adding the same numbers in the same order gives the
            // same double, so the average identifies its sample set. A simulation that summed in
            // another order could miss its match here.
            if (sum / d.size() == average)
                samples = &d;
        }
        ASSERT_TRUE(samples) << "no samples with the average " << average;
        const double n = double(samples->size());
        std::vector<double> ccdf;
        for (double x : grid) {
            const auto above = std::count_if(samples->begin(), samples->end(),
                                             [x](double p) { return 10 * std::log10(p) + 30 >= x; });
            ccdf.push_back(100.0 * double(above) / n);
        }
        // Where the curve meets a percentage exactly (a whole number of
        // samples), the level on either side of that step is right.
        QMap<QString, double> expected[2];
        // Take a curve of 10.2, 10, 10, 9.9 and a target of 10 %. The inclusive search stops at
        // the second level and the exclusive one at the fourth; interpolated, they give the two
        // ends of the flat step, the second and the third level.
        for (int inclusive = 0; inclusive < 2; ++inclusive) {
            for (double t : percents) {
                // Too few samples at this probability for a reading.
                if (n * t / 100 < CWidgetCcdf::kSamplesBehindReading)
                    continue;
                // Stands for "not found": the search ends one level earlier, so the last index
                // remains only if the curve never came down to the target.
                size_t i = grid.size() - 1;
                for (size_t j = 0; j + 1 < grid.size(); ++j) {
                    if (inclusive ? ccdf[j] <= t : ccdf[j] < t) {
                        i = j;
                        break;
                    }
                }
                // Both ends are left out. At index 0 there is no level before it to interpolate
                // from, and the last index means that no crossing was found.
                if (i == 0 || i == grid.size() - 1)
                    continue;
                const double wa = std::pow(10.0, grid[i - 1] / 10);
                const double wb = std::pow(10.0, grid[i] / 10);
                // The target lies between the two neighbouring points, so f runs from 0 to 1: with
                // 12 % before, 8 % after and a target of 10 %, f is (12 - 10) / (12 - 8) = 0.5.
                const double f = ccdf[i - 1] == ccdf[i] ? 0 : (ccdf[i - 1] - t) / (ccdf[i - 1] - ccdf[i]);
                // The interpolation is done in milliwatts, not in dB. Halfway between -20 and
                // -19.9 dBm is about 0.01012 mW or -19.95 dBm; with an average of 1e-5 W, which is
                // -20 dBm, the reading is about 0.05 dB. The format 'g' writes 0.0001 in plain
                // digits, so the key equals the channel's name.
                expected[inclusive][QStringLiteral("Statistics:Reading@%1%:dB").arg(t, 0, 'g')] =
                    10 * std::log10(wa + f * (wb - wa)) - 10 * std::log10(average * 1000);
            }
        }
        QMap<QString, double> published;
        // Everything up to the next average belongs to this result.
        for (int r = k + 1; r < events->data.size() && events->data[r].name != kStatisticsChannels[0]; ++r)
            published[events->data[r].name] = events->data[r].value;
        // The published names must match one of the two sets as a whole. The keys of a QMap come
        // sorted, so the lists can be compared directly.
        EXPECT_TRUE(published.keys() == expected[0].keys() || published.keys() == expected[1].keys());
        for (auto it = published.cbegin(); it != published.cend(); ++it) {
            const bool near = (expected[0].contains(it.key()) && std::abs(expected[0].value(it.key()) - it.value()) <= 0.01)
                              || (expected[1].contains(it.key()) && std::abs(expected[1].value(it.key()) - it.value()) <= 0.01);
            EXPECT_TRUE(near) << it.key().toStdString() << " published " << it.value() << ", expected "
                              << expected[1].value(it.key()) << " or " << expected[0].value(it.key());
            ++checked;
        }
    }
    // Keeps the test from passing when hardly any reading was compared.
    EXPECT_GE(checked, 4);
}

// A result the plot refuses (here a sensor reporting an infinite power)
// publishes nothing: neither its average nor the previous readings.
// The PDF of a new-generation sensor at -20 dBm: about a hundred per mW,
// drawn on an axis that reaches above it instead of a line along a fixed 1.
// The CDF has no Pk/Av to show, and 10,000 samples give no reading below
// 0.1 %.
TEST_F(StatisticsDlgTest, PdfCdfAndReadingsShowOnlyWhatTheSamplesTell)
{
    serveSensor();
    // Set before the start, so that all results of the run are measured at this level.
    sensor->setMeasuredPowerDbm(-20);
    dlg->cb_statmode->setCurrentIndex(2);
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->statisticsPlot()->pdfHistorySize() >= 2; }, 15000));
    CWidgetCcdf* plot = formOf(dlg)->statisticsPlot();
    const QList<double> density = plot->probabilities();
    const double highest = *std::max_element(density.begin(), density.end());
    // -20 dBm is 0.01 mW. A total probability of 1 spread over a width of that order gives a
    // density near 1 / 0.01 = 100 per mW, far above an axis ending at 1.
    EXPECT_GT(highest, 10) << "per mW at -20 dBm";
    EXPECT_GE(plot->yMax(), highest);
    EXPECT_LE(plot->yMax(), 2.5 * highest);
    stopAndWait();

    dlg->cb_statmode->setCurrentIndex(3);
    // The run has ended, so no measured result can replace this data. The average is given, 1e-5
    // W, which leaves Pk/Av as the one readout without a value.
    plot->setData({1e-4, 5, 50, 100}, {-30, -25, -20, -15}, 1e-5);
    RecordingPaintDevice device(QSize(700, 450));
    QPainter painter(&device);
    plot->paintTo(&painter, QRect(0, 0, 700, 450));
    painter.end();
    EXPECT_TRUE(device.findText(QStringLiteral("Pk/Av")));
    EXPECT_EQ(device.texts().count(QStringLiteral("---")), 1) << device.texts().join('|').toStdString();

    dlg->cb_statmode->setCurrentIndex(0);
    // The curve falls through all six percentages, from 10 down to 0.0001, so a missing crossing
    // cannot be why a reading is invalid; only the number of samples can.
    plot->setData({100, 50, 5, 0.5, 0.05, 0.005, 0.0005, 0.00005, 1e-6}, {-30, -28, -26, -24, -22, -20, -18, -16, -14},
                  1e-5);
    bool valid = false;
    double percent = 0;
    double level = 0;
    // getReading returns false past the last reading, which ends the loop. Indices 0 to 2 are 10,
    // 1 and 0.1 %: at 0.1 % there are 10 of the 10,000 samples behind the reading, at 0.01 % just
    // one.
    for (unsigned k = 0; plot->getReading(k, &valid, &percent, &level); ++k)
        EXPECT_EQ(valid, k <= 2) << percent << " % from 10,000 samples";
}

// Compares three counts: results delivered by the thread, results taken by the plot and averages
// published. The last two must agree and stay below the first.
TEST_F(StatisticsDlgTest, AResultThePlotRefusesIsNotPublished)
{
    QTemporaryDir dir;
    sensortest::startLegacyDriver(dir);
    // The window is destroyed before the driver it uses is stopped. As the guard is declared after
    // the directory, the directory is still there at that time.
    const AtScopeEnd stopDriver{[&] {
        dlg.reset();
        sensortest::stopLegacyDriver();
    }};
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    WmxSimSetPower(-20);
    make(QStringLiteral("WMX-Z81"), QStringLiteral("810001"));
    int delivered = 0;
    QObject scope; // ends the connections below with the locals they write
    // The scope object lives in the test's thread, so the function runs there when events are
    // processed, and the counter needs no lock.
    QObject::connect(dlg->measurementThread(), &CMeasThread::data_available, &scope, [&] { ++delivered; });
    dlg->start();
    ASSERT_TRUE(curves(2));
    WmxSimSetPower(std::numeric_limits<double>::infinity());
    const int before = delivered;
    // Several deliveries are awaited because the first may still have been measured at the old
    // power.
    ASSERT_TRUE(waitUntil([&] { return delivered >= before + 4; }));
    WmxSimSetPower(-20);
    // Read after the power is back to normal; one more accepted result shows that the plot
    // recovers from the refusals.
    const int accepted = formOf(dlg)->statisticsPlot()->resultCount();
    ASSERT_TRUE(curves(accepted + 1));
    stopAndWait();

    int averages = 0;
    for (const kvntest::SinkValue& v : events->data) {
        EXPECT_TRUE(std::isfinite(v.value)) << v.name.toStdString();
        averages += v.name == kStatisticsChannels[0] ? 1 : 0;
    }
    EXPECT_EQ(averages, formOf(dlg)->statisticsPlot()->resultCount()) << "one average per result the plot took";
    // Proves that some results were refused; otherwise the equality above would say nothing about
    // them.
    EXPECT_LT(averages, delivered);
}

// The error reply is in place before the start, so the very first set-up meets it. The run has to
// end by itself, without stop(), after a single message.
TEST_F(StatisticsDlgTest, ARefusedSetupEndsTheRunAfterOneError)
{
    serveSensor();
    // The sensor's error queue names a fault after every command.
    sensor->setFixedReply("SYST:ERR?", "-222,\"Data out of range\"\n");
    TraceLines log;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 10000));
    EXPECT_EQ(events->showLog, 1);
    EXPECT_EQ(events->messages.count(QStringLiteral("Measurement error. See log for details.")), 1);
    EXPECT_EQ(dlg->l_zero->pixmap(Qt::ReturnByValue).toImage(), QPixmap(QLatin1String(ZeroLed::kGreen)).toImage());
    // The device says what was refused; the thread has no text of its own,
    // and no empty line stands for it.
    const QStringList errors = log.take(Tracer::Error);
    EXPECT_FALSE(errors.isEmpty());
    EXPECT_FALSE(errors.contains(QString())) << errors.join('\n').toStdString();
}

// A frequency beyond the sensor's range is sent as the sensor takes it; the
// choice stays for another sensor. The main window's strip says the hold,
// once for every window: the window, and its run, say nothing.
TEST_F(StatisticsDlgTest, AFrequencyBeyondTheSensorsRangeIsSentHeldAndLeftToTheStripToSay)
{
    serveSensor();
    dlg->setFreqGHz(1e13);
    TraceLines log;
    dlg->start();
    ASSERT_TRUE(curves(1)) << events->messages.join('\n').toStdString();
    // Given again during the run, to check that a held frequency stays silent then as well.
    dlg->setFreqGHz(1e13);
    dlg->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 10000));
    EXPECT_EQ(events->showLog, 0);
    const double maximum = dlg->sensorDevice().limits().maxFreq;
    double sent = 0;
    for (const std::string& line : sensor->receivedCommands()) {
        // The prefix is ten characters long, its space included, so the rest is the number. Later
        // commands overwrite earlier ones, which leaves the last frequency the sensor received.
        if (line.rfind("SENS:FREQ ", 0) == 0)
            sent = QString::fromStdString(line.substr(10)).toDouble();
    }
    EXPECT_DOUBLE_EQ(sent, maximum);
    // The missing first letter lets the filter find "Frequency" as well as "frequency".
    const QStringList said = log.take(Tracer::Info).filter(QStringLiteral("requency"));
    EXPECT_TRUE(said.isEmpty()) << said.join('\n').toStdString();
}

// The first curve must be there before the sensor disappears, so that the loss hits a running
// measurement and not its set-up. Nobody calls stop(); the run has to end on its own.
TEST_F(StatisticsDlgTest, TheSensorLostMidRunEndsTheRun)
{
    serveSensor();
    dlg->start();
    ASSERT_TRUE(curves(1));
    sensor->setPresent(false);
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 15000));
    EXPECT_GE(events->showLog, 1);
    EXPECT_FALSE(dlg->isRunning());
}

// Adds to the window a known curve, a home directory of its own and scripted answers to the file
// dialogs, so that outputs can be checked without a measurement or a user.
class StatisticsOutputTest : public StatisticsDlgTest
{
protected:
    void SetUp() override
    {
        StatisticsDlgTest::SetUp();
        ASSERT_TRUE(home.isValid());
        oldHome = qgetenv("HOME");
        // Set before the window is made, so that paths derived from the home directory lie in the
        // temporary one.
        qputenv("HOME", home.path().toLocal8Bit());
        make();
        QList<double> p;
        QList<double> levels;
        for (int i = 0; i < 100; ++i) {
            levels << -30 + 0.5 * i;
            // The curve falls from 100 at -30 to about 2.5e-7 at 19.5, steadily and without
            // reaching 0.
            p << 100 * std::exp(-0.2 * i);
        }
        formOf(dlg)->statisticsPlot()->setData(p, levels, 1e-3);
    }
    void TearDown() override
    {
        // The environment belongs to the whole process, so the old value is put back for later
        // tests.
        qputenv("HOME", oldHome);
        StatisticsDlgTest::TearDown();
    }

    QTemporaryDir home;
    QByteArray oldHome;
    ScriptedUiPrompter prompter;
};

// A cancelled dialog, a successful save and a path that cannot be written, in this order; the
// scripted answers are used one for each call.
TEST_F(StatisticsOutputTest, CsvFileThroughExportText)
{
    // No answer has been queued yet, which counts as cancelling. The question is still recorded,
    // so the next one is found at index 1.
    dlg->savedata(QStringLiteral(";"));
    EXPECT_TRUE(events->messages.isEmpty()) << "cancelled";
    const QString name = home.filePath(QStringLiteral("stat.csv"));
    prompter.fileAnswers << name;
    TraceLines log;
    dlg->savedata(QStringLiteral(";"));
    EXPECT_EQ(prompter.asked.at(1).title, QStringLiteral("Save data as"));
    EXPECT_EQ(prompter.asked.at(1).dir, QDir::homePath() + QLatin1Char('/'));
    EXPECT_EQ(prompter.asked.at(1).text, QStringLiteral("*.csv"));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Saving statistics data..."));
    EXPECT_EQ(log.take(Tracer::Info),
              (QStringList{QStringLiteral("Saving statistics data..."), QStringLiteral("Done.")}));
    const QString expected = home.filePath(QStringLiteral("expected.csv"));
    // Exported directly from the plot as the reference: saving through the window must give the
    // same bytes.
    ASSERT_TRUE(formOf(dlg)->statisticsPlot()->exportText(expected, QStringLiteral(";")));
    QFile a(name);
    QFile b(expected);
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    EXPECT_EQ(a.readAll(), b.readAll());

    // A file that cannot be written is reported, named with the reason.
    prompter.fileAnswers << home.filePath(QStringLiteral("gone/stat.csv"));
    dlg->savedata(QStringLiteral(";"));
    EXPECT_EQ(log.take(Tracer::Error),
              (QStringList{QStringLiteral("Cannot write the data file '%1': it does not exist.").arg(home.filePath(QStringLiteral("gone/stat.csv"))),
                           QStringLiteral("Failed.")}));
}

TEST_F(StatisticsOutputTest, PrintoutImageFileAndClipboard)
{
    const QString pdf = home.filePath(QStringLiteral("print.pdf"));
    prompter.printAnswers << pdf;
    // The output goes to the path queued in printAnswers.
    dlg->hardcopy(false, 0, 0);
    QFile f(pdf);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().startsWith("%PDF"));

    RecordingPaintDevice page(QSize(2480, 3508));
    {
        // The inner scope ends the painter before the recorded page is examined.
        QPainter p(&page);
        PrintoutPage layout(&p, QRect(0, 0, 2480, 3508), 11.8, 11.8);
        dlg->paintPrintout(layout, QPixmap(800, 600));
    }
    const QStringList texts = page.texts();
    ASSERT_FALSE(texts.isEmpty());
    EXPECT_EQ(texts.first(), QStringLiteral("Statistics Printout"));
    for (const char* t : {"V&K Korvane", "Settings", "Points:", "10 k", "WMX-Z00 000000", "FW N/A"})
        EXPECT_TRUE(texts.contains(QLatin1String(t))) << t << " in " << texts.join('|').toStdString();
    EXPECT_EQ(page.ofKind(PaintRecord::Pixmap).size(), 2) << "plot and logo";

    const QString day = QDate::currentDate().toString(QStringLiteral("yyMMdd")) + QStringLiteral(".png");
    dlg->savetofile(false, false, 0, 0);
    // With both sizes 0 the image is saved at 800 by 600, under the day's date in the home
    // directory.
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics saved to %1.").arg(home.filePath(day)));
    EXPECT_EQ(QImage(home.filePath(day)).size(), QSize(800, 600));
    // Here the size is taken as given, and a width of 0 cannot make an image, so the failure must
    // be reported.
    dlg->savetofile(false, true, 0, 600);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Failed to save image."));

    dlg->copytoclipboard(false, true, 400, 300);
    EXPECT_EQ(QApplication::clipboard()->image().size(), QSize(400, 300));
    EXPECT_EQ(events->messages.last(), QStringLiteral("Graphics copied to clipboard"));
    // Making the image must leave the plot on the screen out of print mode.
    EXPECT_FALSE(formOf(dlg)->statisticsPlot()->bPrintMode);
}

} // namespace
