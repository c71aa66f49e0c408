// The palette and the panel editor of the script window, and the run-time
// panels built from the editor's layout.
#include "scripting/editwidget.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrace.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "plots/cwidgetiqtrace.h"

#include <QDataStream>
#include <QDomNode>
#include <QDrag>
#include <QDragEnterEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QTableWidget>
#include <QTextEdit>

#include <cstdlib>

// Format name shared by the palette and the editor. The payload is a QPixmap followed by a QString
// with the element type, written by ItemList::elementData and read back in the same order by
// EditWidget::dropEvent; change both together.
const char* const kScriptElementMime = "kvn_scripting/element";

namespace {

// Pixels. Dropped boxes land on multiples of this, and drags move or resize in steps of it.
constexpr int kGrid = 20;
// Manhattan distance, exclusive: a press 4 across and 5 down from a corner grabs it, one 5 and 5
// away does not.
constexpr int kCornerReach = 10;
// Smallest box that a drag may leave behind; mouseMoveEvent refuses anything smaller.
constexpr int kMinWidth = 60;
constexpr int kMinHeight = 40;

const QString kMime = QString::fromLatin1(kScriptElementMime);

// Enter is shared by the palette and the editor.
void acceptElementEnter(QDragEnterEvent* event)
{
    if (event->mimeData()->hasFormat(kMime))
        event->accept();
    else
        event->ignore();
}

} // namespace

// ---------------------------------------------------------------- ItemList

ItemList::ItemList(QWidget* parent)
    : QListWidget(parent)
{
    setDragEnabled(true);
    setViewMode(QListView::IconMode);
    setIconSize(QSize(60, 60));
    setSpacing(10);
    setAcceptDrops(false);
}

void ItemList::addElementType(const QPixmap& icon, const QString& type, const QString& toolTip)
{
    // Passing the list as parent inserts the item and gives the list ownership. The pixmap is
    // stored under UserRole beside the icon, and the type under UserRole + 1, because startDrag
    // reads both back from there.
    auto* item = new QListWidgetItem(this);
    item->setIcon(QIcon(icon));
    item->setData(Qt::UserRole, QVariant(icon));
    item->setData(Qt::UserRole + 1, type);
    item->setToolTip(toolTip);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
}

QByteArray ItemList::elementData(const QPixmap& icon, const QString& type)
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << icon << type;
    return data;
}

// Replaces the standard item drag with one that carries this program's own format. Only a copy is
// offered, so the palette keeps its entry after a drop.
void ItemList::startDrag(Qt::DropActions)
{
    QListWidgetItem* item = currentItem();
    if (!item)
        return;
    const QPixmap icon = item->data(Qt::UserRole).value<QPixmap>();
    auto* mime = new QMimeData;
    mime->setData(kMime, elementData(icon, item->data(Qt::UserRole + 1).toString()));
    // The QDrag takes over the mime data, and Qt disposes of the QDrag itself after the drag, so
    // neither is deleted here.
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setHotSpot(QPoint(icon.width() / 2, icon.height() / 2));
    drag->setPixmap(icon);
    drag->exec(Qt::CopyAction);
}

void ItemList::dragEnterEvent(QDragEnterEvent* event)
{
    acceptElementEnter(event);
}

void ItemList::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(kMime)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

// The palette is only a source of drags; an element let go over it changes nothing.
void ItemList::dropEvent(QDropEvent* event)
{
    event->ignore();
}

// -------------------------------------------------------------- EditWidget

EditWidget::EditWidget(QWidget* parent)
    : QWidget(parent)
{
    setAcceptDrops(true);
    // Keyboard focus is needed for the Delete key in keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    // Delivers move events without a pressed button, which the cursor shapes in mouseMoveEvent
    // depend on.
    setAttribute(Qt::WA_MouseTracking);
}

EditWidget::~EditWidget()
{
    // The editor owns its entries through raw pointers; whatever takes one out of the list has to
    // delete it.
    qDeleteAll(entries);
}

// Gives boxes loaded from a project their icon, while dropped ones bring theirs in the drag data.
// The names are those buildPanels knows; an unknown type gets a null pixmap.
QPixmap EditWidget::iconForType(const QString& type)
{
    static const struct {
        const char* type;
        const char* icon;
    } kIcons[] = {{"Numeric", ":/32points/action_contav.png"}, {"Bar", ":/32points/action_timeslot.png"},
                  {"Trace", ":/32points/action_trace.png"},    {"Graph", ":/32points/action_trace.png"},
                  {"Table", ":/32points/spreadsheet.png"},     {"Text", ":/32points/document.png"}};
    for (const auto& k : kIcons)
        if (type == QLatin1String(k.type))
            return QPixmap(QString::fromLatin1(k.icon));
    return QPixmap();
}

void EditWidget::clearEntries()
{
    // The selection and drag indexes point into entries, so they are reset together with the list.
    selectedIndex = -1;
    dragIndex = -1;
    dragMode = 0;
    qDeleteAll(entries);
    entries.clear();
}

// A box can be hit on its rectangle or on its title bar. Returns its index, or -1 for the bare
// canvas.
int EditWidget::hitTest(const QPoint& pos) const
{
    for (int i = 0; i < entries.size(); ++i)
        if (entries.at(i)->rect.contains(pos) || entries.at(i)->titleBar().contains(pos))
            return i;
    return -1;
}

// Returns 1 for top right, 2 top left, 3 bottom right, 4 bottom left, and -1 for none.
// mousePressEvent stores the number as dragMode, so the order of this array must match the cases
// in mouseMoveEvent.
int EditWidget::cornerAt(const QPoint& pos, const QRect& box)
{
    const QPoint corners[] = {box.topRight(), box.topLeft(), box.bottomRight(), box.bottomLeft()};
    for (int i = 0; i < 4; ++i)
        if ((pos - corners[i]).manhattanLength() < kCornerReach)
            return i + 1;
    return -1;
}

void EditWidget::dragEnterEvent(QDragEnterEvent* event)
{
    acceptElementEnter(event);
}

void EditWidget::dragMoveEvent(QDragMoveEvent* event)
{
    if (event->mimeData()->hasFormat(kMime)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void EditWidget::dragLeaveEvent(QDragLeaveEvent* event)
{
    update();
    event->accept();
}

void EditWidget::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasFormat(kMime)) {
        event->ignore();
        return;
    }
    QByteArray data = event->mimeData()->data(kMime);
    QDataStream stream(&data, QIODevice::ReadOnly);
    QPixmap icon;
    QString type;
    stream >> icon >> type;
    // Drops left of or above the canvas cannot happen; the grid snaps down.
    const QPoint pos = event->pos();
    auto* entry = new PanelEntry;
    entry->icon = icon;
    entry->type = type;
    // Integer division snaps down: a drop at x = 57 gives 57 / 20 * 20 = 40. The starting size of
    // 80 by 60 lies above the minimum that resizing enforces.
    entry->rect = QRect(std::max(0, pos.x()) / kGrid * kGrid, std::max(0, pos.y()) / kGrid * kGrid, 80, 60);
    entry->reference = QStringLiteral("Ref?");
    entry->comment = QStringLiteral("Comment?");
    entries.append(entry);
    // The new box becomes the selected one, so Delete removes it straight away.
    selectedIndex = entries.size() - 1;
    update();
    event->setDropAction(Qt::CopyAction);
    event->accept();
    emit config_updated();
}

// Selects the box under the pointer and records the start of a drag: its rectangle, the global
// press position and the mode. A press on the bare canvas clears the selection.
void EditWidget::mousePressEvent(QMouseEvent* event)
{
    dragIndex = -1;
    selectedIndex = -1;
    const int i = hitTest(event->pos());
    if (i < 0) {
        update();
        return;
    }
    selectedIndex = i;
    dragStartRect = entries.at(i)->rect;
    pressPos = event->globalPos();
    dragIndex = i;
    const int corner = cornerAt(event->pos(), dragStartRect);
    // 1 to 4 resize from that corner; 5 falls to the default case and moves the whole box.
    dragMode = corner > 0 ? corner : 5;
    update();
}

void EditWidget::mouseMoveEvent(QMouseEvent* event)
{
    // No drag is running, so the event only chooses the cursor for what lies under the pointer.
    if (selectedIndex < 0 || dragIndex < 0 || dragIndex >= entries.size()) {
        const int i = hitTest(event->pos());
        if (i < 0)
            setCursor(Qt::ArrowCursor);
        else if (cornerAt(event->pos(), entries.at(i)->rect) > 0)
            setCursor(Qt::SizeAllCursor);
        else
            setCursor(Qt::OpenHandCursor);
        return;
    }
    const QPoint delta = event->globalPos() - pressPos;
    // Division truncates toward zero, so 35 pixels give a step of 20, -35 give -20, and anything
    // below 20 either way gives 0. The step is applied to the rectangle at press time, so rounding
    // does not add up over many move events.
    const int dx = delta.x() / kGrid * kGrid;
    const int dy = delta.y() / kGrid * kGrid;
    QRect r = dragStartRect;
    // Each corner case moves only its own two edges, so the opposite corner stays where it was.
    switch (dragMode) {
    case 1:
        r.setTop(r.top() + dy);
        r.setRight(r.right() + dx);
        break;
    case 2:
        r.setLeft(r.left() + dx);
        r.setTop(r.top() + dy);
        break;
    case 3:
        r.setRight(r.right() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    case 4:
        r.setLeft(r.left() + dx);
        r.setBottom(r.bottom() + dy);
        break;
    default:
        r.translate(dx, dy);
        // A box stops at the canvas's top and left edges: the loader skips
        // boxes at negative positions, so they would vanish from a project.
        r.moveTo(std::max(0, r.x()), std::max(0, r.y()));
        break;
    }
    // Matters for resizing, where a corner pulled past the canvas edge is pinned at 0; moved boxes
    // were already held inside above.
    if (r.left() < 0)
        r.setLeft(0);
    if (r.top() < 0)
        r.setTop(0);
    // A result below the minimum is dropped and the box keeps its last accepted size. An 80 pixel
    // wide box pulled in by 20 becomes 60 and is taken; pulled in by 40 it would be 40 and is
    // refused.
    if (r.width() >= kMinWidth && r.height() >= kMinHeight) {
        entries.at(dragIndex)->rect = r;
        update();
    }
}

void EditWidget::mouseReleaseEvent(QMouseEvent*)
{
    const int was = dragIndex;
    dragIndex = -1;
    dragMode = 0;
    update();
    // A release without a grabbed box reports nothing. That includes the one ending a double
    // click, since mouseDoubleClickEvent has reset dragIndex.
    if (was >= 0)
        emit config_updated();
}

// The text is both the suggested value and the result. An answer that is empty after trimming
// leaves it untouched and returns false, so a comment or reference cannot be blanked this way.
bool EditWidget::askText(const QString& label, QString& text)
{
    const QString answer = UiPrompter::current().textInput(this, tr("Edit Entry"), label, text).trimmed();
    if (answer.isEmpty())
        return false;
    text = answer;
    return true;
}

// Edits the comment on the title bar or the reference in its own area; a double click elsewhere on
// a box only selects it.
void EditWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    dragIndex = -1;
    selectedIndex = -1;
    const int i = hitTest(event->pos());
    if (i < 0)
        return;
    selectedIndex = i;
    PanelEntry* entry = entries.at(i);
    bool changed = false;
    if (entry->titleBar().contains(event->pos()))
        changed = askText(tr("New Comment:"), entry->comment);
    else if (entry->referenceArea().contains(event->pos()))
        changed = askText(tr("New Reference:"), entry->reference);
    if (changed)
        emit config_updated();
    update();
}

void EditWidget::keyPressEvent(QKeyEvent* event)
{
    if (selectedIndex >= 0 && selectedIndex < entries.size() && event->key() == Qt::Key_Delete) {
        // takeAt hands the entry back to the caller, so it is deleted here. Both indexes are
        // cleared because later entries have moved down by one.
        delete entries.takeAt(selectedIndex);
        selectedIndex = -1;
        dragIndex = -1;
        update();
        emit config_updated();
        return;
    }
    // Other keys, and Delete without a selection, go to the base class so that Qt can pass them on
    // to the parent.
    QWidget::keyPressEvent(event);
}

void EditWidget::paintEvent(QPaintEvent* event)
{
    const CColorRepository colours;
    QPainter p(this);
    auto pen = [](const QColor& c) { return QPen(c, 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin); };
    p.setBrush(colours.getColor(ColorSlot::AppBackgroundWindow, true));
    p.setPen(pen(colours.getColor(ColorSlot::AppBorders, true)));
    p.drawRoundedRect(event->rect().adjusted(0, 0, -1, -1), 5, 5);

    const QColor text = colours.getColor(ColorSlot::GridLines, true);
    // Painted in list order, so where boxes overlap the later one covers the earlier.
    for (int i = 0; i < entries.size(); ++i) {
        const PanelEntry* e = entries.at(i);
        const QColor frame = colours.getColor(i == selectedIndex ? ColorSlot::CursorLine : ColorSlot::GridLines, true);
        p.setPen(pen(frame));
        p.setBrush(colours.getColor(ColorSlot::MarkedBackground, true));
        p.drawRect(e->rect);
        const QRect& r = e->rect;
        // Marks each corner with a 5 by 5 square centred on it, reaching 2 pixels to either side,
        // in the frame's colour.
        for (const QPoint& c : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
            p.fillRect(QRect(c - QPoint(2, 2), QSize(5, 5)), frame);
        p.drawPixmap(r.x() + 5, r.y() + 5, e->icon);
        p.setPen(pen(text));
        p.drawText(e->titleBar(), Qt::AlignLeft | Qt::AlignVCenter, e->comment);
        p.drawText(e->referenceArea(), Qt::AlignCenter, e->reference);
    }
}

// Replaces the whole layout and leaves nothing selected. config_updated is not emitted, so loading
// is not reported as an edit.
void EditWidget::loadPanel(const QList<scriptproject::PanelBox>& boxes)
{
    clearEntries();
    update();
    for (const scriptproject::PanelBox& box : boxes)
        entries.append(new PanelEntry{box, iconForType(box.type)});
}

void EditWidget::loadPanel(const QDomNode& panel)
{
    loadPanel(scriptproject::readPanel(panel));
}

// Copies the PanelBox part of each entry in list order; the icon stays behind, since loadPanel
// finds it again from the type.
QList<scriptproject::PanelBox> EditWidget::boxes() const
{
    QList<scriptproject::PanelBox> out;
    out.reserve(entries.size());
    for (const PanelEntry* e : entries)
        out.append(*e);
    return out;
}

// Turns the layout into live widgets. The area owns all it is given here, so the next build clears
// panels and captions alike, and pointers to earlier panels must not be kept across a call.
void EditWidget::buildPanels(QWidget* area) const
{
    if (!area)
        return;
    // Every child goes, the previous build's panels and captions included.
    const QObjectList children = area->children();
    // Deleting a child removes it from the area's own list, which is why the loop runs over a
    // copy.
    for (QObject* child : children)
        delete child;

    // QRect::right() is the last pixel inside the box: a single box at x = 40, 80 wide, has
    // right() = 119 and gives a width of 124. An empty layout shrinks the area to nothing.
    int w = 0;
    int h = 0;
    for (const PanelEntry* e : entries) {
        if (e->rect.right() > w)
            w = e->rect.right() + 5;
        if (e->rect.bottom() > h)
            h = e->rect.bottom() + 5;
    }
    area->resize(w, h);

    for (const PanelEntry* e : entries) {
        QWidget* panel = nullptr;
        if (e->type == QLatin1String("Numeric")) {
            Tracer::traceDebug(QStringLiteral("Script: Creating new numeric entry."));
            auto* numeric = new CWidgetBasicNumeric(area);
            numeric->setGeometry(e->rect);
            numeric->setStyleSheet(lcdPanelStyleSheet(QStringLiteral("QFrame"), true));
            panel = numeric;
        } else if (e->type == QLatin1String("Trace")) {
            Tracer::traceDebug(QStringLiteral("Script: Creating new trace panel."));
            auto* trace = new CWidgetTrace(area);
            trace->setGeometry(e->rect);
            // The panel takes arrays of three traces; only the first is named and enabled at the
            // start.
            const QString names[3] = {QStringLiteral("???"), QString(), QString()};
            trace->setTraceNames(names);
            const bool enables[3] = {true, false, false};
            trace->setTraceEnables(enables);
            trace->setCursorsEnabled(false, false);
            trace->setAcquisitionTime(0, false);
            trace->setViewMode(0);
            trace->setTimeStart(0);
            trace->setXRange(0.1);
            trace->setMarkersEnabled(false);
            trace->setTriggerMarkerVisible(false);
            trace->setContextMenuEnabled(false);
            trace->setReadingsEnabled(false);
            trace->setMouseEnabled(false);
            // A range is set once in each mode, each time after the mode switch. Linear mode is
            // turned off last, so the panel starts with -50 to 50.
            trace->setLinearMode(true);
            trace->setYMax(10);
            trace->setYMin(0);
            trace->setLinearMode(false);
            trace->setYMax(50);
            trace->setYMin(-50);
            panel = trace;
        } else if (e->type == QLatin1String("Graph")) {
            Tracer::traceDebug(QStringLiteral("Script: Creating new plot panel."));
            auto* graph = new CWidgetIQTrace(area);
            graph->setGeometry(e->rect);
            graph->setFirstSampleNumber(1);
            graph->setTimeStart(0);
            graph->setTimeStop(100);
            graph->setViewMode(9);
            graph->setTimeDivInSeconds(false);
            graph->setSampleRate(1);
            graph->setFrequencyRange(0.5);
            graph->setMarkerPaneVisible(false);
            graph->setFullScale(1);
            // 100 zero samples at rate 1 fill the time axis from 0 to 100 set above, so the plot
            // starts as a flat line.
            graph->setRealData(QList<double>(QVector<double>(100, 0.0).toList()));
            panel = graph;
        } else if (e->type == QLatin1String("Bar")) {
            Tracer::traceDebug(QStringLiteral("Script: Creating new bar graph panel."));
            auto* bars = new CWidgetTimeslot(area);
            bars->setGeometry(e->rect);
            bars->setPeakVisible(false);
            bars->setAcquisitionTime(0, false);
            bars->setWidth(1.0);
            bars->setAveraging(1);
            bars->setTriggerLineVisible(false);
            bars->setWidthTextVisible(false);
            bars->setYMax(50);
            bars->setYMin(-50);
            panel = bars;
        } else if (e->type == QLatin1String("Table")) {
            Tracer::traceDebug(QStringLiteral("Script: Creating new table."));
            auto* table = new QTableWidget(area);
            table->setGeometry(e->rect);
            table->setColumnCount(2);
            table->setRowCount(1);
            table->horizontalHeader()->hide();
            table->verticalHeader()->hide();
            panel = table;
        } else if (e->type == QLatin1String("Text")) {
            auto* text = new QTextEdit(area);
            text->setGeometry(e->rect);
            text->setReadOnly(true);
            panel = text;
        } else {
            // An unknown type gets neither a panel nor a caption, though its box has counted
            // toward the area's size.
            continue;
        }
        // This dynamic property is the only link from the widget back to its layout entry; code
        // that looks a panel up by reference depends on this exact name.
        panel->setProperty("_P_REF_", QVariant(e->reference));
        // Qt keeps a child hidden when it is added to a parent that is already visible, so panel
        // and caption are each shown explicitly.
        panel->show();
        panel->update();
        auto* caption = new QLabel(e->comment, area);
        caption->setGeometry(e->titleBar());
        caption->show();
    }
}
