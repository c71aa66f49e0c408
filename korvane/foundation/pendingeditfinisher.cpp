#include "foundation/pendingeditfinisher.h"

#include "foundation/qtnumericedit.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QShortcut>

namespace {

// Whether the event starts an action that may read the window's state.
bool startsAnAction(QObject* object, QEvent* event, QWidget* focus)
{
    switch (event->type()) {
    case QEvent::Shortcut:
        // A menu's or a button's shortcut, a QShortcut's: the key press
        // went to the shortcut map, never to the field.
        return true;
    case QEvent::MouseButtonRelease: {
        // A button clicked without taking the focus (tool-bar buttons,
        // tool buttons) acts on the release.
        auto* button = qobject_cast<QAbstractButton*>(object);
        return button && button != focus && !focus->isAncestorOf(button);
    }
    case QEvent::Close: {
        // A window closing (the program's exit too) keeps what it shows. A
        // menu closes on a click elsewhere, and a window that closes on its
        // own (a splash) is not where the user types.
        auto* window = qobject_cast<QWidget*>(object);
        return window && window->windowType() != Qt::Popup && (window == focus || window->isAncestorOf(focus));
    }
    default:
        return false;
    }
}

// An action whose edit turned it off does not run: the user could not have
// reached it with the value the field now shows.
bool turnedOff(QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object))
        return !action->isEnabled();
    if (auto* shortcut = qobject_cast<QShortcut*>(object))
        return !shortcut->isEnabled();
    return false;
}

} // namespace

PendingEditFinisher::PendingEditFinisher(QObject* parent)
    : QObject(parent)
{
    QCoreApplication::instance()->installEventFilter(this);
}

PendingEditFinisher::~PendingEditFinisher()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool PendingEditFinisher::eventFilter(QObject* object, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::Shortcut && type != QEvent::MouseButtonRelease && type != QEvent::Close)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (!focus || !startsAnAction(object, event, focus))
        return false;
    finishEditOf(focus);
    return type == QEvent::Shortcut && turnedOff(object);
}

void PendingEditFinisher::finishEditOf(QWidget* field)
{
    if (!field)
        return;
    auto* line = qobject_cast<QLineEdit*>(field);
    // A spin box types into a line edit of its own, which may hold the focus.
    auto* spin = qobject_cast<QAbstractSpinBox*>(line ? field->parentWidget() : field);
    if (spin) {
        if (!line)
            line = spin->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
        if (!line || !line->isModified())
            return;
        spin->interpretText();
        emit spin->editingFinished();
        line->setModified(false);
        return;
    }
    if (!line)
        return;
    if (auto* number = qobject_cast<QtNumericEdit*>(line)) {
        if (!number->hasPendingEdit())
            return;
    } else if (!line->isModified() || !line->hasAcceptableInput()) {
        return;
    }
    // The signal the field's focus-out gives: the field's own slot and
    // whatever else listens (a table's editor, a bound form) take it.
    emit line->editingFinished();
    line->setModified(false);
}
