/*
 * Feeds received measurement values to four gauges and keeps the gauges and their stored settings
 * in step. A value that admitValue lets through is converted from W to dBm, enters the readings of
 * each slot that takes it and reaches the gauge through showTaken, which does nothing until
 * buildForm replaces it. The readings live apart from the widgets, so values count before there is
 * a form. State goes both ways: showGaugeState puts the stored look and range into a gauge, and
 * takeGaugeState copies them back after a value, a menu action, a key or the wheel.
 */
#include "datasink/gaugedlg.h"

#include "displays/cwidgetbasicnumeric.h"
#include "foundation/settingsvalues.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QSettings>

#include <cmath>

namespace {

const QString kGroup = QStringLiteral("Gauge");
const QString kPrefix = QStringLiteral("gauge");
const QString kUnitWatt = QStringLiteral("W");
const QString kUnitDbm = QStringLiteral("dBm");

// The per-gauge keys count from 0, the channel keys from 1.
QString gaugeKey(const char* name, int gauge)
{
    return QStringLiteral("gauge.%1.ch%2").arg(QLatin1String(name)).arg(gauge);
}

const SettingsTable<GaugeState>& settingsTable()
{
    static const SettingsTable<GaugeState> table = [] {
        SettingsTable<GaugeState> t;
        SinkDisplayDlg::addSourceRows(t, &GaugeState::source, kPrefix, GaugeDlg::kSlots, true);
        for (int i = 0; i < GaugeDlg::kSlots; ++i) {
            // The gauge's member, in the state and in a const one.
            const auto at = [i](auto member) {
                // The explicit reference return matters: reading the settings must write into the
                // state, not into a copy. The index and member are captured by value because the
                // table outlives the loop.
                return [i, member](auto& st) -> auto& { return st.gauges[size_t(i)].*member; };
            };
            using G = GaugeState::Gauge;
            const G def;
            // A look the gauge does not know would leave it blank.
            t.index(gaugeKey("mode", i), at(&G::mode), def.mode, CWidgetBasicNumeric::Analog + 1)
                .variant(gaugeKey("unit", i), at(&G::unit), def.unit)
                .flag(gaugeKey("afix", i), at(&G::fixedRange), def.fixedRange)
                .real(gaugeKey("amin", i), at(&G::rangeMin), def.rangeMin)
                .real(gaugeKey("amax", i), at(&G::rangeMax), def.rangeMax)
                .real(gaugeKey("aver", i), at(&G::mean), def.mean);
        }
        return t;
    }();
    return table;
}

DataSinkWindowProfile gaugeProfile()
{
    DataSinkWindowProfile p;
    p.context = "GaugeDlg";
    p.name = "Gauge";
    p.form = "win_gauge";
    p.settingsForm = "win_gauge_settings";
    p.startedText = QT_TRANSLATE_NOOP("GaugeDlg", "Enabling gauges.");
    p.stoppedText = QT_TRANSLATE_NOOP("GaugeDlg", "Disabling gauges.");
    p.channelSlots = GaugeDlg::kSlots;
    p.measurementLimit = 11;
    return p;
}

} // namespace

GaugeDlg::GaugeDlg(QWidget* parent, Qt::WindowFlags flags)
    : SinkDisplayDlg(parent, flags, gaugeProfile())
{
}

void GaugeDlg::buildForm()
{
    Ui_win_gauge::setupUi(this);
    Ui_win_gauge_settings::setupUi(settingsPanel);

    const std::array<QWidget*, kSlots> placeholders{w_gauge_1, w_gauge_2, w_gauge_3, w_gauge_4};
    setUpSink(formControls(*this, {cb_ch_1, cb_ch_2, cb_ch_3, cb_ch_4}),
              quadFrames(*this, {placeholders.begin(), placeholders.end()}));
    for (int k = 0; k < kSlots; ++k) {
        auto* g = new CWidgetBasicNumeric(placeholders[size_t(k)]);
        placeInSlot(k, g);
        // A reading rather than dashes until the first value.
        g->setValue(0, QString());
        g->setValid(true);
        gauges[size_t(k)] = g;
        for (QAction* a : {g->digitalAction(), g->analogAction(), g->historicAction(), g->toDefaultAction(),
                           g->autoRangeAction()})
            connect(a, &QAction::triggered, this, [this, k] { takeGaugeState(k); });
        g->installEventFilter(this);
    }
    for (QLabel* l : {l_anlys_1, l_anlys_2, l_anlys_3, l_anlys_4, l_ch_1, l_ch_2, l_ch_3, l_ch_4})
        l->clear();
    connect(pb_autorun, &QToolButton::clicked, this, &GaugeDlg::gui_set_autorun);
    // Comes after the loop, since showGauges dereferences all four gauges.
    bindView(w_gauge_1, [this] { showGauges(); });
    binding.showAll();
    // From now on each reading shows at once: a gauge ranges on every one.
    showTaken = [this](int k) {
        // The readings go to the gauge first: takeGaugeState reads unit and mean back from it and
        // would otherwise store the previous ones.
        gauges[size_t(k)]->showReadings(readings[size_t(k)]);
        takeGaugeState(k);
    };
}

void GaugeDlg::showGauges()
{
    // gaugesShown starts at -1, so the first call gets through even with settingsReads at 0. Later
    // calls do nothing until that count changes.
    if (gaugesShown == settingsReads)
        return;
    gaugesShown = settingsReads;
    for (int k = 0; k < kSlots; ++k) {
        if (settingsReads > 0)
            showGaugeState(k);
        else
            gauges[size_t(k)]->showReadings(readings[size_t(k)]);
        takeGaugeState(k);
    }
}

bool GaugeDlg::eventFilter(QObject* watched, QEvent* e)
{
    // Keys and the wheel change a gauge's look and range once it has
    // handled them.
    if (e->type() == QEvent::Wheel || e->type() == QEvent::KeyPress) {
        for (int k = 0; k < kSlots; ++k) {
            // An event filter runs before the watched widget gets the event, so a direct call
            // would store the look from before the key or wheel step. The queued call runs from
            // the event loop afterwards.
            if (watched == gauges[size_t(k)])
                QMetaObject::invokeMethod(this, [this, k] { takeGaugeState(k); }, Qt::QueuedConnection);
        }
    }
    return SinkDisplayDlg::eventFilter(watched, e);
}

GaugeDlg::~GaugeDlg() = default;

void GaugeDlg::gui_set_autorun() {}

void GaugeDlg::slot_datasink_receive_data(const QString& sName, double dData, double)
{
    DataSinkChannelName name;
    if (!admitValue(sName, dData, &name))
        return;
    double value = dData;
    QString unit = name.unit;
    if (name.unit == kUnitWatt) {
        // 1 W gives 30 dBm and 0.001 W gives 0 dBm; the sign is dropped, so -0.001 W gives 0 dBm
        // too. Exactly 0 would give minus infinity and gets the fixed level instead.
        value = dData == 0.0 ? kZeroPowerLevel : 10.0 * std::log10(std::fabs(dData)) + 30.0;
        unit = kUnitDbm;
    }
    bool taken = false;
    // The search goes on after a hit, because several gauges may show the same channel.
    for (int k = 0; k < kSlots; ++k) {
        if (!slotTakes(k, name))
            continue;
        readings[size_t(k)].take(value, unit);
        showTaken(k);
        taken = true;
    }
    if (taken)
        repaintSoon();
}

void GaugeDlg::repaintWindow()
{
    for (CWidgetBasicNumeric* g : gauges)
        g->update();
}

void GaugeDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    // A gauge starts anew from its saved mean.
    for (int k = 0; k < kSlots; ++k) {
        readings[size_t(k)] = NumericReadings();
        // The saved mean enters as an ordinary first reading, in the saved unit, after the line
        // above has dropped all earlier values.
        readings[size_t(k)].take(m_state.gauges[size_t(k)].mean, m_state.gauges[size_t(k)].unit);
    }
    applySource();
}

void GaugeDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    // Must precede the write, which stores m_state as it stands. The gauges are not asked here:
    // readSettings and takeGaugeState have already filled in their fields.
    takeSource();
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}

void GaugeDlg::showGaugeState(int slot)
{
    CWidgetBasicNumeric* g = gauges[size_t(slot)];
    const GaugeState::Gauge& stored = m_state.gauges[size_t(slot)];
    g->setMode(stored.mode);
    g->showReadings(readings[size_t(slot)]);
    // New readings switch the gauge to automatic ranging: the range comes after them.
    g->m_fixedRange = stored.fixedRange;
    g->m_rangeMin = stored.rangeMin;
    g->m_rangeMax = stored.rangeMax;
    g->update();
}

void GaugeDlg::takeGaugeState(int slot)
{
    // The gauge must exist: there is no null check, so this may run only once buildForm has filled
    // the slot.
    const CWidgetBasicNumeric* g = gauges[size_t(slot)];
    GaugeState::Gauge& stored = m_state.gauges[size_t(slot)];
    stored.mode = g->m_mode;
    stored.unit = g->m_readings.unit;
    stored.fixedRange = g->m_fixedRange;
    stored.rangeMin = g->m_rangeMin;
    stored.rangeMax = g->m_rangeMax;
    stored.mean = g->m_readings.mean;
}
