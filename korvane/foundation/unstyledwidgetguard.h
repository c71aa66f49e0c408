#ifndef KVN_FOUNDATION_UNSTYLEDWIDGETGUARD_H
#define KVN_FOUNDATION_UNSTYLEDWIDGETGUARD_H

#include <QObject>

// While it lives, no widget that is not yet styled answers a style change.
// A form placed in its container gets one for every part, though the style
// stays the application's, the one each part was made under; answering one
// measures the part anew (a combo box builds its whole popup list). A widget
// is styled when first shown, and a popup made later takes the style it
// finds then.
class UnstyledWidgetGuard : public QObject
{
public:
    UnstyledWidgetGuard();
    ~UnstyledWidgetGuard() override;
    UnstyledWidgetGuard(const UnstyledWidgetGuard&) = delete;
    UnstyledWidgetGuard& operator=(const UnstyledWidgetGuard&) = delete;

    bool eventFilter(QObject* object, QEvent* event) override;
};

#endif
