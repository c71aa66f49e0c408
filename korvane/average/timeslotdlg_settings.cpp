// The timeslot window's state: its settings groups "Timeslot" and
// "TimeslotView" (times stored in microseconds), the form as a view of it,
// and the numbers as they are sent.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/sensorlimit.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

// A number of the window: its field, its member in the state with its
// limits and keys, and how the field writes it.
struct TimeslotNumber {
    enum Kind { Time, Decibel, Level };
    QtNumericEdit* Ui_win_timeslot_settings::*field;
    double TimeslotState::*value;
    TimeslotLimits::Range TimeslotLimits::*range;
    const char* valueKey;
    double valueDefault; // in the stored unit
    double TimeslotState::*step; // null: no step kept
    const char* stepKey;
    double stepDefault;
    Kind kind;
    // A sensor's limits hold what the field shows, never the choice; the
    // form's own limits hold the choice too.
    bool keepsChoice;
    // Part of the plot's scale, not of the settings sent.
    bool scale;
};

namespace {

const QString kGroup = QStringLiteral("Timeslot");

using S = TimeslotState;
using L = TimeslotLimits;
using U = Ui_win_timeslot_settings;
using N = TimeslotNumber;

const TimeslotNumber kNumbers[] = {
    {&U::le_tslot_refpos, &S::referenceLevel, &L::referenceLevel, "tsl.val.refpos", 20, nullptr, nullptr, 0, N::Level,
     false, true},
    {&U::le_tslot_ydiv, &S::levelDivision, &L::levelDivision, "tsl.val.ydiv", 10, nullptr, nullptr, 0, N::Decibel,
     false, true},
    {&U::le_tslot_holdoff, &S::holdoff, &L::holdoff, "tsl.val.holdoff", 0, &S::holdoffStep, "tsl.step.holdoff", 0.1,
     N::Time, true, false},
    {&U::le_tslot_dropout, &S::dropout, &L::dropout, "tsl.val.droupot", 0.2, &S::dropoutStep, "tsl.step.droupot", 0.1,
     N::Time, true, false},
    {&U::le_tslot_triglev, &S::triggerLevel, &L::triggerLevel, "tsl.val.triglev", -10, &S::triggerLevelStep,
     "tsl.step.triglev", 1, N::Level, true, false},
    {&U::le_tslot_hysteresis, &S::hysteresis, &L::hysteresis, "tsl.val.hysteresis", 1, &S::hysteresisStep,
     "tsl.step.hysteresis", 0.1, N::Decibel, false, false},
    {&U::le_tslot_width, &S::width, &L::width, "tsl.val.width", 576.563, &S::widthStep, "tsl.step.width", 1, N::Time,
     true, false},
    {&U::le_tslot_excludestart, &S::excludeStart, &L::excludeStart, "tsl.val.exclstart", 2, &S::excludeStartStep,
     "tsl.step.exclstart", 0.1, N::Time, true, false},
    {&U::le_tslot_excludestop, &S::excludeStop, &L::excludeStop, "tsl.val.exclstop", 2, &S::excludeStopStep,
     "tsl.step.exclstop", 0.1, N::Time, true, false},
    {&U::le_tslot_triggerdelay, &S::triggerDelay, &L::triggerDelay, "tsl.val.delay", 0, &S::triggerDelayStep,
     "tsl.step.delay", 0.1, N::Time, true, false},
};

// The number kept in that member.
const TimeslotNumber& numberOf(double TimeslotState::*value)
{
    for (const TimeslotNumber& n : kNumbers) {
        if (n.value == value)
            return n;
    }
    Q_UNREACHABLE();
    return kNumbers[0];
}

const TimeslotNumber& triggerLevelNumber() { return numberOf(&S::triggerLevel); }

// A time in seconds times 1e6 differs from the microseconds it was read
// from in the last digits, which would move the file at every exit; what
// the file holds has at most 15 significant digits.
double stored(const TimeslotNumber& n, double v)
{
    return n.kind == N::Time ? QString::number(v * 1000000.0, 'g', 15).toDouble() : v;
}

double fromStore(const TimeslotNumber& n, double v)
{
    return n.kind == N::Time ? v * 0.000001 : v;
}

const QtNumericEdit::Format& format(TimeslotNumber::Kind kind)
{
    static const QtNumericEdit::Format formats[] = {
        [] {
            QtNumericEdit::Format f;
            f.unit = QStringLiteral("s");
            f.decimals = 3;
            return f;
        }(),
        [] {
            QtNumericEdit::Format f;
            f.unit = QStringLiteral("dB");
            f.prefixesEnabled = false;
            f.decimals = 2;
            return f;
        }(),
        [] {
            QtNumericEdit::Format f;
            f.unit = QStringLiteral("dBm");
            f.prefixesEnabled = false;
            f.decimals = 2;
            return f;
        }(),
    };
    return formats[kind];
}

// The value as a field of that kind shows it.
double asShown(double v, TimeslotNumber::Kind kind)
{
    const QtNumericEdit::Format& f = format(kind);
    double shown = v;
    if (!QtNumericEdit::parseNumber(QtNumericEdit::formatNumber(v, f, false), f, shown))
        shown = v;
    return shown;
}

double within(double v, const TimeslotLimits::Range& r)
{
    return r.lo <= r.hi ? clampToLimits(v, r.lo, r.hi) : r.lo;
}

// The largest time a time field shows that is below x: the sensor takes
// exclusions only while they leave some of the slot.
double shownBelow(double x)
{
    const double v = asShown(x, TimeslotNumber::Time);
    if (isBelowLimit(v, x))
        return v;
    // One digit of the three the field shows after its prefix.
    const double a = std::fabs(v);
    const double digit = a < 1e-6 ? 1e-12 : a < 1e-3 ? 1e-9 : a < 1 ? 1e-6 : 1e-3;
    return asShown(v - digit, TimeslotNumber::Time);
}

const SettingsTable<S>& settingsTable()
{
    static const SettingsTable<S> t = [] {
        SettingsTable<S> t;
        for (const TimeslotNumber& n : kNumbers) {
            const QString key = QLatin1String(n.valueKey);
            t.custom(
                key,
                [&n, key](const QSettings& s, S& st) {
                    st.*n.value = fromStore(n, settingsDouble(&s, key, n.valueDefault));
                },
                [&n, key](QSettings& s, const S& st) { s.setValue(key, stored(n, st.*n.value)); },
                [&n](S& st) { st.*n.value = fromStore(n, n.valueDefault); });
            if (!n.step)
                continue;
            const QString stepKey = QLatin1String(n.stepKey);
            t.custom(
                stepKey,
                [&n, stepKey](const QSettings& s, S& st) {
                    // A step of nothing is refused: the one before stays.
                    const double step = fromStore(n, settingsDouble(&s, stepKey, n.stepDefault));
                    if (std::fabs(step) > 1e-12)
                        st.*n.step = step;
                },
                [&n, stepKey](QSettings& s, const S& st) { s.setValue(stepKey, stored(n, st.*n.step)); },
                [&n](S& st) { st.*n.step = fromStore(n, n.stepDefault); });
        }
        // An entry of a box: one the box does not have reads as the default.
        t.index(QStringLiteral("tsl.index.trgsrc"), &S::triggerSource, 0, 4)
            .index(QStringLiteral("tsl.index.trgslp"), &S::triggerSlope, 0, 2)
            .index(QStringLiteral("tsl.index.avg"), &S::averaging, 4, 8);
        t.integer(QStringLiteral("tsl.val.count"), &S::slotCount, 8, 1, 16);
        t.flag(QStringLiteral("tsl.aver.vis"), &S::averagingShown, true);
        t.flag(QStringLiteral("tsl.scale.vis"), &S::scalingShown, true);
        t.flag(QStringLiteral("tsl.timing.vis"), &S::timingShown, true);
        t.flag(QStringLiteral("tsl.trigger.vis"), &S::triggerShown, true);
        return t;
    }();
    return t;
}

} // namespace

void TimeslotDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
    CWidgetTimeslot::writeMarkerPlaces(s, m_state.markers);
}

void TimeslotDlg::readSettings(QSettings* s)
{
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    m_state.markers = CWidgetTimeslot::readMarkerPlaces(s);
    // A level read is a choice: what the sensor made of the last goes.
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
    // The form's own limits hold what they do not leave to a sensor.
    for (const TimeslotNumber& n : kNumbers) {
        if (!n.keepsChoice)
            m_state.*n.value = within(m_state.*n.value, limits.*n.range);
    }
    limitExclusions();
    gui_settings_changed();
}

void TimeslotDlg::bindFields()
{
    Ui_win_timeslot_settings& f = settingsUi;
    const auto send = [this] { gui_settings_changed(); };
    for (const TimeslotNumber& n : kNumbers) {
        QtNumericEdit* field = f.*n.field;
        const TimeslotLimits::Range& r = limits.*n.range;
        FormBinding::Row row = binding.number(field, m_state.*n.value).before([field, &r] {
            field->setVal(r.lo, r.hi, field->chosenValue());
        });
        if (&n == &triggerLevelNumber()) {
            // What the sensor made of the level shows until the choice or
            // the limits change; a choice of the user's replaces it.
            row.shows([this] { return std::isfinite(sensorTriggerLevel) ? sensorTriggerLevel : m_state.triggerLevel; })
                .edited([this] {
                    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
                    gui_settings_changed();
                });
        } else if (n.scale) {
            row.edited([this] { gui_view_changed(); });
        } else if (n.value == &S::width || n.value == &S::excludeStart || n.value == &S::excludeStop) {
            // Each exclusion leaves some of the slot: the others' limits follow.
            row.edited([this] {
                {
                    const auto edit = binding.edit();
                    limitExclusions();
                }
                sayExclusionsHeld();
                gui_settings_changed();
            });
        } else {
            row.edited(send);
        }
        // Level, dropout and hysteresis apply to the internal trigger only.
        if (n.value == &S::triggerLevel || n.value == &S::dropout || n.value == &S::hysteresis)
            row.enabledWhen([this] { return triggerSourceCode(m_state.triggerSource, device.isNewGeneration()) == 4; });
        if (n.step)
            binding.step(field, m_state.*n.step);
    }
    binding.index(f.cb_tslot_trgsrc, m_state.triggerSource).edited(send);
    binding.index(f.cb_tslot_trgslope, m_state.triggerSlope).edited(send);
    binding.index(f.cb_tslot_averaging, m_state.averaging).edited(send);
    binding.spin(f.sb_tslot_count, m_state.slotCount).edited(send);
    binding.check(f.tb_averaging, m_state.averagingShown).follow([this] { gui_show_averaging(); });
    binding.check(f.tb_scaling, m_state.scalingShown).follow([this] { gui_show_scaling(); });
    binding.check(f.tb_timing, m_state.timingShown).follow([this] { gui_show_timing(); });
    binding.check(f.tb_trigger, m_state.triggerShown).follow([this] { gui_show_trigger(); });
    binding.custom(
        timeslotPlot,
        [this] {
            timeslotPlot->setMarkerPlaces(m_state.markers);
            timeslotPlot->setLevelOffset(dOffset);
            showScale();
            return false;
        },
        [this] { m_state.markers = timeslotPlot->markerPlaces(); },
        [this](QObject* context, const FormBinding::Notify& changed) {
            connect(timeslotPlot, &CWidgetTimeslot::markers_placed, context, changed);
        });
}

void TimeslotDlg::showScale()
{
    const double top = sentValue(numberOf(&S::referenceLevel));
    const double division = sentValue(numberOf(&S::levelDivision));
    timeslotPlot->setYMax(top);
    timeslotPlot->setYMin(top - 10 * division);
    timeslotPlot->setYDiv(division);
    timeslotPlot->update();
}

double TimeslotDlg::sentValue(const TimeslotNumber& n) const
{
    double v = m_state.*n.value;
    if (&n == &triggerLevelNumber() && std::isfinite(sensorTriggerLevel))
        v = sensorTriggerLevel;
    // A limit stated in more digits than the field shows is sent as it is.
    const TimeslotLimits::Range& r = limits.*n.range;
    const double held = within(v, r);
    const double shown = asShown(held, n.kind);
    return isWithinLimits(shown, r.lo, r.hi) ? shown : held;
}

void TimeslotDlg::limitExclusions()
{
    const double width = sentValue(numberOf(&S::width));
    // The end first: the start gives way to it, as the sensor checks the
    // start against the width less the end.
    const double stop =
        asShown(within(m_state.excludeStop, {0, std::min(limits.excludeStopTop, shownBelow(width))}), N::Time);
    limits.excludeStart = {0, std::max(0.0, std::min(limits.excludeStartTop, shownBelow(width - stop)))};
    const double start = sentValue(numberOf(&S::excludeStart));
    limits.excludeStop = {0, std::max(0.0, std::min(limits.excludeStopTop, shownBelow(width - start)))};
}

void TimeslotDlg::sayExclusionsHeld()
{
    const Ui_win_timeslot_settings& f = settingsUi;
    const struct {
        double S::*value;
        double top;
        const QtNumericEdit* field;
        QString what;
        const QtNumericEdit* other;
        QString otherWhat;
    } exclusions[] = {
        {&S::excludeStart, limits.excludeStartTop, f.le_tslot_excludestart, tr("exclude start"), f.le_tslot_excludestop,
         tr("exclude end")},
        {&S::excludeStop, limits.excludeStopTop, f.le_tslot_excludestop, tr("exclude end"), f.le_tslot_excludestart,
         tr("exclude start")},
    };
    for (const auto& e : exclusions) {
        const double chosen = m_state.*e.value;
        const TimeslotLimits::Range& r = limits.*numberOf(e.value).range;
        // Beyond what the sensor takes of it alone: the sensor's own line.
        if (!isAboveLimit(chosen, r.hi) || isAboveLimit(chosen, e.top)) {
            sayLimited(e.field, e.what);
            continue;
        }
        sayLimited(e.what, true,
                   tr("the %1 %2 with the %3 %4 leaves nothing of the slot width %5; %6 is used, the setting is kept.")
                       .arg(e.what, e.field->formatValue(chosen).trimmed(), e.otherWhat,
                            e.other->formatValue(e.other->doubleValue()).trimmed(),
                            f.le_tslot_width->formatValue(f.le_tslot_width->doubleValue()).trimmed(),
                            e.field->formatValue(e.field->doubleValue()).trimmed()));
    }
}

void TimeslotDlg::gui_view_changed(double)
{
    // The binding took the scale into the state.
    showScale();
}

bool TimeslotDlg::sendSettings()
{
    settings.slotCount = m_state.slotCount;
    settings.slotWidth = sentValue(numberOf(&S::width));
    settings.excludeStart = sentValue(numberOf(&S::excludeStart));
    settings.excludeStop = sentValue(numberOf(&S::excludeStop));
    settings.triggerDelay = sentValue(numberOf(&S::triggerDelay));
    settings.triggerSource = triggerSourceCode(m_state.triggerSource, device.isNewGeneration());
    settings.triggerSlope = m_state.triggerSlope == 0 ? 1 : 0;
    // The entries are Off, then the powers of two from 2.
    settings.averageCount = m_state.averaging == 0 ? 1 : 1 << m_state.averaging;
    settings.triggerHoldoff = sentValue(numberOf(&S::holdoff));
    settings.triggerDropout = sentValue(numberOf(&S::dropout));
    settings.triggerLevel = sentValue(triggerLevelNumber());
    settings.triggerHysteresis = sentValue(numberOf(&S::hysteresis));
    settings.frequency = sensorFrequency();
    settings.offset = dOffset;
    copyCorrections(settings);
    measThread->setSettings(settings);
    ++handOverCount;
    return true;
}

void TimeslotDlg::showSentSettings()
{
    timeslotPlot->setWidth(settings.slotWidth);
    timeslotPlot->setAveraging(settings.averageCount);
    timeslotPlot->setLevelOffset(dOffset);
    timeslotPlot->setTriggerLevel(settings.triggerLevel);
    timeslotPlot->update();
}

void TimeslotDlg::moveLevelsByOffset(double x)
{
    const auto edit = binding.edit();
    const double d = x - dOffset;
    // The trigger level is chosen with the offset: limits and choice move
    // together, so the choice is shifted once and never held on the way.
    limits.triggerLevel.lo += d;
    limits.triggerLevel.hi += d;
    m_state.triggerLevel += d;
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
    limits.referenceLevel = {x - 260, x + 250};
    m_state.referenceLevel = asShown(within(m_state.referenceLevel + d, limits.referenceLevel), N::Level);
    dOffset = x;
    gui_settings_changed();
}

void TimeslotDlg::takeSensorLimits()
{
    limits.width = {device.getMinTimeslotWidth(), 0.1};
    limits.excludeStartTop = 0.1;
    limits.excludeStopTop = device.getMaxExcludeTime();
    limitExclusions();
    limits.triggerDelay = {0, 1};
    limits.holdoff = {0, 1};
    limits.dropout = {0, 1};
    limits.triggerLevel = {device.getMinTriggerLevel() + dOffset, device.getMaxTriggerLevel() + dOffset};
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
}

void TimeslotDlg::takeTriggerRange(double level, double min, double max)
{
    const auto edit = binding.edit();
    limits.triggerLevel = {min, max};
    // What the sensor made of the level is its limit, not the user's choice.
    sensorTriggerLevel = level;
}
