// The OTA multi-channel window without a measurement: its forms, the sensor
// list, the assignment of OTA sensors, the common controls, the "OTAMulti"
// group, and the rows, math channels and data-sink values it makes of the
// worker's readings.
#include "average/cmeasotamulti.h"
#include "average/multisensorlist.h"
#include "average/otamultidlg.h"
#include "contavtestsupport.h"
#include "multitestsupport.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

using averagetest::SinkValue;
using averagetest::TraceLines;
using Role = MultiSensorList::Role;

namespace {

using multitest::kZ00;
using multitest::kZ51;
const QString kZ58 = QStringLiteral("WMX-Z58");
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs the window without a measurement: a test writes channel records directly, lets validation
// or the next reading carry them into the rows, and puts results into the worker's queue by hand.
// Rows 0 to 3 are the channels and rows 4 to 7 the math channels; both are counted from zero here
// but from one in the texts shown.
class OTAMultiDlgTest : public multitest::MultiWindowFixture<OTAMultiDlg>
{
protected:
    // Channels holding the simulation (which the list does not offer, as
    // it has no OTA mode; a stored assignment keeps it).
    void simulatedChannels(const QVector<int>& channels)
    {
        for (int ch : channels) {
            dlg->channelConfigsForTesting()[ch].type = kZ00;
            dlg->channelConfigsForTesting()[ch].serial = QStringLiteral("000000");
        }
        // The writes above only store an assignment. Validation makes the channels active, and
        // readings of a channel that is not active are dropped.
        dlg->gui_validate_sensors();
    }
    // Queues one result and handles it in the same call, so rows and published values can be
    // checked right afterwards. The three readings are in watts. A failed assertion in here leaves
    // only this helper, not the calling test.
    void deliver(int channel, double a1, double a2, double a3, double time = 1.0)
    {
        COTAMultiMeasResult r;
        r.channel = channel;
        r.antenna1 = a1;
        r.antenna2 = a2;
        r.antenna3 = a3;
        r.averageCount = 8;
        r.aperture = 0.02;
        r.minPower = 1e-9;
        r.time = time;
        ASSERT_TRUE(dlg->measurementThread()->putResult(r));
        dlg->meas_hasdata();
    }
};

// Uses the bare forms without the window class, so the sensor, count and math source boxes are
// still empty; the window fills them when it is constructed.
TEST(OTAMultiDlgForms, RightAfterSetUpTheBoxesHoldTheFormsOwnItemsOnly)
{
    QWidget main;
    Ui_win_otamulticontav mainForm;
    mainForm.setupUi(&main);
    EXPECT_EQ(main.objectName(), QStringLiteral("win_otamulticontav"));
    EXPECT_EQ(main.minimumSize(), QSize(530, 290));
    QWidget panel;
    // The settings form names its widget only if it has no name yet. The unnamed main widget above
    // takes the form's name, while this one must keep its own.
    panel.setObjectName(QStringLiteral("kept"));
    Ui_win_otamulticontav_settings form;
    form.setupUi(&panel);
    EXPECT_EQ(panel.objectName(), QStringLiteral("kept"));
    EXPECT_EQ(form.cb_sensor->count(), 0);
    EXPECT_EQ(form.cb_avcnt->count(), 0);
    EXPECT_EQ(form.cb_chan_a->count(), 0);
    EXPECT_EQ(form.cb_chan_b->count(), 0);
    EXPECT_EQ(form.cb_filter->count(), 2);
    EXPECT_EQ(form.cb_filter->maxCount(), 8);
    EXPECT_EQ(form.cb_avcnt->maxCount(), 32);
    EXPECT_EQ(form.cb_sensor->maxCount(), 128);
    EXPECT_EQ(form.cb_math->count(), 3);
    // Stored aliases are cut to the same eight characters when the settings are read.
    for (QLineEdit* alias : {form.le_alias1, form.le_alias2, form.le_alias3})
        EXPECT_EQ(alias->maxLength(), 8);
    EXPECT_EQ(form.le_alias2->text(), QStringLiteral("Ant 2"));
    EXPECT_FALSE(form.le_win->isEnabled());
    EXPECT_EQ(form.l_sensor->text(), QStringLiteral("Ch 1"));
    EXPECT_EQ(form.qheadline->text(), QStringLiteral("OTA Multi Channel"));
}

TEST_F(OTAMultiDlgTest, AfterConstructionChannelOneShowsAndNothingIsAssigned)
{
    EXPECT_EQ(dlg->getName(), QStringLiteral("OTA Multi Sensor"));
    EXPECT_EQ(formOf(dlg)->readout()->accessibleName(), QStringLiteral("otamultinumeric"));
    EXPECT_TRUE(dlg->canPrint() && dlg->canCopyToClipboard() && dlg->canSaveImage() && dlg->dimGeneralSettings());
    EXPECT_FALSE(dlg->canSaveData() || dlg->isDataSink());
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("Ch 1"));
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 1"));
    ASSERT_EQ(dlg->cb_sensor->count(), 1);
    EXPECT_EQ(dlg->cb_sensor->itemText(0), QStringLiteral("[  ]  Off"));
    // "Off" plus four channels with three antennas each makes 13. Channel 2 antenna 3 is at 1 + 1
    // * 3 + 2 = 6.
    ASSERT_EQ(dlg->cb_chan_a->count(), 13);
    EXPECT_EQ(dlg->cb_chan_a->itemText(0), QStringLiteral("Off"));
    EXPECT_EQ(dlg->cb_chan_a->itemText(6), QStringLiteral("Ch 2 Ant 3"));
    // The second operand has no "Off", so each entry sits one place earlier than in the first box:
    // channel 2 antenna 3 is at 1 * 3 + 2 = 5.
    ASSERT_EQ(dlg->cb_chan_b->count(), 12);
    EXPECT_EQ(dlg->cb_chan_b->itemText(5), QStringLiteral("Ch 2 Ant 3"));
    ASSERT_EQ(dlg->cb_avcnt->count(), 11);
    EXPECT_EQ(dlg->cb_avcnt->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(dlg->cb_avcnt->itemText(10), QStringLiteral("1024"));
    // While the shown channel has no sensor, its measuring controls stay locked.
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->le_offset, dlg->le_foffset, dlg->cb_filter, dlg->cb_avcnt,
                                                      dlg->cb_dutycycle, dlg->le_dutycycle, dlg->cb_winmanual,
                                                      dlg->le_win})
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
    // The panel itself is not on screen, so isVisible() would be false for any child.
    // isVisibleTo() asks whether the box would show if the panel did.
    EXPECT_FALSE(dlg->cb_chan_b->isVisibleTo(dlg->getSettingsWidget()));
    EXPECT_FALSE(dlg->cb_math->isVisibleTo(dlg->getSettingsWidget()));
    for (int i = 0; i < 8; ++i)
        EXPECT_FALSE(row(i).bEnabled) << i;
    EXPECT_EQ(formOf(dlg)->readout()->enabledCount(), 0);
}

// Both steppers go round in a ring of four: down from channel 1 gives channel 4, and the fourth
// step up from math channel 1 comes back to it.
TEST_F(OTAMultiDlgTest, NavigationWrapsAround)
{
    dlg->pb_down->click();
    EXPECT_EQ(dlg->l_sensor->text(), QStringLiteral("Ch 4"));
    dlg->pb_up->click();
    EXPECT_EQ(dlg->currentChannelIndex(), 0);
    for (int i = 0; i < 3; ++i)
        dlg->pb_mup->click();
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 4"));
    dlg->pb_mup->click();
    EXPECT_EQ(dlg->l_math->text(), QStringLiteral("M 1"));
}

TEST_F(OTAMultiDlgTest, TheListTakesOnlyOtaModelsAndKeepsItsChangeNotification)
{
    dlg->slot_addSensor(kZ51, QStringLiteral("510001"), QString(), QString());
    dlg->slot_addSensor(kZ00, QStringLiteral("000000"), QString(), QString());
    // The one entry is "Off", which is there before any sensor is added.
    EXPECT_EQ(dlg->cb_sensor->count(), 1) << "models without the OTA mode are not listed";
    dlg->slot_addSensor(kZ58, QStringLiteral("580001"), QString(), QStringLiteral("lab"), false);
    ASSERT_EQ(dlg->cb_sensor->count(), 2);
    EXPECT_FALSE(dlg->cb_sensor->itemData(1, Role::StateRole).toBool());
    EXPECT_EQ(dlg->cb_sensor->itemData(1, Role::AliasRole).toString(), QStringLiteral("lab"));
    // The choice still reaches the window after a refused model.
    dlg->cb_sensor->setCurrentIndex(1);
    // Nothing but the index change is done here, so the record can only be filled through the
    // box's own signal. If a refused model left that signal blocked, the type would stay empty.
    EXPECT_EQ(dlg->channelConfigs().at(0).type, kZ58);
    EXPECT_TRUE(dlg->channelConfigs().at(0).active);
    EXPECT_FALSE(dlg->channelConfigs().at(0).listed) << "yellow: the scan did not report it";
    // The brackets hold the number of the channel using the sensor; they are blank for an entry no
    // channel uses.
    EXPECT_TRUE(dlg->cb_sensor->itemText(1).startsWith(QStringLiteral("[1]  ")));
}

// A sensor's alias is the user's, of any length: cut in the box (its list
// shows it whole) rather than widening the settings panel past its dock.
TEST_F(OTAMultiDlgTest, ALongSensorAliasDoesNotWidenTheSettingsPanel)
{
    const int before = panelWidthNeeded();
    const QString alias = QStringLiteral("Reference sensor on the 20 dB coupler of bench 3, port A");
    dlg->slot_addSensor(kZ58, QStringLiteral("580001"), QString(), alias);
    // The entry holds the whole alias, so an unchanged width below cannot come from a shortened
    // text.
    ASSERT_TRUE(dlg->cb_sensor->itemText(1).contains(alias));
    EXPECT_EQ(panelWidthNeeded(), before);
}

TEST_F(OTAMultiDlgTest, AStoredModelWithoutOtaStaysActiveWithAYellowLight)
{
    TraceLines trace;
    dlg->channelConfigsForTesting()[1].type = kZ51;
    dlg->channelConfigsForTesting()[1].serial = QStringLiteral("510009");
    dlg->gui_validate_sensors();
    EXPECT_TRUE(dlg->channelConfigs().at(1).active);
    // Active and listed are separate states: the channel keeps its assignment and its row, but
    // without a listed sensor the row is not ready.
    EXPECT_FALSE(dlg->channelConfigs().at(1).listed);
    EXPECT_EQ(dlg->cb_sensor->count(), 1);
    // The line is logged for the attempt; the count above shows that the box did not take the
    // model.
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("OTA multi channel: Adding sensor 'WMX-Z51' to list.")));
    EXPECT_TRUE(row(1).bEnabled);
    EXPECT_FALSE(row(1).bReady);
}

// One sensor serves one channel at a time. Who keeps it depends on the state of the channel
// asking: one that was off takes the sensor over, while one that was already active can lose to an
// earlier channel.
TEST_F(OTAMultiDlgTest, ASensorTakenByAnotherChannelMovesOrStays)
{
    dlg->slot_addSensor(kZ58, QStringLiteral("580001"), QString(), QString());
    dlg->slot_addSensor(kZ58, QStringLiteral("580002"), QString(), QString());
    assign(0, kZ58, QStringLiteral("580001"));
    TraceLines trace;
    // Channel 3 was off: the sensor moves to it.
    assign(2, kZ58, QStringLiteral("580001"));
    EXPECT_FALSE(dlg->channelConfigs().at(0).active);
    EXPECT_EQ(dlg->channelConfigs().at(2).serial, QStringLiteral("580001"));
    // The log counts channels from one, so index 0 is reported as channel 1.
    EXPECT_TRUE(trace.take(Tracer::Info).contains(QStringLiteral("OTA sensor 'WMX-Z58' is reused. Turning channel 1 off.")))
        << "the line names the channel turned off";
    // Channel 1 is validated first: it keeps the sensor channel 3 had.
    assign(0, kZ58, QStringLiteral("580002"));
    assign(2, kZ58, QStringLiteral("580002"));
    EXPECT_EQ(dlg->channelConfigs().at(0).serial, QStringLiteral("580002"));
    // Channel 3 was active with 580001 when it asked for 580002. This time the channel that asked
    // is turned off, not the one holding the sensor.
    EXPECT_FALSE(dlg->channelConfigs().at(2).active);
    // "Off" empties the channel and hides its row.
    assign(0, QString(), QString());
    EXPECT_FALSE(dlg->channelConfigs().at(0).active);
    EXPECT_FALSE(row(0).bEnabled);
}

TEST_F(OTAMultiDlgTest, CommonControlsWriteEveryChannelAndAntennaControlsOnlyTheShownOne)
{
    simulatedChannels({0, 1, 2, 3});
    // Set to values other than the expected ones, so the checks below prove that using the
    // controls resets both in every channel, not only in the shown one.
    for (auto& c : dlg->channelConfigsForTesting()) {
        c.sParaEnabled = true;
        c.sParaDevice = 2;
    }
    showChannel(1);
    dlg->le_offset->setVal(2.5);
    // Stands for the signal of a finished edit. The window takes the offset over on this signal,
    // so the test does not depend on whether setVal() sends it.
    emit dlg->le_offset->valueUpdated(2.5);
    dlg->cb_ant2->click();
    dlg->le_alias3->setText(QStringLiteral("Horn"));
    emit dlg->le_alias3->editingFinished();
    for (int ch = 0; ch < 4; ++ch) {
        const OTAMultiDlg::CChannelConfig& c = dlg->channelConfigs().at(ch);
        EXPECT_DOUBLE_EQ(c.offset, 2.5) << ch;
        EXPECT_FALSE(c.sParaEnabled) << ch;
        EXPECT_EQ(c.sParaDevice, 0) << ch;
        // The mask is made anew from the three antenna boxes: antennas 1 and 3 give 0x01 + 0x04 =
        // 0x05. Clearing only the bit of antenna 2 in 0xFF would have left 0xFD. Channels whose
        // boxes were not touched keep 0xFF.
        EXPECT_EQ(c.antennaMask, ch == 1 ? 0x05 : 0xFF) << ch;
        EXPECT_EQ(c.antennaAlias3, ch == 1 ? QStringLiteral("Horn") : QStringLiteral("Ant 3")) << ch;
    }
    // The worker gets the mask in the low byte of each record.
    const QVector<CContAvSettings> records = dlg->measurementThread()->configurationCopy();
    ASSERT_EQ(records.size(), 4);
    EXPECT_EQ(records.at(1).otaFlags, 0x0005);
    EXPECT_EQ(records.at(0).otaFlags, 0x00FF);
    EXPECT_DOUBLE_EQ(records.at(3).offset, 2.5);
    EXPECT_TRUE(records.at(3).channelEnabled);

    // An averaging count the box does not hold leaves it without selection.
    dlg->channelConfigsForTesting()[1].averageCount = 3;
    // The record was written behind the window's back; this call brings the shown channel's values
    // into the controls.
    dlg->gui_update_settings();
    EXPECT_EQ(dlg->cb_avcnt->currentIndex(), -1);
}

TEST_F(OTAMultiDlgTest, TheMathBoxesMapToChannelsAndAntennas)
{
    simulatedChannels({0, 1});
    defineMath(0, 6, 5, 1);
    const OTAMultiDlg::CMathChannel& m = dlg->mathChannels().at(0);
    // The first source counts channels from one, since 0 means off, while the second counts from
    // zero; antennas count from zero in both. Box index 6 gives (6 - 1) / 3 + 1 = 2 with antenna
    // (6 - 1) % 3 = 2. Index 5 in the second box gives 5 / 3 = 1 with antenna 5 % 3 = 2. Both mean
    // channel 2 antenna 3.
    EXPECT_EQ(m.sourceA, 2);
    EXPECT_EQ(m.antennaA, 2);
    EXPECT_EQ(m.sourceB, 1);
    EXPECT_EQ(m.antennaB, 2);
    EXPECT_EQ(m.operation, 1);
    EXPECT_TRUE(row(4).bEnabled);
    EXPECT_TRUE(row(4).bReady);
    EXPECT_TRUE(dlg->cb_math->isVisibleTo(dlg->getSettingsWidget()));
    // The boxes show the definition again after navigating.
    dlg->gui_next_math();
    // Math channel 2 has no definition yet, so the box must go back to "Off" and not keep the
    // entry of math channel 1.
    EXPECT_EQ(dlg->cb_chan_a->currentIndex(), 0);
    dlg->gui_prev_math();
    EXPECT_EQ(dlg->cb_chan_a->currentIndex(), 6);
    EXPECT_EQ(dlg->cb_chan_b->currentIndex(), 5);
    // "Off" as the first operand is enough to turn the math channel off; the second operand and
    // the operation need no change.
    dlg->cb_chan_a->setCurrentIndex(0);
    EXPECT_FALSE(row(4).bEnabled);
    EXPECT_FALSE(dlg->cb_chan_b->isVisibleTo(dlg->getSettingsWidget()));
}

TEST_F(OTAMultiDlgTest, TheOtaMultiGroupRoundTripsAndAnEmptyGroupGivesTheDefaults)
{
    QTemporaryDir dir;
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    dlg->readSettings(&empty);
    for (const OTAMultiDlg::CChannelConfig& c : dlg->channelConfigs()) {
        EXPECT_DOUBLE_EQ(c.frequency, 6e10);
        EXPECT_DOUBLE_EQ(c.window, 0.02);
        EXPECT_DOUBLE_EQ(c.dutyCycle, 25);
        EXPECT_EQ(c.filterMode, 1);
        EXPECT_EQ(c.averageCount, 8);
        EXPECT_EQ(c.antennaMask, 0xFF);
        EXPECT_EQ(c.antennaAlias1, QStringLiteral("Ant 1"));
        EXPECT_FALSE(c.active);
    }

    auto& channels = dlg->channelConfigsForTesting();
    // Offset, frequency, count and manual window are changed in channel 1 only, yet all four
    // channels read them back below. These are stored once for the window, while sensor, antenna
    // mask and aliases are stored for each channel.
    channels[0].offset = 1.5;
    channels[0].frequency = 2.4e9;
    channels[0].averageCount = 64;
    channels[0].windowManual = true;
    channels[2].type = kZ00;
    channels[2].serial = QStringLiteral("000000");
    channels[2].antennaMask = 0x03;
    channels[2].antennaAlias2 = QStringLiteral("Dipole");
    // Channel 3 antenna 2 and channel 3 antenna 1 with operation 2: the first source is counted
    // from one, the second from zero.
    dlg->mathChannelsForTesting()[3] = {3, 1, 2, 0, 2};
    QSettings file(dir.filePath(QStringLiteral("ota.ini")), QSettings::IniFormat);
    dlg->writeSettings(&file);
    // Brings the values to disk, where the comparison at the end reads the file directly.
    file.sync();
    // Keys count from one: this is the alias of antenna 2 in channel 3, and "equ4" is the
    // operation of math channel 4.
    EXPECT_EQ(file.value(QStringLiteral("OTAMulti/otamulti.val.alias2_3")).toString(), QStringLiteral("Dipole"));
    EXPECT_EQ(file.value(QStringLiteral("OTAMulti/otamulti.val.otamask3")).toInt(), 3);
    EXPECT_EQ(file.value(QStringLiteral("OTAMulti/otamulti.index.equ4")).toInt(), 2);

    // The counter is shared by all windows of the process, so only its change matters. It must be
    // noted before the second window is made.
    const int forms = BaseDlg::formsMadeOnFirstShow();
    auto other = std::make_unique<OTAMultiDlg>(nullptr, Qt::WindowFlags());
    other->readSettings(&file);
    for (const OTAMultiDlg::CChannelConfig& c : other->channelConfigs()) {
        EXPECT_DOUBLE_EQ(c.offset, 1.5);
        EXPECT_DOUBLE_EQ(c.frequency, 2.4e9);
        EXPECT_EQ(c.averageCount, 64);
        EXPECT_TRUE(c.windowManual);
    }
    EXPECT_TRUE(other->channelConfigs().at(2).active);
    EXPECT_TRUE(other->channelConfigs().at(2).listed) << "the simulation is always good";
    EXPECT_EQ(other->channelConfigs().at(2).antennaMask, 0x03);
    EXPECT_EQ(other->channelConfigs().at(2).antennaAlias2, QStringLiteral("Dipole"));
    const OTAMultiDlg::CMathChannel& m = other->mathChannels().at(3);
    EXPECT_EQ(m.sourceA, 3);
    EXPECT_EQ(m.antennaA, 1);
    EXPECT_EQ(m.sourceB, 2);
    EXPECT_EQ(m.operation, 2);

    // The window never opened writes the very file it read, without a form.
    const QString again = dir.filePath(QStringLiteral("again.ini"));
    {
        // The inner block destroys the settings object, which writes its file before the bytes are
        // compared.
        QSettings out(again, QSettings::IniFormat);
        other->writeSettings(&out);
    }
    QFile read(file.fileName());
    QFile written(again);
    ASSERT_TRUE(read.open(QIODevice::ReadOnly) && written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), read.readAll());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), forms);
}

TEST_F(OTAMultiDlgTest, StoredValuesThatCannotBeUsedAreMended)
{
    QTemporaryDir dir;
    QSettings file(dir.filePath(QStringLiteral("bad.ini")), QSettings::IniFormat);
    file.beginGroup(QStringLiteral("OTAMulti"));
    // Despite its name this key holds the averaging count. 5000 is above the largest choice and
    // comes back as 1024.
    file.setValue(QStringLiteral("otamulti.val.filter"), 5000);
    // Qt converts this text to a NaN without reporting a failure, so a successful conversion does
    // not yet prove a usable frequency. "fast" below is no number at all and gives the default
    // window of 0.02.
    file.setValue(QStringLiteral("otamulti.val.fcorr"), QStringLiteral("nan"));
    file.setValue(QStringLiteral("otamulti.val.win"), QStringLiteral("fast"));
    file.setValue(QStringLiteral("otamulti.val.alias1_2"), QStringLiteral("AVeryLongAntennaName"));
    file.setValue(QStringLiteral("otamulti.sens.type2"), kZ00);
    file.setValue(QStringLiteral("otamulti.sens.serial2"), QStringLiteral("000000"));
    file.endGroup();
    file.sync();
    dlg->readSettings(&file);
    for (const OTAMultiDlg::CChannelConfig& c : dlg->channelConfigs()) {
        EXPECT_EQ(c.averageCount, 1024) << "lowered in every channel";
        // The default, then limited by the shown channel's frequency range.
        EXPECT_TRUE(std::isfinite(c.frequency) && c.frequency > 0 && c.frequency <= 6e10);
        EXPECT_DOUBLE_EQ(c.window, 0.02);
    }
    EXPECT_EQ(dlg->channelConfigs().at(1).antennaAlias1, QStringLiteral("AVeryLon"));
    // The limited count is an entry of the box, so it can be selected; a count the box lacks would
    // leave it without a selection.
    EXPECT_EQ(dlg->cb_avcnt->currentText(), QStringLiteral("1024"));
}

TEST_F(OTAMultiDlgTest, ReadingsArePublishedOnlyForNumbersOfMeasuredAntennas)
{
    simulatedChannels({0, 1});
    // Bit 0 is antenna 1, so 0x06 leaves antennas 2 and 3 measured.
    dlg->channelConfigsForTesting()[1].antennaMask = 0x06;
    deliver(0, 1e-3, kNaN, 3e-3);
    deliver(1, 1e-4, 2e-4, 3e-4);
    EXPECT_EQ(published(QStringLiteral("OTA Multi:Ch 1 Ant 1:W")).size(), 1);
    EXPECT_TRUE(published(QStringLiteral("OTA Multi:Ch 1 Ant 2:W")).isEmpty()) << "not a number";
    EXPECT_EQ(published(QStringLiteral("OTA Multi:Ch 1 Ant 3:W")).size(), 1);
    EXPECT_TRUE(published(QStringLiteral("OTA Multi:Ch 2 Ant 1:W")).isEmpty()) << "masked";
    ASSERT_EQ(published(QStringLiteral("OTA Multi:Ch 2 Ant 2:W")).size(), 1);
    EXPECT_DOUBLE_EQ(published(QStringLiteral("OTA Multi:Ch 2 Ant 2:W")).first().value, 2e-4);
    EXPECT_DOUBLE_EQ(row(1).dValue3, 3e-4);
    EXPECT_EQ(row(1).uAntennaMask, 0x06);
    EXPECT_EQ(row(1).sAntName1, QStringLiteral("Ant 1"));
    EXPECT_EQ(row(1).iAverage, 8);
    // A reading of a channel that is not active is dropped.
    deliver(2, 1, 1, 1);
    // No further setup is needed for this case: channel 3 was never given a sensor.
    EXPECT_TRUE(published(QStringLiteral("OTA Multi:Ch 3 Ant 1:W")).isEmpty());
}

TEST_F(OTAMultiDlgTest, MathChannelsFollowTheOperationTable)
{
    simulatedChannels({0, 1, 3});
    struct Case {
        int operation;
        double x;
        double y;
        double shown; // NaN: none
        const char* unit;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {0, 1e-3, 2e-3, 3e-3, "W", " Ch1 A1 +", " Ch2 A1"},
        {1, 1e-3, 1e-3, kNaN, "", " Ch1 A1 -", " Ch2 A1"},
        {1, 1e-3, 4e-3, 3e-3, "W", " Ch1 A1 -", " Ch2 A1"},
        {2, 1e-3, 4e-3, 0.25, "PREL", " Ch1 A1 /", " Ch2 A1"},
        {2, 1e-3, 0, kNaN, "", " Ch1 A1 /", " Ch2 A1"},
        {3, 1e-3, 4e-3, 1e-3, "W", "???", "???"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.operation << " " << c.x << " " << c.y);
        // Channel 1 antenna 1 and channel 2 antenna 1: the first source 1 and the second source 1
        // are different channels, as only the first is counted from one.
        dlg->mathChannelsForTesting()[0] = {1, 0, 1, 0, c.operation};
        // Drops what the case before published; otherwise the checks for no value would find old
        // entries.
        events->data.clear();
        deliver(1, c.y, 0, 0);
        // The second operand goes first, so the row is read when both are new. The first operand
        // is 1e-3 in every case, so a result already made from the new second operand and the
        // reading left by the case before would be the same.
        deliver(0, c.x, 0, 0);
        const CWidgetOTAMulti::CChannelData& m = row(4);
        EXPECT_TRUE(m.bMath);
        EXPECT_TRUE(m.bEnabled);
        EXPECT_TRUE(m.bReady) << "both operands are active";
        // A math row uses the place of antenna 2 for its single value, so the mask has only that
        // bit and the result is in dValue2.
        EXPECT_EQ(m.uAntennaMask, 0x02);
        EXPECT_EQ(m.sTitle, QStringLiteral("Math 1"));
        if (std::isnan(c.shown)) {
            EXPECT_TRUE(std::isnan(m.dValue2));
            EXPECT_TRUE(published(QStringLiteral("OTA Multi:Math 1:1")).isEmpty());
        } else {
            EXPECT_NEAR(m.dValue2, c.shown, 1e-12);
            ASSERT_FALSE(published(QStringLiteral("OTA Multi:Math 1:1")).isEmpty());
            // The last entry is the one made after both readings; an earlier one may stem from the
            // first reading alone.
            EXPECT_NEAR(published(QStringLiteral("OTA Multi:Math 1:1")).last().value, c.shown, 1e-12);
        }
        EXPECT_EQ(m.sUnit, QLatin1String(c.unit));
        EXPECT_EQ(m.sType, QLatin1String(c.first));
        EXPECT_EQ(m.sSerial, QLatin1String(c.second));
    }
    // Channel 2 antenna 1 minus channel 4 antenna 3.
    dlg->mathChannelsForTesting()[1] = {2, 0, 3, 2, 1};
    deliver(3, 0, 0, 5e-3);
    EXPECT_EQ(row(5).sType, QStringLiteral(" Ch2 A1 -"));
    EXPECT_EQ(row(5).sSerial, QStringLiteral(" Ch4 A3"));
    // A math channel that is off stays hidden; one over a channel that is
    // not active is shown without a value or a light.
    EXPECT_FALSE(row(6).bEnabled);
    // The first operand is channel 3, which this test never makes active. The reading of channel 1
    // below only makes the window work out its rows again.
    dlg->mathChannelsForTesting()[2] = {3, 0, 0, 0, 0};
    deliver(0, 1e-3, 0, 0);
    EXPECT_TRUE(row(6).bEnabled);
    EXPECT_FALSE(row(6).bReady);
    EXPECT_TRUE(std::isnan(row(6).dValue2));
    EXPECT_TRUE(published(QStringLiteral("OTA Multi:Math 3:1")).isEmpty());
}

TEST_F(OTAMultiDlgTest, AReadingOfAnUnknownChannelStopsTheTickAndLeavesTheRestQueued)
{
    TraceLines trace;
    simulatedChannels({0});
    COTAMultiMeasResult bad;
    // The last valid index is 3, so this is the first one beyond the channels.
    bad.channel = 4;
    ASSERT_TRUE(dlg->measurementThread()->putResult(bad));
    COTAMultiMeasResult good;
    ASSERT_TRUE(dlg->measurementThread()->putResult(good));
    dlg->meas_hasdata();
    EXPECT_EQ(events->messages.last(), QStringLiteral("Measurement error. See log for details."));
    EXPECT_TRUE(
        trace.take(Tracer::Error).contains(QStringLiteral("OTAMultiDlg::meas_hasdata() - Invalid channel index.")));
    // The bad result is taken off the queue before the call gives up. Were it left there, every
    // later call would stop at it and the good one behind it would never be reached.
    EXPECT_EQ(dlg->measurementThread()->queuedResults(), 1);
    dlg->meas_hasdata();
    EXPECT_EQ(published(QStringLiteral("OTA Multi:Ch 1 Ant 1:W")).size(), 1);
}

TEST_F(OTAMultiDlgTest, TheDataSinkChannelsAreAnnouncedInOrder)
{
    dlg->req_datasink_channels();
    // Four channels with three antennas each and four math channels make 16. An antenna's place is
    // channel * 3 + antenna, counted from zero: channel 2 antenna 3 is at 1 * 3 + 2 = 5, and the
    // math channels follow from 12.
    ASSERT_EQ(events->configured.size(), 16);
    EXPECT_EQ(events->configured.at(0), QStringLiteral("OTA Multi:Ch 1 Ant 1:W"));
    EXPECT_EQ(events->configured.at(5), QStringLiteral("OTA Multi:Ch 2 Ant 3:W"));
    EXPECT_EQ(events->configured.at(11), QStringLiteral("OTA Multi:Ch 4 Ant 3:W"));
    EXPECT_EQ(events->configured.at(12), QStringLiteral("OTA Multi:Math 1:1"));
    EXPECT_EQ(events->configured.at(15), QStringLiteral("OTA Multi:Math 4:1"));
}

TEST_F(OTAMultiDlgTest, ExtraCommandsGoToTheChannelTheirKeyNames)
{
    TraceLines trace;
    // The key is matched without regard to case, spaces around the equals sign are dropped and
    // runs of spaces in the command become one. Commands for the same channel are joined with a
    // semicolon in the order given.
    QStringList options{QStringLiteral("otamulti.cmd2=*CLS"),
                        QStringLiteral("OTAMULTI.CMD1 = SENS:AVER:TCON   REP"),
                        QStringLiteral("otamulti.cmd2=SYST:ERR?"),
                        QStringLiteral("otamulti.cmd5=*RST"),
                        QStringLiteral("#otamulti.cmd3=*RST"),
                        QStringLiteral("multi.cmd1=*RST")};
    dlg->setDebugOptions(options);
    EXPECT_EQ(dlg->channelConfigs().at(0).extraCommands, QStringLiteral("SENS:AVER:TCON REP"));
    EXPECT_EQ(dlg->channelConfigs().at(1).extraCommands, QStringLiteral("*CLS;SYST:ERR?"));
    EXPECT_TRUE(dlg->channelConfigs().at(2).extraCommands.isEmpty());
    // The whole list is compared, so channel 5 must be the only complaint. The line starting with
    // "#" and the one for the other window's prefix are passed over without an error.
    EXPECT_EQ(trace.take(Tracer::Error), QStringList{QStringLiteral("Invalid channel number used with custom command.")});
}

TEST_F(OTAMultiDlgTest, ZeroingStatesMarkTheRowsCharacterByCharacter)
{
    simulatedChannels({0, 1, 2, 3});
    dlg->zero_update_state(QStringLiteral("0011"));
    // Only two characters, so only the first two rows change; the "1" marks left on channels 3 and
    // 4 by the call before must survive.
    dlg->zero_update_state(QStringLiteral("1E"));
    EXPECT_TRUE(row(0).bZeroing);
    EXPECT_FALSE(row(0).bError);
    EXPECT_TRUE(row(1).bError);
    EXPECT_FALSE(row(1).bZeroing);
    EXPECT_TRUE(row(2).bZeroing) << "channels beyond the text keep their marks";
    EXPECT_TRUE(row(3).bZeroing);
    dlg->zero_update_state(QStringLiteral("0000E"));
    // The fifth character would fall on row 4, which is math channel 1, so the loop must end at
    // the channels and not at the rows.
    EXPECT_FALSE(row(4).bError) << "characters beyond the channels are ignored";
}

TEST_F(OTAMultiDlgTest, AnUnknownPermissionAnswerStartsNothing)
{
    dlg->meas_ack_start(2);
    // Both outcomes are checked, as an answer the window does not know must lead neither to
    // zeroing nor to a measurement.
    EXPECT_EQ(dlg->zeroingThread(), nullptr);
    EXPECT_EQ(events->started, 0);
}

} // namespace
