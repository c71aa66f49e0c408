/*
 * Runs the sensor window: it scans for sensors, opens the chosen one in the background, reads its
 * details and runs its self test, and shows results as HTML pages in a text view. Openings pass
 * through a queue: `pending` holds those not yet begun and `openings` the one under way, which
 * stays there after an abort until its thread has ended. openingEnded() handles each result and
 * begins the next. The self test works on `device` itself, so it and the openings keep each other
 * out. showPage() stores a page in pageHtml, from which the form's view is filled.
 */
#include "mainwindow/sensordlg.h"

#include "mainwindow/cmeasselftest.h"
#include "mainwindow/cscan.h"
#include "windowbase/sensoropening.h"
#include "windowbase/scanwidget.h"

#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "sensor/records/csensordb.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

// Shared by all instances. While it is true, openSensor() goes ahead even if the device already
// carries the requested name and serial number, because nothing has been opened yet.
bool SensorDlg::firstCall = true;

namespace {

// Leaves the table row open; kValueCell closes it, so the two are used as a pair. The percent sign
// of the width is followed by a quote, not a digit, so arg() replaces %1 alone.
const QString kRowStart = QStringLiteral("<tr> <td width=\"30%\"> %1 </td> ");
const QString kValueCell = QStringLiteral("<td width=\"70%\"> %1 </td> </tr>");

// Sensor and error texts pass through here before they enter a page, so that a "<" or "&" in them
// is displayed and not read as markup.
QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

ToolWindowProfile sensorProfile()
{
    ToolWindowProfile p;
    p.context = "SensorDlg";
    // The macro marks the text for translation without translating it. The translation is filed
    // under the macro's first argument, which therefore has to equal p.context.
    p.name = QT_TRANSLATE_NOOP("SensorDlg", "Sensor");
    p.menuEntry = false;
    p.quietStartStop = true;
    p.formOnFirstShow = true;
    return p;
}

} // namespace

SensorDlg::SensorDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* db, QList<VisaSensorEntry>* lan)
    : ToolWindow(parent, f, sensorProfile())
    , Ui_win_sensor()
    , sensorDb(db)
    , lanSensors(lan)
{
    scanThread = new CScan(this, sensorDb, lanSensors);
    // The workers' signals arrive through Qt's automatic connections: one emitted in a worker
    // thread is queued, and its slot runs in the thread of this window, where widgets may be
    // touched.
    connect(scanThread, &CScan::meas_ok, this, &SensorDlg::scan_ok);
    connect(scanThread, &CScan::meas_error, this, &SensorDlg::scan_err);
    connect(scanThread, &CScan::send_message, this, &SensorDlg::send_message);
    connect(scanThread, &CScan::clearSensorList, this, &SensorDlg::clearSensorList);
    connect(scanThread, &CScan::addSensor, this, &SensorDlg::addSensor);
    // The test gets the address of the same device that openSensor() changes, which is why other
    // methods check isRunning() before they use it.
    selfTestThread = new CMeasSelfTest(this, &device);
    connect(selfTestThread, &CMeasSelfTest::meas_ok, this, &SensorDlg::selftest_ok);
    connect(selfTestThread, &CMeasSelfTest::meas_error, this, &SensorDlg::selftest_err);
    // Shown on its own while a sensor opens, also at the start.
    overlay = new ScanWidget(this);
}

void SensorDlg::buildForm()
{
    setupUi(this);
    // The page last made, none before the first.
    binding.view(te_info, [this] {
        // Null means that no page was ever made; a page that is empty but not null would still be
        // shown.
        if (pageHtml.isNull())
            return false;
        te_info->setHtml(pageHtml);
        return true;
    });
    // A sensor can be opened before the form exists. Its page waits in pageHtml and enters the new
    // view here.
    binding.showAll();
}

SensorDlg::~SensorDlg()
{
    // Both threads use objects that go before the children do.
    scanThread->wait();
    // Returns at once if no test runs. A running test is waited out, so abortSensorIo() below has
    // only openings left to deal with.
    selfTestThread->wait();
    // An opening uses only what it owns: one that has not ended after its
    // abort is left to end on its own (at exit, to the end of the process).
    abortSensorIo();
    for (SensorOpening* o : qAsConst(openings))
        SensorOpening::release(o);
    // Deleted after abortSensorIo(), which still hides it. Deleting a child takes it off its
    // parent's list, so it is not deleted a second time.
    delete overlay;
}

void SensorDlg::resetFirstCallForTesting()
{
    firstCall = true;
}

// Makes one row of each line: "Time: 12:30:05" gives the cells "Time" and " 12:30:05". A line
// without a colon fills the label and leaves the value empty.
QString SensorDlg::buildInfoTable(const QString& text)
{
    QString table = QStringLiteral("<p>") + QStringLiteral("<table border=\"0\" width=\"100%\">");
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        // Everything after the first colon is the value, further colons included.
        table += kRowStart.arg(esc(line.section(QLatin1Char(':'), 0, 0)))
                 + kValueCell.arg(esc(line.section(QLatin1Char(':'), 1, 99)));
    }
    return table + QStringLiteral("</table> </p> ");
}

QString SensorDlg::buildSelfTestPage(const QString& report)
{
    QString page = QStringLiteral("<h2>Sensor Self Test</h2>") + QStringLiteral("<p>")
                   + QStringLiteral("<table border=\"0\" width=\"100%\">");
    const QStringList lines = report.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        // Escaping comes before colouring, or the font tags would appear as text. Neither the
        // escapes nor the tags contain a colon, so the split into cells further down still finds
        // the report's own.
        QString line = esc(raw);
        // The whole word takes the colour: "PASSED", "failed".
        static const QRegularExpression passed(QStringLiteral("\\b((?:pass|PASS)\\w*)"));
        // The match begins at a word boundary and takes all-lower or all-upper case: "FAILED" is
        // coloured, "Failed" is not.
        static const QRegularExpression failed(QStringLiteral("\\b((?:fail|FAIL)\\w*)"));
        line.replace(passed, QStringLiteral("<font color=\"green\">\\1</font>"));
        line.replace(failed, QStringLiteral("<font color=\"red\">\\1</font>"));
        QString label = line.section(QLatin1Char(':'), 0, 0);
        // HTML folds runs of blanks into one. Non-breaking spaces keep the indentation that marks
        // the report's sub-items.
        label.replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;&nbsp;"));
        label.replace(QLatin1String("   "), QLatin1String("&nbsp;&nbsp;&nbsp;"));
        page += QStringLiteral("<tr><td width=\"50%\">%1</td>").arg(label);
        page += QStringLiteral("<td width=\"50%\">%1</td></tr>").arg(line.section(QLatin1Char(':'), 1, 1));
    }
    return page + QStringLiteral("</table></p> ");
}

void SensorDlg::showPage(const QString& html)
{
    // Kept in a named variable so that it lives until the function returns; a temporary would be
    // gone before pageHtml changes.
    const auto edit = binding.edit();
    // Each page replaces the last.
    pageHtml = html;
}

// ---- scan ----

void SensorDlg::slot_LANSensorsChanged()
{
    scanThread->relistSensors();
}

// With a type, that one sensor is added directly, without started() or stopped(). With an empty
// type, a full scan runs in the thread and ends in scan_ok() or scan_err().
void SensorDlg::scan(QString sType, QString sSerial, QString sHost)
{
    if (!sType.isEmpty()) {
        scanThread->addSingleSensor(sType, sSerial, sHost);
        return;
    }
    if (scanThread->isRunning())
        return;
    emit started();
    // Lets pending events, such as repaints caused by started(), be handled before the scan
    // begins.
    QCoreApplication::processEvents();
    scanThread->startScan();
}

void SensorDlg::scan(QString sType, QString sSerial)
{
    scan(sType, sSerial, QString());
}

void SensorDlg::scan(QString sType)
{
    scan(sType, QString(), QString());
}

void SensorDlg::scan()
{
    scan(QString(), QString(), QString());
}

void SensorDlg::scan_ok()
{
    // The order matters to listeners: the scan is reported as finished and stopped before the
    // follow-up actions are requested. A failed scan requests none.
    emit scan_finished();
    emit stopped();
    emit send_message(tr("Scanning finished."));
    emit run_post_scan_actions();
}

void SensorDlg::scan_err()
{
    emit send_message(tr("Scanning for sensors FAILED. See log for details."));
    Tracer::traceError(tr("Scanning FAILED."));
    QString text;
    scanThread->takeErrorText(text);
    Tracer::traceError(text);
    emit stopped();
}

// ---- sensor opening ----

bool SensorDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    // True means that the sensor is already the chosen one or that its opening was queued. Whether
    // it answers is known later, in sensorOpened().
    return openSensor(sType, sSerial, sHost, false);
}

void SensorDlg::slot_RefreshSensor()
{
    Tracer::traceDebug(QStringLiteral("Updating sensor information..."));
    // Forced, because name and serial number are the device's own and would otherwise count as
    // already chosen.
    openSensor(device.getSensorName(), device.getSerialNumber(), device.getHost(), true);
}

bool SensorDlg::openSensor(const QString& type, const QString& serial, const QString& host, bool force)
{
    Tracer::traceDebug(QStringLiteral("SensorDlg::setSensor(bFirstCall=%1,bForce=%2)")
                           .arg(firstCall ? 1 : 0)
                           .arg(force ? 1 : 0));
    // Name and serial number decide whether the sensor is the same. The test does not ask whether
    // the last opening succeeded; another attempt goes through slot_RefreshSensor().
    if (!force && !firstCall && device.getSensorName() == type && device.getSerialNumber() == serial)
        return true;
    // The self-test thread owns the device until it reports back.
    if (selfTestThread->isRunning())
        return Tracer::traceError(tr("The sensor is busy with its self test."));

    // Cleared at once, so that show_properties() cannot show the previous sensor's details while
    // the new one opens.
    sensorInfo.clear();
    if (!device.SetSensorType(type))
        return false;
    device.SetSerialNumber(serial);
    device.SetSensorHost(host);
    Tracer::traceDebug(QStringLiteral("...using sensor %1,%2 (Hostname:%3)").arg(type, serial, host));
    firstCall = false;

    // What an earlier pick still reads is of no use any more.
    for (SensorOpening* o : qAsConst(openings))
        if (o->job() == SensorOpening::Job::Details)
            o->abort();
    // Walks a copy, since removeOne() changes the list. Waiting openings have not begun and can be
    // deleted directly, unlike those under way. Requests for extended information stay queued.
    for (SensorOpening* o : pending.toVector()) {
        if (o->job() == SensorOpening::Job::Details) {
            pending.removeOne(o);
            delete o;
        }
    }
    pending.append(new SensorOpening(SensorOpening::Job::Details, type, serial, host));
    overlay->showOverlay(tr("Initializing Sensor\n%1, %2").arg(type, serial));
    // Does nothing while an aborted opening is still ending. Picking B and then C while A opens
    // aborts A, deletes B unstarted and leaves C waiting; openingEnded() begins C once A is done.
    startPendingOpening();
    return true;
}

void SensorDlg::startPendingOpening()
{
    // One opening at a time: the sensor a cut opening held is let go first.
    if (pending.isEmpty() || !openings.isEmpty())
        return;
    SensorOpening* o = pending.takeFirst();
    // Listed before it begins, so isOpening() stays true from queueing to the end.
    openings.append(o);
    // With `this` as context the lambda runs in the window's thread, and the connection ends with
    // the window: an opening released by the destructor calls nothing when it finishes later.
    connect(o, &QThread::finished, this, [this, o] { openingEnded(o); });
    connect(o, &SensorOpening::waits_changed, this, &BaseDlg::waits_changed);
    o->begin();
}

bool SensorDlg::isOpening() const
{
    return !pending.isEmpty() || !openings.isEmpty();
}

void SensorDlg::openingEnded(SensorOpening* o)
{
    openings.removeOne(o);
    if (o->job() == SensorOpening::Job::ExtendedInfo) {
        // Delivered even after an abort, because read_info() has set readingInfo and emitted
        // started(), and both need their counterpart.
        extendedInfoRead(o->details());
    } else if (!o->isAborted()) {
        sensorOpened(o);
    } else if (std::none_of(pending.begin(), pending.end(),
                            [](SensorOpening* p) { return p->job() == SensorOpening::Job::Details; })) {
        // A cut opening's sensor is no longer the one chosen; nothing of it shows.
        overlay->hideOverlay();
    }
    // The opening is the sender of the signal being handled, and its details were in use until
    // here, so it is deleted only when control is back in the event loop.
    o->deleteLater();
    startPendingOpening();
    emit waits_changed();
    if (isOpening())
        return;
    // Runs when the queue is empty, whatever the outcome of the openings. The list is copied and
    // cleared first, so a callback may call whenOpened() or start another opening without
    // disturbing this loop.
    const QList<std::function<void()>> then = afterOpening;
    afterOpening.clear();
    for (const auto& f : then)
        f();
}

// With nothing queued or under way, the callback runs at once, inside this call.
void SensorDlg::whenOpened(const std::function<void()>& then)
{
    if (isOpening())
        afterOpening.append(then);
    else
        then();
}

void SensorDlg::sensorOpened(SensorOpening* o)
{
    overlay->hideOverlay();
    const SensorOpening::Details& d = o->details();
    lastOpeningOk = d.outcome == SensorOpening::Outcome::Read;
    for (const QString& m : d.messages)
        emit send_message(m);
    if (d.outcome == SensorOpening::Outcome::Silent) {
        // Not an error of the program: the sensor keeps its silence.
        const QString line = tr("The sensor %1, %2 does not answer.").arg(o->type(), o->serial());
        Tracer::traceWarning(line);
        emit send_message(line);
        showPage(QStringLiteral("<p>") + esc(line) + QStringLiteral("</p>"));
        return;
    }
    // For other failures the messages sent above are the whole report. sensorInfo stays empty, as
    // openSensor() left it.
    if (!lastOpeningOk)
        return;
    sensorInfo = d.page;
    show_properties();
    for (const auto& kv : d.info)
        emit sensor_info_available(kv.first, kv.second);
    // Sent after the last key and value, and before the firmware prompt, which may hold up this
    // method until the user answers.
    emit sensor_info_complete();
    if (d.firmwareTooOld) {
        UiPrompter::current().warning(
            nullptr, QStringLiteral("V&K Korvane"),
            tr("The firmware version of the selected sensor\n%1, %2\nmust be updated to run this "
               "application.\n\nYour firmware: '%3'\nRequired: '%4'")
                .arg(device.getSensorName(), device.getSerialNumber(), d.swBuild,
                     QString::number(d.requiredFirmware, 'g', QLocale::FloatingPointShortest)));
    }
}

void SensorDlg::abortSensorIo()
{
    // Openings under way are only told to stop; openingEnded() removes them when their threads
    // end. Those still waiting have no thread to wait for and are deleted below.
    for (SensorOpening* o : qAsConst(openings))
        o->abort();
    qDeleteAll(pending);
    pending.clear();
    // Callbacks that waited for the opening are dropped, not called.
    afterOpening.clear();
    overlay->hideOverlay();
    if (selfTestThread->isRunning())
        device.abortIo();
}

// An aborted opening counts until its thread has ended; a scan does not count.
bool SensorDlg::usesSensor() const
{
    return isOpening() || selfTestThread->isRunning();
}

QList<silentcut::Wait> SensorDlg::sensorWaits()
{
    QList<silentcut::Wait> waits;
    for (const SensorOpening* o : qAsConst(openings))
        waits << o->sensorWaits();
    return waits;
}

QString SensorDlg::detailsSensor() const
{
    // The one read now, else the one next in line.
    QList<SensorOpening*> all = openings;
    // Openings under way come first, so while an aborted one is still ending, its sensor is named
    // before the newly chosen one.
    all += pending;
    for (const SensorOpening* o : qAsConst(all)) {
        if (o->job() == SensorOpening::Job::Details)
            return silentcut::sensorName(o->type(), o->serial(), o->host());
    }
    return QString();
}

void SensorDlg::show_properties()
{
    // Uses the details kept from the last opening, without asking the sensor, and so also brings
    // them back after another page was shown.
    showPage(sensorInfo.isEmpty() ? tr("No sensor information available.") : sensorInfo);
}

// ---- extended information and sensors in use ----

void SensorDlg::read_info()
{
    if (selfTestThread->isRunning()) {
        Tracer::traceError(tr("The sensor is busy with its self test."));
        return;
    }
    // Set from the request until extendedInfoRead(), so a repeated request in between is ignored
    // and started() is not emitted twice.
    if (readingInfo)
        return;
    readingInfo = true;
    emit started();
    Tracer::traceInfo(tr("Reading extended sensor information..."));
    // After the opening of the sensor just chosen, which holds it meanwhile.
    pending.append(new SensorOpening(SensorOpening::Job::ExtendedInfo, device.getSensorName(),
                                     device.getSerialNumber(), device.getHost()));
    startPendingOpening();
}

void SensorDlg::extendedInfoRead(const SensorOpening::Details& d)
{
    readingInfo = false;
    QString page = QStringLiteral("<h2>Extended Sensor Information</h2>");
    switch (d.outcome) {
    case SensorOpening::Outcome::Read:
        page += buildInfoTable(d.text);
        break;
    case SensorOpening::Outcome::Failed:
        page += QStringLiteral("<p>") + tr("Cannot read sensor information.") + QStringLiteral("</p>");
        break;
    case SensorOpening::Outcome::Silent:
        page += QStringLiteral("<p>") + esc(tr("The sensor %1, %2 does not answer.").arg(device.getSensorName(), device.getSerialNumber())) + QStringLiteral("</p>");
        break;
    // Takes the remaining outcomes, so that a page appears and stopped() follows in each case.
    default:
        page += QStringLiteral("<p>") + tr("Cannot connect to sensor.") + QStringLiteral("</p>");
        break;
    }
    showPage(page);
    emit stopped();
}

void SensorDlg::read_sensor_use()
{
    // Reading the usage map writes the device's error context, as the self test does.
    if (selfTestThread->isRunning()) {
        Tracer::traceError(tr("The sensor is busy with its self test."));
        return;
    }
    // Read directly in the calling thread, not through the queue of openings. An empty answer
    // leaves the present page in place.
    QString text = device.getUsageMap();
    // Replaced before escaping, which would turn the marker into "&lt;--".
    text.replace(QLatin1String("<--"), QLatin1String(" used by "));
    if (text.isEmpty())
        return;
    showPage(QStringLiteral("<h2>Legacy USB Sensors in Use</h2>") + QStringLiteral("<p>")
             + tr("The following overview lists all USB power sensor that are currently in used by an application. "
                  "The list only shows the sensors opened with the legacy driver (WmxControl).")
             + QStringLiteral("</p>") + QStringLiteral("<p>%1</p>").arg(esc(text)));
}

// ---- self test ----

void SensorDlg::selftest()
{
    if (selfTestThread->isRunning())
        return;
    // Two sessions on one sensor would get each other's answers.
    if (isOpening()) {
        Tracer::traceInfo(tr("The sensor is being opened; start the self test again in a moment."));
        return;
    }
    // Withdraws an abort that abortSensorIo() may have set on the device during an earlier test,
    // before the new one starts.
    device.clearIoAbort();
    emit started();
    QCoreApplication::processEvents();
    showPage(QStringLiteral("<h2> Sensor Self Test </h2>") + QStringLiteral("<p> Running... </p>"));
    overlay->showOverlay(tr("Self Test\nin progress..."));
    // Started last, when the page and overlay are up, so the result replaces them and not the
    // other way round.
    selfTestThread->start(QThread::InheritPriority);
}

void SensorDlg::selftest_ok(QString sReport)
{
    overlay->hideOverlay();
    QString page = buildSelfTestPage(sReport);
    QString problem;
    // A test that ran to its end may still have left an error text; it is added below the table.
    selfTestThread->takeErrorText(problem);
    if (!problem.isEmpty())
        page += QStringLiteral("<p>") + esc(problem) + QStringLiteral("</p>");
    showPage(page);
    emit stopped();
}

// Both ways out emit stopped() to match the started() of selftest(). They differ in the log: a
// silent sensor gets its line on the page only, while a real failure is traced as well.
void SensorDlg::selftest_err()
{
    overlay->hideOverlay();
    QString text;
    selfTestThread->takeErrorText(text);
    if (selfTestThread->wasSilent()) {
        // Said by the device in one line: the page shows it, nothing more.
        showPage(QStringLiteral("<h2> Sensor Self Test </h2>") + QStringLiteral("<p>") + esc(text)
                 + QStringLiteral("</p>"));
        emit stopped();
        return;
    }
    Tracer::traceError(tr("Self test FAILED."));
    Tracer::traceError(text);
    showPage(QStringLiteral("<h2> Sensor Self Test </h2>")
             + QStringLiteral("<p> The self test failed with the following error(s): </p>") + QStringLiteral("<p>")
             + esc(text) + QStringLiteral("</p>"));
    emit stopped();
}
