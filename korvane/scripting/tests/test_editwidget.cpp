// The panel palette and editor with synthetic drag, drop, mouse and key
// events, and the run-time panels built from its layout.
#include "scripting/editwidget.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrace.h"
#include "foundation/uiprompter.h"
#include "plots/cwidgetiqtrace.h"
#include "resources/kvnresources.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDomDocument>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextEdit>

namespace {

// Drives the editor purely through events sent with sendEvent, which returns after the editor has
// handled them, so tests can check the result on the next line without an event loop. The editor
// is not handed the prompter, yet its questions end up there, as the double-click test shows.
class EditWidgetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to run before a test asks for an icon, since the tests expect the icons of known
        // types to be present.
        kvnInitResources();
        editor.resize(600, 400);
    }

    // A palette element dropped at the position; true when the drop was taken.
    bool drop(const QPoint& pos, const QString& type = QStringLiteral("Numeric"),
              const QString& format = QString::fromLatin1(kScriptElementMime))
    {
        QMimeData mime;
        // The payload is the same whatever the format, so a refusal can only come from the format
        // name. The data may live on the stack because both events are handled before the function
        // returns.
        mime.setData(format, ItemList::elementData(EditWidget::iconForType(type), type));
        QDragEnterEvent enter(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, &enter);
        QDropEvent event(pos, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, &event);
        return event.isAccepted();
    }
    // Mouse events at widget positions; the global position is the same
    // point moved by a fixed screen offset.
    void mouse(QEvent::Type type, const QPoint& pos, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        // A move names no button of its own and carries the held ones in the button set; a release
        // names the button while the set is already empty. As the global position has a fixed
        // offset, a drag distance is the same in either coordinate system.
        QMouseEvent e(type, pos, pos + QPoint(1000, 500), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      buttons, Qt::NoModifier);
        QCoreApplication::sendEvent(&editor, &e);
    }
    // Sends the whole distance as one move, so the editor gets no intermediate positions to snap
    // to.
    void dragFromTo(const QPoint& from, const QPoint& to)
    {
        mouse(QEvent::MouseButtonPress, from);
        mouse(QEvent::MouseMove, to);
        mouse(QEvent::MouseButtonRelease, to, Qt::NoButton);
    }
    // Returns a copy, so a value read before an event does not change with the box. New boxes are
    // added at the end, which makes the index the order of the drops.
    QRect box(int i) const { return editor.panelEntries().at(i)->rect; }

    // Replaces the entries already in the editor. A failed assertion leaves only this helper, not
    // the test that called it.
    void loadXml(const QString& panelXml)
    {
        QDomDocument doc;
        ASSERT_TRUE(doc.setContent(panelXml));
        editor.loadPanel(doc.documentElement());
    }

    // Declared before the editor and so destroyed after it, which keeps it available for the
    // editor's whole life.
    ScriptedUiPrompter prompter;
    EditWidget editor;
};

} // namespace

TEST_F(EditWidgetTest, PaletteItemsCarryIconTypeAndTip)
{
    ItemList list;
    list.addElementType(EditWidget::iconForType(QStringLiteral("Bar")), QStringLiteral("Bar"), QStringLiteral("Add Bar Graph"));
    ASSERT_EQ(list.count(), 1);
    QListWidgetItem* item = list.item(0);
    EXPECT_TRUE(item->text().isEmpty());
    // The type name and the pixmap travel in two separate data roles. The visible text stays
    // empty, so the palette shows icons alone and explains them by tool tip.
    EXPECT_EQ(item->data(Qt::UserRole + 1).toString(), QStringLiteral("Bar"));
    EXPECT_FALSE(item->data(Qt::UserRole).value<QPixmap>().isNull());
    EXPECT_EQ(item->toolTip(), QStringLiteral("Add Bar Graph"));
    EXPECT_EQ(item->flags(), Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsEnabled);
    EXPECT_FALSE(list.acceptDrops());
    EXPECT_EQ(list.iconSize(), QSize(60, 60));
    EXPECT_EQ(list.viewMode(), QListView::IconMode);
}

TEST_F(EditWidgetTest, DropSnapsToTheGridAndSelectsTheNewBox)
{
    QSignalSpy updated(&editor, &EditWidget::config_updated);
    EXPECT_TRUE(drop(QPoint(47, 63)));
    ASSERT_EQ(editor.panelEntries().size(), 1);
    const PanelEntry* e = editor.panelEntries().first();
    // The position snaps to a grid of 20 pixels, from (47, 63) to (40, 60), and the box starts at
    // 80 x 60.
    EXPECT_EQ(e->rect, QRect(40, 60, 80, 60));
    EXPECT_EQ(e->reference, QStringLiteral("Ref?"));
    EXPECT_EQ(e->comment, QStringLiteral("Comment?"));
    EXPECT_EQ(e->type, QStringLiteral("Numeric"));
    EXPECT_FALSE(e->icon.isNull());
    EXPECT_EQ(editor.selected(), 0);
    EXPECT_EQ(updated.count(), 1);

    // Another format is not taken.
    EXPECT_FALSE(drop(QPoint(200, 200), QStringLiteral("Bar"), QStringLiteral("text/plain")));
    EXPECT_EQ(editor.panelEntries().size(), 1);
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(EditWidgetTest, CornerDragResizesInGridStepsAndNeverBelowTheMinimum)
{
    drop(QPoint(40, 60));
    QSignalSpy updated(&editor, &EditWidget::config_updated);
    // The bottom-right corner is (119, 119).
    dragFromTo(QPoint(119, 119), QPoint(119 + 39, 119 + 45));
    EXPECT_EQ(box(0), QRect(40, 60, 100, 100));
    EXPECT_EQ(updated.count(), 1);

    // Up and left far enough to make the box 40 x 40: it stays at the last
    // size that was allowed.
    mouse(QEvent::MouseButtonPress, QPoint(139, 159));
    // The corner is now at (139, 159). Distances count from this press and not from the previous
    // move, so the second move asks for 100 - 60 = 40 in both directions.
    mouse(QEvent::MouseMove, QPoint(139 - 20, 159 - 20));
    EXPECT_EQ(box(0).size(), QSize(80, 80));
    mouse(QEvent::MouseMove, QPoint(139 - 60, 159 - 60));
    EXPECT_GE(box(0).width(), 60);
    EXPECT_GE(box(0).height(), 40);
    // Only the width of 40 is below its minimum of 60, but the height does not change either: a
    // step is taken as a whole or not at all.
    EXPECT_EQ(box(0).size(), QSize(80, 80));
    mouse(QEvent::MouseButtonRelease, QPoint(139 - 60, 159 - 60), Qt::NoButton);
    // One signal for each finished drag, however many moves it had.
    EXPECT_EQ(updated.count(), 2);
}

TEST_F(EditWidgetTest, CornerReachIsNinePixelsManhattan)
{
    const QRect r(40, 60, 80, 60);
    // The reach adds both distances: 5 + 4 = 9 still hits the corner, 5 + 5 = 10 does not and
    // gives -1. The corners are numbered counterclockwise from the top right, 1 to 4.
    EXPECT_EQ(EditWidget::cornerAt(QPoint(40 + 5, 60 + 4), r), 2);
    EXPECT_EQ(EditWidget::cornerAt(QPoint(40 + 5, 60 + 5), r), -1);
    EXPECT_EQ(EditWidget::cornerAt(QPoint(119, 60), r), 1);
    EXPECT_EQ(EditWidget::cornerAt(QPoint(119, 119), r), 3);
    EXPECT_EQ(EditWidget::cornerAt(QPoint(40, 119), r), 4);

    drop(QPoint(40, 60));
    // Ten pixels from the top-left corner: the whole box moves.
    dragFromTo(QPoint(45, 65), QPoint(45 + 41, 65 + 20));
    // The shift of 41 is cut to 40, and the size stays as it was.
    EXPECT_EQ(box(0), QRect(80, 80, 80, 60));
    // Nine pixels from the top-left corner: that corner moves.
    dragFromTo(QPoint(85, 84), QPoint(85 - 20, 84 - 20));
    // The opposite edges stay at 159 and 139, so moving the corner by 20 each way adds 20 to width
    // and height.
    EXPECT_EQ(box(0), QRect(60, 60, 100, 80));
}

TEST_F(EditWidgetTest, NoBoxGoesToNegativeCoordinates)
{
    drop(QPoint(20, 20));
    // Pressed well inside the box, so this is a move. It would end at negative coordinates and
    // stops at the origin with the size unchanged.
    dragFromTo(QPoint(60, 50), QPoint(60 - 100, 50 - 100));
    EXPECT_EQ(box(0), QRect(0, 0, 80, 60));
    // The top-left corner dragged out stops at the edge, keeping the far edges.
    drop(QPoint(100, 200));
    dragFromTo(QPoint(100, 200), QPoint(100 - 200, 200 - 300));
    EXPECT_EQ(box(1).topLeft(), QPoint(0, 0));
    // The far corner is where the drop put it, 100 + 80 - 1 and 200 + 60 - 1, so the box has grown
    // to 180 x 260 instead of sliding along.
    EXPECT_EQ(box(1).bottomRight(), QPoint(179, 259));
}

TEST_F(EditWidgetTest, DeleteRemovesTheSelectedBoxOnly)
{
    drop(QPoint(0, 20));
    // A drop selects its new box, so the key removes this one and leaves the first. No other box
    // is selected in its place afterwards.
    drop(QPoint(200, 20), QStringLiteral("Text"));
    QSignalSpy updated(&editor, &EditWidget::config_updated);
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &del);
    ASSERT_EQ(editor.panelEntries().size(), 1);
    EXPECT_EQ(editor.panelEntries().first()->type, QStringLiteral("Numeric"));
    EXPECT_EQ(updated.count(), 1);
    EXPECT_EQ(editor.selected(), -1);
    // Nothing selected: the key passes on.
    QKeyEvent again(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QCoreApplication::sendEvent(&editor, &again);
    EXPECT_EQ(editor.panelEntries().size(), 1);
    EXPECT_EQ(updated.count(), 1);
}

TEST_F(EditWidgetTest, DoubleClickNamesCommentAndReferenceThroughThePrompter)
{
    drop(QPoint(40, 60));
    QSignalSpy updated(&editor, &EditWidget::config_updated);
    // The answers are used up in this order, one for each question. Surrounding blanks are cut
    // off, and an answer of blanks alone counts as none.
    prompter.textAnswers = QStringList{QStringLiteral("  Level  "), QStringLiteral("   "), QStringLiteral("pwr")};
    // The title bar is the strip of 20 pixels above the box, so it lies outside the stored
    // rectangle: the box begins at y = 60 and the click is at 50.
    mouse(QEvent::MouseButtonDblClick, QPoint(60, 50));   // title bar
    EXPECT_EQ(editor.panelEntries().first()->comment, QStringLiteral("Level"));
    mouse(QEvent::MouseButtonDblClick, QPoint(60, 45));   // blanks keep the comment
    EXPECT_EQ(editor.panelEntries().first()->comment, QStringLiteral("Level"));
    mouse(QEvent::MouseButtonDblClick, QPoint(60, 110));  // lower half
    EXPECT_EQ(editor.panelEntries().first()->reference, QStringLiteral("pwr"));
    mouse(QEvent::MouseButtonDblClick, QPoint(60, 70));   // upper half: nothing asked
    // Three questions but two signals, as the blank answer changed nothing.
    EXPECT_EQ(updated.count(), 2);
    ASSERT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(prompter.asked.at(0).kind, QStringLiteral("text"));
    EXPECT_EQ(prompter.asked.at(0).title, QStringLiteral("Edit Entry"));
    EXPECT_EQ(prompter.asked.at(0).text, QStringLiteral("New Comment:"));
    // This field holds the text the dialog was opened with, which is the current value of the
    // entry.
    EXPECT_EQ(prompter.asked.at(0).dir, QStringLiteral("Comment?"));
    EXPECT_EQ(prompter.asked.at(2).text, QStringLiteral("New Reference:"));
    EXPECT_EQ(prompter.asked.at(2).dir, QStringLiteral("Ref?"));
}

TEST_F(EditWidgetTest, LoadSkipsEntriesWithoutTypeOrWithBadBoxes)
{
    // Three of the seven elements remain. Dropped are the width of 19, the missing type, the
    // negative position and the huge width. The last element shows that 20 x 20 is enough, that
    // the tag name does not matter, and that an unknown type is kept without an icon.
    loadXml(QStringLiteral("<Panel>"
                           "<Entry Type=\"Numeric\" Ref=\"a\" Comm=\"A\" Rx=\"0\" Ry=\"20\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Numeric\" Rx=\"0\" Ry=\"20\" Rw=\"19\" Rh=\"60\"/>"
                           "<Entry Ref=\"none\" Rx=\"0\" Ry=\"20\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Text\" Rx=\"-20\" Ry=\"20\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Text\" Rx=\"x\" Ry=\"20\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Bar\" Rx=\"0\" Ry=\"0\" Rw=\"2147483647\" Rh=\"60\"/>"
                           "<Other Type=\"Gauge\" Ref=\"g\" Rx=\"100\" Ry=\"100\" Rw=\"20\" Rh=\"20\"/>"
                           "</Panel>"));
    const QList<PanelEntry*>& e = editor.panelEntries();
    ASSERT_EQ(e.size(), 3);
    EXPECT_EQ(e.at(0)->reference, QStringLiteral("a"));
    EXPECT_FALSE(e.at(0)->icon.isNull());
    EXPECT_EQ(e.at(1)->type, QStringLiteral("Text"));
    EXPECT_EQ(e.at(1)->rect, QRect(0, 20, 80, 60)) << "a text that is no number reads as 0";
    EXPECT_EQ(e.at(2)->type, QStringLiteral("Gauge"));
    EXPECT_TRUE(e.at(2)->icon.isNull());
    EXPECT_TRUE(e.at(2)->comment.isEmpty());
}

TEST_F(EditWidgetTest, BuildSizesTheAreaAndMakesOnePanelAndCaptionPerEntry)
{
    loadXml(QStringLiteral("<Panel>"
                           "<Entry Type=\"Numeric\" Ref=\"n\" Comm=\"Num\" Rx=\"0\" Ry=\"0\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Trace\" Ref=\"t\" Comm=\"Tr\" Rx=\"100\" Ry=\"40\" Rw=\"80\" Rh=\"60\"/>"
                           "</Panel>"));
    QWidget area;
    editor.buildPanels(&area);
    // The area reaches 4 pixels past the furthest edges: 100 + 80 + 4 = 184 and 40 + 60 + 4 = 104.
    EXPECT_EQ(area.size(), QSize(184, 104));

    loadXml(QStringLiteral("<Panel>"
                           "<Entry Type=\"Numeric\" Ref=\"n\" Comm=\"Num\" Rx=\"0\" Ry=\"20\" Rw=\"80\" Rh=\"60\"/>"
                           "<Entry Type=\"Trace\" Ref=\"t\" Rx=\"100\" Ry=\"20\" Rw=\"200\" Rh=\"100\"/>"
                           "<Entry Type=\"Graph\" Ref=\"g\" Rx=\"0\" Ry=\"140\" Rw=\"200\" Rh=\"100\"/>"
                           "<Entry Type=\"Bar\" Ref=\"b\" Rx=\"220\" Ry=\"140\" Rw=\"200\" Rh=\"100\"/>"
                           "<Entry Type=\"Table\" Ref=\"tb\" Rx=\"0\" Ry=\"260\" Rw=\"100\" Rh=\"100\"/>"
                           "<Entry Type=\"Text\" Ref=\"tx\" Rx=\"120\" Ry=\"260\" Rw=\"100\" Rh=\"100\"/>"
                           "<Entry Type=\"Gauge\" Ref=\"gg\" Rx=\"240\" Ry=\"260\" Rw=\"100\" Rh=\"100\"/>"
                           "</Panel>"));
    // The second round shows that building again replaces the old panels. They have to be gone at
    // once, since no event loop runs here that could delete them later.
    for (int round = 0; round < 2; ++round) {
        editor.buildPanels(&area);
        // Looks at direct children only, because a panel may contain labels of its own. Six of the
        // seven entries count: the unknown type gets neither panel nor caption.
        EXPECT_EQ(area.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).size(), 6);
        EXPECT_EQ(area.children().size(), 12) << "one panel and one caption per known entry";
    }
    auto* numeric = area.findChild<CWidgetBasicNumeric*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(numeric, nullptr);
    EXPECT_EQ(numeric->geometry(), QRect(0, 20, 80, 60));
    EXPECT_EQ(numeric->property("_P_REF_").toString(), QStringLiteral("n"));
    auto* caption = area.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).first();
    EXPECT_EQ(caption->text(), QStringLiteral("Num"));
    // The caption fills the 20 pixels above its panel, the same strip that serves as title bar in
    // the editor.
    EXPECT_EQ(caption->geometry(), QRect(0, 0, 80, 20));

    auto* trace = area.findChild<CWidgetTrace*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(trace, nullptr);
    EXPECT_FALSE(trace->isLinearMode());
    EXPECT_DOUBLE_EQ(trace->yMax(), 50);
    EXPECT_DOUBLE_EQ(trace->yMin(), -50);
    auto* graph = area.findChild<CWidgetIQTrace*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(graph, nullptr);
    auto* table = area.findChild<QTableWidget*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->columnCount(), 2);
    EXPECT_EQ(table->rowCount(), 1);
    EXPECT_TRUE(table->horizontalHeader()->isHidden());
    auto* text = area.findChild<QTextEdit*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isReadOnly());

    loadXml(QStringLiteral("<Panel/>"));
    editor.buildPanels(&area);
    EXPECT_TRUE(area.children().isEmpty());
    // An empty layout gives no size at all, without the margin of 4 pixels. The panel pointers
    // fetched above are invalid from this build on.
    EXPECT_EQ(area.size(), QSize(0, 0));
    // Without an area the call has to return quietly; the test passes if it does not crash.
    editor.buildPanels(nullptr);
}
