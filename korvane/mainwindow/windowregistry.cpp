#include "mainwindow/windowregistry.h"

#include "foundation/tracer.h"
#include "windowbase/basedlg.h"

#include <exception>

void WindowRegistry::add(const QString& className, WindowFactory factory)
{
    if (!factory)
        return;
    for (auto& entry : m_factories) {
        if (entry.first == className) {
            entry.second = std::move(factory);
            return;
        }
    }
    m_factories.append(qMakePair(className, std::move(factory)));
}

bool WindowRegistry::contains(const QString& className) const
{
    return find(className) != nullptr;
}

BaseDlg* WindowRegistry::create(const QString& className, const WindowContext& context) const
{
    const WindowFactory* factory = find(className);
    if (!factory)
        return nullptr;
    // A window that cannot be made is left out; the program goes on without it.
    try {
        return (*factory)(context);
    } catch (const std::exception& e) {
        Tracer::traceError(QStringLiteral("Cannot create window %1: %2").arg(className, QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Tracer::traceError(QStringLiteral("Cannot create window %1.").arg(className));
    }
    return nullptr;
}

QStringList WindowRegistry::classNames() const
{
    QStringList names;
    for (const auto& entry : m_factories)
        names << entry.first;
    return names;
}

const WindowFactory* WindowRegistry::find(const QString& className) const
{
    for (const auto& entry : m_factories) {
        if (entry.first == className)
            return &entry.second;
    }
    return nullptr;
}
