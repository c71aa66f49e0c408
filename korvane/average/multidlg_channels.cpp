// The multi-channel window's channels: its own settings controls (the
// S-parameters, the sensor's averaging range), the math definitions, the
// hand-over to the worker and the identification of a sensor.
#include "average/multidlg.h"

#include "sensor/device/cdevicevisa.h"

using multichannel::sParaNumber;

namespace {

// The time in milliseconds between ident_this and the ident_off it schedules.
constexpr int kIdentifyMs = 5000;

} // namespace

// Answers for the shown channel only, so the result can change with currentChannel. That index
// must be valid and its device must exist, as neither is checked.
bool MultiDlg::sensorFixesControls() const
{
    return devices.at(currentChannel)->isSQMSensor();
}

// The functions bound here look up currentChannel or currentMath when they run, not when they are
// bound. One set of controls can therefore serve all channels, and switching channels needs no new
// binding.
void MultiDlg::bindExtras()
{
    const auto read = [this] { gui_read_settings(); };
    binding.check(
        cb_spara, [this] { return shownChannel().sParaEnabled; },
        [this](bool on) { channels[currentChannel].sParaEnabled = on; })
        .enabledWhen([this] {
            const CChannelConfig& c = channels.at(currentChannel);
            return c.active && c.sParaSelectable && !sensorFixesControls();
        })
        .edited(read);
    comboRow(
        cb_spprofile,
        [this] {
            const int device = shownChannel().sParaDevice;
            // The stored value is a device number, not a list position. The first entry is the
            // fallback when no entry carries that number, which agrees with extrasAsShown.
            cb_spprofile->setCurrentIndex(0);
            for (int i = 0; i < cb_spprofile->count(); ++i) {
                if (sParaNumber(cb_spprofile->itemText(i)) == device) {
                    cb_spprofile->setCurrentIndex(i);
                    break;
                }
            }
        },
        [this] {
            // An empty box has no text to take a number from, so it stores 0.
            channels[currentChannel].sParaDevice =
                cb_spprofile->count() > 0 ? sParaNumber(cb_spprofile->currentText()) : 0;
        })
        // The devices the shown channel's sensor offers.
        .before([this] {
            const QStringList devices = sensorFixesControls() ? QStringList() : channels.at(currentChannel).sParaDevices;
            QStringList listed;
            for (int i = 0; i < cb_spprofile->count(); ++i)
                listed << cb_spprofile->itemText(i);
            // The box is refilled only when the list differs, because clearing it also drops the
            // current selection.
            if (listed != devices) {
                cb_spprofile->clear();
                cb_spprofile->addItems(devices);
            }
        })
        .enabledWhen([this] {
            const CChannelConfig& c = channels.at(currentChannel);
            return c.active && c.sParaSelectable && cb_spprofile->count() > 0 && !sensorFixesControls();
        })
        .edited(read);

    // The math channel as its three boxes show it.
    const auto readMath = [this] {
        // All three boxes are stored together, whichever was edited. Position 0 of the first box
        // means no source, while position 0 of the second is channel index 0.
        MultiMathChannel& m = maths[currentMath];
        m.sourceA = cb_chan_a->currentIndex();
        m.sourceB = cb_chan_b->currentIndex();
        m.operation = cb_math->currentIndex();
    };
    // Math edits go to gui_view_changed and not to gui_read_settings: the math is computed in the
    // window, so no records are handed to the worker here.
    const auto mathChanged = [this] { gui_view_changed(currentMath); };
    comboRow(
        cb_chan_a, [this] { cb_chan_a->setCurrentIndex(maths[currentMath].sourceA); }, readMath)
        .follow([this] {
            // The second source and the operation only once there is a first.
            cb_chan_b->setVisible(maths[currentMath].sourceA != 0);
            cb_math->setVisible(maths[currentMath].sourceA != 0);
        })
        .edited(mathChanged);
    comboRow(
        cb_chan_b, [this] { cb_chan_b->setCurrentIndex(maths[currentMath].sourceB); }, readMath)
        .edited(mathChanged);
    comboRow(
        cb_math, [this] { cb_math->setCurrentIndex(maths[currentMath].operation); }, readMath)
        .edited(mathChanged);
}

// Adapts the given record to what the controls can show. True is returned only when a device
// number was replaced by the first listed one: with 2 and 3 on offer and 5 stored, the record gets
// 2. The other adjustments return false.
bool MultiDlg::extrasAsShown(CMultiChannelConfig& c) const
{
    if (sensorFixesControls()) {
        // The sensor measures without these; the greyed value field still
        // shows the channel's own duty cycle, for a sensor that takes it.
        c.filterMode = 1;
        c.dutyCycleEnabled = false;
        c.sParaEnabled = false;
        c.sParaDevice = 0;
        return false;
    }
    // A device the list does not hold shows as the first one listed.
    if (c.sParaDevices.isEmpty()) {
        c.sParaDevice = 0;
        return false;
    }
    for (const QString& entry : qAsConst(c.sParaDevices)) {
        if (sParaNumber(entry) == c.sParaDevice)
            return false;
    }
    c.sParaDevice = sParaNumber(c.sParaDevices.first());
    return true;
}

// Copies the shown values into the current channel; the two S-parameter values are what this
// window adds to the common ones.
void MultiDlg::storeShown(const CMultiChannelConfig& shown)
{
    CChannelConfig& c = channels[currentChannel];
    copyCommonValues(c, shown);
    c.sParaEnabled = shown.sParaEnabled;
    c.sParaDevice = shown.sParaDevice;
}

// The order matters: the controls are stored first, because both the refresh of the controls and
// the transfer work from the stored configuration.
void MultiDlg::gui_read_settings()
{
    storeShownChannel();
    gui_update_settings();
    gui_transfer_settings(IdentNone);
}

// This and the next two overloads accept signals that carry a value. The value is ignored, since
// the controls are read anew.
void MultiDlg::gui_read_settings(int)
{
    gui_read_settings();
}

void MultiDlg::gui_read_settings(bool)
{
    gui_read_settings();
}

void MultiDlg::gui_read_settings(double)
{
    gui_read_settings();
}

// Builds the records of all channels and hands them over in one call. If canTransfer refuses,
// assignSensors is not run either.
void MultiDlg::gui_transfer_settings(MultiDlg::E_IDENT_MODE eIdentify)
{
    if (!canTransfer() || !assignSensors())
        return;
    QVector<CContAvSettings> records = channelRecords();
    // At most one record asks for identification, and only if its channel is active. IdentOff
    // clears the flag everywhere, yet still differs from IdentNone through the last argument of
    // setSettings.
    for (int i = 0; i < channelCount; ++i)
        records[i].identify = eIdentify == IdentThis && i == currentChannel && channels.at(i).active;
    const CSQMSettings sqm = pSQMSettings ? *pSQMSettings : CMeasMulti::defaultSqmSettings();
    measurementThread()->setSettings(records, sqm, eIdentify != IdentNone);
    sayHeldValues();
}

void MultiDlg::gui_ident_this()
{
    ident_this();
}

void MultiDlg::ident_this()
{
    gui_transfer_settings(IdentThis);
    // The timer is tied to this window, so it does not fire once the window is destroyed.
    QTimer::singleShot(kIdentifyMs, this, &MultiDlg::ident_off);
}

void MultiDlg::ident_off()
{
    gui_transfer_settings(IdentOff);
}

// The argument is ignored and currentMath decides. The range test protects the array access in
// showMathDefinition, which makes none itself.
void MultiDlg::gui_view_changed(int)
{
    if (currentMath < 0 || currentMath >= kMathChannels)
        return;
    showMathDefinition(currentMath);
    showRows();
}

void MultiDlg::showMathDefinition(int m)
{
    const int a = maths[m].sourceA;
    const int b = maths[m].sourceB;
    const bool valid = mathOperandsValid(a, b);
    CWidgetMulti::CChannelData& row = blankMathRow(m, "M %1");
    row.bEnabled = a != 0;
    row.bReady = valid;
    // The new definition has no result yet; the value stays NaN until updateMathRow runs for a
    // reading of one of the operands.
    row.dValue = kNaN;
    row.dRangeMin = 0;
    row.dFrequency = 0;
}
