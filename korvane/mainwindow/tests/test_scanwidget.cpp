// The busy overlay: showing only from the first tick, hiding, and the
// spinner's geometry.
#include "windowbase/scanwidget.h"

#include <gtest/gtest.h>

#include <QIcon>
#include <QImage>
#include <QPainter>

namespace {

// Pixels that change while the spinner turns: only the spokes do.
QRect inkBounds(ScanWidget& w)
{
    // Starts null and grows by one-pixel unions, so a widget that draws no spokes returns an empty
    // rectangle, which the height test relies on.
    QRect bounds;
    // grab() renders a widget that was never shown. This frame is the baseline, so the first tick
    // is compared as well.
    QImage previous = w.grab().toImage();
    // A tick turns the spinner by 20 degrees, and 18 * 20 = 360.
    for (int tick = 0; tick < 18; ++tick) { // one turn
        w.TimerColFade();
        const QImage next = w.grab().toImage();
        // Lightness is weighted by alpha, so the threshold of 255 * 30 means more than 30
        // lightness steps on an opaque pixel; fainter changes are ignored.
        for (int y = 0; y < next.height(); ++y)
            for (int x = 0; x < next.width(); ++x)
                if (qAbs(next.pixelColor(x, y).alpha() * next.pixelColor(x, y).lightness()
                         - previous.pixelColor(x, y).alpha() * previous.pixelColor(x, y).lightness())
                    > 255 * 30)
                    bounds |= QRect(x, y, 1, 1);
        previous = next;
    }
    return bounds;
}

} // namespace

TEST(ScanWidget, FormAndFlags)
{
    ScanWidget w(nullptr);
    EXPECT_EQ(w.size(), QSize(390, 110));
    EXPECT_EQ(w.minimumSize(), QSize(390, 110));
    EXPECT_EQ(w.maximumSize(), QSize(390, 110));
    EXPECT_EQ(w.l_text->text(), QStringLiteral("Scanning\nfor available sensors ..."));
    EXPECT_TRUE(w.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(w.windowFlags() & Qt::CustomizeWindowHint);
    EXPECT_FALSE(w.isVisible());
    EXPECT_DOUBLE_EQ(w.spinnerAngle(), -90.0);
    EXPECT_FALSE(w.windowIcon().isNull());
}

TEST(ScanWidget, AppearsAtTheFirstTickAndTurns)
{
    ScanWidget w(nullptr);
    w.showOverlay(QStringLiteral("Self Test\nin progress..."));
    EXPECT_EQ(w.l_text->text(), QStringLiteral("Self Test\nin progress..."));
    EXPECT_TRUE(w.isShowPending());
    EXPECT_TRUE(w.isTurning());
    EXPECT_FALSE(w.isVisible()) << "nothing flashes up before the first tick";
    // The first tick both shows the widget and turns it: -90 + 20 = -70.
    w.TimerColFade();
    EXPECT_TRUE(w.isVisible());
    EXPECT_FALSE(w.isShowPending());
    EXPECT_DOUBLE_EQ(w.spinnerAngle(), -70.0);
    w.TimerColFade();
    EXPECT_DOUBLE_EQ(w.spinnerAngle(), -50.0);

    // Called while the overlay is already showing, at -50 degrees: the turn starts over at -90.
    w.showOverlay(QString());
    EXPECT_EQ(w.l_text->text(), QStringLiteral("Self Test\nin progress...")) << "an empty text keeps the last";
    EXPECT_DOUBLE_EQ(w.spinnerAngle(), -90.0);
    w.hideOverlay();
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.isTurning());
}

TEST(ScanWidget, QuickHideNeverShows)
{
    ScanWidget w(nullptr);
    w.showOverlay(QStringLiteral("x"));
    // No tick has run yet, so hiding must also cancel the pending show, or a later tick could
    // still bring the overlay up.
    w.hideOverlay();
    EXPECT_FALSE(w.isShowPending());
    EXPECT_FALSE(w.isVisible());
}

TEST(ScanWidget, SpinnerSpokesAroundTheRightSquare)
{
    ScanWidget w(nullptr);
    const QRect ink = inkBounds(w);
    ASSERT_FALSE(ink.isEmpty());
    // Spokes run from r/4 = 13 to r/2 = 27 pixels around (390 - 110, 55), pen 3 wide.
    const QPoint centre(390 - 110, 55);
    // The outer end plus half the pen is 27 + 1.5 = 28.5 pixels, so the left edge falls near
    // 251.5, inside the accepted 250 to 255.
    EXPECT_LE(ink.left(), centre.x() - 25);
    EXPECT_GE(ink.left(), centre.x() - 30);
    EXPECT_GE(ink.right(), centre.x() + 25);
    EXPECT_LE(ink.right(), centre.x() + 30);
    EXPECT_LE(ink.top(), centre.y() - 25);
    EXPECT_GE(ink.bottom(), centre.y() + 25);
    const QImage img = w.grab().toImage();
    // 45 pixels out is beyond the spokes' reach, so this samples plain background.
    const QColor bg = img.pixelColor(centre.x() + 45, centre.y());
    EXPECT_LT(qAbs(img.pixelColor(centre).lightness() - bg.lightness()), 40) << "the hub stays empty";
}

TEST(ScanWidget, NoSpinnerBelow32Pixels)
{
    ScanWidget w(nullptr);
    w.setMinimumSize(0, 0);
    // 31 is the largest height below the limit; the width stays 390, so the height alone
    // suppresses the spinner.
    w.setFixedSize(390, 31);
    EXPECT_TRUE(inkBounds(w).isEmpty());
}
