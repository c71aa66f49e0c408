// The data logger: construction, start and stop of a recording, the capture
// timer and the receive path.
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "foundation/singlelinetext.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"

#include <QComboBox>
#include <QGridLayout>
#include <QMenuBar>
#include <QScrollArea>

#include <algorithm>
#include <cmath>

namespace {

// The capture timer waits at most this long at a time; a QTimer holds an
// int of milliseconds, a capture time up to 100 days.
constexpr qint64 kLongestWaitMs = 24LL * 3600 * 1000;
constexpr double kLowestLevel = -199.99;
constexpr int kViewMinimum = 200;
const QString kUnitWatt = QStringLiteral("W");
const QString kUnitOne = QStringLiteral("1");

DataSinkWindowProfile dataLogProfile()
{
    DataSinkWindowProfile p;
    p.context = "DataLogDlg";
    p.name = "Data Log";
    p.form = "win_datalog";
    p.settingsForm = "win_datalog_settings";
    p.print = true;
    p.copyToClipboard = true;
    p.saveData = true;
    p.channelSlots = DataLogDlg::kChannels;
    return p;
}

} // namespace

DataLogDlg::DataLogDlg(QWidget* parent, Qt::WindowFlags flags)
    : CaptureSinkWindow(parent, flags, dataLogProfile())
{
    // The window's form is made now, its panel's when first needed.
    Ui_win_datalog::setupUi(this);

    connect(&captureTimerObj, &QTimer::timeout, this, &DataLogDlg::checkCaptureTime);
    if (parent)
        resize(parent->size());
    captureTimerObj.setSingleShot(true);
    captureTimerObj.setTimerType(Qt::PreciseTimer);
    file.setSeparator(separator);
    sinkChannels->onMeasurementChanged([this](const QString& meas) { selectMeasurement(meas); });
}

void DataLogDlg::buildForm()
{
    Ui_win_datalog_settings::setupUi(settingsPanel);

    channelBoxes = {cb_ch_1, cb_ch_2, cb_ch_3, cb_ch_4, cb_ch_5, cb_ch_6, cb_ch_7, cb_ch_8};
    sinkChannels->attach(cb_measurement, channelBoxes);

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* menuBar = new QMenuBar(this);
    grid->setMenuBar(menuBar);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    grid->addWidget(scroll, 0, 0);
    auto* content = new QWidget(scroll);
    auto* datalogLayout = new QGridLayout(content);
    datalogLayout->setObjectName(QStringLiteral("datalogLayout"));
    datalogLayout->setContentsMargins(0, 0, 0, 0);
    logview = new CWidgetLog(this);
    datalogLayout->addWidget(logview, 0, 0);
    scroll->setWidget(content);
    logview->addMenuBarEntries(menuBar);
    logview->setMinimumSize(kViewMinimum, kViewMinimum);

    connect(logview, &CWidgetLog::cleared, this, &DataLogDlg::reset_timer);
    connect(pb_start, &QToolButton::clicked, this, &DataLogDlg::gui_start);
    connect(pb_stop, &QToolButton::clicked, this, &DataLogDlg::gui_stop);
    connect(pb_selectfile, &QPushButton::clicked, this, &DataLogDlg::gui_setlogfile);
    viewRepaints.setRepaint([this] { logview->update(); });

    pb_stop->setEnabled(false);
    te_logtime->setMinimumTime(QTime(0, 1));
    bindState();
    binding.showAll();
    pb_start->setEnabled(true);
    logview->installEventFilter(this);
}

void DataLogDlg::bindState()
{
    binding.custom(
        te_logtime,
        [this] {
            const QTime was = te_logtime->time();
            te_logtime->setTime(QTime(m_state.hours, m_state.minutes));
            return te_logtime->time() != was;
        },
        [this] {
            m_state.hours = te_logtime->time().hour();
            m_state.minutes = te_logtime->time().minute();
        },
        [this](QObject* context, const FormBinding::Notify& changed) {
            connect(te_logtime, &QTimeEdit::timeChanged, context, changed);
        });
    binding.spin(sb_days, m_state.days);
    binding.check(cb_logfile, m_state.toFile);
    // The file's fields are for a recording to come that writes a file.
    const auto fileToCome = [this] { return m_state.toFile && !running; };
    // A Tab or line break in a file name is a fault nobody can see.
    keepToOneLine(le_filename);
    binding.custom(
        le_filename,
        [this] {
            if (le_filename->toPlainText() == m_state.fileName)
                return false;
            le_filename->setPlainText(m_state.fileName);
            return true;
        },
        [this] { m_state.fileName = le_filename->toPlainText(); },
        [this](QObject* context, const FormBinding::Notify& changed) {
            connect(le_filename, &QPlainTextEdit::textChanged, context, changed);
        })
        .enabledWhen(fileToCome);
    binding.enabled(pb_selectfile, fileToCome);
    bindTimeStep(fileToCome);
    binding.check(cb_logpower, m_state.logPower);
    // The view tells its cursor lines itself as it paints (eventFilter).
    binding.view(logview, [this] {
        if (logview->timeLine(0) == m_state.timeLine1 && logview->timeLine(1) == m_state.timeLine2
            && logview->levelLinesShown() == m_state.levelLines && logview->timeLinesShown() == m_state.timeLines)
            return false;
        logview->setCursorLines(m_state.timeLine1, m_state.timeLine2, m_state.levelLines, m_state.timeLines);
        fitViewHeight();
        logview->update();
        return false;
    });
    binding.view(logview, [this] {
        const double capture = double(captureSeconds());
        if (recorded || capture < 1 || logview->timeSpan() == capture)
            return false;
        // The lines stay where the user left them: they are stored.
        logview->setTimeSpan(capture);
        logview->setTimeDiv(capture / 10, false);
        logview->update();
        return true;
    });
    binding.view(logview, [this] {
        if (logview->headline() == headline)
            return false;
        logview->setHeadline(headline);
        logview->update();
        return true;
    });
}

bool DataLogDlg::eventFilter(QObject* watched, QEvent* e)
{
    // Whatever moves the view's cursor lines repaints it.
    if (watched == logview && e->type() == QEvent::Paint)
        takeViewState();
    return CaptureSinkWindow::eventFilter(watched, e);
}

void DataLogDlg::takeViewState()
{
    m_state.timeLine1 = logview->timeLine(0);
    m_state.timeLine2 = logview->timeLine(1);
    m_state.levelLines = logview->levelLinesShown();
    m_state.timeLines = logview->timeLinesShown();
}

DataLogDlg::~DataLogDlg()
{
    // Closes the file without a stop message and without log_stopped.
    captureTimerObj.stop();
    file.close();
}

void DataLogDlg::setListSeparator(const QString& sep)
{
    separator = sep;
    file.setSeparator(sep);
}

qint64 DataLogDlg::captureSeconds() const
{
    return qint64(m_state.days) * 86400 + qint64(m_state.hours) * 3600 + qint64(m_state.minutes) * 60;
}

void DataLogDlg::gui_start()
{
    // A recording is kept by the view: its bins hold the values, which it
    // draws, prints and exports.
    ensureForm();
    start_time = QDateTime::currentDateTime();
    stopwatch.restart();
    timeOffset = -1;
    timeOffsetFixed = false;
    lastTimeStamp = 0;
    Tracer::traceInfo(tr("Starting data log at ") + start_time.toString(Qt::TextDate) + QStringLiteral(" ..."));
    logview->Clear(false);

    const qint64 captureTime = captureSeconds();
    if (captureTime == 0) {
        Tracer::traceError(tr("Invalid max. data log time specified."));
        return;
    }
    Tracer::traceInfo(tr("   Log will turn off after %1 seconds").arg(double(captureTime), 0, 'g', 6));

    const QString fileName = m_state.fileName;
    const bool toFile = m_state.toFile;
    // As the field shows it.
    timeStep = le_timestep->doubleValue();
    if (toFile) {
        QVector<bool> active;
        for (int k = 0; k < channelBoxes.size(); ++k)
            active << sinkChannels->isActive(k);
        if (!file.open(fileName, sinkChannels->measurementText(), timeStep, start_time, active)) {
            // Started here: said here, not only in the log.
            if (!file.openFailure().isEmpty())
                UiPrompter::current().warning(this, tr("Data Log"), file.openFailure());
            return;
        }
    }

    span = double(captureTime);
    recorded = true;
    logview->setStartTime(start_time);
    // Values of the last moments of the span reach the window a poll later
    // than they were measured; the first value past the span ends the
    // recording, the timer only when no value comes.
    deadline = double(captureTime + 1);
    armCaptureTimer();

    const int allTraces = CWidgetLog::TraceCount;
    logview->setTraceYMin(-20, allTraces);
    logview->setTraceYMax(20, allTraces);
    logview->setTraceYDiv(10, allTraces);
    logview->setTraceEnabled(false, allTraces);
    logview->setTraceName(QString(), allTraces);
    logview->setTimeSpan(span);
    logview->setViewStart(0, true);
    logview->setTimeDiv(span / 10, true);
    logview->Clear(false);
    const bool logPower = m_state.logPower;
    for (int k = 0; k < channelBoxes.size(); ++k) {
        QString unit = sinkChannels->unitOf(k);
        if (logPower && unit == kUnitWatt)
            unit = QStringLiteral("dBm");
        else if (logPower && unit == kUnitOne)
            unit = QStringLiteral("dB");
        logview->setTraceName(sinkChannels->quantityOf(k), k);
        logview->setTraceUnit(unit, k);
        logview->setTraceEnabled(sinkChannels->isActive(k), k);
    }
    fitViewHeight();
    headline = sinkChannels->measurementText();
    logview->setHeadline(headline);
    logview->update();
    takeViewState();

    setControlsIdle(false);
    running = true;
    emit log_started();
}

void DataLogDlg::fitViewHeight()
{
    // A small window scrolls its panes rather than refusing to draw them.
    logview->setMinimumHeight(std::max(kViewMinimum, logview->heightForPanes()));
}

void DataLogDlg::armCaptureTimer()
{
    // Never more than the whole capture time, whatever the stopwatch says.
    const double remaining = std::min(deadline - stopwatch.elapsedSeconds(), deadline);
    if (!(remaining > 0)) {
        endAtCaptureTime();
        return;
    }
    const qint64 ms = qint64(std::ceil(remaining * 1000.0));
    captureTimerObj.start(int(std::min(ms, kLongestWaitMs)));
}

void DataLogDlg::checkCaptureTime()
{
    if (!running)
        return;
    if (deadline - stopwatch.elapsedSeconds() > 0) {
        armCaptureTimer();
        return;
    }
    endAtCaptureTime();
}

void DataLogDlg::endAtCaptureTime()
{
    // Every step of the file that the capture time holds whole is written.
    if (file.isOpen() && !file.writeStepsUpTo(span))
        stopWithError(logFileWriteError());
    else
        gui_stop();
}

void DataLogDlg::gui_stop()
{
    if (!running)
        return;
    captureTimerObj.stop();
    const bool closed = file.close();
    Tracer::traceInfo(tr("Stopping data log at ") + QDateTime::currentDateTime().toString(Qt::TextDate)
                      + QStringLiteral(" ..."));
    if (!closed)
        Tracer::traceError(tr("Failed to close target file."));
    running = false;
    setControlsIdle(true);
    emit log_stopped();
}

void DataLogDlg::setControlsIdle(bool idle)
{
    cb_measurement->setEnabled(idle);
    for (QComboBox* box : qAsConst(channelBoxes))
        box->setEnabled(idle);
    pb_stop->setEnabled(!idle);
    for (QWidget* w : std::initializer_list<QWidget*>{pb_start, te_logtime, cb_logfile, le_filename, pb_selectfile,
                                                      le_timestep, sb_days, cb_logpower})
        w->setEnabled(idle);
}

void DataLogDlg::reset_timer()
{
    gui_stop();
}

void DataLogDlg::selectMeasurement(const QString& sMeas)
{
    const auto edit = binding.edit();
    sinkChannels->selectMeasurement(sMeas);
    headline = sMeas;
}

void DataLogDlg::gui_setfilestate(int)
{
    const auto edit = binding.edit();
}

void DataLogDlg::stopWithError(const QString& text)
{
    gui_stop();
    Tracer::traceError(text);
}

void DataLogDlg::slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp)
{
    if (!running)
        return;
    const DataSinkChannelName name = DataSinkChannelName::parse(sName);
    if (!name.isComplete()) {
        stopWithError(tr("Invalid data telegram send to data log."));
        return;
    }
    if (name.measurement != sinkChannels->measurementText())
        return;
    const int channel = sinkChannels->lastMatchingSlot(name.quantity, name.unit);
    // A value without a number is dropped, as the other sinks do; it must
    // not end the recording.
    if (channel < 0 || !std::isfinite(dTimeStamp) || !std::isfinite(dData))
        return;
    if (lastTimeStamp > dTimeStamp) {
        stopWithError(tr("Data log telegrams received in wrong order."));
        return;
    }
    lastTimeStamp = dTimeStamp;
    if (!timeOffsetFixed) {
        timeOffset = dTimeStamp - stopwatch.elapsedSeconds();
        timeOffsetFixed = true;
    }
    const double elapsedMs = std::trunc((dTimeStamp - timeOffset) * 1000.0);
    if (!(elapsedMs >= 0))
        return;
    // A value at or past the end of the capture time: the recording has
    // reached its limit and ends with all the values of its span.
    if (!(elapsedMs < span * 1000.0)) {
        endAtCaptureTime();
        return;
    }
    const qint64 e = qint64(elapsedMs);

    double v = dData;
    if (m_state.logPower) {
        if (name.unit == kUnitWatt)
            v = 10.0 * std::log10(std::fabs(v) + 1e-32) + 30.0;
        else if (name.unit == kUnitOne)
            v = 10.0 * std::log10(std::fabs(v) + 1e-32);
        v = std::max(v, kLowestLevel);
    }
    if (!logview->addValue(v, e, channel)) {
        stopWithError(tr("Cannot add data telegram to log memory."));
        return;
    }
    viewRepaints.request();
    if (file.isOpen() && !addToLogFile(v, e, channel))
        stopWithError(logFileWriteError());
}

QString DataLogDlg::logFileWriteError() const
{
    const QString text = tr("Cannot write data telegram to log file.");
    // A failed write names the file and why; a refused value has no file to name.
    return file.hasWriteFailed() && !file.writeFailure().isEmpty() ? text + QLatin1Char(' ') + file.writeFailure()
                                                                    : text;
}

bool DataLogDlg::addToLogFile(double value, qint64 elapsedMs, int channel)
{
    return file.add(value, elapsedMs, channel);
}
