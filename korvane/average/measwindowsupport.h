#ifndef KVN_AVERAGE_MEASWINDOWSUPPORT_H
#define KVN_AVERAGE_MEASWINDOWSUPPORT_H

// Pieces of the average-power windows: the debug option flags, the
// averaging and aperture controls of the continuous-average settings panels
// and a few display rules.

#include "foundation/fieldtable.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"
#include "sensor/records/ccontavsettings.h"
#include "windowbase/debugoptions.h"
#include "windowbase/zeroled.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <type_traits>
#include <vector>

class CDeviceVisa;
class CDeviceWmxZ;
class FormBinding;
class QCheckBox;
class QComboBox;
class QLabel;
class QSettings;
class QToolButton;
class QWidget;
class QtNumericEdit;

namespace measwindow {

extern const char* const kWarningSound;

} // namespace measwindow

// "<prefix>fastmode" and "<prefix>cmd" (keys matched as substrings without
// regard to case): the fast-poll flag (on unless a value reads 0) and the
// extra commands, joined by ";" in the order of the lines.
void readFastModeOptions(const QStringList& lines, const QString& prefix, bool* fastMode, QString* extraCommands);

// The largest averaging exponent offered; beyond it the counts leave 32 bits.
constexpr int kMaxAverageExponent = 30;

// Powers of two from 1 to 2^maxExponent (at most 2^30), the first with a
// grey, the others with a green LED; the selected index is kept when it
// still exists, else the last is chosen.
// The index chosen (by the user or the settings) is kept apart from the
// one shown, which the sensor's entries may hold lower.
void fillAveragingCounts(QComboBox* box, int maxExponent);
// The user's picks of the box become its chosen index.
void keepChosenIndex(QComboBox* box);
// Chooses the index and shows it as far as the box's entries reach; a
// negative index leaves the box without a current entry and no choice.
void chooseIndex(QComboBox* box, int index);
// The index chosen last, else the current one.
int chosenIndex(const QComboBox* box);

struct ContAvLimits;
struct ContAvControls;

// What the user chose on the averaging, duty-cycle, aperture and smoothing
// controls of a continuous-average settings panel, kept apart from the
// widgets. A sensor's limits hold what is used (ContAvLimits), never this.
// Its numbers start as their entries say (the window's settings table
// resets them).
struct ContAvChoices {
    // Auto 0, Manual 1; -1 for an index no entry carries.
    int filterIndex = 0;
    // The exponent of the averaging count; -1 for none.
    int countIndex = 8;
    bool dutyCycleOn = false;
    double dutyCycle{};
    double dutyStep{};
    bool manualAperture = false;
    // Seconds, as chosen.
    double aperture{};
    double apertureStep{};
    bool smoothing = false;
    bool averagingShown = true;
    bool otherShown = true;

    // Duty cycle, aperture (the model's own unless manual), averaging and
    // smoothing as the sensor of the moment takes them.
    void readInto(CContAvSettings* settings, const ContAvLimits& limits) const;
};

// What the sensor of the moment allows of the choices.
struct ContAvLimits {
    // The aperture field's own limits until a sensor gives its own.
    ContAvLimits();
    FieldRange aperture;
    // The aperture the sensor uses while it is not manual; 0 until known.
    double defaultAperture = 0;
    // Averaging counts offered: 2^0 to 2^maxExponent.
    int maxExponent = 0;
    // The sensor averages by count only (Manual, whatever was chosen).
    bool countOnly = false;

    // What is used of the choices: the count index (-1 for none) and the
    // filter index.
    int countIndex(const ContAvChoices& c) const;
    int filterIndex(const ContAvChoices& c) const;
};

using ContAvFields = FieldTable<ContAvChoices, ContAvControls, ContAvLimits, ContAvControls, CContAvSettings>;
// The duty cycle (percent) and the aperture (seconds), with their steps;
// their keys below each window's prefix, their labels each form's own.
const ContAvFields& contAvFields();

// The choices of a window's state (`controls`, a ContAvChoices) as rows of
// its settings table: "<prefix>.index.filter", ".val.filter", the numbers
// (".val.duty", ".step.duty", ".val.win", ".step.win"), ".state.duty",
// ".state.smooth", ".state.win", ".aver.vis" and ".other.vis".
template <class State>
void addContAvRows(SettingsTable<State>& t, const QString& prefix, int defaultFilterIndex)
{
    const auto key = [&prefix](const char* name) { return prefix + QLatin1String(name); };
    const auto choice = [](auto member) { return [member](auto& st) -> auto& { return st.controls.*member; }; };
    const QString filterKey = key(".index.filter");
    t.custom(
        filterKey,
        [filterKey, defaultFilterIndex](const QSettings& s, State& st) {
            // An index beyond the entries (Auto, Manual) leaves the box without one.
            const int index = settingsInt(&s, filterKey, defaultFilterIndex);
            st.controls.filterIndex = index >= 0 && index <= 1 ? index : -1;
        },
        [filterKey](QSettings& s, const State& st) { s.setValue(filterKey, st.controls.filterIndex); },
        [defaultFilterIndex](State& st) { st.controls.filterIndex = defaultFilterIndex; });
    const QString countKey = key(".val.filter");
    constexpr int countDefault = ContAvChoices().countIndex;
    t.custom(
        countKey,
        [countKey](const QSettings& s, State& st) {
            // An index beyond every count offered is no choice.
            const int index = settingsInt(&s, countKey, countDefault);
            st.controls.countIndex = index >= 0 && index <= kMaxAverageExponent ? index : -1;
        },
        [countKey](QSettings& s, const State& st) { s.setValue(countKey, st.controls.countIndex); },
        [](State& st) { st.controls.countIndex = countDefault; });
    contAvFields().addTo(t, [](State& st) -> ContAvChoices& { return st.controls; }, 0, prefix);
    const ContAvChoices defaults;
    using C = ContAvChoices;
    t.flag(key(".state.duty"), choice(&C::dutyCycleOn), defaults.dutyCycleOn)
        .flag(key(".state.smooth"), choice(&C::smoothing), defaults.smoothing)
        .flag(key(".state.win"), choice(&C::manualAperture), defaults.manualAperture)
        .flag(key(".aver.vis"), choice(&C::averagingShown), defaults.averagingShown)
        .flag(key(".other.vis"), choice(&C::otherShown), defaults.otherShown);
}

// The averaging, duty-cycle, aperture and smoothing controls of a
// continuous-average settings panel: a view of ContAvChoices.
struct ContAvControls {
    QComboBox* filter = nullptr;
    QComboBox* count = nullptr;
    QCheckBox* dutyCycleOn = nullptr;
    QtNumericEdit* dutyCycle = nullptr;
    QCheckBox* manualAperture = nullptr;
    QtNumericEdit* aperture = nullptr;
    QCheckBox* smoothing = nullptr;
    QToolButton* showAveraging = nullptr;
    QWidget* averaging = nullptr;
    QToolButton* showOther = nullptr;
    QWidget* other = nullptr;
    // What the controls show, once bound.
    const ContAvChoices* choices = nullptr;
    const ContAvLimits* limits = nullptr;

    // The form's widgets by name: one line a control.
    template <class Form>
    static ContAvControls of(Form& f)
    {
        ContAvControls c;
        c.filter = f.cb_filter;
        c.count = f.cb_avcnt;
        c.dutyCycleOn = f.cb_dutycycle;
        c.dutyCycle = f.le_dutycycle;
        c.manualAperture = f.cb_winmanual;
        c.aperture = f.le_win;
        c.smoothing = f.cb_smoothing;
        c.showAveraging = f.tb_averaging;
        c.averaging = f.w_averaging;
        c.showOther = f.tb_other;
        c.other = f.w_other;
        return c;
    }

    // Limits and units of the entry fields, and the controls bound to the
    // choices: they show them as far as `limits` allow, and each change the
    // user makes is written into them before `edited` runs. What the
    // controls show for a sensor's limits is no choice.
    void bind(FormBinding& binding, ContAvChoices& c, const ContAvLimits& limits,
              const std::function<void()>& edited, FieldLineSayer* sayer);

    // The rules of the numbers' fields (their table's): the duty cycle is
    // in use while ticked; the aperture while manual, and otherwise shows
    // the model's.
    bool dutyCycleInUse() const;
    double apertureShown() const;
    bool apertureInUse() const;
};

// Voltage across 50 ohm of a power; a negative power (noise around zero)
// gives a negative voltage.
double voltsAcross50Ohm(double watt);

// The warning sound, once per rising edge of the overload flag.
void playWarningOnRisingEdge(bool overload, bool* latched);

// The readout fills its frame without margins.
void putIntoFrame(QWidget* frame, QWidget* readout);

#endif
