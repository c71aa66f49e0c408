// The wheel over a combo box without focus scrolls its panel; with focus it
// changes the choice.
#include "foundation/wheelneedsfocus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

void wheelDown(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

} // namespace

TEST(WheelNeedsFocus, AComboWithoutFocusLetsItsPanelScroll)
{
    const WheelNeedsFocus guard;
    QScrollArea area;
    auto* panel = new QWidget;
    auto* layout = new QVBoxLayout(panel);
    auto* other = new QLineEdit;
    layout->addWidget(other);
    auto* combo = new QComboBox;
    combo->addItems({QStringLiteral("Ant. 1"), QStringLiteral("Ant. 2"), QStringLiteral("External")});
    layout->addWidget(combo);
    layout->addSpacing(2000);
    area.setWidget(panel);
    area.resize(200, 200);
    area.show();
    QApplication::setActiveWindow(&area);
    other->setFocus();
    ASSERT_EQ(combo->focusPolicy(), Qt::StrongFocus) << "the wheel alone gives no focus";

    wheelDown(combo);
    EXPECT_EQ(combo->currentIndex(), 0);
    EXPECT_GT(area.verticalScrollBar()->value(), 0)
        << "the panel scrolled; range " << area.verticalScrollBar()->maximum();
    EXPECT_FALSE(combo->hasFocus());

    combo->setFocus();
    ASSERT_TRUE(combo->hasFocus());
    wheelDown(combo);
    EXPECT_EQ(combo->currentIndex(), 1);
}
