// The signal check and I/Q analyzer windows: their settings and the
// mapping to the capture record, the display of results, and runs end to
// end against the simulated frequency-selective sensor with the settings
// panel wired as the main window wires it.
#include "sqmtestsupport.h"

#include "displays/cwidgetbase.h"
#include "foundation/cprecisiontimer.h"
#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"
#include "plots/qtwidgetspectrumex.h"
#include "sqm/cdlgsqmanalyzer.h"
#include "sqm/cdlgsqmspectrum.h"
#include "sqm/csqmanalyzermeas.h"
#include "sqm/csqmspectrummeas.h"
#include "sqm/dlgsqmsettings.h"
#include "windowbase/tests/formof.h"

#include "typing.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWidget>

#include <cmath>
#include <memory>

using sqmtest::waitUntil;

namespace {

// What a capture window tells the main window.
class WindowEvents : public QObject
{
public:
    // The recorder is the context object of each connection, so Qt drops the connections when it
    // is destroyed and a window that outlives it reports to nobody.
    explicit WindowEvents(CSQMDlgBase* dlg)
    {
        connect(dlg, &CSQMDlgBase::send_message, this, [this](const QString& m) { messages << m; });
        connect(dlg, &BaseDlg::started, this, [this] { ++started; });
        connect(dlg, &BaseDlg::stopped, this, [this] { ++stopped; });
        connect(dlg, &BaseDlg::showLog, this, [this] { ++showLog; });
        connect(dlg, &CSQMDlgBase::datasink_init, this, [this] { ++sinkInit; });
        // Configuring a sink and sending data share one counter, so a single check for 0 shows
        // that neither happened.
        connect(dlg, &CSQMDlgBase::datasink_configure, this, [this] { ++published; });
        connect(dlg, &CSQMDlgBase::datasink_send_data, this, [this] { ++published; });
    }
    // Compares whole strings, case included; a message that merely contains the text is not
    // counted.
    int count(const char* message) const { return int(messages.count(QLatin1String(message))); }

    QStringList messages;
    int started = 0;
    int stopped = 0;
    int showLog = 0;
    int sinkInit = 0;
    int published = 0;
};

// A record of a tone of the given amplitude (V) at an eighth of the rate.
CSQMSignalCheckResult toneRecord(int n, double amplitude, double rate = 12288000)
{
    // The phase moves by pi/4 a sample, so eight samples make one turn: at 12288000 samples a
    // second the tone lies at 1536000 Hz. Every sample has the same magnitude, the amplitude,
    // which lets tests check single points.
    CSQMSignalCheckResult r;
    r.sampleRate = rate;
    for (int i = 0; i < n; ++i)
        r.iqSamples.append(qMakePair(float(amplitude * std::cos(i * M_PI / 4)), float(amplitude * std::sin(i * M_PI / 4))));
    return r;
}

// Carries levels and no I/Q samples, one level per bin, so a test can choose each bin by hand.
CSQMSignalCheckResult spectrumRecord(const QVector<double>& dbm)
{
    CSQMSignalCheckResult r;
    r.sampleRate = 10e6;
    r.spectrum = dbm;
    return r;
}

// The defaults are picked up by the info lines: filter code 3 is shown as LTE, and 29.6 dB is not
// whole, so that the display has to round it to 30 dB.
CSQMStatus sensorStatus(double bandwidth = 5e6, double attenuation = 29.6)
{
    CSQMStatus s;
    s.valid = true;
    s.filterCode = 3;
    s.resolutionBandwidth = bandwidth;
    s.attenuation = attenuation;
    return s;
}

// A frame that offers the window made in it a page for its settings panel,
// as the main window's frames do.
class PageFrame : public QWidget, public BaseDlg::SettingsPanelPlace
{
public:
    explicit PageFrame(QWidget* page)
        : page(page)
    {
    }
    QWidget* takeSettingsPanelPage() override { return page; }

private:
    // Becomes null by itself when the page is deleted, so the frame then offers no page instead of
    // a dangling one.
    QPointer<QWidget> page;
};

// Makes one capture window on the simulated sensor, with a recorder listening to it. The tests
// drive the window by its methods or its form and then compare the worker's settings, the commands
// the sensor got and the recorded events.
class SqmWindowTest : public sqmtest::SqmSimFixture
{
protected:
    void TearDown() override
    {
        // The recorder goes first, so nothing a closing window emits is counted. The windows go
        // before the base fixture is torn down, and the timer source is put back once they are
        // gone.
        events.reset();
        spectrum.reset();
        analyzer.reset();
        CPrecisionTimer::setCounterSource(nullptr);
        SqmSimFixture::TearDown();
    }
    void makeSpectrum(QWidget* frame = nullptr)
    {
        spectrum = std::make_unique<CDlgSQMSpectrum>(frame, Qt::WindowFlags());
        // The recorder is connected before the window is given its settings, frequency and sensor,
        // so messages from those calls are recorded as well.
        events = std::make_unique<WindowEvents>(spectrum.get());
        spectrum->setSQMSettings(&shared);
        // The value is in hertz whatever the method's name says: 1e9 reaches the sensor as
        // "SENS:FREQ 1e+09".
        spectrum->setFreqGHz(1e9);
        // ASSERT_TRUE returns from this helper alone; the calling test goes on after it, with the
        // failure noted.
        ASSERT_TRUE(spectrum->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    }
    void makeAnalyzer(bool formFirst = true)
    {
        analyzer = std::make_unique<CDlgSQMAnalyzer>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        if (formFirst)
            analyzer->ensureForm();
        events = std::make_unique<WindowEvents>(analyzer.get());
        analyzer->setSQMSettings(&shared);
        analyzer->setFreqGHz(1e9);
        ASSERT_TRUE(analyzer->setSensor(QLatin1String(sqmtest::kType), QLatin1String(sqmtest::kSerial), QString()));
    }
    std::unique_ptr<QSettings> settingsFile()
    {
        // Each call opens the same file in the temporary directory. QSettings objects on one file
        // in one process share their contents, so keys stored by one are visible to the next.
        return std::make_unique<QSettings>(dir.filePath(QStringLiteral("korvane.ini")), QSettings::IniFormat);
    }

    QTemporaryDir dir;
    // The windows and the settings panel are given the address of this one record, which is how a
    // choice in the panel reaches a window. It is declared before the windows and so outlives
    // them.
    CSQMSettings shared;
    std::unique_ptr<QWidget> frame; // outlives the window made in it
    std::unique_ptr<CDlgSQMSpectrum> spectrum;
    std::unique_ptr<CDlgSQMAnalyzer> analyzer;
    std::unique_ptr<WindowEvents> events;
};

} // namespace

// ---- signal check ----

TEST_F(SqmWindowTest, TheSignalCheckAnswersTheMainWindowAndStoresNothing)
{
    makeSpectrum();
    CDlgSQMSpectrum& d = *spectrum;
    EXPECT_EQ(d.getName(), QStringLiteral("SQM Signal Check"));
    EXPECT_FALSE(d.getIcon().isNull());
    EXPECT_TRUE(d.hasMenuEntry() && d.hasToolbarEntry() && d.isMeasurement());
    EXPECT_FALSE(d.hasSettingsPanel() || d.canSaveData() || d.canPrint() || d.isDataSink());
    ASSERT_NE(d.getSettingsWidget(), nullptr);
    EXPECT_EQ(d.getSettingsWidget()->objectName(), QStringLiteral("win_sqmspectrumsettings"));
    EXPECT_TRUE(d.canStart()) << "a frequency-selective sensor";
    EXPECT_EQ(formOf(d).spectrumView()->displayMode(), int(QtWidgetSpectrumEx::SpectrumView));
    EXPECT_DOUBLE_EQ(formOf(d).spectrumView()->levelRange(), 150);
    EXPECT_FALSE(formOf(d).spectrumView()->legendVisible());

    // The copy shows what the worker would configure the sensor with, so the mapping can be
    // checked without starting a run.
    const CSQMSignalCheckSettings r = d.measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(r.recordLength, 512);
    EXPECT_FALSE(r.iqData);
    EXPECT_FALSE(r.triggerSettingsOn);
    EXPECT_EQ(r.triggerMode, 4);
    EXPECT_DOUBLE_EQ(r.triggerLevel, -30);

    // sync brings the object and the file into step before the keys are counted, so the empty list
    // holds for the file too.
    auto s = settingsFile();
    d.writeSettings(s.get());
    s->sync();
    EXPECT_TRUE(s->allKeys().isEmpty());

    // Two of the four lines count: the key is matched without regard to case or to spaces around
    // the equals sign, while the line starting with # and the other window's key are passed over.
    // The run of spaces in the first command shrinks to one, and the two commands are joined by a
    // semicolon.
    QStringList options{QStringLiteral("sqmsigcheck.cmd = TRIG:DEL   0.001"), QStringLiteral("#sqmsigcheck.cmd=X"),
                        QStringLiteral("SQMSIGCHECK.CMD=TRIG:HOLD 0.5"), QStringLiteral("sqmaclr.cmd=Y")};
    d.setDebugOptions(options);
    EXPECT_EQ(d.extraCommandText(), QStringLiteral("TRIG:DEL 0.001;TRIG:HOLD 0.5"));
    // The worker's settings are compared after this call, which rebuilds them with the command
    // text taken from the options.
    d.gui_settings_changed();
    EXPECT_EQ(d.measurementThread()->settingsCopy().extraCommands, d.extraCommandText());
}

// The main window drops the page it offered a window without a settings
// panel, and the panel made on it: the window then answers that it has none.
TEST_F(SqmWindowTest, TheSignalCheckHasNoSettingsWidgetOnceItsPageIsDropped)
{
    // The page is owned here and not by the frame, so the test can delete it while the window
    // still lives.
    auto page = std::make_unique<QWidget>();
    frame = std::make_unique<PageFrame>(page.get());
    makeSpectrum(frame.get());
    ASSERT_NE(spectrum->getSettingsWidget(), nullptr);
    EXPECT_EQ(spectrum->getSettingsWidget()->parentWidget(), page.get());
    // Deleting the page deletes the panel, its child. The window must notice this; a plain pointer
    // kept to the panel would now dangle.
    page.reset();
    EXPECT_EQ(spectrum->getSettingsWidget(), nullptr);
}

TEST_F(SqmWindowTest, TheSetUpSendsTheWholeSensorRecordWithTheFilterTypeInOrder)
{
    // With nothing stored the default filter 1 gives FLAT. A stored 3 gives LTE although the
    // panel's box has no such entry, because the record keeps it. A stored 0 switches the
    // automatic choice on and sends no type, hence the null second command.
    struct Case {
        int storedFilter; // -1: nothing stored
        const char* filterCommands[2];
    };
    const Case cases[] = {
        {-1, {"SENS:BAND:RES:TYPE:AUTO:STAT OFF", "SENS:BAND:RES:TYPE FLAT"}},
        {3, {"SENS:BAND:RES:TYPE:AUTO:STAT OFF", "SENS:BAND:RES:TYPE LTE"}},
        {0, {"SENS:BAND:RES:TYPE:AUTO:STAT ON", nullptr}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storedFilter);
        auto s = settingsFile();
        // The cases share one file, so the filter stored by the case before must go, or the case
        // with nothing stored would not see the default.
        s->clear();
        if (c.storedFilter >= 0)
            s->setValue(QStringLiteral("SQM/sqm.val.filt"), c.storedFilter);
        // The panel writes what it reads into the shared record, and makeSpectrum then gives the
        // window that same record.
        DlgSQMSettings panel(nullptr, Qt::WindowFlags(), &shared);
        panel.readSettings(s.get());
        makeSpectrum();
        // Drops the commands noted while the window was being made, so the search below sees those
        // of the run.
        sensor->clearRecord();
        // Never opened: the form comes with the start, and what the window
        // was told before (the frequency) sets the sensor up.
        EXPECT_FALSE(spectrum->hasForm());
        spectrum->start();
        // The hold gets its 512 values from the first result, one for each sample of the default
        // record length. Its size therefore tells that set-up, capture and display have all been
        // passed.
        ASSERT_TRUE(waitUntil([&] { return spectrum->maxHold().size() == 512; }));
        spectrum->stop();
        ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));

        // The list is put together in three pieces because the filter part has one or two commands
        // depending on the case.
        std::vector<const char*> order{"SENS:FREQ 1e+09", "SENS:INP:ATT:AUTO OFF", "SENS:INP:ATT 0",
                                       "SENS:ROSC:SOUR INT", c.filterCommands[0]};
        if (c.filterCommands[1])
            order.push_back(c.filterCommands[1]);
        for (const char* next : {"SENS:BAND:RES 1e+07", "SENS:FREQ:TRAC OFF", "SENS:AVER:TYPE POW",
                                 "SENS:TRAC:IQ:RLEN 512", "STAT:OPER:TRIG:PTR 0", "INIT:IMM"})
            order.push_back(next);
        // Each search starts just behind the previous match, so the commands must come in this
        // order while others may lie between them. A missing command leaves the start where it
        // was, and the rest of the list is still checked.
        int at = 0;
        for (const char* command : order) {
            const int found = indexOf(command, at);
            EXPECT_GE(found, at) << command;
            if (found >= 0)
                at = found + 1;
        }
        if (!c.filterCommands[1]) {
            // The space at the end matters: without it the text would also match
            // "SENS:BAND:RES:TYPE:AUTO:STAT ON", which this case does send.
            EXPECT_FALSE(sentAny("SENS:BAND:RES:TYPE "));
        }
        EXPECT_EQ(events->messages.first(), QStringLiteral("SQM signal check started."));
        EXPECT_EQ(events->messages.last(), QStringLiteral("SQM signal check stopped."));
        EXPECT_EQ(events->sinkInit, 1);
        EXPECT_EQ(events->published, 0) << "no data-sink channels";
        EXPECT_EQ(events->showLog, 0);
        // The next round needs a new window that has no form yet, and the recorder has to go
        // before the window it listened to.
        events.reset();
        spectrum.reset();
    }
}

TEST_F(SqmWindowTest, MaximumHoldShowsFromTheSecondResultAndSurvivesASettingsChange)
{
    makeSpectrum();
    QtWidgetSpectrumEx* plot = formOf(spectrum)->spectrumView();
    spectrum->showResult(spectrumRecord({-60, -20, -60}), sensorStatus());
    EXPECT_EQ(plot->currentTrace(), (QVector<double>{-60, -20, -60}));
    EXPECT_TRUE(plot->referenceTrace(1).isEmpty()) << "the first result only fills the hold";
    ASSERT_EQ(spectrum->maxHold().size(), 3);
    // The hold keeps linear amplitudes, not decibels: -20 dBm becomes 10^(-20/20) = 0.1.
    EXPECT_NEAR(spectrum->maxHold().at(1), 0.1, 1e-12);
    // The attenuation of 29.6 is rounded to whole decibels, and filter code 3 is named after the
    // bandwidth.
    EXPECT_EQ(plot->infoLines(), (QStringList{"ATT|30 dB", "FLT|5 MHz, LTE"}));
    // The marker is half the resolution bandwidth, 5 MHz / 2, since it is measured from the centre
    // to one side.
    EXPECT_DOUBLE_EQ(plot->bandwidthMarker(), 2.5e6);
    EXPECT_DOUBLE_EQ(plot->sampleRate(), 10e6);

    // Bin by bin the larger level wins: -40 over -60, then the held -20 over -30, then the held
    // -60 over -70. The reference trace shows the linear hold turned back into dBm, hence the
    // small tolerance.
    spectrum->showResult(spectrumRecord({-40, -30, -70}), sensorStatus());
    QVector<double> ref = plot->referenceTrace(1);
    ASSERT_EQ(ref.size(), 3);
    EXPECT_NEAR(ref.at(0), -40, 1e-9);
    EXPECT_NEAR(ref.at(1), -20, 1e-9);
    EXPECT_NEAR(ref.at(2), -60, 1e-9);

    // Clears the two traces on the plot and reports the change, but leaves the stored maxima.
    spectrum->meas_erase_data_widget();
    EXPECT_TRUE(plot->referenceTrace(1).isEmpty());
    EXPECT_TRUE(plot->currentTrace().isEmpty());
    EXPECT_EQ(spectrum->maxHold().size(), 3) << "the hold stays";
    EXPECT_EQ(events->messages.last(), QStringLiteral("Settings changed."));
    // All three levels lie below the held ones, so the -20 checked below can come from the kept
    // hold alone.
    spectrum->showResult(spectrumRecord({-80, -80, -80}), sensorStatus());
    ref = plot->referenceTrace(1);
    ASSERT_EQ(ref.size(), 3);
    EXPECT_NEAR(ref.at(1), -20, 1e-9) << "the old maxima return";

    // Another length starts the hold again without showing it.
    spectrum->meas_erase_data_widget();
    // Two bins cannot be compared with three held ones, so the hold is replaced and this result
    // counts as a first one again.
    spectrum->showResult(spectrumRecord({-50, -50}), sensorStatus());
    EXPECT_TRUE(plot->referenceTrace(1).isEmpty());
    EXPECT_EQ(spectrum->maxHold().size(), 2);
}

TEST_F(SqmWindowTest, AnOverloadedResultShowsTheBannerUntilTheNextNormalOne)
{
    makeSpectrum();
    QtWidgetSpectrumEx* plot = formOf(spectrum)->spectrumView();
    spectrum->showResult(spectrumRecord({-60, -20}), sensorStatus());
    // The levels of 10 dBm differ from the trace on the plot, so it would be noticed if the
    // overloaded record were drawn.
    CSQMSignalCheckResult over = spectrumRecord({10, 10});
    over.overload = true;
    spectrum->showResult(over, sensorStatus());
    EXPECT_EQ(plot->message(), QStringLiteral("! Level Overrange !"));
    EXPECT_EQ(events->count("Level overrange. Reduce power immediately!"), 1);
    EXPECT_EQ(plot->currentTrace(), (QVector<double>{-60, -20})) << "the record is not shown";
    EXPECT_TRUE(spectrum->isOverloadShown());
    spectrum->showResult(spectrumRecord({-61, -21}), sensorStatus());
    EXPECT_TRUE(plot->message().isEmpty());
    EXPECT_FALSE(spectrum->isOverloadShown());

    // A status that is no number never reaches an integer.
    CSQMStatus odd = sensorStatus();
    // A NaN has no defined conversion to an integer, so the rounding used for the attenuation must
    // be skipped; the line shows dashes and the other lines stay as usual. Tracking adds a third
    // line with its own frequency.
    odd.attenuation = std::nan("");
    odd.tracking = true;
    odd.trackingFrequency = 1.5e9;
    spectrum->showResult(spectrumRecord({-61, -21}), odd);
    EXPECT_EQ(plot->infoLines(), (QStringList{"ATT|---", "FLT|5 MHz, LTE", "FT|1.5 GHz"}));

    // data_available with nothing waiting.
    workertest::TraceLines trace;
    // Called by hand with no result queued. The window has to report this in its message and in
    // the log instead of showing a record it does not have.
    spectrum->meas_hasdata();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Measurement error. See log for details."));
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Cannot read data from measurement thread.")));
}

TEST_F(SqmWindowTest, ACaptureTimeOutEndsTheSignalCheckWithTheErrorMessage)
{
    // The counter source is set for the timer class as a whole, not for one window, so TearDown
    // has to put it back or later tests would run on it.
    CPrecisionTimer::setCounterSource(&sensortest::fastCounterSource());
    // The sensor never reports the measurement as done, which leaves the time-out as the way for
    // this run to end.
    sensor->setMeasurementCompletes(false);
    makeSpectrum();
    spectrum->setMTimo(1000);
    spectrum->start();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // A failed run must say so once, ask for the log once and still end as stopped; a second
    // message would mean that the error was handled twice.
    EXPECT_EQ(events->count("Measurement error. See log for details."), 1);
    EXPECT_EQ(events->showLog, 1);
    EXPECT_FALSE(spectrum->isRunning());
}

TEST_F(SqmWindowTest, TheSensorAndCorrectionSettersKeepTheirLimits)
{
    makeSpectrum();
    CDlgSQMSpectrum& d = *spectrum;
    workertest::TraceLines trace;
    // An empty type and an unknown type are refused with different errors, and neither replaces
    // the sensor chosen by makeSpectrum.
    EXPECT_FALSE(d.setSensor(QString(), QStringLiteral("1"), QString()));
    EXPECT_FALSE(d.setSensor(QStringLiteral("NOPE-1"), QStringLiteral("1"), QString()));
    const QStringList errors = trace.take(Tracer::Error);
    EXPECT_TRUE(errors.contains(QStringLiteral("Sensor change not possible. Invalid sensor settings.")));
    EXPECT_TRUE(errors.contains(QStringLiteral("Sensor change not possible. Invalid sensor type.")));
    EXPECT_TRUE(d.canStart()) << "the earlier sensor stays";

    // Offsets are held at 200 either way: 250 becomes 200 and -250 becomes -200, and the upper
    // limit is also told to the user.
    d.setOffset(250);
    EXPECT_DOUBLE_EQ(d.offset(), 200);
    EXPECT_EQ(events->messages.last(), QStringLiteral("Offset limit reached (+200.0)."));
    d.setOffset(-250);
    EXPECT_DOUBLE_EQ(d.offset(), -200);
    // The frequency held inside the sensor's range; the main window's strip
    // says so, once for every window: the window says nothing.
    events->messages.clear();
    // 1.0 means 1 Hz here, below the sensor's range, so the lowest frequency of the sensor is
    // taken.
    d.setFreqGHz(1.0);
    EXPECT_DOUBLE_EQ(d.frequency(), d.sensorDevice().getMinFreq());
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
    // The first letter is left out so that the filter finds the word with a capital or a small f.
    EXPECT_TRUE(trace.take(Tracer::Info).filter(QStringLiteral("requency")).isEmpty());
    d.setURate(40);
    // The setters change the window; this call builds the record from them. The offset that
    // arrives is the held -200, not the -250 asked for.
    d.gui_settings_changed();
    EXPECT_EQ(d.measurementThread()->captureDelay(), 40);
    EXPECT_DOUBLE_EQ(d.measurementThread()->settingsCopy().offset, -200);
}

// ---- I/Q analyzer ----

TEST_F(SqmWindowTest, TheAnalyzerMapsItsTriggerControlsToTheRecordAndEnablesWhatTheModeUses)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    // The first four values are what is set on the form, the next four what the record must hold,
    // and the last two which groups of controls stay usable.
    struct Case {
        int mode, source;
        bool rising;
        int samples;
        int expectMode, expectSource, expectSlope, expectLength;
        bool sourceEnabled, levelEnabled;
    };
    // The modes 0, 1 and 2 of the box become 1, 2 and 4 in the record. Source 0 stays 0 and the
    // sources 1 to 3 all become 1. The record length doubles with each index: index 3 gives 1024 *
    // 8 = 8192.
    const Case cases[] = {
        {0, 0, true, 0, 1, 0, 1, 1024, true, true},       {1, 1, false, 1, 2, 1, 0, 2048, true, false},
        {0, 2, true, 2, 1, 1, 1, 4096, true, false},      {0, 3, true, 3, 1, 1, 1, 8192, true, false},
        {2, 0, true, 0, 4, 0, 1, 1024, false, false},     {2, 1, false, 0, 4, 1, 0, 1024, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("mode %1 source %2").arg(c.mode).arg(c.source).toStdString());
        f.cb_trgmode->setCurrentIndex(c.mode);
        f.cb_trgsrc->setCurrentIndex(c.source);
        f.cb_samples->setCurrentIndex(c.samples);
        // The slope is set through the slots the buttons use, because one choice has to change
        // both buttons.
        if (c.rising)
            analyzer->gui_trg_rise();
        else
            analyzer->gui_trg_fall();
        EXPECT_EQ(f.tb_trgslope_rise->isChecked(), c.rising);
        EXPECT_EQ(f.tb_trgslope_fall->isChecked(), !c.rising);
        // No run has been started: each change of a control is handed to the worker at once, so
        // the copy already holds the whole case.
        const CSQMSignalCheckSettings r = analyzer->measurementThread()->settingsCopy();
        EXPECT_EQ(r.triggerMode, c.expectMode);
        EXPECT_EQ(r.triggerSource, c.expectSource);
        EXPECT_EQ(r.slope, c.expectSlope);
        EXPECT_DOUBLE_EQ(r.recordLength, c.expectLength);
        EXPECT_TRUE(r.iqData);
        EXPECT_TRUE(r.triggerSettingsOn);
        EXPECT_DOUBLE_EQ(r.triggerDelay, 0);
        // In mode 2, free run, neither a source nor a slope is used. In the other modes the source
        // group is on, and the level group also needs source 0.
        EXPECT_EQ(f.cb_trgsrc->isEnabled(), c.sourceEnabled);
        EXPECT_EQ(f.tb_trgslope_rise->isEnabled(), c.sourceEnabled);
        EXPECT_EQ(f.tb_trgslope_fall->isEnabled(), c.sourceEnabled);
        EXPECT_EQ(f.le_holdoff->isEnabled(), c.sourceEnabled);
        EXPECT_EQ(f.le_triglev->isEnabled(), c.levelEnabled);
        EXPECT_EQ(f.le_hystheresis->isEnabled(), c.levelEnabled);
        EXPECT_EQ(f.le_dropout->isEnabled(), c.levelEnabled);
    }
    // The last case left the level, hysteresis and dropout fields disabled; values set by code are
    // still taken and reach the record.
    f.le_triglev->setVal(-12.5);
    f.le_hystheresis->setVal(0.5);
    f.le_holdoff->setVal(0.02);
    f.le_dropout->setVal(0.01);
    const CSQMSignalCheckSettings r = analyzer->measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(r.triggerLevel, -12.5);
    EXPECT_DOUBLE_EQ(r.hysteresis, 0.5);
    EXPECT_DOUBLE_EQ(r.holdoff, 0.02);
    EXPECT_DOUBLE_EQ(r.dropoutTime, 0.01);
}

TEST_F(SqmWindowTest, WithNoKeysStoredTheAnalyzerTakesItsDefaultsAndKeepsControlsForBadIndexes)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    EXPECT_EQ(analyzer->getName(), QStringLiteral("SQM IQ Analyzer"));
    EXPECT_TRUE(analyzer->hasSettingsPanel());
    // Checked before any settings are read: the range box starts at index 3, which is also the
    // default that reading an empty file gives.
    EXPECT_EQ(f.cb_range->currentIndex(), 3);
    auto s = settingsFile();
    // The file has no keys yet, so every value checked from here to the spectrum length is the
    // default of its key.
    analyzer->readSettings(s.get());
    EXPECT_EQ(f.cb_trgsrc->currentIndex(), 0);
    EXPECT_EQ(f.cb_trgmode->currentIndex(), 0);
    EXPECT_TRUE(f.tb_trgslope_rise->isChecked());
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), -20);
    EXPECT_DOUBLE_EQ(f.le_hystheresis->doubleValue(), 0.1);
    EXPECT_DOUBLE_EQ(f.le_holdoff->doubleValue(), 0);
    EXPECT_DOUBLE_EQ(f.le_dropout->doubleValue(), 0);
    EXPECT_DOUBLE_EQ(f.le_holdoff->step(), 0.1);
    EXPECT_DOUBLE_EQ(f.le_triglev->step(), 1);
    EXPECT_EQ(f.cb_tdview->currentText(), QStringLiteral("Level dBm"));
    EXPECT_EQ(f.cb_sview->currentText(), QStringLiteral("Spectrum"));
    EXPECT_EQ(f.cb_slength->currentText(), QStringLiteral("100 Traces"));
    EXPECT_EQ(f.cb_range->currentText(), QStringLiteral("100 dB"));
    EXPECT_DOUBLE_EQ(f.le_maxlev->doubleValue(), 0);
    EXPECT_DOUBLE_EQ(f.le_maxvoltage->doubleValue(), 1);
    EXPECT_EQ(f.cb_samples->currentText(), QStringLiteral("1024"));
    EXPECT_EQ(analyzer->w_iqtrace->viewMode(), 3);
    EXPECT_EQ(analyzer->w_spectrum->displayMode(), int(QtWidgetSpectrumEx::SpectrumView));
    EXPECT_EQ(analyzer->w_spectrum->waterfallDepth(), 100);
    EXPECT_DOUBLE_EQ(analyzer->w_spectrum->levelRange(), 100);
    EXPECT_EQ(analyzer->w_spectrum->fftLength(), 1024);

    // Written keys come back; an index beyond a list and a text leave the control.
    // The step follows the cursor: at the end, the last decimal shown (the
    // field takes keys while the trigger source is internal).
    f.le_triglev->setVal(-20.25);
    // With -20.25 in the field, End puts the cursor behind the second decimal, and the step
    // becomes that digit's worth, 0.01.
    QTest::keyClick(f.le_triglev, Qt::Key_End);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(f.le_triglev->step(), 0.01);
    f.cb_trgsrc->setCurrentIndex(2);
    analyzer->gui_trg_fall();
    f.cb_tdview->setCurrentIndex(5);
    f.cb_samples->setCurrentIndex(3);
    analyzer->writeSettings(s.get());
    // Three good keys are overwritten after the write: an index past the end of its list, a text
    // where a number belongs and a negative step.
    s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.samples"), 9);
    s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.sview"), QStringLiteral("many"));
    s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.step.triglev"), -1);
    // The controls are moved away from what was written, so the checks below pass only if reading
    // really restores them. The view box goes to 0 so that its default 1 can be seen.
    f.cb_trgsrc->setCurrentIndex(0);
    f.cb_sview->setCurrentIndex(0);
    analyzer->gui_trg_rise();
    analyzer->readSettings(s.get());
    EXPECT_EQ(f.cb_trgsrc->currentIndex(), 2);
    EXPECT_TRUE(f.tb_trgslope_fall->isChecked());
    EXPECT_EQ(f.cb_tdview->currentIndex(), 5);
    // Entry 5 of the time-domain box gives view mode 2, so the index of the box and the view mode
    // must not be used for one another.
    EXPECT_EQ(analyzer->w_iqtrace->viewMode(), 2);
    // A number beyond the list and a text are treated differently: the number leaves the box where
    // it is, the text counts as if the key were absent.
    EXPECT_EQ(f.cb_samples->currentIndex(), 3) << "index 9 leaves the box as it was";
    EXPECT_EQ(f.cb_sview->currentIndex(), 1) << "a text gives the default";
    EXPECT_DOUBLE_EQ(f.le_triglev->step(), 0.01) << "a step that is no positive number leaves the one taken";
    EXPECT_EQ(s->childGroups().contains(QStringLiteral("SQMSigAnalyzer")), true);
}

TEST_F(SqmWindowTest, TheIQOptionOrTheSimulationRowLetTheAnalyzerStart)
{
    makeAnalyzer();
    // The sensor is known but has not yet reported the option, which is not the same as having no
    // sensor chosen at all, as the fresh window further down shows.
    EXPECT_FALSE(analyzer->canStart()) << "a known sensor without the option";
    analyzer->sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("1"));
    EXPECT_TRUE(analyzer->canStart());
    // Another key, even with the value 0, must not take away an option already reported.
    analyzer->sensor_info_receive(QStringLiteral("other"), QStringLiteral("0"));
    EXPECT_TRUE(analyzer->canStart());
    analyzer->sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("0"));
    EXPECT_FALSE(analyzer->canStart());
    analyzer->sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("yes"));
    EXPECT_FALSE(analyzer->canStart()) << "no number, no option";
    CDlgSQMAnalyzer fresh(nullptr, Qt::WindowFlags());
    EXPECT_TRUE(fresh.canStart()) << "no sensor type selected";

    // A # within the key makes the second line count for nothing. In the third line the command
    // ends at its second equals sign, so "=ignored" is dropped, and the last line belongs to the
    // signal check.
    QStringList options{QStringLiteral("sqmsiganalyzer.cmd=TRIG:DEL   0.001"), QStringLiteral("sqmsiganalyzer.cmd#=X"),
                        QStringLiteral("SqmSigAnalyzer.Cmd=TRIG:HOLD 0.5=ignored"), QStringLiteral("sqmsigcheck.cmd=Y")};
    analyzer->setDebugOptions(options);
    EXPECT_EQ(analyzer->extraCommandText(), QStringLiteral("TRIG:DEL 0.001;TRIG:HOLD 0.5"));
    analyzer->gui_settings_changed();
    EXPECT_EQ(analyzer->measurementThread()->settingsCopy().extraCommands, analyzer->extraCommandText());
}

TEST_F(SqmWindowTest, EachSpectrumControlChangeClearsTheViewAndItsHistory)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    QtWidgetSpectrumEx* view = analyzer->w_spectrum;
    // The view box is switched to whichever of its first two entries is not chosen, because
    // setting the current index again would emit no signal and clear nothing.
    const std::function<void()> changes[] = {
        [&] { f.cb_sview->setCurrentIndex(f.cb_sview->currentIndex() == 0 ? 1 : 0); },
        [&] { f.cb_slength->setCurrentIndex(2); },
        [&] { f.cb_range->setCurrentIndex(1); },
        [&] { f.le_maxlev->setVal(-10.0); },
    };
    for (const auto& change : changes) {
        // Each round first fills the history again; otherwise the check for an empty one would
        // pass on what the change before had cleared.
        analyzer->showResult(toneRecord(2048, 0.01), sensorStatus());
        ASSERT_FALSE(view->spectrumHistory().isEmpty());
        change();
        EXPECT_TRUE(view->spectrumHistory().isEmpty());
    }
    // The changes also have to arrive as values: entry 2 of the length box is 200 traces and entry
    // 1 of the range box is 20 dB.
    EXPECT_EQ(view->waterfallDepth(), 200);
    EXPECT_DOUBLE_EQ(view->levelRange(), 20);
    EXPECT_DOUBLE_EQ(view->referenceLevel(), -10);
}

TEST_F(SqmWindowTest, TheSimulatedToneReachesTheThreeViews)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    // The full scale equals the amplitude of the simulated tone, 0.01 V, so the normalized points
    // must lie on the unit circle.
    f.le_maxvoltage->setVal(0.01);
    f.cb_samples->setCurrentIndex(1);
    // Free run, so the capture does not wait for the tone to cross a trigger level.
    f.cb_trgmode->setCurrentIndex(2);
    analyzer->start();
    // Index 1 asks for 2048 samples, and the trace has that many once a whole result has been
    // shown.
    ASSERT_TRUE(waitUntil([&] { return analyzer->w_iqtrace->samples().size() == 2048; }));
    analyzer->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->messages.first(), QStringLiteral("SQM signal analyzer started."));
    EXPECT_EQ(events->messages.last(), QStringLiteral("SQM signal analyzer stopped."));
    EXPECT_EQ(events->showLog, 0);
    EXPECT_GE(indexOf("TRIG:SOUR IMM"), 0) << "free run";

    CWidgetIQTrace* trace = analyzer->w_iqtrace;
    const double rate = 12288000;
    EXPECT_DOUBLE_EQ(trace->timeStart(), 0);
    // The time axis ends at record length over rate: 2048 / 12288000 s, about 166.7 microseconds.
    EXPECT_DOUBLE_EQ(trace->timeStop(), 2048 / rate);
    EXPECT_DOUBLE_EQ(trace->sampleRate(), rate);
    EXPECT_EQ(trace->caption(), QStringLiteral("CLK 12.288 MHz"));
    // The shared record's 1 MHz bandwidth, as the sensor reports it back, at its next 1-2-5 step.
    EXPECT_DOUBLE_EQ(trace->frequencyRange(), roundUpToStep125(1e6));
    // 1e6 is itself a step of the 1-2-5 series, yet the range goes on to the following one, 2e6.
    EXPECT_DOUBLE_EQ(trace->frequencyRange(), 2e6);
    EXPECT_NEAR(std::abs(trace->samples().at(3)), 0.01, 1e-6) << "the time domain keeps volts";

    const QVector<complex>& points = analyzer->w_iq->points();
    ASSERT_EQ(points.size(), 2048);
    // The first points, one further on and the very last are taken, so a scale applied to part of
    // the record would be seen.
    for (int i : {0, 1, 5, 2047})
        EXPECT_NEAR(std::abs(points.at(i)), 1.0, 1e-5) << "divided by the full scale";
    EXPECT_DOUBLE_EQ(analyzer->w_iq->fullScale(), 0.01);

    QtWidgetSpectrumEx* view = analyzer->w_spectrum;
    EXPECT_DOUBLE_EQ(view->sampleRate(), rate);
    ASSERT_FALSE(view->spectrumHistory().isEmpty());
    const QVector<double>& s = view->spectrumHistory().last();
    ASSERT_EQ(s.size(), 1024);
    const int peak = int(std::max_element(s.begin(), s.end()) - s.begin());
    // Zero frequency lies in the middle of the 1024 bins, at 512. An eighth of the rate is 1024 /
    // 8 = 128 bins above it, so the peak is at 640.
    EXPECT_EQ(peak, 512 + 128) << "the tone at an eighth of the rate";
    EXPECT_EQ(view->infoLines().value(0), QStringLiteral("ATT|0 dB"));
}

// Started from the main window without ever being shown: the form comes
// with the start, and the settings read before it configure the sensor.
TEST_F(SqmWindowTest, AnAnalyzerNeverOpenedMeasuresTheSimulatedTone)
{
    makeAnalyzer(false);
    {
        // The settings object ends with this block, so the run started below has to use what the
        // window remembered.
        const std::unique_ptr<QSettings> s = settingsFile();
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.val.vmax"), 0.01);
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.samples"), 1);
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.trgmode"), 2);
        analyzer->readSettings(s.get());
    }
    // The fixture has chosen a sensor, so the window could not start without the option.
    analyzer->sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("1"));
    EXPECT_TRUE(analyzer->canStart());
    // Reading settings and taking the option must not make the form; the start is what does it,
    // and the views used below exist from then on.
    EXPECT_FALSE(analyzer->hasForm());
    analyzer->start();
    ASSERT_TRUE(waitUntil([&] { return analyzer->w_iqtrace->samples().size() == 2048; }));
    analyzer->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->messages.first(), QStringLiteral("SQM signal analyzer started."));
    EXPECT_EQ(events->showLog, 0);
    EXPECT_GE(indexOf("TRIG:SOUR IMM"), 0) << "free run, as read";
    EXPECT_DOUBLE_EQ(analyzer->w_iq->fullScale(), 0.01);
    // What the form shows of the sensor chosen before it.
    EXPECT_FALSE(analyzer->w_spectrum->bSimulation);
    EXPECT_EQ(analyzer->w_spectrum->toolTip(), QStringLiteral("WMX-Z90 900001"));
}

// Read before the window is opened, the settings are written back as read
// (held inside the fields' own limits) and no form is made; the sensor's
// trigger limits hold what is sent and shown, never what is stored.
TEST_F(SqmWindowTest, TheTriggerLevelChosenBeforeTheFormIsKeptAndTheSensorGetsItInsideItsLimits)
{
    makeAnalyzer(false);
    // The count is kept for all windows of the process, so it is compared with its value from
    // before and not with 0.
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    {
        const std::unique_ptr<QSettings> s = settingsFile();
        // -250 is inside the field's own range of -300 to 300 and is kept. The hold-off of 1.0 is
        // beyond its field and becomes 0.1, and range index 4 has no entry, so the default 3 is
        // written.
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.val.triglev"), -250.0);
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.step.triglev"), 0.5);
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.val.holdoff"), 1.0);
        s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.range"), 4);
        analyzer->readSettings(s.get());
    }
    // A separate file, so that the keys found in it must have been written by the window and
    // cannot be left over from the input.
    QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    analyzer->writeSettings(&out);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMSigAnalyzer/analyzer.val.triglev")).toDouble(), -250);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMSigAnalyzer/analyzer.step.triglev")).toDouble(), 0.5);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMSigAnalyzer/analyzer.val.holdoff")).toDouble(), 0.1);
    EXPECT_EQ(out.value(QStringLiteral("SQMSigAnalyzer/analyzer.index.range")).toInt(), 3) << "no such entry";
    EXPECT_FALSE(analyzer->hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);

    // Opened: the form shows the choice inside the sensor's limits.
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    const double lowest = analyzer->sensorDevice().getMinTriggerLevel();
    // Guards the test itself: if the sensor took -250, the checks for the lowest level below would
    // show nothing.
    ASSERT_GT(lowest, -250);
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), lowest);
    EXPECT_DOUBLE_EQ(f.le_triglev->step(), 0.5);
    EXPECT_DOUBLE_EQ(f.le_holdoff->doubleValue(), 0.1);
    // Two levels are kept apart: state() has the user's choice of -250, buildSettings() the level
    // that may be sent. Writing uses the first, so a change to a sensor with wider limits can
    // still find the old choice.
    EXPECT_DOUBLE_EQ(analyzer->buildSettings().triggerLevel, lowest);
    EXPECT_DOUBLE_EQ(analyzer->state().triggerLevel, -250);
    analyzer->writeSettings(&out);
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("SQMSigAnalyzer/analyzer.val.triglev")).toDouble(), -250);

    // The level the sensor reports it uses is sent until the user chooses anew.
    analyzer->meas_trigger_changed(-21, -30, -10);
    EXPECT_DOUBLE_EQ(analyzer->buildSettings().triggerLevel, -21);
    EXPECT_DOUBLE_EQ(analyzer->state().triggerLevel, -250);
    // A new choice in the field ends the reported level's hold on the settings: state and sent
    // level are both -15 again.
    f.le_triglev->setVal(-15.0);
    EXPECT_DOUBLE_EQ(analyzer->buildSettings().triggerLevel, -15);
    EXPECT_DOUBLE_EQ(analyzer->state().triggerLevel, -15);
}

TEST_F(SqmWindowTest, TheSensorsTriggerLevelReplacesTheFieldWithoutANewConfiguration)
{
    // The sensor answers in watts: 1e-5 W is 0.01 mW, which is -20 dBm. Level, lower limit and
    // upper limit all come out as this value.
    sensor->setFixedReply("TRIG:LEV?", "1e-5\n");
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    // -30 lies well below the reply, so the wait for a value above -25 ends when the sensor's
    // level has replaced it.
    f.le_triglev->setVal(-30.0);
    workertest::TraceLines trace;
    analyzer->start();
    ASSERT_TRUE(waitUntil([&] { return f.le_triglev->doubleValue() > -25; }));
    // Gives the worker time to begin another configuration and the window time to receive its
    // signals. Setting the field from code must not count as a user's change, or each reply would
    // lead to a new set-up.
    QThread::msleep(50);
    QCoreApplication::processEvents();
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), -20);
    EXPECT_DOUBLE_EQ(f.le_triglev->minimum(), -20);
    EXPECT_DOUBLE_EQ(f.le_triglev->maximum(), -20);
    EXPECT_FALSE(analyzer->measurementThread()->isSettingsChangePending()) << "no configuration for it";
    EXPECT_EQ(events->count("Settings changed."), 1);
    analyzer->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_TRUE(trace.take(Tracer::Info).contains(
        QStringLiteral("New trigger level [-20.00 dBm ... -20.00 dBm] is -20.00 dBm")));

    // Limits that make no range are logged and left alone.
    analyzer->meas_trigger_changed(-10, 5, -5);
    analyzer->meas_trigger_changed(std::nan(""), -40, 20);
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), -20);
    EXPECT_EQ(trace.take(Tracer::Warning).size(), 2);
}

// The level field takes the model's limits with the sensor, before any
// configuration, so -250 dBm is never sent; after each configuration it
// holds what the sensor itself takes. A level out of range cannot end the
// run with a failed configuration.
TEST_F(SqmWindowTest, TheTriggerFieldTakesTheSensorsLimitsAfterEveryConfiguration)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    // In normal mode with the internal source the level is really sent, so a bad one would show as
    // a failed configuration.
    f.cb_trgmode->setCurrentIndex(1);   // normal: the level is used
    EXPECT_DOUBLE_EQ(f.le_triglev->minimum(), analyzer->sensorDevice().getMinTriggerLevel());
    EXPECT_DOUBLE_EQ(f.le_triglev->maximum(), analyzer->sensorDevice().getMaxTriggerLevel());
    // The field holds the value at once, before the run starts, by the limits known for the model.
    f.le_triglev->setVal(-250.0);
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), analyzer->sensorDevice().getMinTriggerLevel());
    workertest::TraceLines log;
    analyzer->start();
    // Each finished configuration adds one "Settings changed.", so the count tells which set-up
    // the test has reached.
    ASSERT_TRUE(waitUntil([&] { return events->count("Settings changed.") == 1; }));
    EXPECT_EQ(log.take(Tracer::Error), QStringList()) << "the first set-up is taken";
    EXPECT_EQ(events->showLog, 0);
    f.le_triglev->setVal(-10.0);
    ASSERT_TRUE(waitUntil([&] { return events->count("Settings changed.") == 2; }));
    // The simulated sensor takes 1e-7 W to 0.1 W.
    EXPECT_NEAR(f.le_triglev->minimum(), -40, 1e-9);
    EXPECT_NEAR(f.le_triglev->maximum(), 20, 1e-9);
    EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), -10) << "a level the sensor takes stays";

    f.le_triglev->setVal(-250.0);
    EXPECT_NEAR(f.le_triglev->doubleValue(), -40, 1e-9);
    ASSERT_TRUE(waitUntil([&] { return events->count("Settings changed.") == 3; }));
    // The worker is compared as well, because the field could show -40 while -250 was still on its
    // way to the sensor.
    EXPECT_NEAR(analyzer->measurementThread()->settingsCopy().triggerLevel, -40, 1e-9);
    EXPECT_NEAR(f.le_triglev->minimum(), -40, 1e-9);
    analyzer->stop();
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    EXPECT_EQ(events->showLog, 0);
    EXPECT_EQ(events->count("Measurement error. See log for details."), 0);

    // Limits that make no range leave the field as it is.
    analyzer->meas_trigger_limits(5, -5);
    analyzer->meas_trigger_limits(std::nan(""), 20);
    EXPECT_NEAR(f.le_triglev->minimum(), -40, 1e-9);
    EXPECT_NEAR(f.le_triglev->maximum(), 20, 1e-9);
}

// A sensor the analyzer cannot measure (no frequency-selective type) holds
// nothing: the level keeps its row's own limits, which hold what is typed
// beyond them whatever the sensor. A sensor it measures holds the level at
// its limits, said in the field's words. Every hold is said, in one line, as
// typed, once: the same value typed again under the same limits is no news;
// a value nothing holds says nothing.
TEST_F(SqmWindowTest, EveryTriggerLevelHeldIsSaidAndASensorTheAnalyzerCannotMeasureHoldsNothing)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    f.cb_trgmode->setCurrentIndex(1);   // normal: the level is used
    analyzer->show();
    const QString name = analyzer->getName();
    // One row is a sensor, the text typed, the value the field then shows and the line expected;
    // an empty line stands for no message.
    const struct {
        const char* type;
        const char* serial;
        const char* typed;
        double shown;
        QString line;
    } cases[] = {
        {"WMX-Z51", "101234", "500", 300,
         name + QStringLiteral(": Level: 500 dBm is above the limit of 300 dBm; 300 dBm is used, the setting is kept.")},
        {"WMX-Z11", "110001", "500", 300, QString()},
        {"WMX-Z11", "110001", "-500", -300,
         name + QStringLiteral(": Level: -500 dBm is below the limit of -300 dBm; -300 dBm is used, the setting is "
                               "kept.")},
        {"WMX-Z51", "101234", "-45", -45, QString()},
        {"WMX-Z90", "900001", "500", 20,
         name + QStringLiteral(": Level: 500 dBm is above the sensor's limit of 20 dBm; 20 dBm is used, the setting is "
                               "kept.")},
        {"WMX-Z90", "900001", "-45", -40,
         name + QStringLiteral(": Level: -45 dBm is below the sensor's limit of -40 dBm; -40 dBm is used, the setting "
                               "is kept.")},
        {"WMX-Z90", "900001", "-20", -20, QString()},
    };
    // The rows build on each other and keep their order. The second repeats 500 under the same
    // limits of 300 with another sensor and so stays silent. -45 stands for the WMX-Z51 but is
    // held at -40 for the WMX-Z90.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + c.typed);
        ASSERT_TRUE(analyzer->setSensor(QLatin1String(c.type), QLatin1String(c.serial), QString()));
        // Cleared after the sensor change, so that what is left comes from the typing alone.
        events->messages.clear();
        ASSERT_TRUE(kvntest::typeIntoField(f.le_triglev, QLatin1String(c.typed)));
        EXPECT_DOUBLE_EQ(f.le_triglev->doubleValue(), c.shown);
        EXPECT_EQ(events->messages.filter(QStringLiteral("Level")),
                  c.line.isEmpty() ? QStringList() : QStringList{c.line});
        // The setting keeps the number as typed, 500 for instance, while the field shows the 300
        // or 20 in use. This is what the words "the setting is kept" promise.
        EXPECT_DOUBLE_EQ(analyzer->state().triggerLevel, QString::fromLatin1(c.typed).toDouble()) << "the setting";
    }
}

// A click on a slope picks it, also on the button already checked.
TEST_F(SqmWindowTest, EachSlopeButtonPicksItsSlope)
{
    makeAnalyzer();
    Ui_win_sqmanalyzersettings& f = formOf(analyzer)->settingsForm();
    // Each button comes twice in a row, so that the second click meets a button already checked;
    // it must stay checked and not switch the slope off.
    for (QToolButton* button : {f.tb_trgslope_fall, f.tb_trgslope_fall, f.tb_trgslope_rise, f.tb_trgslope_rise}) {
        const bool rising = button == f.tb_trgslope_rise;
        button->click();
        EXPECT_EQ(f.tb_trgslope_rise->isChecked(), rising);
        EXPECT_EQ(f.tb_trgslope_fall->isChecked(), !rising);
        EXPECT_EQ(analyzer->state().risingSlope, rising);
        // In the worker's record a rising slope is 1 and a falling one 0.
        EXPECT_EQ(analyzer->measurementThread()->settingsCopy().slope, rising ? 1 : 0);
    }
}

// Settings read before any form, and before the main window's offset,
// reach the worker as read.
TEST_F(SqmWindowTest, AnAnalyzerNeverOpenedHandsItsWorkerTheSettingsRead)
{
    makeAnalyzer(false);
    const std::unique_ptr<QSettings> s = settingsFile();
    s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.val.holdoff"), 0.002);
    // Index 1 of the mode box is normal, which the record calls 2. Finding 2 shows that the index
    // was translated even without a form.
    s->setValue(QStringLiteral("SQMSigAnalyzer/analyzer.index.trgmode"), 1);
    analyzer->readSettings(s.get());
    // The copy is taken straight after reading, with no start and no call to gui_settings_changed
    // in between.
    const CSQMSignalCheckSettings sent = analyzer->measurementThread()->settingsCopy();
    EXPECT_DOUBLE_EQ(sent.holdoff, 0.002);
    EXPECT_EQ(sent.triggerMode, 2);
    EXPECT_FALSE(analyzer->hasForm());
}

TEST_F(SqmWindowTest, TheMaximumVoltageFieldHoldsItsWholeRange)
{
    makeAnalyzer();
    QtNumericEdit* field = formOf(analyzer)->settingsForm().le_maxvoltage;
    // The values run from the field's minimum to 1 V and include one with six decimals, so
    // rounding to a few digits on the way to the constellation's full scale would show.
    for (double v : {1e-6, 2.5e-5, 0.001, 0.123456, 1.0}) {
        field->setVal(v);
        EXPECT_DOUBLE_EQ(field->doubleValue(), v);
        EXPECT_DOUBLE_EQ(analyzer->w_iq->fullScale(), v);
    }
    field->setVal(1e-6);
    auto s = settingsFile();
    analyzer->writeSettings(s.get());
    // Moves the field away from what was written, so the 1e-6 found after reading must come from
    // the file.
    field->setVal(1.0);
    analyzer->readSettings(s.get());
    EXPECT_DOUBLE_EQ(field->doubleValue(), 1e-6) << "the stored minimum reads back";
}

TEST_F(SqmWindowTest, AnEmptyOrOverloadedRecordLeavesTheViews)
{
    makeAnalyzer();
    analyzer->showResult(toneRecord(1024, 0.5), sensorStatus());
    ASSERT_EQ(analyzer->w_iqtrace->samples().size(), 1024);
    // A record without samples must not clear the trace: the 1024 samples of the result before
    // stay.
    analyzer->showResult(CSQMSignalCheckResult(), sensorStatus());
    EXPECT_EQ(analyzer->w_iqtrace->samples().size(), 1024) << "an empty record shows nothing";
    // The overloaded record is twice as long as the one on show, so drawing it by mistake would
    // change the sample count.
    CSQMSignalCheckResult over = toneRecord(2048, 0.5);
    over.overload = true;
    analyzer->showResult(over, sensorStatus());
    EXPECT_EQ(analyzer->w_spectrum->message(), QStringLiteral("! Level Overrange !"));
    EXPECT_EQ(analyzer->w_iqtrace->samples().size(), 1024);
    // The next normal result removes the banner and is drawn in full, with no call needed to reset
    // the overload.
    analyzer->showResult(toneRecord(2048, 0.5), sensorStatus());
    EXPECT_TRUE(analyzer->w_spectrum->message().isEmpty());
    EXPECT_EQ(analyzer->w_iq->points().size(), 2048);
}

TEST_F(SqmWindowTest, WaitThenTerminateReturnsAtOnceForAStoppedThread)
{
    makeAnalyzer();
    // Neither window has been started, so there is no running thread to wait for, and the call
    // must return without reporting an error.
    analyzer->wait_for_stop_and_terminate(1000);
    // Making the second window also replaces the recorder, so the count below is that of the
    // signal check window.
    makeSpectrum();
    spectrum->wait_for_stop_and_terminate(1000);
    EXPECT_EQ(events->showLog, 0);
}
