/*
 * Draws and edits table cells by an editor type that the model gives for each cell. For painting,
 * renderCell() sets up one hidden widget per type, renders it into a pixmap and keeps that in a
 * process-wide cache together with values it was drawn from. Editing runs from createEditor() to
 * commitAndCloseEditor(), which has the view store the value through setModelData(). Spin and
 * numeric editors also write to the model while still open, when the event handler's timer runs
 * out. The position of the latest editor is kept per delegate, so that restoreViewFocus() can
 * return to it after a model change.
 */
#include "management/clistdelegate.h"

#include "foundation/qtnumericedit.h"
#include "foundation/qtrichtextpushbutton.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QHash>
#include <QLineEdit>
#include <QMouseEvent>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>

namespace {

// One drawn cell: the pixmap and the values renderCell() compares to decide whether it may be used
// again.
struct CachedCell {
    int type = -1;
    QPixmap pixmap;
    QRect rect;
    QVariant edit;
    QVariant display;
    QVariant role257;
    QVariant role258;
    Qt::ItemFlags flags;
};

// Shared by every delegate of the process, under one lock.
struct CellCache {
    QMutex mutex;
    QHash<QString, CachedCell> cells;
    // The application style sheet the pictures were drawn under; paint() empties the cache when it
    // changes.
    QString styleSheet;
};

CellCache& cellCache()
{
    static CellCache cache;
    return cache;
}

// GUI thread only, like the delegates.
QHash<const CListDelegate*, CListDelegate::EditorRef>& editorRefs()
{
    static QHash<const CListDelegate*, CListDelegate::EditorRef> refs;
    return refs;
}

// Gives -1 when the model has no editor type for the cell or one that is not a number; callers
// then fall back to the standard delegate.
int editorType(const QModelIndex& index)
{
    const QVariant v = index.data(CListDelegate::EditorTypeRole);
    bool ok = false;
    const int type = v.toInt(&ok);
    return v.isValid() && ok ? type : -1;
}

// Types 0 to 7 except plain text are drawn from the hidden widgets; the rest go to
// QStyledItemDelegate.
bool isCustomPainted(int type)
{
    return type >= 0 && type <= 7 && type != CListDelegate::PlainText;
}

// "text#rrggbb": the item text and, when given, its colour.
struct ComboItem {
    QString text;
    QColor color;
};

// Splits at "|" and then at the first "#" of each part: "On#00ff00|Off" gives "On" in green and
// "Off" with an invalid colour, which callers take as no colour.
QList<ComboItem> comboItems(const QString& list)
{
    QList<ComboItem> items;
    for (const QString& part : list.split(QLatin1Char('|'))) {
        ComboItem item;
        const int hash = part.indexOf(QLatin1Char('#'));
        item.text = hash < 0 ? part : part.left(hash);
        if (hash >= 0)
            item.color = QColor(QLatin1Char('#') + part.mid(hash + 1));
        items << item;
    }
    return items;
}

// Used for both the drawn cell and the live editor, so that the two show a number in the same
// format.
void setUpNumeric(QtNumericEdit* edit, const QModelIndex& index)
{
    edit->setup(index.data(CListDelegate::MinimumRole).toDouble(), index.data(CListDelegate::MaximumRole).toDouble(),
                index.data(Qt::EditRole).toDouble(), index.data(CListDelegate::DecimalsRole).toInt(),
                index.data(CListDelegate::UnitRole).toString(), true);
    edit->setExponentFormat(index.data(CListDelegate::ExponentRole).toInt() == 1);
}

} // namespace

// Turns a burst of wheel steps or clicks into a single update, sent once the input has been quiet
// for kIntervalMs.
CSpinEventHandler::CSpinEventHandler()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &CSpinEventHandler::update);
}

CSpinEventHandler::~CSpinEventHandler()
{
    m_timer.stop();
}

bool CSpinEventHandler::eventFilter(QObject* watched, QEvent* event)
{
    // Starting a running timer restarts it, so each further step puts the update off again.
    if (event->type() == QEvent::Wheel || event->type() == QEvent::MouseButtonRelease)
        m_timer.start();
    // The base class does not consume the event, so the editor still handles the wheel or click
    // itself.
    return QObject::eventFilter(watched, event);
}

// Ignores the first request to hide after updateEditorGeometry() has opened the popup; the flag is
// then cleared, and the next request closes it.
void TableCombo::hidePopup()
{
    if (!popupOpenedByDelegate)
        QComboBox::hidePopup();
    popupOpenedByDelegate = false;
}

CListDelegate::CListDelegate(QAbstractItemView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    m_handler = new CSpinEventHandler;
    // The model is taken once, here, so the view must have its model before the delegate is made;
    // a model set on the view later is not followed.
    m_model = view->model();
    if (m_model)
        connect(m_model, &QAbstractItemModel::dataChanged, this, &CListDelegate::restoreViewFocus);
    // These widgets are never shown. They are the stamps renderCell() sets up anew for each cell
    // it draws.
    m_button = new QPushButton(QStringLiteral("?"), view);
    m_richButton = new QtRichTextPushButton(view);
    m_spin = new QSpinBox(view);
    m_combo = new QComboBox(view);
    m_numeric = new QtNumericEdit(view);
    m_line = new QLineEdit(view);
    m_check = new QCheckBox(view);
    for (QWidget* w : {static_cast<QWidget*>(m_button), static_cast<QWidget*>(m_richButton),
                       static_cast<QWidget*>(m_spin), static_cast<QWidget*>(m_combo),
                       static_cast<QWidget*>(m_numeric), static_cast<QWidget*>(m_line),
                       static_cast<QWidget*>(m_check)})
        w->hide();
    view->setMouseTracking(true);
}

CListDelegate::~CListDelegate()
{
    // The cache outlives the delegate, so this view's pictures have to be removed by hand.
    clearCachedEditors();
    // The handler was created without a parent, so nothing else deletes it.
    delete m_handler;
    // A later delegate at the same address must not find this one's editor.
    editorRefs().remove(this);
}

CListDelegate::EditorRef& CListDelegate::editorRef() const
{
    // Looking up a delegate that has no entry yet creates a blank one. The table lies outside the
    // object, so const methods such as createEditor() can change it.
    return editorRefs()[this];
}

QString CListDelegate::cacheKey(const QModelIndex& index) const
{
    if (!index.isValid())
        return QString();
    // Row 2, column 1 of a view named "list" gives "list:2:1". The accessible name is what keeps
    // the cells of different views apart, so each view needs its own.
    return QStringLiteral("%1:%2:%3").arg(m_view->accessibleName()).arg(index.row()).arg(index.column());
}

int CListDelegate::cachedCellCount()
{
    CellCache& c = cellCache();
    QMutexLocker lock(&c.mutex);
    return c.cells.size();
}

bool CListDelegate::isCellCached(const QString& key)
{
    CellCache& c = cellCache();
    QMutexLocker lock(&c.mutex);
    return c.cells.contains(key);
}

void CListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || !painter)
        return;
    {
        // The lock is held for this block only: renderCell() takes the same mutex, which is not
        // recursive, and would hang if it were still locked.
        CellCache& c = cellCache();
        QMutexLocker lock(&c.mutex);
        const QString sheet = qApp->styleSheet();
        if (sheet != c.styleSheet) {
            c.styleSheet = sheet;
            c.cells.clear();
        }
    }
    if (!isCustomPainted(editorType(index))) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    const QPixmap pixmap = renderCell(option, index);
    if (!pixmap.isNull())
        painter->drawPixmap(option.rect.topLeft(), pixmap);
    // The hover tint is painted over the finished picture and is not part of it, so moving the
    // mouse does not make a cell be drawn anew.
    if (option.state & QStyle::State_MouseOver) {
        QColor tint = option.palette.color(QPalette::Highlight);
        tint.setAlpha(100);
        painter->fillRect(option.rect, tint);
    }
}

QPixmap CListDelegate::renderCell(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid() || !m_button || !m_richButton || !m_spin || !m_combo || !m_numeric || !m_line || !m_check)
        return QPixmap();
    const QString key = cacheKey(index);
    CellCache& c = cellCache();
    // Held until the method returns, as the hidden widgets and the cache are used together.
    // Nothing called from here may use dropCachedCell() or another method that locks the cache.
    QMutexLocker lock(&c.mutex);
    CachedCell cell;
    cell.type = editorType(index);
    cell.rect = option.rect;
    cell.flags = index.flags();
    cell.edit = index.data(Qt::EditRole);
    cell.display = index.data(Qt::DisplayRole);
    cell.role257 = index.data(MinimumRole);
    cell.role258 = index.data(MaximumRole);
    const auto found = c.cells.constFind(key);
    // All the stored values must match. The rectangle includes the position, so a cell that has
    // been scrolled is drawn again.
    if (found != c.cells.constEnd() && found->type == cell.type && found->rect == cell.rect
        && found->flags == cell.flags && found->edit == cell.edit && found->display == cell.display
        && found->role257 == cell.role257 && found->role258 == cell.role258)
        return found->pixmap;

    QWidget* widget = nullptr;
    switch (cell.type) {
    case Spin:
        // The range goes first: the spin box clamps a value to its range, which is still that of
        // the cell drawn before.
        m_spin->setRange(cell.role257.toInt(), cell.role258.toInt());
        m_spin->setValue(cell.edit.toInt());
        widget = m_spin;
        break;
    case Combo: {
        m_combo->clear();
        const QList<ComboItem> items = comboItems(cell.role257.toString());
        const int current = cell.edit.toInt();
        QString sheet = c.styleSheet;
        // A closed combo box shows just its current item, so only that one is inserted. An index
        // outside the list leaves the box empty.
        if (current >= 0 && current < items.size()) {
            const ComboItem& item = items.at(current);
            // The mask removes the alpha byte that rgb() puts on top, and the padding keeps
            // leading zeros: opaque blue, 0xff0000ff, becomes "#0000ff".
            if (item.color.isValid())
                sheet += QStringLiteral("QComboBox { color: #%1; }")
                             .arg(item.color.rgb() & 0xFFFFFF, 6, 16, QLatin1Char('0'));
            m_combo->insertItem(0, item.text);
            m_combo->setCurrentIndex(0);
        }
        // Set even when the item has no colour, so that the colour of the cell drawn before does
        // not stay.
        m_combo->setStyleSheet(sheet);
        widget = m_combo;
        break;
    }
    case Numeric:
        setUpNumeric(m_numeric, index);
        widget = m_numeric;
        break;
    case Button:
        m_button->setText(cell.display.toString());
        widget = m_button;
        break;
    case RichButton:
        m_richButton->setHtml(cell.display.toString());
        widget = m_richButton;
        break;
    case Check:
        m_check->setChecked(cell.edit.toInt() != 0);
        m_check->setText(index.data(CheckTextRole).toString());
        widget = m_check;
        break;
    case Line:
        m_line->setText(cell.edit.toString());
        widget = m_line;
        break;
    default: return QPixmap();
    }
    widget->setGeometry(cell.rect);
    widget->setEnabled(cell.flags & Qt::ItemIsEnabled);
    // The widget alone, without the window background behind it, so the
    // cell keeps the view's own background.
    const qreal ratio = m_view->devicePixelRatioF();
    // The pixmap is sized in device pixels: a cell of 100 by 20 at ratio 2 gets 200 by 40, and the
    // ratio set on the pixmap makes it paint at 100 by 20 again.
    QPixmap pixmap(widget->size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    widget->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
    cell.pixmap = pixmap;
    c.cells.insert(key, cell);
    return cell.pixmap;
}

// Makes the next paint draw the cell anew. It takes the cache lock itself, so the caller must not
// hold it.
void CListDelegate::dropCachedCell(const QModelIndex& index) const
{
    if (!index.isValid())
        return;
    const QString key = cacheKey(index);
    CellCache& c = cellCache();
    QMutexLocker lock(&c.mutex);
    c.cells.remove(key);
}

// Removes this view's pictures from the shared cache; live editors are not touched.
void CListDelegate::clearCachedEditors()
{
    const QString name = m_view ? m_view->accessibleName() : QString();
    // Without a name, the keys cannot be told from those of other unnamed views, so nothing is
    // removed.
    if (name.isEmpty())
        return;
    CellCache& c = cellCache();
    QMutexLocker lock(&c.mutex);
    for (auto it = c.cells.begin(); it != c.cells.end();) {
        // The part of the key before the first colon is the view's name.
        if (it.key().section(QLatin1Char(':'), 0, 0) == name)
            it = c.cells.erase(it);
        else
            ++it;
    }
}

QSize CListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!index.isValid())
        return QSize();
    // For combo boxes and buttons the hint is the hidden widget's present size, which renderCell()
    // sets to that of the cell it last drew with it.
    switch (editorType(index)) {
    case Combo: return m_combo->size();
    case Button: return m_button->size();
    case RichButton: return m_richButton->size();
    default: return QStyledItemDelegate::sizeHint(option, index);
    }
}

void CListDelegate::connectNumericEditor(QWidget* editor) const
{
    editor->setFocusPolicy(Qt::WheelFocus);
    editor->setFocus();
    // One handler serves all editors of the delegate. The unique connection keeps repeated edits
    // from adding up to several writes per timeout; commitAndCloseEditor() takes it away again.
    connect(m_handler, &CSpinEventHandler::update, this, &CListDelegate::updateNumEditData, Qt::UniqueConnection);
    editor->installEventFilter(m_handler);
}

QWidget* CListDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) const
{
    QWidget* editor = nullptr;
    switch (editorType(index)) {
    case Spin: {
        auto* spin = new TableSpin(parent);
        // As in renderCell(), the range must be set before the value, or the value is clamped to
        // the spin box's default range.
        spin->setRange(index.data(MinimumRole).toInt(), index.data(MaximumRole).toInt());
        spin->setValue(index.data(Qt::EditRole).toInt());
        connectNumericEditor(spin);
        connect(spin, &QSpinBox::editingFinished, this, &CListDelegate::commitAndCloseEditor);
        editor = spin;
        break;
    }
    case Combo: {
        auto* combo = new TableCombo(parent);
        combo->setFont(option.font);
        // The items live in a model of the combo box's own.
        auto* items = new QStandardItemModel(combo);
        for (const ComboItem& item : comboItems(index.data(MinimumRole).toString())) {
            auto* row = new QStandardItem(item.text);
            if (item.color.isValid())
                row->setForeground(item.color);
            items->appendRow(row);
        }
        combo->setModel(items);
        combo->setCurrentIndex(index.data(Qt::EditRole).toInt());
        // Connected after the model and the current item are set, because both can emit
        // currentIndexChanged and would end the edit before it began.
        connect(combo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                &CListDelegate::commitAndCloseEditor);
        editor = combo;
        break;
    }
    case Numeric: {
        auto* numeric = new QtNumericEdit(parent);
        setUpNumeric(numeric, index);
        connectNumericEditor(numeric);
        // QtNumericEdit::editingFinished is its own slot; the line edit's signal ends the edit.
        connect(static_cast<QLineEdit*>(numeric), &QLineEdit::editingFinished, this, &CListDelegate::commitAndCloseEditor);
        editor = numeric;
        break;
    }
    case Button:
    case RichButton: {
        QWidget* button = nullptr;
        if (editorType(index) == Button) {
            auto* b = new QPushButton(index.data(Qt::DisplayRole).toString(), parent);
            connect(b, &QPushButton::clicked, this, &CListDelegate::slot_button_clicked);
            button = b;
        } else {
            auto* b = new QtRichTextPushButton(parent);
            b->setHtml(index.data(Qt::DisplayRole).toString());
            connect(b, &QtRichTextPushButton::clicked, this, &CListDelegate::slot_button_clicked);
            button = b;
        }
        // The click slot learns nothing but the sender, so the button itself carries the cell's
        // position.
        button->setProperty("p_row", index.row());
        button->setProperty("p_col", index.column());
        editor = button;
        break;
    }
    case Check: {
        auto* check = new QCheckBox(parent);
        check->setChecked(index.data(Qt::EditRole).toInt() != 0);
        check->setText(index.data(CheckTextRole).toString());
        check->setFocusPolicy(Qt::WheelFocus);
        check->setFocus();
        // Connected last, so that setting the initial state does not commit and close the editor.
        connect(check, &QCheckBox::stateChanged, this, &CListDelegate::commitAndCloseEditor);
        editor = check;
        break;
    }
    case Line: {
        auto* line = new QLineEdit(parent);
        line->setText(index.data(Qt::EditRole).toString());
        line->setFocus();
        connect(line, &QLineEdit::editingFinished, this, &CListDelegate::commitAndCloseEditor);
        editor = line;
        break;
    }
    // No editor is returned for plain text, so the view opens none.
    case PlainText: break;
    default: editor = QStyledItemDelegate::createEditor(parent, option, index); break;
    }
    // Noted for updateNumEditData() and restoreViewFocus(), which have no index of their own. This
    // happens for each call, also when no editor was made.
    EditorRef& ref = editorRef();
    ref.column = index.column();
    ref.row = index.row();
    ref.editor = editor;
    return editor;
}

void CListDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const int type = editorType(index);
    switch (type) {
    case Spin:
        if (auto* spin = qobject_cast<QSpinBox*>(editor))
            spin->setValue(index.data(Qt::EditRole).toInt());
        return;
    case Combo:
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            combo->setCurrentIndex(index.data(Qt::EditRole).toInt());
        return;
    case Numeric:
        if (auto* numeric = qobject_cast<QtNumericEdit*>(editor))
            numeric->setVal(index.data(Qt::EditRole).toDouble());
        return;
    case Check:
        if (auto* check = qobject_cast<QCheckBox*>(editor)) {
            // Without the blocker, loading a changed state would emit stateChanged, which commits
            // and closes the editor.
            const QSignalBlocker quiet(check);
            check->setChecked(index.data(Qt::EditRole).toInt() != 0);
            check->setText(index.data(CheckTextRole).toString());
        }
        return;
    case Line:
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->setText(index.data(Qt::EditRole).toString());
        return;
    case PlainText:
    case Button:
    // A button's caption is set when it is created and it holds no value, so there is nothing to
    // load.
    case RichButton: return;
    default: QStyledItemDelegate::setEditorData(editor, index);
    }
}

void CListDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    QVariant value;
    switch (editorType(index)) {
    case Spin:
        if (auto* spin = qobject_cast<QSpinBox*>(editor)) {
            // Takes in typed text the spin box has not yet parsed, so that value() matches what
            // the user sees.
            spin->interpretText();
            value = spin->value();
        }
        break;
    case Combo:
        if (auto* combo = qobject_cast<QComboBox*>(editor))
            value = combo->currentIndex();
        break;
    case Numeric:
        if (auto* numeric = qobject_cast<QtNumericEdit*>(editor))
            value = numeric->doubleValue();
        break;
    case Check:
        if (auto* check = qobject_cast<QCheckBox*>(editor))
            value = check->isChecked();
        break;
    case Line:
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            value = line->text();
        break;
    case PlainText:
    case Button:
    case RichButton: return;
    default: QStyledItemDelegate::setModelData(editor, model, index); return;
    }
    // The value stays invalid when the editor is not of the kind the cell's type calls for; the
    // model is then left alone.
    if (!value.isValid() || !model)
        return;
    // Dropped before the write, so a repaint set off by the write cannot find the old picture. The
    // cache lock is free again by the time the model sends its signals.
    dropCachedCell(index);
    model->setData(index, value, Qt::EditRole);
}

void CListDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                         const QModelIndex& index) const
{
    // The editor now covers the cell; removing the picture makes the cell be drawn anew once the
    // editor is gone.
    dropCachedCell(index);
    if (!editor)
        return;
    editor->setGeometry(option.rect);
    if (auto* combo = qobject_cast<TableCombo*>(editor)) {
        // The flag must be set before the popup opens, so that hidePopup() already sees it when
        // the first request to hide arrives.
        combo->popupOpenedByDelegate = true;
        combo->showPopup();
    }
}

bool CListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                const QModelIndex& index)
{
    if (!model || !index.isValid() || !event)
        return false;
    const int type = editorType(index);
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        // Covers a click on a painted button, where no editor exists; a live button editor reports
        // through slot_button_clicked() instead.
        if (type == Button || type == RichButton)
            emit button_clicked(index.row(), index.column());
        // A painted check box toggles without an editor: 0 becomes 1, and any other value becomes
        // 0.
        if (type == Check)
            model->setData(index, index.data(Qt::EditRole).toInt() == 0 ? 1 : 0, Qt::EditRole);
        emit clicked(index);
        // Returning false leaves the event to the view, which goes on with its own handling of the
        // click.
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::RightButton)
            return false;
        // A right click borrows an editor just to show its context menu; it is made with default
        // style options and never placed over the cell.
        QWidget* editor = createEditor(m_view->viewport(), QStyleOptionViewItem(), index);
        if (editor) {
            QContextMenuEvent menu(QContextMenuEvent::Mouse, mouse->pos(), mouse->globalPos());
            QCoreApplication::sendEvent(editor, &menu);
            mouse->accept();
            // sendEvent() returns only after the editor has handled the event, so the editor can
            // be deleted here.
            delete editor;
        }
        return true;
    }
    Q_UNUSED(option);
    return false;
}

// Works only as a slot, since it learns from sender() which editor is done.
void CListDelegate::commitAndCloseEditor()
{
    auto* editor = qobject_cast<QWidget*>(sender());
    // Cut before anything else, so a timer still running cannot write the value again after the
    // commit.
    disconnect(m_handler, &CSpinEventHandler::update, this, &CListDelegate::updateNumEditData);
    if (!editor)
        return;
    // The commit has to come first: it makes the view call setModelData() while the editor still
    // exists, and closing then releases the editor. NoHint keeps the view from moving on to
    // another cell.
    emit commitData(editor);
    emit closeEditor(editor, QAbstractItemDelegate::NoHint);
}

// Writes the value of the open spin or numeric editor to the model without closing it, so the
// model follows the wheel and the arrow buttons.
void CListDelegate::updateNumEditData()
{
    const EditorRef& ref = editorRef();
    QWidget* editor = ref.editor.data();
    if (!editor || !m_model)
        return;
    double value = 0;
    if (auto* numeric = qobject_cast<QtNumericEdit*>(editor))
        value = numeric->doubleValue();
    else if (auto* spin = qobject_cast<TableSpin*>(editor))
        value = spin->value();
    else
        return;
    // No parent is given, so the noted row and column always mean a top-level cell.
    const QModelIndex index = m_model->index(ref.row, ref.column);
    m_model->setData(index, value, Qt::EditRole);
    if (index.isValid())
        emit numValueChanged(ref.row, ref.column, value);
}

void CListDelegate::slot_button_clicked()
{
    QObject* button = sender();
    if (!qobject_cast<QPushButton*>(button) && !qobject_cast<QtRichTextPushButton*>(button))
        return;
    emit button_clicked(button->property("p_row").toInt(), button->property("p_col").toInt());
}

// Runs after each data change of the model and brings the last edited number cell back into view,
// reopening its editor if the change closed it.
void CListDelegate::restoreViewFocus()
{
    // A copy, because edit() below leads to createEditor(), which overwrites the stored entry.
    const EditorRef ref = editorRef();
    if (!m_model || !m_view)
        return;
    const QModelIndex index = m_model->index(ref.row, ref.column);
    // The noted cell may be gone from the model by now; then there is nothing to return to.
    if (!index.isValid())
        return;
    const int type = editorType(index);
    // Only number cells are stepped repeatedly; other types stay closed after a commit.
    if (type != Spin && type != Numeric)
        return;
    m_view->scrollTo(index);
    // Still open (the spin timer wrote its value): nothing to open again.
    if (ref.editor && ref.editor->isVisible())
        return;
    m_view->edit(index);
}
