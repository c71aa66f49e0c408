// The trace auto-adjust: level search, FFT scan for the repetition frequency
// and the final analysis over two periods, each on free-running acquisitions.
#include "trace/ctracemeasbase.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"

#include <algorithm>

using namespace autoadjust;

namespace {

void debug(const QString& text)
{
    Tracer::traceDebug(text);
}

} // namespace

// Works on a copy of the settings, so m_settings keeps what the window asked for. The caller holds
// the mutex from start to end, which is why error texts are set through the locked variant.
int CTraceMeasBase::autoAdjust(CAutoAdjustResult* out)
{
    CAutoAdjustResult unused;
    if (!out)
        out = &unused;
    // Set before anything can return, because the noise and CW outcomes hand on this field and
    // leave the others untouched.
    out->dropoutTime = 0;
    const AutoAdjustTexts texts = autoAdjustTexts();
    debug(texts.start);

    // Free run from a level of 0 dBm at the sensor input; frequency,
    // corrections, antennas and the rest stay as the window set them.
    CTraceSettings s = m_settings;
    const double offset = s.offset;
    s.triggerLevel = offset;
    s.triggerHysteresis = 0.1;
    s.triggerHoldoff = 0;
    s.triggerDropout = 0;
    s.traceOffset = 0;
    s.triggerDelay = 0;
    s.triggerSlope = 1;
    s.triggerSource = 0;
    s.triggerMode = 4;
    s.averageCount = 1;
    s.pulseAnalysis = false;
    s.equivalentSampling = false;

    CDeviceVisa* const d = device();
    const std::unique_ptr<CTraceResult> trace(new CTraceResult);
    CPrecisionTimer timer;
    // Nothing aborts the procedure's own acquisitions.
    const std::atomic<bool> noStop{false};
    const std::atomic<bool> noChange{false};
    // Both helpers change the shared s and trace, so each acquisition needs its own setup() first.
    // The null argument keeps frequency-selective settings out of the procedure.
    auto setup = [&](double traceTime, int points) {
        s.traceTime = traceTime;
        s.points = points;
        return d->SetupSqmTrace(s, nullptr);
    };
    auto measure = [&](int points) {
        // Has to be set again before each call, since the sensor call may overwrite it with the
        // count received.
        trace->points = points;
        return d->MeasureSqmTrace(*trace, &noStop, &noChange, timer, nullptr);
    };
    auto reportSetupFailure = [&](const QString& text) {
        d->traceErrorContext();
        setErrorTextLocked(text);
        reportError();
    };

    // Phase 1: level search over decades of trace time.
    const double samplePeriod = d->getSamplePeriod();
    // The shortest trace searched spans 100 sample periods; at 0.01 us per sample that is 1 us.
    const double tmin = 100 * samplePeriod;
    debug(QStringLiteral("Starting level search..."));
    debug(QStringLiteral("  Tmin for trace  : %1 us").arg(tmin * 1e6));
    debug(QStringLiteral("  Offset          : %1 dBm").arg(offset));
    debug(QStringLiteral("  Trace points    : %1").arg(kLevelPoints));
    debug(QStringLiteral("  Mode            : free run"));
    double T = kFirstTraceTime;
    if (T < tmin)
        return Failed;
    LevelStats stats;
    for (;;) {
        debug(QStringLiteral("[T=%1 ms, Level Analysis] Acquiring trace...").arg(T * 1000));
        if (!setup(T, kLevelPoints)) {
            Tracer::traceError(texts.levelSetupFailed);
            return Failed;
        }
        debug(QStringLiteral("Sensor configured."));
        if (measure(kLevelPoints) != 0) {
            Tracer::traceError(texts.levelMeasureFailed);
            return Failed;
        }
        d->AbortTrace();
        // This phase accepts a count other than the one requested, so it is clamped to the array's
        // bounds before the values are read.
        stats = levelStats(trace->values1, std::max(0, std::min(int(trace->points), CTraceResult::maxPoints)));
        debug(QStringLiteral(" > Pmax=%1 dBm, Pmin=%2 dBm, Pav=%3 dBm, Range=%4 dB")
                  .arg(stats.maxDbm)
                  .arg(stats.minDbm)
                  .arg(stats.meanDbm)
                  .arg(stats.range()));
        if (levelSearchEnds(stats, offset)) {
            debug(QStringLiteral("   Range >%1 dB, Peak level >%2 dBm.")
                      .arg(kCwRangeDb)
                      .arg(offset + kPeakAboveOffsetDb));
            break;
        }
        // Each try is a tenth of the one before. When the times run out, T is left below tmin and
        // stats still describe the last trace, which is then classified.
        T /= 10;
        if (T < tmin)
            break;
    }
    switch (classifySignal(stats, offset)) {
    case SignalKind::Noise:
        debug(QStringLiteral("Signal identified as noise."));
        return Noise;
    case SignalKind::Cw:
        debug(QStringLiteral("Signal identified as CW."));
        return Cw;
    case SignalKind::Pulsed:
        break;
    }

    // Phase 2: FFT scan, halving the trace time until two tries agree.
    const bool highResolution = d->hasHighResolution();
    // With high resolution the limit is one sample period per FFT point; otherwise it is twice the
    // shortest trace time the sensor offers.
    const double tmin2 = highResolution ? kFftPoints * samplePeriod : 2 * d->getMinTraceTime();
    // Starting at twice the limit or more leaves room for the two tries that a stable result
    // needs. With tmin2 at 1 ms and T at 0.1 ms, the scan starts at 2 ms and can still run at 1
    // ms. The cap at kFirstTraceTime takes precedence.
    T = std::min(kFirstTraceTime, std::max(2 * tmin2, 2 * T));
    // Negative means that no frequency has been found yet, for this value and for lowest.
    double reference = -1;
    double lowest = -1;
    double f = 0;
    int tries = 0;
    // Once one spectrum has been evaluated, a later failure falls back to the noise-like path
    // instead of giving up.
    bool scanned = false;
    bool stable = false;
    debug(QStringLiteral("Starting FFT scan..."));
    debug(QStringLiteral("  Tmin for trace  : %1 us").arg(tmin2 * 1e6));
    debug(QStringLiteral("  Trace points    : %1").arg(kFftPoints));
    debug(QStringLiteral("  Mode            : free run"));
    enum class Next { Final, NoStableFrequency, GiveUp };
    // Also the outcome when T starts below tmin2 and the loop never runs.
    Next next = Next::GiveUp;
    while (!(T < tmin2)) {
        debug(QStringLiteral("[%1 ms, %2 Points, FFT Analysis] Acquiring trace...").arg(T * 1000).arg(kFftPoints));
        if (!setup(T, kFftPoints)) {
            reportSetupFailure(texts.scanSetupFailed);
            next = scanned ? Next::NoStableFrequency : Next::GiveUp;
            break;
        }
        // Unlike the level search, the count must match exactly, because the statistics and the
        // spectrum below read kFftPoints values.
        if (measure(kFftPoints) != 0 || trace->points != kFftPoints) {
            next = scanned ? Next::NoStableFrequency : Next::GiveUp;
            break;
        }
        d->AbortTrace();
        const LevelStats top = levelStats(trace->values1, kFftPoints);
        // Only goes to the log; the decisions in this phase rest on values1.
        const LevelStats bottom = levelStats(trace->values0, kFftPoints);
        debug(QStringLiteral(" > Max level is %1 dBm").arg(top.maxDbm));
        debug(QStringLiteral(" > Min level is %1 dBm").arg(bottom.minDbm));
        if (!top.valid) {
            // Nothing measurable in this trace: as a failed acquisition.
            next = scanned ? Next::NoStableFrequency : Next::GiveUp;
            break;
        }
        scanned = true;
        const RepetitionPeak peak = findRepetitionPeak(windowedSpectrum(trace->values1, kFftPoints));
        debug(QStringLiteral(" > FFT maximum is %1 at pos. %2").arg(peak.peak).arg(peak.peakBin));
        if (peak.firstStart >= 0) {
            debug(QStringLiteral(" > Start of first maximum (95% of peak) found at pos. %1").arg(peak.firstStart));
            debug(QStringLiteral(" > End of first maximum (95% of peak) found at pos. %1").arg(peak.firstEnd));
        }
        // Bin k of a spectrum over T seconds lies at k / T: bin 10 of a 2 ms trace is 5 kHz.
        f = peak.bin / T;
        lowest = lowest < 0 ? f : std::min(lowest, f);
        debug(QStringLiteral(" > FFT frequency peak at %1 kHz").arg(f / 1000));
        // Halving T moves a real repetition to half its bin and leaves its frequency alone: 5 kHz
        // is bin 10 at 2 ms and bin 5 at 1 ms. That is what the next try checks.
        if (reference < 0) {
            debug(QStringLiteral(" > Using this value as reference for the next round..."));
            T /= 2;
            ++tries;
        } else if (isRepetitionStable(reference, f)) {
            debug(QStringLiteral("FFT frequency peak is stable."));
            stable = true;
            next = Next::Final;
            break;
        } else {
            debug(QStringLiteral("FFT peak frequency is UNSTABLE. Need another try..."));
            T /= 2;
            ++tries;
            // The first try is counted too, so the search ends after kMaxFftTries + 1 traces
            // without agreement.
            if (tries > kMaxFftTries) {
                debug(QStringLiteral("Too many FFT tries. Aborting peak frequency search."));
                next = Next::NoStableFrequency;
                break;
            }
        }
        // Each try is compared with the one directly before it, not with the first.
        reference = f;
        // Without this, running out of trace time would leave GiveUp in place and report a scanned
        // signal as noise.
        if (T < tmin2)
            next = Next::NoStableFrequency;
    }
    if (next == Next::GiveUp) {
        debug(QStringLiteral("Giving up. Signal might be noise..."));
        return Noise;
    }
    if (next == Next::NoStableFrequency) {
        debug(QStringLiteral("No stable frequency found but level range is OK."));
        debug(QStringLiteral("This is most likely a noise-like signal."));
        // At least one spectrum was evaluated on every path to this point, so lowest holds a real
        // value. It replaces the last f, which no other try confirmed.
        f = noiseLikeFrequency(lowest);
        debug(QStringLiteral(" > Using f=%1 Hz.").arg(f));
    }

    // Phase 3: two periods, for the levels and the dropout time.
    const double finalTime = 2 / f;
    debug(QStringLiteral("[%1 ms, %2 points, Final analysis] Acquiring trace...").arg(finalTime * 1000).arg(kFftPoints));
    if (!setup(finalTime, kFftPoints)) {
        reportSetupFailure(texts.finalSetupFailed);
        return Failed;
    }
    // A failure in this phase ends in Failed, even though a frequency was already found.
    if (measure(kFftPoints) != 0 || trace->points != kFftPoints)
        return Failed;
    d->AbortTrace();
    // The lower time limit handed to the analysis, again depending on the sensor's resolution.
    const double shortest = highResolution ? 100 * samplePeriod : d->getMinTraceTime();
    const FinalAnalysis a = finalAnalysis(trace->values1, trace->values0, kFftPoints, offset, f, finalTime,
                                          d->getMinTriggerLevel(), shortest);
    // Returns before *out is assigned, so the caller sees only the dropout time of 0.
    if (!a.valid) {
        debug(QStringLiteral("Signal identified as noise."));
        return Noise;
    }
    debug(QStringLiteral(" > Max level is %1 dBm").arg(a.maxDbm));
    debug(QStringLiteral(" > Min level is %1 dBm").arg(a.minDbm));
    debug(QStringLiteral(" > Starting drouput time search for trace..."));
    debug(QStringLiteral(" > Trigger level suggestion: %1 dBm").arg(a.result.triggerLevel));
    debug(QStringLiteral(" > Max. consecutive points below trigger threshold: %1").arg(a.longestRun));
    debug(QStringLiteral(" > Drouput time suggestion: %1 ms").arg(a.result.dropoutTime * 1000));
    *out = a.result;
    // Both codes come with a filled *out; they differ only in whether two successive tries agreed
    // on the frequency.
    return stable ? StableRepetition : NoStableRepetition;
}
