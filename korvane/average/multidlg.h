#ifndef KVN_AVERAGE_MULTIDLG_H
#define KVN_AVERAGE_MULTIDLG_H

#include "average/multichanneldlg.h"
#include "displays/cwidgetmulti.h"
#include "sensor/records/ccontavsettings.h"
#include "ui_win_multicontav.h"
#include "ui_win_multicontav_settings.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

class CDeviceVisa;
class CMeasMulti;
class QMenuBar;

// The multi-channel window: continuous average of up to 16 sensors at once,
// one per channel, each with its own parameters, and four math channels
// that combine two channels (sum, difference, ratio, reflection coefficient,
// SWR). It owns the 16 devices, its measurement worker and, per zeroing
// request, a zeroing worker on the same devices; only one of them runs at a
// time. Readings come through the worker's queue every 20 ms; the table is
// redrawn at most every 200 ms and every reading is published.
class MultiDlg : public MultiChannelDlg, public Ui_win_multicontav, public Ui_win_multicontav_settings
{
    Q_OBJECT
public:
    static constexpr int kChannels = 16;
    static constexpr int kMathChannels = 4;

    // What gui_transfer_settings hands over.
    enum E_IDENT_MODE { IdentNone = 0, IdentThis = 1, IdentOff = 2 };

    // The configuration of one channel.
    using CChannelConfig = CMultiChannelConfig;

    static const char* const kIcon;

    MultiDlg(QWidget* parent, Qt::WindowFlags flags);
    ~MultiDlg() override;

    bool isRunning() override;
    bool canStart() override { return true; }
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }
    bool dimGeneralSettings() override { return true; }
    bool canPrint() override { return true; }
    bool canCopyToClipboard() override { return true; }
    bool canSaveImage() override { return true; }

    // The parts, for tests and screenshots.
    CWidgetMulti* readout() const { return multiReadout; }
    CMeasMulti* measurementThread() const { return measThread; }
    const QVector<CChannelConfig>& channelConfigs() const { return channels; }
    QVector<CChannelConfig>& channelConfigsForTesting() { return channels; }
    const QVector<CWidgetMulti::CChannelData>& rows() const { return displayRows; }
    CDeviceVisa* channelDevice(int channel) const { return devices.value(channel); }
    int currentChannelIndex() const { return currentChannel; }
    int currentMathIndex() const { return currentMath; }
    int mathSourceOf(int math, bool second) const;
    int mathOperationOf(int math) const;
    int readoutRefreshes() const { return refreshCount; }
    QTimer& pollTimerForTesting() { return pollTimer; }
    // The printed page on any paint device of that size in millimetres.
    void printPage(QPaintDevice* device, const QSizeF& pageMm, const QSize& pictureSize);

public slots:
    void req_datasink_channels() override;
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    void setDisableLCD(bool bFlat) override;
    void setDebugOptions(QStringList& sOptions) override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void hardcopy(bool customSize, int width, int height) override;
    void copytoclipboard(bool noInvert, bool customSize, int width, int height) override;
    void savetofile(bool noInvert, bool customSize, int width, int height) override;

    void gui_read_settings();
    void gui_read_settings(int);
    void gui_read_settings(bool);
    void gui_read_settings(double);
    void gui_view_changed(int iVal);
    void gui_transfer_settings(MultiDlg::E_IDENT_MODE eIdentify);
    void gui_prev_sensor();
    void gui_next_sensor();
    void gui_prev_math();
    void gui_next_math();
    void gui_update_settings() override;
    void gui_setup_connections(bool bEnable);
    void gui_ident_this();
    void ident_this();
    void ident_off();

    void meas_started();
    void meas_finished();
    void meas_error();
    void meas_hasdata();

protected:
    int configuredChannels() const override;
    CMultiChannelConfig& channelConfig(int channel) override;
    QComboBox* sensorBox() const override;
    bool listsSensor(const CDeviceVisa& probe) const override;
    void setZeroControlsEnabled(bool enabled) override;
    bool& rowZeroing(int channel) override;
    bool& rowZeroError(int channel) override;
    void showRows() override;

private:
    void fillMathSources(int unused = 0);
    void fillAveragingCounts(CDeviceVisa* device);
    void updateMathRow(int math, int channel, double time);
    // A math row without reading, unit, counts or identity, titled "M n".
    CWidgetMulti::CChannelData& resetMathRow(int math);

    QWidget* settingsWidget = nullptr;
    QMenuBar* menuBar = nullptr;
    CWidgetMulti* multiReadout = nullptr;
    // Wall-clock limit of the table's redraws; invalid until the first start.
    QElapsedTimer refreshClock;
    int refreshCount = 0;
    CMeasMulti* measThread = nullptr;
    int mathSourceA[kMathChannels] = {0, 0, 0, 0};
    int mathSourceB[kMathChannels] = {0, 0, 0, 0};
    int mathOperation[kMathChannels] = {0, 0, 0, 0};
    QVector<CChannelConfig> channels;
    QVector<CWidgetMulti::CChannelData> displayRows;
    int currentMath = 0;
    QTimer pollTimer;
    bool storingBack = false;
};

#endif
