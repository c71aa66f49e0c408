// A gallery of the multi-channel tables, the timeslot view and the data-log
// view as their windows show them. Under Xvfb the pictures are kept in
// KVN_SCREENSHOT_DIR for review.
#include "displays/cwidgetlog.h"
#include "displays/cwidgetmulti.h"
#include "displays/cwidgetotamulti.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QImage>
#include <QMenu>
#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <cmath>

namespace {

// Channels in different states: two are ready, one is not, and one has an error and no number. A
// calculated row closes the list.
QVector<CWidgetMulti::CChannelData> multiChannels()
{
    QVector<CWidgetMulti::CChannelData> list;
    const struct {
        const char* title;
        const char* type;
        const char* serial;
        double value;
        bool ready;
        bool error;
    } rows[] = {{"Channel 1", "WMX-Z00", "000000", 1.2345e-4, true, false},
                {"Channel 2", "WMX-Z11", "102934", 3.3e-7, true, false},
                {"Channel 3", "WMX-Z51", "100871", 0.021, false, false},
                {"Channel 4", "WMX-Z31", "101112", std::nan(""), false, true}};
    for (const auto& r : rows) {
        CWidgetMulti::CChannelData c;
        c.bEnabled = true;
        c.sTitle = r.title;
        c.sType = r.type;
        c.sSerial = r.serial;
        c.dValue = r.value;
        c.dRangeMin = 1e-10;
        c.sUnit = "W";
        c.iAverage = 256;
        c.dAperture = 0.02;
        c.dFrequency = 1.8e9;
        c.bReady = r.ready;
        c.bError = r.error;
        list << c;
    }
    // The flags go to fixed positions, so they rely on the order of the rows above and must stay
    // behind the loop.
    list[1].bSParam = true;
    list[1].bOffset = true;
    list[2].bDutyCycle = true;
    list[3].sAlias = "Antenna far";
    CWidgetMulti::CChannelData math;
    math.bEnabled = true;
    math.bMath = true;
    math.sTitle = "C1 / C2";
    math.sUnit = "PREL";
    // The ratio of the first two rows, about 374, written out with their values. If a row changes,
    // this must change with it.
    math.dValue = 1.2345e-4 / 3.3e-7;
    math.iAverage = -1;
    math.dAperture = -1;
    math.bReady = true;
    list << math;
    return list;
}

// Three sensors with three antenna values each, scaled by the sensor's number: the first antenna
// reads 2.5e-4, 5e-4 and 7.5e-4 W. The second sensor is not ready.
QVector<CWidgetOTAMulti::CChannelData> otaChannels()
{
    QVector<CWidgetOTAMulti::CChannelData> list;
    for (int i = 0; i < 3; ++i) {
        CWidgetOTAMulti::CChannelData c;
        c.bEnabled = true;
        c.bReady = i != 1;
        c.sTitle = QStringLiteral("Sensor %1").arg(i + 1);
        c.sType = i == 0 ? "WMX-Z00" : "WMX-Z58";
        c.sSerial = i == 0 ? "000000" : QStringLiteral("1044%1").arg(i);
        c.dRangeMin = 1e-10;
        c.sUnit = "W";
        c.dValue1 = 2.5e-4 * (i + 1);
        c.dValue2 = 7.1e-5 * (i + 1);
        c.dValue3 = 1.9e-6 * (i + 1);
        c.iAverage = 16;
        list << c;
    }
    // Binary 101 switches off the middle antenna of the second sensor.
    list[1].uAntennaMask = 0x05;
    list[2].bSParam = true;
    return list;
}

// Owns the window by value; the views become its children through the layouts and are deleted with
// it. The constructor fills them with fixed data, while the mouse work is kept apart in a method
// of its own because it needs the final positions on screen.
struct Gallery {
    QWidget window;
    CWidgetMulti* multi = nullptr;
    CWidgetOTAMulti* ota = nullptr;
    CWidgetTimeslot* timeslot = nullptr;
    CWidgetLog* log = nullptr;
    QList<QWidget*> views;

    Gallery()
    {
        const CColorRepository colours;
        QPalette lcd;
        lcd.setColor(QPalette::Window, colours.getColor(ColorSlot::AppLcdBackground1, true));
        auto* grid = new QGridLayout(&window);
        // Boxes a view, places it in the grid and adds it to the list that the test checks for
        // clipped texts. Only the tables are given the LCD background here.
        auto place = [&](QWidget* view, const QString& title, int row, int column, bool lcdLook, int span = 1) {
            auto* box = new QGroupBox(title);
            // The tables take QFrame's size hints; their windows give them
            // the room a reading needs.
            view->setMinimumHeight(row == 0 ? 150 : 220);
            auto* layout = new QVBoxLayout(box);
            if (lcdLook) {
                view->setAutoFillBackground(true);
                view->setPalette(lcd);
            }
            layout->addWidget(view);
            grid->addWidget(box, row, column, 1, span);
            views << view;
        };
        multi = new CWidgetMulti;
        multi->setChannels(multiChannels());
        place(multi, "Multi-channel table: four sensors and a ratio", 0, 0, true, 2);

        ota = new CWidgetOTAMulti;
        ota->setChannels(otaChannels());
        place(ota, "OTA multi-channel table", 1, 0, true);

        timeslot = new CWidgetTimeslot;
        CTimeslotResult r;
        for (int i = 0; i < 8; ++i) {
            // Levels wave around -38 dBm, by at most 4 dB either way. Taking off 30 turns dBm into
            // dB over one watt: the first slot is 10^-6.8 W.
            const double average = std::pow(10.0, (-38.0 + 4 * std::sin(i * 0.9) - 30) / 10);
            r.averages << average;
            // Peaks lie 3, 4 and 5 dB above the average in turn, so the distance differs from slot
            // to slot.
            r.peaks << average * std::pow(10.0, (3.0 + i % 3) / 10);
        }
        // The last slot lies above the scale: clipped, with its over-range mark.
        r.averages.last() = 1e-3 * std::pow(10.0, -5.0 / 10);
        r.peaks.last() = r.averages.last() * 2;
        timeslot->setData(r);
        timeslot->setPeakVisible(true);
        timeslot->setYMax(-10);
        timeslot->setYMin(-60);
        timeslot->setYDiv(10);
        timeslot->setTriggerLevel(-25);
        timeslot->setAveraging(16);
        timeslot->setWidth(0.000577);
        timeslot->setAcquisitionTime(48, true);
        place(timeslot, "Timeslot view: peaks, markers, trigger line, a slot over range", 1, 1, false);

        log = new CWidgetLog;
        log->setTraceEnabled(true, 1);
        log->setTraceName("Power", 0);
        log->setTraceName("Ratio", 1);
        log->setTraceUnit("1", 1);
        log->setHeadline("Continuous Average");
        // A fixed start keeps the clock labels the same in each run, so that pictures can be
        // compared.
        log->setStartTime(QDateTime(QDate(2024, 3, 5), QTime(9, 30, 0)));
        // Three minutes at one reading every 40 ms, which makes 4500 for each feed. The first feed
        // stays between -36.8 and -23.2, inside the scale of -40 to -20 that is set later.
        for (int ms = 0; ms < 180000; ms += 40) {
            const double t = ms / 1000.0;
            log->addValue(-30 + 6 * std::sin(t / 20) + 0.8 * std::sin(t * 7.3), ms, 0);
            log->addValue(1.5 + 0.4 * std::cos(t / 15) + 0.05 * std::sin(t * 11.0), ms, 1);
        }
        place(log, "Data log: two feeds with time and level lines", 2, 0, false, 2);
        grid->setRowStretch(0, 5);
        grid->setRowStretch(1, 8);
        grid->setRowStretch(2, 9);
        window.setWindowTitle("Tables and views");
    }

    // Markers, lines and point marks as a user would place them.
    void interact()
    {
        const QList<QAction*> markers = timeslot->markerActions();
        for (int k = 0; k < 2; ++k) {
            markers[k]->trigger();
            // Bars 2 and 5, counted from zero. The test expects the two markers in just these
            // slots at the end.
            const QRect bar = timeslot->barRect(2 + 3 * k);
            // A target height of 0 tells the drag helper to stay at the height of the press, so
            // the marker moves sideways only.
            drag(timeslot, QPoint(bar.center().x(), timeslot->levelY(-45)), QPoint(bar.center().x() + 1, 0));
        }
        markers[0]->trigger();
        QMenu* menu = log->contextMenu();
        // Switches on what the submenus offer, one level deep. Entries that are already checked
        // are passed over, since triggering them would switch them off. The time and level lines
        // must be visible before they can be dragged.
        for (QAction* a : menu->actions()) {
            if (a->menu()) {
                for (QAction* b : a->menu()->actions())
                    if (b->isCheckable() && !b->isChecked())
                        b->trigger();
            }
        }
        // The scale comes before the drags: pixel heights are computed from it, and a later change
        // would put the presses beside the lines.
        log->setTraceYMax(-20, 0);
        log->setTraceYMin(-40, 0);
        log->setTraceYDiv(5, 0);
        log->update();
        QCoreApplication::processEvents();
        // Level lines of both feeds and time line 2 where they can be told apart.
        const int x = log->timeX(250);
        // Each drag begins where the line is now, asked from the log, and ends at the level
        // wanted. The two lines of the first feed go to -26 and -33.5, which the test reads back.
        drag(log, QPoint(x, log->levelY(0, log->levelLine(0, 0))), QPoint(x, log->levelY(0, -26)));
        drag(log, QPoint(x, log->levelY(0, log->levelLine(0, 1))), QPoint(x, log->levelY(0, -33.5)));
        drag(log, QPoint(x, log->levelY(1, log->levelLine(1, 0))), QPoint(x, log->levelY(1, 1.7)));
        drag(log, QPoint(x, log->levelY(1, log->levelLine(1, 1))), QPoint(x, log->levelY(1, 1.3)));
        const QRect pane = log->paneRect(0);
        // Moves the time line with index 1 to 150, at half the height of the pane. The test checks
        // that value to within 1.
        drag(log, QPoint(log->timeX(27), pane.center().y()), QPoint(log->timeX(150), pane.center().y()));
    }

    // Press, one move and release, sent straight to the view.
    static void drag(QWidget* view, const QPoint& from, const QPoint& to)
    {
        QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &press);
        // A height of 0 stands for no vertical movement, so a target in the topmost pixel row
        // cannot be asked for.
        QMouseEvent move(QEvent::MouseMove, to.y() == 0 ? QPoint(to.x(), from.y()) : to, Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &move);
        // The release uses the place where the move ended, which may differ from the target passed
        // in.
        QMouseEvent release(QEvent::MouseButtonRelease, move.pos(), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &release);
    }
};

// Every text a view paints lies inside it; returns how many were checked.
int expectTextsInside(QWidget* view)
{
    // Renders the view once more onto a recording device of its own size, so the boxes of the
    // texts can be checked exactly instead of being guessed from pixels.
    RecordingPaintDevice device(view->size());
    view->render(&device);
    int count = 0;
    // Half a pixel of slack on each side, so that fractional text boxes at the border do not fail.
    const QRectF inside = QRectF(QPointF(0, 0), QSizeF(view->size())).adjusted(-0.5, -0.5, 0.5, 0.5);
    for (const PaintRecord& r : device.ofKind(PaintRecord::Text)) {
        // Blank texts are neither checked nor counted; a count above zero therefore means readable
        // text.
        if (r.text.trimmed().isEmpty())
            continue;
        ++count;
        EXPECT_TRUE(inside.contains(r.box)) << view->metaObject()->className() << " '" << r.text.toStdString()
                                            << "' at " << r.box.x() << "," << r.box.y() << " " << r.box.width()
                                            << "x" << r.box.height() << " in " << view->width() << "x"
                                            << view->height();
    }
    return count;
}

// Without the directory in the environment nothing is written and the test still passes. With it,
// missing folders are created and a failed save is reported.
void saveShot(const QImage& shot, const char* name)
{
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(name)));
}

} // namespace

// Shows the gallery at two sizes, takes a picture of each and checks each view's texts. The
// markers and lines are read back only after both rounds.
TEST(TablesViewsGalleryTest, ScreenshotShowsTablesAndViewsReadableAndUnclipped)
{
    Gallery gallery;
    const struct {
        QSize size;
        const char* file;
    } shots[] = {{QSize(1280, 1000), "displays_tables_views.png"}, {QSize(1024, 768), "displays_tables_views_small.png"}};
    bool interacted = false;
    for (const auto& s : shots) {
        SCOPED_TRACE(s.file);
        gallery.window.resize(s.size);
        gallery.window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery.window));
        QCoreApplication::processEvents();
        // The mouse work is done once, at the first size. The second size then shows whether
        // markers and lines keep their places when the window is resized.
        if (!interacted) {
            gallery.interact();
            interacted = true;
        }
        // Lets pending repaints run, so that the picture shows the views as the drags left them.
        QCoreApplication::processEvents();
        const QImage shot = gallery.window.grab().toImage();
        ASSERT_FALSE(shot.isNull());
        saveShot(shot, s.file);
        for (QWidget* view : gallery.views) {
            SCOPED_TRACE(view->metaObject()->className());
            EXPECT_GT(expectTextsInside(view), 0);
        }
    }
    EXPECT_EQ(gallery.timeslot->markerSlot(0), 2);
    EXPECT_EQ(gallery.timeslot->markerSlot(1), 5);
    EXPECT_TRUE(gallery.log->timeLinesShown());
    EXPECT_TRUE(gallery.log->levelLinesShown());
    // The drag lands on whole pixels, so the level can only be hit to within a fraction of a unit.
    EXPECT_NEAR(gallery.log->levelLine(0, 0), -26, 0.5);
    EXPECT_NEAR(gallery.log->levelLine(0, 1), -33.5, 0.5);
    EXPECT_NEAR(gallery.log->timeLine(1), 150, 1);
}
