// The wheel over a combo box or a number field without focus scrolls its
// panel; with focus it changes the choice.
#include "foundation/qtnumericedit.h"
#include "foundation/wheelneedsfocus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

namespace {

// Sends one wheel notch downwards (an angle delta of -120) to the middle of the widget. sendEvent
// delivers it before returning, so the caller can check the effect at once.
void wheelDown(QWidget* w)
{
    const QPointF at(w->width() / 2.0, w->height() / 2.0);
    QWheelEvent e(at, w->mapToGlobal(at.toPoint()), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &e);
}

// One kind of box under test. make builds a new widget for each pass, and holds turns its state
// into text so that both kinds compare against plain strings.
struct Box {
    const char* name;
    std::function<QWidget*()> make;
    // What the box holds: its choice or its value.
    std::function<QString(QWidget*)> holds;
    const char* before;
    const char* afterWheel; // with the focus
};

// The number field starts at 1.8; with the cursor after the ones digit a notch down takes off 1
// and leaves 0.8.
const Box kBoxes[] = {
    {"combo box",
     [] {
         auto* combo = new QComboBox;
         combo->addItems({QStringLiteral("Ant. 1"), QStringLiteral("Ant. 2"), QStringLiteral("External")});
         return combo;
     },
     [](QWidget* w) { return static_cast<QComboBox*>(w)->currentText(); }, "Ant. 1", "Ant. 2"},
    // The continuous aperture: the wheel steps the digit at the cursor.
    {"number field",
     [] {
         auto* field = new QtNumericEdit;
         field->setupSeconds(1e-6, 10, 1.8, 3);
         return field;
     },
     [](QWidget* w) { return QString::number(static_cast<QtNumericEdit*>(w)->doubleValue()); }, "1.8", "0.8"},
};

} // namespace

// Runs each box through both cases in one window: first with the focus on a neighbouring line
// edit, then with the focus on the box itself.
TEST(WheelNeedsFocus, ABoxWithoutFocusLetsItsPanelScroll)
{
    for (const Box& b : kBoxes) {
        SCOPED_TRACE(b.name);
        const WheelNeedsFocus guard;
        QScrollArea area;
        auto* panel = new QWidget;
        auto* layout = new QVBoxLayout(panel);
        auto* other = new QLineEdit;
        layout->addWidget(other);
        QWidget* box = b.make();
        layout->addWidget(box);
        // The spacing makes the panel far taller than the 200 pixel area; without it there could
        // be nothing to scroll.
        layout->addSpacing(2000);
        area.setWidget(panel);
        area.resize(200, 200);
        area.show();
        // A widget only reports hasFocus() while its window is the active one.
        QApplication::setActiveWindow(&area);
        other->setFocus();
        // Qt::StrongFocus accepts focus by Tab and click, while Qt::WheelFocus would also let the
        // wheel give it and so defeat the guard.
        ASSERT_EQ(box->focusPolicy(), Qt::StrongFocus) << "the wheel alone gives no focus";

        wheelDown(box);
        EXPECT_EQ(b.holds(box), QLatin1String(b.before));
        EXPECT_GT(area.verticalScrollBar()->value(), 0)
            << "the panel scrolled; range " << area.verticalScrollBar()->maximum();
        EXPECT_FALSE(box->hasFocus());

        area.verticalScrollBar()->setValue(0);
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        if (auto* field = qobject_cast<QtNumericEdit*>(box))
            field->setCursorPosition(2); // after the ones
        wheelDown(box);
        EXPECT_EQ(b.holds(box), QLatin1String(b.afterWheel));
    }
}
