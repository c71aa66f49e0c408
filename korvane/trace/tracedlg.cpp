// The trace window: construction, the controls and their application, the
// program-wide setters and the settings file.
#include "trace/tracedlg.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"
#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"
#include "trace/cmeastrace.h"
#include "trace/tracewindowlogic.h"
#include "windowbase/debugoptions.h"
#include "windowbase/sensorselection.h"
#include "windowbase/zeroled.h"

#include <QGridLayout>
#include <QHideEvent>
#include <QMenuBar>
#include <QSettings>
#include <QSignalBlocker>

#include <cmath>

using Logic = TraceWindowLogic<TraceDlg>;

const char* const TraceDlg::kIcon = ":/32points/action_trace.png";

namespace {

// Trigger mode codes as the sensor settings take them.
enum TriggerMode { ModeAuto = 1, ModeNormal = 2, ModeSingle = 3, ModeFreeRun = 4 };

} // namespace

TraceDlg::TraceDlg(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags)
{
    kvnInitResources();
    Ui_win_trace::setupUi(this);
    settingsPanel = new QWidget(settingsPanelParent());
    Ui_win_trace_settings::setupUi(settingsPanel);

    for (QToolButton* toggle : {tb_vertical, tb_horiz, tb_trigger, tb_averaging, tb_meas})
        setStyleProperty(toggle, "expanding", true);
    // The panel has more columns than the other windows' panels: narrower
    // captions and the auto-set text under its icon keep it within the
    // main window's settings column. The empty caption under the level
    // edits only keeps the grid.
    for (QLeftColLabel* caption : settingsPanel->findChildren<QLeftColLabel*>())
        caption->setMinWidthEm(5);
    qleftcollabel_16->setMinWidthEm(2);
    pb_autoset->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    pb_zero->setEnabled(false);
    l_zero->setEnabled(false);
    zeroLed = new ZeroLed(l_zero, this);

    auto* menuBar = new QMenuBar(this);
    plot = new CWidgetTrace(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMenuBar(menuBar);
    grid->addWidget(plot, 0, 0);
    plot->addMenuBarEntries(menuBar);
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    const QString names[3] = {QStringLiteral("Av"), QStringLiteral("Pk "), QStringLiteral("Rnd")};
    plot->setTraceNames(names);

    pb_autopulse->hide();
    pb_autoset->setEnabled(false);

    measThread = new CMeasTrace(this, &device);
    connectSignals();

    Logic::setupEdits(*this);
    plot->setLinearMode(false);
    plot->setYMax(0);
    plot->setYMin(-100);
    plot->setXRange(0.001);

    ready = true;
    gui_settings_changed();
    plot->setRunning(false);
}

TraceDlg::~TraceDlg()
{
    // The worker is a child and would go after the members; it uses the
    // device member, so it ends first.
    measThread->stopAndWait();
}

void TraceDlg::connectSignals()
{
    CMeasTrace* t = measThread;
    connect(t, &QThread::finished, this, &TraceDlg::meas_finished);
    connect(t, &QThread::started, this, &TraceDlg::meas_started);
    connect(t, &CMeasThread::data_available, this, &TraceDlg::meas_hasdata);
    connect(t, &CMeasThread::meas_error, this, &TraceDlg::meas_error);
    connect(t, &CMeasThread::zero_begin, this, &TraceDlg::zero_begin);
    connect(t, &CMeasThread::zero_end, this, &TraceDlg::zero_complete);
    connect(t, &CMeasThread::zero_error, this, &TraceDlg::zero_error);
    // Any thread error also ends a zeroing: after meas_error itself.
    connect(t, &CMeasThread::meas_error, this, &TraceDlg::zero_complete);
    connect(t, &CMeasThread::settings_applied, this, &TraceDlg::meas_erase_data_widget);
    connect(t, &CMeasTrace::no_trigger, this, &TraceDlg::meas_no_trigger);
    connect(t, &CMeasTrace::trigger_changed, this, &TraceDlg::meas_trigger_changed);
    connect(t, &CMeasTrace::autoset_finished, this, &TraceDlg::autoset_finished);
    connect(t, &CMeasTrace::autoset_failed, this, &TraceDlg::autoset_failed);

    Logic::connectControls(*this);
    connect(pb_autopulse, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings_dbg);
    connect(pb_pulsemeas, &QPushButton::clicked, this, &TraceDlg::gui_autopulsesettings);
    connect(cb_enpmeas, &QCheckBox::stateChanged, this, &TraceDlg::gui_settings_changed);
    connect(tb_trigger, &QToolButton::clicked, this, &TraceDlg::gui_show_trigger);
    connect(tb_averaging, &QToolButton::clicked, this, &TraceDlg::gui_show_averaging);
    connect(tb_meas, &QToolButton::clicked, this, &TraceDlg::gui_show_meas);
    connect(tb_vertical, &QToolButton::clicked, this, &TraceDlg::gui_show_vertical);
    connect(tb_horiz, &QToolButton::clicked, this, &TraceDlg::gui_show_horiz);

}

bool TraceDlg::isRunning()
{
    return measThread->isRunning();
}

bool TraceDlg::canStart()
{
    if (device.isUnknownSensorType())
        return true;
    return device.isTraceSupported() && !device.isOTASingleSupported();
}

QString TraceDlg::getName()
{
    return QStringLiteral("Trace");
}

QWidget* TraceDlg::getSettingsWidget()
{
    return settingsPanel;
}

QPixmap TraceDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void TraceDlg::makePulseDialogs()
{
    if (autopulseDlg)
        return;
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
    BaseDlg::hideEvent(event);
}

void TraceDlg::gui_settings_changed()
{
    if (!ready)
        return;
    int source = cb_trgsrc->currentIndex();
    if (source < 0 || source > 3)
        source = 0;
    if (!device.isNewGeneration() && source >= 2)
        source = 1;
    int mode = cb_trgmode->currentIndex() + 1;
    if (mode < ModeAuto || mode > ModeFreeRun)
        mode = ModeAuto;
    const bool freeRun = mode == ModeFreeRun;

    for (QWidget* w : {static_cast<QWidget*>(cb_trgsrc), static_cast<QWidget*>(tb_trgslope_rise),
                       static_cast<QWidget*>(tb_trgslope_fall), static_cast<QWidget*>(le_holdoff),
                       static_cast<QWidget*>(cb_averaging)})
        w->setEnabled(!freeRun);
    cb_enpmeas->setEnabled(true);
    cb_enmmeas->setEnabled(true);
    pb_trig->setEnabled(mode == ModeSingle);
    const bool internalLevel = source == 0 && !freeRun;
    le_dropout->setEnabled(internalLevel);
    le_triglev->setEnabled(internalLevel);
    le_hystheresis->setEnabled(internalLevel);

    int averaging = 1;
    if (cb_averaging->currentIndex() != 0) {
        bool ok = false;
        const int n = cb_averaging->currentText().toInt(&ok, 10);
        averaging = ok && n > 0 ? n : 1;
    }
    if (freeRun)
        averaging = 1;

    const double xdiv = le_xdiv->doubleValue();
    trigPosFraction = le_trigpos->doubleValue() / (10 * xdiv);
    const bool pulse = cb_enpmeas->isChecked() && device.isPulseAnalysisSupported() && mode != ModeSingle;
    const bool markers = cb_enmmeas->isChecked();

    CTraceSettings& s = settings;
    s.frequency = dFreq;
    s.offset = dOffset;
    s.traceTime = tracetimebase::traceTimeOfDivision(xdiv, device.getMinTraceTime(), device.getMaxTraceTime());
    s.triggerLevel = le_triglev->doubleValue();
    s.triggerHysteresis = le_hystheresis->doubleValue();
    s.traceOffset = -le_trigpos->doubleValue();
    s.triggerDelay = le_trigofs->doubleValue();
    s.triggerHoldoff = le_holdoff->doubleValue();
    s.triggerDropout = le_dropout->doubleValue();
    s.triggerSlope = tb_trgslope_rise->isChecked() ? 1 : 0;
    s.triggerSource = source;
    s.triggerMasterPort = cb_trgout->currentIndex();
    s.triggerMode = mode;
    s.averageCount = averaging;
    s.points = trcPoints;
    s.gammaEnabled = bGammaState;
    s.gammaMagnitude = dGammaMag;
    s.gammaPhase = dGammaPhase;
    s.sParaEnabled = bSParaEnable;
    s.sParaDevice = iSParaDevice;
    s.ota = false;
    s.otaChannels = 0;
    s.pulseAnalysis = pulse;
    s.pulseAlgorithm = autoPulse.algo;
    s.equivalentSampling = autoPulse.highres;
    s.lowReference = autoPulse.lo;
    s.highReference = autoPulse.hi;
    s.durationReference = autoPulse.mid;
    s.referencesInVoltage = autoPulse.volt;
    s.extraCommands = extraCommands;
    measThread->setSettings(s, pause, pSQMSettings);

    plot->bNoTransparency = noTransparency;
    plot->bNoAntiAliasing = noAntiAliasing;
    plot->setTimeStart(-le_trigpos->doubleValue());
    plot->setXRange(xdiv);
    plot->setTriggerTime(0);
    plot->setTriggerOffset(le_trigofs->doubleValue());
    plot->setOffset(dOffset);
    plot->setTriggerLevel(le_triglev->doubleValue() - dOffset);
    plot->setPulseReadingsShown(pulse);
    plot->setDropoutTime(le_dropout->doubleValue());
    plot->setExternalTrigger(source != 0);
    plot->setMarkersEnabled(markers);
    plot->update();
}

void TraceDlg::gui_trgsrc_set()
{
    gui_settings_changed();
}

void TraceDlg::gui_trg_rise()
{
    Logic::gui_trg_rise(*this);
}

void TraceDlg::gui_trg_fall()
{
    Logic::gui_trg_fall(*this);
}

void TraceDlg::gui_show_trigger()
{
    setFormPartVisible(w_trigger, tb_trigger->isChecked());
}

void TraceDlg::gui_show_averaging()
{
    setFormPartVisible(w_averaging, tb_averaging->isChecked());
}

void TraceDlg::gui_show_meas()
{
    setFormPartVisible(w_measurements, tb_meas->isChecked());
}

void TraceDlg::gui_show_vertical()
{
    setFormPartVisible(w_vertical, tb_vertical->isChecked());
}

void TraceDlg::gui_show_horiz()
{
    setFormPartVisible(w_horiz, tb_horiz->isChecked());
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
    measThread->setAutoPulseSettings(autoPulse);
    showPulseSettings();
}

void TraceDlg::gui_mkrsettings()
{
    plot->ShowMkrDlg();
}

void TraceDlg::setOffset(double dOfs)
{
    Logic::setOffset(*this, dOfs);
}

void TraceDlg::setFreqGHz(double dFreqHz)
{
    Logic::setFreqGHz(*this, dFreqHz);
}

void TraceDlg::setTrcPoints(int iPnt)
{
    trcPoints = iPnt;
}

void TraceDlg::setURate(int iRate)
{
    pause = iRate;
}

void TraceDlg::setMTimo(int iTimo)
{
    Logic::setMTimo(*this, iTimo);
}

void TraceDlg::setDisableTransparency(bool bEn)
{
    noTransparency = bEn;
}

void TraceDlg::setDisableAntiAliasing(bool bEn)
{
    noAntiAliasing = bEn;
}

bool TraceDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!selectWindowSensor(&device, measThread->isRunning(), sType, sSerial, sHost, "TraceDlg"))
        return false;
    zeroLed->show(ZeroLed::kBlue);
    l_zero->setEnabled(false);

    // What the sensor's limits and the settings derived from them put into
    // the time base and the level is no choice of the user's.
    const QtNumericEdit::ChoiceKept keepTimeBase(le_xdiv);
    const QtNumericEdit::ChoiceKept keepLevel(le_triglev);
    Logic::takeSensorLimits(*this);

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

    ready = true;
    gui_settings_changed();

    plot->bSimulation = !device.isKnownSensorType();
    cb_trgout->setEnabled(device.isNewGeneration());
    plot->setSqmInfo(CSQMStatus());
    return true;
}

void TraceDlg::setDebugOptions(QStringList& sOptions)
{
    const QString prefix = QStringLiteral("trace.");
    bool debugPulse = false;
    for (const DebugOption& option : Logic::applyDebugOptions(*this, sOptions, prefix)) {
        if (Logic::debugOptionNames(option, prefix, "dbgautopulse"))
            debugPulse = option.value.simplified().toInt(nullptr, 10) != 0;
    }
    pb_autopulse->setVisible(debugPulse);
    plot->update();
}

namespace {

int flag(bool on)
{
    return on ? 1 : 0;
}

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
    return readInt(s, key, flag(fallback)) != 0;
}

} // namespace

void TraceDlg::writeSettings(QSettings* s)
{
    s->beginGroup(QStringLiteral("Marker"));
    s->setValue(QStringLiteral("mkr.state.enable"), flag(cb_enmmeas->isChecked()));
    s->endGroup();

    s->beginGroup(QStringLiteral("Trace"));
    Logic::writeTraceKeys(*this, s);
    s->setValue(QStringLiteral("gui.aver.vis"), flag(tb_averaging->isChecked()));
    s->setValue(QStringLiteral("gui.horiz.vis"), flag(tb_horiz->isChecked()));
    s->setValue(QStringLiteral("gui.meas.vis"), flag(tb_meas->isChecked()));
    s->setValue(QStringLiteral("gui.trig.vis"), flag(tb_trigger->isChecked()));
    s->setValue(QStringLiteral("gui.vert.vis"), flag(tb_vertical->isChecked()));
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

void TraceDlg::readSettings(QSettings* s)
{
    ready = false;
    s->beginGroup(QStringLiteral("Marker"));
    cb_enmmeas->setChecked(readFlag(s, "mkr.state.enable", false));
    s->endGroup();

    s->beginGroup(QStringLiteral("Trace"));
    Logic::readTraceKeys(*this, s);
    tb_averaging->setChecked(readFlag(s, "gui.aver.vis", true));
    tb_horiz->setChecked(readFlag(s, "gui.horiz.vis", true));
    tb_meas->setChecked(readFlag(s, "gui.meas.vis", false));
    tb_trigger->setChecked(readFlag(s, "gui.trig.vis", true));
    tb_vertical->setChecked(readFlag(s, "gui.vert.vis", true));
    s->endGroup();

    gui_show_averaging();
    gui_show_horiz();
    gui_show_meas();
    gui_show_trigger();
    gui_show_vertical();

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

    measThread->setAutoPulseSettings(autoPulse);
    showPulseSettings();
    ready = true;
    gui_settings_changed();
}
