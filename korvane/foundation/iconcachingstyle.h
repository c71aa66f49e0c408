#ifndef KVN_ICONCACHINGSTYLE_H
#define KVN_ICONCACHINGSTYLE_H

#include <QHash>
#include <QIcon>
#include <QProxyStyle>

// The application's style, unchanged, except that a standard icon is made
// once: every sub-window's system menu asks for the same few, and each one
// is read from several image files.
class IconCachingStyle : public QProxyStyle
{
public:
    explicit IconCachingStyle(QStyle* base);

    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option = nullptr,
                       const QWidget* widget = nullptr) const override;

private:
    mutable QHash<int, QIcon> m_icons;
};

#endif
