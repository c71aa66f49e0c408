#ifndef KVN_FOUNDATION_PENDINGEDITFINISHER_H
#define KVN_FOUNDATION_PENDINGEDITFINISHER_H

#include <QObject>

class QWidget;

// What runs is what the screen shows. A shortcut (F10, Ctrl+S, ...), a
// button that takes no focus and a window's close move no focus, so the
// field being typed in has not finished its edit when the action reads the
// window's state. While it lives, this finishes the focused field's pending
// edit before any of them reaches its slot, exactly as leaving the field
// would: taken, held inside the limits, or refused with the field restored.
// The one place that decides it, for every road and every window.
class PendingEditFinisher : public QObject
{
public:
    explicit PendingEditFinisher(QObject* parent = nullptr);
    ~PendingEditFinisher() override;
    PendingEditFinisher(const PendingEditFinisher&) = delete;
    PendingEditFinisher& operator=(const PendingEditFinisher&) = delete;

    bool eventFilter(QObject* object, QEvent* event) override;

private:
    // Finishes the field's pending edit, if any, as its focus-out would.
    static void finishEditOf(QWidget* field);
};

#endif
