#ifndef KVN_DATASINK_GAUGEDLG_H
#define KVN_DATASINK_GAUGEDLG_H

#include "datasink/sinkdisplaydlg.h"
#include "displays/cwidgetbasicnumeric.h"
#include "ui_win_gauge.h"
#include "ui_win_gauge_settings.h"

#include <array>
#include <functional>


// The gauges' stored settings ("Gauge"): the source, and each gauge's look,
// unit, mean and range, as the gauges had them last.
struct GaugeState {
    SinkSourceState source;
    struct Gauge {
        int mode = 0; // CWidgetBasicNumeric::Mode
        QString unit = QStringLiteral("dBm");
        bool fixedRange = false;
        double rangeMin = -70.0;
        double rangeMax = 30.0;
        double mean = 0.0;
    };
    std::array<Gauge, 4> gauges;
};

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

    // The view of a gauge, for tests; none until the form is made.
    CWidgetBasicNumeric* gauge(int slot) const { return gauges.at(size_t(slot)); }
    const GaugeState& state() const { return m_state; }

public slots:
    void gui_set_autorun();
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;

protected:
    void buildForm() override;
    SinkSourceState& source() override { return m_state.source; }
    void repaintWindow() override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // The gauges show what the settings read last hold, once after each
    // reading (and as they are made): look, unit, mean and range; without
    // settings the readings taken.
    void showGauges();
    // A gauge shows its stored settings: its look, unit, mean and range.
    void showGaugeState(int slot);
    // What the gauge holds now (its mean follows the values; its menu, keys
    // and wheel change look and range) goes to the state.
    void takeGaugeState(int slot);

    GaugeState m_state;
    // Each slot's readings, in the unit shown, whether or not a gauge shows
    // them: a gauge made late starts from all of them.
    std::array<NumericReadings, kSlots> readings;
    // The settings reads the gauges showed.
    int gaugesShown = -1;
    std::array<CWidgetBasicNumeric*, kSlots> gauges{};
    // What the form does with a slot's new reading; nothing until it is
    // made (it starts from all of them then).
    std::function<void(int slot)> showTaken = [](int) {};
};

#endif
