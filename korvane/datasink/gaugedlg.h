#ifndef KVN_DATASINK_GAUGEDLG_H
#define KVN_DATASINK_GAUGEDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "ui_win_gauge.h"
#include "ui_win_gauge_settings.h"

#include <array>

class CWidgetBasicNumeric;

// The gauges ("Gauge"): the latest value of up to four published quantities
// of one measurement, each on a readout that its own menu switches between
// digital, analog and historic. Powers in W are shown in dBm. The window
// keeps each gauge's look, unit, mean and range in its settings.
class GaugeDlg : public SinkDisplayDlg, public Ui_win_gauge, public Ui_win_gauge_settings
{
    Q_OBJECT
public:
    static constexpr int kSlots = 4;
    // Shown for a power of exactly 0 W.
    static constexpr double kZeroPowerLevel = -199.99;

    GaugeDlg(QWidget* parent, Qt::WindowFlags flags);
    ~GaugeDlg() override;

    CWidgetBasicNumeric* gauge(int slot) const
    {
        const_cast<GaugeDlg*>(this)->ensureForm();
        return gauges.at(size_t(slot));
    }

public slots:
    void gui_set_autorun();
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;

protected:
    void buildForm() override;
    void readFormSettings(QSettings* s) override;
    void writeFormSettings(QSettings* s) override;
    void repaintWindow() override;

private:
    std::array<CWidgetBasicNumeric*, kSlots> gauges{};
};

#endif
