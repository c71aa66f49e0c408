// The cell delegate with a model of every editor type: painting from the
// shared cache, editors and their values, the spin timer.
#include "management/clistdelegate.h"
#include "management/qcustomtreeview.h"

#include "foundation/qtnumericedit.h"
#include "managementtestsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStandardItemModel>
#include <QWheelEvent>

using namespace managementtest;

namespace {

// Holds one row for each editor type, with the row number equal to the type, so a test picks an
// editor by its row: 0 spin box, 1 combo box, 2 plain text, 3 numeric field, 4 button, 5 rich
// text, 6 check box, 7 text line.
class DelegateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The style sheet belongs to the application and outlives a test. One test changes it, so
        // it is cleared both before and after each test.
        qApp->setStyleSheet(QString());
        for (int type = 0; type < 8; ++type) {
            auto* item = new QStandardItem;
            item->setData(type, CListDelegate::EditorTypeRole);
            model.appendRow(item);
        }
        set(0, Qt::EditRole, 5);
        set(0, CListDelegate::MinimumRole, 0);
        set(0, CListDelegate::MaximumRole, 10);
        set(1, CListDelegate::MinimumRole, QStringLiteral("Off|On#ff0000|Auto"));
        set(1, Qt::EditRole, 1);
        set(2, Qt::DisplayRole, QStringLiteral("plain"));
        set(3, CListDelegate::MinimumRole, 0.0);
        set(3, CListDelegate::MaximumRole, 100.0);
        set(3, Qt::EditRole, 12.5);
        set(3, CListDelegate::DecimalsRole, 2);
        set(3, CListDelegate::UnitRole, QStringLiteral("dB"));
        set(4, Qt::DisplayRole, QStringLiteral("Run"));
        set(5, Qt::DisplayRole, QStringLiteral("<b>Rich</b>"));
        set(6, Qt::EditRole, 0);
        set(6, CListDelegate::CheckTextRole, QStringLiteral("enabled"));
        set(7, Qt::EditRole, QStringLiteral("text"));
        view.setModel(&model);
        // The view is the delegate's parent and deletes it, so the fixture keeps just a plain
        // pointer.
        delegate = new CListDelegate(&view);
        view.setItemDelegate(delegate);
        view.resize(300, 300);
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }

    void set(int row, int role, const QVariant& v) { model.setData(model.index(row, 0), v, role); }
    QStyleOptionViewItem optionFor(const QModelIndex& index)
    {
        QStyleOptionViewItem o;
        o.initFrom(&view);
        // The rectangle is in viewport coordinates, the same ones that paintCell's image uses.
        o.rect = view.visualRect(index);
        return o;
    }
    // Paints one cell into an image and gives it back.
    QImage paintCell(const QModelIndex& index, QStyle::State extra = QStyle::State_None)
    {
        QStyleOptionViewItem o = optionFor(index);
        o.state |= extra;
        // The image is as large as the viewport, so a cell lands at its visualRect and a test can
        // read its pixels there without an offset.
        QImage image(view.viewport()->size(), QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        delegate->paint(&p, o, index);
        return image;
    }

    // Declared before the view so that it is destroyed after it; the view still refers to the
    // model until then.
    QStandardItemModel model;
    QCustomTreeView view;
    CListDelegate* delegate = nullptr;
};

TEST_F(DelegateTest, CustomCellsArePaintedFromTheCacheUntilTheStyleSheetChanges)
{
    view.show();
    // grab() renders the view at once, without waiting for a paint event, so the cells are in the
    // cache when the loop looks.
    view.grab();
    // Row 2, the plain text, is the one type that is painted without the cache.
    for (int row = 0; row < 8; ++row)
        EXPECT_EQ(CListDelegate::isCellCached(delegate->cacheKey(model.index(row, 0))), row != 2) << row;
    EXPECT_EQ(delegate->cacheKey(QModelIndex()), QString());
    // The key is the view's accessible name, the row and the column, joined by colons. This view
    // has no name yet, so the key starts with a colon.
    EXPECT_EQ(delegate->cacheKey(model.index(4, 0)), QStringLiteral(":4:0"));

    // The check box of row 6 is drawn: something dark shows in its cell.
    const QModelIndex check = model.index(6, 0);
    const QImage plain = paintCell(check);
    const QRect r = view.visualRect(check);
    int dark = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            dark += qGray(plain.pixel(x, y)) < 128;
    EXPECT_GT(dark, 10);
    // Hovering tints the cell with the highlight colour.
    const QImage hovered = paintCell(check, QStyle::State_MouseOver);
    const QColor tint = view.palette().color(QPalette::Highlight);
    // The pixel just inside the lower right corner shows the cell's background in both images, so
    // a difference comes from the hover tint.
    const QColor corner = hovered.pixelColor(r.right() - 1, r.bottom() - 1);
    const QColor unTinted = plain.pixelColor(r.right() - 1, r.bottom() - 1);
    EXPECT_NE(corner, unTinted);
    // The blue part may not move away from the highlight colour; the added 1 lets an equal
    // distance pass.
    EXPECT_LT(std::abs(corner.blue() - tint.blue()), std::abs(unTinted.blue() - tint.blue()) + 1);

    const int before = CListDelegate::cachedCellCount();
    // Seven is the eight rows less the plain one. The cache is shared beyond this view and may
    // hold other cells too, hence no exact count.
    EXPECT_GE(before, 7);
    qApp->setStyleSheet(QStringLiteral("QWidget { font-size: 13px; }"));
    paintCell(model.index(0, 0));
    // One cell is left because just row 0 was painted after the style sheet changed.
    EXPECT_EQ(CListDelegate::cachedCellCount(), 1) << "a new style sheet empties the cache";
}

TEST_F(DelegateTest, ACellIsRenderedAgainOnlyWhenWhatItShowsChanged)
{
    view.show();
    const QModelIndex line = model.index(7, 0);
    paintCell(line);
    const QString key = delegate->cacheKey(line);
    ASSERT_TRUE(CListDelegate::isCellCached(key));
    // A second view without a name shares the keys: it finds the cell only
    // while everything that decides its look is the same.
    QCustomTreeView other;
    other.setModel(&model);
    auto* second = new CListDelegate(&other);
    // The key holds nothing of the delegate or the view beyond the name, so two unnamed views get
    // the same key for the same cell.
    EXPECT_EQ(second->cacheKey(line), key);
    delete second;
    // Writing the cell back drops it from the cache.
    QLineEdit editor;
    editor.setText(QStringLiteral("new"));
    delegate->setModelData(&editor, &model, line);
    EXPECT_FALSE(CListDelegate::isCellCached(key));
    EXPECT_EQ(model.data(line, Qt::EditRole).toString(), QStringLiteral("new"));

    // Named views clear their own cells only.
    view.setAccessibleName(QStringLiteral("sensors"));
    // The name is part of the key, so the cell has to be painted again to be cached under the new
    // one.
    paintCell(line);
    ASSERT_TRUE(CListDelegate::isCellCached(QStringLiteral("sensors:7:0")));
    delegate->clearCachedEditors();
    EXPECT_FALSE(CListDelegate::isCellCached(QStringLiteral("sensors:7:0")));
}

TEST_F(DelegateTest, EditorsCarryTheValuesAndWriteThemBack)
{
    // Declared before the editors so that it is destroyed after them. The other way round the host
    // would delete its children first and the unique pointers would delete them a second time.
    QWidget host;
    const QStyleOptionViewItem o = optionFor(model.index(0, 0));
    std::unique_ptr<QWidget> spin(delegate->createEditor(&host, o, model.index(0, 0)));
    ASSERT_TRUE(qobject_cast<TableSpin*>(spin.get()));
    EXPECT_EQ(static_cast<TableSpin*>(spin.get())->value(), 5);
    EXPECT_EQ(static_cast<TableSpin*>(spin.get())->maximum(), 10);
    // The reference follows the editor created last, together with its row.
    EXPECT_EQ(delegate->editorRef().row, 0);
    EXPECT_EQ(delegate->editorRef().editor.data(), spin.get());

    std::unique_ptr<QWidget> combo(delegate->createEditor(&host, o, model.index(1, 0)));
    auto* tc = qobject_cast<TableCombo*>(combo.get());
    ASSERT_TRUE(tc);
    // The text "Off|On#ff0000|Auto" is split at the bars into three items. The colour after the #
    // becomes the foreground of "On" and is cut from its text.
    EXPECT_EQ(tc->count(), 3);
    EXPECT_EQ(tc->currentIndex(), 1);
    EXPECT_EQ(tc->itemText(1), QStringLiteral("On"));
    EXPECT_EQ(tc->itemData(1, Qt::ForegroundRole).value<QBrush>().color(), QColor(0xff, 0, 0));

    // Plain text has no editor, and asking for one also clears the reference to the spin box
    // created earlier, although that still exists.
    EXPECT_EQ(delegate->createEditor(&host, o, model.index(2, 0)), nullptr);
    EXPECT_EQ(delegate->editorRef().editor.data(), nullptr);

    std::unique_ptr<QWidget> numeric(delegate->createEditor(&host, o, model.index(3, 0)));
    ASSERT_TRUE(qobject_cast<QtNumericEdit*>(numeric.get()));
    EXPECT_DOUBLE_EQ(static_cast<QtNumericEdit*>(numeric.get())->doubleValue(), 12.5);

    std::unique_ptr<QWidget> button(delegate->createEditor(&host, o, model.index(4, 0)));
    ASSERT_TRUE(qobject_cast<QPushButton*>(button.get()));
    // The button carries its row as a property, and the signal's first argument gives the same
    // row.
    EXPECT_EQ(button->property("p_row").toInt(), 4);
    QSignalSpy buttons(delegate, &CListDelegate::button_clicked);
    static_cast<QPushButton*>(button.get())->click();
    ASSERT_EQ(buttons.count(), 1);
    EXPECT_EQ(buttons.at(0).at(0).toInt(), 4);

    std::unique_ptr<QWidget> check(delegate->createEditor(&host, o, model.index(6, 0)));
    auto* cb = qobject_cast<QCheckBox*>(check.get());
    ASSERT_TRUE(cb);
    EXPECT_FALSE(cb->isChecked());
    EXPECT_EQ(cb->text(), QStringLiteral("enabled"));
    cb->setChecked(true);
    delegate->setModelData(cb, &model, model.index(6, 0));
    EXPECT_EQ(model.data(model.index(6, 0), Qt::EditRole).toBool(), true);

    tc->setCurrentIndex(2);
    delegate->setModelData(tc, &model, model.index(1, 0));
    // A combo box writes its index, here 2 for "Auto", and not the item's text.
    EXPECT_EQ(model.data(model.index(1, 0), Qt::EditRole).toInt(), 2);
    // An editor of the wrong class writes nothing.
    delegate->setModelData(cb, &model, model.index(0, 0));
    EXPECT_EQ(model.data(model.index(0, 0), Qt::EditRole).toInt(), 5);
}

TEST_F(DelegateTest, MouseReleaseTogglesCheckCellsAndRightClickIsConsumed)
{
    QSignalSpy clicked(delegate, &CListDelegate::clicked);
    QSignalSpy buttons(delegate, &CListDelegate::button_clicked);
    const QStyleOptionViewItem o = optionFor(model.index(6, 0));
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(3, 3), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // The release toggles the value from 0 to 1 and the next one back to 0, without an editor
    // being opened. The result is false even though the event had an effect.
    EXPECT_FALSE(delegate->editorEvent(&release, &model, o, model.index(6, 0)));
    EXPECT_EQ(model.data(model.index(6, 0), Qt::EditRole).toInt(), 1);
    EXPECT_FALSE(delegate->editorEvent(&release, &model, o, model.index(6, 0)));
    EXPECT_EQ(model.data(model.index(6, 0), Qt::EditRole).toInt(), 0);
    EXPECT_FALSE(delegate->editorEvent(&release, &model, o, model.index(5, 0)));
    // Three releases were sent: each gives clicked, but just the one on the rich text cell gives
    // button_clicked as well.
    EXPECT_EQ(buttons.count(), 1);
    EXPECT_EQ(clicked.count(), 3);

    QMouseEvent right(QEvent::MouseButtonPress, QPointF(3, 3), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // A right press is reported as handled both for a cell without an editor and for one that has
    // an editor.
    EXPECT_TRUE(delegate->editorEvent(&right, &model, o, model.index(2, 0)));
    EXPECT_TRUE(delegate->editorEvent(&right, &model, o, model.index(7, 0)));
    // The temporary editor is gone and its reference with it.
    EXPECT_EQ(delegate->editorRef().editor.data(), nullptr);
    EXPECT_EQ(model.data(model.index(2, 0)).toString(), QStringLiteral("plain"));
    EXPECT_FALSE(delegate->editorEvent(&release, &model, o, QModelIndex()));
}

TEST_F(DelegateTest, SpinTimerWritesTheValueAndNeverTouchesAClosedEditor)
{
    // Shortens the wait between the wheel and the write, so the waits below can be short too.
    delegate->spinEventHandler()->timer().setInterval(20);
    QSignalSpy values(delegate, &CListDelegate::numValueChanged);
    QWidget host;
    host.show();
    const QModelIndex cell = model.index(0, 0);
    // A plain pointer, because the test itself deletes the editor further down while its timer is
    // running.
    auto* spin = qobject_cast<TableSpin*>(delegate->createEditor(&host, optionFor(cell), cell));
    ASSERT_TRUE(spin);
    spin->show();
    spin->setValue(8);
    // An angle delta of 120 is one notch of a common mouse wheel.
    QWheelEvent wheel(QPointF(2, 2), QPointF(2, 2), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(spin, &wheel);
    ASSERT_TRUE(waitFor([&] { return values.count() == 1; }, 2000));
    const double written = model.data(cell, Qt::EditRole).toDouble();
    // The third argument of the signal is the value. It is compared with the model and the spin
    // box, not with a fixed number, so the test does not depend on the size of a wheel step.
    EXPECT_DOUBLE_EQ(values.at(0).at(2).toDouble(), written);
    EXPECT_DOUBLE_EQ(written, spin->value());
    // The editor stays open while its value is written back.
    EXPECT_EQ(delegate->editorRef().editor.data(), spin);

    // Gone before its timer runs out: nothing is read from it.
    QCoreApplication::sendEvent(spin, &wheel);
    delete spin;
    EXPECT_EQ(delegate->editorRef().editor.data(), nullptr);
    // Five times the timer's interval of 20 ms, so a write still pending would have happened by
    // now.
    spinFor(100);
    EXPECT_EQ(values.count(), 1);
    EXPECT_DOUBLE_EQ(model.data(cell, Qt::EditRole).toDouble(), written);
}

TEST_F(DelegateTest, TheFirstHideAfterTheDelegateOpenedThePopupIsSwallowed)
{
    TableCombo combo;
    combo.addItems({QStringLiteral("a"), QStringLiteral("b")});
    // Set by hand in place of a delegate opening the popup; the first hidePopup() uses the flag
    // up, so a later call finds it cleared.
    combo.popupOpenedByDelegate = true;
    combo.hidePopup();
    EXPECT_FALSE(combo.popupOpenedByDelegate);
    // An index beyond the item list paints an empty combo box.
    set(1, Qt::EditRole, 9);
    view.show();
    EXPECT_FALSE(paintCell(model.index(1, 0)).isNull());
    // Index 9 with three items is no reason to skip the cache: the cell is rendered and stored
    // like the others.
    EXPECT_TRUE(CListDelegate::isCellCached(delegate->cacheKey(model.index(1, 0))));
}

} // namespace
