#ifndef KVN_MAINWINDOW_WINDOWREGISTRY_H
#define KVN_MAINWINDOW_WINDOWREGISTRY_H

#include "windowbase/visasensorentry.h"

#include <QList>
#include <QPair>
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

// The window classes the main window can create, by class name. Each
// subsystem adds its windows with one line, so the main window needs no
// window headers; the main window decides which of them to create and in
// what order.
class WindowRegistry
{
public:
    // A second factory for the same name replaces the first; an empty
    // factory is ignored.
    void add(const QString& className, WindowFactory factory);
    bool contains(const QString& className) const;
    // nullptr when the name is unknown or the factory fails (returns
    // nullptr or throws).
    BaseDlg* create(const QString& className, const WindowContext& context) const;
    // The registered names, in the order of their first registration.
    QStringList classNames() const;

private:
    const WindowFactory* find(const QString& className) const;

    QList<QPair<QString, WindowFactory>> m_factories;
};

// The factory of every window whose constructor is the usual
// (QWidget* parent, Qt::WindowFlags): the context's parent and no flags.
template <class Window>
BaseDlg* makeStandardWindow(const WindowContext& context)
{
    return new Window(context.parent, Qt::WindowFlags());
}

// Registers the windows that exist in the program; defined beside the
// window headers it needs (windowclasses.cpp).
void registerBuiltInWindows(WindowRegistry& registry);

#endif
