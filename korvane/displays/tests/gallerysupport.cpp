/*
 * Checks and photographs windows for the display tests. shootGallery drives the run: for each size
 * it shows the window, grabs it, stores the picture through saveScreenshot and hands it to the
 * caller's check, which can count drawn pixels with inkedPixels. expectTextsInside works without a
 * picture, from the calls recorded by a RecordingPaintDevice. Failures are reported through
 * GoogleTest, so the helpers belong inside a running test.
 */
#include "gallerysupport.h"

#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <QWidget>

int expectTextsInside(QWidget* widget, const std::function<bool(const QString&)>& skip)
{
    RecordingPaintDevice device(widget->size());
    widget->render(&device);
    int count = 0;
    // Half a pixel of tolerance on each side: a widget 200 wide accepts boxes from -0.5 to 200.5.
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(widget->size())).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const PaintRecord& r : device.ofKind(PaintRecord::Text)) {
        if (r.text.trimmed().isEmpty() || (skip && skip(r.text)))
            continue;
        ++count;
        EXPECT_TRUE(inside.contains(r.box)) << widget->metaObject()->className() << " '" << r.text.toStdString()
                                            << "' at " << r.box.x() << "," << r.box.y() << " " << r.box.width()
                                            << "x" << r.box.height() << " in " << widget->width() << "x"
                                            << widget->height();
    }
    return count;
}

int inkedPixels(const QImage& shot, QWidget* widget, QWidget* window)
{
    // Only what the picture holds: a pixel outside it reads as black, which
    // would count as ink on a light background.
    const QRect area = QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()).intersected(shot.rect());
    const QColor background = widget->palette().color(QPalette::Window);
    int n = 0;
    // Samples every second pixel in both directions, so the result is about a quarter of the inked
    // area.
    for (int y = area.top(); y <= area.bottom(); y += 2)
        for (int x = area.left(); x <= area.right(); x += 2) {
            const QColor c = shot.pixelColor(x, y);
            // Greys have hue -1, so on a grey background a hue of 120 counts as ink even at equal
            // lightness.
            if (qAbs(c.lightness() - background.lightness()) > 60 || qAbs(c.hue() - background.hue()) > 40)
                ++n;
        }
    return n;
}

void layOutBesideSettingsPanel(QWidget& frame, QWidget* window, QWidget* panel, int panelWidth)
{
    auto* row = new QHBoxLayout(&frame);
    row->setContentsMargins(0, 0, 0, 0);
    auto* page = new QScrollArea(&frame);
    page->setWidgetResizable(true);
    // The scroll area takes ownership of the panel, and the layout makes the window a child of the
    // frame.
    page->setWidget(panel);
    page->setFixedWidth(panelWidth);
    row->addWidget(window, 1);
    row->addWidget(page);
}

void saveScreenshot(const QImage& shot, const QString& name)
{
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + name));
}

void shootGallery(QWidget& window, const QList<GalleryShot>& shots, const QList<QWidget*>& panels,
                  const std::function<void(QWidget* panel, const QImage& shot)>& check)
{
    for (const GalleryShot& s : shots) {
        SCOPED_TRACE(s.file);
        window.resize(s.size);
        window.show();
        // A failed ASSERT leaves the function, so the remaining sizes are skipped.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        const QImage shot = window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        saveScreenshot(shot, QString::fromLatin1(s.file));
        for (QWidget* panel : panels) {
            SCOPED_TRACE(panel->metaObject()->className());
            check(panel, shot);
        }
    }
}
