// The timeslot window: construction, the measurement's lifecycle, the
// hand-over of settings, offset and frequency, results and zeroing.
#include "average/timeslotdlg.h"

#include "average/cmeastimeslot.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/tracer.h"
#include "resources/kvnresources.h"

#include <QGridLayout>
#include <QLayout>
#include <QMenuBar>
#include <QPixmap>

#include <cmath>

const char* const TimeslotDlg::kIcon = ":/32points/action_timeslot.png";

namespace {

constexpr double kOffsetLimit = 200;
// The reference level field spans this far below and above the offset.
constexpr double kReferenceBelow = 260;
constexpr double kReferenceAbove = 250;
constexpr int kRedrawMs = 200;

const QString& markerChannel(int marker)
{
    static const QString names[4] = {
        QStringLiteral("Timeslot:Mkr 1:W"),
        QStringLiteral("Timeslot:Mkr 2:W"),
        QStringLiteral("Timeslot:Mkr 3:W"),
        QStringLiteral("Timeslot:Mkr 4:W"),
    };
    return names[marker];
}

} // namespace

TimeslotDlg::TimeslotDlg(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags)
{
    kvnInitResources();
    settingsGuard = true;
    peakDebug = true;
    acquisitionTimeDebug = false;
    setupUi(this);
    settingsPanel = new QWidget(settingsPanelParent());
    settingsUi.setupUi(settingsPanel);
    if (QLayout* l = settingsPanel->layout())
        l->setAlignment(Qt::AlignTop);
    for (QToolButton* b : {settingsUi.tb_averaging, settingsUi.tb_scaling, settingsUi.tb_timing, settingsUi.tb_trigger})
        setStyleProperty(b, "expanding", true);
    settingsUi.l_zero->setEnabled(false);
    settingsUi.pb_zero->setEnabled(false);

    menu = new QMenuBar(this);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("timeslotLayout"));
    grid->setMenuBar(menu);
    grid->setContentsMargins(0, 0, 0, 0);
    timeslotPlot = new CWidgetTimeslot(this);
    grid->addWidget(timeslotPlot, 0, 0);
    timeslotPlot->addMenuBarEntries(menu);

    measThread = new CMeasTimeslot(this, &device);
    zeroLed = new ZeroLed(settingsUi.l_zero, this);
    connectSignals();
    setUpFields();

    settingsGuard = false;
    gui_settings_changed();
}

TimeslotDlg::~TimeslotDlg()
{
    zeroLed->blinkTimer().stop();
    // The worker is a child and would go after the members; it uses the
    // device member, so it ends first.
    measThread->stopAndWait();
}

void TimeslotDlg::connectSignals()
{
    Ui_win_timeslot_settings& f = settingsUi;
    connect(measThread, &QThread::finished, this, &TimeslotDlg::meas_finished);
    connect(measThread, &QThread::started, this, &TimeslotDlg::meas_started);
    // Started is said only once the sensor is open.
    connect(measThread, &CMeasThread::sensor_opened, this,
            [this] { emit send_message(tr("Timeslot measurement started.")); });
    connect(measThread, &CMeasThread::data_available, this, &TimeslotDlg::meas_hasdata);
    connect(measThread, &CMeasThread::meas_error, this, &TimeslotDlg::meas_error);
    connect(measThread, &CMeasTimeslot::no_trigger, this, &TimeslotDlg::meas_no_trigger);
    connect(measThread, &CMeasTimeslot::trigger_changed, this, &TimeslotDlg::meas_trigger_changed);
    connect(f.pb_zero, &QToolButton::clicked, this, &TimeslotDlg::gui_zero);
    connect(measThread, &CMeasThread::zero_begin, this, &TimeslotDlg::zero_begin);
    connect(measThread, &CMeasThread::zero_end, this, &TimeslotDlg::zero_complete);
    connect(measThread, &CMeasThread::zero_error, this, &TimeslotDlg::zero_error);
    // A measurement error also shows the zero LED green.
    connect(measThread, &CMeasThread::meas_error, this, &TimeslotDlg::zero_complete);
    for (QComboBox* box : {f.cb_tslot_averaging, f.cb_tslot_trgsrc, f.cb_tslot_trgslope})
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &TimeslotDlg::gui_settings_changed);
    connect(f.sb_tslot_count, QOverload<int>::of(&QSpinBox::valueChanged), this, &TimeslotDlg::gui_settings_changed);
    // Dragging the trigger line sets the field.
    connect(timeslotPlot, &CWidgetTimeslot::trigger_level_changed, f.le_tslot_triglev,
            QOverload<double>::of(&QtNumericEdit::setVal));
    for (QtNumericEdit* field : {f.le_tslot_width, f.le_tslot_excludestart, f.le_tslot_excludestop,
                                 f.le_tslot_triggerdelay, f.le_tslot_holdoff, f.le_tslot_dropout, f.le_tslot_triglev,
                                 f.le_tslot_hysteresis})
        connect(field, &QtNumericEdit::valueUpdated, this, &TimeslotDlg::gui_settings_changed);
    for (QtNumericEdit* field : {f.le_tslot_refpos, f.le_tslot_ydiv})
        connect(field, &QtNumericEdit::valueUpdated, this, &TimeslotDlg::gui_view_changed);
    connect(f.tb_averaging, &QToolButton::clicked, this, &TimeslotDlg::gui_show_averaging);
    connect(f.tb_scaling, &QToolButton::clicked, this, &TimeslotDlg::gui_show_scaling);
    connect(f.tb_timing, &QToolButton::clicked, this, &TimeslotDlg::gui_show_timing);
    connect(f.tb_trigger, &QToolButton::clicked, this, &TimeslotDlg::gui_show_trigger);
}

void TimeslotDlg::setUpFields()
{
    Ui_win_timeslot_settings& f = settingsUi;
    f.le_tslot_refpos->setupDecibel(-kReferenceBelow, kReferenceAbove, 20, 2);
    f.le_tslot_refpos->setUnit(QStringLiteral("dBm"));
    f.le_tslot_ydiv->setupDecibel(0.1, 20, 10, 2);
    f.le_tslot_width->setupSeconds(1e-7, 0.1, 0.000576563, 3);
    for (QtNumericEdit* field : {f.le_tslot_excludestart, f.le_tslot_excludestop, f.le_tslot_triggerdelay,
                                 f.le_tslot_holdoff, f.le_tslot_dropout})
        field->setupSeconds(0, 0.1, 0, 3);
    f.le_tslot_hysteresis->setupDecibel(0, 10, 3, 2);
    f.le_tslot_triglev->setupDecibel(-300, 300, -10, 2);
    f.le_tslot_triglev->setUnit(QStringLiteral("dBm"));
}

bool TimeslotDlg::isRunning()
{
    return measThread->isRunning();
}

bool TimeslotDlg::canStart()
{
    return device.isUnknownSensorType() || (device.isTimeslotSupported() && !device.isOTASingleSupported());
}

QString TimeslotDlg::getName()
{
    return tr("Timeslot");
}

QWidget* TimeslotDlg::getSettingsWidget()
{
    return settingsPanel;
}

QPixmap TimeslotDlg::getIcon()
{
    return QPixmap(QLatin1String(kIcon));
}

void TimeslotDlg::req_datasink_channels()
{
    for (int m = 0; m < 4; ++m)
        emit datasink_configure(markerChannel(m));
}

int TimeslotDlg::triggerSourceCode(int index, bool newGeneration)
{
    switch (index) {
    case 1:
        return 1;
    case 2:
        return newGeneration ? 5 : 1;
    case 3:
        return newGeneration ? 6 : 1;
    default:
        return 4;
    }
}

int TimeslotDlg::averagingCount(const QString& entry)
{
    if (entry.compare(QLatin1String("OFF"), Qt::CaseInsensitive) == 0)
        return 1;
    return entry.toInt(nullptr, 10);
}

void TimeslotDlg::gui_settings_changed()
{
    if (settingsGuard)
        return;
    Ui_win_timeslot_settings& f = settingsUi;
    settings.slotCount = f.sb_tslot_count->value();
    settings.slotWidth = f.le_tslot_width->doubleValue();
    settings.excludeStart = f.le_tslot_excludestart->doubleValue();
    settings.excludeStop = f.le_tslot_excludestop->doubleValue();
    settings.triggerDelay = f.le_tslot_triggerdelay->doubleValue();
    settings.triggerSource = triggerSourceCode(f.cb_tslot_trgsrc->currentIndex(), device.isNewGeneration());
    settings.triggerSlope = f.cb_tslot_trgslope->currentIndex() == 0 ? 1 : 0;
    // Level, dropout and hysteresis apply to the internal trigger only.
    const bool internal = settings.triggerSource == 4;
    for (QWidget* w : {static_cast<QWidget*>(f.le_tslot_triglev), static_cast<QWidget*>(f.le_tslot_dropout),
                       static_cast<QWidget*>(f.le_tslot_hysteresis)})
        w->setEnabled(internal);
    settings.averageCount = averagingCount(f.cb_tslot_averaging->currentText());
    settings.triggerHoldoff = f.le_tslot_holdoff->doubleValue();
    settings.triggerDropout = f.le_tslot_dropout->doubleValue();
    settings.triggerLevel = f.le_tslot_triglev->doubleValue();
    settings.triggerHysteresis = f.le_tslot_hysteresis->doubleValue();

    timeslotPlot->setWidth(settings.slotWidth);
    timeslotPlot->setAveraging(settings.averageCount);
    timeslotPlot->setLevelOffset(dOffset);
    timeslotPlot->setTriggerLevel(settings.triggerLevel);
    timeslotPlot->update();

    settings.frequency = dFreq;
    settings.offset = dOffset;
    settings.gammaEnabled = bGammaState;
    settings.gammaMagnitude = dGammaMag;
    settings.gammaPhase = dGammaPhase;
    settings.sParaEnabled = bSParaEnable;
    settings.sParaDevice = iSParaDevice;
    measThread->setSettings(settings);
    ++handOverCount;
}

void TimeslotDlg::start()
{
    if (measThread->isRunning())
        return;
    gui_settings_changed();
    lastDrawnTime = 0;
    redrawCount = 0;
    measTimeout.apply(device);
    measThread->startMeasurement();
    settingsUi.pb_zero->setEnabled(true);
}

void TimeslotDlg::stop()
{
    if (!measThread->isRunning())
        return;
    measThread->requestMeasurementStop();
    settingsUi.pb_zero->setEnabled(false);
}

void TimeslotDlg::wait_for_stop_and_terminate(int iMSec)
{
    waitForThreadEnd(measThread, iMSec, this, tr("Timeslot measurement was forced to terminate."));
}

void TimeslotDlg::meas_started()
{
    emit datasink_init();
    emit started();
}

void TimeslotDlg::meas_finished()
{
    timeslotPlot->setMessage(QString());
    // Also after a run that ended by itself.
    settingsUi.pb_zero->setEnabled(false);
    emit send_message(tr("Timeslot measurement stopped."));
    emit stopped();
}

void TimeslotDlg::meas_no_trigger()
{
    timeslotPlot->setMessage(tr("No Trigger"));
}

void TimeslotDlg::meas_hasdata()
{
    timeslotPlot->setMessage(QString());
    CTimeslotResult result;
    if (!measThread->takeResult(&result)) {
        emit send_message(tr("Measurement error. See log for details."));
        Tracer::traceError(tr("Cannot read data from measurement thread."));
        return;
    }
    // Whole milliseconds since the last drawn reading, compared in double.
    const bool redraw = std::trunc((result.timestamp - lastDrawnTime) * 1000.0) > kRedrawMs;
    if (redraw) {
        lastDrawnTime = result.timestamp;
        timeslotPlot->setData(result);
        timeslotPlot->setAcquisitionTime(result.elapsedMs, acquisitionTimeDebug);
    }
    int markerSlots[4];
    for (int m = 0; m < 4; ++m)
        markerSlots[m] = timeslotPlot->markerSlot(m);
    if (redraw) {
        ++redrawCount;
        timeslotPlot->update();
    }
    for (int m = 0; m < 4; ++m) {
        const int s = markerSlots[m];
        if (s >= 0 && s < result.averages.size())
            emit datasink_send_data(markerChannel(m), result.averages.at(s), result.timestamp);
    }
}

void TimeslotDlg::meas_error()
{
    timeslotPlot->setMessage(QString());
    QString text;
    measThread->takeMeasurementError(&text);
    emit send_message(tr("Measurement error. See log for details."));
    // The device has logged its own lines; the thread adds none of its own.
    if (!text.isEmpty())
        Tracer::traceError(text);
    emit showLog();
}

void TimeslotDlg::meas_trigger_changed(double level, double min, double max)
{
    timeslotPlot->setTriggerLevel(level);
    settingsGuard = true;
    if (std::isfinite(min) && std::isfinite(max) && min <= max)
        settingsUi.le_tslot_triglev->setVal(min, max, level);
    settingsGuard = false;
    Tracer::traceInfo(tr("Trigger Level Range %1 dBm ... %2 dBm ( %3 dBm )")
                          .arg(QString::number(min, 'f', 2), QString::number(max, 'f', 2),
                               QString::number(level, 'f', 2)));
}

void TimeslotDlg::gui_view_changed(double)
{
    const double top = settingsUi.le_tslot_refpos->doubleValue();
    const double division = settingsUi.le_tslot_ydiv->doubleValue();
    timeslotPlot->setYMax(top);
    timeslotPlot->setYMin(top - 10 * division);
    timeslotPlot->setYDiv(division);
    timeslotPlot->update();
}

void TimeslotDlg::showGroups()
{
    gui_show_averaging();
    gui_show_scaling();
    gui_show_timing();
    gui_show_trigger();
}

void TimeslotDlg::gui_show_averaging()
{
    setFormPartVisible(settingsUi.w_averaging, settingsUi.tb_averaging->isChecked());
}

void TimeslotDlg::gui_show_scaling()
{
    setFormPartVisible(settingsUi.w_scaling, settingsUi.tb_scaling->isChecked());
}

void TimeslotDlg::gui_show_timing()
{
    setFormPartVisible(settingsUi.w_timing, settingsUi.tb_timing->isChecked());
}

void TimeslotDlg::gui_show_trigger()
{
    setFormPartVisible(settingsUi.w_trigger, settingsUi.tb_trigger->isChecked());
}

void TimeslotDlg::setOffset(double dOfs)
{
    // Not a number: the offset stays.
    if (std::isnan(dOfs))
        return;
    settingsGuard = true;
    double x = dOfs;
    if (x < -kOffsetLimit) {
        x = -kOffsetLimit;
        emit send_message(tr("Offset limit reached (-200.0)."));
    } else if (x > kOffsetLimit) {
        x = kOffsetLimit;
        emit send_message(tr("Offset limit reached (+200.0)."));
    }
    const double d = x - dOffset;
    Ui_win_timeslot_settings& f = settingsUi;
    // The trigger level field shows the level with the offset: limits and
    // value move together, so the value is shifted once and never clamped
    // by a limit on the way.
    QtNumericEdit* level = f.le_tslot_triglev;
    level->setVal(level->minimum() + d, level->maximum() + d, level->doubleValue() + d);
    timeslotPlot->setLevelOffset(x);
    dOffset = x;
    {
        const QSignalBlocker block(f.le_tslot_refpos);
        f.le_tslot_refpos->setVal(x - kReferenceBelow, x + kReferenceAbove, f.le_tslot_refpos->doubleValue() + d);
    }
    gui_view_changed();
    settingsGuard = false;
    gui_settings_changed();
}

void TimeslotDlg::setFreqGHz(double dFrequency)
{
    if (!measThread->isRunning()) {
        // The worker updates the device's limits while it runs.
        minFrequency = device.getMinFreq();
        maxFrequency = device.getMaxFreq();
    }
    double f = dFrequency;
    if (minFrequency < maxFrequency) {
        if (f < minFrequency) {
            f = minFrequency;
            emit send_message(tr("Correction frequency limit reached. Using minimum value."));
        } else if (f > maxFrequency) {
            f = maxFrequency;
            emit send_message(tr("Correction frequency limit reached. Using maximum value."));
        }
    }
    dFreq = f;
    gui_settings_changed();
}

void TimeslotDlg::updateTriggerLevelRange()
{
    QtNumericEdit* level = settingsUi.le_tslot_triglev;
    level->setVal(device.getMinTriggerLevel() + dOffset, device.getMaxTriggerLevel() + dOffset,
                  level->doubleValue());
}

bool TimeslotDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (!changeSensor(device, measThread->isRunning(), QString(), sType, sSerial, sHost))
        return false;
    // Blue and dimmed until the new sensor is zeroed.
    zeroLed->show(ZeroLed::kBlue);
    settingsUi.l_zero->setEnabled(false);
    Ui_win_timeslot_settings& f = settingsUi;
    settingsGuard = true;
    f.sb_tslot_count->setRange(1, 16);
    f.le_tslot_width->setVal(device.getMinTimeslotWidth(), 0.1, f.le_tslot_width->doubleValue());
    f.le_tslot_excludestart->setVal(0, 0.1, f.le_tslot_excludestart->doubleValue());
    f.le_tslot_excludestop->setVal(0, device.getMaxExcludeTime(), f.le_tslot_excludestop->doubleValue());
    for (QtNumericEdit* field : {f.le_tslot_triggerdelay, f.le_tslot_holdoff, f.le_tslot_dropout})
        field->setVal(0, 1, field->doubleValue());
    updateTriggerLevelRange();
    settingsGuard = false;
    gui_settings_changed();
    timeslotPlot->bSimulation = !device.isKnownSensorType();
    timeslotPlot->setPeakVisible(device.isTraceAuxSupported() && peakDebug);
    timeslotPlot->update();
    return true;
}

void TimeslotDlg::setMTimo(int iMs)
{
    measTimeout.set(device, measThread->isRunning(), iMs);
}

void TimeslotDlg::setDebugOptions(QStringList& options)
{
    peakDebug = true;
    acquisitionTimeDebug = false;
    // "tsl." followed anywhere by the option's name.
    auto names = [](const QString& key, const char* name) {
        const int at = key.indexOf(QLatin1String("tsl."), 0, Qt::CaseInsensitive);
        return at >= 0 && key.indexOf(QLatin1String(name), at + 4, Qt::CaseInsensitive) >= 0;
    };
    for (const DebugOption& o : parseDebugOptions(options)) {
        if (names(o.key, "peak"))
            peakDebug = o.number() != 0;
        if (names(o.key, "meastime"))
            acquisitionTimeDebug = o.number() != 0;
    }
    timeslotPlot->setPeakVisible(device.isTraceAuxSupported() && peakDebug);
    timeslotPlot->update();
}

void TimeslotDlg::gui_zero()
{
    if (measThread->isRunning())
        measThread->requestZero();
}

void TimeslotDlg::zero_begin()
{
    zeroLed->show(ZeroLed::kBlue);
}

void TimeslotDlg::zero_complete()
{
    zeroLed->show(ZeroLed::kGreen);
}

void TimeslotDlg::zero_error()
{
    zeroLed->showError();
}
