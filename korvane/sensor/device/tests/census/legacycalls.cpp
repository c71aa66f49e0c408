#include "legacycalls.h"

#include <mutex>
#include <thread>

namespace legacycalls {
namespace {

thread_local int t_depth = 0;

struct Sink {
    std::mutex mutex;
    std::function<void(const QString&)> receive;
    std::thread::id thread;
};

Sink& sink()
{
    static Sink s;
    return s;
}

} // namespace

void start(std::function<void(const QString&)> receive)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.receive = std::move(receive);
    s.thread = std::this_thread::get_id();
}

CallScope::CallScope() : m_outermost(t_depth++ == 0) {}

CallScope::~CallScope()
{
    --t_depth;
}

QString argument(int32_t v)
{
    return QString::number(v);
}

QString argument(int16_t v)
{
    return QString::number(v);
}

QString argument(double v)
{
    return QString::number(v, 'g', 8);
}

QString argument(const char* v)
{
    return v ? QLatin1Char('"') + QString::fromLatin1(v) + QLatin1Char('"') : QStringLiteral("null");
}

void note(const char* name, std::initializer_list<QString> arguments, int32_t status)
{
    Sink& s = sink();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.receive || std::this_thread::get_id() != s.thread)
        return;
    QString text = QLatin1String(name) + QLatin1Char('(') + QStringList(arguments).join(QStringLiteral(", "))
                   + QLatin1Char(')');
    if (status != 0)
        text += QStringLiteral(" = 0x%1").arg(quint32(status), 8, 16, QLatin1Char('0'));
    s.receive(text);
}

} // namespace legacycalls

// The adapter's session opening calls its own vkwmxz_ functions, some of
// which a compiler may inline: the device's call to it is noted as one, and
// what it calls inside is not. Its wrapper goes by the C++ name the linker
// sees (CMakeLists.txt names it for --wrap too); a change of its signature
// fails the census's link.
extern "C" int32_t __real__Z17vkwmxzOpenSessionPKciiPiPcRKSt8functionIFviEE(
    const char* resource, int32_t idQuery, int32_t reset, int32_t* session, char* stateLog,
    const std::function<void(int32_t)>& reachable);

extern "C" int32_t __wrap__Z17vkwmxzOpenSessionPKciiPiPcRKSt8functionIFviEE(
    const char* resource, int32_t idQuery, int32_t reset, int32_t* session, char* stateLog,
    const std::function<void(int32_t)>& reachable)
{
    legacycalls::CallScope scope;
    const int32_t status = __real__Z17vkwmxzOpenSessionPKciiPiPcRKSt8functionIFviEE(resource, idQuery, reset, session,
                                                                                     stateLog, reachable);
    if (scope.outermost())
        legacycalls::note("vkwmxzOpenSession",
                          {legacycalls::argument(resource), legacycalls::argument(idQuery),
                           legacycalls::argument(reset), legacycalls::argument(session),
                           legacycalls::argument(stateLog)},
                          status);
    return status;
}
