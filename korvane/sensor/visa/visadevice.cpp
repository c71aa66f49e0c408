/*
 * Drives VISA instruments through a library loaded at run time: it searches for resources, opens
 * and identifies an instrument, exchanges text and binary data, and closes the session. The first
 * living device object loads the library and opens one resource manager, which the objects share;
 * the last one to go closes it. Opening probes the network port, configures the session, then asks
 * for the identity and looks the model up in a table. Transfer statuses feed a shared record of
 * time stamps, time-outs and a pending clear, which later calls consult. An abort request makes
 * further transfers end early.
 */
#include "sensor/visa/visadevice.h"

#include "sensor/visa/visareplyparsing.h"

#include "foundation/silentcut.h"
#include "foundation/cappoptions.h"
#include "foundation/cprecisiontimer.h"
#include "foundation/deviceioguard.h"
#include "foundation/tracer.h"

#include <kvnvisa/kvnvisa.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QLibrary>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkProxy>
#include <QRegularExpression>
#include <QTcpSocket>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <mutex>

#include <dlfcn.h>

namespace {

// The portmapper of a VXI-11 instrument. The stand-in VISA library moves it
// off 111 with this variable for loopback hosts; both must dial the same.
quint16 vxi11PortmapperPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("KVN_VXI11_PORTMAPPER_PORT", &ok);
    // Text that is no number, 0 or 70000 all give 111; 1111 is taken as it stands. The range test
    // comes before the cast, which would otherwise wrap a large value into some other valid port.
    return ok && port > 0 && port <= 65535 ? quint16(port) : quint16(111);
}

// The maker's instruments. A name contained in a longer one stands after it,
// so the first match is the right one. Columns: model, flag, storage,
// option, flag, flag, class (1: no file transfer over GPIB), file share.
const char* const kModelTable[VisaDevice::kModelRows + 1][VisaDevice::kModelColumns] = {
    {"WMX-Z11", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z21", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z31", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z41", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z51", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z52", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z56", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z58", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z81", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z85", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z86", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z91", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z92", "0", "", "", "0", "0", "0", ""},
    {"WMX-Z98", "0", "", "", "0", "0", "0", ""},
    {"WMX-H41", "0", "", "", "0", "0", "0", ""},
    {"WMX-H43", "0", "", "", "0", "0", "0", ""},
    {"WMX-H47", "0", "", "", "0", "0", "0", ""},
    {"WMX-T12", "0", "", "", "0", "0", "0", ""},
    {"WMX-T18", "0", "", "", "0", "0", "0", ""},
    {"WMX-T33", "0", "", "", "0", "0", "0", ""},
    {"WMX-T40", "0", "", "", "0", "0", "0", ""},
    {"WMX-T50", "0", "", "", "0", "0", "0", ""},
    {"SQMS-6", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"SQMS-8", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"SQMA-6", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"SQMA-8", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"SQMC-6", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"SQMD-6", "0", "", "SQM-K1", "0", "0", "0", ""},
    {"KSG4000", "1", "/var/user", "KSG-B10", "1", "0", "2", "\\\\ksg\\user"},
    {"KSG3000", "1", "/var/user", "KSG-B10", "1", "0", "2", "\\\\ksg\\user"},
    {"KSG2100", "1", "/var/user", "", "1", "0", "2", "\\\\ksg\\user"},
    {"KSG1200", "1", "/var/user", "", "1", "0", "2", ""},
    {"KSG610", "1", "/var/user", "", "1", "0", "2", ""},
    {"KSG220", "1", "/var/user", "", "1", "0", "2", ""},
    {"KSV300", "1", "C|D", "", "1", "1", "1", ""},
    {"KSV200", "1", "C|D", "", "1", "1", "1", ""},
    {"KSV140", "1", "C|D", "", "1", "1", "1", ""},
    {"KSA900", "1", "C|D|E", "KSA-B4", "1", "1", "0", "\\\\ksa\\data"},
    {"KSA700", "1", "C|D|E", "KSA-B4", "1", "1", "0", "\\\\ksa\\data"},
    {"KSA500", "1", "C|D", "", "1", "1", "0", ""},
    {"KSA350", "1", "C|D", "", "1", "1", "0", ""},
    {"KSA260", "1", "C|D", "", "1", "1", "0", ""},
    {"KSA130", "1", "C", "", "1", "1", "0", ""},
    {"KSN420", "1", "C|D", "", "1", "0", "1", ""},
    {"KSN240", "1", "C|D", "", "1", "0", "1", ""},
    {"KSN120", "1", "C", "", "1", "0", "1", ""},
    {"KVO6000", "1", "/home/instrument", "", "0", "1", "0", ""},
    {"KVO4000", "1", "/home/instrument", "", "0", "1", "0", ""},
    {"KVO2000", "1", "/home/instrument", "", "0", "1", "0", ""},
    {"KVO1000", "1", "/home/instrument", "", "0", "1", "0", ""},
    {"KCM500", "0", "", "", "0", "0", "1", ""},
    {"KCM300", "0", "", "", "0", "0", "1", ""},
    {"KCM160", "0", "", "", "0", "0", "1", ""},
    {"KTB700", "1", "D", "", "1", "0", "0", ""},
    {"KTB450", "1", "D", "", "1", "0", "0", ""},
    {"KTB220", "1", "D", "", "1", "0", "0", ""},
    {"KPS330", "0", "", "", "0", "0", "0", ""},
    {"KPS160", "0", "", "", "0", "0", "0", ""},
    {"KPS080", "0", "", "", "0", "0", "0", ""},
    {"KMX250", "0", "", "", "0", "0", "0", ""},
    {"KMX120", "0", "", "", "0", "0", "0", ""},
    {"KRT800", "1", "C|D", "", "1", "1", "0", ""},
    {"KRT400", "1", "C|D", "", "1", "1", "0", ""},
    {"KEB300", "1", "C", "", "0", "1", "0", ""},
    {"KEB150", "1", "C", "", "0", "1", "0", ""},
    {"KFS670", "1", "C|D", "", "1", "1", "1", ""},
    {"KFS330", "1", "C|D", "", "1", "1", "1", ""},
    {"KAM910", "0", "", "", "0", "0", "0", ""},
    {"KAM450", "0", "", "", "0", "0", "0", ""},
    {"KLT300", "1", "/data", "", "0", "0", "0", ""},
    {"KUP200", "1", "/data", "", "0", "0", "0", ""},   // serial number rule of its own
    {"ZQX200", "1", "C", "", "0", "1", "0", ""},
    {"ZQX100", "1", "C", "", "0", "1", "0", ""},
    {"KWG800", "1", "/var/user", "", "1", "0", "2", ""},
    {"KWG400", "1", "/var/user", "", "1", "0", "2", ""},
    {"KNA500", "1", "C|D", "", "1", "1", "0", ""},
    {"KNA250", "1", "C|D", "", "1", "1", "0", ""},
    {"", "0", "", "", "0", "0", "0", ""},
};

// The row whose serial number is the first "/" part without its dots.
constexpr int kPlainSerialRow = 70;

// Marks a call to the instrument for its duration: the steady-clock
// milliseconds it began, in the outermost call (0 between calls).
class CallClock
{
public:
    // Nested calls share one clock: open() runs query(), which makes a CallClock of its own. The
    // exchange succeeds just when the value is still 0, so the inner object finds the outer start
    // time and leaves it.
    explicit CallClock(std::atomic<qint64>& since) : m_since(since)
    {
        qint64 idle = 0;
        m_outermost = m_since.compare_exchange_strong(idle, silentcut::nowMs());
    }
    ~CallClock()
    {
        // An inner object must not write the 0, or the end of the first query inside open() would
        // make the device look idle while open() still runs.
        if (m_outermost)
            m_since.store(0);
    }
    CallClock(const CallClock&) = delete;
    CallClock& operator=(const CallClock&) = delete;

private:
    std::atomic<qint64>& m_since;
    bool m_outermost = false;
};

// Shared by the devices of the whole process. Atomic, since it is read and written without the
// library mutex.
std::atomic<int> s_sessionTimeoutMs{VisaDevice::kSessionTimeoutMs};
// 0: the common one.
std::atomic<int> s_usbSessionTimeoutMs{0};

// One state for the process. The mutex guards loading, the instance list and the calls that go
// through the resource manager (viOpen, viFindRsrc). Calls on an open session, viFindNext and
// symbol look-ups run without it. It is not recursive, so code that holds it must not construct,
// destroy or open a VisaDevice.
struct VisaLibraryState {
    QMutex mutex;
    QLibrary library;
    // The number libraryFileName() turns into a name: 0 is the common library, 1 to 3 are those
    // picked by a "--visa=" argument.
    int choice = 0;
    // The choice the loaded library stands for, -1 while none is loaded.
    int loadedChoice = -1;
    // 0 means there is no usable resource manager. open() and the searches then skip the library
    // call and keep their preset status of -1, which they treat as failure.
    ViSession resourceManager = 0;
    // Not owned. The list being empty is what tells the constructor to initialise and the
    // destructor to close the resource manager.
    QList<VisaDevice*> instances;
    VersionInfo version;
    // The folder tried first when loading; empty means the program's own.
    QString directory;
};

VisaLibraryState& lib()
{
    // Built on first use, which C++ makes thread-safe, so a device created early in the program
    // finds it ready.
    static VisaLibraryState s;
    return s;
}

QString tr(const char* text)
{
    return QCoreApplication::translate("VisaDevice", text);
}

// Gives null when the library has no such name, so callers test the result before they use it. The
// cast is unchecked: F must match the real signature, or the call itself goes wrong with no word
// from the compiler.
template <typename F>
F resolveVisa(const char* name)
{
    return reinterpret_cast<F>(lib().library.resolve(name));
}

// The file the library was loaded from, for its version. The loader names
// the file that holds a symbol it resolved; the process's whole module list
// is read only when it cannot (no symbol, or one from another library).
QString loadedLibraryPath(const QString& fileName, void* symbol)
{
    Dl_info info{};
    if (symbol && dladdr(symbol, &info) != 0 && info.dli_fname) {
        const QString path = QFile::decodeName(info.dli_fname);
        // Compared without case and as a part of the path, so "visa32" is found in a path ending
        // in "libVISA32.so".
        if (path.contains(fileName, Qt::CaseInsensitive))
            return path;
    }
    for (const QString& m : QtFileTool::getModuleList(-1)) {
        if (m.contains(fileName, Qt::CaseInsensitive))
            return m;
    }
    // With no path found the bare name is handed on, so the caller still has something to read a
    // version from.
    return fileName;
}

bool libraryLoaded()
{
    return lib().library.isLoaded();
}

// QLibrary tries the system's own prefix and suffix as well, so on Linux "visa32" also stands for
// libvisa32.so. A number outside 1 to 3 gives the common library.
const char* libraryFileName(int choice)
{
    switch (choice) {
    case 1: return "agvisa32";
    case 2: return "nivisa32.dll";
    case 3: return "VkVisa32";
    default: return "visa32";
    }
}

const char* socketStateName(int state)
{
    // The order follows QAbstractSocket::SocketState, whose values run from 0 (unconnected) to 6
    // (closing); the state is used directly as the index.
    static const char* const names[] = {"Unconnected", "Resolving Host", "Connecting", "Connected",
                                        "Bound", "Listening", "Closing"};
    return state >= 0 && state <= 6 ? names[state] : "Closing";
}

void processEvents()
{
    // The waiting loops need this for their sockets to make progress. User input stays out, so a
    // click cannot start a second action in the middle of the first.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

} // namespace

void microSleep(unsigned int microseconds)
{
    // 1500000 microseconds become 1 s and 500000000 ns; the split is needed because nanosleep()
    // refuses a nanosecond part of a whole second or more. When a signal interrupts the sleep, the
    // time left is written back into ts and the loop sleeps just that.
    timespec ts;
    ts.tv_sec = time_t(microseconds / 1000000u);
    ts.tv_nsec = long(microseconds % 1000000u) * 1000L;
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

VisaDevice::VisaDevice()
    : QObject(nullptr)
{
    // Has to run before initialiseLibrary(): it empties the error text, in which a failed load
    // leaves its reason.
    clearIdentity();
    m_progressInterval = 100;
    initialiseLibrary();
    m_cancelRequest = false;
}

// Puts the object back to knowing no instrument, for the constructor and for each new opening. It
// sets the session to 0 without closing it, so it may run only while none is open. An abort
// request is left standing, and open() tests for it right afterwards.
void VisaDevice::clearIdentity()
{
    m_identification.clear();
    m_options.clear();
    m_basebandReply.clear();
    m_maker.clear();
    m_model.clear();
    m_serialNumber.clear();
    m_firmwareVersion.clear();
    m_errorText.clear();
    m_session = 0;
    m_open = false;
    m_socketMode = false;
    m_cancelRequest = false;
    m_clearPending = false;
    m_timedOut = false;
    m_resourceMissing = false;
    m_unsupportedModel = false;
    // The index of the table's last row stands for "no known model". It is a valid index, so
    // look-ups in the table need no special case for it.
    m_modelIndex = kModelRows;
}

// Does the loading for the first living object; later ones just join the list. No failure leaves
// this method as an exception or a result: the reason goes into this object's error text, and a
// later open() fails because the library or the resource manager is missing.
void VisaDevice::initialiseLibrary()
{
    VisaLibraryState& s = lib();
    QMutexLocker lock(&s.mutex);
    if (s.instances.isEmpty()) {
        Tracer::traceDebug(tr("Initializing VISA device driver..."));
        // A later argument overrides an earlier one; unknown values change nothing.
        const QStringList args = CAppOptions::programArguments().mid(1);
        for (const QString& arg : args) {
            if (!arg.startsWith(QLatin1String("--visa="), Qt::CaseInsensitive))
                continue;
            // Takes the text between the first and the second "=", so "--visa=ni=x" counts as
            // "ni". With no usable argument the choice of an earlier initialisation stays.
            const QString value = arg.section(QLatin1Char('='), 1, 1);
            if (value.compare(QLatin1String("vk"), Qt::CaseInsensitive) == 0)
                s.choice = 3;
            else if (value.compare(QLatin1String("ni"), Qt::CaseInsensitive) == 0)
                s.choice = 2;
            else if (value.compare(QLatin1String("agilent"), Qt::CaseInsensitive) == 0)
                s.choice = 1;
            else if (value.compare(QLatin1String("default"), Qt::CaseInsensitive) == 0)
                s.choice = 0;
        }
        const QString fileName = QString::fromLatin1(libraryFileName(s.choice));
        Tracer::traceDebug(tr("Resolving library '%1'").arg(fileName));

        // Our own library sits beside the program; elsewhere the system's
        // search path decides.
        const QString folder = s.directory.isEmpty() ? QCoreApplication::applicationDirPath() : s.directory;
        // The library stays loaded when the last device goes, so a new first device can often use
        // it again. It is replaced only when another choice has been made since.
        bool loaded = s.library.isLoaded() && s.loadedChoice == s.choice;
        if (!loaded) {
            if (s.library.isLoaded())
                s.library.unload();
            // Reset before the attempt: if both loads fail, the state must not claim the library
            // that was just unloaded.
            s.loadedChoice = -1;
            s.library.setFileName(QDir(folder).filePath(fileName));
            loaded = s.library.load();
            if (!loaded) {
                s.library.setFileName(fileName);
                loaded = s.library.load();
            }
        }
        if (loaded)
            s.loadedChoice = s.choice;
        if (!loaded) {
            s.resourceManager = 0;
            m_errorText = tr("The VISA library cannot be loaded. Please see")
                          + QLatin1Char(' ') + QLatin1String("https://www.velda-kornish.example/visa")
                          + tr(" for details.");
        } else {
            // Just the two functions needed here are looked up. The methods look up the others
            // when they run, so an incomplete library shows at the first use of what it lacks.
            const auto openRM = resolveVisa<ViOpenDefaultRMFn>("viOpenDefaultRM");
            const auto statusDesc = resolveVisa<ViStatusDescFn>("viStatusDesc");
            // Read before the resource manager is opened, so the version is known even when that
            // fails.
            QtFileTool::readVersionInfo(loadedLibraryPath(fileName, reinterpret_cast<void*>(openRM)), s.version);
            if (openRM && statusDesc) {
                m_errorText.clear();
                ViSession rm = 0;
                ViStatus st;
                // The library is foreign code, and an exception from it is turned into an error
                // status here, as around the other library calls. One failure path then serves
                // both.
                try {
                    st = openRM(&rm);
                } catch (...) {
                    Tracer::traceError(tr("Exception in viOpenDefaultRM()"));
                    st = VI_ERROR_SYSTEM_ERROR;
                }
                // In VISA negative statuses are errors, while positive ones are completed calls
                // with a remark, so the session is kept for those.
                if (st < 0) {
                    char desc[1024] = {};
                    try {
                        statusDesc(0, st, desc);
                    } catch (...) {
                    }
                    // The text was written by the library into a fixed buffer. The forced zero
                    // bounds it whatever the library put there.
                    desc[sizeof desc - 1] = '\0';
                    m_errorText = tr("Function call to viOpenDefaultRM() failed: ") + QString::fromLatin1(desc);
                    s.resourceManager = 0;
                } else {
                    s.resourceManager = rm;
                }
            } else {
                s.resourceManager = 0;
                if (!openRM && !statusDesc)
                    m_errorText = tr("Cannot resolve viOpenDefaultRM() and viStatusDesc() in VISA Library.");
                else if (!openRM)
                    m_errorText = tr("Cannot resolve viOpenDefaultRM() in VISA Library.");
                else
                    m_errorText = tr("Cannot resolve viStatusDesc() in VISA Library.");
            }
        }
    }
    // Also done after a failure: the destructor removes this object from the list, and the count
    // must hold for whoever comes next.
    s.instances.append(this);
}

VisaDevice::~VisaDevice()
{
    // The session goes before the resource manager, because closing a resource manager in VISA
    // also ends the sessions opened through it.
    if (m_open)
        close();
    VisaLibraryState& s = lib();
    QMutexLocker lock(&s.mutex);
    s.instances.removeOne(this);
    // The last device closes the resource manager but leaves the library loaded. The next first
    // device then opens a new manager without having to load again.
    if (s.instances.isEmpty()) {
        if (s.library.isLoaded() && s.resourceManager) {
            if (const auto viClose = resolveVisa<ViCloseFn>("viClose")) {
                try {
                    viClose(s.resourceManager);
                } catch (...) {
                    Tracer::traceError(tr("Exception in viClose()"));
                }
            }
        }
        s.resourceManager = 0;
    }
}

VersionInfo VisaDevice::libraryVersion()
{
    QMutexLocker lock(&lib().mutex);
    return lib().version;
}

bool VisaDevice::isLibraryLoaded()
{
    return libraryLoaded();
}

void VisaDevice::setLibraryDirectory(const QString& directory)
{
    QMutexLocker lock(&lib().mutex);
    // Read only when a library is loaded, so it has to be set before the first device is created
    // to have an effect on that load.
    lib().directory = directory;
}

void VisaDevice::setSessionTimeoutForTesting(int milliseconds)
{
    // Zero or a negative value brings the default back. The USB time-out is dropped as well, since
    // it would otherwise win over the value just set for USB sessions.
    s_sessionTimeoutMs.store(milliseconds > 0 ? milliseconds : kSessionTimeoutMs);
    s_usbSessionTimeoutMs.store(0);
}

void VisaDevice::setUsbSessionTimeout(int milliseconds)
{
    // A negative value becomes 0, which sessionTimeoutMs() reads as "use the common one".
    s_usbSessionTimeoutMs.store(std::max(milliseconds, 0));
}

bool VisaDevice::unloadLibraryForTesting()
{
    VisaLibraryState& s = lib();
    QMutexLocker lock(&s.mutex);
    // Refused while a device lives, since its session belongs to the library that would be
    // unloaded. After success the state is as at the start of the program, apart from the
    // directory, which is kept.
    if (!s.instances.isEmpty())
        return false;
    if (s.library.isLoaded())
        s.library.unload();
    s.library.setFileName(QString());
    s.choice = 0;
    s.loadedChoice = -1;
    s.resourceManager = 0;
    s.version = VersionInfo();
    return true;
}

QString VisaDevice::modelTableText(int row, int column)
{
    // Row kModelRows is allowed: it is the row of an unknown model. Anything beyond the table
    // gives a null string and not a read outside the array.
    if (row < 0 || row > kModelRows || column < 0 || column >= kModelColumns)
        return QString();
    return QString::fromLatin1(kModelTable[row][column]);
}

QString VisaDevice::getOptions() const
{
    // Works on a copy, so the reply stays as received: "A, B" is returned as "A,B". Only spaces
    // go, the commas still separate the options.
    QString o = m_options;
    o.remove(QLatin1Char(' '));
    return o;
}

QString VisaDevice::takeErrorText()
{
    // Reading empties the text. drainErrorQueue() appends to it, so without this old errors would
    // come back with the next ones.
    const QString t = m_errorText;
    m_errorText.clear();
    return t;
}

void VisaDevice::cancel()
{
    // Just a mark. Unlike abortIo() it does not touch a library call that is waiting at this
    // moment.
    m_cancelRequest = true;
    m_errorText.clear();
}

void VisaDevice::abortIo()
{
    // The flag goes up before the session is looked at: a call about to start sees the flag, and
    // one already waiting is ended below. The other order would leave a gap in which a new call
    // could begin and wait out its time-out.
    m_abortRequest.store(true);
    std::lock_guard<std::mutex> lock(m_abortMutex);
    // Held until viTerminate has returned. close() needs the same mutex to withdraw the session
    // before it calls viClose, so the session terminated here is still open. With no live session
    // the flag alone remains, and open() tests it at several points.
    if (!m_liveSession || !libraryLoaded())
        return;
    // Optional: a library without it lets the waiting call run to its time-out.
    if (const auto terminate = resolveVisa<ViTerminateFn>("viTerminate")) {
        try {
            terminate(m_liveSession, 0, VI_NULL);
        } catch (...) {
        }
    }
}

void VisaDevice::publishSession(quint32 session)
{
    std::lock_guard<std::mutex> lock(m_abortMutex);
    m_liveSession = session;
}

bool VisaDevice::portCheck(const QString& address, int port)
{
    // A plain TCP connection as a quick test, so that an unreachable host costs about two seconds
    // here instead of the library's own wait. The socket is polled every 5 ms, and an abort
    // request ends the wait at the next round.
    Tracer::traceDebug(tr("Connecting to host '%1:%2'...").arg(address).arg(port));
    processEvents();
    QTcpSocket socket;
    // Instruments are dialled directly. A proxy set for the application could accept the
    // connection itself and make a dead instrument look reachable.
    socket.setProxy(QNetworkProxy::NoProxy);
    socket.connectToHost(address, quint16(port));
    CPrecisionTimer stopwatch;
    stopwatch.restart();
    // A state the new socket is not in, so the first state seen is traced as a change.
    int previous = QAbstractSocket::ClosingState;
    bool connected = false;
    while (stopwatch.elapsedSeconds() < 2.0 && !abortRequested()) {
        microSleep(5000);
        const int state = socket.state();
        if (state != previous) {
            Tracer::traceDebug(QString::fromLatin1(socketStateName(state)));
            previous = state;
        }
        // The socket moves on only when its events are processed; without this call the state
        // would stand still until the time is up.
        processEvents();
        if (state == QAbstractSocket::ConnectedState) {
            connected = true;
            break;
        }
    }
    if (!connected && !abortRequested())
        Tracer::traceWarning(tr("Port %1 is not accessible. Check your firewall settings.").arg(port));
    else
        Tracer::traceDebug(tr("Port %1 is accessible.").arg(port));
    processEvents();
    // The connection was a probe and is dropped without a farewell, before the library opens its
    // own.
    socket.abort();
    processEvents();
    return connected;
}

bool VisaDevice::open(const QString& resource, bool acceptAnyInstrument)
{
    deviceio::checkThread("VisaDevice::open");
    const CallClock call(m_callSinceMs);
    // The identity of an open device must survive a second call, so this test stands before
    // clearIdentity(), which would also lose the session number.
    if (m_open)
        return Tracer::traceError(tr("Device is already open."));
    Tracer::traceInfo(tr("Opening VISA device ") + QLatin1Char('\'') + resource + QLatin1Char('\''));
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    // All are looked up before anything is opened. configureSession() relies on this and uses
    // viSetAttribute and viSetBuf without testing them for null.
    const auto viOpen = resolveVisa<ViOpenFn>("viOpen");
    if (!viOpen || !resolveVisa<ViClearFn>("viClear") || !resolveVisa<ViSetAttributeFn>("viSetAttribute")
        || !resolveVisa<ViSetBufFn>("viSetBuf"))
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));

    // Also lowers the marks for time-out, missing resource and unsupported model, so what the
    // caller reads after a failure belongs to this attempt.
    clearIdentity();
    // What a session teaches is its own: another may find the instrument
    // answering otherwise (a setting, a link), and a first answer is said as one.
    m_pace.reset();
    if (abortRequested()) {
        Tracer::traceDebug(tr("Opening '%1' abandoned: the measurement is stopping.").arg(resource));
        return false;
    }
    // Who opens an instrument names it when it does not answer (it can tell
    // by hasTimedOut()): the library's lines of that are for a developer.
    struct QuietOpening {
        bool& quiet;
        const bool was;
        ~QuietOpening() { quiet = was; }
    } const quietOpening{m_quietTimeouts, m_quietTimeouts};
    // Raised after the guard has saved the old value, so every return below puts it back. The
    // constructor of a nested guard is not needed: nothing in here opens the device again.
    m_quietTimeouts = true;
    // "TCPIP0::host::5025::SOCKET" gives the parts "TCPIP0", "host", "5025" and "SOCKET". The type
    // is compared by its beginning, so a board number after it does not matter.
    const QStringList sections = resource.split(QLatin1String("::"));
    const QString interfaceType = sections.value(0).toUpper().trimmed();
    m_usbSession = interfaceType.startsWith(QLatin1String("USB"));
    m_host.clear();

    if (interfaceType.startsWith(QLatin1String("TCPIP"))) {
        const QString host = sections.value(1);
        int port = 0;
        if (sections.last().contains(QLatin1String("SOCKET"))) {
            m_socketMode = true;
            bool ok = false;
            // A missing third part reads as empty text, which fails the conversion just as letters
            // do, so both end in the message below.
            port = sections.value(2).toInt(&ok, 10);
            if (!ok)
                return Tracer::traceError(tr("No port specified with SOCKET connection type."));
            Tracer::traceInfo(tr("Using socket connection to port %1.").arg(port));
        }
        m_host = host;
        QString address = host;
        // Tests the shape alone, not that each number is at most 255. Its purpose is to spare
        // numeric addresses the name look-up.
        static const QRegularExpression dotted(
            QStringLiteral("^[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}\\.[0-9]{1,3}$"));
        if (!dotted.match(host).hasMatch()) {
            Tracer::traceDebug(tr("Resolving host '%1'").arg(host));
            processEvents();
            // Blocks until the look-up ends; a stop takes effect only afterwards, in the port
            // check or at the test after it. Of several addresses the first is probed, while the
            // library still gets the name from the resource string.
            const QHostInfo info = QHostInfo::fromName(host);
            if (info.addresses().isEmpty())
                return Tracer::traceError(tr("No host address found. %1").arg(info.errorString()));
            address = info.addresses().first().toString();
        }
        // With the argument given the probe is left out, and an unreachable host is noticed by
        // viOpen instead.
        if (!CAppOptions::hasArgumentExact(QStringLiteral("--no-portcheck"))) {
            if (!portCheck(address, m_socketMode ? port : vxi11PortmapperPort())) {
                if (abortRequested()) {
                    m_host.clear();
                    return false;
                }
                // Without a port given, the portmapper of a VXI-11 instrument.
                if (!m_socketMode)
                    Tracer::traceError(tr("no VXI-11 service at %1").arg(host));
                m_host.clear();
                return false;
            }
        }
    }

    VisaLibraryState& s = lib();
    // Stays at -1, an error, when there is no resource manager, so that case runs into the failure
    // path without a branch of its own.
    ViStatus st = -1;
    ViSession session = 0;
    {
        // Held for the whole viOpen, so openings in different threads run one after another, and
        // creating or destroying a device waits as well.
        QMutexLocker lock(&s.mutex);
        if (s.resourceManager) {
            const QByteArray name = resource.toLatin1();
            try {
                // The zeros ask for no lock on the instrument and no wait for one. The time-out of
                // later transfers is set in configureSession().
                st = viOpen(s.resourceManager, name.constData(), 0, 0, &session);
            } catch (...) {
                Tracer::traceError(tr("Exception in viOpen()"));
                st = VI_ERROR_SYSTEM_ERROR;
            }
        }
    }
    // Tested before the ordinary failure, so an opening cut by a stop leaves no error message
    // behind.
    if (st != VI_SUCCESS && abortRequested()) {
        m_session = 0;
        return false;
    }
    if (st != VI_SUCCESS) {
        noteStatus(st);
        // A USB instrument that does not answer, or is not there (unplugged),
        // is no fault of the resource string: who opened it tells the user.
        m_resourceMissing = st == VI_ERROR_RSRC_NFOUND && interfaceType.startsWith(QLatin1String("USB"));
        const bool told = st == VI_ERROR_TMO || m_resourceMissing;
        Tracer::trace(told ? Tracer::Debug : Tracer::Error, tr("viOpen(): Cannot open instrument connection."));
        reportStatus(st);
        if (!told)
            Tracer::traceError(tr("Check resource string or VISA installation."));
        m_session = 0;
        return false;
    }
    // The library may have spoken with the instrument to open it: a sign of
    // life, from which the next call's wait runs.
    noteStatus(st);
    m_session = session;
    // Must be set before any close() below, which returns at once for a device that is not open
    // and would leave the session behind.
    m_open = true;
    m_connectionLost = false;
    publishSession(session);
    // A stop that came while the connection was made.
    if (abortRequested()) {
        close();
        return false;
    }
    Tracer::traceDebug(tr("Device opened. Configuring interface..."));
    processEvents();
    // No close() is needed here, since configureSession() closes the session itself when it fails.
    if (!configureSession())
        return false;

    m_resourceName = resource;
    // Clears the instrument's status and error queue, so that checkErrorQueue() later reports only
    // what happened since. The result is not tested: an instrument that does not react shows at
    // the *IDN? that follows.
    write(QStringLiteral("*CLS"));
    if (!query(QStringLiteral("*IDN?"), &m_identification)) {
        close();
        return false;
    }
    // An instrument that does not know the query, or leaves it unanswered, is still accepted, just
    // with no options.
    if (!query(QStringLiteral("*OPT?"), &m_options))
        m_options.clear();

    const VisaIdentity id = parseVisaIdentification(m_identification);
    m_maker = id.maker;
    m_model = id.model;
    m_firmwareVersion = id.firmwareVersion;
    const bool ours = m_maker.toUpper().contains(QLatin1String("VELDA"));
    if (ours && m_model.toUpper().contains(QLatin1String("KSG4000"))) {
        if (!query(QStringLiteral("DIAG:BGIN? 'BBGEN'"), &m_basebandReply))
            m_basebandReply.clear();
    }
    // Returns before the maker test and the table search, so the serial number stays empty and the
    // index remains that of an unknown model.
    if (acceptAnyInstrument) {
        m_modelIndex = kModelRows;
        return true;
    }
    if (!ours) {
        close();
        return Tracer::traceError(tr("This device is not a Velda&Kornish instrument."));
    }
    m_modelIndex = kModelRows;
    // The name may stand anywhere in the model text, with case respected: "KSA700-X" is found by
    // "KSA700". The search ends before row kModelRows, which means "not found".
    for (int row = 0; row < kModelRows; ++row) {
        if (m_model.contains(QLatin1String(kModelTable[row][0]))) {
            m_modelIndex = row;
            break;
        }
    }
    if (m_modelIndex == kModelRows) {
        // Who asked may still list it by what it says of itself.
        m_serialNumber = visaSerialNumber(id.thirdField, false);
        // findResources() reads this mark and keeps the device in its list. That works because
        // close() leaves the maker, model and serial number in place.
        m_unsupportedModel = true;
        close();
        return Tracer::traceError(tr("The device '%1' is not supported.").arg(m_model));
    }
    // The row number counts from zero and is fixed as 70, where KUP200 stands now. A row inserted
    // above it or a changed order has to move the constant along, or another model gets the
    // special serial number rule.
    m_serialNumber = visaSerialNumber(id.thirdField, m_modelIndex == kPlainSerialRow);
    return true;
}

bool VisaDevice::configureSession()
{
    const auto setAttribute = resolveVisa<ViSetAttributeFn>("viSetAttribute");
    const auto setBuf = resolveVisa<ViSetBufFn>("viSetBuf");
    ViStatus st = VI_SUCCESS;
    try {
        // A raw socket has no end-of-message signal, so there a read ends at character 10, the
        // newline, which query() and write() also append. Other interfaces mark the end
        // themselves, and a newline inside a reply must not cut it.
        const ViAttrState termChar = m_socketMode ? 10 : 0;
        const ViAttrState termCharEnabled = m_socketMode ? 1 : 0;
        const int timeout = openingTimeoutMs();
        // Two values on purpose: m_timeoutMs follows later changes by setTimeout(), while
        // m_sessionTimeoutMs keeps the normal one for comparison in currentCall().
        m_timeoutMs.store(timeout);
        m_sessionTimeoutMs.store(timeout);
        // The chain stops at the first call that does not succeed, with its status left in st for
        // the report below. Just VI_SUCCESS counts, so a setting accepted with a remark is refused
        // too.
        if ((st = setAttribute(m_session, VI_ATTR_TMO_VALUE, ViAttrState(timeout))) == VI_SUCCESS
            && (st = setBuf(m_session, VI_WRITE_BUF, 2048)) == VI_SUCCESS
            && (st = setBuf(m_session, VI_READ_BUF, 4096)) == VI_SUCCESS
            && (st = setAttribute(m_session, VI_ATTR_WR_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS)) == VI_SUCCESS
            && (st = setAttribute(m_session, VI_ATTR_RD_BUF_OPER_MODE, VI_FLUSH_ON_ACCESS)) == VI_SUCCESS
            && (st = setAttribute(m_session, VI_ATTR_TERMCHAR, termChar)) == VI_SUCCESS
            && (st = setAttribute(m_session, VI_ATTR_TERMCHAR_EN, termCharEnabled)) == VI_SUCCESS)
            return true;
    } catch (...) {
        Tracer::traceError(tr("Exception in viSetAttribute() / viSetBuf()"));
        st = VI_ERROR_SYSTEM_ERROR;
    }
    // Comes before close(), since the library is asked for the description with the session
    // number, which close() sets to 0.
    reportStatus(st);
    close();
    return false;
}

int VisaDevice::sessionTimeoutMs(bool usb)
{
    const int usbTimeout = s_usbSessionTimeoutMs.load();
    // With 5000 set for USB, a USB session gets 5000 and any other the common value; with 0 set,
    // USB gets the common value too.
    return usb && usbTimeout > 0 ? usbTimeout : s_sessionTimeoutMs.load();
}

QString VisaDevice::unansweredText(const QString& sensor, const QString& resource, int timeoutMs)
{
    // 2500 ms is shown as "2.5" and 3000 ms as "3".
    const QString seconds = QString::number(timeoutMs / 1000.0);
    return sensor.isEmpty()
               ? tr("The instrument %1 did not answer within %2 s. Check that it is switched on.").arg(resource, seconds)
               : tr("The sensor %1 did not answer within %2 s. Check that it is connected and switched on.")
                     .arg(sensor, seconds);
}

bool VisaDevice::close()
{
    // Closing twice is no error, which lets the failure paths and the destructor call this without
    // asking first.
    if (!m_open)
        return true;
    // The order of the steps matters: back to local operation, clear, withdraw the session from
    // abortIo(), close it, and last mark the device as closed. What the instrument told of itself
    // is kept, so a closed device can still be listed.
    const CallClock call(m_callSinceMs);
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    const auto ren = resolveVisa<ViGpibControlRENFn>("viGpibControlREN");
    const auto clear = resolveVisa<ViClearFn>("viClear");
    const auto viClose = resolveVisa<ViCloseFn>("viClose");
    const auto setAttribute = resolveVisa<ViSetAttributeFn>("viSetAttribute");
    if (!ren || !clear || !viClose)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    try {
        // An aborted session is not spoken to again, and one whose
        // instrument did not answer gets no go-to-local and only a short
        // clear (for an instrument that was merely slow): each would
        // otherwise wait out the whole time-out once more.
        if (!abortRequested()) {
            deviceio::checkThread("VisaDevice::close");
            // Sockets have no remote line to release, so the step is left out for them.
            if (!m_socketMode && !m_timedOut)
                ren(m_session, VI_GPIB_REN_DEASSERT_GTL);
            // Set directly on the session, which ends a few lines on; there is no earlier value to
            // bring back.
            if (m_timedOut && setAttribute)
                setAttribute(m_session, VI_ATTR_TMO_VALUE, ViAttrState(kSilentClearTimeoutMs));
            // A clear that succeeds is a sign of life like any reply and moves the time stamp from
            // which waiting is measured.
            if (clear(m_session) >= 0)
                noteAnswer();
        }
        // Reachable by abortIo() until here: a silent instrument holds the clear.
        publishSession(0);
        viClose(m_session);
    } catch (...) {
        Tracer::traceError(tr("Exception in viGpibControlREN() / viClear() / viClose()"));
        reportStatus(VI_ERROR_SYSTEM_ERROR);
    }
    // Needed a second time for the way through the exception handler, where the call inside the
    // try block may have been skipped. abortIo() must not find a session that is given up.
    publishSession(0);
    m_session = 0;
    m_open = false;
    // Only what the instrument told of itself: an open that got no answer
    // knows neither.
    if (m_model.isEmpty())
        Tracer::traceInfo(tr("Device closed."));
    else if (m_serialNumber.isEmpty())
        Tracer::traceInfo(tr("Device %1 closed.").arg(m_model));
    else
        Tracer::traceInfo(tr("Device %1, %2 closed.").arg(m_model, m_serialNumber));
    return true;
}

// Opens every resource found for a moment to learn its identity, then closes it again. The caller
// gets the closed devices and owns them. Unsupported models are included; those that fail for
// another reason are deleted. True means that the search worked, even if nothing was added to the
// list.
bool VisaDevice::findResources(QList<VisaDevice*>& found, int interfaceType, const ResourceNamer& sensorName)
{
    deviceio::checkThread("VisaDevice::findResources");
    if (interfaceType != 0 && interfaceType != 1)
        return Tracer::traceError(tr("Invalid remte control interface type."));
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    const auto findRsrc = resolveVisa<ViFindRsrcFn>("viFindRsrc");
    const auto findNext = resolveVisa<ViFindNextFn>("viFindNext");
    if (!findRsrc || !findNext)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    QByteArray expression;
    if (interfaceType == 0) {
        Tracer::traceInfo(tr("Scanning for local GPIB devices..."));
        expression = "GPIB?*INSTR";
    } else {
        Tracer::traceInfo(tr("Scanning for local USB-TMC devices..."));
        // In a VISA pattern "?*" stands for any run of characters. The second field of a USB
        // resource is the vendor id, so instruments of other vendors are not even opened.
        expression = "USB[0-9]::0x1F2E::?*INSTR";
    }
    emit ProgressUpdate(0);

    // The library writes the first match here, and viFindNext puts each later one into the same
    // buffer.
    char desc[1024] = {};
    ViFindList list = 0;
    ViUInt32 count = 0;
    ViStatus st = -1;
    {
        // The lock ends with this block, before devices are created below. Their constructor and
        // open() take the same mutex, and holding it across them would block this thread for good.
        VisaLibraryState& s = lib();
        QMutexLocker lock(&s.mutex);
        if (s.resourceManager) {
            try {
                st = findRsrc(s.resourceManager, expression.constData(), &list, &count, desc);
            } catch (...) {
                Tracer::traceError(tr("Exception in viviFindRsrc()"));
                st = VI_ERROR_SYSTEM_ERROR;
            }
        }
    }
    if (st != VI_SUCCESS) {
        if (interfaceType == 1)
            Tracer::traceInfo(tr("No USB-TMC devices found."));
        return false;
    }
    emit ProgressUpdate(10);
    Tracer::traceInfo(QString::number(count) + tr(" resource(s) found."));
    for (ViUInt32 k = 1; k <= count; ++k) {
        // With four resources the steps are 35, 60, 85 and then 110, cut to 100. The product is
        // formed in 64 bits, so a large count cannot overflow it.
        emit ProgressUpdate(qMin<int>(int(qint64(100) * k / count + 10), 100));
        desc[sizeof desc - 1] = '\0';
        // This object is itself in the instance list, so the new one does not initialise the
        // library again, and the resource manager the search list belongs to stays in use.
        auto* device = new VisaDevice;
        if (device->open(QString::fromLatin1(desc), false)) {
            device->close();
            found.append(device);
        } else if (device->isUnsupportedModel()) {
            found.append(device);
        } else {
            // open() keeps its time-out messages at debug level, so the user is told here. A
            // device cut off by a stop is left out, as it may not have had its full time to
            // answer.
            if (device->hasTimedOut() && !device->isAborted()) {
                const QString resource = QString::fromLatin1(desc);
                Tracer::traceWarning(unansweredText(sensorName ? sensorName(resource) : QString(), resource,
                                                    device->openingTimeoutMs()));
            }
            delete device;
        }
        ViStatus next;
        try {
            // Runs after the current resource has been dealt with, because it overwrites its name
            // in the buffer. A failure ends the loop, and the devices found so far are kept.
            next = findNext(list, desc);
        } catch (...) {
            next = VI_ERROR_SYSTEM_ERROR;
        }
        if (next != VI_SUCCESS)
            break;
    }
    // The search list is ours to close as well.
    if (const auto viClose = resolveVisa<ViCloseFn>("viClose")) {
        try {
            viClose(list);
        } catch (...) {
        }
    }
    emit ProgressUpdate(100);
    return true;
}

bool VisaDevice::isResourcePresent(const QString& resource)
{
    deviceio::checkThread("VisaDevice::isResourcePresent");
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    const QStringList sections = resource.split(QLatin1String("::"));
    // For a network resource a connection to the portmapper within a quarter of a second counts as
    // presence. The loop polls every 5 ms, so it makes at most about 50 rounds; no command is sent
    // to the instrument.
    if (sections.value(0).toUpper().trimmed().startsWith(QLatin1String("TCPIP"))) {
        const QString host = sections.value(1).trimmed();
        const quint16 port = vxi11PortmapperPort();
        Tracer::traceDebug(tr("Trying to connect %1:%2...").arg(host).arg(port));
        QTcpSocket socket;
        socket.setProxy(QNetworkProxy::NoProxy);
        socket.connectToHost(host, port);
        CPrecisionTimer stopwatch;
        stopwatch.restart();
        bool connected = false;
        while (stopwatch.elapsedSeconds() < 0.25) {
            microSleep(5000);
            const bool now = socket.state() == QAbstractSocket::ConnectedState;
            processEvents();
            if (now) {
                connected = true;
                break;
            }
        }
        socket.abort();
        processEvents();
        return connected;
    }

    const auto findRsrc = resolveVisa<ViFindRsrcFn>("viFindRsrc");
    const auto viClose = resolveVisa<ViCloseFn>("viClose");
    if (!findRsrc || !viClose)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));

    ViFindList list = 0;
    ViUInt32 count = 0;
    // Returns false only when the library threw an exception. A resource that was not found is
    // reported through the status, so that the caller can try again with another spelling.
    auto search = [&](const QString& text, ViStatus* status) {
        char desc[1024] = {};
        ViStatus st = -1;
        VisaLibraryState& s = lib();
        QMutexLocker lock(&s.mutex);
        if (s.resourceManager) {
            try {
                const QByteArray name = text.toLatin1();
                st = findRsrc(s.resourceManager, name.constData(), &list, &count, desc);
            } catch (...) {
                Tracer::traceError(tr("Exception in viFindRsrc()"));
                return false;
            }
        }
        // A negative status is shown with a minus sign and its magnitude: -26 appears as -1A.
        // Widening to 64 bits first lets even the smallest 32-bit value be negated.
        const QString hex = st < 0 ? QLatin1Char('-') + QString::number(-qint64(st), 16).toUpper()
                                   : QString::number(st, 16).toUpper();
        // Polled while a sensor reboots: for a developer's eyes only.
        Tracer::traceDebug(tr("viFindRsrc(%1) - RetCnt=%2, Status=0X%3").arg(text).arg(count).arg(hex));
        *status = st;
        return true;
    };
    ViStatus st = -1;
    if (!search(resource, &st))
        return false;
    if (st != VI_SUCCESS) {
        QString again = resource;
        // USB names exist with and without the interface number. The 7 characters of "::INSTR" are
        // replaced, so "USB0::1::2::SN::INSTR" becomes "USB0::1::2::SN::0::INSTR". Any other name
        // is searched for a second time unchanged.
        if (again.startsWith(QLatin1String("USB"), Qt::CaseInsensitive)
            && again.endsWith(QLatin1String("::INSTR"), Qt::CaseInsensitive)
            && !again.endsWith(QLatin1String("::0::INSTR"), Qt::CaseInsensitive))
            again = again.left(again.size() - 7) + QLatin1String("::0::INSTR");
        if (!search(again, &st))
            return false;
        if (st != VI_SUCCESS)
            return false;
    }
    try {
        // Only a successful search gets this far, so the handle is that of a list the library has
        // really opened.
        viClose(list);
    } catch (...) {
        return Tracer::traceError(tr("Exception in viClose()"));
    }
    return count != 0;
}

// ---- input and output on an open session ----

namespace {

// The short wait for a clear after a call the instrument let time out: a
// silent instrument would hold its caller for a second whole time-out.
class ShortWaitWhileSilent
{
public:
    explicit ShortWaitWhileSilent(VisaDevice& device, bool silent) : m_device(device)
    {
        if (!silent)
            return;
        // getTimeout() gives 0 when it cannot read the value; that is not above the short wait, so
        // nothing is changed then.
        const int timeout = device.getTimeout();
        if (timeout > VisaDevice::kSilentClearTimeoutMs && device.setTimeout(VisaDevice::kSilentClearTimeoutMs))
            m_restore = timeout;
    }
    ~ShortWaitWhileSilent()
    {
        // Runs only if the constructor really lowered the time-out, otherwise 0 would be written
        // over a valid setting.
        if (m_restore > 0)
            m_device.setTimeout(m_restore);
    }
    ShortWaitWhileSilent(const ShortWaitWhileSilent&) = delete;
    ShortWaitWhileSilent& operator=(const ShortWaitWhileSilent&) = delete;

private:
    VisaDevice& m_device;
    int m_restore = 0;
};

// The block reader's view of one session of the loaded library.
class SessionBlockIo : public VisaBlockIo
{
public:
    // Made for a single readBinaryBlock() call, which has tested the function pointers for null.
    // It borrows the device and the session and closes neither.
    SessionBlockIo(VisaDevice& device, ViSession session, ViReadFn read, ViGetAttributeFn get,
                   ViSetAttributeFn set, ViClearFn clear)
        : m_device(device), m_session(session), m_read(read), m_get(get), m_set(set), m_clear(clear) {}

    // One piece of a block. Besides passing on the status it keeps the device's records current,
    // since the block reader knows nothing of them: a time-out, a piece that arrived, or a lost
    // connection.
    ViStatus read(unsigned char* buffer, ViUInt32 count, ViUInt32* received) override
    {
        *received = 0;
        // An aborted session is not read again: its instrument may be silent.
        if (m_device.isAborted())
            return VI_ERROR_ABORT;
        ViStatus status;
        try {
            status = m_read(m_session, buffer, count, received);
        } catch (...) {
            Tracer::traceError(tr("Exception in viRead()"));
            status = VI_ERROR_SYSTEM_ERROR;
        }
        if (status == VI_ERROR_TMO) {
            timedOut = true;
            // With a stop pending this also raises the abort, so the next read of the same block
            // returns at once.
            m_device.noteTimeOut();
        } else if (status >= 0) {
            m_device.noteBlockPiece();
        }
        if (status == VI_ERROR_CONN_LOST)
            connectionLost = true;
        return status;
    }
    ViStatus getTermCharEnabled(ViBoolean* enabled) override
    {
        try {
            return m_get(m_session, VI_ATTR_TERMCHAR_EN, enabled);
        } catch (...) {
            return VI_ERROR_SYSTEM_ERROR;
        }
    }
    ViStatus setTermCharEnabled(ViBoolean enabled) override
    {
        try {
            return m_set(m_session, VI_ATTR_TERMCHAR_EN, enabled);
        } catch (...) {
            return VI_ERROR_SYSTEM_ERROR;
        }
    }
    void clear() override
    {
        if (m_device.isAborted())
            return;
        // An instrument that let a piece time out is not likely to answer the clear.
        ShortWaitWhileSilent wait(m_device, timedOut);
        try {
            m_clear(m_session);
        } catch (...) {
        }
    }
    void reportStatus(ViStatus status) override { m_device.reportStatus(status); }
    void progress(int percent) override { emit m_device.ProgressUpdate(percent); }
    bool isAborted() const override { return m_device.isAborted(); }

    // Both marks stay up once set, whatever later pieces bring. readBinaryBlock() carries them
    // over to the device when the transfer is finished.
    bool timedOut = false;
    bool connectionLost = false;

private:
    VisaDevice& m_device;
    ViSession m_session;
    ViReadFn m_read;
    ViGetAttributeFn m_get;
    ViSetAttributeFn m_set;
    ViClearFn m_clear;
};

// The count is zeroed first, so it is defined even if the library throws. An exception becomes an
// error status, and callers have just one kind of failure to handle. guardedRead() works the same
// way.
ViStatus guardedWrite(ViWriteFn fn, ViSession session, const QByteArray& bytes, ViUInt32* written)
{
    *written = 0;
    try {
        return fn(session, reinterpret_cast<const unsigned char*>(bytes.constData()), ViUInt32(bytes.size()), written);
    } catch (...) {
        Tracer::traceError(tr("Exception in viWrite()"));
        return VI_ERROR_SYSTEM_ERROR;
    }
}

ViStatus guardedRead(ViReadFn fn, ViSession session, char* buffer, ViUInt32 count, ViUInt32* received)
{
    *received = 0;
    try {
        return fn(session, reinterpret_cast<unsigned char*>(buffer), count, received);
    } catch (...) {
        Tracer::traceError(tr("Exception in viRead()"));
        return VI_ERROR_SYSTEM_ERROR;
    }
}

} // namespace

// Reads one reply and keeps at most max bytes of it, without a closing zero. The result is the
// status of the first read, so a reply that was cut still counts as success. Callers have to make
// sure that the session is open and viRead can be resolved, since it is used here untested.
int VisaDevice::readReply(char* buffer, unsigned int max, unsigned int* received)
{
    const auto viRead = resolveVisa<ViReadFn>("viRead");
    ViUInt32 kept = 0;
    *received = 0;
    if (abortRequested())
        return VI_ERROR_ABORT;
    const ViStatus st = guardedRead(viRead, m_session, buffer, max, &kept);
    *received = kept;
    noteReadStatus(st);
    if (st != VI_SUCCESS_MAX_CNT)
        return st;

    // The reply goes on. Left in the session, its rest would be taken as the
    // answer to the next command, and every later answer as that of the one
    // before it.
    qint64 total = kept;
    // Receives bytes that are thrown away. Leaving it uninitialised saves filling 32 KB that no
    // one looks at.
    QByteArray scratch(32768, Qt::Uninitialized);
    ViStatus rest = VI_SUCCESS_MAX_CNT;
    // "Maximum count" means that the buffer was full before the message ended. The second
    // condition bounds the work for an instrument that sends without end; the total may pass the
    // limit by less than one piece.
    while (rest == VI_SUCCESS_MAX_CNT && total - kept < kMaxDiscardedReply) {
        ViUInt32 n = 0;
        rest = guardedRead(viRead, m_session, scratch.data(), ViUInt32(scratch.size()), &n);
        noteReadStatus(rest);
        total += n;
    }
    // Still no end in sight: the clear has to happen now, as the instrument is in the middle of
    // sending. The mark is raised first because clearIfOutOfStep() does nothing without it.
    if (rest == VI_SUCCESS_MAX_CNT) {
        m_clearPending = true;
        clearIfOutOfStep();
        Tracer::traceWarning(tr("Reply cut: more than %1 bytes arrived, only the first %2 were kept; "
                                "the device was cleared.")
                                 .arg(total)
                                 .arg(kept));
    } else if (rest < 0) {
        // Here the clear can wait until the next command, before which clearIfOutOfStep() runs.
        m_clearPending = true;
        Tracer::traceWarning(tr("Reply cut: %1 bytes arrived before the read failed, only the first %2 "
                                "were kept.")
                                 .arg(total)
                                 .arg(kept));
    } else {
        Tracer::traceWarning(tr("Reply cut: it was %1 bytes long, only the first %2 were kept.")
                                 .arg(total)
                                 .arg(kept));
    }
    return st;
}

// Records a sign of life and, for a reply, teaches m_pace how long the instrument takes. Time runs
// from the later of the call's start and the last sign of life: call at 1000, write done at 1010,
// reply at 1250 gives 240 ms, not 250.
void VisaDevice::noteAnswer(bool reply)
{
    const qint64 now = silentcut::nowMs();
    const qint64 since = m_callSinceMs.load();
    // Only the first reply of a call tells how long the instrument takes to
    // answer: a write may complete without it (USB-TMC, a socket's buffer),
    // and the rest of a long reply follows at once.
    if (reply && since != 0 && since != m_taughtSinceMs) {
        // The start time serves as the mark of the call. Queries nested in open() share its start,
        // so the *IDN? reply teaches and the ones after it do not.
        m_taughtSinceMs = since;
        m_pace.note(now - std::max(since, m_lastAnswerMs.load()), m_timeoutMs.load(), m_sessionTimeoutMs.load());
    }
    m_lastAnswerMs.store(now);
}

// The common entry for the status of a transfer. Positive values count as answers too, since in
// VISA they belong to calls that completed.
void VisaDevice::noteStatus(int status, bool reply)
{
    if (status >= 0)
        noteAnswer(reply);
    if (status == VI_ERROR_CONN_LOST)
        m_connectionLost = true;
    if (status == VI_ERROR_TMO)
        noteTimeOut();
}

void VisaDevice::noteTimeOut()
{
    m_timedOut = true;
    // A stop that was waiting for the current call turns into an abort once that call times out;
    // otherwise every following command could wait as long again. The second test keeps it from
    // aborting twice.
    if (m_stopPending.load() && !m_abortRequest.load())
        abortIo();
}

// Tells whoever watches the device about the call in progress; false between calls and once an
// abort is requested. It takes no lock: the values are separate atomics, read one after another.
bool VisaDevice::currentCall(silentcut::Call* call) const
{
    const qint64 since = m_callSinceMs.load();
    if (since == 0 || m_abortRequest.load())
        return false;
    call->sinceMs = std::max(since, m_lastAnswerMs.load());
    call->limitMs = m_timeoutMs.load();
    // True when the limit was raised for this call. With a session time-out of 5000, 30000 counts
    // as its own limit, while the short wait for a clear does not.
    call->ownLimit = call->limitMs > m_sessionTimeoutMs.load();
    call->paceMs = paceMs();
    return true;
}

void VisaDevice::noteReadStatus(int status)
{
    noteStatus(status, true);
    // Just a reply that was read proves that the instrument answers again. A write that went
    // through does not lower the mark, as it may only have reached a buffer.
    if (status >= 0)
        m_timedOut = false;
    // A reply that comes after its time-out must not answer the next command.
    if (status == VI_ERROR_TMO)
        m_clearPending = true;
}

// Run before a command is written, so that a late reply to an earlier one is gone before the new
// one can be asked for. After an abort nothing is sent and the mark stays up.
void VisaDevice::clearIfOutOfStep()
{
    if (!m_clearPending || abortRequested())
        return;
    // Lowered before the attempt: a clear that fails is not repeated ahead of every further
    // command.
    m_clearPending = false;
    const auto clear = resolveVisa<ViClearFn>("viClear");
    if (!clear)
        return;
    Tracer::traceDebug(tr("Clearing the device: a reply may still be on its way."));
    // An instrument that did not answer is likely not to answer the clear
    // either: it gets the short wait, not the session's whole time-out.
    const int sessionTimeout = m_timedOut ? getTimeout() : 0;
    if (sessionTimeout > kSilentClearTimeoutMs)
        setTimeout(kSilentClearTimeoutMs);
    try {
        if (clear(m_session) >= 0)
            noteAnswer();
    } catch (...) {
        Tracer::traceError(tr("Exception in viClear()"));
    }
    if (sessionTimeout > kSilentClearTimeoutMs)
        setTimeout(sessionTimeout);
}

bool VisaDevice::checkOpenAndLoaded()
{
    if (!m_open)
        return Tracer::traceError(tr("Device is not open."));
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    return true;
}

// Sends a command and reads the reply as trimmed text. An empty command skips the sending and just
// reads. On failure the caller's string is not touched. With quiet set, neither the exchange nor a
// failed transfer is traced from here.
bool VisaDevice::query(const QString& command, QString* reply, bool quiet)
{
    deviceio::checkThread("VisaDevice::query");
    const CallClock call(m_callSinceMs);
    if (!checkOpenAndLoaded())
        return false;
    const auto viWrite = resolveVisa<ViWriteFn>("viWrite");
    const auto viRead = resolveVisa<ViReadFn>("viRead");
    if (!viWrite || !viRead)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));

    if (!command.isEmpty()) {
        if (!quiet)
            Tracer::traceDebug(QLatin1String("VISA >> '") + command + QLatin1Char('\''));
        clearIfOutOfStep();
        QByteArray bytes = command.toLatin1();
        // The newline ends the message on a raw socket. It is added only if missing, since a
        // second one would be an empty command.
        if (m_socketMode && !bytes.endsWith('\n'))
            bytes.append('\n');
        ViUInt32 written = 0;
        // Checked directly before the write, since the clear above may have taken time in which a
        // stop arrived.
        const ViStatus st = abortRequested() ? VI_ERROR_ABORT : guardedWrite(viWrite, m_session, bytes, &written);
        noteStatus(st);
        if (st < 0) {
            if (!quiet)
                reportStatus(st);
            return false;
        }
    }
    static constexpr ViUInt32 kReplyBuffer = 32768;
    QByteArray buffer(int(kReplyBuffer), '\0');
    ViUInt32 received = 0;
    // One byte less than the buffer is offered, so at most 32767 bytes are kept. readReply()
    // discards a longer rest, and the query still succeeds.
    const ViStatus st = readReply(buffer.data(), kReplyBuffer - 1, &received);
    if (st < 0) {
        if (!quiet)
            reportStatus(st);
        return false;
    }
    buffer.truncate(int(qMin(received, kReplyBuffer - 1)));
    // Text ends at the first zero byte; whatever follows it in the reply is dropped.
    const int zero = buffer.indexOf('\0');
    if (zero >= 0)
        buffer.truncate(zero);
    const QString text = QString::fromLatin1(buffer).trimmed();
    if (reply)
        *reply = text;
    if (!quiet)
        Tracer::traceDebug(visaTraceReply(text));
    return true;
}

// Sends a command and, if it contains "*OPC?", also waits for the answer, which IEEE 488.2 defines
// as 1 once the operation is complete. With quiet set, the command and a good answer are not
// traced, but errors still are.
bool VisaDevice::write(const QString& command, bool quiet)
{
    deviceio::checkThread("VisaDevice::write");
    const CallClock call(m_callSinceMs);
    if (!m_open)
        return Tracer::traceError(tr("Device is not open."));
    if (!quiet)
        Tracer::traceDebug(QLatin1String("VISA >> '") + command + QLatin1Char('\''));
    if (!libraryLoaded())
        return Tracer::traceError(tr("VISA Library is not loaded."));
    const auto viWrite = resolveVisa<ViWriteFn>("viWrite");
    const auto viRead = resolveVisa<ViReadFn>("viRead");
    if (!viWrite || !viRead)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));

    if (!command.isEmpty()) {
        clearIfOutOfStep();
        QByteArray bytes = command.toLatin1();
        if (m_socketMode && !bytes.endsWith('\n'))
            bytes.append('\n');
        ViUInt32 written = 0;
        const ViStatus st = abortRequested() ? VI_ERROR_ABORT : guardedWrite(viWrite, m_session, bytes, &written);
        noteStatus(st);
        if (st < 0) {
            reportStatus(st);
            return false;
        }
    }
    // Without the query there is nothing to read: waiting for a reply would run into the time-out.
    if (!command.contains(QLatin1String("*OPC?"), Qt::CaseInsensitive))
        return true;

    char buffer[1024] = {};
    ViUInt32 received = 0;
    const ViStatus st = readReply(buffer, sizeof buffer - 1, &received);
    if (st < 0) {
        reportStatus(st);
        return false;
    }
    const QString text = QString::fromLatin1(buffer, int(qMin<ViUInt32>(received, sizeof buffer - 1))).trimmed();
    bool ok = false;
    // "1" with a newline after it passes, as the text was trimmed. Any other number or text means
    // that the reply belongs to something else or the command failed.
    const int value = text.toInt(&ok, 10);
    if (ok && value == 1) {
        if (!quiet)
            Tracer::traceDebug(QLatin1String("VISA << '") + text + QLatin1Char('\''));
        return true;
    }
    Tracer::traceError(tr("ERROR : R Unexpected Result from *OPC?"));
    Tracer::traceError(QLatin1String("VISA << '") + text + QLatin1Char('\''));
    return false;
}

bool VisaDevice::readBinaryBlock(QByteArray* data, int maxSize, bool quiet)
{
    deviceio::checkThread("VisaDevice::readBinaryBlock");
    const CallClock call(m_callSinceMs);
    if (!data)
        return false;
    // Emptied before the checks, so a call that fails there does not leave an older block to be
    // taken for the new one.
    data->resize(0);
    if (!checkOpenAndLoaded())
        return false;
    const auto get = resolveVisa<ViGetAttributeFn>("viGetAttribute");
    const auto set = resolveVisa<ViSetAttributeFn>("viSetAttribute");
    const auto read = resolveVisa<ViReadFn>("viRead");
    const auto clear = resolveVisa<ViClearFn>("viClear");
    if (!get || !set || !read || !clear)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    SessionBlockIo io(*this, m_session, read, get, set, clear);
    const bool ok = readDefiniteLengthBlock(io, data, maxSize, quiet, m_progressInterval);
    // After a time-out the rest of the block may still arrive, hence the clear before the next
    // command. A failure without a time-out says nothing about silence, so the mark is left as it
    // was.
    if (io.timedOut)
        m_clearPending = m_timedOut = true;
    else if (ok)
        m_timedOut = false;
    if (io.connectionLost)
        m_connectionLost = true;
    return ok;
}

// Writes the data in pieces of 2048 bytes as one message: the end signal is off until the last
// piece. Success means that every byte was taken and that the instrument's error queue was empty
// afterwards.
bool VisaDevice::sendBinaryData(const QByteArray& data)
{
    deviceio::checkThread("VisaDevice::sendBinaryData");
    const CallClock call(m_callSinceMs);
    if (data.isEmpty())
        return true;
    const QByteArray bytes = data;   // the transfer runs on its own copy
    if (!checkOpenAndLoaded())
        return false;
    const auto get = resolveVisa<ViGetAttributeFn>("viGetAttribute");
    const auto set = resolveVisa<ViSetAttributeFn>("viSetAttribute");
    const auto viWrite = resolveVisa<ViWriteFn>("viWrite");
    if (!get || !set || !viWrite)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    // The steps below already exchange commands and replies, so a late reply has to be gone by
    // now.
    clearIfOutOfStep();

    emit ProgressUpdate(0);
    Tracer::traceInfo(tr("Sending ") + QString::asprintf("%4.3f kB", double(bytes.size()) / 1024.0)
                      + tr(" of binary data..."));
    unsigned short type = 0;
    static const char* const typeNames[] = {"GPIB", "VXI", "GPIB-VXI", "ASRL", "PXI", "TCPIP", "USB"};
    // VISA numbers the interfaces from 1, so 6 is "TCPIP" at index 5. The range test protects the
    // access to the name table below.
    if (!getInterfaceType(&type) || type < 1 || type > 7)
        return Tracer::traceError(tr("Interface type is unknown."));
    Tracer::traceInfo(tr("Interface type is '%1'").arg(QLatin1String(typeNames[type - 1])));
    const bool gpib = type == VI_INTF_GPIB;
    // A stop that cuts the terminator's setting short is not the instrument's failure.
    const auto terminatorFailed = [this] {
        Tracer::trace(abortRequested() ? Tracer::Debug : Tracer::Error, tr("Cannot set instrument EOI state."));
        return false;
    };
    if (gpib) {
        if (isGpibUploadBlocked())
            return Tracer::traceError(tr("File transfer TO the instrument via GPIB is not supported."));
        // Binary data may contain a newline byte, so the instrument is told to take just the EOI
        // signal as the end. *OPC? makes sure that the setting is in force before the first data
        // byte.
        if (!write(QStringLiteral(":SYST:COMM:GPIB:LTER EOI; *OPC?")))
            return terminatorFailed();
    }

    ViBoolean sendEnd = VI_TRUE;
    ViStatus st;
    try {
        // The old value is kept for the end of the transfer; the session may have had the signal
        // off already.
        st = get(m_session, VI_ATTR_SEND_END_EN, &sendEnd);
        if (st == VI_SUCCESS)
            st = set(m_session, VI_ATTR_SEND_END_EN, VI_FALSE);
    } catch (...) {
        st = VI_ERROR_SYSTEM_ERROR;
    }
    if (st != VI_SUCCESS) {
        reportStatus(st);
        return false;
    }

    static constexpr int kBlock = 2048;
    const int size = bytes.size();
    int remaining = size;
    int offset = 0;
    int blocks = 0;
    int lastPercent = -1;
    bool complete = true;
    bool failed = false;
    while (remaining > 0) {
        const int n = qMin(remaining, kBlock);
        // 5000 bytes go as 2048, 2048 and 904, and the end signal is switched on before the 904.
        // Switched on earlier, it would make the instrument take the first piece for the whole
        // message.
        if (remaining <= kBlock) {
            try {
                st = set(m_session, VI_ATTR_SEND_END_EN, VI_TRUE);
            } catch (...) {
                st = VI_ERROR_SYSTEM_ERROR;
            }
            if (st != VI_SUCCESS) {
                reportStatus(st);
                failed = true;
                break;
            }
        }
        ViUInt32 written = 0;
        st = guardedWrite(viWrite, m_session, bytes.mid(offset, n), &written);
        noteStatus(st);
        if (st < 0) {
            reportStatus(st);
            failed = true;
            break;
        }
        offset += int(written);
        remaining -= int(written);
        // For 5000 bytes the values are 40, 81 and 100. The comparison below keeps repeated values
        // from being emitted when a piece moves the progress by less than one percent.
        const int percent = int((1.0 - double(remaining) / double(size)) * 100.0);
        if (percent != lastPercent) {
            emit ProgressUpdate(percent);
            lastPercent = percent;
        }
        ++blocks;
        // The library took fewer bytes than offered. The transfer stops, and the error is told
        // after the settings have been put back.
        if (int(written) != n) {
            complete = false;
            break;
        }
    }
    // The end flag goes back to what it was on every path.
    try {
        st = set(m_session, VI_ATTR_SEND_END_EN, sendEnd);
    } catch (...) {
        st = VI_ERROR_SYSTEM_ERROR;
    }
    // A flag of its own is needed, because st now holds the result of restoring the end signal and
    // no longer that of the write.
    if (failed)
        return false;
    if (st != VI_SUCCESS) {
        reportStatus(st);
        return false;
    }
    Tracer::traceInfo(QString::number(blocks) + tr(" blocks sent."));
    // Done before the test for completeness, so that text commands end in the usual way again
    // after a short transfer as well.
    if (gpib && !write(QStringLiteral(":SYST:COMM:GPIB:LTER STAN; *OPC?")))
        return terminatorFailed();
    if (!complete)
        return Tracer::traceError(tr("Incorrect number of bytes transferred."));
    // All bytes may have arrived and still been refused; only the instrument's own error queue
    // tells that.
    if (!checkErrorQueue())
        return false;
    emit ProgressUpdate(100);
    return true;
}

// True if the instrument reports no error. False covers both reported errors and a failed
// exchange; the reported ones are collected in the error text for takeErrorText().
bool VisaDevice::checkErrorQueue()
{
    deviceio::checkThread("VisaDevice::checkErrorQueue");
    const CallClock call(m_callSinceMs);
    if (!checkOpenAndLoaded())
        return false;
    const auto viWrite = resolveVisa<ViWriteFn>("viWrite");
    const auto viRead = resolveVisa<ViReadFn>("viRead");
    if (!viWrite || !viRead)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    QByteArray command = ":SYST:ERR?";
    if (m_socketMode)
        command.append('\n');
    clearIfOutOfStep();
    // Asked after a call the instrument did not answer: a slow instrument
    // still tells its errors within the short wait, a silent one must not
    // hold its caller for a second whole time-out.
    const int sessionTimeout = m_timedOut ? getTimeout() : 0;
    // Remembers whether the change was accepted, so that the old value is written back only if it
    // was replaced.
    const bool shortWait = sessionTimeout > kSilentClearTimeoutMs && setTimeout(kSilentClearTimeoutMs);
    const bool ok = drainErrorQueue(command);
    if (shortWait)
        setTimeout(sessionTimeout);
    return ok;
}

bool VisaDevice::drainErrorQueue(const QByteArray& command)
{
    const auto viWrite = resolveVisa<ViWriteFn>("viWrite");
    bool errorSeen = false;
    // Each query fetches one entry, and code 0 means that the queue is empty. The limit of 20 ends
    // the loop for an instrument that keeps reporting an error.
    for (int i = 0; i < 20; ++i) {
        ViUInt32 n = 0;
        ViStatus st = abortRequested() ? VI_ERROR_ABORT : guardedWrite(viWrite, m_session, command, &n);
        noteStatus(st);
        if (st < 0) {
            // A stop's abort is not the instrument's error.
            if (!abortRequested())
                Tracer::traceError(tr(":SYST:ERR? Command failed."));
            reportStatus(st);
            return false;
        }
        char buffer[1024] = {};
        st = readReply(buffer, sizeof buffer - 1, &n);
        if (st < 0) {
            if (!abortRequested()) {
                const bool quiet = st == VI_ERROR_TMO && m_quietTimeouts;
                Tracer::trace(quiet ? Tracer::Debug : Tracer::Error, tr("No response from :SYST:ERR?"));
            }
            reportStatus(st);
            return false;
        }
        // Also turns line breaks and repeated spaces inside the reply into single spaces, so each
        // entry takes one line of the error text.
        const QString reply = QString::fromLatin1(buffer, int(qMin<ViUInt32>(n, sizeof buffer - 1))).simplified();
        if (visaErrorQueueCode(reply) == 0)
            break;
        m_errorText += reply + QLatin1Char('\n');
        Tracer::traceInfo(tr("Instrument reports '") + reply + QLatin1Char('\''));
        errorSeen = true;
    }
    return !errorSeen;
}

bool VisaDevice::setTimeout(int milliseconds)
{
    const auto set = resolveVisa<ViSetAttributeFn>("viSetAttribute");
    if (!libraryLoaded() || !set)
        return false;
    try {
        if (set(m_session, VI_ATTR_TMO_VALUE, ViAttrState(ViUInt32(milliseconds))) != VI_SUCCESS)
            return false;
    } catch (...) {
        return false;
    }
    // Stored only after the library accepted the value, because currentCall() gives it out as the
    // limit of the running call.
    m_timeoutMs.store(milliseconds);
    return true;
}

// 0 also stands for "cannot be read". Callers in this code compare it with the short wait and then
// leave the setting as it is.
int VisaDevice::getTimeout()
{
    const auto get = resolveVisa<ViGetAttributeFn>("viGetAttribute");
    if (!libraryLoaded() || !get)
        return 0;
    ViUInt32 value = 0;
    try {
        return get(m_session, VI_ATTR_TMO_VALUE, &value) == VI_SUCCESS ? int(value) : 0;
    } catch (...) {
        return 0;
    }
}

bool VisaDevice::getInterfaceType(unsigned short* type)
{
    if (!checkOpenAndLoaded())
        return false;
    const auto get = resolveVisa<ViGetAttributeFn>("viGetAttribute");
    if (!get)
        return Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
    // The width matters: the library writes a 16-bit value for this attribute through an untyped
    // pointer, so the variable must have that size.
    ViUInt16 value = 0;
    try {
        if (get(m_session, VI_ATTR_INTF_TYPE, &value) != VI_SUCCESS)
            return false;
    } catch (...) {
        return Tracer::traceError(tr("Exception in viGetAttribute(VI_ATTR_INTF_TYPE)"));
    }
    if (type)
        *type = value;
    return true;
}

bool VisaDevice::isGpibUploadBlocked() const
{
    if (m_modelIndex < 0 || m_modelIndex > kModelRows)
        return false;
    // Column 6 is the class, and only 1 blocks: "KSV300" is refused, "KSG4000" with its 2 is not.
    // The row of an unknown model holds 0, so an instrument accepted without a table entry may be
    // sent to.
    return QString::fromLatin1(kModelTable[m_modelIndex][6]).toInt() == 1;
}

// Puts a status into words in the trace and changes nothing in the device, so it can be called at
// any point of a failure path.
void VisaDevice::reportStatus(int status)
{
    // Asked for by a stop: not a fault of the instrument, whatever status
    // the library gives the call it cut.
    if (status < 0 && abortRequested()) {
        Tracer::traceDebug(tr("VISA call ended: the measurement is stopping."));
        return;
    }
    if (!libraryLoaded()) {
        Tracer::traceError(tr("VISA Library is not loaded."));
        return;
    }
    // While a device is being opened, a time-out or a USB instrument that is not there goes to the
    // debug level, since the one who opens it tells the user. Other statuses stay errors even
    // then.
    const bool quiet =
        m_quietTimeouts && (status == VI_ERROR_TMO || (m_resourceMissing && status == VI_ERROR_RSRC_NFOUND));
    const auto desc = resolveVisa<ViStatusDescFn>("viStatusDesc");
    if (!desc) {
        Tracer::traceError(tr("Cannot resolve functions in VISA Library."));
        return;
    }
    char text[1024] = {};
    try {
        desc(m_session, ViStatus(status), text);
    } catch (...) {
    }
    // If the library throws or writes nothing, the zeroed buffer gives an empty text after "ERROR:
    // ".
    text[sizeof text - 1] = '\0';
    Tracer::trace(quiet ? Tracer::Debug : Tracer::Error, QLatin1String("ERROR: ") + QString::fromLatin1(text));
}
