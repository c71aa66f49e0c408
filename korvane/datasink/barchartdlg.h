#ifndef KVN_DATASINK_BARCHARTDLG_H
#define KVN_DATASINK_BARCHARTDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "sensor/records/ctimeslotsettings.h"
#include "ui_win_barchart.h"
#include "ui_win_barchart_settings.h"

// The bar chart's stored settings ("BarChart"): the level fields' top and
// range, peak hold and the source.
struct BarChartState {
    // As the settings table resets it: the scale's numbers from their entries.
    BarChartState();
    double top{};
    double range{};
    bool peakHold = false;
    SinkSourceState source;
};

// The bar chart ("Bar Chart"): up to eight published quantities of one
// measurement as bars with peak marks on a level scale in dBm. Values and
// peaks are kept as received (watts for powers); while values arrive the
// scale follows the highest peak.
class BarChartDlg : public SinkDisplayDlg, public Ui_win_barchart, public Ui_win_barchart_settings
{
    Q_OBJECT
public:
    static constexpr int kSlots = 8;

    BarChartDlg(QWidget* parent, Qt::WindowFlags flags);
    ~BarChartDlg() override;

    // The data handed to the bar display at its repaints.
    const CTimeslotResult& barRecord() const { return bars; }
    const BarChartState& state() const { return m_state; }

public slots:
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;
    void gui_chglevel();
    void gui_pkhold();
    void gui_resetpk();
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;

protected:
    void buildForm() override;
    SinkSourceState& source() override { return m_state.source; }
    // Top and bottom from the highest peak; then hands the bars over.
    void repaintWindow() override;

private:
    // The level fields, the peak hold box and the chart bound to the state.
    void bindState();
    void applyLevelFields();

    BarChartState m_state;
    // The levels the chart took last (after settings were read as often),
    // so that the window's other changes leave its scale as the values set it.
    struct ChartLevels {
        double top = 0.0;
        double range = 0.0;
        bool peakHold = false;
        int reads = -1;
        bool operator!=(const ChartLevels& o) const
        {
            return top != o.top || range != o.range || peakHold != o.peakHold || reads != o.reads;
        }
    };
    ChartLevels chartLevels;
    CTimeslotResult bars;
    // The measurement of the latest value taken.
    QString headline;
};

#endif
