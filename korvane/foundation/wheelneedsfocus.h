#ifndef KVN_FOUNDATION_WHEELNEEDSFOCUS_H
#define KVN_FOUNDATION_WHEELNEEDSFOCUS_H

#include <QObject>

// While it lives, the mouse wheel over a combo box, a spin box or a number
// field that has no focus scrolls what holds it (a settings panel) instead
// of changing the choice under the pointer; a click or Tab gives the box
// the focus first.
class WheelNeedsFocus : public QObject
{
public:
    WheelNeedsFocus();
    ~WheelNeedsFocus() override;
    WheelNeedsFocus(const WheelNeedsFocus&) = delete;
    WheelNeedsFocus& operator=(const WheelNeedsFocus&) = delete;

    bool eventFilter(QObject* object, QEvent* event) override;
};

#endif
