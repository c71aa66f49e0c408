#ifndef KVN_MANAGEMENT_QCUSTOMTREEVIEW_H
#define KVN_MANAGEMENT_QCUSTOMTREEVIEW_H

#include <QTreeView>

// The tree of the connection list: mouse tracking for the delegate's hover
// tint, detail lines spanning the whole width.
class QCustomTreeView : public QTreeView
{
    Q_OBJECT
public:
    explicit QCustomTreeView(QWidget* parent = nullptr);

    // The index is not used; every detail line of every row is spanned.
    void spanDetailRows(const QModelIndex& index = QModelIndex());

protected:
    void focusOutEvent(QFocusEvent* event) override;
    bool event(QEvent* event) override;
};

#endif
