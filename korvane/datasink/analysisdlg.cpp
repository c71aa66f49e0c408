/*
 * Turns published readings of up to four slots into linear values and shows their distribution.
 * The receive slot stores a value with each slot that takes it and passes it to that slot's panel
 * through showTaken, which does nothing until buildForm sets it. Emptying and Default All change
 * no panel directly: they raise counters, and showPanels compares these with the counts the panels
 * last followed. That keeps the data side independent of the form, and a form built late catches
 * up from the kept values.
 */
#include "datasink/analysisdlg.h"

#include "displays/cwidgettrend.h"

#include <QComboBox>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

const QString kGroup = QStringLiteral("Analysis");
const QString kPrefix = QStringLiteral("analysis");
constexpr int kHistogram = 1;
constexpr int kDefaultLength = 1000;
constexpr size_t kValuesKept = kDefaultLength;

const SettingsTable<AnalysisState>& settingsTable()
{
    static const SettingsTable<AnalysisState> table = [] {
        SettingsTable<AnalysisState> t;
        SinkDisplayDlg::addSourceRows(t, &AnalysisState::source, kPrefix, AnalysisDlg::kSlots, true);
        return t;
    }();
    return table;
}

DataSinkWindowProfile analysisProfile()
{
    DataSinkWindowProfile p;
    p.context = "AnalysisDlg";
    p.name = "Analysis";
    p.form = "win_analysis";
    p.settingsForm = "win_analysis_settings";
    p.startedText = QT_TRANSLATE_NOOP("AnalysisDlg", "Starting analysis.");
    p.stoppedText = QT_TRANSLATE_NOOP("AnalysisDlg", "Stopping analysis.");
    p.channelSlots = AnalysisDlg::kSlots;
    p.measurementLimit = 11;
    return p;
}

} // namespace

AnalysisDlg::AnalysisDlg(QWidget* parent, Qt::WindowFlags flags)
    : SinkDisplayDlg(parent, flags, analysisProfile())
{
}

void AnalysisDlg::buildForm()
{
    // Both form bases bring a setupUi, so each call has to name its base.
    Ui_win_analysis::setupUi(this);
    Ui_win_analysis_settings::setupUi(settingsPanel);

    const std::array<QWidget*, kSlots> placeholders{w_anlys_1, w_anlys_2, w_anlys_3, w_anlys_4};
    setUpSink(formControls(*this, {cb_ch_1, cb_ch_2, cb_ch_3, cb_ch_4}),
              quadFrames(*this, {placeholders.begin(), placeholders.end()}));
    for (int k = 0; k < kSlots; ++k) {
        auto* p = new CWidgetTrend(placeholders[size_t(k)]);
        placeInSlot(k, p);
        // Histogram and normal quantiles only.
        p->setPeakShown(false);
        p->setView(kHistogram);
        p->setHistoryLength(kDefaultLength);
        p->setTrendHidden(true);
        panels[size_t(k)] = p;
    }
    for (QLabel* l : {l_anlys_1, l_anlys_2, l_anlys_3, l_anlys_4})
        l->clear();
    connect(pb_clearall, &QPushButton::clicked, this, &AnalysisDlg::slot_clearall);
    connect(pb_defaultall, &QPushButton::clicked, this, &AnalysisDlg::slot_defaultall);
    bindView(w_anlys_1, [this] { showPanels(); });
    binding.showAll();
    // Set after the first showing of the views; values received earlier reach the panels through
    // the replay in showPanels.
    showTaken = [this](int k, double value) { panels[size_t(k)]->addValues(value, 0); };
}

AnalysisDlg::~AnalysisDlg() = default;

void AnalysisDlg::showPanels()
{
    // panelsEmptied starts at -1 and valuesEmptied at 0, so the first call always enters here and
    // fills the new panels.
    if (panelsEmptied != valuesEmptied) {
        panelsEmptied = valuesEmptied;
        for (int k = 0; k < kSlots; ++k) {
            CWidgetTrend* p = panels[size_t(k)];
            QString unit = sinkChannels->unitOf(k);
            if (unit == QLatin1String("1"))
                unit.clear();
            p->setUnit(unit);
            // Clear has to precede the replay. A value received since the emptying may already be
            // in the panel and is among the kept ones too, so it would count twice.
            p->Clear();
            values[size_t(k)].forEach([p](double v) { p->addValues(v, 0); });
        }
    }
    // Default All resets view and length but leaves the kept values alone.
    if (panelsDefaulted != defaultsAsked) {
        panelsDefaulted = defaultsAsked;
        for (CWidgetTrend* p : panels) {
            p->setView(kHistogram);
            p->setHistoryLength(kDefaultLength);
        }
    }
}

void AnalysisDlg::beginRun()
{
    // The form follows as the run starts.
    slotsChanged();
}

// Raising the counter is what tells showPanels to empty the panels; clearing the values alone
// would leave the old distribution on display.
void AnalysisDlg::slotsChanged()
{
    for (KeptValues& v : values)
        v.clear();
    ++valuesEmptied;
}

void AnalysisDlg::slot_clearall()
{
    const auto edit = binding.edit();
    slotsChanged();
}

void AnalysisDlg::slot_defaultall()
{
    const auto edit = binding.edit();
    ++defaultsAsked;
}

void AnalysisDlg::slot_datasink_receive_data(const QString& sName, double dData, double)
{
    DataSinkChannelName name;
    if (!admitValue(sName, dData, &name))
        return;
    // 30 dBm becomes 1 and 0 dBm becomes 0.001, while 10 dB becomes 10. A level of 416 dBm gives
    // about 4e38, above the float limit of about 3.4e38, and is dropped. The range test is a
    // negated "<=" so that NaN fails it too.
    double value = dData;
    if (name.unit == QLatin1String("dBm"))
        value = std::pow(10.0, (dData - 30.0) / 10.0);
    else if (name.unit == QLatin1String("dB"))
        value = std::pow(10.0, dData / 10.0);
    // The panels keep floats: a level whose linear value is beyond them
    // would be an infinity in a histogram.
    if (!(std::fabs(value) <= double(std::numeric_limits<float>::max())))
        return;
    bool taken = false;
    // The loop does not stop at the first match: slots set to the same quantity each get the
    // value.
    for (int k = 0; k < kSlots; ++k) {
        if (!slotTakes(k, name))
            continue;
        values[size_t(k)].add(value);
        showTaken(k, value);
        taken = true;
    }
    if (taken)
        repaintSoon();
}

// While the ring grows, next stays 0 and the oldest value is at index 0. Once full, next marks the
// oldest: value 1001 overwrites index 0, next becomes 1, and forEach then starts at value 2.
void AnalysisDlg::KeptValues::add(double v)
{
    if (ring.size() < kValuesKept) {
        ring.push_back(v);
        return;
    }
    ring[next] = v;
    if (++next == kValuesKept)
        next = 0;
}

void AnalysisDlg::KeptValues::clear()
{
    ring.clear();
    // A leftover position would make forEach start in the middle of the refilled ring and lose the
    // oldest-first order.
    next = 0;
}

void AnalysisDlg::repaintWindow()
{
    for (CWidgetTrend* p : panels)
        p->update();
}

void AnalysisDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    applySource();
}

void AnalysisDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    takeSource();
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}
