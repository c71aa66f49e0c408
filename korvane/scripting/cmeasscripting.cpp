#include "cmeasscripting.h"

#include "cscriptextension.h"

#include "sensor/device/cdevicevisa.h"
#include "sensor/device/devicecut.h"
#include "sensor/visa/visadevice.h"

#include "foundation/tracer.h"

#include <QScriptEngine>

#include <functional>

// Lives in the worker thread while a script runs; an abort request is a
// queued call of its slot, which the engine's event processing (or a
// running sleep) delivers there.
class ScriptAbortReceiver : public QObject
{
    Q_OBJECT
public:
    explicit ScriptAbortReceiver(std::function<void()> abort) : m_abort(std::move(abort)) {}

public slots:
    void abortNow() { m_abort(); }

private:
    std::function<void()> m_abort;
};

CMeasScripting::CMeasScripting(QObject* parent)
    : QThread(parent)
{
    extension = new CScriptExtension(this, &sensorDevices, &visaDevices);
    // Re-emitted in the GUI thread; always queued, as the API object emits
    // while it holds the lock that announcementReceived takes.
    connect(
        extension, &CScriptExtension::data_available, this,
        [this] {
            extension->announcementReceived();
            emit data_available();
        },
        Qt::QueuedConnection);
    acceptAnyInstrument = false;
}

void CMeasScripting::makeEngine()
{
    // Made with the first run, in the GUI thread as before every run: an
    // engine reserves its code memory and starts its collector, in a window
    // most sessions never run a script in.
    engine = new QScriptEngine(this);
    // The worker handles its events (aborts among them) every 10 ms while a script runs.
    engine->setProcessEventsInterval(10);
    // Scripts must not be able to destroy the object the worker uses, nor
    // reach QObject's members.
    const QScriptValue kvn = engine->newQObject(
        extension, QScriptEngine::QtOwnership,
        QScriptEngine::ExcludeDeleteLater | QScriptEngine::ExcludeSuperClassContents);
    engine->globalObject().setProperty(QStringLiteral("kvn"), kvn);
}

CMeasScripting::~CMeasScripting()
{
    while (!wait(10)) {
        abortScript();
        CScriptResult dropped;
        while (extension->takeResult(dropped, nullptr)) {
        }
    }
    {
        // Pairs with the end of run(): orders everything the worker did
        // before this point also for the thread sanitizer, which cannot see
        // QThread's own hand-over.
        std::lock_guard<std::mutex> lock(abortMutex);
    }
    // The engine goes before the object it wraps.
    delete engine;
    engine = nullptr;
}

void CMeasScripting::setScript(const QString& text)
{
    std::lock_guard<std::mutex> lock(scriptMutex);
    scriptText = text;
}

void CMeasScripting::setAcceptAnyInstrument(bool accept)
{
    acceptAnyInstrument = accept;
    extension->setAcceptAnyInstrument(accept);
}

void CMeasScripting::setCurrentSensor(const QString& type, const QString& serial, const QString& host)
{
    extension->setCurrentSensor(type, serial, host);
}

bool CMeasScripting::takeResult(CScriptResult& result, int* pending)
{
    return extension && extension->takeResult(result, pending);
}

bool CMeasScripting::hasResults() const
{
    return extension && extension->hasResults();
}

void CMeasScripting::start(QThread::Priority priority)
{
    if (isRunning())
        return;
    if (!engine)
        makeEngine();
    {
        std::lock_guard<std::mutex> lock(abortMutex);
        runPending = true;
        abortBeforeRun = false;
        ++runNumber;
        cutRechecking = false;
    }
    QThread::start(priority);
}

void CMeasScripting::abortScript()
{
    std::lock_guard<std::mutex> lock(abortMutex);
    if (!abortReceiver) {
        if (runPending)
            abortBeforeRun = true;
        return;
    }
    extension->setAbortRequested(true);
    // The event reaches a script that runs only its own code; every call of
    // the API object sees the flag itself.
    QMetaObject::invokeMethod(abortReceiver, "abortNow", Qt::QueuedConnection);
    // A call that waits for a sensor sees neither: every device that
    // answers finishes and closes; one silent for its own time-out is cut,
    // judged again until the run ends. The destructor's repeated requests
    // judge by themselves: no timer runs inside its loop.
    extension->cutSilentDevices();
    if (!cutRechecking && QThread::currentThread() == thread()) {
        cutRechecking = true;
        const quint64 run = runNumber;
        silentcut::recheckUntilRunEnds(this, [this, run] {
            std::lock_guard<std::mutex> later(abortMutex);
            if (!abortReceiver || runNumber != run)
                return false;
            extension->cutSilentDevices();
            return true;
        });
    }
}

void CMeasScripting::abortInWorkerThread()
{
    // Runs in the worker, from the engine's event processing or inside a
    // sleep. The lock orders this after the request that posted it.
    {
        std::lock_guard<std::mutex> lock(abortMutex);
        if (!extension->isAbortRequested())
            return;
    }
    extension->interruptWaits();
    engine->abortEvaluation();
}

void CMeasScripting::run()
{
    ScriptAbortReceiver receiver([this] { abortInWorkerThread(); });   // lives in the worker thread
    {
        std::lock_guard<std::mutex> lock(abortMutex);
        extension->setAbortRequested(abortBeforeRun);
        abortReceiver = &receiver;
        runPending = false;
        abortBeforeRun = false;
    }
    struct Unregister {
        CMeasScripting* self;
        ~Unregister()
        {
            std::lock_guard<std::mutex> lock(self->abortMutex);
            self->abortReceiver = nullptr;
            self->extension->setAbortRequested(false);
        }
    } unregister{this};

    extension->clearResults();
    if (extension->isAbortRequested())
        return;
    QString text;
    {
        // A copy of its own: the engine keeps the text (for the source of the
        // functions a script defines) beyond this run, in this thread.
        std::lock_guard<std::mutex> lock(scriptMutex);
        text = QString(scriptText.constData(), scriptText.size());
    }
    if (!engine->canEvaluate(text)) {
        Tracer::traceError(tr("Cannot evaluate script file."));
        return;
    }
    extension->beginRun();
    extension->resetTimers();
    engine->evaluate(text, QString(), 1);
    if (engine->hasUncaughtException()) {
        Tracer::traceError(tr("Script error in line %1: %2")
                               .arg(engine->uncaughtExceptionLineNumber())
                               .arg(engine->uncaughtException().toString()));
        engine->clearExceptions();
    }
    closeDevices();
}

void CMeasScripting::closeDevices()
{
    // Closed while a stop can still reach them: an aborted session is not
    // spoken to again, nor one that a stop finds silent already.
    if (extension->isAbortRequested())
        extension->cutTimedOutDevices();
    for (CDeviceVisa* device : qAsConst(sensorDevices))
        device->device_disconnect();
    for (VisaDevice* device : qAsConst(visaDevices))
        device->close();
    QHash<int, CDeviceVisa*> sensors;
    QHash<int, VisaDevice*> visas;
    extension->takeDevices(&sensors, &visas);
    qDeleteAll(sensors);
    qDeleteAll(visas);
}

#include "cmeasscripting.moc"
