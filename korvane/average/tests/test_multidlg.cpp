// The multi-channel window without a measurement: its forms, the sensor
// list, the assignment and validation of sensors (simulated SCPI sensors,
// the simulation), the settings panel, the "Multi" group, and the rows, math
// channels and data-sink values it makes of the worker's readings.
#include "average/cmeasmulti.h"
#include "average/multichannelconfig.h"
#include "average/multidlg.h"
#include "average/multisensorlist.h"
#include "contavtestsupport.h"
#include "multitestsupport.h"
#include "eventgapprobe.h"
#include "typing.h"

#include "sensor/records/csensordb.h"
#include "sensor/visa/visadevice.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>

using averagetest::SinkValue;
using averagetest::TraceLines;
using averagetest::waitUntil;
using Role = MultiSensorList::Role;

namespace {

using multitest::kZ00;
using multitest::kZ51;

// The tests drive the window by hand: a reading is put into the worker's result queue and the tick
// is called directly, so no measurement has to run and the order of readings is fixed. Channel
// arguments count from 0, while the window's texts, settings keys and sink names count from 1.
class MultiDlgTest : public multitest::MultiWindowFixture<MultiDlg>
{
protected:
    // Channels holding the simulation, which validation never opens.
    void simulatedChannels(const QVector<int>& channels)
    {
        // One list entry is enough for all the channels asked for, because the simulation is
        // exempt from the rule that a sensor belongs to one channel.
        dlg->slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString());
        for (int ch : channels)
            assign(ch, kZ00, QStringLiteral("000000"));
    }
    // A reading of a channel as the worker queues it, taken by one tick.
    void deliver(int channel, double watt, double time = 1.0)
    {
        // The count of 16, the aperture of 0.02 and the lower range of 1e-9 are what
        // EveryReadingOfAnActiveChannelIsPublishedAndShown expects back in the row, so a change
        // here has to be made there too.
        CMultiMeasResult r;
        r.channel = channel;
        r.average = watt;
        r.peak = watt;
        r.averageCount = 16;
        r.aperture = 0.02;
        r.minPower = 1e-9;
        // The time is handed on to the sinks with the value. A math value carries the time of the
        // reading that completed it, which is why the math test passes 2.0 for its second operand
        // and leaves the first at 1.0.
        r.time = time;
        // A failed ASSERT leaves this helper before the tick, but not the test that called it: the
        // test runs on with the failure recorded.
        ASSERT_TRUE(dlg->measurementThread()->putResult(r));
        // The tick runs in the caller's thread, so the rows and the sink values are up to date
        // when deliver returns, without waiting for events.
        dlg->meas_hasdata();
    }
    // The texts are in index order with "Off" at index 0, so comparing the whole list checks the
    // order and the absence of refused sensors at once.
    QStringList entryTexts() const
    {
        QStringList texts;
        for (int i = 0; i < dlg->cb_sensor->count(); ++i)
            texts << dlg->cb_sensor->itemText(i);
        return texts;
    }
};

// The bare forms are set up without a MultiDlg, because the window changes them while it is built:
// "CH 1" here reads "Ch 1" there, and boxes that are empty here have entries there.
TEST(MultiDlgForms, RightAfterSetUpTheBoxesHoldTheFormsOwnItemsOnly)
{
    QWidget main;
    Ui_win_multicontav mainForm;
    mainForm.setupUi(&main);
    EXPECT_EQ(main.objectName(), QStringLiteral("win_multicontav"));
    EXPECT_EQ(main.size(), QSize(530, 515));
    EXPECT_EQ(main.minimumSize(), QSize(530, 290));

    QWidget panel;
    // The name is set before setupUi on purpose: a form names its widget only if it has no name
    // yet, as the unnamed main widget above shows.
    panel.setObjectName(QStringLiteral("kept"));
    Ui_win_multicontav_settings form;
    form.setupUi(&panel);
    EXPECT_EQ(panel.objectName(), QStringLiteral("kept")) << "a name already set stays";
    EXPECT_EQ(panel.minimumSize(), QSize(0, 0)) << "its layout alone says what it needs";
    // These boxes are filled at run time, since their entries depend on the sensors found or on
    // the number of channels. An item left in the form would shift the indices that the window
    // stores as channel numbers.
    for (QComboBox* box : {form.cb_sensor, form.cb_spprofile, form.cb_avcnt, form.cb_chan_a, form.cb_chan_b})
        EXPECT_EQ(box->count(), 0) << box->objectName().toStdString();
    EXPECT_EQ(form.cb_filter->count(), 2);
    EXPECT_EQ(form.cb_filter->currentIndex(), 0);
    EXPECT_EQ(form.cb_math->count(), 5);
    EXPECT_EQ(form.cb_math->itemText(4), QStringLiteral("SWR (x,y)"));
    // A combo box takes no items beyond its maximum. Counts in powers of two from 1 to 2^20 are 21
    // entries, which fit in the 32 of the averaging box, and the sensor box has room for "Off" and
    // 127 sensors.
    EXPECT_EQ(form.cb_filter->maxCount(), 8);
    EXPECT_EQ(form.cb_avcnt->maxCount(), 32);
    EXPECT_EQ(form.cb_sensor->maxCount(), 128);
    EXPECT_EQ(form.l_sensor->text(), QStringLiteral("CH 1"));
    EXPECT_EQ(form.l_math->text(), QStringLiteral("M 1"));
    EXPECT_EQ(form.qheadline->text(), QStringLiteral("Multi Channel"));
    EXPECT_FALSE(form.le_win->isEnabled());
    for (QCheckBox* box : {form.cb_dutycycle, form.cb_spara, form.cb_winmanual})
        EXPECT_FALSE(box->isChecked());
    EXPECT_EQ(form.pb_zeroall->toolTip(), QStringLiteral("Zero all channels"));
}

// This is the state the other tests of the fixture start from: 16 empty channels, 4 math channels
// that are off, and a sensor list holding nothing but its "Off" entry.
TEST_F(MultiDlgTest, AfterConstructionChannelOneShowsAndNothingIsAssigned)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("Multi Channel"));
    EXPECT_EQ(formOf(dlg)->readout()->accessibleName(), QStringLiteral("multinumeric"));
    EXPECT_FALSE(dlg->getIcon().isNull());
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("Ch 1"));
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 1"));
    EXPECT_EQ(entryTexts(), QStringList{QStringLiteral("[  ]  Off")});
    // The first math box has an extra "OFF" in front, so its index is the channel number counted
    // from 1 and 0 means no source. The second box has no such entry, so its index 5 is channel 6.
    ASSERT_EQ(dlg->cb_chan_a->count(), 17);
    EXPECT_EQ(dlg->cb_chan_a->itemText(0), QStringLiteral("OFF"));
    EXPECT_EQ(dlg->cb_chan_a->itemText(16), QStringLiteral("Ch 16"));
    ASSERT_EQ(dlg->cb_chan_b->count(), 16);
    EXPECT_EQ(dlg->cb_chan_b->itemText(0), QStringLiteral("Ch 1"));
    // With no sensor on the shown channel there is nothing these settings could apply to, so the
    // controls that depend on a sensor are all greyed.
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->le_offset, dlg->le_foffset, dlg->cb_filter, dlg->cb_avcnt,
                                                      dlg->cb_dutycycle, dlg->le_dutycycle, dlg->cb_spara,
                                                      dlg->cb_spprofile, dlg->cb_winmanual, dlg->le_win})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // isHidden tells whether the widget itself was hidden. isVisible would be false for any child
    // of a window not yet shown, and so would prove nothing here.
    EXPECT_TRUE(dlg->cb_chan_b->isHidden());
    EXPECT_TRUE(dlg->cb_math->isHidden());
    // Rows 0 to 15 are the channels and rows 16 to 19 the math channels, so row(16) in the tests
    // below is "M 1".
    ASSERT_EQ(dlg->rows().size(), 20);
    for (const CWidgetMulti::CChannelData& r : dlg->rows())
        EXPECT_FALSE(r.bEnabled);
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 0);
    EXPECT_EQ(dlg->channelConfigs().size(), 16u);
    EXPECT_EQ(dlg->cb_avcnt->itemText(dlg->cb_avcnt->count() - 1), QStringLiteral("1048576")) << "the simulation's 2^20";
    EXPECT_FALSE(dlg->isRunning());
    EXPECT_TRUE(dlg->hasSettingsPanel());
    EXPECT_TRUE(dlg->dimGeneralSettings());
    EXPECT_TRUE(dlg->isMeasurement());
    EXPECT_FALSE(dlg->isDataSink());
}

TEST_F(MultiDlgTest, ChannelAndMathNavigationWrapAround)
{
    // Stepping back from the first channel is tried first, because index 0 minus 1 is the case
    // that needs the wrap to index 15.
    dlg->gui_prev_sensor();
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("Ch 16"));
    dlg->gui_next_sensor();
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("Ch 1"));
    // Three steps lead from M 1 to M 4, the last math channel; the fourth step then has to wrap to
    // M 1.
    for (int i = 0; i < 3; ++i)
        dlg->gui_next_math();
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 4"));
    dlg->gui_next_math();
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 1"));
    dlg->gui_prev_math();
    // The index counts from 0, so 3 stands for "M 4", reached by one step back from M 1.
    EXPECT_EQ(dlg->currentMathIndex(), 3);
}

TEST_F(MultiDlgTest, TheSensorListTakesEverySensorButOtaModels)
{
    // The last argument is the entry's state: true for a sensor the scan reported, false for one
    // shown yellow. It is kept under StateRole and decides later whether validation tries to open
    // the sensor.
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString(), true);
    dlg->slot_addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString(), QString(), true);
    dlg->slot_addSensor(kZ51, QStringLiteral("101002"), QStringLiteral("10.0.0.7"), QStringLiteral("bench"), false);
    dlg->slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString(), false);
    // Already listed: left as it is, its state too.
    dlg->slot_addSensor(kZ51, QStringLiteral("101002"), QStringLiteral("10.0.0.7"), QString(), true);
    // The refused WMX-Z58 takes no index, so the sensor with the host is entry 2. An entry with
    // alias and host reads "alias (host)"; without a host the brackets hold type and serial, as
    // the alias set further down shows.
    EXPECT_EQ(entryTexts(), (QStringList{"[  ]  Off", "[  ]  WMX-Z51, 101001", "[  ]  bench (10.0.0.7)",
                                         "[  ]  WMX-Z00, 000000"}));
    QComboBox* box = dlg->cb_sensor;
    EXPECT_EQ(box->itemData(2, Role::StateRole).toBool(), false) << "yellow";
    EXPECT_EQ(box->itemData(3, Role::StateRole).toBool(), true) << "the simulation is always good";
    EXPECT_EQ(box->itemData(2, Role::AliasRole).toString(), QStringLiteral("bench"));
    EXPECT_EQ(box->itemData(2, Role::HostRole).toString(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(box->itemData(2, Role::TypeRole).toString(), kZ51);
    EXPECT_EQ(box->itemData(2, Role::SerialRole).toString(), QStringLiteral("101002"));
    EXPECT_EQ(box->itemData(0, Role::StateRole).toBool(), false);

    const MultiSensorList& list = dlg->sensorList();
    // An empty type, serial and host is how a channel without a sensor looks, and it finds index
    // 0. A caller must therefore test for a result below 0, not for 0, to learn that a sensor is
    // not in the list.
    EXPECT_EQ(list.find(QString(), QString(), QString()), 0) << "Off matches nothing assigned";
    EXPECT_EQ(list.find(QStringLiteral("other"), QStringLiteral("x"), QStringLiteral("10.0.0.7")), 2)
        << "a host decides alone";
    EXPECT_EQ(list.find(kZ51, QStringLiteral("999"), QString()), -1);

    // The entry is found by type, serial and host, here with an empty host. Its text is rebuilt
    // from the alias, while the alias itself stays readable under AliasRole.
    dlg->slot_updateAlias(kZ51, QStringLiteral("101001"), QString(), QStringLiteral("left arm"));
    EXPECT_EQ(box->itemText(1), QStringLiteral("[  ]  left arm (WMX-Z51, 101001)"));
    EXPECT_EQ(box->itemData(1, Role::AliasRole).toString(), QStringLiteral("left arm"));

    // "Off" has to survive the clearing, because a channel without a sensor shows index 0.
    dlg->slot_clearSensorList();
    EXPECT_EQ(entryTexts(), QStringList{QStringLiteral("[  ]  Off")});
}

// Channel 1 is the shown channel throughout, so an index change caused by filling the box would
// assign it a sensor nobody chose.
TEST_F(MultiDlgTest, AddingASensorIsNoChoiceAndAPickInTheBoxIsOne)
{
    TraceLines trace;
    dlg->slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString());
    // An OTA model (refused) and a new entry choose nothing.
    dlg->slot_addSensor(QStringLiteral("WMX-Z58"), QStringLiteral("580001"), QString(), QString());
    dlg->slot_addSensor(QStringLiteral("WMX-Z11"), QStringLiteral("110001"), QString(), QString());
    EXPECT_TRUE(dlg->channelConfigs().at(0).type.isEmpty());
    EXPECT_EQ(dlg->cb_sensor->currentIndex(), 0);
    // Three entries are "Off", the simulation and the WMX-Z11; the OTA model is not among them.
    EXPECT_EQ(entryTexts().size(), 3);

    // The lines of the additions are dropped first, so that the single line counted below can come
    // only from the pick.
    trace.clear();
    // Setting the index takes the same path as a user's pick in the box: the shown channel gets
    // the sensor and the choice is traced.
    dlg->cb_sensor->setCurrentIndex(1);
    EXPECT_EQ(dlg->channelConfigs().at(0).type, kZ00);
    EXPECT_EQ(trace.take(Tracer::Debug).filter(QStringLiteral("Ch 1: WMX-Z00 000000 Host:")).size(), 1);
}

// The rule depends on the channel that asks. If it was empty, the sensor moves to it and the
// former holder is turned off; if it held another sensor, it is itself turned off and the holder
// keeps the sensor. Either way no two channels hold the same real sensor.
TEST_F(MultiDlgTest, ASensorTakenByAnotherChannelMovesOrStaysByTheReuseRule)
{
    addScpiSensor("101001");
    addScpiSensor("101002");
    startServer();
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());
    dlg->slot_addSensor(kZ51, QStringLiteral("101002"), QString(), QString());
    TraceLines trace;

    // Channel 3 was off: the sensor moves from channel 1 to channel 3.
    assign(0, kZ51, QStringLiteral("101001"));
    // The mark in front of the entry names the channel that holds the sensor, counted from 1:
    // assign(0, ...) gives "[1]", and after the move to index 2 it reads "[3]".
    EXPECT_EQ(dlg->cb_sensor->itemText(1), QStringLiteral("[1]  WMX-Z51, 101001"));
    assign(2, kZ51, QStringLiteral("101001"));
    EXPECT_TRUE(dlg->channelConfigs().at(0).type.isEmpty());
    EXPECT_FALSE(dlg->channelConfigs().at(0).active);
    EXPECT_EQ(dlg->channelConfigs().at(2).serial, QStringLiteral("101001"));
    EXPECT_TRUE(dlg->channelConfigs().at(2).listed);
    EXPECT_EQ(dlg->cb_sensor->itemText(1), QStringLiteral("[3]  WMX-Z51, 101001"));
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("Sensor 'WMX-Z51' is reused. Turning channel 1 off.")));

    // Channel 3 held another sensor: it is cleared, channel 1 keeps its sensor.
    assign(0, kZ51, QStringLiteral("101002"));
    // Before this line channel 1 holds 101002 and channel 3 holds 101001. Channel 3 now asks for
    // 101002 and ends with no sensor at all: it loses 101001 as well and does not fall back to it.
    assign(2, kZ51, QStringLiteral("101002"));
    EXPECT_EQ(dlg->channelConfigs().at(0).serial, QStringLiteral("101002"));
    EXPECT_TRUE(dlg->channelConfigs().at(2).type.isEmpty());
    EXPECT_FALSE(dlg->channelConfigs().at(2).active);
    EXPECT_FALSE(row(2).bEnabled);
    EXPECT_TRUE(row(0).bEnabled);
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("Sensor 'WMX-Z51' is reused. Turning channel 3 off.")));
    EXPECT_EQ(dlg->cb_sensor->currentIndex(), 0) << "channel 3 shows Off";
}

// The simulation is no hardware that two channels could fight over, so the reuse rule does not
// apply: the second assignment neither moves it nor turns a channel off.
TEST_F(MultiDlgTest, TwoChannelsMayHoldTheSimulation)
{
    simulatedChannels({0, 1});
    for (int ch : {0, 1}) {
        EXPECT_TRUE(dlg->channelConfigs().at(ch).active) << ch;
        EXPECT_TRUE(dlg->channelConfigs().at(ch).listed) << ch;
        // S-parameter devices come from an opened sensor. The simulation is never opened by
        // validation, so there is nothing to select even though the channel is active and listed.
        EXPECT_FALSE(dlg->channelConfigs().at(ch).sParaSelectable) << ch;
        EXPECT_TRUE(row(ch).bEnabled && row(ch).bReady) << ch;
    }
    EXPECT_EQ(dlg->cb_sensor->itemText(1), QStringLiteral("[  ]  WMX-Z00, 000000")) << "no channel mark";
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 2);

    // "Off" empties the channel and hides its row.
    dlg->cb_sensor->setCurrentIndex(0);
    // The helper assigned channel 2 last and left it shown, so "Off" in the box empties channel 2
    // and leaves channel 1 running.
    EXPECT_FALSE(dlg->channelConfigs().at(1).active);
    EXPECT_TRUE(dlg->channelConfigs().at(1).type.isEmpty());
    EXPECT_FALSE(row(1).bEnabled);
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 1);
}

// Active and listed are separate: active means the channel holds a sensor and is measured, listed
// means its entry has the good state. The row's bEnabled follows the first and its bReady the
// second.
TEST_F(MultiDlgTest, ASensorTheScanDidNotReportIsMeasuredWithoutTheGreenLight)
{
    TraceLines trace;
    dlg->slot_addSensor(kZ51, QStringLiteral("101009"), QString(), QString(), false);
    assign(0, kZ51, QStringLiteral("101009"));
    EXPECT_TRUE(dlg->channelConfigs().at(0).active);
    EXPECT_FALSE(dlg->channelConfigs().at(0).listed);
    EXPECT_FALSE(dlg->channelConfigs().at(0).sParaSelectable) << "not opened";
    EXPECT_TRUE(row(0).bEnabled);
    EXPECT_FALSE(row(0).bReady);

    // Sensors of a settings file that the list lacks are added, yellow; an
    // OTA model is not, but its channel stays on.
    QTemporaryDir dir;
    // Keys count channels from 1, so "type1" fills channelConfigs().at(0). Channel 1 gets a sensor
    // the list can take, channel 2 an OTA model the list refuses.
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), QStringLiteral("WMX-Z11"));
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("110007"));
    s.setValue(QStringLiteral("Multi/multi.sens.type2"), QStringLiteral("WMX-Z58"));
    s.setValue(QStringLiteral("Multi/multi.sens.serial2"), QStringLiteral("580007"));
    trace.clear();
    dlg->readSettings(&s);
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("Multi Channel: Adding sensor 'WMX-Z11' to list.")));
    // The list is searched again because the index of the new entry depends on what was added
    // before it.
    const int added = dlg->sensorList().find(QStringLiteral("WMX-Z11"), QStringLiteral("110007"), QString());
    ASSERT_GE(added, 0);
    EXPECT_FALSE(dlg->cb_sensor->itemData(added, Role::StateRole).toBool());
    EXPECT_LT(dlg->sensorList().find(QStringLiteral("WMX-Z58"), QStringLiteral("580007"), QString()), 0);
    // The refusal concerns the list only. The channel keeps the type from the file and stays
    // active, but with no entry in the list it cannot count as listed.
    EXPECT_TRUE(dlg->channelConfigs().at(1).active);
    EXPECT_FALSE(dlg->channelConfigs().at(1).listed);
}

// The sensor is added without a state argument, which counts as reported, so validation opens it
// and asks for its devices. A sensor added as not reported would keep its stored choice unread.
TEST_F(MultiDlgTest, TheSensorsSParameterDevicesAreReadWhenItIsValidated)
{
    addScpiSensor("101001");
    startServer();
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), kZ51);
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("101001"));
    // The stored index is the number in front of the device's name, not a position in the box: 3
    // selects "0003:Coupler 20 dB", which is the second entry.
    s.setValue(QStringLiteral("Multi/multi.index.spara1"), 3);
    s.setValue(QStringLiteral("Multi/multi.state.spara1"), 1);
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());
    dlg->readSettings(&s);
    EXPECT_TRUE(dlg->isReadingSensors()) << "off the GUI thread";
    // The readings run in the background, so the device list is not complete when readSettings
    // returns. The checks below have to wait for it.
    waitForSensorReadings();
    const MultiDlg::CChannelConfig& c = dlg->channelConfigs().at(0);
    EXPECT_EQ(c.sParaDevices, (QStringList{"0002:Attenuator 10 dB", "0003:Coupler 20 dB"}));
    EXPECT_TRUE(c.sParaSelectable);
    EXPECT_EQ(c.sParaDevice, 3);
    EXPECT_EQ(dlg->cb_spprofile->currentText(), QStringLiteral("0003:Coupler 20 dB"));
    EXPECT_TRUE(dlg->cb_spprofile->isEnabled());
    EXPECT_TRUE(dlg->cb_spara->isChecked());
    // The connection must not stay open after validation, because the worker opens the sensors
    // itself when a run starts.
    EXPECT_FALSE(dlg->channelDevice(0)->isConnected()) << "closed after validation";

    // A device the sensor does not list is replaced by the first one listed.
    s.setValue(QStringLiteral("Multi/multi.index.spara1"), 7);
    // Reading the same file again with 7 stored validates the channel anew. The sensor offers 2
    // and 3, so 7 matches nothing and the first number, 2, takes its place.
    dlg->readSettings(&s);
    waitForSensorReadings();
    EXPECT_EQ(dlg->channelConfigs().at(0).sParaDevice, 2);
    EXPECT_EQ(dlg->cb_spprofile->currentText(), QStringLiteral("0002:Attenuator 10 dB"));
}

// Names that come from the sensor or the user, of any length, are cut in
// their box (its list shows them whole) rather than widening the settings
// panel past its dock: a sensor's S-parameter sets, and a sensor's alias.
TEST_F(MultiDlgTest, LongNamesDoNotWidenTheSettingsPanel)
{
    addScpiSensor("101001");
    startServer();
    // The width is taken before any sensor is there, so the comparisons below show the effect of
    // the names alone.
    const int before = panelWidthNeeded();
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());
    assign(0, kZ51, QStringLiteral("101001"));
    waitForSensorReadings();
    // Without this check the width test would also pass if the device names had never arrived in
    // the box.
    ASSERT_EQ(dlg->cb_spprofile->count(), 2);
    EXPECT_EQ(panelWidthNeeded(), before) << "S-parameter sets";
    EXPECT_EQ(dlg->cb_spprofile->itemText(0), QStringLiteral("0002:Attenuator 10 dB")) << "the item keeps its name";

    const QString alias = QStringLiteral("Reference sensor on the 20 dB coupler of bench 3, port A");
    dlg->slot_updateAlias(kZ51, QStringLiteral("101001"), QString(), alias);
    // Here too the long text must really be the current one, since an alias that went to another
    // entry would leave the panel's width unchanged for the wrong reason.
    ASSERT_TRUE(dlg->cb_sensor->currentText().contains(alias));
    EXPECT_EQ(panelWidthNeeded(), before) << "the sensor's alias";
}

// A channel's sensor that does not answer is asked off the GUI thread: the
// window answers meanwhile, the silence is one plain line, never an error,
// and the channel keeps its stored choice until the sensor answers again.
TEST_F(MultiDlgTest, ASilentSensorsSParameterStateIsWaitedForOffTheGuiThread)
{
    // The limit is long so that a wait in the GUI thread would stand out clearly from the delays
    // of a loaded machine. It is set for all sessions and put back to 0 at the end, so that later
    // tests do not inherit it.
    constexpr int kTimeoutMs = 4000;
    VisaDevice::setSessionTimeoutForTesting(kTimeoutMs);
    auto sensor = addScpiSensor("101001");
    startServer();
    sensor->setHung(true);
    TraceLines trace;
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), kZ51);
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("101001"));
    s.setValue(QStringLiteral("Multi/multi.index.spara1"), 3);
    s.setValue(QStringLiteral("Multi/multi.state.spara1"), 1);
    // The stored name is shorter than the one the sensor reports. When the box shows "0003:Coupler
    // 20 dB" at the end, the text can only have come from the sensor.
    s.setValue(QStringLiteral("Multi/multi.val.spara1"), QStringLiteral("0003:Coupler"));
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());

    QElapsedTimer clock;
    clock.start();
    kvntest::EventGapProbe probe;
    // The probe starts before the settings are read and stops after the readings have ended, so
    // its longest gap covers the validation as well as the whole wait for the silent sensor.
    probe.start();
    dlg->readSettings(&s);
    EXPECT_LT(clock.elapsed(), kTimeoutMs) << "validation returned before the sensor's time-out";
    waitForSensorReadings();
    const qint64 worst = probe.stop();
    // A wait on the sensor would hold the window for its whole time-out;
    // a loaded machine alone stalls it for far less.
    EXPECT_LT(worst, kTimeoutMs) << "the window did not answer for " << worst << " ms";
    // This reference stays in use after the second validation further down. It works as long as
    // the window changes its channel records in place and does not replace their container.
    const MultiDlg::CChannelConfig& c = dlg->channelConfigs().at(0);
    EXPECT_FALSE(c.sParaSelectable);
    EXPECT_EQ(c.sParaDevice, 3);
    EXPECT_TRUE(c.sParaEnabled);
    EXPECT_FALSE(dlg->cb_spprofile->isEnabled());
    // The warnings are taken while the sensor is still silent, so the line cannot come from the
    // second validation.
    const QStringList warnings = trace.take(Tracer::Warning);
    EXPECT_TRUE(warnings.contains(QStringLiteral("The sensor WMX-Z51, 101001 does not answer.")))
        << warnings.join('\n').toStdString();

    sensor->setHung(false);
    // The settings are not read again: validating is enough to ask the sensor once more, and the
    // choice of 3 kept during the silence now finds its device.
    dlg->gui_validate_sensors();
    waitForSensorReadings();
    EXPECT_EQ(c.sParaDevices, (QStringList{"0002:Attenuator 10 dB", "0003:Coupler 20 dB"}));
    EXPECT_TRUE(c.sParaSelectable);
    EXPECT_EQ(dlg->cb_spprofile->currentText(), QStringLiteral("0003:Coupler 20 dB"));
    EXPECT_TRUE(dlg->cb_spprofile->isEnabled());
    for (const QString& line : trace.takeErrors())
        ADD_FAILURE() << "a silent sensor is no error: " << line.toStdString();
    // The time-out is shared by all sessions, so it must not outlive the test.
    VisaDevice::setSessionTimeoutForTesting(0);
}

// A start cuts the readings still under way: the worker alone opens the
// sensors, and nothing of the cut is an error. The stop that follows ends
// the opening of the silent sensor once its time-out has passed.
TEST_F(MultiDlgTest, AStartCutsTheSensorReadingsUnderWay)
{
    VisaDevice::setSessionTimeoutForTesting(2000);
    auto sensor = addScpiSensor("101001");
    startServer();
    sensor->setHung(true);
    TraceLines trace;
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());
    assign(0, kZ51, QStringLiteral("101001"));
    // If the reading had already ended here, the start would have nothing to cut and the test
    // would prove nothing. The silent sensor keeps the reading under way.
    ASSERT_TRUE(dlg->isReadingSensors());
    QElapsedTimer took;
    took.start();
    dlg->start();
    // This is checked right after start returns: the cut is complete before the caller goes on, so
    // the background reading and the worker do not use the sensor together.
    EXPECT_FALSE(dlg->isReadingSensors());
    EXPECT_LT(took.elapsed(), 5000) << "the cut reading ended at once";
    dlg->stop();
    // The worker may still be opening the silent sensor when the stop arrives, so the end can take
    // a whole session time-out. The 30 seconds are an upper bound; the wait returns as soon as the
    // run has ended.
    EXPECT_TRUE(averagetest::waitUntil([&] { return !dlg->isRunning(); }, 30000));
    for (const QString& line : trace.takeErrors())
        ADD_FAILURE() << "a cut is no error: " << line.toStdString();
    sensor->setHung(false);
    VisaDevice::setSessionTimeoutForTesting(0);
}

// The list does not know the sensor, so it is not opened and the texts in the file are the only
// source of its devices. They are shown so that the user sees the stored choice, but greyed, since
// nothing confirms them.
TEST_F(MultiDlgTest, StoredSParameterDevicesOfASensorNotOpenedAreShownAsStored)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), kZ51);
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("101077"));
    // The devices are kept in one text, separated by semicolons. The index 5 below belongs to
    // "0005:Coupler", the second part, and is not a position.
    s.setValue(QStringLiteral("Multi/multi.val.spara1"), QStringLiteral("0002:Attenuator;0005:Coupler"));
    s.setValue(QStringLiteral("Multi/multi.index.spara1"), 5);
    dlg->readSettings(&s);
    const MultiDlg::CChannelConfig& c = dlg->channelConfigs().at(0);
    EXPECT_EQ(c.sParaDevices, (QStringList{"0002:Attenuator", "0005:Coupler"}));
    EXPECT_FALSE(c.sParaSelectable);
    EXPECT_EQ(c.sParaDevice, 5);
    EXPECT_EQ(dlg->cb_spprofile->currentText(), QStringLiteral("0005:Coupler"));
    EXPECT_FALSE(dlg->cb_spprofile->isEnabled());
}

// No simulated sensor with this serial is set up, so the sensor cannot be reached although its
// entry has the good state. The failure must not erase the user's choice.
TEST_F(MultiDlgTest, AListedSensorThatCannotBeOpenedKeepsItsSParameterChoice)
{
    // Reported by the scan, but not there when validated.
    dlg->slot_addSensor(kZ51, QStringLiteral("101055"), QString(), QString(), true);
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), kZ51);
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("101055"));
    s.setValue(QStringLiteral("Multi/multi.index.spara1"), 4);
    s.setValue(QStringLiteral("Multi/multi.state.spara1"), 1);
    s.setValue(QStringLiteral("Multi/multi.val.spara1"), QStringLiteral("0004:Coupler"));
    dlg->readSettings(&s);
    const MultiDlg::CChannelConfig& c = dlg->channelConfigs().at(0);
    // Listed comes from the state of the list entry and not from the attempt to open the sensor.
    // That is why it stays true here while the S-parameter choice is not selectable.
    EXPECT_TRUE(c.listed);
    EXPECT_FALSE(c.sParaSelectable);
    EXPECT_EQ(c.sParaDevice, 4);
    EXPECT_TRUE(c.sParaEnabled);
    EXPECT_FALSE(dlg->cb_spara->isEnabled());
}

// A transfer goes to the worker as a whole or not at all: one channel with an unknown type holds
// back the records of the good channels too.
TEST_F(MultiDlgTest, ASensorTypeTheDeviceDoesNotKnowKeepsTheWorkersConfiguration)
{
    simulatedChannels({0});
    showChannel(0);
    dlg->le_offset->setVal(2.0);
    // This is a copy, so it keeps the offset of 2.0 whatever is sent later.
    const QVector<CContAvSettings> before = dlg->measurementThread()->configurationCopy();
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    // Writing the current settings first gives a complete file, in which only the keys changed
    // below differ. Channel 1 thus keeps its simulation when the file is read back.
    dlg->writeSettings(&s);
    s.setValue(QStringLiteral("Multi/multi.sens.type2"), QStringLiteral("XYZ-123"));
    s.setValue(QStringLiteral("Multi/multi.sens.serial2"), QStringLiteral("42"));
    // The offset of channel 1 is changed as well, to make a partial transfer visible: the worker
    // has to keep 2.0, and 5.0 would show that channel 1 was sent in spite of the unknown sensor
    // on channel 2.
    s.setValue(QStringLiteral("Multi/multi.val.ofs1"), 5.0);
    dlg->readSettings(&s);
    ASSERT_TRUE(dlg->channelConfigs().at(1).active);
    TraceLines trace;
    dlg->gui_transfer_settings(MultiDlg::IdentNone);
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("Multi Channel Measurement: Sensor 'XYZ-123' is not supported!")));
    const QVector<CContAvSettings> after = dlg->measurementThread()->configurationCopy();
    ASSERT_EQ(after.size(), 16);
    EXPECT_DOUBLE_EQ(after[0].offset, before[0].offset) << "nothing reached the worker";
}

// The sources are taken from the file unchecked by any box, so the computation itself has to
// refuse numbers outside the 16 channels, or it would reach beyond the rows.
TEST_F(MultiDlgTest, MathSourcesOutsideTheChannelsFromASettingsFileAreNeverComputed)
{
    simulatedChannels({0, 1});
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    dlg->writeSettings(&s);
    // Each of the two sources is tried on its own: math 1 has a first source of 99 with a valid
    // second one, math 2 a valid first source with a second one of -4.
    s.setValue(QStringLiteral("Multi/multi.index.matha1"), 99);
    s.setValue(QStringLiteral("Multi/multi.index.mathb1"), 0);
    s.setValue(QStringLiteral("Multi/multi.index.matha2"), 1);
    s.setValue(QStringLiteral("Multi/multi.index.mathb2"), -4);
    dlg->readSettings(&s);
    // Both channels get a reading, so the only thing that can keep the math channels silent is the
    // bad source.
    deliver(0, 1e-3);
    deliver(1, 2e-3);
    EXPECT_FALSE(row(16).bEnabled);
    EXPECT_FALSE(row(17).bEnabled);
    EXPECT_TRUE(published(QStringLiteral("Multi:Math 1:1")).isEmpty());
    EXPECT_TRUE(published(QStringLiteral("Multi:Math 2:1")).isEmpty());
    EXPECT_EQ(dlg->cb_chan_a->currentIndex(), -1) << "no item for 99";
}

// What the box shows and what the channel stores are kept apart, so moving a channel to a sensor
// with fewer counts and back loses nothing.
TEST_F(MultiDlgTest, AveragingCountsFollowTheChannelsSensor)
{
    struct Case {
        int stored;
        QString shown;
        int kept;
    };
    // WMX-Z11: counts up to 2^14; a larger count is shown as the largest
    // and kept for another sensor.
    const Case cases[] = {{32768, "16384", 32768}, {1024, "1024", 1024}, {100, QString(), 100}};
    for (const Case& c : cases) {
        QTemporaryDir dir;
        QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
        s.setValue(QStringLiteral("Multi/multi.sens.type1"), QStringLiteral("WMX-Z11"));
        s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("110001"));
        // Filter entry 1 is the fixed averaging, for which the count can be set; the last check of
        // the loop relies on it.
        s.setValue(QStringLiteral("Multi/multi.index.filter1"), 1);
        s.setValue(QStringLiteral("Multi/multi.val.filter1"), c.stored);
        dlg->readSettings(&s);
        // The entries are the powers of two from 2^0 to 2^14, which makes 15, with 16384 at index
        // 14.
        ASSERT_EQ(dlg->cb_avcnt->count(), 15);
        EXPECT_EQ(dlg->cb_avcnt->itemText(14), QStringLiteral("16384"));
        EXPECT_EQ(dlg->cb_avcnt->currentText(), c.shown) << c.stored;
        // 100 is no power of two and below the largest count, so it has no entry: the box goes to
        // index -1 and shows nothing, while the channel still holds 100. 32768 is above the
        // largest and selects the last entry.
        EXPECT_EQ(dlg->cb_avcnt->currentIndex() < 0, c.shown.isEmpty()) << c.stored;
        EXPECT_EQ(dlg->channelConfigs().at(0).averageCount, c.kept) << c.stored;
        EXPECT_TRUE(dlg->cb_avcnt->isEnabled());
    }
}

// The panel shows what the sensor can do, the channel holds what was stored. The two differ here
// until the controls are read back, and the test looks at both sides of that step.
TEST_F(MultiDlgTest, AFrequencySelectiveSensorShowsFixedAveragingWithoutCorrections)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.sens.type1"), QStringLiteral("WMX-Z90"));
    s.setValue(QStringLiteral("Multi/multi.sens.serial1"), QStringLiteral("900001"));
    s.setValue(QStringLiteral("Multi/multi.state.duty1"), 1);
    s.setValue(QStringLiteral("Multi/multi.val.duty1"), 40);
    dlg->readSettings(&s);
    // The stored filter mode is still 0, so the 1 shown comes from the sensor's type and not from
    // the file.
    EXPECT_EQ(dlg->cb_filter->currentIndex(), 1);
    EXPECT_FALSE(dlg->cb_filter->isEnabled());
    EXPECT_FALSE(dlg->cb_dutycycle->isChecked());
    EXPECT_FALSE(dlg->cb_dutycycle->isEnabled());
    // Greyed, the field shows the channel's own duty cycle, not the field's
    // lowest value.
    EXPECT_FALSE(dlg->le_dutycycle->isEnabled());
    EXPECT_DOUBLE_EQ(dlg->le_dutycycle->doubleValue(), 40);
    EXPECT_EQ(dlg->le_dutycycle->text().trimmed(), QStringLiteral("40 %"));
    EXPECT_FALSE(dlg->cb_spara->isEnabled());
    EXPECT_EQ(dlg->cb_spprofile->count(), 0);
    EXPECT_EQ(dlg->channelConfigs().at(0).filterMode, 0) << "showing the channel changes nothing stored";
    EXPECT_TRUE(dlg->channelConfigs().at(0).dutyCycleEnabled);
    // This copies the controls into the shown channel, as a user's edit does. From here on the
    // forced filter mode and the unchecked boxes are the channel's own settings.
    dlg->gui_read_settings();
    EXPECT_EQ(dlg->channelConfigs().at(0).filterMode, 1) << "the next change stores what is shown";
    EXPECT_FALSE(dlg->channelConfigs().at(0).dutyCycleEnabled);
    EXPECT_FALSE(dlg->channelConfigs().at(0).sParaEnabled);
    EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(0).dutyCycle, 40) << "the value is the channel's, kept";
    EXPECT_DOUBLE_EQ(dlg->le_dutycycle->doubleValue(), 40);
}

TEST_F(MultiDlgTest, ChangingAControlChangesOnlyTheShownChannelAndHandsAllSixteenOn)
{
    simulatedChannels({0, 1});
    // The controls belong to the shown channel, so it has to be chosen before anything is changed.
    // With channel 1 shown, the edits below would land in the wrong record.
    showChannel(1);
    dlg->le_offset->setVal(4.5);
    // A click sends the clicked signal just as a user's does, which setChecked would not, so the
    // test works whichever signal the window listens to.
    dlg->cb_winmanual->click();
    ASSERT_TRUE(dlg->cb_winmanual->isChecked());
    EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(1).offset, 4.5);
    EXPECT_TRUE(dlg->channelConfigs().at(1).windowManual);
    EXPECT_TRUE(dlg->le_win->isEnabled());
    EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(0).offset, 0);
    EXPECT_FALSE(dlg->channelConfigs().at(0).windowManual);
    const QVector<CContAvSettings> records = dlg->measurementThread()->configurationCopy();
    ASSERT_EQ(records.size(), 16);
    EXPECT_DOUBLE_EQ(records[1].offset, 4.5);
    // The aperture sent depends on the check box: channel 2 is manual and sends its own window,
    // channel 1 is not and sends its sensor's default aperture, checked a few lines below.
    EXPECT_DOUBLE_EQ(records[1].aperture, dlg->channelConfigs().at(1).window);
    EXPECT_TRUE(records[0].channelEnabled && records[1].channelEnabled);
    EXPECT_FALSE(records[2].channelEnabled);
    EXPECT_DOUBLE_EQ(records[0].aperture, dlg->channelDevice(0)->getDefaultAperture());
    EXPECT_FALSE(records[1].gammaEnabled);
    // No worker runs to pick the change up, so it stays pending. It is a change of settings alone,
    // and no identification may come with it.
    EXPECT_TRUE(dlg->measurementThread()->isSettingsChangePending());
    EXPECT_FALSE(dlg->measurementThread()->isIdentifyPending());
}

// Each field a channel's sensor holds is said in a line of its own, in the
// field's words and as the field writes the value, once: the edit of
// another field does not repeat it, a value within the limits ends it.
TEST_F(MultiDlgTest, EachHeldFieldIsSaidOnceInALineOfItsOwn)
{
    simulatedChannels({0, 1});
    showChannel(1);
    dlg->cb_winmanual->click();
    dlg->show();
    // The limit appears twice in the line, so one call of arg with two texts fills the field's
    // part and both places of the limit.
    const QString held = QStringLiteral("Multi Channel: Channel 2 %1 is above the sensor's limit of %2; %2 is used, "
                                        "the setting is kept.");
    // The steps build on each other. The first two are beyond 6 GHz and 2 s and are said. The edit
    // of the offset and the same frequency typed again say nothing, because the hold is already
    // known. 1 GHz lies within the limits and ends the hold, so 100 GHz in the last step is said
    // anew.
    const struct {
        QtNumericEdit* field;
        const char* typed;
        QStringList said;
    } steps[] = {
        {dlg->le_foffset, "100 GHz", {held.arg(QStringLiteral("Frequency: 100 GHz"), QStringLiteral("6 GHz"))}},
        {dlg->le_win, "5 s", {held.arg(QStringLiteral("Aperture: 5 s"), QStringLiteral("2 s"))}},
        {dlg->le_offset, "3", {}},
        {dlg->le_foffset, "100 GHz", {}},
        {dlg->le_foffset, "1 GHz", {}},
        {dlg->le_foffset, "100 GHz", {held.arg(QStringLiteral("Frequency: 100 GHz"), QStringLiteral("6 GHz"))}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        // The messages are cleared for each step but the window's memory of what was said is not,
        // so a repeated line would show up in the step that caused it.
        events->messages.clear();
        ASSERT_TRUE(kvntest::typeIntoField(s.field, QLatin1String(s.typed)));
        EXPECT_EQ(events->messages, s.said);
    }
    const QVector<CContAvSettings> sent = dlg->measurementThread()->configurationCopy();
    EXPECT_DOUBLE_EQ(sent[1].frequency, 6e9);
    EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(1).frequency, 100e9) << "the setting is kept";
}

// What a channel sends of its numbers is held inside its sensor's limits
// and rounded to the digits its field shows, as in every other window; the
// choice stays the channel's, and building the record says nothing.
TEST(MultiChannelRecord, EachNumberSentIsHeldAndRoundedAsItsFieldShowsIt)
{
    const multichannel::ChannelFields fields = multichannel::channelFields(
        QStringLiteral("win_multicontav_settings"), "multi.", true, "val.ofs", "val.fofs", 1e9, 0);
    // In order these are the limits of the frequency, of the aperture and of the averaging count,
    // then the sensor's own aperture. The count's lower limit is the lowest double, so nothing is
    // held from below there; the -4 in the cases still goes out as 0.
    const multichannel::ChannelLimits limits{
        {50e6, 6e9}, {1e-6, 2}, {std::numeric_limits<double>::lowest(), double(1 << 20)}, 0.02};
    // Each row gives a channel's choice and then what is sent. In the first, 1234567890 Hz becomes
    // 1.235 GHz, 0.0123456 s becomes 0.012346 s and an offset of 1.234567 becomes 1.23. In the
    // second, the offset of 200 stops at 120, a limit that is not among the sensor's. In the last,
    // the window of 5 s is ignored because it is not manual.
    const struct {
        double frequency, window;
        bool manual;
        double offset;
        int count;
        double sentFrequency, sentAperture, sentOffset;
        quint32 sentCount;
    } cases[] = {
        // Within the limits: at the field's digits.
        {1234567890, 0.0123456, true, 1.234567, 8, 1.235e9, 0.012346, 1.23, 8},
        // Beyond them: the limit (the offset's are its field's own).
        {100e9, 5, true, 200, 1 << 25, 6e9, 2, 120, 1 << 20},
        {1e6, 1e-9, true, -200, -4, 50e6, 1e-6, -120, 0},
        // The limit with the noise of a conversion is the limit; an aperture
        // not manual is the sensor's own.
        {6e9 * (1 + 1e-13), 5, false, 0, 1, 6e9, 0.02, 0, 1},
    };
    TraceLines trace;
    for (const auto& k : cases) {
        SCOPED_TRACE(k.frequency);
        CMultiChannelConfig c;
        // The reset gives all fields their defaults and has to come first, since it would wipe the
        // values of the case set below.
        fields.reset(c);
        c.active = true;
        c.frequency = k.frequency;
        c.window = k.window;
        c.windowManual = k.manual;
        c.offset = k.offset;
        c.averageCount = k.count;
        const CContAvSettings r = multichannel::channelRecord(fields.numbers, c, limits);
        EXPECT_TRUE(r.channelEnabled);
        EXPECT_DOUBLE_EQ(r.frequency, k.sentFrequency);
        EXPECT_DOUBLE_EQ(r.aperture, k.sentAperture);
        EXPECT_DOUBLE_EQ(r.offset, k.sentOffset);
        // The count is a whole number, so it is compared exactly: 1 << 25 is cut to 1 << 20, while
        // 8 and 1 pass unchanged.
        EXPECT_EQ(r.averageCount, k.sentCount);
    }
    EXPECT_TRUE(trace.take().isEmpty()) << trace.take().join('\n').toStdString();
}

// Values beyond a sensor's limits from a settings file, on the shown channel
// and on one the panel does not show: each is sent held and rounded, the
// shown field and the table showing what is sent, and said once in a line
// of its own under its channel's name; the settings stay.
TEST_F(MultiDlgTest, ValuesBeyondTheSensorsLimitsAreSentHeldAndSaidOnceForEveryChannel)
{
    dlg->show();
    // The limits are taken from the simulation's device so that the expected lines follow it. The
    // two checks below make sure that the stored 100 GHz and 5 s really lie beyond them.
    const double maxFrequency = dlg->channelDevice(0)->getMaxFreq();
    const double maxAperture = dlg->channelDevice(0)->getMaxAperture();
    ASSERT_LT(maxFrequency, 100e9);
    ASSERT_LT(maxAperture, 5);
    // The placeholders are filled in two calls: arg(n) takes %1, the lowest number, and the call
    // with two texts then takes %2 and both places of %3.
    const QString held = QStringLiteral("Multi Channel: Channel %1 %2 is above the sensor's limit of %3; %3 is used, "
                                        "the setting is kept.");
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("held.ini")), QSettings::IniFormat);
    for (int n : {1, 2}) {
        // The key is made of the setting's name and the channel number: "val.fofs" for channel 2
        // gives "Multi/multi.val.fofs2".
        const auto key = [n](const char* name) {
            return QStringLiteral("Multi/multi.%1%2").arg(QLatin1String(name)).arg(n);
        };
        s.setValue(key("sens.type"), kZ00);
        s.setValue(key("sens.serial"), QStringLiteral("000000"));
        s.setValue(key("val.fofs"), 100e9);
        s.setValue(key("val.win"), 5);
        // The window counts only while it is manual. Without this state the default aperture would
        // be sent and no line about 5 s would appear.
        s.setValue(key("state.win"), 1);
        s.setValue(key("val.ofs"), 1.234567);
    }
    s.sync();
    events->messages.clear();
    dlg->readSettings(&s);
    // Channel 1 is the shown one after reading, which makes channel 2 the one whose values never
    // pass through a field.
    ASSERT_EQ(dlg->currentChannelIndex(), 0);
    dlg->gui_read_settings();
    // The lines are expected channel by channel, the frequency before the aperture. The offset,
    // which is only rounded from 1.234567 to 1.23, has no line.
    QStringList said;
    for (int n : {1, 2}) {
        said << held.arg(n).arg(QStringLiteral("Frequency: 100 GHz"),
                                dlg->le_foffset->formatValue(maxFrequency).trimmed())
             << held.arg(n).arg(QStringLiteral("Aperture: 5 s"), dlg->le_win->formatValue(maxAperture).trimmed());
    }
    EXPECT_EQ(events->messages, said);
    const QVector<CContAvSettings> sent = dlg->measurementThread()->configurationCopy();
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        EXPECT_DOUBLE_EQ(sent[k].frequency, maxFrequency);
        EXPECT_DOUBLE_EQ(sent[k].aperture, maxAperture);
        EXPECT_DOUBLE_EQ(sent[k].offset, 1.23);
        // The field already shows the held value when the controls are read back. The channel must
        // still keep 100 GHz: taking the shown number over would lose the choice for a sensor with
        // a higher limit.
        EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(k).frequency, 100e9) << "the setting is kept";
    }
    EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), sent[0].frequency);
    EXPECT_DOUBLE_EQ(dlg->le_win->doubleValue(), sent[0].aperture);
    EXPECT_DOUBLE_EQ(dlg->le_offset->doubleValue(), sent[0].offset);
    // The table names the frequency the sensor measures at.
    deliver(1, 1e-3);
    EXPECT_DOUBLE_EQ(dlg->rows().at(1).dFrequency, maxFrequency);

    // Sent again unchanged: nothing more is said.
    events->messages.clear();
    // Both calls send the settings again, the second with an identification. The holds are the
    // same as before, so neither may repeat a line.
    dlg->gui_read_settings();
    dlg->gui_ident_this();
    EXPECT_TRUE(events->messages.isEmpty()) << events->messages.join('\n').toStdString();
}

// A frequency typed beyond what any sensor measures is no setting: the
// field's own limits hold it first, the sensor's then hold what is sent.
// Each value typed is said in one line that names the one value used, what
// the field shows and the worker sends, and the setting stored where it is
// not what was typed; whatever was said before, and said no more when the
// settings go out again.
TEST_F(MultiDlgTest, EachFrequencyTypedBeyondTheLimitsIsSaidInOneLineWithTheValueUsed)
{
    simulatedChannels({0, 1});
    showChannel(1);
    dlg->show();
    // The lines below spell out 50 MHz, so the simulation's lower limit is checked before they are
    // relied on.
    const double lowest = dlg->channelDevice(1)->getMinFreq();
    ASSERT_DOUBLE_EQ(lowest, 50e6);
    TraceLines trace;
    // Two limits act one after the other. The field raises anything lower to 9 kHz, which becomes
    // the setting, and the sensor's limit then raises what is sent to 50 MHz. The line names the
    // typed value, the value used and the setting kept.
    const QString below = QStringLiteral("Multi Channel: Channel 2 Frequency: %1 is below the sensor's limit of 50 MHz; "
                                         "50 MHz is used, the setting 9 kHz is kept.");
    const struct {
        const char* typed;
        QString line;
        double setting;
        double sent;
    } steps[] = {
        {"0", below.arg(QStringLiteral("0 Hz")), 9e3, lowest},
        {"\u22125 GHz", below.arg(QStringLiteral("-5 GHz")), 9e3, lowest},
        {"200 GHz",
         QStringLiteral("Multi Channel: Channel 2 Frequency: 200 GHz is above the sensor's limit of 6 GHz; 6 GHz is "
                        "used, the setting 110 GHz is kept."),
         1.1e11, 6e9},
        {"1 GHz", QString(), 1e9, 1e9},
        {"2400.5 MHz", QStringLiteral("Multi Channel: Channel 2 Frequency: 2.4005 GHz is rounded; 2.401 GHz is used."),
         2.401e9, 2.401e9},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        events->messages.clear();
        // Lines left over from the step before are thrown away, so that the list below holds only
        // what this value caused.
        trace.take();
        // The typed texts are UTF-8 because of the minus sign; read as Latin-1 it would turn into
        // three other characters.
        ASSERT_TRUE(kvntest::typeIntoField(dlg->le_foffset, QString::fromUtf8(s.typed)));
        const QStringList lines = trace.take(Tracer::Info);
        EXPECT_EQ(lines, s.line.isEmpty() ? QStringList() : QStringList{s.line});
        // A hold and a rounding alike are the window's word, on its status line too.
        EXPECT_EQ(events->messages, s.line.isEmpty() ? QStringList() : QStringList{s.line});
        EXPECT_DOUBLE_EQ(dlg->channelConfigs().at(1).frequency, s.setting);
        EXPECT_DOUBLE_EQ(dlg->measurementThread()->configurationCopy()[1].frequency, s.sent);
        EXPECT_DOUBLE_EQ(dlg->le_foffset->doubleValue(), s.sent);
        // Sent again: nothing new to say.
        dlg->gui_read_settings();
        EXPECT_TRUE(trace.take(Tracer::Info).isEmpty());
    }
    QTemporaryDir dir;
    QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    // The last step left the rounded 2.401 GHz as the setting, so that is what the file has to
    // hold, not the 2.4005 GHz typed.
    dlg->writeSettings(&out);
    out.sync();
    EXPECT_DOUBLE_EQ(out.value(QStringLiteral("Multi/multi.val.fofs2")).toDouble(), 2.401e9);
}

// The mark goes to the worker within the channel records, and only the shown channel's record
// carries it. Ending the identification takes the mark back in the records.
TEST_F(MultiDlgTest, IdentificationMarksTheShownChannelOnlyAndEndsWithoutASetUp)
{
    simulatedChannels({0, 1});
    showChannel(1);
    dlg->gui_ident_this();
    QVector<CContAvSettings> records = dlg->measurementThread()->configurationCopy();
    EXPECT_FALSE(records[0].identify);
    EXPECT_TRUE(records[1].identify);
    EXPECT_TRUE(dlg->measurementThread()->isIdentifyPending());
    dlg->ident_off();
    // The records are a copy, so they have to be fetched again to see the mark removed.
    records = dlg->measurementThread()->configurationCopy();
    EXPECT_FALSE(records[1].identify);
}

TEST_F(MultiDlgTest, TheMultiGroupRoundTripsAndAnEmptyGroupGivesTheDefaults)
{
    QTemporaryDir dir;
    {
        // The file does not exist yet, so no key has a value and each setting falls back to its
        // default.
        QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        dlg->readSettings(&empty);
    }
    for (const MultiDlg::CChannelConfig& c : dlg->channelConfigs()) {
        EXPECT_EQ(c.filterMode, 0);
        EXPECT_EQ(c.averageCount, 8);
        EXPECT_DOUBLE_EQ(c.dutyCycle, 25);
        EXPECT_FALSE(c.dutyCycleEnabled);
        EXPECT_DOUBLE_EQ(c.window, 0.02);
        EXPECT_FALSE(c.windowManual);
        EXPECT_DOUBLE_EQ(c.frequency, 1e9);
        EXPECT_DOUBLE_EQ(c.offset, 0);
        EXPECT_TRUE(c.type.isEmpty() && c.serial.isEmpty() && c.host.isEmpty());
        EXPECT_FALSE(c.active);
    }

    simulatedChannels({0, 4});
    showChannel(4);
    dlg->le_offset->setVal(-3.25);
    // Math channel 3 gets channel 1 and channel 5 as sources: the first argument after the index
    // counts from 1, the next from 0. The file therefore holds 1 for matha3 and 4 for mathb3.
    defineMath(2, 1, 4, 3);
    const QString first = dir.filePath(QStringLiteral("first.ini"));
    {
        // The inner scope ends the QSettings object, which writes the file out, so what is read
        // back below comes from the disk.
        QSettings s(first, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QSettings s(first, QSettings::IniFormat);
    QStringList keys = s.allKeys();
    // 14 keys for each of the 16 channels and 3 for each of the 4 math channels make 236. A
    // setting added to either has to be counted here.
    EXPECT_EQ(keys.size(), 16 * 14 + 4 * 3);
    for (const QString& k : keys)
        EXPECT_TRUE(k.startsWith(QStringLiteral("Multi/multi."))) << k.toStdString();
    EXPECT_EQ(s.value(QStringLiteral("Multi/multi.sens.type5")).toString(), kZ00);
    EXPECT_EQ(s.value(QStringLiteral("Multi/multi.val.ofs5")).toDouble(), -3.25);
    EXPECT_EQ(s.value(QStringLiteral("Multi/multi.index.matha3")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("Multi/multi.index.mathb3")).toInt(), 4);
    EXPECT_EQ(s.value(QStringLiteral("Multi/multi.index.equ3")).toInt(), 3);

    // The counter is read before the second window exists, so an increase at the end could only
    // come from that window making a form.
    const int forms = BaseDlg::formsMadeOnFirstShow();
    MultiDlg other(nullptr, Qt::WindowFlags());
    other.slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString());
    other.readSettings(&s);
    EXPECT_EQ(other.currentChannelIndex(), 0);
    EXPECT_EQ(other.currentMathIndex(), 0);
    EXPECT_EQ(other.mathSourceOf(2, false), 1);
    EXPECT_EQ(other.mathSourceOf(2, true), 4);
    EXPECT_EQ(other.mathOperationOf(2), 3);
    EXPECT_DOUBLE_EQ(other.channelConfigs().at(4).offset, -3.25);
    EXPECT_TRUE(other.channelConfigs().at(4).active);
    const QString second = dir.filePath(QStringLiteral("second.ini"));
    {
        QSettings again(second, QSettings::IniFormat);
        other.writeSettings(&again);
    }
    QSettings again(second, QSettings::IniFormat);
    // The values are compared key by key first, because that names the key that differs. The
    // comparison of the raw files below also finds a key too many or another way of writing a
    // value.
    for (const QString& k : keys)
        EXPECT_EQ(again.value(k), s.value(k)) << k.toStdString();
    // The window never opened wrote the very file it read, without a form.
    QFile firstFile(first);
    QFile secondFile(second);
    ASSERT_TRUE(firstFile.open(QIODevice::ReadOnly) && secondFile.open(QIODevice::ReadOnly));
    EXPECT_EQ(secondFile.readAll(), firstFile.readAll());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), forms);
}

// Each bad value is replaced on its own, and one bad key does not disturb the others of the
// channel.
TEST_F(MultiDlgTest, ValuesThatAreNoNumbersTakeTheDefaults)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    s.setValue(QStringLiteral("Multi/multi.val.filter1"), QStringLiteral("many"));
    // "nan" and "inf" are texts that Qt converts to a double without an error. A check of the
    // conversion alone would let them through; the value has to be tested for being finite as
    // well.
    s.setValue(QStringLiteral("Multi/multi.val.win1"), QStringLiteral("nan"));
    s.setValue(QStringLiteral("Multi/multi.val.fofs1"), QStringLiteral("inf"));
    s.setValue(QStringLiteral("Multi/multi.index.matha1"), QStringLiteral("x"));
    s.setValue(QStringLiteral("Multi/multi.val.spara1"), QString());
    dlg->readSettings(&s);
    const MultiDlg::CChannelConfig& c = dlg->channelConfigs().at(0);
    EXPECT_EQ(c.averageCount, 8);
    EXPECT_DOUBLE_EQ(c.window, 0.02);
    EXPECT_DOUBLE_EQ(c.frequency, 1e9);
    EXPECT_EQ(dlg->mathSourceOf(0, false), 0);
    EXPECT_EQ(c.sParaDevices, QStringList{QString()}) << "an empty text is one empty entry";
}

TEST_F(MultiDlgTest, TheMathBoxesStoreChannelNumbersFromOneAndIndicesFromZero)
{
    // Both boxes get the same index on purpose. It means channel 5 in the first box, which starts
    // with "OFF", and channel 6 in the second.
    dlg->cb_chan_a->setCurrentIndex(5);
    dlg->cb_chan_b->setCurrentIndex(5);
    EXPECT_EQ(dlg->mathSourceOf(0, false), 5) << "channel 5";
    EXPECT_EQ(dlg->mathSourceOf(0, true), 5) << "channel 6";
    EXPECT_FALSE(dlg->cb_chan_b->isHidden());
    // A first source other than "OFF" is enough to show the math row. It becomes ready only with
    // sources that are active.
    EXPECT_TRUE(row(16).bEnabled);
    EXPECT_EQ(row(16).sTitle, QStringLiteral("M 1"));
    EXPECT_FALSE(row(16).bReady) << "channels 5 and 6 are off";
    // Index 0 is "OFF": the second source and the operation have no meaning then, so their boxes
    // are hidden along with the row.
    dlg->cb_chan_a->setCurrentIndex(0);
    EXPECT_TRUE(dlg->cb_chan_b->isHidden());
    EXPECT_TRUE(dlg->cb_math->isHidden());
    EXPECT_FALSE(row(16).bEnabled);
}

// Math channel 1 over channels 1 (x) and 2 (y).
TEST_F(MultiDlgTest, MathChannelsFollowTheOperationTable)
{
    // NaN marks the cases in which the row shows no value. Since NaN equals nothing, not even
    // itself, the checks have to ask for it with isnan.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int operation;
        double x;
        double y;
        double value; // NaN: no value
        const char* unit;
        bool published;
        const char* formula;
    };
    // The root of the power ratio 1e-4 / 1e-3 is about 0.316. It is the expected value of
    // operation 3 and gives 1.316 / 0.684 = 1.925 for operation 4.
    const double r = std::sqrt(0.1);
    // The sum -1e-3 + 0.5e-3 is negative and gives no value. The difference 1e-3 - 4e-3 is shown
    // as 3e-3, without its sign, and so is the quotient 3e-3 / -1e-3. A divisor of 0 gives 0 that
    // is shown but not published. Operation 4 with x below y comes out at about -1.925 and is
    // published, while x equal to y has no value.
    const Case cases[] = {
        {0, 1e-3, 2e-3, 3e-3, "W", true, "1+2"},
        {0, -1e-3, 0.5e-3, nan, "", false, "1+2"},
        {1, 1e-3, 4e-3, 3e-3, "W", true, "1-2"},
        {1, 2e-3, 2e-3, nan, "", false, "1-2"},
        {2, 3e-3, -1e-3, 3.0, "PREL", true, "1/2"},
        {2, 3e-3, 0, 0.0, "", false, "1/2"},
        {3, 1e-3, 1e-4, r, "", true, "RC 1,2"},
        {3, 0, 1e-4, nan, "", false, "RC 1,2"},
        {4, 1e-3, 1e-4, (1 + r) / (1 - r), "", true, "SWR 1,2"},
        {4, 1e-4, 1e-3, (1 + std::sqrt(10.0)) / (1 - std::sqrt(10.0)), "", true, "SWR 1,2"},
        {4, 1e-3, 1e-3, nan, "", false, "SWR 1,2"},
        {5, 1e-3, 1e-4, 1e-3, "W", true, "???"},
    };
    simulatedChannels({0, 1, 2});
    // The first source counts from 1 and the second from 0, so 1 and 1 mean channels 1 and 2.
    defineMath(0, 1, 1, 0);
    const QString sink = QStringLiteral("Multi:Math 1:1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        if (c.operation < 5) {
            dlg->cb_math->setCurrentIndex(c.operation);
        } else {
            // A code only a hand-edited settings file holds.
            QTemporaryDir dir;
            QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
            dlg->writeSettings(&s);
            s.setValue(QStringLiteral("Multi/multi.index.equ1"), 5);
            dlg->readSettings(&s);
        }
        deliver(0, c.x);
        // The reading of x may already have produced a math value with the y of the case before.
        // It is dropped here, so that what is counted below comes from the pair of this case
        // alone.
        events->data.clear();
        deliver(1, c.y, 2.0);
        const CWidgetMulti::CChannelData& m = row(16);
        EXPECT_TRUE(m.bMath);
        EXPECT_TRUE(m.bEnabled);
        EXPECT_TRUE(m.bReady);
        if (std::isnan(c.value)) {
            EXPECT_TRUE(std::isnan(m.dValue)) << m.dValue;
        } else {
            // The tolerance grows with the value; the small constant keeps it above zero for the
            // case whose expected value is 0.
            EXPECT_NEAR(m.dValue, c.value, 1e-9 * std::fabs(c.value) + 1e-15);
        }
        EXPECT_EQ(m.sUnit, QLatin1String(c.unit));
        EXPECT_EQ(m.sAlias, QLatin1String(c.formula));
        // A math channel has no averaging count of its own, and -1 stands for that in the row.
        EXPECT_EQ(m.iAverage, -1);
        EXPECT_EQ(m.sTitle, QStringLiteral("M 1"));
        const QList<SinkValue> sent = published(sink);
        ASSERT_EQ(sent.size(), c.published ? 1 : 0);
        if (c.published) {
            EXPECT_NEAR(sent.first().value, c.value, 1e-9 * std::fabs(c.value) + 1e-15);
            // The value carries the time of the reading that completed the pair, the 2.0 of y and
            // not the 1.0 of x.
            EXPECT_DOUBLE_EQ(sent.first().time, 2.0);
        }
    }
    EXPECT_NEAR((1 + r) / (1 - r), 1.925, 1e-3);
}

TEST_F(MultiDlgTest, AMathChannelIsRecomputedOnlyForItsOperandsAndNamesThemFromOne)
{
    simulatedChannels({0, 1, 2});
    // The first source 2 is channel 2, the second source 0 is channel 1. The formula keeps this
    // order and counts both from 1, hence "2+1".
    defineMath(0, 2, 0, 0);
    deliver(0, 1e-3);
    deliver(1, 2e-3);
    EXPECT_EQ(row(16).sAlias, QStringLiteral("2+1"));
    EXPECT_NEAR(row(16).dValue, 3e-3, 1e-12);
    EXPECT_EQ(published(QStringLiteral("Multi:Math 1:1")).size(), 1) << "the first reading had no partner yet";
    // Channel 3 is active and its reading is processed, but it feeds no math channel. A
    // recomputation here would publish the old sum a second time.
    deliver(2, 5e-3);
    EXPECT_NEAR(row(16).dValue, 3e-3, 1e-12) << "channel 3 is no operand";
    EXPECT_EQ(published(QStringLiteral("Multi:Math 1:1")).size(), 1);
    EXPECT_FALSE(row(17).bEnabled) << "math channels left off stay hidden";
}

TEST_F(MultiDlgTest, AMathChannelOverAnInactiveChannelShowsNoValueAndPublishesNothing)
{
    simulatedChannels({0});
    // The second source, 3, is channel 4, which has no sensor. The row stays visible because the
    // math channel is defined, but it never gets the second operand.
    defineMath(0, 1, 3, 0);
    deliver(0, 1e-3);
    EXPECT_TRUE(row(16).bEnabled);
    EXPECT_FALSE(row(16).bReady);
    EXPECT_TRUE(std::isnan(row(16).dValue));
    EXPECT_TRUE(published(QStringLiteral("Multi:Math 1:1")).isEmpty());
}

TEST_F(MultiDlgTest, EveryReadingOfAnActiveChannelIsPublishedAndShown)
{
    simulatedChannels({0, 3});
    showChannel(3);
    // The duty cycle and the offset are set before the readings arrive, because the marks in the
    // row are taken from the channel's settings.
    dlg->cb_dutycycle->click();
    dlg->le_offset->setVal(2.0);
    deliver(3, 2.5e-4, 1.5);
    deliver(3, std::numeric_limits<double>::quiet_NaN(), 1.6);
    const QList<SinkValue> sent = published(QStringLiteral("Multi:Ch 4:W"));
    ASSERT_EQ(sent.size(), 2) << "a reading that is no number too";
    // The value is published as the worker queued it. The offset of 2 set above is not applied
    // here; it goes to the worker with the channel's record.
    EXPECT_DOUBLE_EQ(sent[0].value, 2.5e-4);
    EXPECT_DOUBLE_EQ(sent[0].time, 1.5);
    EXPECT_TRUE(std::isnan(sent[1].value));
    // The row now stands at the second reading, which is no number, and it is still ready: a NaN
    // counts as a reading, not as a missing one.
    const CWidgetMulti::CChannelData& r = row(3);
    EXPECT_EQ(r.sTitle, QStringLiteral("4"));
    EXPECT_EQ(r.iAverage, 16);
    EXPECT_DOUBLE_EQ(r.dAperture, 0.02);
    EXPECT_DOUBLE_EQ(r.dRangeMin, 1e-9);
    EXPECT_TRUE(r.bDutyCycle);
    EXPECT_TRUE(r.bOffset);
    EXPECT_FALSE(r.bSParam);
    EXPECT_TRUE(r.bReady);
    EXPECT_EQ(r.sType, dlg->channelDevice(3)->getSensorName());

    // A channel without a sensor: dropped without a trace.
    deliver(5, 1e-3);
    EXPECT_TRUE(published(QStringLiteral("Multi:Ch 6:W")).isEmpty());
    EXPECT_FALSE(row(5).bEnabled);
}

// Readings and zeroing marks that reach a window never opened are kept in
// its rows; the form made later shows them, and follows what comes after.
TEST(MultiDlgRunData, ReadingsBeforeTheFormShowInItWhenItIsMade)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The window is made without the fixture, because a form made beforehand would hide whether
    // early readings are kept.
    MultiDlg w(nullptr, Qt::WindowFlags());
    w.slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString());
    {
        QSettings in(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
        in.setValue(QStringLiteral("Multi/multi.sens.type2"), kZ00);
        in.setValue(QStringLiteral("Multi/multi.sens.serial2"), QStringLiteral("000000"));
        w.readSettings(&in);
    }
    CMultiMeasResult r;
    r.channel = 1;
    r.average = 2.5e-4;
    r.averageCount = 16;
    ASSERT_TRUE(w.measurementThread()->putResult(r));
    w.meas_hasdata();
    // Each character stands for one channel, so the fifth, the "E", marks an error on channel 5,
    // which is row 4.
    w.zero_update_state(QStringLiteral("0000E"));
    ASSERT_FALSE(w.hasForm());
    ASSERT_DOUBLE_EQ(w.rows().at(1).dValue, 2.5e-4);

    // Asking for the form makes it now. Its readout has to start with the rows collected so far,
    // the reading of channel 2 and the zeroing mark of channel 5.
    const QVector<CWidgetMulti::CChannelData>& shown = formOf(w).readout()->channels();
    ASSERT_EQ(shown.size(), w.rows().size());
    EXPECT_DOUBLE_EQ(shown.at(1).dValue, 2.5e-4);
    EXPECT_EQ(shown.at(1).iAverage, 16);
    EXPECT_TRUE(shown.at(1).bEnabled);
    EXPECT_TRUE(shown.at(4).bError) << "the zeroing mark";

    // The same record is queued again with a new value, so only the value may change in the row.
    r.average = 5e-4;
    ASSERT_TRUE(w.measurementThread()->putResult(r));
    w.meas_hasdata();
    w.zero_update_state(QStringLiteral("00000"));
    EXPECT_DOUBLE_EQ(w.readout()->channels().at(1).dValue, 5e-4) << "the form follows";
    EXPECT_FALSE(w.readout()->channels().at(4).bError);
}

TEST_F(MultiDlgTest, AReadingOfAnUnknownChannelStopsTheTickAndLeavesTheRestQueued)
{
    TraceLines trace;
    simulatedChannels({0});
    CMultiMeasResult bad;
    // Channels count from 0 to 15, so 16 is the first index that is out of range.
    bad.channel = 16;
    ASSERT_TRUE(dlg->measurementThread()->putResult(bad));
    CMultiMeasResult good;
    good.channel = 0;
    ASSERT_TRUE(dlg->measurementThread()->putResult(good));
    dlg->meas_hasdata();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Measurement error. See log for details."));
    EXPECT_TRUE(trace.take(Tracer::Error).contains(QStringLiteral("MultiDlg::meas_hasdata() - Invalid channel index.")));
    // The bad result was taken out of the queue before the tick gave up, so the one left is the
    // good one. Otherwise each later tick would meet the bad one again and the queue would never
    // empty.
    EXPECT_EQ(dlg->measurementThread()->queuedResults(), 1);
    dlg->meas_hasdata();
    EXPECT_EQ(published(QStringLiteral("Multi:Ch 1:W")).size(), 1);
}

// Publishing and drawing are separate: a reading goes to the sinks at once, while the table is
// refreshed at a slower pace so that fast channels do not load the GUI.
TEST_F(MultiDlgTest, TheTableIsRedrawnAtMostEveryTwoHundredMilliseconds)
{
    simulatedChannels({0});
    QElapsedTimer clock;
    clock.start();
    int delivered = 0;
    while (clock.elapsed() < 500) {
        deliver(0, 1e-3);
        ++delivered;
        QThread::msleep(2);
    }
    EXPECT_EQ(published(QStringLiteral("Multi:Ch 1:W")).size(), delivered);
    EXPECT_GE(dlg->readoutRefreshes(), 2);
    // The bound follows the time really spent: after 500 ms it is 500 / 200 + 1 = 3 refreshes, and
    // a slower machine gets more. The added one is for the refresh at the very start.
    EXPECT_LE(dlg->readoutRefreshes(), int(clock.elapsed() / 200) + 1);
}

// The channels come first and the math channels after them, both counted from 1, whether or not
// they are in use: nothing is assigned here.
TEST_F(MultiDlgTest, TheDataSinkChannelsAreAnnouncedInOrder)
{
    dlg->req_datasink_channels();
    QStringList expected;
    for (int n = 1; n <= 16; ++n)
        expected << QStringLiteral("Multi:Ch %1:W").arg(n);
    for (int m = 1; m <= 4; ++m)
        expected << QStringLiteral("Multi:Math %1:1").arg(m);
    EXPECT_EQ(events->configured, expected);
}

TEST_F(MultiDlgTest, ExtraCommandsGoToTheChannelTheirKeyNames)
{
    TraceLines trace;
    // The key is matched without regard to case or blanks, and a value ends at a second equals
    // sign, so the second option adds "SENS:AVER:TCON REP" with its inner blanks reduced to one.
    // Commands for the same channel are joined with a semicolon.
    QStringList options{QStringLiteral("multi.cmd2=*CLS"),
                        QStringLiteral("MULTI.CMD 2 =  SENS:AVER:TCON   REP =ignored"),
                        QStringLiteral("multi.cmd17=*RST"),
                        QStringLiteral("multi.cmd0=*RST"),
                        QStringLiteral("#multi.cmd3=*RST"),
                        QStringLiteral("multi.cmdx=*RST"),
                        QStringLiteral("contav.cmd=FORM ASC")};
    dlg->setDebugOptions(options);
    EXPECT_EQ(dlg->channelConfigs().at(1).extraCommands, QStringLiteral("*CLS;SENS:AVER:TCON REP"));
    for (int ch = 0; ch < 16; ++ch) {
        if (ch != 1) {
            EXPECT_TRUE(dlg->channelConfigs().at(ch).extraCommands.isEmpty()) << ch;
        }
    }
    // The three errors are 17, 0 and x, none of them a channel from 1 to 16. The line starting
    // with "#" and the option with another key are passed over silently.
    EXPECT_EQ(trace.take(Tracer::Error).count(QStringLiteral("Invalid channel number used with custom command.")), 3);
    // A new list replaces the old one.
    QStringList none;
    dlg->setDebugOptions(none);
    EXPECT_TRUE(dlg->channelConfigs().at(1).extraCommands.isEmpty());
}

TEST_F(MultiDlgTest, ZeroingStatesMarkTheRowsCharacterByCharacter)
{
    simulatedChannels({0, 1, 2, 3});
    // A text shorter than the number of channels is allowed; here it marks channel 1 only.
    dlg->zero_update_state(QStringLiteral("1"));
    EXPECT_TRUE(row(0).bZeroing);
    dlg->zero_update_state(QStringLiteral("0E1"));
    // The later text replaces the marks of the earlier one: channel 1 goes from "0" to zeroing,
    // channel 3 from zeroing back to none, and the error of channel 2 stays because both texts
    // have an "E" there.
    dlg->zero_update_state(QStringLiteral("1E0"));
    EXPECT_TRUE(row(0).bZeroing);
    EXPECT_FALSE(row(0).bError);
    EXPECT_FALSE(row(1).bZeroing);
    EXPECT_TRUE(row(1).bError);
    EXPECT_FALSE(row(2).bZeroing);
    EXPECT_FALSE(row(2).bError);
    // The text has 17 characters, one more than there are channels. The last would fall on row 16,
    // which is the first math channel and must not be marked.
    dlg->zero_update_state(QStringLiteral("1") + QString(16, QLatin1Char('E')));
    EXPECT_TRUE(row(15).bError) << "character 16 is channel 16";
    EXPECT_FALSE(row(16).bError) << "characters beyond the channels are ignored";
}

TEST_F(MultiDlgTest, TheBuiltInSettingsReachNoSensorWhileNothingRuns)
{
    auto sensor = addScpiSensor("101001");
    startServer();
    dlg->slot_addSensor(kZ51, QStringLiteral("101001"), QString(), QString());
    assign(0, kZ51, QStringLiteral("101001"));
    // Validation does talk to the sensor. It has to be finished before the record is cleared, or
    // its own commands would be counted against the settings.
    waitForSensorReadings();
    sensor->clearRecord();
    dlg->gui_ident_this();
    dlg->le_offset->setVal(1.0);
    // Events still waiting are handled first, so a command sent by way of a queued signal would be
    // noticed too.
    QCoreApplication::processEvents();
    EXPECT_TRUE(sensor->receivedCommands().empty()) << "only the worker talks to the sensors";
}

} // namespace
