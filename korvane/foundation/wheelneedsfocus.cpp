/*
 * Filters the events of the whole application for as long as one object lives, so the QApplication
 * must exist first. Polishing a guarded box takes the wheel out of its focus policy; a later wheel
 * event over it while unfocused is swallowed and handed to the nearest enclosing scroll area. A
 * box without a parent keeps its normal wheel handling.
 */
#include "foundation/wheelneedsfocus.h"

#include "foundation/qtnumericedit.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>

namespace {

QWidget* guardedBox(QObject* object)
{
    if (auto* combo = qobject_cast<QComboBox*>(object))
        return combo;
    if (auto* spin = qobject_cast<QAbstractSpinBox*>(object))
        return spin;
    if (auto* number = qobject_cast<QtNumericEdit*>(object))
        return number;
    return nullptr;
}

} // namespace

WheelNeedsFocus::WheelNeedsFocus()
{
    qApp->installEventFilter(this);
}

WheelNeedsFocus::~WheelNeedsFocus()
{
    qApp->removeEventFilter(this);
}

bool WheelNeedsFocus::eventFilter(QObject* object, QEvent* event)
{
    if (event->type() != QEvent::Wheel && event->type() != QEvent::Polish)
        return false;
    QWidget* box = guardedBox(object);
    if (!box)
        return false;
    if (event->type() == QEvent::Polish) {
        // The wheel alone must not give the box the focus it then acts on.
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (box->hasFocus() || !box->parentWidget())
        return false;
    // What scrolls around the box gets the wheel; without one, nothing.
    for (QWidget* w = box->parentWidget(); w; w = w->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(w)) {
            // The viewport is no guarded box, so this nested send passes the filter above and
            // scrolls the area.
            QApplication::sendEvent(area->viewport(), event);
            break;
        }
    }
    return true;
}
