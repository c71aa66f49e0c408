#ifndef KVN_AVERAGE_OTASINGLEDLG_H
#define KVN_AVERAGE_OTASINGLEDLG_H

#include "average/averagewindow.h"
#include "sensor/records/ccontavsettings.h"
#include "ui_win_contav_3ch.h"
#include "ui_win_contav_settings_3ch.h"

#include <QString>

#include <optional>

class CMeasOTASingle;
class CWidgetNumeric3Ch;

// The OTA single window's settings: the averaging controls (Manual unless
// stored otherwise), the unit, the antennas and whether their section is
// shown. The transmit paths are not stored: they start unticked. It starts
// as the window's settings table resets it.
struct OTASingleState : AverageWindowState {
    OTASingleState();
    bool antennas[3] = {true, true, true};
    bool channelsShown = true;
    bool transmit[3] = {false, false, false};
};

// The OTA single window: the continuous average of one sensor that receives
// on up to three antennas, shown on a three-antenna readout, with a settings
// panel of zeroing, antennas (and their transmit paths, on sensors that have
// them), averaging and other settings. It turns the controls into the
// worker's settings, drains the worker's queue every 20 ms, redraws at most
// every 200 ms of measurement time and publishes every reading on its
// data-sink channels. Its settings live in an OTASingleState, which the
// form, made on first show, shows and writes each change into.
class OTASingleDlg : public AverageWindow, public Ui_win_contav_3ch
{
    Q_OBJECT
public:
    OTASingleDlg(QWidget* parent, Qt::WindowFlags flags);
    ~OTASingleDlg() override;

    bool canStart() override;

    static const char* const kIcon;

    const OTASingleState& state() const { return m_state; }

    // The parts, for tests and the screenshots.
    Ui_win_contav_settings_3ch& settingsForm() { return settingsUi; }
    CMeasOTASingle* measurementThread() const { return measThread; }
    CWidgetNumeric3Ch* numericReadout() const { return numeric; }

public slots:
    void sensor_info_receive(QString sKey, QString sValue) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;
    void setDisableLCD(bool bFlat) override;

    void meas_range_changed(double rangeMin, double rangeMax);
    void gui_show_channels();

protected:
    void buildForm() override;
    bool sendSettings() override;
    void showSentSettings() override;
    void runFinished() override;
    void drain() override;
    void sensorChanged() override;
    void updateDisplay() override;

private:
    // The antenna boxes and their section bound to the state, with the
    // paths the sensor offers.
    void bindChannels();
    void showSensorPaths();
    void resetReadings();
    // Bits 0-2 antennas, 4-6 transmit paths offered, 8-10 transmit paths on.
    quint16 antennaMask() const;

    Ui_win_contav_settings_3ch settingsUi;
    CWidgetNumeric3Ch* numeric = nullptr;
    CMeasOTASingle* const measThread;
    double antennaPower[3] = {0.001, 0.001, 0.001};
    // The averaging and aperture shown are a run's, not defaults.
    bool hasReading = false;
    OTASingleState m_state;
    // The boxes the sensor's information offers: bits 0-2 the antennas,
    // 4-6 their transmit paths (which only some sensors report).
    uint offeredPaths = 0x07;
    // The look of the readout panel, once the main window has said it.
    std::optional<bool> flatLcd;
};

#endif
