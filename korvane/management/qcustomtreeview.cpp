/*
 * Sets up a tree view that tracks the mouse, edits a cell as soon as it becomes current and drops
 * its selection when the focus leaves.
 */
#include "management/qcustomtreeview.h"

QCustomTreeView::QCustomTreeView(QWidget* parent)
    : QTreeView(parent)
{
    setMouseTracking(true);
    setEditTriggers(QAbstractItemView::CurrentChanged | QAbstractItemView::DoubleClicked
                    | QAbstractItemView::SelectedClicked | QAbstractItemView::AnyKeyPressed);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

void QCustomTreeView::spanDetailRows(const QModelIndex&)
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    // Two levels are walked: the children of each top-level row are spanned, the top rows keep
    // their columns. Detail lines added later need another call.
    for (int row = 0; row < m->rowCount(); ++row) {
        const QModelIndex top = m->index(row, 0);
        for (int line = 0; line < m->rowCount(top); ++line)
            setFirstColumnSpanned(line, top, true);
    }
}

void QCustomTreeView::focusOutEvent(QFocusEvent* event)
{
    QTreeView::focusOutEvent(event);
    clearSelection();
}

bool QCustomTreeView::event(QEvent* event)
{
    return QTreeView::event(event);
}
