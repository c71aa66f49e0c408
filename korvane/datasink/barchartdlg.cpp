/*
 * Keeps the latest value and the peak of each chosen slot as bars, and sets the chart's scale.
 * Received values update the bars and ask for a repaint, where repaintWindow derives top and
 * bottom from the highest peak. The level fields set the same two limits through applyLevelFields,
 * after an edit or after settings were read, so the chart shows whichever wrote last. The bars
 * exist apart from the form, so values can arrive before buildForm, which then draws them.
 */
#include "datasink/barchartdlg.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/fieldtable.h"

#include <QComboBox>
#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

using BarChartFields = FieldTable<BarChartState, Ui_win_barchart_settings>;

// The fixed scale: its top and its span, held inside the fields' limits
// when read.
const BarChartFields& fields()
{
    using S = BarChartState;
    using U = Ui_win_barchart_settings;
    using E = BarChartFields::Entry;
    static const BarChartFields t(
        {E(FieldRow("Top", "barchart.val.top", 0, -100, 100, 1, fieldformat::level(2)).readAs(FieldRow::Read::Held))
             .keptIn(&S::top)
             .shownBy(&U::le_top),
         E(FieldRow("Range", "barchart.val.range", 70, 10, 200, 1, fieldformat::decibel(2))
               .readAs(FieldRow::Read::Held))
             .keptIn(&S::range)
             .shownBy(&U::le_range)},
        QStringLiteral("win_barchart_settings"));
    return t;
}

const QString kGroup = QStringLiteral("BarChart");
const QString kPrefix = QStringLiteral("barchart");
constexpr double kDefaultTop = 30;
constexpr double kDefaultBottom = -70;
// The automatic scale: its top never below this, over a fixed span.
constexpr double kLowestAutoTop = -30;
constexpr double kAutoSpan = 100;

// Built on first use, because the BarChartState constructor already needs it for its defaults.
const SettingsTable<BarChartState>& settingsTable()
{
    static const SettingsTable<BarChartState> table = [] {
        SettingsTable<BarChartState> t;
        // As the level fields take them.
        fields().addTo(t);
        t.flag(QStringLiteral("barchart.state.pkhold"), &BarChartState::peakHold, false);
        SinkDisplayDlg::addSourceRows(t, &BarChartState::source, kPrefix, BarChartDlg::kSlots, true);
        return t;
    }();
    return table;
}

DataSinkWindowProfile barChartProfile()
{
    DataSinkWindowProfile p;
    p.context = "BarChartDlg";
    p.name = "Bar Chart";
    p.form = "win_barchart";
    p.settingsForm = "win_barchart_settings";
    p.channelSlots = BarChartDlg::kSlots;
    p.offQuantity = "Off";
    p.measurementLimit = 11;
    return p;
}

} // namespace

BarChartState::BarChartState() { settingsTable().reset(*this); }

BarChartDlg::BarChartDlg(QWidget* parent, Qt::WindowFlags flags)
    : SinkDisplayDlg(parent, flags, barChartProfile())
{
}

void BarChartDlg::buildForm()
{
    Ui_win_barchart::setupUi(this);
    Ui_win_barchart_settings::setupUi(settingsPanel);

    // This scale of 30 down to -70 stays until settings are read, a level is edited or a peak
    // above zero arrives.
    w_barchart->setYDiv(10);
    w_barchart->setYMax(kDefaultTop);
    w_barchart->setYMin(kDefaultBottom);
    w_barchart->setWidth(0);
    w_barchart->setWidthTextVisible(false);
    w_barchart->setAveraging(0);
    w_barchart->setLevelOffset(0);
    w_barchart->setTriggerLevel(0);
    w_barchart->setTriggerLineVisible(false);
    w_barchart->setPeakVisible(true);
    // The display starts with bars of its own; the chart has none yet.
    w_barchart->setData(bars);


    Controls c = formControls(*this, {cb_ch_1, cb_ch_2, cb_ch_3, cb_ch_4, cb_ch_5, cb_ch_6, cb_ch_7, cb_ch_8});
    c.offQuantity = QStringLiteral("Off");
    setUpSink(c);
    bindState();
    binding.showAll();
    connect(pb_resetpk, &QToolButton::clicked, this, &BarChartDlg::gui_resetpk);
    // Values that came before the form.
    if (bars.slotCount > 0)
        repaintWindow();
}

void BarChartDlg::bindState()
{
    fields().bind(BarChartFields::Binder(binding, *this, [this]() -> BarChartState& { return m_state; })
                      .afterEdit([this] { gui_chglevel(); }));
    binding.check(cb_peakhold, m_state.peakHold).edited([this] { gui_pkhold(); });
    // The chart keeps its own scale until settings were read, and from
    // then on its scale follows the values between new levels.
    bindView(w_barchart, [this] {
        // The count of settings reads is part of the comparison, so reading settings again applies
        // the levels even if the numbers are the same. Without the comparison, an edit that only
        // brings a new value could put the scale back to the fields' levels.
        const ChartLevels levels{m_state.top, m_state.range, m_state.peakHold, settingsReads};
        if (settingsReads > 0 && levels != chartLevels) {
            chartLevels = levels;
            applyLevelFields();
            w_barchart->setPeakVisible(m_state.peakHold);
        }
    });
    bindView(l_headline, [this] { l_headline->setText(headline); });
}

BarChartDlg::~BarChartDlg() = default;

void BarChartDlg::slot_datasink_receive_data(const QString& sName, double dData, double)
{
    // Held until the function returns, so the headline and the bars change within the same edit.
    const auto edit = binding.edit();
    DataSinkChannelName name;
    if (!admitValue(sName, dData, &name))
        return;
    if (name.measurement != headline) {
        headline = name.measurement;
    }

    // Only slots with a choice index above 0 get a bar, and the bars are packed without gaps: with
    // just slots 0 and 2 chosen, slotCount is 2 and slot 2 uses bar 1.
    int n = 0;
    for (int k = 0; k < kSlots; ++k)
        n += sinkChannels->choiceIndex(k) > 0 ? 1 : 0;
    bars.slotCount = n;
    // Both lists must have exactly slotCount entries before the loop below indexes them. New
    // entries start at 0, and surplus ones go from the end.
    while (bars.averages.size() < n)
        bars.averages.append(0.0);
    while (bars.peaks.size() < n)
        bars.peaks.append(0.0);
    while (bars.averages.size() > n)
        bars.averages.removeLast();
    while (bars.peaks.size() > n)
        bars.peaks.removeLast();

    int bar = 0;
    for (int k = 0; k < kSlots; ++k) {
        if (sinkChannels->choiceIndex(k) <= 0)
            continue;
        if (sinkChannels->matches(k, name.quantity, name.unit)) {
            bars.averages[bar] = dData;
            // Peaks start at 0, so only a value above 0 can raise one. They are tracked whether or
            // not peak marks are visible.
            if (dData > bars.peaks.at(bar))
                bars.peaks[bar] = dData;
        }
        // Counts chosen slots that did not match as well; otherwise later values would land in the
        // wrong bar.
        ++bar;
    }
    repaintSoon();
}

void BarChartDlg::repaintWindow()
{
    double highest = 0;
    for (double p : qAsConst(bars.peaks))
        highest = std::max(highest, p);
    double top = kDefaultTop;
    double bottom = kDefaultBottom;
    if (highest > 0) {
        const double t = std::ceil((10.0 * std::log10(highest) + 30.0) * 0.1) * 10.0;
        top = std::max(t, kLowestAutoTop);
        bottom = top - kAutoSpan;
    }
    w_barchart->setYMax(top);
    w_barchart->setYMin(bottom);
    w_barchart->setData(bars);
    w_barchart->update();
}

// Reads the fields, not m_state, so they must already show the state when this runs. The range
// counts downwards from the top: 0 and 70 give a scale from 0 to -70.
void BarChartDlg::applyLevelFields()
{
    const double top = le_top->doubleValue();
    w_barchart->setYMax(top);
    w_barchart->setYMin(top - le_range->doubleValue());
    w_barchart->update();
}

void BarChartDlg::gui_chglevel()
{
    applyLevelFields();
}

// Changes visibility only. Switching the marks on shows peaks gathered while they were hidden.
void BarChartDlg::gui_pkhold()
{
    w_barchart->setPeakVisible(m_state.peakHold);
    w_barchart->update();
}

// The next value above 0 becomes its bar's new peak, and the following repaint takes its scale
// from the new peaks.
void BarChartDlg::gui_resetpk()
{
    for (double& p : bars.peaks)
        p = 0.0;
}

void BarChartDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    // Comes after the read, when m_state.source holds the stored choice.
    applySource();
}

void BarChartDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    takeSource();
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}
