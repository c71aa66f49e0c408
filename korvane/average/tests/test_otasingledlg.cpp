// The OTA single window headless: construction, the sensor's antenna
// information and the antenna mask, sensor changes, debug options, the
// queue drain and data-sink publication, units, settings, the zero LED and
// the measurement's lifecycle on the built-in simulation.
#include "average/cmeasotasingle.h"
#include "average/otasingledlg.h"
#include "averagetestsupport.h"
#include "contavtestsupport.h"
#include "sensortestsupport.h"

#include "displays/cwidgetnumeric3ch.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/uiprompter.h"
#include "foundation/uisoundplayer.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

using averagetest::SinkValue;
using averagetest::TraceLines;
using averagetest::waitUntil;
using averagetest::WindowEvents;

namespace {

// The names read window, channel, unit. Powers are published in watts whatever unit the readout
// shows; the average count is a plain number with the unit 1.
const QString kAnt1 = QStringLiteral("OTA Single:Antenna 1:W");
const QString kAnt2 = QStringLiteral("OTA Single:Antenna 2:W");
const QString kAnt3 = QStringLiteral("OTA Single:Antenna 3:W");
const QString kCount = QStringLiteral("OTA Single:Average:1");
constexpr double kNotANumber = std::numeric_limits<double>::quiet_NaN();

// A shown reading as a number in the readout's base unit.
double shownValue(const CWidgetNumeric3Ch* readout, int antenna)
{
    QString text = readout->valueText(antenna).simplified();
    text.replace(QChar(0x2212), QLatin1Char('-'));
    const QString unit = readout->unitText(antenna);
    double scale = 1;
    // Only units of two characters carry a prefix here: "mW" scales by 1e-3, while "dBm" has three
    // and "W" one and both keep the factor 1. The micro sign exists as two code points, so both
    // are accepted.
    if (unit.size() == 2 && unit.at(0) == QLatin1Char('m'))
        scale = 1e-3;
    else if (unit.size() == 2 && (unit.at(0) == QChar(0xB5) || unit.at(0) == QChar(0x3BC)))
        scale = 1e-6;
    return text.toDouble() * scale;
}

// Most tests work without a run: they call the window's slots directly or queue readings through
// feed(). The window and its event recorder are replaced together by make(), so widgets are
// fetched anew through the accessors and not kept across it.
class OTASingleDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        // Set before the window is made, and undone by the device reset in TearDown(), so that the
        // scale does not carry over into other tests.
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        make();
    }
    void TearDown() override
    {
        // The recorder was made with a pointer to the window, so it goes first.
        events.reset();
        dlg.reset();
        CDeviceWmxZ::resetForTesting();
        CAppOptions::resetForTesting();
    }

    void make(const QString& type = QStringLiteral("WMX-Z00"), const QString& serial = QStringLiteral("000000"))
    {
        // The recorder of the old window is dropped before that window is replaced. The assignment
        // below destroys the old window only after the new one has been built.
        events.reset();
        dlg = std::make_unique<OTASingleDlg>(nullptr, Qt::WindowFlags());
        // Its form as when the window is shown; made on first show otherwise.
        dlg->ensureForm();
        events = std::make_unique<WindowEvents>(dlg.get());
        dlg->setFreqGHz(1e9);
        // A failure here leaves only make() and not the test that called it, as fatal assertions
        // return from their own function.
        ASSERT_TRUE(dlg->setSensor(type, serial, QString()));
    }

    // Queues readings as the worker would and lets the poll tick drain them.
    void feed(const QList<double>& times, double p1, double p2, double p3, bool overload = false)
    {
        // Times are in seconds and powers in watts. Average count and aperture are fixed at 16 and
        // 20 ms, which the tests of the readout's texts rely on.
        for (double t : times) {
            COTASingleResult r;
            r.power1 = p1;
            r.power2 = p2;
            r.power3 = p3;
            r.averageCount = 16;
            r.aperture = 0.02;
            r.overload = overload;
            r.timestamp = t;
            ASSERT_TRUE(dlg->measurementThread()->putResult(r));
        }
        // Called directly in place of the poll timer, so the queue is drained when feed() returns.
        dlg->meas_hasdata();
    }

    Ui_win_contav_settings_3ch& form() { return formOf(dlg)->settingsForm(); }
    CWidgetNumeric3Ch* numeric() { return formOf(dlg)->numericReadout(); }
    QList<QCheckBox*> antennaBoxes() { return {form().cb_ant1, form().cb_ant2, form().cb_ant3}; }
    QList<QCheckBox*> transmitBoxes() { return {form().cb_tx1, form().cb_tx2, form().cb_tx3}; }
    QString shown()
    {
        // Six characters, antennas 1 to 3 and then transmit boxes 1 to 3. isHidden() is asked
        // because isVisible() would be false for each box as long as the panel itself is not on
        // screen.
        QString s;
        for (QCheckBox* b : antennaBoxes() + transmitBoxes())
            s += b->isHidden() ? QLatin1Char('-') : QLatin1Char('x');
        return s;
    }

    // Declared before the recorder, so it is destroyed after it even without TearDown().
    std::unique_ptr<OTASingleDlg> dlg;
    std::unique_ptr<WindowEvents> events;
};

TEST_F(OTASingleDlgTest, ConstructionGivesTheIdleWindow)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("OTA Single"));
    EXPECT_EQ(dlg->getIcon().size(), QSize(32, 32));
    EXPECT_TRUE(dlg->hasMenuEntry());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_TRUE(dlg->hasToolbarEntry());
    EXPECT_TRUE(dlg->isMeasurement());
    for (bool no : {dlg->canSaveData(), dlg->canPrint(), dlg->canCopyToClipboard(), dlg->canSaveImage(),
                    dlg->isDataSink(), dlg->dimGeneralSettings(), dlg->isRunning()})
        EXPECT_FALSE(no);
    EXPECT_TRUE(dlg->canStart()) << "the simulated sensor";
    ASSERT_NE(dlg->getSettingsWidget(), nullptr);
    // The settings panel starts out as a child of the window; the main window may move it
    // elsewhere.
    EXPECT_EQ(dlg->getSettingsWidget()->parentWidget(), dlg.get());
    EXPECT_EQ(dlg->getSettingsWidget()->layout()->alignment(), Qt::AlignTop);

    QList<int> codes;
    for (int i = 0; i < dlg->cb_unit->count(); ++i)
        codes << dlg->cb_unit->itemData(i, Qt::UserRole).toInt();
    // The codes are item data and not positions: 3 and 4 are not offered, so code 5 sits at index
    // 3. Tests therefore select units through findData().
    EXPECT_EQ(codes, (QList<int>{0, 1, 2, 5, 6}));
    EXPECT_EQ(dlg->cb_unit->currentText(), QStringLiteral("dBm"));
    EXPECT_EQ(dlg->unitCode(), 1);
    EXPECT_EQ(shown(), QStringLiteral("xxx---")) << "transmit boxes only for sensors that have them";
    for (QToolButton* b : {form().tb_averaging, form().tb_other, form().tb_channels})
        EXPECT_TRUE(b->property("expanding").toBool());
    EXPECT_FALSE(form().pb_zero->isEnabled());
    EXPECT_FALSE(form().l_zero->isEnabled());
    EXPECT_TRUE(dlg->isFastMode());
    EXPECT_TRUE(dlg->measurementThread()->isFastMode());
    EXPECT_EQ(dlg->measurementThread()->parent(), dlg.get());
    EXPECT_EQ(dlg->measurementThread()->queueCapacity(), 10000);
    EXPECT_EQ(numeric()->parentWidget(), dlg->w_numeric);
    EXPECT_TRUE(numeric()->isSimulation());
    // No reading yet: every antenna shows the readout's text for no value.
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(numeric()->valueText(k), QStringLiteral("- - - ")) << k;
    // Nor an averaging or aperture the panel does not hold (it says Manual 256, 20 ms).
    EXPECT_EQ(numeric()->averagingText(), QString());
    EXPECT_EQ(numeric()->apertureText(), QString());

    // The limits leave out 0 and 100 percent by the smallest step that three decimals can show.
    EXPECT_DOUBLE_EQ(form().le_dutycycle->minimum(), 0.001);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->maximum(), 99.999);
    EXPECT_EQ(form().le_dutycycle->decimals(), 3);
    EXPECT_EQ(form().le_win->unit(), QStringLiteral("s"));
    EXPECT_EQ(form().cb_avcnt->count(), 21);
    // Bits 0 to 2 stand for antennas 1 to 3; all are ticked and no transmit bits are set.
    EXPECT_EQ(dlg->settingsRecord().otaFlags, 0x07);
}

// Only a sensor the window measures brings a power range to the log.
TEST_F(OTASingleDlgTest, OnlyOtaModelsAndTheSimulatedSensorCanStart)
{
    const std::pair<const char*, bool> cases[] = {{"WMX-Z58", true}, {"WMX-Z51", false}, {"WMX-Z81", false},
                                                  {"WMX-Z90", false}, {"WMX-Z00", true}};
    for (const auto& c : cases) {
        // A fresh recorder for each model, so that the range lines counted below come from this
        // one sensor change.
        TraceLines trace;
        ASSERT_TRUE(dlg->setSensor(QLatin1String(c.first), QStringLiteral("123456"), QString()));
        // setSensor() accepts each of these models; whether this window can measure with it shows
        // only in canStart().
        EXPECT_EQ(dlg->canStart(), c.second) << c.first;
        const QStringList ranges = trace.take().filter(QStringLiteral("OTA Single using new power range"));
        EXPECT_EQ(ranges.size(), c.second ? 1 : 0) << c.first << ": " << ranges.join('|').toStdString();
    }
}

TEST_F(OTASingleDlgTest, TheSensorsAntennaInformationShowsAndHidesTheBoxes)
{
    struct Case {
        const char* key;
        const char* value;
        const char* shown; // antennas 1-3, then transmit boxes 1-3
    };
    // The value is a decimal number read as bits: 0 to 2 for the antennas, 4 to 6 for their
    // transmit paths. 17 is 0x11, antenna 1 with its path; 112 is 0x70, the paths alone; 119 is
    // 0x77, everything. Text that is no number and a negative number show no box. The cases share
    // one window, so the last two check that another key, or the key in capitals, brings no boxes
    // back.
    const Case cases[] = {
        {"_INIT_", "", "------"},  {"ota", "7", "xxx---"},   {"ota", "17", "x--x--"},
        {"ota", "112", "---xxx"},  {"ota", "119", "xxxxxx"}, {"ota", "abc", "------"},
        {"ota", "-1", "------"},   {"OTA", "7", "------"},   {"type", "7", "------"},
    };
    for (const Case& c : cases) {
        dlg->sensor_info_receive(QLatin1String(c.key), QLatin1String(c.value));
        EXPECT_EQ(shown(), QLatin1String(c.shown)) << c.key << "=" << c.value;
    }
}

// The panel in the main window's settings column (a resizable scroll area)
// of 470 px: with three antennas and their transmit boxes it scrolls, and
// no box is squeezed below what its text needs.
TEST_F(OTASingleDlgTest, InANarrowColumnThePanelScrollsAndItsBoxesKeepTheirSize)
{
    QScrollArea column;
    column.setWidgetResizable(true);
    QWidget* panel = dlg->getSettingsWidget();
    column.setWidget(panel);
    // 119 brings out all six boxes, the tallest form of the panel.
    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("119"));
    column.resize(300, 470);
    column.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&column));
    // Lets the layout settle before heights are read.
    QApplication::processEvents();

    EXPECT_GE(panel->height(), panel->layout()->minimumSize().height());
    // A maximum above 0 means that the panel is taller than the column's view.
    EXPECT_GT(column.verticalScrollBar()->maximum(), 0) << "the column scrolls";
    const QList<QWidget*> boxes = {form().cb_filter, form().cb_avcnt, form().cb_dutycycle, form().le_dutycycle,
                                   form().cb_winmanual, form().le_win, form().cb_smoothing, form().cb_ant3,
                                   form().cb_tx3};
    for (QWidget* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_GE(box->height(), box->minimumSizeHint().height());
    }
    // A scroll area owns its widget and would delete the panel at the end of this test, so the
    // panel is taken out and handed back to the window.
    column.takeWidget();
    panel->setParent(dlg.get());
}

TEST_F(OTASingleDlgTest, TheAntennaMaskFollowsTheBoxesWhetherOrNotThePanelIsOnScreen)
{
    ASSERT_FALSE(dlg->getSettingsWidget()->isVisible()) << "the panel is never shown here";
    // Reads the worker's own copy, so the checks cover what a run would use and not merely the
    // state of the boxes.
    auto mask = [&] { return dlg->measurementThread()->settingsCopy().otaFlags; };

    // A sensor without antenna information: hidden boxes keep their ticks.
    dlg->sensor_info_receive(QStringLiteral("_INIT_"), QString());
    dlg->gui_settings_changed();
    EXPECT_EQ(mask(), 0x007);

    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("119"));
    dlg->gui_settings_changed();
    // Bits 4 to 6 say which transmit paths the sensor offers for the ticked antennas; bits 8 to 10
    // say which are switched on.
    EXPECT_EQ(mask(), 0x077) << "transmit paths offered, none switched on";
    form().cb_tx1->click();
    // Transmit box 1 adds bit 8 (0x100); box 3 below adds bit 10 (0x400), which gives 0x577.
    EXPECT_EQ(mask(), 0x177);
    form().cb_tx3->click();
    EXPECT_EQ(mask(), 0x577);
    EXPECT_EQ(dlg->settingsRecord().otaFlags, 0x577);

    // An unticked antenna takes its transmit bits along and disables its box.
    form().cb_ant1->click();
    // Antenna 1 takes out bits 0, 4 and 8, together 0x111: 0x577 becomes 0x466. Antenna 3 and its
    // path stay as they were.
    EXPECT_EQ(mask(), 0x466);
    EXPECT_FALSE(form().cb_tx1->isEnabled());
    EXPECT_TRUE(form().cb_tx3->isEnabled());
    // The readout gets the low byte only: 0x466 without the switched-on bits is 0x66.
    EXPECT_EQ(numeric()->antennaMask(), 0x66);

    // Transmit boxes that the sensor does not offer give no bits.
    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("7"));
    dlg->gui_settings_changed();
    // Box 3 is still ticked, but the sensor no longer offers its path, so only antennas 2 and 3
    // remain.
    EXPECT_EQ(mask(), 0x006);
    for (QCheckBox* b : antennaBoxes())
        b->setChecked(false);
    dlg->gui_settings_changed();
    EXPECT_EQ(mask(), 0);
}

TEST_F(OTASingleDlgTest, EveryReadingIsPublishedAndTheReadoutRedrawsAtMostEvery200ms)
{
    // Readings as the worker queues them after a start.
    EXPECT_EQ(dlg->readoutRefreshes(), 0);
    feed({0.1, 0.25, 0.4}, 1e-3, 2e-3, 3e-3);
    // 0.1 s is less than 0.2 s after the start, 0.25 s is due, and 0.4 s comes only 0.15 s after
    // that redraw.
    EXPECT_EQ(dlg->readoutRefreshes(), 1) << "only the reading at 0.25 s";
    // The limit holds for drawing alone: each of the three readings reaches the data sinks.
    for (const QString& name : {kAnt1, kAnt2, kAnt3, kCount})
        EXPECT_EQ(events->channel(name).size(), 3) << name.toStdString();
    EXPECT_DOUBLE_EQ(events->channel(kAnt2)[1].value, 2e-3);
    EXPECT_DOUBLE_EQ(events->channel(kAnt2)[1].time, 0.25);
    EXPECT_DOUBLE_EQ(events->channel(kCount)[2].value, 16);
    // 1e-3 W is 0 dBm, the default unit; the published values above stay in watts.
    EXPECT_NEAR(shownValue(numeric(), 0), 0, 1e-9) << "0 dBm";
    EXPECT_EQ(numeric()->averagingText(), QStringLiteral("Av 16"));
}

TEST_F(OTASingleDlgTest, NaNIsNeitherShownNorPublishedAndMaskZeroPublishesOnlyTheCount)
{
    // The missing value sits in the middle, so this also shows that antenna 3 does not slip into
    // the place of antenna 2.
    feed({0.5}, 1e-3, kNotANumber, 1e-3);
    EXPECT_EQ(events->channel(kAnt1).size(), 1);
    EXPECT_TRUE(events->channel(kAnt2).isEmpty());
    EXPECT_EQ(events->channel(kAnt3).size(), 1);
    EXPECT_EQ(numeric()->valueText(1), QStringLiteral("- - - "));

    for (QCheckBox* b : antennaBoxes())
        b->click();
    // A fatal check, since the counts below mean nothing unless all antennas are off.
    ASSERT_EQ(dlg->settingsRecord().otaFlags, 0);
    // Cleared so that the size checked below covers the next two readings alone: one count each,
    // and no antenna values.
    events->data.clear();
    feed({1.0, 1.5}, 1e-3, 1e-3, 1e-3);
    ASSERT_EQ(events->data.size(), 2);
    EXPECT_EQ(events->channel(kCount).size(), 2);
    EXPECT_EQ(numeric()->antennaMask(), 0) << "the readout hides all three";
}

TEST_F(OTASingleDlgTest, UnitsOfTheReadout)
{
    // One set of readings serves the whole test: changing the unit converts the held values again
    // without new data.
    feed({0.5}, -1e-3, 1e-3, 0);
    dlg->cb_unit->setCurrentIndex(dlg->cb_unit->findData(5));
    EXPECT_EQ(dlg->unitCode(), 5);
    // -0.2236 V to the readout's three digits.
    EXPECT_NEAR(shownValue(numeric(), 0), -0.2236, 5e-4) << "a negative power, a negative voltage";
    // The voltage across 50 ohms: the root of 1e-3 W * 50 is 0.2236 V. For the negative power
    // above, the root is taken of its magnitude and the sign put back.
    EXPECT_NEAR(shownValue(numeric(), 1), 0.2236, 5e-4);
    dlg->cb_unit->setCurrentIndex(dlg->cb_unit->findData(0));
    // The text reads in mW, and shownValue() brings it back to watts.
    EXPECT_NEAR(shownValue(numeric(), 1), 1e-3, 1e-9);
    EXPECT_EQ(numeric()->unitText(1), QStringLiteral("mW"));
    dlg->cb_unit->setCurrentIndex(dlg->cb_unit->findData(2));
    // 10 * log10(1e-3) is -30, against the 0 that the same power gives in dBm.
    EXPECT_NEAR(shownValue(numeric(), 1), -30, 1e-9);
    EXPECT_EQ(numeric()->unitText(1), QStringLiteral("dBW"));
    dlg->cb_unit->setCurrentIndex(-1);
    EXPECT_EQ(dlg->unitCode(), 0) << "no entry reads as W";
}

TEST_F(OTASingleDlgTest, TheWarningSoundPlaysOncePerOverload)
{
    // Takes the place of the real player while it lives, so it has to exist before the first
    // overload is fed.
    RecordingUiSoundPlayer sound;
    feed({0.3}, 1e-3, 1e-3, 1e-3, true);
    // Still the same overload, so no second sound. The times lie 0.3 s apart, so that each reading
    // is due for a redraw.
    feed({0.6}, 1e-3, 1e-3, 1e-3, true);
    EXPECT_EQ(sound.played, QStringList{QStringLiteral(":/wav/warning.wav x3")});
    EXPECT_TRUE(numeric()->isWarning());
    // A reading without overload arms the warning again, and the next overload plays it a second
    // time.
    feed({0.9}, 1e-3, 1e-3, 1e-3, false);
    feed({1.2}, 1e-3, 1e-3, 1e-3, true);
    EXPECT_EQ(sound.played.size(), 2);
}

TEST_F(OTASingleDlgTest, SensorChangesAndTheirRefusals)
{
    TraceLines trace;
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    EXPECT_FALSE(numeric()->isSimulation());
    EXPECT_EQ(numeric()->toolTip(), QStringLiteral("WMX-Z58 580001"));
    // The limits of the aperture field follow the model: 10 µs to 2 s for this one.
    EXPECT_DOUBLE_EQ(form().le_win->minimum(), 10e-6);
    EXPECT_DOUBLE_EQ(form().le_win->maximum(), 2);
    const QStringList lines = trace.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("OTA Single using WMX-Z58 580001")));
    EXPECT_TRUE(lines.contains(QStringLiteral("OTA Single using new power range [-60 dBm ... 20 dBm]")))
        << lines.join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QStringLiteral("ota-lab")));
    // A sensor with a name of its own is logged by that name instead of type and serial.
    EXPECT_TRUE(trace.take(Tracer::Debug).contains(QStringLiteral("OTA Single using ota-lab")));

    struct Refusal {
        const char* type;
        const char* serial;
        const char* text;
    };
    // The first entry fails for its empty serial, as the same type with a serial is accepted. An
    // empty type gives the same text, an unknown type a different one.
    const Refusal refusals[] = {
        {"WMX-Z51", "", "Sensor change not possible. Invalid sensor settings."},
        {"", "111111", "Sensor change not possible. Invalid sensor settings."},
        {"WMX-Q99", "111111", "Sensor change not possible. Invalid sensor type."},
    };
    for (const Refusal& r : refusals) {
        EXPECT_FALSE(dlg->setSensor(QLatin1String(r.type), QLatin1String(r.serial), QString())) << r.text;
        EXPECT_TRUE(trace.take(Tracer::Error).contains(QLatin1String(r.text))) << r.text;
        // A refused change must leave the previous sensor in place, both type and serial.
        EXPECT_EQ(dlg->sensorDevice().getSensorName(), QStringLiteral("WMX-Z58"));
        EXPECT_EQ(dlg->sensorDevice().getSerialNumber(), QStringLiteral("580001"));
    }
}

TEST_F(OTASingleDlgTest, DebugOptions)
{
    QStringList none;
    dlg->setDebugOptions(none);
    // Without options, fast mode stays on, as after construction.
    EXPECT_TRUE(dlg->isFastMode());
    EXPECT_TRUE(dlg->extraCommandText().isEmpty());

    // Keys are matched without regard to case or surrounding blanks, and also behind a prefix such
    // as "x.". A line starting with # is skipped, and so are other windows' keys. The value ends
    // at a second equals sign, which drops "junk".
    QStringList options{QStringLiteral(" OTASINGLE.FASTMODE = 0 "), QStringLiteral("otasingle.cmd=SYST:LED:MODE USER"),
                        QStringLiteral("#otasingle.cmd=IGNORED"), QStringLiteral("x.otasingle.cmd= FORM ASC =junk"),
                        QStringLiteral("contav.cmd=NOT MINE")};
    dlg->setDebugOptions(options);
    EXPECT_FALSE(dlg->isFastMode());
    // The mode reaches the worker at once, whereas the commands are checked only after
    // gui_settings_changed().
    EXPECT_FALSE(dlg->measurementThread()->isFastMode());
    // Commands from several options are joined by semicolons in their order.
    EXPECT_EQ(dlg->extraCommandText(), QStringLiteral("SYST:LED:MODE USER;FORM ASC"));
    dlg->gui_settings_changed();
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().extraCommands, QStringLiteral("SYST:LED:MODE USER;FORM ASC"));
}

TEST_F(OTASingleDlgTest, AnEmptyGroupGivesTheDefaultsAndEverythingRoundTrips)
{
    QTemporaryDir dir;
    // With no file behind it each key is missing, so the checks below see the defaults.
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    dlg->readSettings(&empty);
    EXPECT_EQ(form().cb_filter->currentIndex(), 1) << "manual";
    EXPECT_EQ(form().cb_avcnt->currentText(), QStringLiteral("256"));
    EXPECT_FALSE(form().cb_dutycycle->isChecked());
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 10);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->step(), 1);
    EXPECT_FALSE(form().cb_winmanual->isChecked());
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.02) << "not manual: the model's aperture, which is used";
    EXPECT_DOUBLE_EQ(form().le_win->step(), 0.001);
    EXPECT_FALSE(form().cb_smoothing->isChecked());
    EXPECT_EQ(dlg->unitCode(), 1);
    for (QCheckBox* b : antennaBoxes())
        EXPECT_TRUE(b->isChecked());
    for (QWidget* w : {form().w_averaging, form().w_other, form().w_channels})
        EXPECT_FALSE(w->isHidden());
    // The thread holds the restored settings before any start.
    const CContAvSettings held = dlg->measurementThread()->settingsCopy();
    // Taken without a start or a click: reading the settings already passes them on to the worker.
    EXPECT_FALSE(held.autoAveraging);
    EXPECT_EQ(held.averageCount, 256u);
    EXPECT_EQ(held.otaFlags, 0x07);

    // Changed controls, written and read into a fresh window.
    form().cb_filter->setCurrentIndex(0);
    form().cb_avcnt->setCurrentIndex(3);
    form().cb_dutycycle->setChecked(true);
    form().le_dutycycle->setVal(25.5);
    form().le_dutycycle->setStep(0.5);
    form().cb_winmanual->setChecked(true);
    form().le_win->setVal(0.05);
    form().cb_smoothing->setChecked(true);
    form().cb_ant2->setChecked(false);
    form().tb_other->setChecked(false);
    form().tb_channels->setChecked(false);
    // The transmit paths have to be offered first, so that the ticked box below is a real choice
    // that could have been stored.
    dlg->sensor_info_receive(QStringLiteral("ota"), QStringLiteral("119"));
    form().cb_tx1->setChecked(true);
    dlg->cb_unit->setCurrentIndex(dlg->cb_unit->findData(6));
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->writeSettings(&s);
    s.sync();
    s.beginGroup(QStringLiteral("OTASingle"));
    // A fixed number of keys, so that one added to or dropped from the stored settings is noticed
    // here.
    EXPECT_EQ(s.childKeys().size(), 16);
    EXPECT_FALSE(s.contains(QStringLiteral("otas.state.tx1"))) << "transmit boxes are not kept";
    // Has to come before readSettings(), since the window names its group itself; an open group
    // would be put in front of it.
    s.endGroup();

    // A fresh window, so whatever differs from the defaults below can only come from the stored
    // settings.
    make();
    dlg->readSettings(&s);
    EXPECT_EQ(form().cb_filter->currentIndex(), 0);
    EXPECT_EQ(form().cb_avcnt->currentIndex(), 3);
    EXPECT_TRUE(form().cb_dutycycle->isChecked());
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 25.5);
    EXPECT_DOUBLE_EQ(form().le_dutycycle->step(), 0.5);
    EXPECT_TRUE(form().cb_winmanual->isChecked());
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.05);
    EXPECT_TRUE(form().cb_smoothing->isChecked());
    EXPECT_FALSE(form().cb_ant2->isChecked());
    EXPECT_FALSE(form().cb_tx1->isChecked());
    EXPECT_TRUE(form().w_other->isHidden());
    EXPECT_TRUE(form().w_channels->isHidden());
    EXPECT_FALSE(form().w_averaging->isHidden());
    EXPECT_EQ(dlg->unitCode(), 6);
    // Antennas 1 and 3 are bits 0 and 2, so 0x05; antenna 2 is off, and nothing of the transmit
    // paths came back.
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().otaFlags, 0x05);
    EXPECT_DOUBLE_EQ(dlg->measurementThread()->settingsCopy().aperture, 0.05);
}

TEST_F(OTASingleDlgTest, BadStoredValues)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("OTASingle"));
    // Each value is bad in its own way: an index beyond the list, a unit code without an entry, a
    // text that reads as not a number, an aperture above the model's limit, and a word where a
    // number belongs.
    s.setValue(QStringLiteral("otas.val.filter"), 99);
    s.setValue(QStringLiteral("otas.val.unit"), 3);
    s.setValue(QStringLiteral("otas.val.duty"), QStringLiteral("nan"));
    s.setValue(QStringLiteral("otas.val.win"), 50.0);
    s.setValue(QStringLiteral("otas.state.ant1"), QStringLiteral("lots"));
    s.endGroup();
    dlg->readSettings(&s);
    EXPECT_EQ(form().cb_avcnt->currentIndex(), -1);
    EXPECT_EQ(dlg->measurementThread()->settingsCopy().averageCount, 0u) << "no count chosen";
    EXPECT_EQ(dlg->unitCode(), 0) << "a code no entry carries shows watts";
    // A duty cycle that is not a finite number falls back to the default of 10 percent.
    EXPECT_DOUBLE_EQ(form().le_dutycycle->doubleValue(), 10);
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 0.02) << "not manual: the model's aperture";
    // The stored 50 s only counts once the aperture is manual; the click brings it out, limited to
    // 2 s.
    form().cb_winmanual->click();
    EXPECT_DOUBLE_EQ(form().le_win->doubleValue(), 2) << "clamped to the model's longest aperture";
    // "lots" is no number, so the box keeps its default, ticked.
    EXPECT_TRUE(form().cb_ant1->isChecked());
}

TEST_F(OTASingleDlgTest, ZeroLedAndErrors)
{
    // The light has no state to ask for, so its picture is compared with the three resource
    // images.
    const QImage blue = QPixmap(QLatin1String(ZeroLed::kBlue)).toImage();
    const QImage green = QPixmap(QLatin1String(ZeroLed::kGreen)).toImage();
    const QImage red = QPixmap(QLatin1String(ZeroLed::kRed)).toImage();
    auto shows = [&](const QImage& led) { return form().l_zero->pixmap(Qt::ReturnByValue).toImage() == led; };

    dlg->gui_zero();
    EXPECT_FALSE(dlg->measurementThread()->isZeroRequested()) << "ignored while stopped";
    // The worker's notices are called directly here, so each state of the light can be checked
    // without a run.
    dlg->zero_begin();
    EXPECT_TRUE(shows(blue));
    EXPECT_TRUE(form().l_zero->isEnabled());
    // Shortened before the failure starts the blinking, so that its 18 ticks pass quickly. The spy
    // is likewise in place before the first tick.
    formOf(dlg)->zeroBlinkTimer().setInterval(1);
    QSignalSpy ticks(&formOf(dlg)->zeroBlinkTimer(), &QTimer::timeout);
    dlg->zero_error();
    EXPECT_TRUE(shows(red));
    ASSERT_TRUE(waitUntil([&] { return !formOf(dlg)->zeroBlinkTimer().isActive(); }));
    EXPECT_EQ(ticks.count(), 18);

    TraceLines trace;
    // Sent with no zeroing under way, so it must not touch the light; the same signal after
    // zero_begin() below turns it green.
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(shows(red)) << "an error is no zeroing: the failed one stays shown";
    EXPECT_EQ(events->showLog, 1);
    dlg->zero_begin();
    emit dlg->measurementThread()->meas_error();
    EXPECT_TRUE(shows(green)) << "an error ends a running zeroing green";
}

TEST_F(OTASingleDlgTest, StartAndStopOnTheSimulatedSensor)
{
    TraceLines trace;
    dlg->start();
    // Enabled by start() itself, before the worker has reported anything.
    EXPECT_TRUE(form().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->started == 1; }));
    EXPECT_EQ(events->sinkInit, 1);
    ASSERT_TRUE(waitUntil([&] { return events->channel(kCount).size() >= 3; }));
    // The readings bring what the run used: the panel's 256 and 20 ms.
    ASSERT_TRUE(waitUntil([&] { return !numeric()->averagingText().isEmpty(); }));
    EXPECT_EQ(numeric()->averagingText(), QStringLiteral("Av 256"));
    EXPECT_EQ(numeric()->apertureText(), QStringLiteral("Aper 20 ms"));
    // The sensor is locked during a run; the refusal is looked for in the log below.
    EXPECT_FALSE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString()));
    dlg->gui_zero();
    // The light is enabled only once zeroing is announced, so this shows that the request reached
    // the worker.
    ASSERT_TRUE(waitUntil([&] { return formOf(dlg)->settingsForm().l_zero->isEnabled(); }));
    dlg->stop();
    EXPECT_FALSE(form().pb_zero->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));
    // Delivers late notices, so that a doubled message would break the exact list compared next.
    QCoreApplication::processEvents();
    EXPECT_EQ(events->messages, (QStringList{"OTA Single measurement started.", "OTA Single measurement stopped."}));
    EXPECT_TRUE(numeric()->isHold());
    EXPECT_EQ(events->showLog, 0);
    const QStringList lines = trace.take();
    EXPECT_TRUE(lines.contains(QStringLiteral("Sensor change not allowed because measurement is running.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("OTA Single measurement started.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("OTA Single measurement stopped.")));
    // Starts below any valid time, so the first reading passes; after that, times may repeat but
    // not go back.
    double previous = -1;
    for (const SinkValue& v : events->channel(kAnt1)) {
        EXPECT_GE(v.time, previous);
        previous = v.time;
    }
    events->configured.clear();
    // The channels can be announced again on request after a run, here with all antennas on and
    // the count last.
    dlg->req_datasink_channels();
    EXPECT_EQ(events->configured, (QStringList{kAnt1, kAnt2, kAnt3, kCount}));
}

// A run whose sensor never opened did not start, so it does not stop either.
TEST_F(OTASingleDlgTest, ARunWhoseSensorNeverOpenedSaysNeitherStartedNorStopped)
{
    // The change succeeds although no such sensor is present, because the sensor is opened only at
    // the start of a run.
    ASSERT_TRUE(dlg->setSensor(QStringLiteral("WMX-Z58"), QStringLiteral("589999"), QString()));
    TraceLines trace;
    dlg->start();
    // The end of the run is still signalled, so the main window is not left waiting; only the two
    // messages are left out.
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }, 20000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('|').toStdString();
    const QStringList lines = trace.take();
    EXPECT_FALSE(lines.contains(QStringLiteral("OTA Single measurement started.")));
    EXPECT_FALSE(lines.contains(QStringLiteral("OTA Single measurement stopped.")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Sensor WMX-Z58, 589999 could not be opened.")))
        << lines.join('\n').toStdString();
}

TEST_F(OTASingleDlgTest, TheStopProtocolCutsShortOnlyWhatDoesNotEndInTime)
{
    // Records the questions in place of showing dialogs, which would block the test.
    ScriptedUiPrompter prompter;
    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return events->channel(kCount).size() >= 1; }));
    dlg->stop();
    // Ten seconds are ample after stop(), so the run ends by itself and nobody is asked.
    dlg->wait_for_stop_and_terminate(10000);
    EXPECT_TRUE(prompter.asked.isEmpty());
    // The end of the first run has to be handled before the next start.
    ASSERT_TRUE(waitUntil([&] { return events->stopped == 1; }));

    dlg->start();
    ASSERT_TRUE(waitUntil([&] { return dlg->isRunning(); }));
    // Without a stop() and with no time allowed, the run cannot have ended, so it is cut short and
    // reported once.
    dlg->wait_for_stop_and_terminate(0);
    EXPECT_FALSE(dlg->isRunning());
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Error"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("OTA Single measurement did not end in time."));
}

} // namespace

namespace {

// What reaches a window never opened (its settings, the sensor's antenna
// information, the debug options, the LCD look) is data: nothing makes its
// form, and once opened the form shows it and the worker gets it.
TEST(OTASingleNeverOpened, WhatCameBeforeTheFormIsShownAndSentOnceItIsMade)
{
    // This test does without the fixture, so it clears the arguments here and resets the options
    // at its end.
    sensortest::setArguments({});
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
    in.setValue(QStringLiteral("OTASingle/otas.state.ant2"), 0);
    in.setValue(QStringLiteral("OTASingle/otas.val.unit"), 0);
    in.setValue(QStringLiteral("OTASingle/otas.index.filter"), 1);
    in.setValue(QStringLiteral("OTASingle/otas.val.filter"), 4);
    in.sync();

    // The counter is shared by all windows of the process, so only the difference from here on
    // counts.
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    OTASingleDlg dlg(nullptr, Qt::WindowFlags());
    dlg.readSettings(&in);
    dlg.sensor_info_receive(QStringLiteral("ota"), QStringLiteral("119"));
    QStringList options{QStringLiteral("otasingle.fastmode=0"), QStringLiteral("otasingle.cmd=SYST:X")};
    dlg.setDebugOptions(options);
    dlg.setDisableLCD(true);
    // The unit comes from the settings held as data, as the combo box does not exist yet.
    EXPECT_EQ(dlg.unitCode(), 0);
    EXPECT_FALSE(dlg.isFastMode());
    QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    // Writing has to work without a form as well, or closing the program would make one for each
    // window never opened.
    dlg.writeSettings(&out);
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore) << "nothing made the form";
    EXPECT_FALSE(dlg.hasForm());

    // From here on the stored data moves into the controls, and from them to the worker.
    dlg.ensureForm();
    Ui_win_contav_settings_3ch& f = formOf(dlg).settingsForm();
    EXPECT_TRUE(f.cb_ant1->isChecked());
    EXPECT_FALSE(f.cb_ant2->isChecked());
    EXPECT_FALSE(f.cb_tx1->isHidden()) << "the sensor offers the transmit paths";
    // The stored 4 is the list index of the count 16.
    EXPECT_EQ(f.cb_avcnt->currentText(), QStringLiteral("16"));
    EXPECT_EQ(dlg.cb_unit->currentText(), QStringLiteral("W"));
    EXPECT_EQ(dlg.w_numeric->styleSheet(), lcdPanelStyleSheet(QStringLiteral("QFrame"), true)) << "the flat look";
    const CContAvSettings sent = dlg.measurementThread()->settingsCopy();
    // Antenna 2 is off and takes its offered path along: 0x77 without 0x22 is 0x55. No path is
    // switched on, so bits 8 to 10 are clear.
    EXPECT_EQ(sent.otaFlags, 0x55);
    EXPECT_EQ(sent.averageCount, 16u);
    EXPECT_EQ(sent.extraCommands, QStringLiteral("SYST:X"));
    EXPECT_FALSE(dlg.measurementThread()->isFastMode());
    CAppOptions::resetForTesting();
}

} // namespace
