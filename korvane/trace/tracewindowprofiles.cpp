// The two trace windows differ in data besides their channels: here side by
// side, the trace window's value first, the OTA trace window's second.
#include "trace/tracewindowprofiles.h"

namespace {

// Builds the constant data that sets one trace window apart from its OTA twin. Both public
// functions pass their channel arguments through unchanged and differ only in the flag, which
// selects one side of each pair of values, so a field added here needs a value for both windows.
TraceWindowBase::Profile twinProfile(bool ota, const char* const* channels, int channelCount, int markerChannel)
{
    // By-value parameters turn literals of different lengths into plain const char*, so both
    // choices have one type.
    const auto pick = [ota](auto plain, auto otaValue) { return ota ? otaValue : plain; };
    TraceWindowBase::Profile s{};
    s.context = pick("TraceDlg", "CDlgOTATrace");
    s.name = pick("Trace", "OTA Trace");
    s.icon = pick(":/32points/action_trace.png", ":/32points/action_otatrace.png");
    s.otaSensor = ota;
    // QT_TRANSLATE_NOOP only marks the text for extraction and yields it untranslated; its context
    // has to stay equal to the one picked for s.context above.
    s.startedText = pick(QT_TRANSLATE_NOOP("TraceDlg", "Trace measurement started."),
                         QT_TRANSLATE_NOOP("CDlgOTATrace", "OTA trace measurement started."));
    s.stoppedText = pick(QT_TRANSLATE_NOOP("TraceDlg", "Trace measurement stopped."),
                         QT_TRANSLATE_NOOP("CDlgOTATrace", "OTA trace measurement stopped."));
    s.forcedEndText = pick(QT_TRANSLATE_NOOP("TraceDlg", "Trace measurement did not end in time."),
                           QT_TRANSLATE_NOOP("CDlgOTATrace", "OTA trace measurement did not end in time."));
    s.printoutTitle =
        pick(QT_TRANSLATE_NOOP("TraceDlg", "Trace Printout"), QT_TRANSLATE_NOOP("CDlgOTATrace", "OTA Trace Printout"));
    // After the one internal trigger, or after the three antennas' own.
    s.firstExternalSource = pick(1, 3);
    s.debugPrefix = pick("trace.", "otatrace.");
    // The flag is the row index: false gives row 0, true row 1.
    const char* const traceNames[2][3] = {{"Av", "Pk ", "Rnd"}, {"Ant 1", "Ant 2", "Ant 3"}};
    for (int i = 0; i < 3; ++i)
        s.traceNames[i] = traceNames[ota][i];
    // The pointer is stored, not the strings, so the caller's array must outlive the profile's
    // use.
    s.channels = channels;
    s.channelCount = channelCount;
    s.markerChannel = markerChannel;
    return s;
}

} // namespace

TraceWindowBase::Profile traceWindowProfile(const char* const* channels, int channelCount, int markerChannel)
{
    return twinProfile(false, channels, channelCount, markerChannel);
}

TraceWindowBase::Profile otaTraceWindowProfile(const char* const* channels, int channelCount, int markerChannel)
{
    return twinProfile(true, channels, channelCount, markerChannel);
}
