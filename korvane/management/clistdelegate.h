#ifndef KVN_MANAGEMENT_CLISTDELEGATE_H
#define KVN_MANAGEMENT_CLISTDELEGATE_H

// A cell delegate that paints and edits each cell as the widget the model
// names for it in role 256 (spin box, combo box, numeric field, push
// buttons, check box, line edit). Cells are painted from pixmaps of hidden
// widgets, cached for all delegates of the process until the cell or the
// application style sheet changes.

#include <QComboBox>
#include <QModelIndex>
#include <QPixmap>
#include <QPointer>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVariant>

class QAbstractItemView;
class QCheckBox;
class QLineEdit;
class QPushButton;
class QtNumericEdit;
class QtRichTextPushButton;

// Restarts its timer on every wheel turn or mouse release of the editors it
// watches; when the timer runs out the delegate writes the value back.
class CSpinEventHandler : public QObject
{
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 500;
    CSpinEventHandler();
    ~CSpinEventHandler() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    QTimer& timer() { return m_timer; }

signals:
    void update();

private:
    QTimer m_timer;
};

class TableSpin : public QSpinBox
{
    Q_OBJECT
public:
    using QSpinBox::QSpinBox;
};

// The delegate opens the popup itself; the hide request that follows at once
// must not close it again.
class TableCombo : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void hidePopup() override;
    bool popupOpenedByDelegate = false;
};

class CListDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // Model roles the delegate reads.
    enum Role {
        EditorTypeRole = Qt::UserRole,   // editor type, see EditorType
        MinimumRole = Qt::UserRole + 1,  // or the item list of a combo box
        MaximumRole = Qt::UserRole + 2,
        UnitRole = Qt::UserRole + 3,
        DecimalsRole = Qt::UserRole + 4,
        ExponentRole = Qt::UserRole + 5,
        CheckTextRole = Qt::UserRole + 8,
    };
    enum EditorType { Spin = 0, Combo = 1, PlainText = 2, Numeric = 3, Button = 4, RichButton = 5, Check = 6, Line = 7 };

    // The editor the delegate created last; the pointer clears itself when
    // the editor goes away.
    struct EditorRef {
        int column = -1;
        int row = -1;
        QPointer<QWidget> editor;
    };

    // The view must have its model already.
    explicit CListDelegate(QAbstractItemView* view);
    ~CListDelegate() override;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    EditorRef& editorRef() const;
    QString cacheKey(const QModelIndex& index) const;
    CSpinEventHandler* spinEventHandler() const { return m_handler; }

    // Cell cache of the process (for tests and diagnostics).
    static int cachedCellCount();
    static bool isCellCached(const QString& key);

signals:
    void button_clicked(int iRow, int iColumn);
    void clicked(const QModelIndex& index);
    void numValueChanged(int row, int col, double Val);

public slots:
    void clearCachedEditors();
    void commitAndCloseEditor();
    void updateNumEditData();
    void slot_button_clicked();
    void restoreViewFocus();

private:
    QPixmap renderCell(const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void dropCachedCell(const QModelIndex& index) const;
    void connectNumericEditor(QWidget* editor) const;

    QAbstractItemView* m_view;
    QPushButton* m_button = nullptr;
    QtRichTextPushButton* m_richButton = nullptr;
    QSpinBox* m_spin = nullptr;
    QComboBox* m_combo = nullptr;
    QtNumericEdit* m_numeric = nullptr;
    QLineEdit* m_line = nullptr;
    QCheckBox* m_check = nullptr;
    QAbstractItemModel* m_model = nullptr;
    CSpinEventHandler* m_handler = nullptr;
};

#endif
