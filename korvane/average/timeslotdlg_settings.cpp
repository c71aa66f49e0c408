// The timeslot window's state: its settings groups "Timeslot" and
// "TimeslotView" (times stored in microseconds), the form as a view of it,
// and the numbers as they are sent.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/fieldtable.h"
#include "foundation/sensorlimit.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace {

const QString kGroup = QStringLiteral("Timeslot");

using S = TimeslotState;
using L = TimeslotLimits;
using U = Ui_win_timeslot_settings;
using Stored = FieldRow::Stored;
constexpr auto us = FieldRow::microseconds;

} // namespace

// Times are kept in microseconds. The fields whose limits keep the choice
// say the values typed that the limits hold; the exclusions say theirs
// with the width's (sayExclusionsHeld).
const TimeslotFields& TimeslotDlg::fields()
{
    using W = TimeslotDlg;
    using E = TimeslotFields::Entry;
    static const TimeslotFields t(
        {
            E(FieldRow("Reference", "tsl.val.refpos", 20, -260, 250, 1, fieldformat::level(2)))
                .keptIn(&S::referenceLevel)
                .shownBy(&U::le_tslot_refpos)
                .heldIn(&L::referenceLevel)
                .onEdit(&W::scaleEdited),
            E(FieldRow("/Div", "tsl.val.ydiv", 10, 0.1, 20, 1, fieldformat::decibel(2)))
                .keptIn(&S::levelDivision)
                .shownBy(&U::le_tslot_ydiv)
                .heldIn(&L::levelDivision)
                .onEdit(&W::scaleEdited),
            E(FieldRow("Holdoff", "tsl.val.holdoff", us(0), 0, 0.1, us(0.1), fieldformat::seconds(3),
                       "tsl.step.holdoff")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::holdoff)
                .stepIn(&S::holdoffStep)
                .shownBy(&U::le_tslot_holdoff)
                .heldIn(&L::holdoff)
                .keepsChoice()
                .sentTo(&CTimeslotSettings::triggerHoldoff),
            E(FieldRow("Dropout", "tsl.val.droupot", us(0.2), 0, 0.1, us(0.1), fieldformat::seconds(3),
                       "tsl.step.droupot")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::dropout)
                .stepIn(&S::dropoutStep)
                .shownBy(&U::le_tslot_dropout)
                .heldIn(&L::dropout)
                .keepsChoice()
                .enabledWhen(&W::internalTrigger)
                .sentTo(&CTimeslotSettings::triggerDropout),
            E(FieldRow("Level", "tsl.val.triglev", -10, -300, 300, 1, fieldformat::level(2), "tsl.step.triglev"))
                .keptIn(&S::triggerLevel)
                .stepIn(&S::triggerLevelStep)
                .shownBy(&U::le_tslot_triglev)
                .heldIn(&L::triggerLevel)
                .keepsChoice()
                .enabledWhen(&W::internalTrigger)
                .sensorValueIn(&W::sensorTriggerLevel)
                .sentTo(&CTimeslotSettings::triggerLevel),
            E(FieldRow("Hysteresis", "tsl.val.hysteresis", 1, 0, 10, 0.1, fieldformat::decibel(2),
                       "tsl.step.hysteresis"))
                .keptIn(&S::hysteresis)
                .stepIn(&S::hysteresisStep)
                .shownBy(&U::le_tslot_hysteresis)
                .heldIn(&L::hysteresis)
                .enabledWhen(&W::internalTrigger)
                .sentTo(&CTimeslotSettings::triggerHysteresis),
            E(FieldRow("Width", "tsl.val.width", us(576.563), 1e-7, 0.1, us(1), fieldformat::seconds(3),
                       "tsl.step.width")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::width)
                .stepIn(&S::widthStep)
                .shownBy(&U::le_tslot_width)
                .heldIn(&L::width)
                .keepsChoice()
                .onEdit(&W::exclusionsEdited)
                .sentTo(&CTimeslotSettings::slotWidth),
            E(FieldRow("Exclude start", "tsl.val.exclstart", us(2), 0, 0.1, us(0.1), fieldformat::seconds(3),
                       "tsl.step.exclstart")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::excludeStart)
                .stepIn(&S::excludeStartStep)
                .shownBy(&U::le_tslot_excludestart)
                .heldIn(&L::excludeStart)
                .keepsChoice()
                .onEdit(&W::exclusionsEdited)
                .sentTo(&CTimeslotSettings::excludeStart),
            E(FieldRow("Exclude end", "tsl.val.exclstop", us(2), 0, 0.1, us(0.1), fieldformat::seconds(3),
                       "tsl.step.exclstop")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::excludeStop)
                .stepIn(&S::excludeStopStep)
                .shownBy(&U::le_tslot_excludestop)
                .heldIn(&L::excludeStop)
                .keepsChoice()
                .onEdit(&W::exclusionsEdited)
                .sentTo(&CTimeslotSettings::excludeStop),
            E(FieldRow("Delay", "tsl.val.delay", us(0), 0, 0.1, us(0.1), fieldformat::seconds(3), "tsl.step.delay")
                  .storedAs(Stored::Microseconds))
                .keptIn(&S::triggerDelay)
                .stepIn(&S::triggerDelayStep)
                .shownBy(&U::le_tslot_triggerdelay)
                .heldIn(&L::triggerDelay)
                .keepsChoice()
                .sentTo(&CTimeslotSettings::triggerDelay),
        },
        QStringLiteral("win_timeslot_settings"));
    return t;
}

namespace {

const TimeslotFields& fields()
{
    return TimeslotDlg::fields();
}

// The value as a time field shows it.
double timeShown(double v) { return fields().of(&S::width).row.shown(v); }

double within(double v, const FieldRange& r)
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
        fields().addTo(t);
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
    fields().resetLimits(*this);
    // Each exclusion's own top is its row's until a sensor gives its own.
    excludeStartTop = excludeStart.hi;
    excludeStopTop = excludeStop.hi;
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
    for (const auto& e : fields()) {
        if (!e.choiceKept)
            e.value.real(m_state) = within(e.value.get(m_state), limits.*e.range);
    }
    limitExclusions();
    gui_settings_changed();
}

bool TimeslotDlg::internalTrigger() const
{
    // Level, dropout and hysteresis apply to the internal trigger only.
    return triggerSourceCode(m_state.triggerSource, device.isNewGeneration()) == 4;
}

void TimeslotDlg::scaleEdited()
{
    // The plot's scale, not a setting sent.
    gui_view_changed();
}

void TimeslotDlg::exclusionsEdited()
{
    // Each exclusion leaves some of the slot: the others' limits follow.
    {
        const auto edit = binding.edit();
        limitExclusions();
    }
    sayExclusionsHeld();
    gui_settings_changed();
}

void TimeslotDlg::bindFields()
{
    Ui_win_timeslot_settings& f = settingsUi;
    const auto send = [this] { gui_settings_changed(); };
    fields().bind(TimeslotFields::Binder(binding, f, [this]() -> S& { return m_state; })
                      .limitsIn([this]() -> const L& { return limits; })
                      .rulesOf(this)
                      .afterEdit(send));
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
    const double top = sentValue(&S::referenceLevel);
    const double division = sentValue(&S::levelDivision);
    timeslotPlot->setYMax(top);
    timeslotPlot->setYMin(top - 10 * division);
    timeslotPlot->setYDiv(division);
    timeslotPlot->update();
}

double TimeslotDlg::sentValue(double TimeslotState::*member) const
{
    return fields().sent(fields().of(member), m_state, limits, this);
}

void TimeslotDlg::limitExclusions()
{
    const double width = sentValue(&S::width);
    // The end first: the start gives way to it, as the sensor checks the
    // start against the width less the end.
    const double stop =
        timeShown(within(m_state.excludeStop, {0, std::min(limits.excludeStopTop, shownBelow(width))}));
    limits.excludeStart = {0, std::max(0.0, std::min(limits.excludeStartTop, shownBelow(width - stop)))};
    const double start = sentValue(&S::excludeStart);
    limits.excludeStop = {0, std::max(0.0, std::min(limits.excludeStopTop, shownBelow(width - start)))};
}

void TimeslotDlg::sayExclusionsHeld()
{
    const Ui_win_timeslot_settings& f = settingsUi;
    const struct {
        double S::*value;
        double top;
        const QtNumericEdit* field;
        const QtNumericEdit* other;
    } exclusions[] = {
        {&S::excludeStart, limits.excludeStartTop, f.le_tslot_excludestart, f.le_tslot_excludestop},
        {&S::excludeStop, limits.excludeStopTop, f.le_tslot_excludestop, f.le_tslot_excludestart},
    };
    // Each field's name and value as the field writes them.
    const auto named = [](const QtNumericEdit* field, double v) {
        return field->fieldName() + QLatin1Char(' ') + field->formatValue(v).trimmed();
    };
    for (const auto& e : exclusions) {
        const double chosen = m_state.*e.value;
        const FieldRange& r = limits.*fields().of(e.value).range;
        // Beyond what the sensor takes of it alone: the sensor's own line.
        // One of the two lines at a time, under the field's name.
        if (!isAboveLimit(chosen, r.hi) || isAboveLimit(chosen, e.top)) {
            sayLimited(e.field);
            continue;
        }
        sayLimited(e.field,
                   tr("%1: %2 with %3 leaves nothing of %4; %5 is used, the setting is kept.")
                       .arg(e.field->fieldName(), e.field->formatValue(chosen).trimmed(),
                            named(e.other, e.other->doubleValue()),
                            named(f.le_tslot_width, f.le_tslot_width->doubleValue()),
                            e.field->formatValue(e.field->doubleValue()).trimmed()));
    }
}

void TimeslotDlg::sayTypedHold(const QtNumericEdit* field, const QString& line)
{
    // An exclusion the sensor takes alone but the slot leaves no room for
    // is said in the exclusions' own line (sayExclusionsHeld); every other
    // hold, of any field at either limit, in the field's.
    const Ui_win_timeslot_settings& f = settingsUi;
    const bool exclusion = field == f.le_tslot_excludestart || field == f.le_tslot_excludestop;
    if (exclusion) {
        const double top = field == f.le_tslot_excludestart ? limits.excludeStartTop : limits.excludeStopTop;
        const double chosen = field->chosenValue();
        if (isAboveLimit(chosen, field->maximum()) && !isAboveLimit(chosen, top))
            return;
    }
    SensorWindow::sayTypedHold(field, line);
}

void TimeslotDlg::gui_view_changed(double)
{
    // The binding took the scale into the state.
    showScale();
}

bool TimeslotDlg::sendSettings()
{
    fields().fill(settings, m_state, limits, this);
    settings.slotCount = m_state.slotCount;
    settings.triggerSource = triggerSourceCode(m_state.triggerSource, device.isNewGeneration());
    settings.triggerSlope = m_state.triggerSlope == 0 ? 1 : 0;
    // The entries are Off, then the powers of two from 2.
    settings.averageCount = m_state.averaging == 0 ? 1 : 1 << m_state.averaging;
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
    const FieldRow& reference = fields().of(&S::referenceLevel).row;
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

void TimeslotDlg::sensorNotMeasured()
{
    limits = TimeslotLimits();
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
}

void TimeslotDlg::takeTriggerRange(double level, double min, double max)
{
    const auto edit = binding.edit();
    limits.triggerLevel = {min, max};
    // What the sensor made of the level is its limit, not the user's choice.
    sensorTriggerLevel = level;
}
