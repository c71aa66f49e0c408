#ifndef KVN_DATASINK_ANALYSISDLG_H
#define KVN_DATASINK_ANALYSISDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "ui_win_analysis.h"
#include "ui_win_analysis_settings.h"

#include <array>
#include <functional>
#include <vector>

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

    // The view of a slot, for tests; none until the form is made.
    CWidgetTrend* panel(int slot) const { return panels.at(size_t(slot)); }
    const AnalysisState& state() const { return m_state; }

public slots:
    void slot_clearall();
    void slot_defaultall();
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
    // The panels follow the window's data: emptied, with the slots' units,
    // after each emptying of the values and given the values kept then;
    // back on their default views after each Default All.
    void showPanels();

    AnalysisState m_state;
    // A slot's latest values, at most as many as a panel shows by default:
    // a new one takes the place of the oldest.
    class KeptValues
    {
    public:
        void add(double v);
        void clear();
        // Oldest first.
        template <class F>
        void forEach(F f) const
        {
            for (size_t i = 0; i < ring.size(); ++i)
                f(ring[(next + i) % ring.size()]);
        }

    private:
        std::vector<double> ring;
        size_t next = 0;
    };
    // Each slot's values, whether or not a panel shows them: a panel made
    // late starts from them.
    std::array<KeptValues, kSlots> values;
    // Emptyings of the values and Default Alls asked for so far, and as
    // many as the panels followed.
    int valuesEmptied = 0;
    int panelsEmptied = -1;
    int defaultsAsked = 0;
    int panelsDefaulted = 0;
    std::array<CWidgetTrend*, kSlots> panels{};
    // What the form does with a value a slot took; nothing until it is made.
    std::function<void(int slot, double value)> showTaken = [](int, double) {};
};

#endif
