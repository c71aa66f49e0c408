#ifndef KVN_SCRIPTING_EDITWIDGET_H
#define KVN_SCRIPTING_EDITWIDGET_H

#include "scripting/scriptproject.h"

#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QRect>
#include <QString>
#include <QWidget>

class QDomNode;

// The MIME type of a palette element on its way to the panel editor.
extern const char* const kScriptElementMime;

// One box of a script panel layout, with the icon of its type.
struct PanelEntry : scriptproject::PanelBox {
    QPixmap icon;

    // The lower half of the box, where a double click edits the reference.
    QRect referenceArea() const { return QRect(rect.x(), rect.y() + rect.height() / 2, rect.width(), rect.height() / 2); }
    // The strip above the box that holds the caption.
    QRect titleBar() const { return QRect(rect.x(), rect.y() - 20, rect.width(), 20); }
};

// The palette of panel element types: dragged onto the panel editor,
// never a drop target itself.
class ItemList : public QListWidget
{
    Q_OBJECT
public:
    explicit ItemList(QWidget* parent = nullptr);

    void addElementType(const QPixmap& icon, const QString& type, const QString& toolTip);
    // The drag data of the item: its icon and type in a QDataStream.
    static QByteArray elementData(const QPixmap& icon, const QString& type);

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The panel layout editor: boxes on a 20-pixel grid that are dropped from
// the palette, moved, resized, named and deleted. Every change but a load
// emits config_updated.
class EditWidget : public QWidget
{
    Q_OBJECT
public:
    explicit EditWidget(QWidget* parent = nullptr);
    ~EditWidget() override;

    // Replaces the layout.
    void loadPanel(const QList<scriptproject::PanelBox>& boxes);
    // The same from the children of a "Panel" element.
    void loadPanel(const QDomNode& panel);
    // The layout as the project keeps it.
    QList<scriptproject::PanelBox> boxes() const;
    // Replaces every child of the area by one panel and one caption per box.
    void buildPanels(QWidget* area) const;

    static QPixmap iconForType(const QString& type);

    const QList<PanelEntry*>& panelEntries() const { return entries; }
    int selected() const { return selectedIndex; }
    int hitTest(const QPoint& pos) const;
    static int cornerAt(const QPoint& pos, const QRect& box);

signals:
    void config_updated();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void clearEntries();
    // Asks for a new text; true when the answer replaced it.
    bool askText(const QString& label, QString& text);

    int selectedIndex = -1;
    QList<PanelEntry*> entries;
    int dragIndex = -1;
    int dragMode = 0;
    QRect dragStartRect;
    QPoint pressPos;
};

#endif
