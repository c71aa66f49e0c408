/*
 * Keeps the creatable windows in one list and makes a window by running the factory stored under
 * its class name. Lookups go through find(), a linear scan for an exact match. The module switches
 * filter only the list of names: create() does not consult them, so a caller that honours the
 * start options takes its names from the filtered classNames().
 */
#include "mainwindow/windowregistry.h"

#include "foundation/tracer.h"
#include "windowbase/basedlg.h"

#include <exception>

bool WindowModuleSwitches::isOn(const WindowModule& module) const
{
    if (module.name.isEmpty())
        return true;
    // An opt-in module depends on m_on alone; switchAllOff() reaches it by emptying that set.
    if (module.optIn)
        return m_on.contains(module.name);
    return !m_allOff && !m_off.contains(module.name);
}

void WindowRegistry::add(const QString& className, WindowFactory factory, WindowModule module)
{
    if (!factory)
        return;
    for (auto& entry : m_entries) {
        if (entry.className == className) {
            entry.factory = std::move(factory);
            return;
        }
    }
    m_entries.append(Entry{className, std::move(factory), std::move(module)});
}

void WindowRegistry::remove(const QString& className)
{
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).className == className) {
            m_entries.removeAt(i);
            // add() keeps names unique, so the first match is the only one, and the loop never
            // goes on with shifted positions.
            return;
        }
    }
}

bool WindowRegistry::contains(const QString& className) const
{
    return find(className) != nullptr;
}

BaseDlg* WindowRegistry::create(const QString& className, const WindowContext& context) const
{
    const Entry* entry = find(className);
    if (!entry)
        return nullptr;
    // A window that cannot be made is left out; the program goes on without it.
    try {
        // A nullptr from the factory is passed on without a trace message; only exceptions are
        // logged.
        return entry->factory(context);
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
    for (const Entry& entry : m_entries)
        names << entry.className;
    return names;
}

QStringList WindowRegistry::classNames(const WindowModuleSwitches& switches) const
{
    QStringList names;
    for (const Entry& entry : m_entries)
        if (switches.isOn(entry.module))
            names << entry.className;
    return names;
}

WindowModule WindowRegistry::module(const QString& className) const
{
    const Entry* entry = find(className);
    return entry ? entry->module : WindowModule();
}

// The pointer leads into m_entries, so use it before the next add() or remove().
const WindowRegistry::Entry* WindowRegistry::find(const QString& className) const
{
    for (const Entry& entry : m_entries) {
        if (entry.className == className)
            return &entry;
    }
    return nullptr;
}
