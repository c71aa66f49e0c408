/*
 * Gives running scripts their time, logging, conversion, file and output calls, and carries their
 * results to the window through a bounded queue. An output call checks for a pending abort, builds
 * a record stamped with the run time and script line, and hands it to postResult; the consumer
 * draws records out with takeResult. A stop sets one flag that calls and queue waits look at,
 * while devices blocked in I/O are cut separately under m_deviceMutex. A run needs beginRun and
 * resetTimers before the script is evaluated, and takeDevices after its devices are closed.
 */
#include "cscriptextension.h"

#include "foundation/filedoor.h"
#include "foundation/tracer.h"
#include "sensor/device/cdevicevisa.h"
#include "sensor/device/devicecut.h"
#include "sensor/visa/visadevice.h"

#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QScriptContext>
#include <QScriptContextInfo>
#include <QScriptEngine>
#include <QTimer>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>

namespace {

// Stands in for the logarithm of zero or a negative power. It is not a lower bound: toDbW(1e-12)
// gives -120.
constexpr double kNoLevel = -99.99;

// Appends a number written with std::to_chars (exact and locale-free).
template <typename... Format>
void appendNumber(QByteArray& out, double value, Format... format)
{
    // Ample for both formats in use: "-1.23457e-308" has 13 characters. to_chars writes no
    // terminating zero, so the length comes from r.ptr.
    char buffer[64];
    const std::to_chars_result r = std::to_chars(buffer, buffer + sizeof buffer, value, format...);
    out.append(buffer, int(r.ptr - buffer));
}

} // namespace

CScriptExtension::CScriptExtension(QObject* parent, QHash<int, CDeviceVisa*>* sensorDevices,
                                   QHash<int, VisaDevice*>* visaDevices)
    : QObject(parent)
    , sensorDevices(sensorDevices)
    , visaDevices(visaDevices)
{
}

// As a child of CMeasScripting this object is deleted by the QObject base destructor, when the
// hashes behind sensorDevices and visaDevices are already gone. Only members of this object may be
// touched here.
CScriptExtension::~CScriptExtension()
{
    clearResults();
}

// ---- queue ----

bool CScriptExtension::postResult(const CScriptResult& result)
{
    // A free slot is reserved before the record is stored, so the list cannot grow beyond
    // kQueueSlots.
    if (!m_freeSlots.tryAcquire()) {
        // Full: wait for the window, but give up once the script is aborted.
        m_blockedPosts.fetch_add(1, std::memory_order_relaxed);
        const auto start = std::chrono::steady_clock::now();
        bool acquired = false;
        // Setting the abort flag does not wake the semaphore, hence the waits in steps of 10 ms.
        // The loop ends as soon as a slot is acquired, so a slot once taken is kept for the record
        // even if an abort arrives then.
        while (!m_abortRequested && !(acquired = m_freeSlots.tryAcquireFor(std::chrono::milliseconds(10)))) {
        }
        m_blockedNanoseconds.fetch_add(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count(),
            std::memory_order_relaxed);
        // No slot is held on this path, so there is none to give back.
        if (!acquired) {
            deliverAbort();
            return false;
        }
    }
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        m_results.push_back(result);
    }
    // Released only after the push: a consumer that gets a used slot must find a record in the
    // list.
    m_usedSlots.release();
    {
        // The queued signal's event is made inside this lock and the GUI
        // thread takes it before handling the signal (announcementReceived),
        // so the hand-over through Qt's event queue is visible to the thread
        // sanitizer too.
        std::lock_guard<std::mutex> lock(m_announceMutex);
        emit data_available();
    }
    return true;
}

void CScriptExtension::announcementReceived()
{
    // Taking the lock is the whole effect; there is no state to read under it.
    std::lock_guard<std::mutex> lock(m_announceMutex);
}

bool CScriptExtension::takeResult(CScriptResult& result, int* pending)
{
    // Makes the emptiness check and the acquire below one step among consumers. Otherwise the
    // window and a clearResults in the worker could both see the last record, and the loser would
    // block in acquire.
    std::lock_guard<std::mutex> take(m_takeMutex);
    if (m_freeSlots.available() == kQueueSlots)
        return false;
    // A producer may have taken a free slot without having released its used one yet.
    m_usedSlots.acquire();
    {
        std::lock_guard<std::mutex> lock(m_listMutex);
        if (!m_results.empty()) {
            if (pending)
                *pending = int(m_results.size());
            result = std::move(m_results.front());
            m_results.pop_front();
            // Given back after the record has left the list. With three records queued, the caller
            // gets *pending = 3 and two remain.
            m_freeSlots.release();
            return true;
        }
    }
    return Tracer::traceError(tr("Script: Internal Error, Measurement buffer is empty."));
}

void CScriptExtension::clearResults()
{
    CScriptResult dropped;
    // Drains through takeResult to keep both semaphores in step with the list; emptying m_results
    // directly would leave its slots occupied for good.
    while (takeResult(dropped, nullptr)) {
    }
}

CScriptExtension::QueueStatistics CScriptExtension::queueStatistics() const
{
    // The two counters are read separately, and a wait still in progress is already in
    // blockedPosts but not yet in blockedNanoseconds.
    QueueStatistics s;
    s.blockedPosts = m_blockedPosts.load(std::memory_order_relaxed);
    s.blockedNanoseconds = m_blockedNanoseconds.load(std::memory_order_relaxed);
    return s;
}

CScriptResult CScriptExtension::newRecord() const
{
    // Time and line are fixed here, before postResult may wait for a slot, so a record tells when
    // the script sent it and not when it was queued.
    CScriptResult r(scriptTimer.elapsedSeconds());
    r.line = callerLine();
    return r;
}

void CScriptExtension::postMessage(const QString& text, bool isError)
{
    CScriptResult r = newRecord();
    r.kind = CScriptResult::ResultMessage;
    r.text = text;
    r.error = isError;
    // The result is ignored: a message that meets an abort on a full queue is dropped.
    postResult(r);
}

bool CScriptExtension::postPanelRecord(CScriptResult::Kind kind, const QString& values, const QString& target)
{
    CScriptResult r = newRecord();
    r.kind = kind;
    r.values = values;
    r.target = target;
    return postResult(r);
}

// ---- run state ----

void CScriptExtension::resetTimers()
{
    scriptTimer.restart();
    userTimer.restart();
    m_lastExecTime = 0;
}

void CScriptExtension::setCurrentSensor(const QString& type, const QString& serial, const QString& host)
{
    // Keeps type, serial and host together as one selection; without the lock beginRun could copy
    // a mix of two.
    std::lock_guard<std::mutex> lock(m_sensorMutex);
    currentSensor = SensorIdentity{type, serial, host};
}

void CScriptExtension::beginRun()
{
    std::lock_guard<std::mutex> lock(m_sensorMutex);
    m_runSensor = currentSensor;
}

bool CScriptExtension::deliverAbort()
{
    if (!m_abortRequested)
        return false;
    // The engine is null when the call did not come from a script. abortEvaluation does not leave
    // the calling C++ function, so callers with side effects must return on true; those that only
    // compute a value may run on.
    if (QScriptEngine* e = engine())
        e->abortEvaluation();
    return true;
}

int CScriptExtension::callerLine() const
{
    // context() is the call of the slot itself, so the script line is found one level up, in its
    // parent.
    const QScriptContext* call = context();
    QScriptContext* caller = call ? call->parentContext() : nullptr;
    return caller ? QScriptContextInfo(caller).lineNumber() : -1;
}

void CScriptExtension::interruptWaits()
{
    // Needs no lock: the abort is delivered by the very loop that m_sleepLoop points to, or by the
    // engine's event processing, in the same thread. Null means no sleep is running.
    if (m_sleepLoop)
        m_sleepLoop->quit();
}

void CScriptExtension::setAbortRequested(bool abort)
{
    m_abortRequested = abort;
    std::lock_guard<std::mutex> lock(m_watchMutex);
    if (!abort) {
        m_watch.reset();
        return;
    }
    // Repeated abort requests, such as those of the CMeasScripting destructor, keep the first
    // watch instead of starting anew.
    if (m_watch)
        return;
    m_watch = std::make_unique<silentcut::Watch>(
        [this] {
            // The watch's callback takes this lock itself, so it must not be called by code
            // already holding m_deviceMutex.
            std::lock_guard<std::mutex> devices(m_deviceMutex);
            QVector<silentcut::Call> calls;
            const auto add = [&](const auto* d) {
                silentcut::Call c;
                if (d && d->currentCall(&c)) {
                    c.device = d;
                    calls << c;
                }
            };
            for (const CDeviceVisa* d : qAsConst(*sensorDevices))
                add(d);
            for (const VisaDevice* d : qAsConst(*visaDevices))
                add(d);
            add(m_openingSensor);
            add(m_openingVisa);
            return calls;
        },
        [this] { emit waits_changed(); });
}

void CScriptExtension::cutSilentDevices()
{
    if (!m_abortRequested)
        return;
    // Keeps the devices alive during the loops: takeDevices needs the same lock before the script
    // thread can delete them.
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    // One reading of the clock judges all devices at the same moment.
    const qint64 now = silentcut::nowMs();
    for (CDeviceVisa* d : qAsConst(*sensorDevices))
        silentcut::cutIfSilent(d, now);
    for (VisaDevice* d : qAsConst(*visaDevices))
        silentcut::cutIfSilent(d, now);
    silentcut::cutIfSilent(m_openingSensor, now);
    silentcut::cutIfSilent(m_openingVisa, now);
}

QList<silentcut::Wait> CScriptExtension::sensorWaits() const
{
    QList<silentcut::Wait> waits;
    {
        // Released before m_deviceMutex is taken, so this method never holds both locks. Without a
        // watch the list stays empty.
        std::lock_guard<std::mutex> lock(m_watchMutex);
        if (m_watch)
            waits = m_watch->waits();
    }
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    for (silentcut::Wait& w : waits) {
        // One being opened is named as the script named it: its session
        // fills in the rest meanwhile.
        if (w.device == m_openingSensor || w.device == m_openingVisa) {
            w.sensor = m_openingName;
            continue;
        }
        // Pointers are only compared until one matches, and the name is read through the table's
        // own pointer. A device that has left the tables since the watch saw it is therefore not
        // touched.
        for (const CDeviceVisa* d : qAsConst(*sensorDevices))
            if (w.device == d)
                w.sensor = silentcut::sensorName(d);
        for (const VisaDevice* d : qAsConst(*visaDevices))
            if (w.device == d)
                w.sensor = silentcut::sensorName(d);
    }
    return waits;
}

void CScriptExtension::cutTimedOutDevices()
{
    // The device being opened is left out, as closeDevices closes only what is in the tables.
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    for (CDeviceVisa* d : qAsConst(*sensorDevices))
        silentcut::cutIfTimedOut(d);
    for (VisaDevice* d : qAsConst(*visaDevices))
        silentcut::cutIfTimedOut(d);
}

void CScriptExtension::holdOpening(CDeviceVisa* sensor, VisaDevice* visa, const QString& name)
{
    // Pointers and name change together, so that sensorWaits cannot pair a device with the name of
    // another.
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_openingSensor = sensor;
    m_openingVisa = visa;
    m_openingName = name;
}

void CScriptExtension::takeDevices(QHash<int, CDeviceVisa*>* sensors, QHash<int, VisaDevice*>* visas)
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    // The caller passes empty hashes, which leaves the tables empty for the next run. Ownership
    // moves with the swap, and the deletion then happens outside the lock.
    sensors->swap(*sensorDevices);
    visas->swap(*visaDevices);
}

// ---- logging and messages ----

void CScriptExtension::setEchoState(bool bState)
{
    deliverAbort();
    // Neither beginRun nor resetTimers touches this setting.
    echo = bState;
}

void CScriptExtension::error(const QString& sMsg)
{
    if (deliverAbort())
        return;
    // Goes to the tracer and not into the queue, so unlike print it cannot wait for a free slot.
    Tracer::traceError(sMsg);
}

void CScriptExtension::debug(const QString& sMsg)
{
    if (deliverAbort())
        return;
    Tracer::traceDebug(sMsg);
}

void CScriptExtension::info(const QString& sMsg)
{
    if (deliverAbort())
        return;
    Tracer::traceInfo(sMsg);
}

void CScriptExtension::print(const QString& sMsg)
{
    if (deliverAbort())
        return;
    postMessage(sMsg, false);
}

// ---- time ----

double CScriptExtension::time()
{
    deliverAbort();
    return scriptTimer.elapsedSeconds();
}

double CScriptExtension::lastExecTime()
{
    deliverAbort();
    return m_lastExecTime;
}

double CScriptExtension::userTime()
{
    deliverAbort();
    // Works as a lap timer: calls 2 s and 5 s after the start of the run return 2 and 3.
    const double t = userTimer.elapsedSeconds();
    userTimer.restart();
    return t;
}

double CScriptExtension::timerResolution()
{
    deliverAbort();
    return scriptTimer.resolution();
}

void CScriptExtension::sleep(double dMs)
{
    // Negative, NaN, 0 and 1 return at once; the rest is clamped to the
    // timer's range, so no wait is ever endless.
    if (deliverAbort() || !(dMs >= 2))
        return;
    // Compared as a double first, since converting a value beyond int's range is undefined.
    // Fractions are cut: 2.9 waits 2 ms.
    const int ms = dMs >= double(INT_MAX) ? INT_MAX : int(dMs);
    // A nested event loop instead of a blocking wait lets the queued abort reach this thread
    // during the sleep.
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    m_sleepLoop = &loop;
    timer.start(ms);
    loop.exec();
    // The loop is a local object, so the pointer must be cleared before it goes out of scope.
    m_sleepLoop = nullptr;
}

// ---- conversions ----

double CScriptExtension::toDbm(double dLinear)
{
    deliverAbort();
    // Takes watts: 0.001 gives 10 * -3 + 30 = 0 dBm, and 1 gives 30. NaN fails the comparison and
    // comes out as NaN.
    return dLinear <= 0 ? kNoLevel : 10.0 * std::log10(dLinear) + 30.0;
}

double CScriptExtension::toDbW(double dLinear)
{
    deliverAbort();
    return dLinear <= 0 ? kNoLevel : 10.0 * std::log10(dLinear);
}

QString CScriptExtension::formatNumber(double value)
{
    QByteArray out;
    // Six significant digits: 1234567 becomes "1.23457e+06", 0.1 stays "0.1".
    appendNumber(out, value, std::chars_format::general, 6);
    return QString::fromLatin1(out);
}

bool CScriptExtension::formatDoubleBlock(const QByteArray& block, QString* text)
{
    // An empty block passes and yields an empty text with true.
    if (block.size() % 8 != 0)
        return false;
    const int count = block.size() / 8;
    QByteArray out;
    out.reserve(count * 9);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(block.constData());
    for (int i = 0; i < count; ++i, p += 8) {
        quint64 bits = 0;
        // Shifting in the most significant byte first gives the same bits on any host byte order.
        // The bytes 3F F0 and six zeros become 0x3FF0000000000000, which is 1.0 and prints as
        // "1.000e+00".
        for (int b = 0; b < 8; ++b)
            bits = (bits << 8) | p[b];
        double value;
        std::memcpy(&value, &bits, sizeof value);
        if (i > 0)
            out.append(',');
        appendNumber(out, value, std::chars_format::scientific, 3);
    }
    if (text)
        *text = QString::fromLatin1(out);
    return true;
}

// ---- files ----

bool CScriptExtension::writeToFile(const QString& sFileName, const QString& sValues)
{
    if (deliverAbort())
        return false;
    return writeTextFile(sFileName, sValues, false);
}

bool CScriptExtension::appendToFile(const QString& sFileName, const QString& sValues)
{
    if (deliverAbort())
        return false;
    return writeTextFile(sFileName, sValues, true);
}

bool CScriptExtension::writeTextFile(const QString& fileName, const QString& text, bool append)
{
    // Each call ends its text with a newline, so successive appends of "1" and "2" make two lines.
    const QByteArray data = (text + QLatin1Char('\n')).toUtf8();
    // Only regular files, through the door: a replaced file is written
    // beside and renamed, so a failed write keeps the old content; a FIFO
    // or a device would hold the script.
    filedoor::Failure failure;
    if (!append) {
        if (filedoor::writeFile(fileName, data, &failure))
            return true;
        postMessage(failure.message(failure.whileWriting ? tr("Cannot write output file") : tr("Cannot open output file")),
                    true);
        return false;
    }
    QFile out;
    if (!filedoor::openStream(&out, fileName, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, &failure)) {
        postMessage(failure.message(tr("Cannot open output file")), true);
        return false;
    }
    // Cleared so that a nonzero value afterwards stems from this write and not from an earlier
    // call.
    errno = 0;
    // The flush brings out errors of buffered data, such as a full disk, while errno can still
    // name the reason; it is saved before close can change it.
    bool written = out.write(data) == data.size() && out.flush();
    const int error = errno;
    out.close();
    written = written && out.error() == QFileDevice::NoError;
    if (!written) {
        failure = filedoor::Failure{fileName, error != 0 ? filedoor::reasonForError(error) : out.errorString().toLower()};
        postMessage(failure.message(tr("Cannot write output file")), true);
        return false;
    }
    return true;
}

bool CScriptExtension::removeFile(const QString& sFileName)
{
    if (deliverAbort())
        return false;
    // A missing file gives false just like one that cannot be removed, and neither posts a
    // message.
    return QFile::exists(sFileName) && QFile::remove(sFileName);
}

// ---- values for the window ----

bool CScriptExtension::sendScalarToSink(double dValue, int iChannel)
{
    if (deliverAbort())
        return false;
    // Channels count from 1: 0 and 9 are both refused, with an error message in place of the
    // value.
    if (iChannel < 1 || iChannel > 8) {
        postMessage(tr("Invalid channel number used with SEND command."), true);
        return false;
    }
    CScriptResult r = newRecord();
    r.kind = CScriptResult::ResultSinkValue;
    r.value = dValue;
    r.sinkChannel = iChannel;
    return postResult(r);
}

bool CScriptExtension::sendScalarToNumericField(double dValue, const QString& sChannel, const QString& sUnit)
{
    if (deliverAbort())
        return false;
    CScriptResult r = newRecord();
    r.kind = CScriptResult::ResultNumeric;
    r.value = dValue;
    r.target = sChannel;
    r.unit = sUnit;
    return postResult(r);
}

bool CScriptExtension::sendScalarToNumericField(double dValue, const QString& sChannel)
{
    // A plain C++ call keeps the script context, so the record still carries the script's line;
    // the abort check is made there too.
    return sendScalarToNumericField(dValue, sChannel, QString());
}

bool CScriptExtension::sendStringToTextField(const QString& sText, const QString& sChannel)
{
    if (deliverAbort())
        return false;
    return postPanelRecord(CScriptResult::ResultTextField, sText, sChannel);
}

bool CScriptExtension::sendArrayToTrace(const QString& sValueList, const QString& sChannel)
{
    if (deliverAbort())
        return false;
    // The list travels as text and is not checked here. False means that an abort was pending or
    // ended the wait for a slot.
    return postPanelRecord(CScriptResult::ResultTrace, sValueList, sChannel);
}

bool CScriptExtension::sendArrayToBars(const QString& sValueList, const QString& sChannel)
{
    if (deliverAbort())
        return false;
    return postPanelRecord(CScriptResult::ResultBars, sValueList, sChannel);
}

bool CScriptExtension::sendArrayToTimeSeries(const QString& sValueList, const QString& sChannel)
{
    if (deliverAbort())
        return false;
    return postPanelRecord(CScriptResult::ResultTimeSeries, sValueList, sChannel);
}

bool CScriptExtension::sendArrayToTable(const QString& sValueList, const QString& sChannel)
{
    if (deliverAbort())
        return false;
    return postPanelRecord(CScriptResult::ResultTable, sValueList, sChannel);
}
