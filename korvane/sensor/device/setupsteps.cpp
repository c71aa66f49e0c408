// The blocks that several modes' set-ups share, as step lists.
#include "sensor/device/setupsteps.h"

#include "sensor/device/cdevicewmxz.h"
#include "sensor/legacy/vkwmxz.h"

namespace setupblocks {

void frequencyOffset(SetupSteps& steps, const CorrectionValues& c, bool contav)
{
    const bool offsetOn = contav ? c.offset != 0 : !CDeviceWmxZ::isNearZero(c.offset);
    steps.insert(steps.end(), {
        {true, QStringLiteral("SENS:FREQ %1").arg(scpiNumber(c.frequency)),
         KVN_LEGACY(vkwmxz_chan_setCorrectionFrequency, 1, c.frequency)},
        {true, QStringLiteral("SENS:CORR:OFFS %1").arg(scpiNumber(c.offset)),
         KVN_LEGACY(vkwmxz_corr_setOffset, 1, c.offset)},
        {true, QStringLiteral("SENS:CORR:OFFS:STAT %1").arg(scpiOnOff(offsetOn)),
         KVN_LEGACY(vkwmxz_corr_setOffsetEnabled, 1, !CDeviceWmxZ::isNearZero(c.offset)),
         contav ? SetupStep::Checked : SetupStep::Ignored},
    });
}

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

void statusRegisterEnd(SetupSteps& steps)
{
    statusRegisters(steps);
    steps.push_back({true, {}, {}, SetupStep::ErrorQueue});
}

void statusRegisters(SetupSteps& steps)
{
    steps.insert(steps.end(), {
        {true, QStringLiteral("STAT:OPER:MEAS:NTR 2"), {}},
        {true, QStringLiteral("STAT:OPER:MEAS:PTR 0"), {}},
        {true, QStringLiteral("STAT:OPER:TRIG:NTR 2"), {}},
        {true, QStringLiteral("STAT:OPER:TRIG:PTR 0"), {}},
    });
}

} // namespace setupblocks
