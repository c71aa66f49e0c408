#ifndef KVN_DATASINK_ANALYSISDLG_H
#define KVN_DATASINK_ANALYSISDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "ui_win_analysis.h"
#include "ui_win_analysis_settings.h"

#include <array>

class CWidgetTrend;

// The analysis panels ("Analysis"): the distribution of up to four published
// quantities of one measurement, each collected by a trend panel shown as a
// histogram or a normal quantiles plot. Levels in "dBm" and "dB" are turned
// back into linear values, so that every panel holds linear values.
class AnalysisDlg : public SinkDisplayDlg, public Ui_win_analysis, public Ui_win_analysis_settings
{
    Q_OBJECT
public:
    static constexpr int kSlots = 4;

    AnalysisDlg(QWidget* parent, Qt::WindowFlags flags);
    ~AnalysisDlg() override;

    CWidgetTrend* panel(int slot) const
    {
        const_cast<AnalysisDlg*>(this)->ensureForm();
        return panels.at(size_t(slot));
    }

public slots:
    void slot_clearall();
    void slot_defaultall();
    void configure_panel() override;
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;

protected:
    void buildForm() override;
    void readFormSettings(QSettings* s) override;
    void writeFormSettings(QSettings* s) override;
    void beginRun() override;
    void repaintWindow() override;

private:
    std::array<CWidgetTrend*, kSlots> panels{};
};

#endif
