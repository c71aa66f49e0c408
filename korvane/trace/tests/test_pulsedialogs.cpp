#include "trace/cdlgautopulse.h"
#include "trace/cdlgautopulsedbg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QScrollBar>

namespace {

// Where a control lies in the part of the dialog that can be seen.
QRect visibleRectOf(QWidget* control, QWidget* within)
{
    return QRect(control->mapTo(within, QPoint(0, 0)), control->size());
}

} // namespace

// Both pulse dialogs open with every control whole: no horizontal scroll bar,
// no button cut off at the edge, whatever size the form was drawn at.
TEST(PulseDialogs, OpenWithEveryControlWhole)
{
    CDlgAutopulse main;
    main.show();
    QApplication::processEvents();
    EXPECT_FALSE(main.scrollArea->horizontalScrollBar()->isVisible());
    QWidget* view = main.scrollArea->viewport();
    for (QAbstractButton* button : {static_cast<QAbstractButton*>(main.pb_ok), static_cast<QAbstractButton*>(main.pb_apply),
                                    static_cast<QAbstractButton*>(main.pb_cancel)})
        EXPECT_TRUE(view->rect().contains(visibleRectOf(button, view))) << button->objectName().toStdString();

    CDlgAutopulseDbg debug;
    debug.show();
    QApplication::processEvents();
    for (QAbstractButton* button : debug.findChildren<QAbstractButton*>()) {
        EXPECT_TRUE(debug.rect().contains(visibleRectOf(button, &debug))) << button->objectName().toStdString();
        EXPECT_GE(button->width(), button->sizeHint().width()) << button->objectName().toStdString();
    }
    // Made smaller than its contents, the debug dialog keeps them whole.
    debug.resize(120, 80);
    QApplication::processEvents();
    EXPECT_GE(debug.width(), debug.minimumSizeHint().width());
}
