// The trace window: its channels, the pulse analysis and its dialogs, the
// sensor generations' trigger sources, its results and its settings groups.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "trace/cmeastrace.h"
#include "trace/tracewindowprofiles.h"

#include <QHideEvent>
#include <QSettings>

#include <cmath>

namespace {

// The data-sink channels, in the order they are announced.
enum Channel {
    GatePav,
    GatePpk,
    MkrRef,
    MkrD1dP,
    MkrD1dT,
    MkrD2dP,
    MkrD2dT,
    MkrD3dP,
    MkrD3dT,
    MkrD4dP,
    MkrD4dT,
    RiseTime,
    RisingEdge,
    FallTime,
    FallingEdge,
    PulseWidth,
    PeriodTime,
    PulsePtop,
    PulsePpk,
    ChannelCount
};

const char* const kChannels[ChannelCount] = {
    "Trace:Gate Pav:W",     "Trace:Gate Ppk:W",     "Trace:Mkr Ref P:W",    "Trace:Mkr D1 dP:1",
    "Trace:Mkr D1 dT:s",    "Trace:Mkr D2 dP:1",    "Trace:Mkr D2 dT:s",    "Trace:Mkr D3 dP:1",
    "Trace:Mkr D3 dT:s",    "Trace:Mkr D4 dP:1",    "Trace:Mkr D4 dT:s",    "Trace:Rise Time:s",
    "Trace:Rising Edge:s",  "Trace:Fall Time:s",    "Trace:Falling Edge:s", "Trace:Pulse Width:s",
    "Trace:Period Time:s",  "Trace:Pulse Ptop:dBm", "Trace:Pulse Ppk:dBm",
};

const TraceWindowBase::Profile kProfile = traceWindowProfile(kChannels, ChannelCount, MkrRef);

} // namespace

TraceDlg::TraceDlg(QWidget* parent, Qt::WindowFlags flags)
    : TraceWindowBase(parent, flags, kProfile)
{
    makeFormOnFirstShow();
    makeSettingsPanel("win_trace_settings");
}

void TraceDlg::buildForm()
{
    Ui_win_trace::setupUi(this);
    Ui_win_trace_settings::setupUi(getSettingsWidget());
    pb_autopulse->hide();
    buildWindow<CMeasTrace>(TraceControls::of(*this));
    connect(pb_autopulse, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings_dbg);
    connect(pb_pulsemeas, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings);
    connect(cb_enpmeas, &QCheckBox::stateChanged, this, &TraceDlg::gui_settings_changed);
}

CMeasTrace* TraceDlg::measurementThread() const
{
    return static_cast<CMeasTrace*>(withForm(this)->worker());
}

void TraceDlg::makePulseDialogs()
{
    if (autopulseDlg)
        return;
    ensureForm();
    autopulseDlg = new CDlgAutopulse(this);
    autopulseDbgDlg = new CDlgAutopulseDbg(this);
    autopulseDlg->setSettingsRecord(&autoPulse);
    autopulseDbgDlg->setSettingsRecord(&autoPulse);
    connect(autopulseDlg, &CDlgAutopulse::settingsChanged, this, &TraceDlg::gui_autopulsesettingschanged);
    connect(autopulseDbgDlg, &CDlgAutopulseDbg::settingsChanged, this, &TraceDlg::gui_autopulsesettingschanged);
    showPulseSettings();
}

void TraceDlg::showPulseSettings()
{
    if (!autopulseDlg)
        return;
    autopulseDlg->showSettings();
    autopulseDbgDlg->showSettings();
}

CDlgAutopulse* TraceDlg::pulseDialog()
{
    makePulseDialogs();
    return autopulseDlg;
}

CDlgAutopulseDbg* TraceDlg::pulseDebugDialog()
{
    makePulseDialogs();
    return autopulseDbgDlg;
}

void TraceDlg::hideEvent(QHideEvent* event)
{
    if (autopulseDlg)
        autopulseDlg->hide();
    TraceWindowBase::hideEvent(event);
}

void TraceDlg::gui_autopulsesettings()
{
    makePulseDialogs();
    autopulseDlg->showSettings();
    autopulseDlg->show();
    autopulseDlg->raise();
}

void TraceDlg::gui_autopulsesettings_dbg()
{
    makePulseDialogs();
    autopulseDbgDlg->showSettings();
    autopulseDbgDlg->show();
    autopulseDbgDlg->raise();
}

void TraceDlg::gui_autopulsesettingschanged()
{
    ensureForm();
    measurementThread()->setAutoPulseSettings(autoPulse);
    showPulseSettings();
}

// Internal, External and the two SMB inputs; a sensor of the older
// generation has one external input only.
TraceWindowBase::TriggerSource TraceDlg::triggerSource()
{
    int source = cb_trgsrc->currentIndex();
    if (source < 0 || source > 3)
        source = 0;
    if (!device.isNewGeneration() && source >= 2)
        source = 1;
    return {source, source == 0};
}

void TraceDlg::handOverSettings(CTraceSettings& s, int mode)
{
    cb_enpmeas->setEnabled(true);
    const bool pulse = cb_enpmeas->isChecked() && device.isPulseAnalysisSupported() && mode != ModeSingle;
    s.ota = false;
    s.otaChannels = 0;
    s.pulseAnalysis = pulse;
    s.pulseAlgorithm = autoPulse.algo;
    s.equivalentSampling = autoPulse.highres;
    s.lowReference = autoPulse.lo;
    s.highReference = autoPulse.hi;
    s.durationReference = autoPulse.mid;
    s.referencesInVoltage = autoPulse.volt;
    measurementThread()->setSettings(s, pause, pSQMSettings);
    plot->setPulseReadingsShown(pulse);
}

void TraceDlg::showSensorAbilities()
{
    const bool pulse = device.isPulseAnalysisSupported();
    cb_enpmeas->setEnabled(pulse);
    if (!pulse) {
        cb_enpmeas->setChecked(false);
        if (autopulseDlg) {
            autopulseDlg->hide();
            autopulseDbgDlg->hide();
        }
    }
    pb_autopulse->setEnabled(pulse);
    pb_pulsemeas->setEnabled(pulse);
    plot->setSqmInfo(CSQMStatus());
}

void TraceDlg::takeDebugOptions(const QList<DebugOption>& options)
{
    bool debugPulse = false;
    for (const DebugOption& option : options) {
        if (hasDebugOption(option, "dbgautopulse"))
            debugPulse = option.value.simplified().toInt(nullptr, 10) != 0;
    }
    pb_autopulse->setVisible(debugPulse);
}

bool TraceDlg::takeResult(CTraceResult* result, double* measTime)
{
    return measurementThread()->takeResult(result, &pulse, &status, measTime);
}

void TraceDlg::showResultExtras()
{
    plot->setPulseResults(pulse);
    plot->setPulseSettings(autoPulse);
    plot->setSqmInfo(status);
}

void TraceDlg::publishResult(double measTime)
{
    double average = 0;
    double peak = 0;
    if (plot->getGateResults(&average, &peak)) {
        emit datasink_send_data(channel(GatePav), average, measTime);
        emit datasink_send_data(channel(GatePpk), peak, measTime);
    }

    publishMarkers(measTime);

    if (pulse.pulseValid) {
        const struct {
            Channel c;
            double value;
        } times[] = {{RiseTime, pulse.riseDuration},     {FallTime, pulse.fallDuration},
                     {PulseWidth, pulse.pulseDuration},  {PeriodTime, pulse.pulsePeriod},
                     {RisingEdge, pulse.riseOccurrence}, {FallingEdge, pulse.fallOccurrence}};
        for (const auto& t : times) {
            if (!std::isnan(t.value))
                emit datasink_send_data(channel(t.c), t.value, measTime);
        }
        const struct {
            Channel c;
            double watt;
        } powers[] = {{PulsePtop, pulse.pulseTop}, {PulsePpk, pulse.powerMax}};
        for (const auto& p : powers) {
            if (!std::isnan(p.watt) && p.watt > 0)
                emit datasink_send_data(channel(p.c), 10 * std::log10(p.watt) + 30, measTime);
        }
    }
}

namespace {

// The 17 result enables of the pulse record with their keys, in the record's order.
struct PulseEnableKey {
    const char* key;
    bool CAutoPulseSettings::*field;
};
const PulseEnableKey kPulseEnableKeys[] = {
    {"ap.en.duty", &CAutoPulseSettings::duty},     {"ap.en.pw", &CAutoPulseSettings::pw},
    {"ap.en.period", &CAutoPulseSettings::period}, {"ap.en.rise", &CAutoPulseSettings::rise},
    {"ap.en.rpos", &CAutoPulseSettings::rpos},     {"ap.en.rover", &CAutoPulseSettings::rover},
    {"ap.en.fall", &CAutoPulseSettings::fall},     {"ap.en.fpos", &CAutoPulseSettings::fpos},
    {"ap.en.funder", &CAutoPulseSettings::funder}, {"ap.en.aver", &CAutoPulseSettings::aver},
    {"ap.en.min", &CAutoPulseSettings::min},       {"ap.en.max", &CAutoPulseSettings::max},
    {"ap.en.top", &CAutoPulseSettings::top},       {"ap.en.base", &CAutoPulseSettings::base},
    {"ap.en.loref", &CAutoPulseSettings::loref},   {"ap.en.midref", &CAutoPulseSettings::midref},
    {"ap.en.hiref", &CAutoPulseSettings::hiref},
};

// A stored number, or the default when the entry is missing or not a finite number.
double readDouble(QSettings* s, const char* key, double fallback)
{
    bool ok = false;
    const double v = s->value(QLatin1String(key), fallback).toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

int readInt(QSettings* s, const char* key, int fallback)
{
    bool ok = false;
    const int v = s->value(QLatin1String(key), fallback).toInt(&ok);
    return ok ? v : fallback;
}

bool readFlag(QSettings* s, const char* key, bool fallback)
{
    return readInt(s, key, fallback ? 1 : 0) != 0;
}

} // namespace

void TraceDlg::writeSettings(QSettings* s)
{
    ensureForm();
    s->beginGroup(QStringLiteral("Marker"));
    s->setValue(QStringLiteral("mkr.state.enable"), flag(cb_enmmeas->isChecked()));
    s->endGroup();

    s->beginGroup(QStringLiteral("Trace"));
    writeTraceKeys(s);
    writeSectionKeys(s);
    s->endGroup();

    s->beginGroup(QStringLiteral("AutoPulse"));
    s->setValue(QStringLiteral("ap.state.en"), cb_enpmeas->isChecked());
    s->setValue(QStringLiteral("ap.val.volt"), flag(autoPulse.volt));
    s->setValue(QStringLiteral("ap.val.algo"), autoPulse.algo);
    s->setValue(QStringLiteral("ap.en.highres"), flag(autoPulse.highres));
    s->setValue(QStringLiteral("ap.val.lo"), autoPulse.lo);
    s->setValue(QStringLiteral("ap.val.mid"), autoPulse.mid);
    s->setValue(QStringLiteral("ap.val.hi"), autoPulse.hi);
    for (const PulseEnableKey& k : kPulseEnableKeys)
        s->setValue(QLatin1String(k.key), flag(autoPulse.*k.field));
    s->endGroup();

    plot->writeSettings(s, QString());
}

void TraceDlg::readFormSettings(QSettings* s)
{
    ready = false;
    s->beginGroup(QStringLiteral("Marker"));
    cb_enmmeas->setChecked(readFlag(s, "mkr.state.enable", false));
    s->endGroup();

    s->beginGroup(QStringLiteral("Trace"));
    readTraceKeys(s);
    tb_averaging->setChecked(readFlag(s, "gui.aver.vis", true));
    tb_horiz->setChecked(readFlag(s, "gui.horiz.vis", true));
    tb_meas->setChecked(readFlag(s, "gui.meas.vis", false));
    tb_trigger->setChecked(readFlag(s, "gui.trig.vis", true));
    tb_vertical->setChecked(readFlag(s, "gui.vert.vis", true));
    s->endGroup();
    showSections();

    s->beginGroup(QStringLiteral("AutoPulse"));
    cb_enpmeas->setChecked(s->value(QStringLiteral("ap.state.en"), false).toBool());
    autoPulse.volt = readFlag(s, "ap.val.volt", false);
    autoPulse.algo = readInt(s, "ap.val.algo", 0);
    autoPulse.highres = readFlag(s, "ap.en.highres", false);
    autoPulse.lo = readDouble(s, "ap.val.lo", 10);
    autoPulse.mid = readDouble(s, "ap.val.mid", 50);
    autoPulse.hi = readDouble(s, "ap.val.hi", 90);
    for (const PulseEnableKey& k : kPulseEnableKeys)
        autoPulse.*k.field = readFlag(s, k.key, false);
    s->endGroup();

    plot->readSettings(s, QString());

    measurementThread()->setAutoPulseSettings(autoPulse);
    showPulseSettings();
    ready = true;
    gui_settings_changed();
}
