#ifndef KVN_SENSOR_TESTS_LEGACYCALLS_H
#define KVN_SENSOR_TESTS_LEGACYCALLS_H

// The census's record of the calls the device classes make into the
// vkwmxz adapter: the linker sends each call through a wrapper
// (legacycalls.py writes them) that notes its name, arguments and status.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <initializer_list>

namespace legacycalls {

// Receives each call, as text, on the thread that called start(); calls of
// other threads (the driver's callbacks) are not noted. Null stops.
void start(std::function<void(const QString&)> sink);

// A call made inside another one (the adapter calling itself) is not noted.
class CallScope
{
public:
    CallScope();
    ~CallScope();
    bool outermost() const { return m_outermost; }

private:
    bool m_outermost;
};

QString argument(int32_t v);
QString argument(int16_t v);
QString argument(double v);
QString argument(const char* v);
// Output buffers and data blocks: only that one was passed.
template <class T>
QString argument(T* v)
{
    return v ? QStringLiteral("&") : QStringLiteral("null");
}

void note(const char* name, std::initializer_list<QString> arguments, int32_t status);

} // namespace legacycalls

#endif
