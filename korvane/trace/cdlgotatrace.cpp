// The OTA trace window: the trace window's behaviour through the shared
// trace window logic, with the antenna section, the antenna trigger sources
// and the twelve "OTA Trace:" channels.
#include "trace/cdlgotatrace.h"

#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"
#include "trace/cotatracemeas.h"
#include "trace/plotwindowoutput.h"
#include "trace/tracewindowlogic.h"
#include "windowbase/sensorselection.h"
#include "windowbase/zeroled.h"

#include <QGridLayout>
#include <QHideEvent>
#include <QLocale>
#include <QMenuBar>
#include <QSettings>

using Logic = TraceWindowLogic<CDlgOTATrace>;
using Output = PlotWindowOutput<CDlgOTATrace>;

const char* const CDlgOTATrace::kIcon = ":/32points/action_otatrace.png";

namespace {

// Trigger mode codes as the sensor settings take them.
enum TriggerMode { ModeAuto = 1, ModeNormal = 2, ModeSingle = 3, ModeFreeRun = 4 };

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

const QString& channel(int c)
{
    static const QString names[ChannelCount] = {
        QStringLiteral("OTA Trace:Gate Ant1:W"), QStringLiteral("OTA Trace:Gate Ant2:W"),
        QStringLiteral("OTA Trace:Gate Ant3:W"), QStringLiteral("OTA Trace:Mkr Ref P:W"),
        QStringLiteral("OTA Trace:Mkr D1 dP:1"), QStringLiteral("OTA Trace:Mkr D1 dT:s"),
        QStringLiteral("OTA Trace:Mkr D2 dP:1"), QStringLiteral("OTA Trace:Mkr D2 dT:s"),
        QStringLiteral("OTA Trace:Mkr D3 dP:1"), QStringLiteral("OTA Trace:Mkr D3 dT:s"),
        QStringLiteral("OTA Trace:Mkr D4 dP:1"), QStringLiteral("OTA Trace:Mkr D4 dT:s"),
    };
    return names[c];
}

int flag(bool on)
{
    return on ? 1 : 0;
}

} // namespace

CDlgOTATrace::CDlgOTATrace(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags)
{
    kvnInitResources();
    Ui_win_dlgotatrace::setupUi(this);
    settingsPanel = new QWidget(settingsPanelParent());
    Ui_win_otatracesettings::setupUi(settingsPanel);

    l_zero->setEnabled(false);
    pb_zero->setEnabled(false);
    for (QToolButton* toggle : {tb_channels, tb_vertical, tb_horiz, tb_trigger, tb_averaging, tb_meas})
        setStyleProperty(toggle, "expanding", true);
    // As in the trace window: narrower captions keep the panel within the
    // main window's settings column.
    for (QLeftColLabel* caption : settingsPanel->findChildren<QLeftColLabel*>())
        caption->setMinWidthEm(5);
    qleftcollabel_16->setMinWidthEm(2);
    pb_autoset->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    zeroLed = new ZeroLed(l_zero, this);

    auto* menuBar = new QMenuBar(this);
    plot = new CWidgetTrace(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMenuBar(menuBar);
    grid->addWidget(plot, 0, 0);
    plot->addMenuBarEntries(menuBar);
    plot->setAttribute(Qt::WA_OpaquePaintEvent);
    plot->setOtaMarkers(true);
    plot->setLinearMode(false);
    plot->setYMax(0);
    plot->setYMin(-100);
    plot->setXRange(0.001);
    const QString names[3] = {QStringLiteral("Ant 1"), QStringLiteral("Ant 2"), QStringLiteral("Ant 3")};
    plot->setTraceNames(names);
    pb_autoset->setEnabled(false);

    measThread = new COTATraceMeas(this, &device);
    COTATraceMeas* t = measThread;
    connect(t, &QThread::finished, this, &CDlgOTATrace::meas_finished);
    connect(t, &QThread::started, this, &CDlgOTATrace::meas_started);
    connect(t, &CMeasThread::data_available, this, &CDlgOTATrace::meas_hasdata);
    connect(t, &CMeasThread::meas_error, this, &CDlgOTATrace::meas_error);
    connect(t, &CMeasThread::zero_begin, this, &CDlgOTATrace::zero_begin);
    connect(t, &CMeasThread::zero_end, this, &CDlgOTATrace::zero_complete);
    connect(t, &CMeasThread::zero_error, this, &CDlgOTATrace::zero_error);
    // Any thread error also ends a zeroing: after meas_error itself.
    connect(t, &CMeasThread::meas_error, this, &CDlgOTATrace::zero_complete);
    connect(t, &CMeasThread::settings_applied, this, &CDlgOTATrace::meas_erase_data_widget);
    connect(t, &COTATraceMeas::no_trigger, this, &CDlgOTATrace::meas_no_trigger);
    connect(t, &COTATraceMeas::trigger_changed, this, &CDlgOTATrace::meas_trigger_changed);
    connect(t, &COTATraceMeas::autoset_finished, this, &CDlgOTATrace::autoset_finished);
    connect(t, &COTATraceMeas::autoset_failed, this, &CDlgOTATrace::autoset_failed);
    Logic::connectControls(*this);
    for (QCheckBox* antenna : {cb_ant1, cb_ant2, cb_ant3})
        connect(antenna, &QCheckBox::clicked, this, &CDlgOTATrace::gui_settings_changed);
    connect(tb_channels, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_channels);
    connect(tb_trigger, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_trigger);
    connect(tb_averaging, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_averaging);
    connect(tb_meas, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_meas);
    connect(tb_vertical, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_vertical);
    connect(tb_horiz, &QToolButton::clicked, this, &CDlgOTATrace::gui_show_horiz);

    Logic::setupEdits(*this);
    ready = true;
    gui_settings_changed();
    plot->setRunning(false);
}

CDlgOTATrace::~CDlgOTATrace()
{
    // The worker is a child and would go after the members; it uses the
    // device member, so it ends first.
    measThread->stopAndWait();
}

bool CDlgOTATrace::isRunning()
{
    return measThread->isRunning();
}

bool CDlgOTATrace::canStart()
{
    if (device.isUnknownSensorType())
        return true;
    return device.isTraceSupported() && device.isOTASingleSupported();
}

QString CDlgOTATrace::getName()
{
    return QStringLiteral("OTA Trace");
}

QWidget* CDlgOTATrace::getSettingsWidget()
{
    return settingsPanel;
}

QPixmap CDlgOTATrace::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void CDlgOTATrace::hideEvent(QHideEvent* event)
{
    BaseDlg::hideEvent(event);
}

void CDlgOTATrace::gui_settings_changed()
{
    if (!ready)
        return;
    bool antennas[3] = {cb_ant1->isChecked(), cb_ant2->isChecked(), cb_ant3->isChecked()};
    if (!antennas[0] && !antennas[1] && !antennas[2]) {
        // Checked from here: no second application of the controls.
        const QSignalBlocker block(cb_ant1);
        cb_ant1->setChecked(true);
        antennas[0] = true;
    }
    {
        const QSignalBlocker block(cb_trgsrc);
        const int index = cb_trgsrc->currentIndex();
        if (index >= 0 && index <= 2 && !antennas[index])
            cb_trgsrc->setCurrentIndex(antennas[0] ? 0 : (antennas[1] ? 1 : 2));
    }
    const int index = cb_trgsrc->currentIndex();
    const int source = index >= 0 && index < 6 ? kSourceCodes[index] : 0;
    int mode = cb_trgmode->currentIndex() + 1;
    if (mode < ModeAuto || mode > ModeFreeRun)
        mode = ModeAuto;
    const bool freeRun = mode == ModeFreeRun;

    for (QWidget* w : {static_cast<QWidget*>(cb_trgsrc), static_cast<QWidget*>(tb_trgslope_rise),
                       static_cast<QWidget*>(tb_trgslope_fall), static_cast<QWidget*>(le_holdoff),
                       static_cast<QWidget*>(cb_averaging)})
        w->setEnabled(!freeRun);
    cb_enmmeas->setEnabled(true);
    pb_trig->setEnabled(mode == ModeSingle);
    const bool internalLevel = internalSource(source) && !freeRun;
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
    s.ota = true;
    s.otaChannels = quint8((antennas[0] ? 1 : 0) | (antennas[1] ? 2 : 0) | (antennas[2] ? 4 : 0));
    s.pulseAnalysis = false;
    s.extraCommands = extraCommands;
    measThread->setSettings(s, pause);
    ++handovers;

    plot->bNoTransparency = noTransparency;
    plot->bNoAntiAliasing = noAntiAliasing;
    plot->setTimeStart(-le_trigpos->doubleValue());
    plot->setXRange(xdiv);
    plot->setTriggerTime(0);
    plot->setTriggerOffset(le_trigofs->doubleValue());
    plot->setOffset(dOffset);
    plot->setTriggerLevel(le_triglev->doubleValue() - dOffset);
    plot->setDropoutTime(le_dropout->doubleValue());
    plot->setExternalTrigger(!internalSource(source));
    plot->setMarkersEnabled(markers);
    plot->update();
    plot->setTraceEnables(antennas);
}

void CDlgOTATrace::gui_trgsrc_set()
{
    gui_settings_changed();
}

void CDlgOTATrace::gui_trg_rise()
{
    Logic::gui_trg_rise(*this);
}

void CDlgOTATrace::gui_trg_fall()
{
    Logic::gui_trg_fall(*this);
}

void CDlgOTATrace::gui_show_channels()
{
    setFormPartVisible(w_channels, tb_channels->isChecked());
}

void CDlgOTATrace::gui_show_trigger()
{
    setFormPartVisible(w_trigger, tb_trigger->isChecked());
}

void CDlgOTATrace::gui_show_averaging()
{
    setFormPartVisible(w_averaging, tb_averaging->isChecked());
}

void CDlgOTATrace::gui_show_meas()
{
    setFormPartVisible(w_measurements, tb_meas->isChecked());
}

void CDlgOTATrace::gui_show_vertical()
{
    setFormPartVisible(w_vertical, tb_vertical->isChecked());
}

void CDlgOTATrace::gui_show_horiz()
{
    setFormPartVisible(w_horiz, tb_horiz->isChecked());
}

void CDlgOTATrace::gui_mkrsettings()
{
    plot->ShowMkrDlg();
}

void CDlgOTATrace::setOffset(double dOfs)
{
    Logic::setOffset(*this, dOfs);
}

void CDlgOTATrace::setFreqGHz(double dFreqHz)
{
    Logic::setFreqGHz(*this, dFreqHz);
}

void CDlgOTATrace::setTrcPoints(int iPnt)
{
    trcPoints = iPnt;
}

void CDlgOTATrace::setURate(int iRate)
{
    pause = iRate;
}

void CDlgOTATrace::setMTimo(int iTimo)
{
    Logic::setMTimo(*this, iTimo);
}

void CDlgOTATrace::setDisableTransparency(bool bEn)
{
    noTransparency = bEn;
}

void CDlgOTATrace::setDisableAntiAliasing(bool bEn)
{
    noAntiAliasing = bEn;
}

bool CDlgOTATrace::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!selectWindowSensor(&device, measThread->isRunning(), sType, sSerial, sHost, "CDlgOTATrace"))
        return false;
    zeroLed->show(ZeroLed::kBlue);
    l_zero->setEnabled(false);
    // What the sensor's limits and the settings derived from them put into
    // the time base and the level is no choice of the user's.
    const QtNumericEdit::ChoiceKept keepTimeBase(le_xdiv);
    const QtNumericEdit::ChoiceKept keepLevel(le_triglev);
    Logic::takeSensorLimits(*this);
    ready = true;
    gui_settings_changed();
    plot->bSimulation = !device.isKnownSensorType();
    cb_trgout->setEnabled(device.isNewGeneration());
    return true;
}

void CDlgOTATrace::setDebugOptions(QStringList& sOptions)
{
    Logic::applyDebugOptions(*this, sOptions, QStringLiteral("otatrace."));
    plot->update();
}

void CDlgOTATrace::writeSettings(QSettings* s)
{
    s->beginGroup(QStringLiteral("OTATrace"));
    Logic::writeTraceKeys(*this, s);
    s->setValue(QStringLiteral("trc.ant1.en"), flag(cb_ant1->isChecked()));
    s->setValue(QStringLiteral("trc.ant2.en"), flag(cb_ant2->isChecked()));
    s->setValue(QStringLiteral("trc.ant3.en"), flag(cb_ant3->isChecked()));
    s->setValue(QStringLiteral("gui.aver.vis"), flag(tb_averaging->isChecked()));
    s->setValue(QStringLiteral("gui.chan.vis"), flag(tb_channels->isChecked()));
    s->setValue(QStringLiteral("gui.horiz.vis"), flag(tb_horiz->isChecked()));
    s->setValue(QStringLiteral("gui.meas.vis"), flag(tb_meas->isChecked()));
    s->setValue(QStringLiteral("gui.trig.vis"), flag(tb_trigger->isChecked()));
    s->setValue(QStringLiteral("gui.vert.vis"), flag(tb_vertical->isChecked()));
    s->endGroup();
    plot->writeSettings(s, QStringLiteral("OTA"));
}

void CDlgOTATrace::readSettings(QSettings* s)
{
    ready = false;
    s->beginGroup(QStringLiteral("OTATrace"));
    Logic::readTraceKeys(*this, s);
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
    gui_show_trigger();
    gui_show_averaging();
    gui_show_meas();
    gui_show_vertical();
    gui_show_horiz();
    plot->readSettings(s, QStringLiteral("OTA"));
    ready = true;
    gui_settings_changed();
}

void CDlgOTATrace::req_datasink_channels()
{
    for (int c = 0; c < ChannelCount; ++c)
        emit datasink_configure(channel(c));
}

void CDlgOTATrace::start()
{
    Logic::start(*this);
}

void CDlgOTATrace::stop()
{
    Logic::stop(*this);
}

void CDlgOTATrace::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("OTA trace measurement was forced to terminate."));
}

void CDlgOTATrace::meas_started()
{
    Logic::meas_started(*this, tr("OTA trace measurement started."));
}

void CDlgOTATrace::meas_finished()
{
    Logic::meas_finished(*this, tr("OTA trace measurement stopped."));
}

void CDlgOTATrace::meas_no_trigger(QDateTime cLastArmed)
{
    plot->setTriggerWait(true, cLastArmed);
}

void CDlgOTATrace::meas_erase_data_widget()
{
    Logic::meas_erase_data_widget(*this);
}

void CDlgOTATrace::meas_error()
{
    Logic::meas_error(*this);
}

void CDlgOTATrace::meas_hasdata()
{
    // Three arrays of 8192 values: on the heap.
    auto result = std::make_unique<CTraceResult>();
    double measTime = 0;
    if (!measThread->takeResult(result.get(), &measTime)) {
        emit send_message(tr("Measurement error. See log for details."));
        Tracer::traceError(tr("Cannot read data from measurement thread."));
        return;
    }
    if (result->overload) {
        Logic::showOverrange(*this);
        return;
    }
    plot->setLevelFloor(dOffset + result->displayFloor);
    plot->addTrace(result->points, result->values0, result->values1, result->values2);
    plot->setAcquisitionTime(result->durationMs, showAcqTime);
    Logic::clearOverrange(*this);
    plot->update();

    // All three gates, whether or not each antenna is drawn.
    double gates[3] = {};
    if (plot->getGateResults3(&gates[0], &gates[1], &gates[2])) {
        for (int i = 0; i < 3; ++i)
            emit datasink_send_data(channel(GateAnt1 + i), gates[i], measTime);
    }
    Logic::publishMarkers(*this, &channel(MkrRef), measTime);
}

void CDlgOTATrace::gui_autoset()
{
    Logic::gui_autoset(*this);
}

void CDlgOTATrace::autoset_finished(double dLower, double dUpper, double dTrigger, double dTraceTime,
                                    bool bNoStableRate, double dDropout)
{
    Logic::autoset_finished(*this, dLower, dUpper, dTrigger, dTraceTime, bNoStableRate, dDropout);
}

void CDlgOTATrace::autoset_failed()
{
    Logic::autoset_failed(*this);
}

void CDlgOTATrace::gui_zero()
{
    Logic::gui_zero(*this);
}

void CDlgOTATrace::zero_begin()
{
    Logic::zero_begin(*this);
}

void CDlgOTATrace::zero_complete()
{
    zeroLed->show(ZeroLed::kGreen);
}

void CDlgOTATrace::zero_error()
{
    zeroLed->showError();
}

void CDlgOTATrace::gui_trigger()
{
    Logic::gui_trigger(*this);
}

void CDlgOTATrace::hardcopy(bool bCustomSize, int iWidth, int iHeight)
{
    Output::hardcopy(*this, bCustomSize, iWidth, iHeight);
}

void CDlgOTATrace::savetofile(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    Output::savetofile(*this, bNoInvert, bCustomSize, iWidth, iHeight);
}

void CDlgOTATrace::copytoclipboard(bool bNoInvert, bool bCustomSize, int iWidth, int iHeight)
{
    Output::copytoclipboard(*this, bNoInvert, bCustomSize, iWidth, iHeight);
}

void CDlgOTATrace::savedata(QString sListSep)
{
    Logic::savedata(*this, sListSep);
}

void CDlgOTATrace::paintPrintout(PrintoutPage& page, const QPixmap& view)
{
    const int source = cb_trgsrc->currentIndex();
    Logic::paintPrintout(*this, page, view, tr("OTA Trace Printout"),
                         source <= 2   ? QStringLiteral("Internal")
                         : source == 3 ? QStringLiteral("External")
                                       : QStringLiteral("External SMB"));
}


void CDlgOTATrace::gui_xdiv_changed_faster()
{
    Logic::gui_xdiv_changed_faster(*this);
}

void CDlgOTATrace::gui_xdiv_changed_slower()
{
    Logic::gui_xdiv_changed_slower(*this);
}

void CDlgOTATrace::gui_xdiv_changed_numeric(double dVal)
{
    Logic::gui_xdiv_changed_numeric(*this, dVal);
}

void CDlgOTATrace::slotXRangeChanged(double dRange)
{
    Logic::slotXRangeChanged(*this, dRange);
}

void CDlgOTATrace::gui_xtrig_changed_left()
{
    Logic::gui_xtrig_changed_left(*this);
}

void CDlgOTATrace::gui_xtrig_changed_right()
{
    Logic::gui_xtrig_changed_right(*this);
}

void CDlgOTATrace::gui_ref_changed_down()
{
    Logic::gui_ref_changed_down(*this);
}

void CDlgOTATrace::gui_ref_changed_up()
{
    Logic::gui_ref_changed_up(*this);
}

void CDlgOTATrace::gui_ref_changed_numeric(double dVal)
{
    Logic::gui_ref_changed_numeric(*this, dVal);
}

void CDlgOTATrace::gui_ydiv_changed_down()
{
    Logic::gui_ydiv_changed_down(*this);
}

void CDlgOTATrace::gui_ydiv_changed_up()
{
    Logic::gui_ydiv_changed_up(*this);
}

void CDlgOTATrace::gui_ydiv_changed_numeric(double dVal)
{
    Logic::gui_ydiv_changed_numeric(*this, dVal);
}

void CDlgOTATrace::gui_yreset()
{
    Logic::gui_yreset(*this);
}

void CDlgOTATrace::slotTrigLevChanged(double dTLevel)
{
    Logic::slotTrigLevChanged(*this, dTLevel);
}

void CDlgOTATrace::slotTriggerTimeChanged(double dTime)
{
    Logic::slotTriggerTimeChanged(*this, dTime);
}

void CDlgOTATrace::slotXChanged(double dTStart, double dTStop)
{
    Logic::slotXChanged(*this, dTStart, dTStop);
}

void CDlgOTATrace::slotYMaxChanged(double dYRef)
{
    Logic::slotYMaxChanged(*this, dYRef);
}

void CDlgOTATrace::slotYRangeChanged(double dRange)
{
    Logic::slotYRangeChanged(*this, dRange);
}

void CDlgOTATrace::slotScalingModeChanged(bool bLinear, double dYMax, double dYRange)
{
    Logic::slotScalingModeChanged(*this, bLinear, dYMax, dYRange);
}

void CDlgOTATrace::meas_trigger_changed(double dLevel, double dMin, double dMax)
{
    Logic::meas_trigger_changed(*this, dLevel, dMin, dMax);
}
