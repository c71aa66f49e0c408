// The timeslot window's state: its settings groups "Timeslot" and
// "TimeslotView" (times stored in microseconds), the form as a view of it,
// and the numbers as they are sent.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/fieldrow.h"
#include "foundation/sensorlimit.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

// A number of the window: its field, its member in the state with its
// limits and step, and its row (key, default, limits, step, format, name).
struct TimeslotNumber {
    QtNumericEdit* Ui_win_timeslot_settings::*field;
    double TimeslotState::*value;
    TimeslotLimits::Range TimeslotLimits::*range;
    double TimeslotState::*step; // null: no step kept
    // A sensor's limits hold what the field shows, never the choice; the
    // form's own limits hold the choice too.
    bool keepsChoice;
    // Part of the plot's scale, not of the settings sent.
    bool scale;
    FieldRow row;
};

namespace {

const QString kGroup = QStringLiteral("Timeslot");

using S = TimeslotState;
using L = TimeslotLimits;
using U = Ui_win_timeslot_settings;
using N = TimeslotNumber;

FieldRow row(const char* label, const char* key, double def, double lo, double hi, const char* stepKey,
             double stepDef, const QtNumericEdit::Format& format)
{
    return FieldRow::make(QStringLiteral("win_timeslot_settings"), QLatin1String(label), QLatin1String(key), def, lo,
                          hi, stepDef, format, QLatin1String(stepKey));
}

// Times are kept in microseconds.
FieldRow time(const char* label, const char* key, double defUs, double lo, double hi, const char* stepKey,
              double stepUs)
{
    FieldRow r = row(label, key, defUs * 0.000001, lo, hi, stepKey, stepUs * 0.000001, fieldformat::seconds(3));
    r.stored = FieldRow::Stored::Microseconds;
    return r;
}

const TimeslotNumber kNumbers[] = {
    {&U::le_tslot_refpos, &S::referenceLevel, &L::referenceLevel, nullptr, false, true,
     row("Reference", "tsl.val.refpos", 20, -260, 250, nullptr, 1, fieldformat::level(2))},
    {&U::le_tslot_ydiv, &S::levelDivision, &L::levelDivision, nullptr, false, true,
     row("/Div", "tsl.val.ydiv", 10, 0.1, 20, nullptr, 1, fieldformat::decibel(2))},
    {&U::le_tslot_holdoff, &S::holdoff, &L::holdoff, &S::holdoffStep, true, false,
     time("Holdoff", "tsl.val.holdoff", 0, 0, 0.1, "tsl.step.holdoff", 0.1)},
    {&U::le_tslot_dropout, &S::dropout, &L::dropout, &S::dropoutStep, true, false,
     time("Dropout", "tsl.val.droupot", 0.2, 0, 0.1, "tsl.step.droupot", 0.1)},
    {&U::le_tslot_triglev, &S::triggerLevel, &L::triggerLevel, &S::triggerLevelStep, true, false,
     row("Level", "tsl.val.triglev", -10, -300, 300, "tsl.step.triglev", 1, fieldformat::level(2))},
    {&U::le_tslot_hysteresis, &S::hysteresis, &L::hysteresis, &S::hysteresisStep, false, false,
     row("Hysteresis", "tsl.val.hysteresis", 1, 0, 10, "tsl.step.hysteresis", 0.1, fieldformat::decibel(2))},
    {&U::le_tslot_width, &S::width, &L::width, &S::widthStep, true, false,
     time("Width", "tsl.val.width", 576.563, 1e-7, 0.1, "tsl.step.width", 1)},
    {&U::le_tslot_excludestart, &S::excludeStart, &L::excludeStart, &S::excludeStartStep, true, false,
     time("Exclude start", "tsl.val.exclstart", 2, 0, 0.1, "tsl.step.exclstart", 0.1)},
    {&U::le_tslot_excludestop, &S::excludeStop, &L::excludeStop, &S::excludeStopStep, true, false,
     time("Exclude end", "tsl.val.exclstop", 2, 0, 0.1, "tsl.step.exclstop", 0.1)},
    {&U::le_tslot_triggerdelay, &S::triggerDelay, &L::triggerDelay, &S::triggerDelayStep, true, false,
     time("Delay", "tsl.val.delay", 0, 0, 0.1, "tsl.step.delay", 0.1)},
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

// The value as a time field shows it.
double timeShown(double v) { return numberOf(&S::width).row.shown(v); }

double within(double v, const TimeslotLimits::Range& r)
{
    return r.lo <= r.hi ? clampToLimits(v, r.lo, r.hi) : r.lo;
}

// The largest time a time field shows that is below x: the sensor takes
// exclusions only while they leave some of the slot.
double shownBelow(double x)
{
    const double v = timeShown(x);
    if (isBelowLimit(v, x))
        return v;
    // One digit of the three the field shows after its prefix.
    const double a = std::fabs(v);
    const double digit = a < 1e-6 ? 1e-12 : a < 1e-3 ? 1e-9 : a < 1 ? 1e-6 : 1e-3;
    return timeShown(v - digit);
}

const SettingsTable<S>& settingsTable()
{
    static const SettingsTable<S> t = [] {
        SettingsTable<S> t;
        for (const TimeslotNumber& n : kNumbers) {
            if (n.step)
                addSteppedField(t, n.row, n.value, n.step);
            else
                addField(t, n.row, n.value);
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

TimeslotState::TimeslotState()
{
    settingsTable().reset(*this);
}

TimeslotLimits::TimeslotLimits()
{
    for (const TimeslotNumber& n : kNumbers)
        this->*n.range = {n.row.lo, n.row.hi};
    excludeStartTop = numberOf(&S::excludeStart).row.hi;
    excludeStopTop = numberOf(&S::excludeStop).row.hi;
}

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
        FormBinding::Row row =
            bindField(binding, field, n.row, m_state.*n.value, n.step ? &(m_state.*n.step) : nullptr)
                .before([field, &r] { field->setVal(r.lo, r.hi, field->chosenValue()); });
        // A sensor's limits hold what these show, never what was chosen.
        if (n.keepsChoice)
            field->setKeepsChosenValue(true);
        // The exclusions say their holds with the width's (below).
        if (n.keepsChoice && n.value != &S::excludeStart && n.value != &S::excludeStop)
            sayHeldWhenTyped(field);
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
    const double shown = n.row.shown(held);
    return isWithinLimits(shown, r.lo, r.hi) ? shown : held;
}

void TimeslotDlg::limitExclusions()
{
    const double width = sentValue(numberOf(&S::width));
    // The end first: the start gives way to it, as the sensor checks the
    // start against the width less the end.
    const double stop =
        timeShown(within(m_state.excludeStop, {0, std::min(limits.excludeStopTop, shownBelow(width))}));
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
        // One of the two lines at a time.
        if (!isAboveLimit(chosen, r.hi) || isAboveLimit(chosen, e.top)) {
            sayLimited(e.what, false, QString());
            sayLimited(e.field);
            continue;
        }
        sayLimited(e.field->fieldName(), false, QString());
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
    const FieldRow& reference = numberOf(&S::referenceLevel).row;
    limits.referenceLevel = {x + reference.lo, x + reference.hi};
    m_state.referenceLevel = reference.shown(within(m_state.referenceLevel + d, limits.referenceLevel));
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
