/*
 * Answers a view's questions about a list of sensor entries straight from that list, without
 * building tree nodes. An index carries its level in its internal id, and parent(), rowCount() and
 * data() decide by it. A view gets its indexes from index(), reads cells through data() and
 * flags(), and writes the enabled box through setData(). Because the ids encode rows, replacing
 * the list has to reset the model.
 */
#include "management/cinstrmodel.h"

#include <QSize>

namespace {

constexpr int kDetailLines = 4;
constexpr int kColumns = 4;
// Editor types of the cells: plain text and the enabled check box.
constexpr int kPlainText = 2;
constexpr int kCheckBox = 6;

// Sensor rows have id 0; a detail line has its sensor's row plus one, so that row 0 can be told
// from "no parent".
bool isDetail(const QModelIndex& index)
{
    return index.internalId() != 0;
}

} // namespace

CInstrModel::CInstrModel(QObject* parent)
    : QAbstractItemModel(parent)
{
}

QModelIndex CInstrModel::index(int row, int column, const QModelIndex& parent) const
{
    if (row < 0 || column < 0)
        return QModelIndex();
    if (parent.isValid()) {
        // Detail lines have no children of their own. Column 1 of a detail line still gets a valid
        // index, but data() returns nothing for it.
        if (isDetail(parent) || row >= kDetailLines || column > 1)
            return QModelIndex();
        // A detail line under the sensor in row 3 gets id 4, and parent() turns 4 back into row 3.
        return createIndex(row, column, quintptr(parent.row()) + 1);
    }
    // Rows past the list are answered too; data() gives nothing for them.
    return createIndex(row, column, quintptr(0));
}

QModelIndex CInstrModel::parent(const QModelIndex& child) const
{
    if (!child.isValid() || !isDetail(child))
        return QModelIndex();
    return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int CInstrModel::rowCount(const QModelIndex& parent) const
{
    // By Qt's convention only column 0 of a row has children.
    if (parent.column() > 0)
        return 0;
    if (!parent.isValid())
        return m_list.size();
    return isDetail(parent) ? 0 : kDetailLines;
}

int CInstrModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 1 : kColumns;
}

QVariant CInstrModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    if (isDetail(index)) {
        const int top = int(index.internalId() - 1);
        // An index can outlast the list it was made for, so the sensor row taken from the id is
        // checked before it is used.
        if (top >= m_list.size() || index.column() != 0)
            return QVariant();
        if (role == EditorTypeRole)
            return kPlainText;
        if (role != Qt::DisplayRole)
            return QVariant();
        const VisaSensorEntry& e = m_list.at(top);
        switch (index.row()) {
        case 0: return QStringLiteral("User Name\t") + e.customName;
        case 1: return QStringLiteral("Resource\t") + e.resourceString();
        case 2: return QStringLiteral("Options\t") + e.options;
        case 3: return QStringLiteral("Firmware\t") + e.firmware;
        default: return QVariant();
        }
    }
    if (index.row() >= m_list.size())
        return QVariant();
    const VisaSensorEntry& e = m_list.at(index.row());
    switch (index.column()) {
    case 0:
        if (role == Qt::DisplayRole)
            return e.type + QStringLiteral(", ") + e.serial;
        break;
    case 1:
        if (role == Qt::DisplayRole)
            return QString();
        // The box has no display text; its state travels in the edit role, and the editor type
        // tells the delegate to draw a check box.
        if (role == Qt::EditRole)
            return e.enabled;
        if (role == EditorTypeRole)
            return kCheckBox;
        return QVariant();
    case 2:
        if (role == Qt::DisplayRole)
            return e.interface == VisaSensorEntry::Lan ? QStringLiteral("VXI-11") : QStringLiteral("USB-TMC");
        break;
    case 3:
        if (role == Qt::DisplayRole)
            return e.comment;
        break;
    default: return QVariant();
    }
    return role == EditorTypeRole ? QVariant(kPlainText) : QVariant();
}

bool CInstrModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    // Writes that do not concern the box are dropped but answered with true; false means a row
    // past the list.
    if (!index.isValid() || isDetail(index))
        return true;
    if (index.row() >= m_list.size())
        return false;
    if (role != Qt::EditRole || index.column() != 1)
        return true;
    const bool enabled = value.toInt() != 0;
    VisaSensorEntry& e = m_list[index.row()];
    // An unchanged value sends no signal, so listeners do not react to a repeated write.
    if (e.enabled != enabled) {
        e.enabled = enabled;
        // The empty role list tells views that any role may have changed.
        emit dataChanged(index, index, QVector<int>());
    }
    return true;
}

QVariant CInstrModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::ToolTipRole))
        return QVariant();
    // For each column, the heading comes first and the tool tip second.
    static const char* const texts[kColumns][2] = {{"Sensor", "Host name or device name"},
                                                   {"  ", "Instrument is enabled"},
                                                   {"Interface", "Interface"},
                                                   {"Comment", "Optional comment"}};
    if (section < 0 || section >= kColumns)
        return QVariant();
    return tr(texts[section][role == Qt::DisplayRole ? 0 : 1]);
}

Qt::ItemFlags CInstrModel::flags(const QModelIndex& index) const
{
    // Detail lines have no flags: they cannot be selected or edited.
    if (!index.isValid() || isDetail(index) || index.column() >= kColumns || index.row() >= m_list.size())
        return Qt::NoItemFlags;
    if (index.column() == 1)
        return Qt::ItemIsEnabled | Qt::ItemIsEditable;
    return Qt::ItemIsEnabled;
}

QSize CInstrModel::span(const QModelIndex& index) const
{
    return isDetail(index) ? QSize(1, 1) : QSize(120, 1);
}

void CInstrModel::setList(const QList<VisaSensorEntry>& list)
{
    // The reset makes views drop their indexes, whose ids refer to rows of the old list.
    beginResetModel();
    m_list = list;
    endResetModel();
}
