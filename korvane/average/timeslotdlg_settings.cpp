// The timeslot window's settings group "Timeslot"; times are kept in
// microseconds.
#include "average/timeslotdlg.h"

#include "displays/cwidgettimeslot.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Timeslot");

// A numeric field with its keys and defaults (in the stored unit); times
// are stored in microseconds.
struct FieldKeys {
    QtNumericEdit* Ui_win_timeslot_settings::*field;
    const char* value;
    double valueDefault;
    const char* step; // null: no step kept
    double stepDefault;
    bool time;
};

// A time in seconds times 1e6 differs from the microseconds it was read
// from in the last digits, which would move the file at every exit; what
// the file holds has at most 15 significant digits.
double stored(const FieldKeys& k, double v)
{
    return k.time ? QString::number(v * 1000000.0, 'g', 15).toDouble() : v;
}

double shown(const FieldKeys& k, double v)
{
    return k.time ? v * 0.000001 : v;
}

// In the order of the group.
const FieldKeys kFieldsBeforeIndexes[] = {
    {&Ui_win_timeslot_settings::le_tslot_refpos, "tsl.val.refpos", 20, nullptr, 0, false},
    {&Ui_win_timeslot_settings::le_tslot_ydiv, "tsl.val.ydiv", 10, nullptr, 0, false},
};
const FieldKeys kTriggerFields[] = {
    {&Ui_win_timeslot_settings::le_tslot_holdoff, "tsl.val.holdoff", 0, "tsl.step.holdoff", 0.1, true},
    {&Ui_win_timeslot_settings::le_tslot_dropout, "tsl.val.droupot", 0.2, "tsl.step.droupot", 0.1, true},
    {&Ui_win_timeslot_settings::le_tslot_triglev, "tsl.val.triglev", -10, "tsl.step.triglev", 1, false},
    {&Ui_win_timeslot_settings::le_tslot_hysteresis, "tsl.val.hysteresis", 1, "tsl.step.hysteresis", 0.1, false},
};
const FieldKeys kTimingFields[] = {
    {&Ui_win_timeslot_settings::le_tslot_width, "tsl.val.width", 576.563, "tsl.step.width", 1, true},
    {&Ui_win_timeslot_settings::le_tslot_excludestart, "tsl.val.exclstart", 2, "tsl.step.exclstart", 0.1, true},
    {&Ui_win_timeslot_settings::le_tslot_excludestop, "tsl.val.exclstop", 2, "tsl.step.exclstop", 0.1, true},
    {&Ui_win_timeslot_settings::le_tslot_triggerdelay, "tsl.val.delay", 0, "tsl.step.delay", 0.1, true},
};

struct IndexKey {
    QComboBox* Ui_win_timeslot_settings::*box;
    const char* key;
    int defaultIndex;
};

struct ButtonKey {
    QToolButton* Ui_win_timeslot_settings::*button;
    const char* key;
};

const ButtonKey kButtons[] = {
    {&Ui_win_timeslot_settings::tb_averaging, "tsl.aver.vis"},
    {&Ui_win_timeslot_settings::tb_scaling, "tsl.scale.vis"},
    {&Ui_win_timeslot_settings::tb_timing, "tsl.timing.vis"},
    {&Ui_win_timeslot_settings::tb_trigger, "tsl.trigger.vis"},
};

template <size_t N>
void writeFields(QSettings* s, Ui_win_timeslot_settings& f, const FieldKeys (&fields)[N])
{
    for (const FieldKeys& k : fields) {
        const QtNumericEdit* field = f.*k.field;
        // What was chosen, though a sensor's limits hold what is shown.
        s->setValue(QLatin1String(k.value), stored(k, field->chosenValue()));
        if (k.step)
            s->setValue(QLatin1String(k.step), stored(k, field->step()));
    }
}

template <size_t N>
void readFields(const QSettings* s, Ui_win_timeslot_settings& f, const FieldKeys (&fields)[N])
{
    for (const FieldKeys& k : fields) {
        QtNumericEdit* field = f.*k.field;
        // The field shows the value inside its present limits and keeps it
        // as chosen where its limits follow the sensor.
        field->setVal(shown(k, settingsDouble(s, QLatin1String(k.value), k.valueDefault)));
        if (k.step)
            field->setStep(shown(k, settingsDouble(s, QLatin1String(k.step), k.stepDefault)));
    }
}

void writeIndex(QSettings* s, Ui_win_timeslot_settings& f, const IndexKey& k)
{
    s->setValue(QLatin1String(k.key), (f.*k.box)->currentIndex());
}

void readIndex(const QSettings* s, Ui_win_timeslot_settings& f, const IndexKey& k)
{
    QComboBox* box = f.*k.box;
    int index = settingsInt(s, QLatin1String(k.key), k.defaultIndex);
    // An entry the box does not have would leave it without a choice.
    if (index < 0 || index >= box->count())
        index = k.defaultIndex;
    box->setCurrentIndex(index);
}

const IndexKey kSource{&Ui_win_timeslot_settings::cb_tslot_trgsrc, "tsl.index.trgsrc", 0};
const IndexKey kSlope{&Ui_win_timeslot_settings::cb_tslot_trgslope, "tsl.index.trgslp", 0};
const IndexKey kAveraging{&Ui_win_timeslot_settings::cb_tslot_averaging, "tsl.index.avg", 4};
const char* const kCount = "tsl.val.count";

} // namespace

void TimeslotDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    Ui_win_timeslot_settings& f = settingsUi;
    s->beginGroup(kGroup);
    writeFields(s, f, kFieldsBeforeIndexes);
    writeIndex(s, f, kSource);
    writeIndex(s, f, kSlope);
    writeFields(s, f, kTriggerFields);
    writeIndex(s, f, kAveraging);
    writeFields(s, f, kTimingFields);
    s->setValue(QLatin1String(kCount), f.sb_tslot_count->value());
    for (const ButtonKey& k : kButtons)
        s->setValue(QLatin1String(k.key), int((f.*k.button)->isChecked()));
    s->endGroup();
    timeslotPlot->writeSettings(s);
}

void TimeslotDlg::readFormSettings(QSettings* s)
{
    Ui_win_timeslot_settings& f = settingsUi;
    settingsGuard = true;
    s->beginGroup(kGroup);
    {
        // The view follows once at the end.
        const QSignalBlocker blockReference(f.le_tslot_refpos);
        const QSignalBlocker blockDivision(f.le_tslot_ydiv);
        readFields(s, f, kFieldsBeforeIndexes);
    }
    readIndex(s, f, kSource);
    readIndex(s, f, kSlope);
    readFields(s, f, kTriggerFields);
    readIndex(s, f, kAveraging);
    readFields(s, f, kTimingFields);
    f.sb_tslot_count->setValue(settingsInt(s, QLatin1String(kCount), 8));
    for (const ButtonKey& k : kButtons)
        (f.*k.button)->setChecked(settingsFlag(s, QLatin1String(k.key), true));
    s->endGroup();
    showGroups();
    timeslotPlot->readSettings(s);
    settingsGuard = false;
    gui_settings_changed();
    gui_view_changed();
}
