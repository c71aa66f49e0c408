#ifndef KVN_SENSOR_SETUPSTEPS_H
#define KVN_SENSOR_SETUPSTEPS_H

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

// A setting's value as the SCPI commands write it.
inline QString scpiOnOff(bool on)
{
    return on ? QStringLiteral("ON") : QStringLiteral("OFF");
}
// Every number sent to a sensor is written with the fewest digits that read
// back as the same double: a value at a limit the sensor stated stays inside
// it, where six digits could round it out.
QString scpiNumber(double v);

// An adapter call of a legacy set-up step, with the text it leaves as the
// current function (none: the call names its own).
struct LegacyCall {
    QString name;
    std::function<int(int32_t session)> call;

    // The same call under another current-function text.
    LegacyCall named(QString text) const { return {std::move(text), call}; }
};

// The adapter function on the session with the arguments given, named as the
// current function ("fn()") before it runs. KVN_LEGACY takes the arguments
// by value when the call is made up, for lists walked later; KVN_LEGACY_NOW,
// for a call made where it is written, takes them by reference, so an
// argument can be the address of a local it fills.
#define KVN_LEGACY(fn, ...)                                                                                           \
    LegacyCall                                                                                                        \
    {                                                                                                                 \
        QStringLiteral(#fn "()"), [=](int32_t session) { return int(fn(session, __VA_ARGS__)); }                     \
    }
#define KVN_LEGACY_NOW(fn, ...)                                                                                       \
    LegacyCall                                                                                                        \
    {                                                                                                                 \
        QStringLiteral(#fn "()"), [&](int32_t session) { return int(fn(session, __VA_ARGS__)); }                     \
    }

// One step of a mode's set-up as both backends see it: whether it runs, the
// SCPI text, the legacy call, and what its result means. A backend passes
// over the steps without its column.
struct SetupStep {
    enum Kind {
        Checked,       // a failure ends the set-up
        Ignored,       // the result is not looked at
        ExtraCommands, // the user's ";"-separated commands, see the walkers
        ErrorQueue,    // SCPI: the sensor's error queue must be empty
    };
    SetupStep(bool when, QString scpi, LegacyCall legacy, Kind kind = Checked, std::function<bool()> scpiRun = {})
        : when(when), scpi(std::move(scpi)), legacy(std::move(legacy)), kind(kind), scpiRun(std::move(scpiRun))
    {
    }
    // The step runs only while the flag is true when its turn comes (a
    // state an earlier step of the same walk sets).
    SetupStep onlyWhile(const bool* flag) const { return with(&SetupStep::whileFlag, flag); }
    // What the device notes once the step went through, on either path.
    SetupStep then(std::function<void()> done) const { return with(&SetupStep::afterSuccess, std::move(done)); }
    // The SCPI text is a query whose answer is read (and dropped).
    SetupStep asQuery() const { return with(&SetupStep::query, true); }
    // A copy of the step with one member changed.
    template <class Member, class Value>
    SetupStep with(Member SetupStep::*member, Value value) const
    {
        SetupStep step = *this;
        step.*member = std::move(value);
        return step;
    }
    bool runsNow() const { return when && (!whileFlag || *whileFlag); }

    bool when;
    QString scpi;
    LegacyCall legacy;
    Kind kind;
    // An SCPI step the device runs itself (frequency-selective settings).
    std::function<bool()> scpiRun;
    const bool* whileFlag = nullptr;
    std::function<void()> afterSuccess;
    bool query = false;
};
using SetupSteps = std::vector<SetupStep>;

// The corrections every measuring mode sends, from any settings record.
struct CorrectionValues {
    double frequency = 0;
    double offset = 0;
    bool gammaEnabled = false;
    double gammaMagnitude = 0;
    double gammaPhase = 0;
    bool sParaEnabled = false;
    int sParaDevice = 0;

    template <class Settings>
    static CorrectionValues of(const Settings& s)
    {
        return {s.frequency,  s.offset,       s.gammaEnabled, s.gammaMagnitude,
                s.gammaPhase, s.sParaEnabled, int(s.sParaDevice)};
    }
};

// The trigger of the modes that wait for one.
struct TriggerValues {
    QString source;    // SCPI source word
    QString impedance; // "LOW" or "HIGH" for the second external input, else empty
    int legacySource = 0;
    bool positiveSlope = false;
    double scpiDelay = 0;
    double delay = 0; // legacy
    double dropout = 0;
    double holdoff = 0;
    double hysteresis = 0;
    double levelWatt = 0;
    bool autoTrigger = false; // SCPI
    // The legacy current-function texts carry the values (timeslot).
    bool valuesInNames = false;
};

// The SCPI trigger source of the trace-like modes: immediate in mode 4, the
// chosen input in modes 1 to 3, else internal; the second external input's
// impedance by the source code (2 low, 3 high).
QString scpiTriggerSource(int mode, int source);
QString scpiExt2Impedance(int source);

// The adapter's answer when the sensor does not know a command.
inline constexpr int32_t kCommandNotSupported = int32_t(0xBFFC09F8u);

namespace setupblocks {

// Frequency and offset. The SCPI switch is on unless the offset is exactly
// 0 (exactZeroOff) or else above 1e-12 dB; the legacy switch, always on above
// 1e-12 dB, fails the set-up only when legacySwitchChecked.
void frequencyOffset(SetupSteps& steps, const CorrectionValues& c, bool exactZeroOff, bool legacySwitchChecked);
// Source gamma and S-parameter device; the SCPI lines only when scpi.
void gammaSPara(SetupSteps& steps, const CorrectionValues& c, bool scpi = true);
// Source, slope, count, delay, dropout (a sensor without it is no
// failure), holdoff, hysteresis, level and auto trigger.
void trigger(SetupSteps& steps, const TriggerValues& t);
// The measurement and trigger event registers report the end of a
// measurement (bit value 2); then, unless later steps follow, the error
// queue is read.
void statusRegisterEnd(SetupSteps& steps, bool errorCheck = true);
// SCPI: the sensor's error queue must be empty.
void errorCheck(SetupSteps& steps);
// SCPI commands written as they stand, each one's failure the set-up's.
void scpiCommands(SetupSteps& steps, const QStringList& commands);

} // namespace setupblocks

#endif
