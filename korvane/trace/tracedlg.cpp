// The trace window: its channels, the pulse analysis and its dialogs, the
// sensor generations' trigger sources, its results and its settings groups.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/formbinding.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "trace/cmeastrace.h"
#include "trace/tracewindowprofiles.h"

#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QHideEvent>
#include <QSettings>

#include <cmath>

namespace {

// The data-sink channels, in the order they are announced.
enum Channel {
    // Each value is an index into kChannels, so a channel added or moved here needs the same
    // change there.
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
    // Must stay last, since it is the number of channels and sizes the name table.
    ChannelCount
};

// A surplus name does not compile, but a missing one would leave a null pointer at the end. The
// unit in a name has to match what publishResult sends, which is why the two pulse powers are
// converted to dBm there.
const char* const kChannels[ChannelCount] = {
    "Trace:Gate Pav:W",     "Trace:Gate Ppk:W",     "Trace:Mkr Ref P:W",    "Trace:Mkr D1 dP:1",
    "Trace:Mkr D1 dT:s",    "Trace:Mkr D2 dP:1",    "Trace:Mkr D2 dT:s",    "Trace:Mkr D3 dP:1",
    "Trace:Mkr D3 dT:s",    "Trace:Mkr D4 dP:1",    "Trace:Mkr D4 dT:s",    "Trace:Rise Time:s",
    "Trace:Rising Edge:s",  "Trace:Fall Time:s",    "Trace:Falling Edge:s", "Trace:Pulse Width:s",
    "Trace:Period Time:s",  "Trace:Pulse Ptop:dBm", "Trace:Pulse Ppk:dBm",
};

// MkrRef tells the base window where the block of marker channels begins, so those entries have to
// stay together.
const TraceWindowBase::Profile kProfile = traceWindowProfile(kChannels, ChannelCount, MkrRef);

} // namespace

// Only the thread and the settings panel exist after construction; the form's widgets come with
// the first show. Code that can run earlier, such as reading the settings, must not rely on them.
TraceDlg::TraceDlg(QWidget* parent, Qt::WindowFlags flags)
    : TraceWindowBase(parent, flags, kProfile)
    , measThread(makeWorker<CMeasTrace>())
{
    makeFormOnFirstShow();
    makeSettingsPanel("win_trace_settings");
}

void TraceDlg::buildForm()
{
    // Both setups have to run before buildWindow, because TraceControls::of collects the widgets
    // they create.
    Ui_win_trace::setupUi(this);
    Ui_win_trace_settings::setupUi(getSettingsWidget());
    // Hidden from the start; the binding in bindOwnState shows it once the debug option is set.
    pb_autopulse->hide();
    connect(pb_autopulse, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings_dbg);
    connect(pb_pulsemeas, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings);
    buildWindow(TraceControls::of(*this));
}

void TraceDlg::bindOwnState()
{
    // The choice stays; a sensor without the analysis only shows it off.
    binding.check(cb_enpmeas, pulseAnalysisOn)
        .shows([this] {
            // An unknown sensor type shows the stored choice as it is, since nothing yet rules the
            // analysis out.
            return pulseAnalysisOn && (device.isUnknownSensorType() || device.isPulseAnalysisSupported());
        })
        .edited([this] { gui_settings_changed(); });
    // The debug option shows the analysis dialog's button.
    binding.visible(pb_autopulse, [this] { return debugPulseButton; });
}


void TraceDlg::makePulseDialogs()
{
    // The two dialogs are made together, so this one pointer answers for both here and elsewhere.
    // As children of the window they are deleted with it.
    if (autopulseDlg)
        return;
    autopulseDlg = new CDlgAutopulse(this);
    autopulseDbgDlg = new CDlgAutopulseDbg(this);
    // Both dialogs point at the window's own record, not at copies, so a change made through
    // either one concerns the other too.
    autopulseDlg->setSettingsRecord(&autoPulse);
    autopulseDbgDlg->setSettingsRecord(&autoPulse);
    connect(autopulseDlg, &CDlgAutopulse::settingsChanged, this, &TraceDlg::gui_autopulsesettingschanged);
    connect(autopulseDbgDlg, &CDlgAutopulseDbg::settingsChanged, this, &TraceDlg::gui_autopulsesettingschanged);
    showPulseSettings();
}

void TraceDlg::showPulseSettings()
{
    // Before the first use there is nothing to refresh; makePulseDialogs calls this again once the
    // dialogs exist.
    if (!autopulseDlg)
        return;
    autopulseDlg->inForceChanged();
    autopulseDbgDlg->inForceChanged();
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
    autopulseDlg->show();
    autopulseDlg->raise();
}

void TraceDlg::gui_autopulsesettings_dbg()
{
    makePulseDialogs();
    autopulseDbgDlg->show();
    autopulseDbgDlg->raise();
}

// Serves both dialogs: the thread gets the shared record first, then both dialogs are told, so the
// one not edited follows as well.
void TraceDlg::gui_autopulsesettingschanged()
{
    measurementThread()->setAutoPulseSettings(autoPulse);
    showPulseSettings();
}

// Internal, External and the two SMB inputs; a sensor of the older
// generation has one external input only.
TraceWindowBase::TriggerSource TraceDlg::triggerSource()
{
    int source = m_state.source;
    if (source < 0 || source > 3)
        source = 0;
    // Only the local copy is changed. A stored source of 3 acts as 1 on an older sensor and is 3
    // again when a newer one is selected.
    if (!device.isNewGeneration() && source >= 2)
        source = 1;
    return {source, source == 0};
}

void TraceDlg::handOverSettings(CTraceSettings& s, int mode)
{
    // All three conditions must hold: the user's choice, a sensor that can do it, and a mode other
    // than single. The stored choice itself is left alone.
    const bool pulse = pulseAnalysisOn && device.isPulseAnalysisSupported() && mode != ModeSingle;
    // Only the fields this window decides are set; the others go to the thread as the caller
    // filled them.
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
}

void TraceDlg::showHandedOver(const CTraceSettings& s)
{
    cb_enpmeas->setEnabled(true);
    // Follows the settings handed over rather than the check box, so no pulse readings are shown
    // in single mode even when the analysis is ticked.
    plot->setPulseReadingsShown(s.pulseAnalysis);
}

void TraceDlg::showSensorAbilities()
{
    const bool pulse = device.isPulseAnalysisSupported();
    cb_enpmeas->setEnabled(pulse);
    if (!pulse) {
        // The dialogs may not have been made yet. If they are open, they are closed because their
        // settings have no effect on this sensor.
        if (autopulseDlg) {
            autopulseDlg->hide();
            autopulseDbgDlg->hide();
        }
    }
    pb_autopulse->setEnabled(pulse);
    pb_pulsemeas->setEnabled(pulse);
    // An empty status removes what the previous sensor reported.
    plot->setSqmInfo(CSQMStatus());
    // An unknown type is offered the same inputs as the newer generation; triggerSource still
    // limits the source when the settings are used.
    showExternalInputs(cb_trgsrc, 2, device.isNewGeneration() || device.isUnknownSensorType());
}

void TraceDlg::takeDebugOptions(const QList<DebugOption>& options)
{
    // Starts from off, so a list without the option hides the button again. If the option occurs
    // twice the last one counts, and text that is not a number reads as 0.
    bool debugPulse = false;
    for (const DebugOption& option : options) {
        if (hasDebugOption(option, "dbgautopulse"))
            debugPulse = option.value.simplified().toInt(nullptr, 10) != 0;
    }
    debugPulseButton = debugPulse;
}

bool TraceDlg::takeResult(CTraceResult* result, double* measTime)
{
    // Also fills the members pulse and status, which showResultExtras and publishResult read;
    // those two therefore belong after a successful take.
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
    // The gate channels send nothing when the plot has no gate result, rather than a zero that
    // would look like a reading.
    if (plot->getGateResults(&average, &peak)) {
        emit datasink_send_data(channel(GatePav), average, measTime);
        emit datasink_send_data(channel(GatePpk), peak, measTime);
    }

    publishMarkers(measTime);

    // pulseValid covers the record as a whole; single values can still be NaN when they could not
    // be determined, so each is tested before it is sent.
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
            // The logarithm needs a positive power. 0.001 W gives -30 + 30 = 0 dBm; zero, negative
            // and NaN values are left out.
            if (!std::isnan(p.watt) && p.watt > 0)
                emit datasink_send_data(channel(p.c), 10 * std::log10(p.watt) + 30, measTime);
        }
    }
}

namespace {

// The pulse record's keys: the references and the 17 result enables, in
// the record's order.
const SettingsTable<CAutoPulseSettings>& pulseTable()
{
    // Built on the first call and then shared. Reading and writing both use this table, so their
    // keys cannot drift apart.
    static const SettingsTable<CAutoPulseSettings> table = [] {
        using P = CAutoPulseSettings;
        SettingsTable<P> t;
        t.flag(QStringLiteral("ap.val.volt"), &P::volt, false)
            .integer(QStringLiteral("ap.val.algo"), &P::algo, 0)
            .flag(QStringLiteral("ap.en.highres"), &P::highres, false);
        // The reference levels come from the dialog's own list, which keeps the stored entries and
        // the edited ones the same.
        CDlgAutopulse::levels().addTo(t);
        // The keys are what saved settings files contain: renaming one loses the stored value,
        // while the order of the rows does not matter to a reader.
        const struct {
            const char* key;
            bool P::*field;
        } enables[] = {
            {"ap.en.duty", &P::duty},     {"ap.en.pw", &P::pw},         {"ap.en.period", &P::period},
            {"ap.en.rise", &P::rise},     {"ap.en.rpos", &P::rpos},     {"ap.en.rover", &P::rover},
            {"ap.en.fall", &P::fall},     {"ap.en.fpos", &P::fpos},     {"ap.en.funder", &P::funder},
            {"ap.en.aver", &P::aver},     {"ap.en.min", &P::min},       {"ap.en.max", &P::max},
            {"ap.en.top", &P::top},       {"ap.en.base", &P::base},     {"ap.en.loref", &P::loref},
            {"ap.en.midref", &P::midref}, {"ap.en.hiref", &P::hiref},
        };
        for (const auto& e : enables)
            t.flag(QLatin1String(e.key), e.field, false);
        return t;
    }();
    return table;
}

} // namespace

void TraceDlg::writeSettings(QSettings* s)
{
    s->beginGroup(QStringLiteral("Marker"));
    s->setValue(QStringLiteral("mkr.state.enable"), flag(m_state.markers));
    // Each group is closed before the next part is written; left open, it would become a prefix of
    // the following keys.
    s->endGroup();

    writeTraceState(s, QStringLiteral("Trace"), QString(), nullptr);

    s->beginGroup(QStringLiteral("AutoPulse"));
    // Stores the user's choice, not whether the current sensor supports the analysis, so it
    // survives a session with another sensor.
    s->setValue(QStringLiteral("ap.state.en"), pulseAnalysisOn);
    pulseTable().write(*s, autoPulse);
    s->endGroup();
}

void TraceDlg::readSettings(QSettings* s)
{
    // Group names, keys and the bracketing of groups have to match writeSettings.
    s->beginGroup(QStringLiteral("Marker"));
    m_state.markers = settingsFlag(s, QStringLiteral("mkr.state.enable"), false);
    s->endGroup();

    s->beginGroup(QStringLiteral("AutoPulse"));
    pulseAnalysisOn = s->value(QStringLiteral("ap.state.en"), false).toBool();
    pulseTable().read(*s, autoPulse);
    s->endGroup();
    // The thread holds its own settings, so it is told at once instead of waiting for a change in
    // a dialog.
    measurementThread()->setAutoPulseSettings(autoPulse);

    // Shown with the rest in a made form.
    readTraceState(s, QStringLiteral("Trace"), QString(), nullptr);
}
