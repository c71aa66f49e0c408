// The OTA trace window: its channels, the antenna section and the antenna
// trigger sources, the three gates and its settings group.
#include "trace/cdlgotatrace.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/settingsvalues.h"
#include "trace/cotatracemeas.h"
#include "trace/tracewindowprofiles.h"

#include <QSettings>
#include <QSignalBlocker>

namespace {

// Source codes per entry of the source box: the antennas' internal triggers
// ("INT", "INT2", "INT3"), then the external inputs; sent as they are,
// whatever the sensor generation.
const int kSourceCodes[] = {0, 4, 5, 1, 2, 3};

bool internalSource(int code)
{
    return code == 0 || code == 4 || code == 5;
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
{
    makeFormOnFirstShow();
    makeSettingsPanel("win_otatracesettings");
}

void CDlgOTATrace::buildForm()
{
    Ui_win_dlgotatrace::setupUi(this);
    Ui_win_otatracesettings::setupUi(getSettingsWidget());
    setStyleProperty(tb_channels, "expanding", true);
    buildWindow<COTATraceMeas>(TraceControls::of(*this));
    for (QCheckBox* antenna : {cb_ant1, cb_ant2, cb_ant3})
        connect(antenna, &QCheckBox::clicked, this, &CDlgOTATrace::gui_settings_changed);
    connect(tb_channels, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_channels);
}

COTATraceMeas* CDlgOTATrace::measurementThread() const
{
    return static_cast<COTATraceMeas*>(withForm(this)->worker());
}

// At least one antenna stays on, and an antenna's own trigger only while
// that antenna is on: both corrected here, without a second application.
TraceWindowBase::TriggerSource CDlgOTATrace::triggerSource()
{
    if (!cb_ant1->isChecked() && !cb_ant2->isChecked() && !cb_ant3->isChecked()) {
        const QSignalBlocker block(cb_ant1);
        cb_ant1->setChecked(true);
    }
    {
        const bool antennas[3] = {cb_ant1->isChecked(), cb_ant2->isChecked(), cb_ant3->isChecked()};
        const QSignalBlocker block(cb_trgsrc);
        const int index = cb_trgsrc->currentIndex();
        if (index >= 0 && index <= 2 && !antennas[index])
            cb_trgsrc->setCurrentIndex(antennas[0] ? 0 : (antennas[1] ? 1 : 2));
    }
    const int index = cb_trgsrc->currentIndex();
    const int code = index >= 0 && index < 6 ? kSourceCodes[index] : 0;
    return {code, internalSource(code)};
}

void CDlgOTATrace::handOverSettings(CTraceSettings& s, int)
{
    const bool antennas[3] = {cb_ant1->isChecked(), cb_ant2->isChecked(), cb_ant3->isChecked()};
    s.ota = true;
    s.otaChannels = quint8((antennas[0] ? 1 : 0) | (antennas[1] ? 2 : 0) | (antennas[2] ? 4 : 0));
    s.pulseAnalysis = false;
    measurementThread()->setSettings(s, pause);
    ++handovers;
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
    ensureForm();
    setFormPartVisible(w_channels, tb_channels->isChecked());
}

void CDlgOTATrace::writeSettings(QSettings* s)
{
    ensureForm();
    s->beginGroup(QStringLiteral("OTATrace"));
    writeTraceKeys(s);
    s->setValue(QStringLiteral("trc.ant1.en"), flag(cb_ant1->isChecked()));
    s->setValue(QStringLiteral("trc.ant2.en"), flag(cb_ant2->isChecked()));
    s->setValue(QStringLiteral("trc.ant3.en"), flag(cb_ant3->isChecked()));
    s->setValue(QStringLiteral("gui.chan.vis"), flag(tb_channels->isChecked()));
    writeSectionKeys(s);
    s->endGroup();
    plot->writeSettings(s, QStringLiteral("OTA"));
}

void CDlgOTATrace::readFormSettings(QSettings* s)
{
    ready = false;
    s->beginGroup(QStringLiteral("OTATrace"));
    readTraceKeys(s);
    cb_ant1->setChecked(settingsFlag(s, QStringLiteral("trc.ant1.en"), true));
    cb_ant2->setChecked(settingsFlag(s, QStringLiteral("trc.ant2.en"), true));
    cb_ant3->setChecked(settingsFlag(s, QStringLiteral("trc.ant3.en"), true));
    if (!cb_ant1->isChecked() && !cb_ant2->isChecked() && !cb_ant3->isChecked())
        cb_ant1->setChecked(true);
    tb_averaging->setChecked(settingsFlag(s, QStringLiteral("gui.aver.vis"), true));
    tb_channels->setChecked(settingsFlag(s, QStringLiteral("gui.chan.vis"), false));
    tb_horiz->setChecked(settingsFlag(s, QStringLiteral("gui.horiz.vis"), true));
    tb_meas->setChecked(settingsFlag(s, QStringLiteral("gui.meas.vis"), false));
    tb_trigger->setChecked(settingsFlag(s, QStringLiteral("gui.trig.vis"), true));
    tb_vertical->setChecked(settingsFlag(s, QStringLiteral("gui.vert.vis"), true));
    s->endGroup();
    gui_show_channels();
    showSections();
    plot->readSettings(s, QStringLiteral("OTA"));
    ready = true;
    gui_settings_changed();
}
