// The multi-channel window's channels: its own settings controls (the
// S-parameters, the sensor's averaging range), the math definitions, the
// hand-over to the worker and the identification of a sensor.
#include "average/multidlg.h"

#include "sensor/device/cdevicevisa.h"

using multichannel::sParaNumber;

namespace {

constexpr int kIdentifyMs = 5000;

} // namespace

void MultiDlg::linkExtras(bool on)
{
    const auto indexChanged = qOverload<int>(&QComboBox::currentIndexChanged);
    for (QComboBox* box : {cb_chan_a, cb_chan_b, cb_math})
        link(on, box, indexChanged, this, &MultiDlg::gui_view_changed);
    link(on, cb_spara, &QCheckBox::clicked, this, qOverload<bool>(&MultiDlg::gui_read_settings));
    link(on, cb_spprofile, indexChanged, this, qOverload<int>(&MultiDlg::gui_read_settings));
}

void MultiDlg::showChannelExtras(const CMultiChannelConfig& c)
{
    // SQM sensors have a fixed filter and neither duty cycle nor S-parameters.
    if (devices.at(currentChannel)->isSQMSensor()) {
        cb_filter->setCurrentIndex(1);
        cb_filter->setEnabled(false);
        cb_dutycycle->setChecked(false);
        cb_dutycycle->setEnabled(false);
        le_dutycycle->setVal(0.0);
        le_dutycycle->setEnabled(false);
        cb_spara->setChecked(false);
        cb_spara->setEnabled(false);
        cb_spprofile->clear();
        cb_spprofile->setEnabled(false);
        return;
    }
    cb_spara->setChecked(c.sParaEnabled);
    cb_spara->setEnabled(c.active && c.sParaSelectable);
    cb_spprofile->clear();
    cb_spprofile->addItems(c.sParaDevices);
    cb_spprofile->setCurrentIndex(0);
    for (int i = 0; i < cb_spprofile->count(); ++i) {
        if (sParaNumber(cb_spprofile->itemText(i)) == c.sParaDevice) {
            cb_spprofile->setCurrentIndex(i);
            break;
        }
    }
    cb_spprofile->setEnabled(c.active && c.sParaSelectable && cb_spprofile->count() > 0);
}

bool MultiDlg::extrasAsShown(CMultiChannelConfig& c) const
{
    if (devices.at(currentChannel)->isSQMSensor()) {
        c.filterMode = 1;
        c.dutyCycleEnabled = false;
        c.dutyCycle = 0.0;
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

void MultiDlg::storeShown(const CMultiChannelConfig& shown)
{
    CChannelConfig& c = channels[currentChannel];
    copyCommonValues(c, shown);
    c.sParaEnabled = shown.sParaEnabled;
    c.sParaDevice = shown.sParaDevice;
}

bool MultiDlg::showMathSelection(int m)
{
    cb_chan_a->setCurrentIndex(maths[m].sourceA);
    cb_chan_b->setCurrentIndex(maths[m].sourceB);
    cb_math->setCurrentIndex(maths[m].operation);
    return maths[m].sourceA != 0;
}

void MultiDlg::gui_read_settings()
{
    if (currentChannel < 0 || currentChannel >= channels.size())
        return;
    CChannelConfig& c = channels[currentChannel];
    readCommonControls(c);
    c.sParaEnabled = cb_spara->isChecked();
    c.sParaDevice = cb_spprofile->count() > 0 ? sParaNumber(cb_spprofile->currentText()) : 0;
    gui_update_settings();
    gui_transfer_settings(IdentNone);
}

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

void MultiDlg::gui_transfer_settings(MultiDlg::E_IDENT_MODE eIdentify)
{
    if (!canTransfer() || !assignSensors())
        return;
    QVector<CContAvSettings> records = channelRecords();
    for (int i = 0; i < channelCount; ++i)
        records[i].identify = eIdentify == IdentThis && i == currentChannel && channels.at(i).active;
    const CSQMSettings sqm = pSQMSettings ? *pSQMSettings : CMeasMulti::defaultSqmSettings();
    measurementThread()->setSettings(records, sqm, eIdentify != IdentNone);
}

void MultiDlg::gui_ident_this()
{
    ident_this();
}

void MultiDlg::ident_this()
{
    gui_transfer_settings(IdentThis);
    QTimer::singleShot(kIdentifyMs, this, &MultiDlg::ident_off);
}

void MultiDlg::ident_off()
{
    gui_transfer_settings(IdentOff);
}

void MultiDlg::gui_view_changed(int)
{
    if (currentMath < 0 || currentMath >= kMathChannels)
        return;
    const int m = currentMath;
    maths[m].sourceA = cb_chan_a->currentIndex();
    maths[m].sourceB = cb_chan_b->currentIndex();
    maths[m].operation = cb_math->currentIndex();
    cb_chan_b->setVisible(maths[m].sourceA != 0);
    cb_math->setVisible(maths[m].sourceA != 0);
    showMathDefinition(m);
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
    row.dValue = kNaN;
    row.dRangeMin = 0;
    row.dFrequency = 0;
}
