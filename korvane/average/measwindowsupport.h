#ifndef KVN_AVERAGE_MEASWINDOWSUPPORT_H
#define KVN_AVERAGE_MEASWINDOWSUPPORT_H

// Pieces of the average-power windows: the debug option flags, the
// averaging and aperture controls of the continuous-average settings panels
// and a few display rules.

#include "sensor/records/ccontavsettings.h"
#include "windowbase/debugoptions.h"
#include "windowbase/zeroled.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class CDeviceVisa;
class CDeviceWmxZ;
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

// The averaging, duty-cycle, aperture and smoothing controls of a
// continuous-average settings panel.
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

    // Limits and units of the entry fields.
    void setUp() const;
    // Duty cycle, aperture (the model's own unless manual), averaging and
    // smoothing into the record; the dependent fields enabled as they apply.
    void readInto(CContAvSettings* settings, const CDeviceWmxZ& device) const;
    // The controls' keys "<prefix>.index.filter", ".val.filter", ".val.duty",
    // ".step.duty", ".state.duty", ".state.smooth", ".state.win",
    // ".val.win", ".step.win", ".aver.vis" and ".other.vis" of the open group.
    void write(QSettings* s, const QString& prefix) const;
    void read(const QSettings* s, const QString& prefix, int defaultFilterIndex) const;
};

// Voltage across 50 ohm of a power; a negative power (noise around zero)
// gives a negative voltage.
double voltsAcross50Ohm(double watt);

// The warning sound, once per rising edge of the overload flag.
void playWarningOnRisingEdge(bool overload, bool* latched);

// The readout fills its frame without margins.
void putIntoFrame(QWidget* frame, QWidget* readout);

#endif
