#ifndef KVN_AVERAGE_OTAMULTIDLG_H
#define KVN_AVERAGE_OTAMULTIDLG_H

#include "average/multichanneldlg.h"
#include "displays/cwidgetotamulti.h"
#include "ui_win_otamulticontav.h"
#include "ui_win_otamulticontav_settings.h"

#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <QVector>

class CDeviceVisa;
class CMeasOTAMulti;
class QMenuBar;

// The OTA multi-channel window: the three antenna paths of up to four OTA
// sensors at once, one sensor per channel, with parameters common to all
// channels, per-channel antenna choice and names, and four math channels
// over two antenna paths each (sum, difference, ratio). It owns the four
// devices, its measurement worker and, per zeroing request, a zeroing
// worker on the same devices; only one of them runs at a time.
class OTAMultiDlg : public MultiChannelDlg, public Ui_win_otamulticontav, public Ui_win_otamulticontav_settings
{
    Q_OBJECT
public:
    static constexpr int kChannels = 4;
    static constexpr int kMathChannels = 4;
    static constexpr int kAliasLength = 8;

    struct CChannelConfig : CMultiChannelConfig {
        quint8 antennaMask = 0xFF;   // bit a: antenna path a + 1 measured and shown
        QString antennaAlias1 = QStringLiteral("Ant 1");
        QString antennaAlias2 = QStringLiteral("Ant 2");
        QString antennaAlias3 = QStringLiteral("Ant 3");
    };

    struct CMathChannel {
        qint32 sourceA = 0;    // channel number 1..4 of x; 0: off
        qint32 antennaA = 0;   // 0..2
        qint32 sourceB = 0;    // channel index 0..3 of y
        qint32 antennaB = 0;
        qint32 operation = 0;  // 0 sum, 1 difference, 2 ratio
    };

    static const char* const kIcon;

    OTAMultiDlg(QWidget* parent, Qt::WindowFlags flags);
    ~OTAMultiDlg() override;

    bool isRunning() override;
    bool canStart() override { return true; }
    QString getName() override;
    QWidget* getSettingsWidget() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return true; }
    bool canPrint() override { return true; }
    bool canCopyToClipboard() override { return true; }
    bool canSaveImage() override { return true; }
    bool dimGeneralSettings() override { return true; }

    // The parts, for tests and screenshots.
    CWidgetOTAMulti* readout() const { return otaReadout; }
    CMeasOTAMulti* measurementThread() const { return measThread; }
    const QVector<CChannelConfig>& channelConfigs() const { return channels; }
    QVector<CChannelConfig>& channelConfigsForTesting() { return channels; }
    const QVector<CMathChannel>& mathChannels() const { return maths; }
    QVector<CMathChannel>& mathChannelsForTesting() { return maths; }
    const QVector<CWidgetOTAMulti::CChannelData>& rows() const { return displayRows; }
    CDeviceVisa* channelDevice(int channel) const { return devices.value(channel); }
    int currentChannelIndex() const { return currentChannel; }
    int currentMathIndex() const { return currentMath; }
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
    void gui_math_changed();
    void gui_transfer_settings();
    void gui_prev_sensor();
    void gui_next_sensor();
    void gui_prev_math();
    void gui_next_math();
    void gui_update_settings() override;
    void gui_setup_connections(bool bEnable);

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
    void fillAveragingCounts();
    void updateMathRow(int math, double time);

    QWidget* settingsWidget = nullptr;
    QMenuBar* menuBar = nullptr;
    CWidgetOTAMulti* otaReadout = nullptr;
    QElapsedTimer refreshClock;
    int refreshCount = 0;
    CMeasOTAMulti* measThread = nullptr;
    QVector<CMathChannel> maths;
    QVector<CChannelConfig> channels;
    QVector<CWidgetOTAMulti::CChannelData> displayRows;
    int currentMath = 0;
    QTimer pollTimer;
    bool storingBack = false;
};

#endif
