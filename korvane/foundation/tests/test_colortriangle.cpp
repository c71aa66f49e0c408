#include "foundation/qtcolortriangle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>

namespace {

TEST(ColorTriangle, SetColorShowsWithoutReporting)
{
    QtColorTriangle t;
    t.resize(200, 180);
    QSignalSpy spy(&t, &QtColorTriangle::colorChanged);
    t.setColor(QColor(10, 200, 30));
    EXPECT_EQ(t.color(), QColor(10, 200, 30));
    EXPECT_EQ(spy.count(), 0);
    t.setColor(QColor());   // invalid: ignored
    EXPECT_EQ(t.color(), QColor(10, 200, 30));
}

TEST(ColorTriangle, PicksInTheTriangleAndTheRing)
{
    QtColorTriangle t;
    t.resize(200, 180);
    t.setColor(QColor::fromHsv(120, 255, 255));
    QSignalSpy spy(&t, &QtColorTriangle::colorChanged);

    // The marker of a colour is where picking gives that colour back.
    const QPointF p = t.pointForSv(128, 200);
    QTest::mouseClick(&t, Qt::LeftButton, Qt::NoModifier, p.toPoint());
    ASSERT_EQ(spy.count(), 1);
    const QColor picked = spy.at(0).at(0).value<QColor>();
    EXPECT_EQ(picked.hsvHue(), 120);
    EXPECT_NEAR(picked.value(), 200, 6);
    EXPECT_NEAR(picked.hsvSaturation(), 128, 10);

    // Right edge of the ring: hue 0 (red), saturation and value kept.
    QTest::mouseClick(&t, Qt::LeftButton, Qt::NoModifier, QPoint(180, 90));
    ASSERT_EQ(spy.count(), 2);
    const QColor red = spy.at(1).at(0).value<QColor>();
    EXPECT_TRUE(red.hsvHue() <= 2 || red.hsvHue() >= 358) << red.hsvHue();
    EXPECT_NEAR(red.value(), 200, 6);
}

TEST(ColorTriangle, DrawsRingAndTriangle)
{
    QtColorTriangle t;
    t.resize(200, 180);
    t.setColor(QColor(255, 0, 0));
    const QImage img = t.grab().toImage();
    // The pure-hue corner of the triangle is red, the ring top (hue 90) yellow-green.
    const QPointF corner = t.pointForSv(255, 255);
    const QColor c = img.pixelColor((corner - QPointF(6, 0)).toPoint());
    EXPECT_GT(c.red(), 200);
    EXPECT_LT(c.green(), 60);
    const QColor top = img.pixelColor(100, 5);
    EXPECT_NEAR(top.hsvHue(), 90, 12);
}

} // namespace
