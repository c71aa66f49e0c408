// Continuous average and OTA single: the checks shared by both paths, the
// legacy path through the adapter and the simulation.
#include "sensor/device/cdevicewmxz.h"

#include "sensor/visa/visadevice.h"
#include "sensor/legacy/vkwmxz.h"

#include "foundation/cnoisegenerator.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace {

// A process-wide simulation noise source; the lock keeps concurrent
// simulations from corrupting its state.
struct SharedNoise {
    std::mutex mutex;
    CNoiseGenerator generator;
};

SharedNoise& measureNoise()
{
    static SharedNoise noise;
    return noise;
}

SharedNoise& fetchNoise()
{
    static SharedNoise noise;
    return noise;
}

QString g(double v)
{
    return QString::number(v, 'g', 6);
}

} // namespace

double CDeviceWmxZ::waitElapsedMs(const CPrecisionTimer& watch)
{
    return watch.elapsedSeconds() * 1000.0;
}

bool CDeviceWmxZ::checkContavSettings(const CContAvSettings& s, bool translate)
{
    auto fail = [translate](const char* text, const QString& value) {
        const QString message = translate ? tr(text) : QString::fromLatin1(text);
        return Tracer::traceError(value.isNull() ? message : message.arg(value));
    };
    const int exponent = std::max(0, std::min(getMaxAverageExponent(), 31));
    if (s.averageCount > (quint32(1) << exponent))
        return fail("Average count out of range (%1).", QString::number(s.averageCount));
    const SensorLimits range = limits();
    if (!isWithinLimits(s.frequency, range.minFreq, range.maxFreq))
        return fail("Frequency out of range (%1 Hz).", g(s.frequency));
    if (!isWithinLimits(s.offset, -200, 200))
        return fail("Offset out of range (%1 dB).", g(s.offset));
    if (!isWithinLimits(s.aperture, getMinAperture(), getMaxAperture()))
        return fail("Aperture time out of range (%1 s).", g(s.aperture));
    if (s.dutyCycleEnabled && !isWithinLimits(s.dutyCycle, 0.001, 99.999))
        return fail("Duty cycle correction out of range (%1).", g(s.dutyCycle));
    if (s.gammaEnabled && !isWithinLimits(s.gammaMagnitude, 0, 1))
        return fail("Gamma Value (Magnitude) out of range.", QString());
    if (s.gammaEnabled && !isWithinLimits(s.gammaPhase, -360, 360))
        return fail("Gamma Value (Phase) out of range.", QString());
    return true;
}

void CDeviceWmxZ::storeContavWorkingValues(const CContAvSettings& s)
{
    m_workingFrequency = s.frequency;
    m_workingOffset = s.offset;
    m_workingDutyCycle = s.dutyCycle;
    m_workingDutyCycleFlag = s.dutyCycleEnabled ? 1.0 : 0.0;
    m_workingSPara = s.sParaEnabled;
    m_workingAverageCount = s.autoAveraging ? 16 : s.averageCount;
    m_workingAperture = s.aperture;
    m_workingOtaFlags = s.otaFlags;
}

bool CDeviceWmxZ::contavResetDue(const CContAvSettings& s, int mode) const
{
    return m_modeCode != mode || std::fabs(s.frequency - m_lastContAvSettings.frequency) > 1.0
           || std::fabs(s.aperture - m_lastContAvSettings.aperture) > 1e-9;
}

bool CDeviceWmxZ::SetupContav(const CContAvSettings& settings)
{
    setMethod("CDeviceWmxZ::SetupContav()");
    setFunction(QStringLiteral("(Parameter Check)"));
    if (!checkContavSettings(settings, false))
        return false;
    storeContavWorkingValues(settings);
    if (isSimulation()) {
        m_modeCode = ModeContAv;
        pause(20000);
        return true;
    }
    if (!isConnected())
        return false;

    int result = 0;
    auto call = [this, &result](const char* name, auto&& fn) {
        if (result != 0)
            return;
        setFunction(QLatin1String(name) + QLatin1String("()"));
        result = fn();
    };
    const int32_t s = m_session;
    if (m_contAvInitiated) {
        call("vkwmxz_chan_abort", [&] { return vkwmxz_chan_abort(s, 1); });
        m_contAvInitiated = false;
    }
    if (m_modeCode != ModeContAv) {
        call("vkwmxz_chan_mode", [&] { return vkwmxz_chan_mode(s, 1, 0); });
        call("vkwmxz_avg_setTerminalControl", [&] { return vkwmxz_avg_setTerminalControl(s, 1, 0); });
    }
    call("vkwmxz_chan_setCorrectionFrequency",
         [&] { return vkwmxz_chan_setCorrectionFrequency(s, 1, settings.frequency); });
    call("vkwmxz_corr_setOffset", [&] { return vkwmxz_corr_setOffset(s, 1, settings.offset); });
    call("vkwmxz_corr_setOffsetEnabled",
         [&] { return vkwmxz_corr_setOffsetEnabled(s, 1, !isNearZero(settings.offset)); });
    call("vkwmxz_corr_configureDutyCycle", [&] {
        return vkwmxz_corr_configureDutyCycle(s, 1, settings.dutyCycleEnabled, settings.dutyCycle);
    });
    call("vkwmxz_chan_configureSourceGammaCorr", [&] {
        return vkwmxz_chan_configureSourceGammaCorr(s, 1, settings.gammaEnabled, settings.gammaMagnitude,
                                                    settings.gammaPhase);
    });
    call("vkwmxz_corr_setSParamDeviceEnabled",
         [&] { return vkwmxz_corr_setSParamDeviceEnabled(s, 1, settings.sParaEnabled); });
    if (result == 0 && settings.sParaEnabled) {
        setFunction(QStringLiteral("vkwmxz_corr_setSParamDevice()"));
        vkwmxz_corr_setSParamDevice(s, 1, settings.sParaDevice);
    }
    call("vkwmxz_chan_setContAvAperture", [&] { return vkwmxz_chan_setContAvAperture(s, 1, settings.aperture); });
    call("vkwmxz_chan_setContAvSmoothingEnabled",
         [&] { return vkwmxz_chan_setContAvSmoothingEnabled(s, 1, settings.smoothing); });
    if (settings.autoAveraging) {
        call("vkwmxz_avg_setAutoEnabled", [&] { return vkwmxz_avg_setAutoEnabled(s, 1, 1); });
        call("vkwmxz_avg_setAutoType", [&] { return vkwmxz_avg_setAutoType(s, 1, 0); });
        call("vkwmxz_avg_setAutoResolution", [&] { return vkwmxz_avg_setAutoResolution(s, 1, 3); });
    } else {
        call("vkwmxz_avg_setAutoEnabled", [&] { return vkwmxz_avg_setAutoEnabled(s, 1, 0); });
        call("vkwmxz_avg_setCount", [&] { return vkwmxz_avg_setCount(s, 1, int32_t(settings.averageCount)); });
    }
    if (isContAvAuxSupported())
        call("vkwmxz_chan_setAuxiliary", [&] { return vkwmxz_chan_setAuxiliary(s, 1, 1); });
    if (result == 0) {
        const QStringList parts = settings.extraCommands.split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const QStringList words = part.simplified().split(QLatin1Char(' '), Qt::SkipEmptyParts);
            if (words.isEmpty())
                continue;
            const QString command = words.first();
            const QString parameter = words.mid(1, 99).join(QLatin1Char(' '));
            setFunction(QStringLiteral("vkwmxz_WriteCustomCommand( '%1 <%2>' )").arg(command, parameter));
            result = vkwmxz_WriteCustomCommand(s, 1, command.toLatin1().constData(),
                                               parameter.toLatin1().constData());
            if (result != 0)
                break;
        }
        // A failed extra command is only forgiven by a successful reset.
        if (contavResetDue(settings, ModeContAv)) {
            setFunction(QStringLiteral("vkwmxz_avg_reset()"));
            result = vkwmxz_avg_reset(s, 1);
        }
    }
    if (result != 0) {
        return driverFailed(result, QStringLiteral(" Error configuring power measurement."));
    }
    updateLimits();
    m_modeCode = ModeContAv;
    m_lastContAvSettings = settings;
    return true;
}

bool CDeviceWmxZ::SetupOTASingle(const CContAvSettings&)
{
    setMethod("CDeviceWmxZ::SetupOTASingle()");
    return traceIoError(QStringLiteral("OTA-single mode not supported in legacy mode."));
}

bool CDeviceWmxZ::InitContav()
{
    setMethod("CDeviceWmxZ::InitContav()");
    setFunction(QStringLiteral("---"));
    if (isSimulation()) {
        m_contAvWatch.restart();
        m_contAvWatchStarted = true;
        pause(1000);
        return true;
    }
    if (!isConnected())
        return false;
    setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
    const int result = vkwmxz_chan_initiate(m_session, 1);
    if (result != 0) {
        return driverFailed(result, QStringLiteral(" Error during power measurement."));
    }
    return true;
}

bool CDeviceWmxZ::InitOTASingle()
{
    setMethod("CDeviceWmxZ::InitOTASingle()");
    return traceIoError(QStringLiteral("OTA-single measurement not supported in legacy mode."));
}

int CDeviceWmxZ::FetchOTASingleIfReady(double*, double*, double*, int*, double*)
{
    setMethod("CDeviceWmxZ::FetchOTASingleIfReady()");
    traceIoError(QStringLiteral("OTA-single measurement not supported in legacy mode."));
    return 1;
}

int CDeviceWmxZ::MeasureOTASingle(COTASingleResult*, const std::atomic<bool>*, const std::atomic<bool>*,
                                  CPrecisionTimer*)
{
    setMethod("CDeviceWmxZ::MeasureOTASingle()");
    traceIoError(QStringLiteral("OTA-single measurement not supported in legacy mode."));
    return 1;
}

// Average and peak of channel 1, then count and aperture; *failure gets the
// failing adapter result.
bool CDeviceWmxZ::legacyContavFetch(double* average, double* peak, int* averageCount, double* aperture,
                                    int* failure)
{
    double value = 0;
    double aux1 = 0;
    double aux2 = 0;
    int result = 0;
    (void)averageCount;
    (void)aperture;
    if (isContAvAuxSupported()) {
        setFunction(QStringLiteral("vkwmxz_meass_fetchMeasurementAux()"));
        result = vkwmxz_meass_fetchMeasurementAux(m_session, 1, 0, &value, &aux1, &aux2);
        *average = value;
        *peak = aux2;
    } else {
        setFunction(QStringLiteral("vkwmxz_meass_fetchMeasurement()"));
        result = vkwmxz_meass_fetchMeasurement(m_session, 1, &value);
        *average = *peak = value;
    }
    *failure = result;
    return result == 0;
}

int CDeviceWmxZ::simulateFetchContav(double* average, double* peak, int* averageCount, double* aperture)
{
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 256));
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    double sum = 0;
    double max = 0;
    {
        SharedNoise& noise = fetchNoise();
        std::lock_guard<std::mutex> lock(noise.mutex);
        for (int i = 0; i < 10 * count; ++i) {
            const double v = noise.generator.nextSample() * 0.3 * 2e-5 + 5e-4 + 1e-5;
            sum += v;
            max = std::max(max, v);
        }
    }
    *average = f * sum / (10 * count);
    *peak = f * max;
    *averageCount = count;
    *aperture = m_workingAperture;
    const double elapsed = m_contAvWatchStarted ? waitElapsedMs(m_contAvWatch) : 0.0;
    if (elapsed < 100)
        return 5;
    return 0;
}

int CDeviceWmxZ::FetchContavIfReady(double* average, double* peak, int* averageCount, double* aperture)
{
    setMethod("CDeviceWmxZ::FetchContAvIfReady()");
    setFunction(QStringLiteral("---"));
    if (!average || !peak || !averageCount || !aperture)
        return 1;
    if (isSimulation())
        return simulateFetchContav(average, peak, averageCount, aperture);
    if (!isConnected())
        return 1;
    setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
    VkwmxzBool complete = 0;
    int result = vkwmxz_chan_isMeasurementComplete(m_session, 1, &complete);
    if (result == 0 && !complete)
        return 5;
    if (result == 0 && legacyContavFetch(average, peak, averageCount, aperture, &result)) {
        int32_t count = 0;
        setFunction(QStringLiteral("vkwmxz_avg_getCount()"));
        result = vkwmxz_avg_getCount(m_session, 1, &count);
        if (result == 0) {
            *averageCount = count;
            setFunction(QStringLiteral("vkwmxz_chan_getContAvAperture()"));
            vkwmxz_chan_getContAvAperture(m_session, 1, aperture);
            return 0;
        }
    }
    driverFailed(result, QStringLiteral(" Error during measurement."));
    return 1;
}

int CDeviceWmxZ::simulateContav(CContAvResult* result, CPrecisionTimer* timer)
{
    const int count = int(std::min<quint32>(std::max<quint32>(m_workingAverageCount, 1), 65536));
    const double f = std::pow(10.0, m_workingOffset / 10.0);
    double sum = 0;
    double max = 0;
    {
        SharedNoise& noise = measureNoise();
        std::lock_guard<std::mutex> lock(noise.mutex);
        for (int i = 0; i < count; ++i) {
            const double v = noise.generator.nextSample() * (i % 2 ? -1.0 : 1.0) * 2e-5 + 0.001;
            sum += v;
            max = i == 0 ? v : std::max(max, v);
        }
    }
    const double sPara = m_workingSPara ? 10.0 : 1.0;
    result->average = f * sum / count * sPara;
    result->peak = f * max * sPara;
    result->averageCount = count;
    result->aperture = m_workingAperture;
    result->overload = false;
    result->status.clear();
    pause(static_cast<unsigned int>((5 + int(m_workingAperture * 1000)) * 1000));
    result->timestamp = timer ? timer->elapsedSeconds() : 0;
    return 0;
}

bool CDeviceWmxZ::simulateReading(double* value, double* minimum, double* maximum)
{
    // Without a set-up the reading averages as the automatic averaging does.
    const quint32 count = m_workingAverageCount;
    if (count == 0)
        m_workingAverageCount = 16;
    CContAvResult r;
    simulateContav(&r, nullptr);
    m_workingAverageCount = count;
    *value = r.average;
    // The simulation's samples lie symmetrically around their average.
    if (minimum)
        *minimum = std::max(0.0, 2 * r.average - r.peak);
    if (maximum)
        *maximum = r.peak;
    return true;
}

int CDeviceWmxZ::MeasureContav(CContAvResult* result, const std::atomic<bool>* stopRequest,
                               const std::atomic<bool>* settingsChanged, CPrecisionTimer* timer)
{
    setMethod("CDeviceWmxZ::MeasureContav()");
    setFunction(QStringLiteral("---"));
    if (!stopRequest || !settingsChanged || !result)
        return 1;
    if (isSimulation())
        return simulateContav(result, timer);
    if (!isConnected())
        return 1;
    result->overload = false;
    int code = 0;
    if (!m_contAvInitiated) {
        setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
        code = vkwmxz_chan_initiate(m_session, 1);
        if (code == 0)
            m_contAvInitiated = true;
    }
    if (code == 0) {
        CPrecisionTimer watch;
        const int limit = measurementWaitMs();
        bool complete = false;
        while (!complete && waitElapsedMs(watch) < limit) {
            setFunction(QStringLiteral("vkwmxz_chan_isMeasurementComplete()"));
            VkwmxzBool flag = 0;
            if (vkwmxz_chan_isMeasurementComplete(m_session, 1, &flag) != 0)
                break;
            if (flag) {
                complete = true;
                break;
            }
            if (stopRequest->load() || settingsChanged->load()) {
                setFunction(QStringLiteral("vkwmxz_chan_abort()"));
                if (vkwmxz_chan_abort(m_session, 1) != 0)
                    break;
                m_contAvInitiated = false;
                return 4;
            }
            pause(1000);
        }
        if (!complete) {
            traceIoError(QStringLiteral(" Power measurement did not complete in time and was aborted."));
            return 2;
        }
        m_contAvInitiated = false;
        double average = 0;
        double peak = 0;
        int count = 0;
        double aperture = 0;
        bool fetched = legacyContavFetch(&average, &peak, &count, &aperture, &code);
        result->timestamp = timer ? timer->elapsedSeconds() : 0;
        if (!fetched) {
            int32_t queued = 0;
            char text[256] = {0};
            vkwmxz_error_query(m_session, &queued, text);
            if (queued == 51) {
                result->overload = true;
                code = 0;
                fetched = true;
            }
        }
        if (fetched) {
            result->average = average;
            result->peak = peak;
            int32_t n = 0;
            setFunction(QStringLiteral("vkwmxz_avg_getCount()"));
            code = vkwmxz_avg_getCount(m_session, 1, &n);
            if (code == 0) {
                result->averageCount = n;
                setFunction(QStringLiteral("vkwmxz_chan_getContAvAperture()"));
                vkwmxz_chan_getContAvAperture(m_session, 1, &result->aperture);
                setFunction(QStringLiteral("vkwmxz_chan_initiate()"));
                code = vkwmxz_chan_initiate(m_session, 1);
                if (code == 0) {
                    m_contAvInitiated = true;
                    return 0;
                }
            }
        }
    }
    driverFailed(code, QStringLiteral(" Error during continuous power measurement."));
    return 1;
}
