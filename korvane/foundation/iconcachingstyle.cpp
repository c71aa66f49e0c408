#include "foundation/iconcachingstyle.h"

#include <QWidget>

IconCachingStyle::IconCachingStyle(QStyle* base)
    : QProxyStyle(base)
{
}

QIcon IconCachingStyle::standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const
{
    // An option or a right-to-left widget can change the icon: those are
    // asked for each time.
    if (option || (widget && widget->layoutDirection() != Qt::LeftToRight))
        return QProxyStyle::standardIcon(icon, option, widget);
    const auto hit = m_icons.constFind(int(icon));
    if (hit != m_icons.constEnd())
        return *hit;
    const QIcon made = QProxyStyle::standardIcon(icon, option, widget);
    m_icons.insert(int(icon), made);
    return made;
}
