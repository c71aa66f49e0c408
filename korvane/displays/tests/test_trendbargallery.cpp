// A gallery of the trend panel in its three views, the bar in absolute mode
// (with the over-range zone) and in relative mode, and the marker dialog,
// as the continuous-average window and the trace view show them. Under Xvfb
// the pictures are kept in KVN_SCREENSHOT_DIR for review.
#include "displays/cdlgmarkers.h"
#include "displays/cwidgetbar.h"
#include "displays/cwidgettrend.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "gallerysupport.h"

#include <gtest/gtest.h>

#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QImage>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>
#include <random>

namespace {

// Converts dBm to watts: -20 dBm gives 10^((-20 - 30) / 10) = 1e-5 W.
double watts(double dbm) { return std::pow(10.0, (dbm - 30) / 10); }

// The panels end up as descendants of window, which deletes them. The list and the relative
// pointer only refer to them and are valid as long as the gallery lives.
struct Gallery {
    QWidget window;
    QList<QWidget*> panels;
    CWidgetBar* relative = nullptr;

    Gallery()
    {
        const CColorRepository colours;
        QPalette lcd;
        lcd.setColor(QPalette::Window, colours.getColor(ColorSlot::AppLcdBackground1, true));
        auto* grid = new QGridLayout(&window);
        // Wraps a panel in a titled box, puts it into the grid and adds it to the list that the
        // test later checks. A panel that bypasses this would be neither shown nor checked.
        auto place = [&](QWidget* panel, const QString& title, int row, int column, int columns = 1) {
            auto* box = new QGroupBox(title);
            auto* layout = new QVBoxLayout(box);
            // Lets Qt fill the panel with the Window colour of the palette set next.
            panel->setAutoFillBackground(true);
            panel->setPalette(lcd);
            layout->addWidget(panel);
            grid->addWidget(box, row, column, 1, columns);
            panels << panel;
        };

        std::mt19937 random(7);
        std::normal_distribution<double> level(-20, 0.4);
        const char* titles[] = {"Trend: average and peak", "Histogram", "Q-Q plot"};
        for (int view = 0; view < 3; ++view) {
            auto* trend = new CWidgetTrend;
            trend->setPeakShown(true);
            for (int i = 0; i < 1200; ++i) {
                // A slow swing of 3 dB around -20 dBm with a little noise. One period takes 2 * pi
                // * 90, about 565 samples, so 1200 samples show roughly two swings.
                const double average = level(random) + 3 * std::sin(i / 90.0);
                // Adding 20 removes the mean of the random level and leaves its deviation. Its
                // absolute value keeps the peak at least 4 dB above the average.
                trend->addValues(watts(average), watts(average + 4 + std::fabs(level(random) + 20)));
            }
            trend->setView(view);
            // Views 0, 1 and 2 go to cells (0, 0), (0, 1) and (1, 0), which leaves (1, 1) for the
            // absolute bar.
            place(trend, QString::fromLatin1(titles[view]), view / 2, view % 2);
        }

        auto* absolute = new CWidgetBar;
        absolute->setScaleMin(-70);
        absolute->setScaleMax(30);
        // The range ends 7 dB below the top of the scale, which leaves room for the over-range
        // zone from 23 to 30.
        absolute->setRangeMax(23);
        absolute->setScaleDiv(10);
        absolute->setShowOverRange(true);
        absolute->setValues(watts(-12.3), watts(-4.1));
        absolute->setValues(watts(-14.0), watts(-6.0));
        place(absolute, "Bar: dBm with over-range zone", 1, 1);

        relative = new CWidgetBar;
        relative->setScaleMin(-10);
        relative->setScaleMax(10);
        relative->setScaleDiv(2);
        relative->setRelative(true);
        relative->cm_2();
        // These are plain power ratios, not watts: 10^0.035 is 0.35 dB and 10^0.062 is 0.62 dB.
        relative->setValues(std::pow(10.0, 0.035), std::pow(10.0, 0.062));
        // The height the continuous-average window gives its bar pane.
        relative->setMinimumHeight(140);
        place(relative, "Bar: relative, 2 dB span", 2, 0, 2);
        // The first two rows share any extra height equally, while the row of the relative bar
        // gets no stretch.
        for (int r = 0; r < 3; ++r)
            grid->setRowStretch(r, r == 2 ? 0 : 1);
        window.setWindowTitle("Trend and bar");
    }
};

} // namespace

TEST(TrendBarGalleryTest, ScreenshotShowsTheThreeViewsAndBothBars)
{
    Gallery gallery;
    shootGallery(gallery.window,
                 {{QSize(1240, 900), "displays_trend_bar.png"}, {QSize(900, 640), "displays_trend_bar_small.png"}},
                 gallery.panels, [&](QWidget* panel, const QImage& shot) {
                     // The rotated Q-Q axis title is recorded unrotated.
                     const int texts = expectTextsInside(
                         panel, [](const QString& t) { return t.startsWith(QLatin1String("Measured data")); });
                     EXPECT_GT(texts, 0);
                     EXPECT_GT(inkedPixels(shot, panel, &gallery.window), 100);
                 });
}

TEST(TrendBarGalleryTest, ScreenshotShowsTheMarkerDialog)
{
    QWidget owner;
    CDlgMarkers dialog(&owner);
    CDlgMarkers::CMarkerSettings record;
    record.refEnabled = true;
    record.refAutoPeak = true;
    record.refTime = 12e-6;
    // The three delta markers differ in mode, relation and trace, so that the dialog shows
    // different combinations of its controls. Fields not set here keep the defaults of the record.
    record.deltaEnabled[0] = true;
    record.deltaMode[0] = 2;
    record.deltaLevel[0] = -3;
    record.deltaExcludeTime[0] = 5e-6;
    record.deltaEnabled[1] = true;
    record.deltaRelation[1] = 1;
    record.deltaTime[1] = 25e-6;
    record.deltaTrace[1] = 1;
    record.deltaEnabled[2] = true;
    record.deltaMode[2] = 3;
    record.deltaLevel[2] = -10;
    dialog.showMarkerSettings(&record);
    dialog.show();
    // Waits until the window system has shown the dialog. The events processed next let pending
    // layout and paint work finish before the picture is grabbed and sizes are compared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QCoreApplication::processEvents();
    QImage shot = dialog.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    saveScreenshot(shot, QStringLiteral("displays_marker_dialog.png"));
    // With a screen's fonts (the headless platform's are larger): every
    // control is at least as large as it asks to be, and all of them fit
    // into the 800 x 320 that the dialog scrolls when shrunk.
    if (QGuiApplication::platformName() != QLatin1String("offscreen")) {
        EXPECT_LE(dialog.gridLayout_2->minimumSize().width(), 800);
        EXPECT_LE(dialog.gridLayout_2->minimumSize().height(), 320);
        for (QWidget* w : dialog.scrollAreaWidgetContents->findChildren<QWidget*>()) {
            // Hidden widgets are not laid out, and an empty hint asks for no size, so neither has
            // anything to compare.
            if (!w->isVisible() || w->minimumSizeHint().isEmpty())
                continue;
            EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
            EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        }
    }
    // Smaller than 800 x 320 in both directions, so this picture shows the dialog in its scrolling
    // state.
    dialog.resize(400, 250);
    QCoreApplication::processEvents();
    shot = dialog.grab().toImage();
    saveScreenshot(shot, QStringLiteral("displays_marker_dialog_small.png"));
}
