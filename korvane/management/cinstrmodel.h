#ifndef KVN_MANAGEMENT_CINSTRMODEL_H
#define KVN_MANAGEMENT_CINSTRMODEL_H

// The VISA connection list as a two-level tree: one row per sensor with four
// columns, and four detail lines under each. The model keeps its own copy
// of the list; only the enabled box (column 1) can be changed through it.

#include "windowbase/visasensorentry.h"

#include <QAbstractItemModel>

class CInstrModel : public QAbstractItemModel
{
    Q_OBJECT
public:
    // Roles the cell delegate reads (see CListDelegate).
    static constexpr int EditorTypeRole = Qt::UserRole;

    explicit CInstrModel(QObject* parent = nullptr);

    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QSize span(const QModelIndex& index) const override;

    void setList(const QList<VisaSensorEntry>& list);
    QList<VisaSensorEntry> list() const { return m_list; }

private:
    QList<VisaSensorEntry> m_list;
};

#endif
