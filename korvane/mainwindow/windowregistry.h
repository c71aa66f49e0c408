#ifndef KVN_MAINWINDOW_WINDOWREGISTRY_H
#define KVN_MAINWINDOW_WINDOWREGISTRY_H

#include "windowbase/visasensorentry.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

class BaseDlg;
class CSensorDb;
class QWidget;

// What the main window hands to a window factory: the parent and the shared
// objects some windows need. A factory takes what its window needs and
// leaves the rest.
struct WindowContext {
    QWidget* parent = nullptr;
    CSensorDb* sensorDb = nullptr;
    QList<VisaSensorEntry>* visaEntries = nullptr;
};

// Returns the new window, or nullptr when it cannot be made (for instance
// when the context lacks what the window needs).
using WindowFactory = std::function<BaseDlg*(const WindowContext&)>;

// The part of the program a window belongs to, as the start options name it:
// "--NO-<name>" leaves the window out; a window of an opt-in module is made
// only with "--WITH-<name>". A window without a module is always made.
struct WindowModule {
    QString name;
    bool optIn = false;
};

// Which modules a start switches off or on, from the options in their order
// and the module store.
class WindowModuleSwitches
{
public:
    // "--NO-<name>".
    void switchOff(const QString& name) { m_off.insert(name); }
    // "--WITH-<name>": takes an opt-in module in.
    void switchOn(const QString& name) { m_on.insert(name); }
    // "--CLASSIC-QZ": every module out, including opt-in ones taken in
    // before; a later "--WITH-" takes one in again.
    void switchAllOff()
    {
        m_allOff = true;
        m_on.clear();
    }
    bool isOn(const WindowModule& module) const;

private:
    QSet<QString> m_off;
    QSet<QString> m_on;
    bool m_allOff = false;
};

// The window classes the main window can create, by class name, in the order
// it creates them, each with the module that switches it. Each subsystem
// adds its windows with one line, so the main window needs no window
// headers; the list exists here alone, and the tests that go through the
// windows take it from here.
class WindowRegistry
{
public:
    // A second factory for the same name replaces the first one's factory
    // (tests put stand-ins in place of windows); place and module stay. An
    // empty factory is ignored.
    void add(const QString& className, WindowFactory factory, WindowModule module = WindowModule());
    // Takes a window out of the program (a test leaves it out).
    void remove(const QString& className);
    bool contains(const QString& className) const;
    // nullptr when the name is unknown or the factory fails (returns
    // nullptr or throws).
    BaseDlg* create(const QString& className, const WindowContext& context) const;
    // The registered names, in the order of their first registration.
    QStringList classNames() const;
    // Those a start with these switches creates, in order.
    QStringList classNames(const WindowModuleSwitches& switches) const;
    // The module that switches the window (none for an unknown name).
    WindowModule module(const QString& className) const;

private:
    struct Entry {
        QString className;
        WindowFactory factory;
        WindowModule module;
    };
    const Entry* find(const QString& className) const;

    QList<Entry> m_entries;
};

// The factory of every window whose constructor is the usual
// (QWidget* parent, Qt::WindowFlags): the context's parent and no flags.
template <class Window>
BaseDlg* makeStandardWindow(const WindowContext& context)
{
    return new Window(context.parent, Qt::WindowFlags());
}

// Registers the windows that exist in the program, in the order the main
// window creates them; defined beside the window headers it needs
// (windowclasses.cpp).
void registerBuiltInWindows(WindowRegistry& registry);

#endif
