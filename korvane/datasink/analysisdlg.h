#ifndef KVN_DATASINK_ANALYSISDLG_H
#define KVN_DATASINK_ANALYSISDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "ui_win_analysis.h"
#include "ui_win_analysis_settings.h"

#include <QVector>

#include <array>

class CWidgetTrend;

// The analysis panels' stored settings ("Analysis"): the source only.
struct AnalysisState {
    SinkSourceState source;
};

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

    // The view of a slot, for tests (with the form made).
    CWidgetTrend* panel(int slot) const { return withForm(this)->panels.at(size_t(slot)); }

public slots:
    void slot_clearall();
    void slot_defaultall();
    void configure_panel() override;
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;

protected:
    void buildForm() override;
    SinkSourceState& source() override { return m_state.source; }
    void beginRun() override;
    void slotsChanged() override;
    void repaintWindow() override;

private:
    AnalysisState m_state;
    // The values of each slot that came while there was no form (as many
    // as a panel keeps at most); the panels take them once made.
    std::array<QVector<double>, kSlots> pending;
    std::array<CWidgetTrend*, kSlots> panels{};
};

#endif
