#ifndef KVN_AVERAGE_MEASWINDOWSUPPORT_H
#define KVN_AVERAGE_MEASWINDOWSUPPORT_H

// Pieces of the average-power windows: the debug option flags, the
// averaging and aperture controls of the continuous-average settings panels
// and a few display rules.

#include "foundation/fieldrow.h"
#include "foundation/settingstable.h"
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

// The duty-cycle (percent) and aperture (seconds) fields of a
// continuous-average settings panel, their keys below `prefix`, their
// labels those of `form`.
FieldRow contAvDutyCycleField(const QString& prefix = QString(), const QString& form = QString());
FieldRow contAvApertureField(const QString& prefix = QString(), const QString& form = QString());

// What the user chose on the averaging, duty-cycle, aperture and smoothing
// controls of a continuous-average settings panel, kept apart from the
// widgets. A sensor's limits hold what is used (ContAvLimits), never this.
struct ContAvChoices {
    // Auto 0, Manual 1; -1 for an index no entry carries.
    int filterIndex = 0;
    // The exponent of the averaging count; -1 for none.
    int countIndex = 8;
    bool dutyCycleOn = false;
    double dutyCycle = contAvDutyCycleField().def;
    double dutyStep = contAvDutyCycleField().stepDef;
    bool manualAperture = false;
    // Seconds, as chosen.
    double aperture = contAvApertureField().def;
    double apertureStep = contAvApertureField().stepDef;
    bool smoothing = false;
    bool averagingShown = true;
    bool otherShown = true;

    // Duty cycle, aperture (the model's own unless manual), averaging and
    // smoothing as the sensor of the moment takes them.
    void readInto(CContAvSettings* settings, const ContAvLimits& limits, const CDeviceWmxZ& device) const;
};

// What the sensor of the moment allows of the choices.
struct ContAvLimits {
    // The aperture field's own limits until a sensor gives its own.
    double apertureMin = contAvApertureField().lo;
    double apertureMax = contAvApertureField().hi;
    // The aperture the sensor uses while it is not manual; 0 until known.
    double defaultAperture = 0;
    // Averaging counts offered: 2^0 to 2^maxExponent.
    int maxExponent = 0;
    // The sensor averages by count only (Manual, whatever was chosen).
    bool countOnly = false;

    // What is used of the choices: the aperture as its field shows it held
    // inside the limits, the count index (-1 for none) and the filter index.
    double aperture(const ContAvChoices& c) const;
    int countIndex(const ContAvChoices& c) const;
    int filterIndex(const ContAvChoices& c) const;
};

// One stored key of the choices, below the settings' current group.
struct ContAvChoiceRow {
    QString key;
    std::function<void(const QSettings&, ContAvChoices&)> read;
    std::function<void(QSettings&, const ContAvChoices&)> write;
    std::function<void(ContAvChoices&)> reset;
};
// The keys "<prefix>.index.filter", ".val.filter", ".val.duty", ".step.duty",
// ".state.duty", ".state.smooth", ".state.win", ".val.win", ".step.win",
// ".aver.vis" and ".other.vis", each read as the controls took it.
std::vector<ContAvChoiceRow> contAvChoiceRows(const QString& prefix, int defaultFilterIndex);

// The rows of the choices held in `member` of a window's state.
template <class State>
void addContAvChoiceRows(SettingsTable<State>& table, const QString& prefix,
                         typename std::common_type<ContAvChoices State::*>::type member, int defaultFilterIndex)
{
    for (const ContAvChoiceRow& row : contAvChoiceRows(prefix, defaultFilterIndex))
        table.custom(
            row.key, [member, read = row.read](const QSettings& s, State& st) { read(s, st.*member); },
            [member, write = row.write](QSettings& s, const State& st) { write(s, st.*member); },
            [member, reset = row.reset](State& st) { reset(st.*member); });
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

    template <class Form>
    static ContAvControls of(Form& f)
    {
        return {f.cb_filter,   f.cb_avcnt, f.cb_dutycycle, f.le_dutycycle, f.cb_winmanual, f.le_win,
                f.cb_smoothing, f.tb_averaging, f.w_averaging, f.tb_other, f.w_other};
    }

    // Limits and units of the entry fields, and the controls bound to the
    // choices: they show them as far as `limits` allow, and each change the
    // user makes is written into them before `edited` runs. What the
    // controls show for a sensor's limits is no choice.
    void bind(FormBinding& binding, ContAvChoices& c, const ContAvLimits& limits,
              const std::function<void()>& edited) const;
};

// Voltage across 50 ohm of a power; a negative power (noise around zero)
// gives a negative voltage.
double voltsAcross50Ohm(double watt);

// The warning sound, once per rising edge of the overload flag.
void playWarningOnRisingEdge(bool overload, bool* latched);

// The readout fills its frame without margins.
void putIntoFrame(QWidget* frame, QWidget* readout);

#endif
