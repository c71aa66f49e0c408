#include "cmeasscripting.h"

#include "cscriptextension.h"

#include "sensor/cdevicevisa.h"
#include "sensor/visadevice.h"

#include "foundation/tracer.h"

#include <QScriptEngine>

CMeasScripting::CMeasScripting(QObject* parent)
    : QThread(parent)
{
    extension = new CScriptExtension(this, &sensorDevices, &visaDevices);
    engine = new QScriptEngine(this);
    connect(extension, SIGNAL(data_available()), this, SIGNAL(data_available()));
    // The worker handles its events (aborts among them) every 10 ms while a script runs.
    engine->setProcessEventsInterval(10);
    // Scripts must not be able to destroy the object the worker uses, nor
    // reach QObject's members.
    const QScriptValue kvn = engine->newQObject(
        extension, QScriptEngine::QtOwnership,
        QScriptEngine::ExcludeDeleteLater | QScriptEngine::ExcludeSuperClassContents);
    engine->globalObject().setProperty(QStringLiteral("kvn"), kvn);
    acceptAnyInstrument = false;
}

CMeasScripting::~CMeasScripting()
{
    while (!wait(10)) {
        abortScript();
        CScriptResult dropped;
        while (extension->takeResult(dropped, nullptr)) {
        }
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

void CMeasScripting::abortScript()
{
    std::lock_guard<std::mutex> lock(abortMutex);
    if (!abortReceiver)
        return;
    extension->setAbortRequested(true);
    QMetaObject::invokeMethod(abortReceiver, [this] { abortInWorkerThread(); }, Qt::QueuedConnection);
}

void CMeasScripting::abortInWorkerThread()
{
    // Runs in the worker, from the engine's event processing or inside a sleep.
    if (!extension->isAbortRequested())
        return;
    extension->interruptWaits();
    engine->abortEvaluation();
}

void CMeasScripting::run()
{
    QObject receiver;   // created here, so it lives in the worker thread
    {
        std::lock_guard<std::mutex> lock(abortMutex);
        extension->setAbortRequested(false);
        abortReceiver = &receiver;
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
    QString text;
    {
        std::lock_guard<std::mutex> lock(scriptMutex);
        text = scriptText;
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
    for (CDeviceVisa* device : qAsConst(sensorDevices)) {
        device->device_disconnect();
        delete device;
    }
    sensorDevices.clear();
    for (VisaDevice* device : qAsConst(visaDevices)) {
        device->close();
        delete device;
    }
    visaDevices.clear();
}
