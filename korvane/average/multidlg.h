#ifndef KVN_AVERAGE_MULTIDLG_H
#define KVN_AVERAGE_MULTIDLG_H

#include "average/cmeasmulti.h"
#include "average/multichanneldlg.h"
#include "displays/cwidgetmulti.h"
#include "sensor/records/ccontavsettings.h"
#include "ui_win_multicontav.h"
#include "ui_win_multicontav_settings.h"

#include <QString>
#include <QStringList>

#include <array>

class CDeviceVisa;

// A math channel of the multi-channel window: two sources (0 none, else
// the channel's number) and the operation, as the boxes offer them.
struct MultiMathChannel {
    int sourceA = 0;
    int sourceB = 0;
    int operation = 0;
};

using MultiWindow = MultiChannelWindow<CWidgetMulti, CWidgetMulti::CChannelData, CMultiChannelConfig, CMeasMulti>;

// The multi-channel window: continuous average of up to 16 sensors at once,
// one per channel, each with its own parameters, and four math channels
// that combine two channels (sum, difference, ratio, reflection coefficient,
// SWR). It owns the 16 devices, its measurement worker and, per zeroing
// request, a zeroing worker on the same devices; only one of them runs at a
// time. Readings come through the worker's queue every 20 ms; the table is
// redrawn at most every 200 ms and every reading is published.
class MultiDlg : public MultiWindow, public Ui_win_multicontav, public Ui_win_multicontav_settings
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

    int mathSourceOf(int math, bool second) const;
    int mathOperationOf(int math) const;

public slots:
    void req_datasink_channels() override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;

    void gui_read_settings() override;
    void gui_read_settings(int);
    void gui_read_settings(bool);
    void gui_read_settings(double);
    // The shown math channel's definition changed: its row follows.
    void gui_view_changed(int iVal);
    void gui_transfer_settings(MultiDlg::E_IDENT_MODE eIdentify);
    void gui_ident_this();
    void ident_this();
    void ident_off();

protected:
    void buildForm() override;
    void showReading(const CMultiMeasResult& r, double t) override;
    void clearReadings(CWidgetMulti::CChannelData& row) const override;
    void prepareStart() override;
    void bindExtras() override;
    bool extrasAsShown(CMultiChannelConfig& c) const override;
    void storeShown(const CMultiChannelConfig& shown) override;
    void transferSettings() override { gui_transfer_settings(IdentNone); }
    // SQM sensors have a fixed filter and neither duty cycle nor S-parameters.
    bool sensorFixesControls() const override;
    const multichannel::ChannelFields& channelFields() const override;

private:
    void updateMathRow(int math, int channel, double time);
    void showWaitingMaths() override;
    // Math channel m's row as its sources and operation define it, without reading.
    void showMathDefinition(int m);

    // With the channels, what the window keeps apart from its form.
    std::array<MultiMathChannel, kMathChannels> maths{};
};

#endif
