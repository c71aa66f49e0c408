// The blocks that several modes' set-ups share, as step lists.
#include "sensor/device/setupsteps.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

// Codes 2 and 3 share the word EXT2: they differ only in the impedance, which scpiExt2Impedance()
// takes from the same code. An unknown mode, or a code outside 0 to 5 in modes 1 to 3, ends at
// INT, so mode 2 with source 3 gives EXT2 and mode 0 with source 3 gives INT.
QString scpiTriggerSource(int mode, int source)
{
    if (mode == 4)
        return QStringLiteral("IMM");
    static const char* const words[] = {"INT", "EXT", "EXT2", "EXT2", "INT2", "INT3"};
    if (mode >= 1 && mode <= 3 && source >= 0 && source <= 5)
        return QLatin1String(words[source]);
    return QStringLiteral("INT");
}

// For other codes the result is empty, and with an empty TriggerValues::impedance trigger() does
// not run its TRIG:EXT2:IMP step.
QString scpiExt2Impedance(int source)
{
    return source == 2 ? QStringLiteral("LOW") : source == 3 ? QStringLiteral("HIGH") : QString();
}

namespace setupblocks {

void frequencyOffset(SetupSteps& steps, const CorrectionValues& c, bool exactZeroOff, bool legacySwitchChecked)
{
    // The two tests part only for tiny offsets: 1e-13 dB switches the SCPI correction on with
    // exactZeroOff and leaves it off without. The legacy switch below uses the tolerant test
    // either way.
    const bool offsetOn = exactZeroOff ? c.offset != 0 : !CDeviceWmxZ::isNearZero(c.offset);
    steps.insert(steps.end(), {
        {true, QStringLiteral("SENS:FREQ %1").arg(scpiNumber(c.frequency)),
         KVN_LEGACY(vkwmxz_chan_setCorrectionFrequency, 1, c.frequency)},
        {true, QStringLiteral("SENS:CORR:OFFS %1").arg(scpiNumber(c.offset)),
         KVN_LEGACY(vkwmxz_corr_setOffset, 1, c.offset)},
        {true, QStringLiteral("SENS:CORR:OFFS:STAT %1").arg(scpiOnOff(offsetOn)),
         KVN_LEGACY(vkwmxz_corr_setOffsetEnabled, 1, !CDeviceWmxZ::isNearZero(c.offset)),
         legacySwitchChecked ? SetupStep::Checked : SetupStep::Ignored},
    });
}

// With scpi false the SCPI-only steps do not run and the two shared ones carry an empty text,
// while their legacy calls stay. SCPI selects the S-parameter device before switching it on; the
// legacy column switches first, then selects, and ignores the outcome.
void gammaSPara(SetupSteps& steps, const CorrectionValues& c, bool scpi)
{
    const QString none;
    steps.insert(steps.end(), {
        {scpi, QStringLiteral("SENS:SGAM:MAGN %1").arg(scpiNumber(c.gammaMagnitude)), {}},
        {scpi, QStringLiteral("SENS:SGAM:PHAS %1").arg(scpiNumber(c.gammaPhase)), {}},
        {true, scpi ? QStringLiteral("SENS:SGAM:CORR:STAT %1").arg(scpiOnOff(c.gammaEnabled)) : none,
         KVN_LEGACY(vkwmxz_chan_configureSourceGammaCorr, 1, c.gammaEnabled, c.gammaMagnitude, c.gammaPhase)},
        {scpi && c.sParaEnabled, QStringLiteral("SENS:CORR:SPD:SEL %1").arg(c.sParaDevice), {}},
        {true, scpi ? QStringLiteral("SENS:CORR:SPD:STAT %1").arg(scpiOnOff(c.sParaEnabled)) : none,
         KVN_LEGACY(vkwmxz_corr_setSParamDeviceEnabled, 1, c.sParaEnabled)},
        {c.sParaEnabled, {}, KVN_LEGACY(vkwmxz_corr_setSParamDevice, 1, c.sParaDevice), SetupStep::Ignored},
    });
}

void trigger(SetupSteps& steps, const TriggerValues& t)
{
    // The adapter call that sets a value, named with the value where the mode's texts do.
    const auto sets = [&t](const LegacyCall& call, auto value) {
        // The names end in "()", so cutting two characters and adding the value turns
        // vkwmxz_trigger_setCount() into vkwmxz_trigger_setCount(1).
        return t.valuesInNames ? call.named(call.name.chopped(2) + QStringLiteral("(%1)").arg(value)) : call;
    };
    // Copied into a local because the lambda below runs when the list is walked, by which time t
    // may be gone.
    const double dropout = t.dropout;
    // The delay differs by backend: scpiDelay goes into the text, delay into the call. The legacy
    // call switches auto trigger off whatever autoTrigger says.
    steps.insert(steps.end(), {
        {true, QStringLiteral("TRIG:SOUR %1").arg(t.source),
         sets(KVN_LEGACY(vkwmxz_trigger_setSource, 1, t.legacySource), t.legacySource)},
        {t.impedance.size() > 0, QStringLiteral("TRIG:EXT2:IMP %1").arg(t.impedance), {}},
        {true, QStringLiteral("TRIG:SLOP %1").arg(t.positiveSlope ? QStringLiteral("POS") : QStringLiteral("NEG")),
         KVN_LEGACY(vkwmxz_trigger_setSlope, 1, t.positiveSlope ? 0 : 1)},
        {true, QStringLiteral("TRIG:COUN %1").arg(1), sets(KVN_LEGACY(vkwmxz_trigger_setCount, 1, 1), 1)},
        {true, QStringLiteral("TRIG:DEL %1").arg(scpiNumber(t.scpiDelay)),
         sets(KVN_LEGACY(vkwmxz_trigger_setDelay, 1, t.delay), t.delay)},
        {true, QStringLiteral("TRIG:DTIME %1").arg(scpiNumber(t.dropout)),
         // A sensor without a dropout time is no failure.
         sets(LegacyCall{QStringLiteral("vkwmxz_trigger_setDropoutTime()"),
                         [dropout](int32_t session) {
                             const int r = vkwmxz_trigger_setDropoutTime(session, 1, dropout);
                             return r == kCommandNotSupported ? 0 : r;
                         }},
              dropout)},
        {true, QStringLiteral("TRIG:HOLD %1").arg(scpiNumber(t.holdoff)),
         sets(KVN_LEGACY(vkwmxz_trigger_setHoldoff, 1, t.holdoff), t.holdoff)},
        {true, QStringLiteral("TRIG:HYST %1").arg(scpiNumber(t.hysteresis)),
         sets(KVN_LEGACY(vkwmxz_trigger_setHysteresis, 1, t.hysteresis), t.hysteresis)},
        {true, QStringLiteral("TRIG:LEV %1").arg(scpiNumber(t.levelWatt)),
         sets(KVN_LEGACY(vkwmxz_trigger_setLevel, 1, t.levelWatt), t.levelWatt)},
        {true, QStringLiteral("TRIG:ATR:STAT %1").arg(scpiOnOff(t.autoTrigger)),
         sets(KVN_LEGACY(vkwmxz_trigger_setAutoTriggerEnabled, 1, 0), 0)},
    });
}

void statusRegisterEnd(SetupSteps& steps, bool withErrorCheck)
{
    // A negative transition filter of 2 with a positive one of 0 sets the event bit when the
    // condition bit falls from 1 to 0, so the end of a measurement is latched and its start is
    // not.
    steps.insert(steps.end(), {
        {true, QStringLiteral("STAT:OPER:MEAS:NTR 2"), {}},
        {true, QStringLiteral("STAT:OPER:MEAS:PTR 0"), {}},
        {true, QStringLiteral("STAT:OPER:TRIG:NTR 2"), {}},
        {true, QStringLiteral("STAT:OPER:TRIG:PTR 0"), {}},
    });
    // The parameter is called withErrorCheck here because the name errorCheck would hide the
    // function called below.
    if (withErrorCheck)
        errorCheck(steps);
}

void errorCheck(SetupSteps& steps)
{
    steps.push_back({true, {}, {}, SetupStep::ErrorQueue});
}

void scpiCommands(SetupSteps& steps, const QStringList& commands)
{
    for (const QString& command : commands)
        steps.push_back({true, command, {}});
}

} // namespace setupblocks
