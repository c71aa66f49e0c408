#ifndef KVN_AVERAGE_OTAMULTIDLG_H
#define KVN_AVERAGE_OTAMULTIDLG_H

#include "average/cmeasotamulti.h"
#include "average/multichanneldlg.h"
#include "displays/cwidgetotamulti.h"
#include "ui_win_otamulticontav.h"
#include "ui_win_otamulticontav_settings.h"

#include <QString>
#include <QVector>

class CDeviceVisa;

// One channel of the OTA multi-channel window.
struct COTAMultiChannelConfig : CMultiChannelConfig {
    quint8 antennaMask = 0xFF;   // bit a: antenna path a + 1 measured and shown
    QString antennaAlias1 = QStringLiteral("Ant 1");
    QString antennaAlias2 = QStringLiteral("Ant 2");
    QString antennaAlias3 = QStringLiteral("Ant 3");
};

using OTAMultiWindow =
    MultiChannelWindow<CWidgetOTAMulti, CWidgetOTAMulti::CChannelData, COTAMultiChannelConfig, CMeasOTAMulti>;

// The OTA multi-channel window: the three antenna paths of up to four OTA
// sensors at once, one sensor per channel, with parameters common to all
// channels, per-channel antenna choice and names, and four math channels
// over two antenna paths each (sum, difference, ratio). It owns the four
// devices, its measurement worker and, per zeroing request, a zeroing
// worker on the same devices; only one of them runs at a time.
class OTAMultiDlg : public OTAMultiWindow, public Ui_win_otamulticontav, public Ui_win_otamulticontav_settings
{
    Q_OBJECT
public:
    static constexpr int kChannels = 4;
    static constexpr int kMathChannels = 4;
    static constexpr int kAliasLength = 8;

    using CChannelConfig = COTAMultiChannelConfig;

    struct CMathChannel {
        qint32 sourceA = 0;    // channel number 1..4 of x; 0: off
        qint32 antennaA = 0;   // 0..2
        qint32 sourceB = 0;    // channel index 0..3 of y
        qint32 antennaB = 0;
        qint32 operation = 0;  // 0 sum, 1 difference, 2 ratio
    };

    static const char* const kIcon;

    OTAMultiDlg(QWidget* parent, Qt::WindowFlags flags);

    const QVector<CMathChannel>& mathChannels() const { return maths; }
    QVector<CMathChannel>& mathChannelsForTesting() { return maths; }

public slots:
    void req_datasink_channels() override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;

    void gui_read_settings() override;
    // The shown math channel's definition changed: its row follows.
    void gui_math_changed();
    void gui_transfer_settings();

protected:
    void buildForm() override;
    void showReading(const COTAMultiMeasResult& r, double t) override;
    void clearReadings(CWidgetOTAMulti::CChannelData& row) const override;
    void prepareStart() override;
    void bindExtras() override;
    bool extrasAsShown(CMultiChannelConfig&) const override { return false; }
    void storeShown(const CMultiChannelConfig& shown) override;
    void transferSettings() override { gui_transfer_settings(); }
    const multichannel::ChannelFields& channelFields() const override;

private:
    void updateMathRow(int math, double time);
    void showWaitingMaths() override;
    // Math channel m's row as its sources define it, without reading.
    void showMathDefinition(int m);

    QVector<CMathChannel> maths;
};

#endif
