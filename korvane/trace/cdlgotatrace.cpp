// The OTA trace window: its channels, the antenna section and the antenna
// trigger sources, the three gates and its settings group.
#include "trace/cdlgotatrace.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formbinding.h"
#include "foundation/formparts.h"
#include "foundation/settingsvalues.h"
#include "trace/cotatracemeas.h"
#include "trace/tracewindowprofiles.h"

#include <QSettings>

namespace {

// Source codes per entry of the source box: the antennas' internal triggers
// ("INT", "INT2", "INT3"), then the external inputs; sent as they are,
// whatever the sensor generation.
const int kSourceCodes[] = {0, 4, 5, 1, 2, 3};

bool internalSource(int code)
{
    return code == 0 || code == 4 || code == 5;
}

// An antenna's own trigger only while that antenna is on: else the first
// antenna that is.
int sourceForAntennas(int index, const bool antennas[3])
{
    if (index >= 0 && index <= 2 && !antennas[index])
        return antennas[0] ? 0 : (antennas[1] ? 1 : 2);
    return index;
}

// The data-sink channels, in the order they are announced: the three gates,
// then the markers.
enum Channel { GateAnt1, GateAnt2, GateAnt3, MkrRef, ChannelCount = MkrRef + 9 };

const char* const kChannels[ChannelCount] = {
    "OTA Trace:Gate Ant1:W", "OTA Trace:Gate Ant2:W", "OTA Trace:Gate Ant3:W", "OTA Trace:Mkr Ref P:W",
    "OTA Trace:Mkr D1 dP:1", "OTA Trace:Mkr D1 dT:s", "OTA Trace:Mkr D2 dP:1", "OTA Trace:Mkr D2 dT:s",
    "OTA Trace:Mkr D3 dP:1", "OTA Trace:Mkr D3 dT:s", "OTA Trace:Mkr D4 dP:1", "OTA Trace:Mkr D4 dT:s",
};

const TraceWindowBase::Profile kProfile = otaTraceWindowProfile(kChannels, ChannelCount, MkrRef);

} // namespace

CDlgOTATrace::CDlgOTATrace(QWidget* parent, Qt::WindowFlags flags)
    : TraceWindowBase(parent, flags, kProfile)
    , measThread(makeWorker<COTATraceMeas>())
{
    makeFormOnFirstShow();
    makeSettingsPanel("win_otatracesettings");
}

void CDlgOTATrace::buildForm()
{
    Ui_win_dlgotatrace::setupUi(this);
    Ui_win_otatracesettings::setupUi(getSettingsWidget());
    setStyleProperty(tb_channels, "expanding", true);
    buildWindow(TraceControls::of(*this));
}

void CDlgOTATrace::bindOwnState()
{
    QCheckBox* const boxes[3] = {cb_ant1, cb_ant2, cb_ant3};
    for (int i = 0; i < 3; ++i)
        binding.check(boxes[i], antennas[i]).edited([this] { gui_settings_changed(); });
    binding.check(tb_channels, channelsShown).follow([this] { gui_show_channels(); });
}


// At least one antenna stays on, and an antenna's own trigger only while
// that antenna is on: both corrected here, without a second application.
TraceWindowBase::TriggerSource CDlgOTATrace::triggerSource()
{
    if (!antennas[0] && !antennas[1] && !antennas[2])
        antennas[0] = true;
    m_state.source = sourceForAntennas(m_state.source, antennas);
    const int index = m_state.source;
    const int code = index >= 0 && index < 6 ? kSourceCodes[index] : 0;
    return {code, internalSource(code)};
}

void CDlgOTATrace::handOverSettings(CTraceSettings& s, int)
{
    s.ota = true;
    s.otaChannels = quint8((antennas[0] ? 1 : 0) | (antennas[1] ? 2 : 0) | (antennas[2] ? 4 : 0));
    s.pulseAnalysis = false;
    measurementThread()->setSettings(s, pause);
    ++handovers;
}

void CDlgOTATrace::showHandedOver(const CTraceSettings&)
{
    const auto edit = binding.edit();
    // The corrections of triggerSource() shown, as no choice of the user's.
    plot->setTraceEnables(antennas);
}

bool CDlgOTATrace::takeResult(CTraceResult* result, double* measTime)
{
    return measurementThread()->takeResult(result, measTime);
}

void CDlgOTATrace::publishResult(double measTime)
{
    // All three gates, whether or not each antenna is drawn.
    double gates[3] = {};
    if (plot->getGateResults3(&gates[0], &gates[1], &gates[2])) {
        for (int i = 0; i < 3; ++i)
            emit datasink_send_data(channel(GateAnt1 + i), gates[i], measTime);
    }
    publishMarkers(measTime);
}

void CDlgOTATrace::gui_show_channels()
{
    setFormPartVisible(w_channels, channelsShown);
}

namespace {

const char* const kAntennaKeys[3] = {"trc.ant1.en", "trc.ant2.en", "trc.ant3.en"};

} // namespace

void CDlgOTATrace::drawnTraces(bool enables[3]) const
{
    // The plot draws the antennas measured.
    for (int i = 0; i < 3; ++i)
        enables[i] = antennas[i];
}

void CDlgOTATrace::writeSettings(QSettings* s)
{
    writeTraceState(s, QStringLiteral("OTATrace"), QStringLiteral("OTA"), [this](QSettings& g) {
        for (int i = 0; i < 3; ++i)
            g.setValue(QLatin1String(kAntennaKeys[i]), flag(antennas[i]));
        g.setValue(QStringLiteral("gui.chan.vis"), flag(channelsShown));
    });
}

void CDlgOTATrace::readSettings(QSettings* s)
{
    readTraceState(s, QStringLiteral("OTATrace"), QStringLiteral("OTA"), [this](const QSettings& g) {
        for (int i = 0; i < 3; ++i)
            antennas[i] = settingsFlag(&g, QLatin1String(kAntennaKeys[i]), true);
        // At least one antenna stays on, and the trigger on one that is.
        if (!antennas[0] && !antennas[1] && !antennas[2])
            antennas[0] = true;
        m_state.source = sourceForAntennas(m_state.source, antennas);
        channelsShown = settingsFlag(&g, QStringLiteral("gui.chan.vis"), false);
    });

}
