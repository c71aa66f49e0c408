/*
 * Filters the events of the whole application for as long as the guard lives and swallows style
 * changes sent to widgets not yet polished.
 */
#include "foundation/unstyledwidgetguard.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

UnstyledWidgetGuard::UnstyledWidgetGuard()
{
    // The application object must exist before the guard is made and outlive it.
    QCoreApplication::instance()->installEventFilter(this);
}

UnstyledWidgetGuard::~UnstyledWidgetGuard()
{
    QCoreApplication::instance()->removeEventFilter(this);
}

bool UnstyledWidgetGuard::eventFilter(QObject* object, QEvent* event)
{
    // Returning true stops the event before the widget sees it. The isWidgetType() test must come
    // before the static_cast, as the filter receives events for plain QObjects too.
    return event->type() == QEvent::StyleChange && object->isWidgetType()
        && !static_cast<QWidget*>(object)->testAttribute(Qt::WA_WState_Polished);
}
