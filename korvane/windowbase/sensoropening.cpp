/*
 * Opens a sensor on a thread of its own and reads what the job asks for. begin() registers with
 * SensorSessionShare and starts the thread; run() then learns whether this opening hosts a
 * session, was served by another one or was cut. A host connects, reads for itself and for the
 * openings that joined it, disconnects, and lets finish() settle each result that stands. The flag
 * m_silent and the device's abort state decide between a silent, an aborted and a read outcome.
 * Results belong to the thread until m_ended is set.
 */
#include "windowbase/sensoropening.h"

#include "windowbase/threaddisposal.h"

#include "foundation/tracer.h"

#include <QCoreApplication>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace {

// Opens a table row with its label cell; one of the two value cells below must follow, as they
// close the row.
const QString kRowStart = QStringLiteral("<tr> <td width=\"30%\"> %1 </td> ");
const QString kValueCell = QStringLiteral("<td width=\"70%\"> %1 </td> </tr>");
const QString kRangeCell = QStringLiteral("<td width=\"70%\"> %1 to %2 </td> </tr>");

// The window's texts, in the window's translation context.
QString say(const char* text)
{
    return QCoreApplication::translate("SensorDlg", text);
}

QString esc(const QString& text)
{
    return text.toHtmlEscaped();
}

// Does no escaping: callers pass text from the sensor through esc() first. Label and value are
// filled in separately, so a "%1" inside the label is not taken for a placeholder.
QString row(const QString& label, const QString& value)
{
    return kRowStart.arg(label) + kValueCell.arg(value);
}

} // namespace

// Reads with a decimal point whatever the user's locale. Text that is no number, and "inf" or
// "nan", give 0.0, which formatPower() shows as "---" and formatFrequency() as "0.000 MHz".
double SensorOpening::parseNumber(const QString& text)
{
    bool ok = false;
    const double v = QLocale::c().toDouble(text.trimmed(), &ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString SensorOpening::formatPower(double watt)
{
    // log10 of 0 would show "-inf dBm".
    if (!(watt > 0.0) || !std::isfinite(watt))
        return QStringLiteral("---");
    // Watts to dBm: 0.001 W gives 0.0 dBm and 0.2 W gives 23.0 dBm.
    return QString::asprintf("%2.1f dBm", 10.0 * std::log10(watt) + 30.0);
}

QString SensorOpening::formatPowerReading(const QString& text)
{
    // The simulation reports its limits in dBm, sensors in watts.
    const QString t = text.trimmed();
    if (!t.endsWith(QLatin1String("dBm"), Qt::CaseInsensitive))
        return formatPower(parseNumber(t));
    bool ok = false;
    // The last three characters are the unit: "-60 dBm" leaves "-60" and is shown as "-60.0 dBm".
    const double dbm = QLocale::c().toDouble(t.chopped(3).trimmed(), &ok);
    if (!ok || !std::isfinite(dbm))
        return QStringLiteral("---");
    return QString::asprintf("%2.1f dBm", dbm);
}

QString SensorOpening::formatFrequency(double hertz)
{
    // 6e9 becomes "6.000 GHz", 9e8 becomes "900.000 MHz".
    if (hertz >= 1e9)
        return QString::asprintf("%4.3f GHz", hertz / 1e9);
    return QString::asprintf("%4.3f MHz", hertz / 1e6);
}

SensorOpening::SensorOpening(Job job, const QString& type, const QString& serial, const QString& host,
                             QObject* owner)
    : QThread(owner)
    , m_job(job)
    , m_type(type)
    , m_serial(serial)
    , m_host(host)
{
    m_device.SetSensorType(type);
    m_device.SetSerialNumber(serial);
    m_device.SetSensorHost(host);
    // A silent sensor is told by the window in one plain line.
    m_device.setQuietTimeouts(true);
}

SensorOpening::~SensorOpening()
{
    // Goes first, because its callbacks use this object and its device.
    m_watch.reset();
    // The owner deletes an opening only once it has ended; this is the
    // last guard of the device it uses.
    abort();
    wait();
}

QList<silentcut::Wait> SensorOpening::sensorWaits() const
{
    QList<silentcut::Wait> waits = m_watch ? m_watch->waits() : QList<silentcut::Wait>();
    // Named as it was asked for: the opening fills in the rest meanwhile.
    for (silentcut::Wait& w : waits) {
        w.sensor = silentcut::sensorName(m_type, m_serial, m_host);
        w.channel = 0;
    }
    return waits;
}

// Blocks for at most kEndMs while the aborted thread ends, then deletes it or leaves it to delete
// itself. The caller must not use the pointer afterwards.
void SensorOpening::release(SensorOpening* o)
{
    if (!o)
        return;
    o->abort();
    // Cuts the receivers off before the wait, so a result of an abandoned opening no longer
    // reaches them.
    QObject::disconnect(o, nullptr, nullptr, nullptr);
    if (o->wait(kEndMs)) {
        delete o;
        return;
    }
    // Left to end on its own, apart from its owner.
    o->setParent(nullptr);
    // Must come after the disconnect above, which would remove this connection too. Without a
    // parent the owner's destructor no longer deletes the opening, which would block in this
    // class's unbounded wait().
    QObject::connect(o, &QThread::finished, o, &QObject::deleteLater);
}

void SensorOpening::releaseAll(QObject* owner)
{
    const QList<SensorOpening*> held = owner->findChildren<SensorOpening*>(QString(), Qt::FindDirectChildrenOnly);
    // Aborting them together first lets the threads wind down side by side; otherwise each would
    // start to end only when its own wait in release() begins.
    for (SensorOpening* o : held)
        o->abort();
    for (SensorOpening* o : held)
        release(o);
}

// Aborts like release() but does not wait here, nor does it cut the signal connections; the
// deletion is left to deleteWhenFinished().
void SensorOpening::letGo(SensorOpening* o)
{
    if (!o)
        return;
    o->abort();
    deleteWhenFinished(o);
}


// With a host the type and serial number do not count. Otherwise the line break keeps the two
// apart: type "A" with serial "B1" differs from type "AB" with serial "1".
QString SensorOpening::sensorKey() const
{
    return m_host.isEmpty() ? m_type + QLatin1Char('\n') + m_serial : m_host;
}

void SensorOpening::begin()
{
    // Registered before the thread starts, so that run() cannot ask for a turn that is not yet
    // known.
    SensorSessionShare::program().arrive(this);
    // Its own device: an opening served by another's session is waited for
    // as that one, whose own watch says it.
    m_watch = std::make_unique<silentcut::Watch>(
        [this] {
            silentcut::Call c;
            // No call in progress means an empty list, so there is nothing to wait for.
            if (!m_device.currentCall(&c))
                return QVector<silentcut::Call>();
            c.device = &m_device;
            return QVector<silentcut::Call>{c};
        },
        [this] { emit waits_changed(); });
    start(QThread::InheritPriority);
}

void SensorOpening::run()
{
    switch (SensorSessionShare::program().takeTurn(this)) {
    case SensorSessionShare::Role::Host:
        hostSession();
        break;
    case SensorSessionShare::Role::Served:
        // The host's thread has already filled m_details through readFor() and finish(), so there
        // is nothing left to read.
        break;
    case SensorSessionShare::Role::Cut:
        m_details.outcome = Outcome::Aborted;
        break;
    }
    // Pairs with the acquire load in details(): whoever sees true also sees what was written to
    // m_details before.
    m_ended.store(true, std::memory_order_release);
}

const SensorOpening::Details& SensorOpening::details() const
{
    // Only warns; the reference is returned all the same, so callers must wait for the thread's
    // end themselves.
    if (!m_ended.load(std::memory_order_acquire))
        qWarning("SensorOpening: details asked for before its thread ended");
    return m_details;
}

bool SensorOpening::isAborted() const
{
    if (!m_ended.load(std::memory_order_acquire))
        qWarning("SensorOpening: asked whether it was cut before its thread ended");
    // A silent sensor also leads to abortIo(), in readInfo(), so m_silent has to be ruled out
    // before this counts as a cut.
    return m_device.isIoAborted() && !m_silent;
}

void SensorOpening::abort()
{
    m_device.abortIo();
    // An opening that waits for its turn leaves at once.
    SensorSessionShare::program().wake();
}

void SensorOpening::hostSession()
{
    SensorSessionShare& share = SensorSessionShare::program();
    const bool open = openSession();
    if (open)
        readFor(*this);
    // Those that come meanwhile, while the session is open.
    QList<SensorSessionShare::Party*> served;
    // Openings are taken even when the session is not open or has been cut: they are not read for,
    // but still need an outcome or a retry below. The cast relies on each party being a
    // SensorOpening.
    while (SensorSessionShare::Party* party = share.nextToServe(this)) {
        SensorOpening& next = *static_cast<SensorOpening*>(party);
        if (open && !m_silent && !m_device.isIoAborted())
            readFor(next);
        served << party;
    }
    if (open)
        closeSession();
    // Follows closeSession(), which can still turn a read result into a failed one, and no page is
    // built for that.
    finish(*this);
    // A sensor that did not answer did not answer any of them; a session
    // cut or never opened leaves each to open its own.
    const bool retry = !m_silent && m_details.outcome != Outcome::Silent && (!open || m_device.isIoAborted());
    for (SensorSessionShare::Party* party : qAsConst(served)) {
        SensorOpening& o = *static_cast<SensorOpening*>(party);
        // Say the host is cut while two others are queued: its outcome is Aborted, m_silent is
        // false, and retry holds. Whatever was read for the two is wiped, so that their own
        // sessions start blank.
        if (retry) {
            o.m_read = DetailsRead();
            o.m_details = Details();
        } else if (m_silent || m_details.outcome == Outcome::Silent || o.m_details.outcome == Outcome::Silent) {
            // Reset as a whole, so nothing half read is left beside the silent outcome.
            o.m_details = Details();
            o.m_details.outcome = Outcome::Silent;
        } else {
            // Runs on the host, whose device holds the session's data, but uses the other
            // opening's job, type and readings.
            finish(o);
        }
    }
    // Must be last: the served threads may go on from here and end, so their objects are no longer
    // the host's to touch.
    share.endSession(this, served, retry);
}

// Sorts out endings that are no failure and sets the outcome for them. False means a real failure,
// with the outcome left for the caller to set.
bool SensorOpening::endedQuietly(Details& d)
{
    // Asked before isIoAborted(), since readInfo() aborts the device after a silence and that
    // would pass for a user's cut.
    if (m_silent) {
        d.outcome = Outcome::Silent;
        return true;
    }
    if (m_device.isIoAborted()) {
        d.outcome = Outcome::Aborted;
        Tracer::traceDebug(QStringLiteral("Opening of %1, %2 abandoned.").arg(m_type, m_serial));
        return true;
    }
    if (m_device.hasTimedOut()) {
        d.outcome = Outcome::Silent;
        return true;
    }
    return false;
}

// A null message means the failure is logged but not put before the user.
void SensorOpening::failed(Details& d, const char* message, const char* logged)
{
    d.outcome = Outcome::Failed;
    if (message)
        d.messages << say(message);
    Tracer::traceError(say(logged));
    m_device.traceErrorContext();
}

bool SensorOpening::openSession()
{
    // Only the details job asks beforehand whether a connection is possible; the others go
    // straight to connecting.
    if (m_job == Job::Details && !m_device.device_can_connect()) {
        Tracer::traceDebug(QStringLiteral("Cannot connect to sensor."));
        m_details.outcome = Outcome::CannotConnect;
        return false;
    }
    bool inUse = false;
    if (m_device.device_connect(&inUse))
        return true;
    if (!endedQuietly(m_details)) {
        m_details.outcome = Outcome::Failed;
        // A sensor held by another program: the device has said so.
        if (!inUse)
            failed(m_details,
                   m_job == Job::Details ? QT_TRANSLATE_NOOP("SensorDlg", "Failed to connect. See log for details.")
                                         : nullptr,
                   QT_TRANSLATE_NOOP("SensorDlg", "Failed to connect."));
    }
    // For this job a plain failure counts as not being able to connect; Silent and Aborted stay as
    // they are.
    if (m_job == Job::ExtendedInfo && m_details.outcome == Outcome::Failed)
        m_details.outcome = Outcome::CannotConnect;
    return false;
}

void SensorOpening::closeSession()
{
    // The disconnect stands first so that it runs for every job. Its failure matters only to a
    // details job that was read; any other result is kept.
    if (m_device.device_disconnect() || m_job != Job::Details || m_details.outcome != Outcome::Read)
        return;
    if (!endedQuietly(m_details))
        failed(m_details, QT_TRANSLATE_NOOP("SensorDlg", "Failed to disconnect. See log for details."),
               QT_TRANSLATE_NOOP("SensorDlg", "Failed to disconnect."));
}

// Returns the value whether or not the read succeeded; a caller that must tell the two apart
// passes ok, which may be null.
QString SensorOpening::readInfo(const QString& key, bool* ok)
{
    QString value;
    const bool found = m_device.device_read_info(key, &value);
    if (ok)
        *ok = found;
    // Each later question would wait out a time-out of its own: the first
    // unanswered one ends the session's talk with the sensor.
    if (!found && m_device.hasTimedOut() && !m_device.isIoAborted()) {
        // From here hostSession() stops reading for others, and finish() turns a read outcome into
        // a silent one.
        m_silent = true;
        m_device.abortIo();
    }
    return value;
}

// Job and results are those of o, while the device, its time-out state and m_silent are the
// host's. For the host's own reading o is this object.
void SensorOpening::readFor(SensorOpening& o)
{
    Details& d = o.m_details;
    switch (o.m_job) {
    case Job::Details:
        readDetails(d, o.m_read);
        break;
    case Job::ExtendedInfo:
        if (!m_device.device_read_info(&d.text)) {
            if (!endedQuietly(d))
                failed(d, nullptr, QT_TRANSLATE_NOOP("SensorDlg", "Reading sensor info FAILED."));
        } else {
            d.outcome = Outcome::Read;
        }
        break;
    case Job::Identity:
        readIdentity(d);
        break;
    case Job::SParameters:
        readSParameters(d);
        break;
    }
}

// Each read after a time-out would wait out one more: the first that fails
// ends the opening.
void SensorOpening::readIdentity(Details& d)
{
    bool ok = true;
    for (const char* key : {"Type", "Serial", "SW Build", "FPGA Build"}) {
        QString value;
        // A key that fails without a time-out is not an error: it keeps its entry in the list, and
        // the next key is asked for.
        ok = m_device.device_read_info(QLatin1String(key), &value) || !m_device.hasTimedOut();
        if (!ok || m_device.isIoAborted())
            break;
        d.info.append({QLatin1String(key), value});
    }
    if (!ok || m_device.isIoAborted()) {
        // A partial list is dropped, so info holds either the four keys or nothing.
        d.info.clear();
        if (!endedQuietly(d))
            d.outcome = Outcome::Failed;
        // Set after endedQuietly() has judged the time-out; it also keeps hostSession() from
        // asking the sensor again for others.
        if (!ok && !m_device.isIoAborted())
            m_silent = m_device.hasTimedOut();
        return;
    }
    d.outcome = Outcome::Read;
}

void SensorOpening::readSParameters(Details& d)
{
    d.sParaDevices = m_device.getSParaDevices();
    if (!m_device.hasTimedOut() && !m_device.isIoAborted()) {
        // Each question is put only while the sensor still answers. This one comes before
        // isSParaChangeable(), which needs the selected device.
        m_device.isSParaEnabled(&d.sParaEnabled, &d.sParaSelected);
        if (!d.sParaDevices.isEmpty() && !m_device.hasTimedOut() && !m_device.isIoAborted())
            m_device.isSParaChangeable(&d.sParaChangeable, d.sParaSelected);
    }
    if (m_device.hasTimedOut() && !m_device.isIoAborted())
        m_silent = true;
    if (m_silent || m_device.isIoAborted()) {
        // Called for the outcome it sets; its result is known here, as one of its conditions has
        // just been met.
        endedQuietly(d);
        return;
    }
    d.outcome = Outcome::Read;
}

// Only gathers raw values into r; finish() builds the page and the info list once the session has
// closed.
void SensorOpening::readDetails(Details& d, DetailsRead& r)
{
    r.sqm = m_device.isSQMSensor();
    if (!m_device.device_reset()) {
        if (!endedQuietly(d))
            failed(d, QT_TRANSLATE_NOOP("SensorDlg", "Failed to reset sensor. See log for details."),
                   QT_TRANSLATE_NOOP("SensorDlg", "Failed to reset sensor."));
        return;
    }
    // A reset that only lacked the sensor's answer to its information.
    if (m_device.hasTimedOut()) {
        m_silent = true;
        m_device.abortIo();
        d.outcome = Outcome::Silent;
        return;
    }
    Tracer::traceDebug(QStringLiteral("...reading device information"));
    r.typeRead = readInfo(QStringLiteral("Type"));
    r.serialRead = readInfo(QStringLiteral("Serial"));
    r.technology = readInfo(QStringLiteral("Technology"));
    r.swBuild = readInfo(QStringLiteral("SW Build"));
    bool fpgaOk = false;
    r.fpga = readInfo(QStringLiteral("FPGA Build"), &fpgaOk);
    // The three characters are also what finish() recognises as a missing build, leaving it out of
    // the firmware text.
    if (!fpgaOk)
        r.fpga = QStringLiteral("---");
    // Asks for the first key and falls back to the "System" one when that read fails.
    auto value = [this](const char* key, const char* fallback) {
        bool ok = false;
        const QString text = readInfo(QLatin1String(key), &ok);
        return ok ? text : readInfo(QLatin1String(fallback));
    };
    r.minPower = formatPowerReading(value("MinPower", "System MinPower"));
    r.maxPower = formatPowerReading(value("MaxPower", "System MaxPower"));
    r.minFreq = formatFrequency(parseNumber(value("MinFreq", "System MinFreq")));
    r.maxFreq = formatFrequency(parseNumber(value("MaxFreq", "System MaxFreq")));
    r.calAbs = readInfo(QStringLiteral("Cal. Abs."));

    r.spDevices = m_device.getSParaDevices();
    Tracer::traceDebug(QStringLiteral("%1 s-parameter devices found").arg(r.spDevices.size()));
    // With no device list, a single mnemonic stands in for it. Such an entry need not have a
    // number before a colon; toInt() then gives 0, and 0 is its index.
    if (r.spDevices.isEmpty()) {
        const QString mnemonic = readInfo(QStringLiteral("SPD Mnemonic")).trimmed();
        if (!mnemonic.isEmpty())
            r.spDevices << mnemonic;
    }
    if (!r.spDevices.isEmpty()) {
        m_device.isSParaEnabled(&r.spEnabled, &r.spIndex);
        // Entries start with their number before a colon. With "0:A" and "1:B" and a reported
        // index of 7, no entry matches and the first one's number, 0, is used.
        bool known = false;
        for (const QString& e : qAsConst(r.spDevices))
            known = known || e.section(QLatin1Char(':'), 0, 0).toInt() == r.spIndex;
        if (!known)
            r.spIndex = r.spDevices.first().section(QLatin1Char(':'), 0, 0).toInt();
        m_device.isSParaChangeable(&r.changeable, r.spIndex);
    }

    r.antennas = 0;
    // Antenna n sets bit n - 1 unless its type contains "not", and bit n + 3 if the type ends in
    // G. Antenna 1 with a G and antenna 2 without give 1 + 16 + 2 = 19. An antenna whose type
    // cannot be read sets nothing.
    for (int n = 1; n <= 3; ++n) {
        bool ok = false;
        const QString text = readInfo(QStringLiteral("Antenna %1 Type").arg(n), &ok);
        if (!ok)
            continue;
        if (!text.contains(QLatin1String("not"), Qt::CaseInsensitive))
            r.antennas |= quint16(1u << (n - 1));
        if (text.trimmed().endsWith(QLatin1Char('G'), Qt::CaseInsensitive))
            r.antennas |= quint16(1u << (n + 3));
    }

    r.iqOption = m_device.hasIQAnalysisOption();
    r.netOk = m_device.getNetworkConfig(&r.netName, &r.netHost, &r.netDomain, &r.netIp, &r.netMask, &r.netGateway,
                                        &r.netMode);
    // Set even if a read above went silent or was cut; finish() corrects it from m_silent and the
    // abort state.
    d.outcome = Outcome::Read;
}

void SensorOpening::finish(SensorOpening& o)
{
    Details& d = o.m_details;
    // What was read after an abort or a silence is not the sensor's.
    if (d.outcome == Outcome::Read && m_silent)
        d.outcome = Outcome::Silent;
    if (d.outcome == Outcome::Read && m_device.isIoAborted())
        d.outcome = Outcome::Aborted;
    // The other jobs have their results by now; only details that were really read get a page and
    // the info list.
    if (o.m_job != Job::Details || d.outcome != Outcome::Read)
        return;
    const DetailsRead& r = o.m_read;
    QString spCorr;
    QString spChangeable;
    if (r.spDevices.isEmpty()) {
        spCorr = QStringLiteral("Off  (N/A)");
        spChangeable = QStringLiteral("No");
    } else {
        spCorr = r.spEnabled ? QStringLiteral("On") : QStringLiteral("Off");
        // The range check is needed because at() must not be given an index outside the list.
        if (r.spEnabled && r.spIndex >= 0 && r.spIndex < r.spDevices.size())
            spCorr += QStringLiteral("  (%1)").arg(r.spDevices.at(r.spIndex));
        spChangeable = r.changeable ? QStringLiteral("Yes") : QStringLiteral("No");
    }

    // A build shorter than four characters, such as the "---" for an unreadable one, is left out:
    // "1.2" with "0815" gives "1.2 (0815)", with "---" just "1.2".
    const QString firmware =
        r.fpga.size() < 4 ? r.swBuild : r.swBuild + QStringLiteral(" (") + r.fpga + QLatin1Char(')');
    QString page = QStringLiteral("<h2> ") + esc(r.typeRead) + QStringLiteral(", ") + esc(r.serialRead)
                   + QStringLiteral("</h2>");
    page += QStringLiteral("<p>") + QStringLiteral("<table border=\"0\" width=\"100%\">");
    page += row(QStringLiteral("Technology"), esc(r.technology));
    page += row(QStringLiteral("Firmware"), esc(firmware));
    // Not escaped: these texts come from the format functions, which give only numbers with units
    // or "---".
    page += kRowStart.arg(QStringLiteral("Power Range")) + kRangeCell.arg(r.minPower, r.maxPower);
    page += kRowStart.arg(QStringLiteral("Frequency Range")) + kRangeCell.arg(r.minFreq, r.maxFreq);
    page += row(QStringLiteral("Last Cal."), esc(r.calAbs));
    page += row(QString(), QString());
    page += row(QStringLiteral("S-Para Corr"), esc(spCorr));
    page += row(QStringLiteral("S-Para Available"), spChangeable);
    for (const QString& e : r.spDevices) {
        // "1:Name" gives the label "Device 1" and the value "Name"; an entry without a colon has
        // an empty value.
        page += row(QStringLiteral("Device %1").arg(esc(e.section(QLatin1Char(':'), 0, 0))),
                    esc(e.section(QLatin1Char(':'), 1, 1)));
    }
    if (r.sqm) {
        page += row(QString(), QString());
        page += row(QStringLiteral("SQM-K1"), r.iqOption ? QStringLiteral("yes") : QStringLiteral("no"));
    }
    page += QStringLiteral("</table> </p> ");
    d.page = page;

    auto publish = [&d](const char* key, const QString& v) { d.info.append({QLatin1String(key), v}); };
    publish("_INIT_", QString());
    // The type is the one asked for, while the serial number below is the one the sensor gave.
    publish("type", o.m_type);
    publish("serial", r.serialRead);
    publish("firmware", r.swBuild);
    publish("fpga", r.fpga);
    // Enabled, changeable and index, then the devices joined by bars: "1,0,0,0:A|1:B" means
    // enabled, not changeable, index 0.
    publish("spara", QStringLiteral("%1,").arg(r.spEnabled ? 1 : 0) + QStringLiteral("%1,").arg(r.changeable ? 1 : 0)
                         + QStringLiteral("%1,").arg(r.spIndex) + r.spDevices.join(QLatin1Char('|')));
    publish("sqm", QStringLiteral("%1").arg(r.sqm ? 1 : 0));
    publish("sqmiq", QStringLiteral("%1").arg(r.iqOption ? 1 : 0));
    // No "ota" entry means that no antenna bit was set.
    if (r.antennas != 0)
        publish("ota", QStringLiteral("%1").arg(r.antennas));
    // Network entries are added as a group, and only if the configuration could be read.
    if (r.netOk) {
        publish("NetwSensor", r.netName);
        publish("NetwHost", r.netHost);
        publish("NetwDomain", r.netDomain);
        publish("NetwIP", r.netIp);
        publish("NetwNetmask", r.netMask);
        publish("NetwGateway", r.netGateway);
        publish("NetwMode", QStringLiteral("%1").arg(r.netMode));
    }

    // The check reads what the session kept; the window warns.
    if (m_device.isKnownSensorType() && !m_device.device_firmwarecheck()) {
        // The outcome stays Read: outdated firmware is passed on beside the results and does not
        // replace them.
        d.firmwareTooOld = true;
        d.swBuild = readInfo(QStringLiteral("SW Build"));
        d.requiredFirmware = m_device.getRequiredFirmware();
    }
}
