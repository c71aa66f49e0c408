// The data-log view's rendering (refusals, panes, time labels, reading
// boxes, display columns) and its mouse handling under QTest.
#define QTEST_QPA_MOUSE_HANDLING
#include "displays/cwidgetlog.h"
#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPainter>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <memory>
#include <random>

namespace {

// Default view size for the tests. The plot takes the width less 70 pixels, so a view 600 wide has
// 530 display columns.
const QSize kSize(600, 500);

// Resizes before rendering, so the paint works on the new geometry and refreshes the display
// columns on the way. Some tests call it for that effect alone and drop the device, which the
// caller owns.
std::unique_ptr<RecordingPaintDevice> record(CWidgetLog& log, const QSize& size = kSize)
{
    log.resize(size);
    auto device = std::make_unique<RecordingPaintDevice>(size);
    log.render(device.get());
    return device;
}

// Counts whole texts that are equal to the one given, so a label drawn once per pane tells how
// many panes were drawn.
int countText(const RecordingPaintDevice& device, const QString& text)
{
    int n = 0;
    for (const QString& t : device.texts())
        n += t == text ? 1 : 0;
    return n;
}

// Puts the cursor lines in place through readSettings(). line1 and line2 are times in seconds; the
// two flags are stored as 1 or 0. The settings object and its temporary directory end with this
// function, so the log can use the pointer during the call only.
void showLines(CWidgetLog& log, double line1, double line2, bool level, bool time)
{
    QTemporaryDir dir;
    QSettings settings(dir.filePath("s.ini"), QSettings::IniFormat);
    settings.setValue("LogView/logv.val.csrv1", line1);
    settings.setValue("LogView/logv.val.csrv2", line2);
    settings.setValue("LogView/logv.val.csrhen", level ? 1 : 0);
    settings.setValue("LogView/logv.val.csrven", time ? 1 : 0);
    log.readSettings(&settings);
}

} // namespace

TEST(LogRenderingTest, Refusals)
{
    // The order of the checks matters as much as their limits. A side of 100 is too small whatever
    // the feeds, even with none selected; 101 passes that check but leaves too little height for a
    // pane. At 400x300, eight feeds fail on height while none at all gives the feeds message. A
    // null message means that the panes are drawn.
    const struct {
        QSize size;
        int feeds;
        const char* message;
    } cases[] = {{QSize(100, 400), 1, " WINDOW IS TOO SMALL "}, {QSize(400, 100), 1, " WINDOW IS TOO SMALL "},
                 {QSize(100, 100), 0, " WINDOW IS TOO SMALL "}, {QSize(101, 101), 1, " INVALID WINDOW HEIGHT "},
                 {QSize(400, 300), 8, " INVALID WINDOW HEIGHT "}, {QSize(400, 300), 0, " NO FEEDS SELECTED "},
                 {QSize(400, 400), 7, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << "x" << c.size.height() << " " << c.feeds);
        CWidgetLog log;
        // Index 8 addresses all traces, 0 to 7, at once. The call is needed because trace 0 is on
        // in a new log and would otherwise count as a feed in the case with none.
        log.setTraceEnabled(false, 8);
        for (int t = 0; t < c.feeds; ++t)
            log.setTraceEnabled(true, t);
        auto device = record(log, c.size);
        if (c.message) {
            // The whole list of texts is compared, so a refusal must be the one text drawn, with
            // no pane labels behind it.
            EXPECT_EQ(device->texts(), QStringList({QLatin1String(c.message)}));
        } else {
            EXPECT_EQ(countText(*device, QStringLiteral("Waiting for data...")), 7);
        }
    }
}

TEST(LogRenderingTest, PanesWaitForData)
{
    CWidgetLog log;
    log.setTraceEnabled(true, 3);
    auto device = record(log);
    EXPECT_EQ(countText(*device, QStringLiteral("Waiting for data...")), 2);
    EXPECT_TRUE(device->findText(QStringLiteral("Trace 0  /dBm")));
    EXPECT_TRUE(device->findText(QStringLiteral("Trace 3  /dBm")));
    EXPECT_EQ(countText(*device, QStringLiteral("Auto Lev., Envel.")), 2);
    // One value is enough to end the waiting of its own pane; the arguments are value, time in
    // milliseconds and trace. Trace 0 has received nothing and still waits.
    log.addValue(-20, 0, 3);
    EXPECT_EQ(countText(*record(log), QStringLiteral("Waiting for data...")), 1);
    // Clearing drops the values but keeps the traces enabled, so both panes are back and wait
    // again.
    log.Clear();
    EXPECT_EQ(countText(*record(log), QStringLiteral("Waiting for data...")), 2);
}

TEST(LogRenderingTest, LevelLabelsExtremesAndLegend)
{
    CWidgetLog log;
    log.setTraceEnabled(true, 1);
    log.setTraceUnit(QStringLiteral("W"), 1);
    // Twenty values per trace, at 0 to 190 ms. Trace 0 falls from -20 to -20 - 1.9 = -21.9, trace
    // 1 rises from 2 mW to 2 mW + 190 uW = 2.19 mW; these ends are the extremes expected below.
    for (int ms = 0; ms < 200; ms += 10) {
        log.addValue(-20 - ms / 100.0, ms, 0);
        log.addValue(2e-3 + ms * 1e-6, ms, 1);
    }
    auto device = record(log);
    EXPECT_TRUE(device->findText(QStringLiteral("MAX -20.00")));
    EXPECT_TRUE(device->findText(QStringLiteral("MIN -21.90")));
    EXPECT_TRUE(device->findText(QStringLiteral("MAX ") + formatSiValue(2.19e-3, QString(), 3, true)));
    EXPECT_TRUE(device->findText(QStringLiteral("Trace 1  /W")));
    // Auto level of trace 0: -22.0 .. -19.9 in steps of 0.5.
    EXPECT_TRUE(device->findText(QStringLiteral("-20.00")));
    EXPECT_TRUE(device->findText(QStringLiteral("-21.50")));
    EXPECT_TRUE(device->findText(formatSiValue(2.1e-3, QString(), 3, true)));
}

// One form for every label of the axis, chosen by its last label: seconds
// below ten minutes, minutes and seconds below an hour, clock time above,
// with as many decimals as the division needs.
TEST(LogRenderingTest, TimeLabels)
{
    // Label i stands for start + i * division, and the eleventh one picks the form for the whole
    // axis. From 0 with 72 s the last is 720 s, past ten minutes, so even the first reads 00:00
    // rather than 0 s. From 2400 with 60.5 s the last is 3005 s, still below an hour, and the half
    // second gives every label one decimal.
    const struct {
        double start;
        double division;
        QStringList labels;
    } cases[] = {
        {0, 6, {"0 s", "6 s", "12 s", "18 s", "24 s", "30 s", "36 s", "42 s", "48 s", "54 s", "60 s"}},
        {0, 12, {"0 s", "12 s", "24 s", "36 s", "48 s", "60 s", "72 s", "84 s", "96 s", "108 s", "120 s"}},
        {0, 0.5, {"0.0 s", "0.5 s", "1.0 s", "1.5 s", "2.0 s", "2.5 s", "3.0 s", "3.5 s", "4.0 s", "4.5 s", "5.0 s"}},
        {3600, 6, {"01:00:00", "01:00:06", "01:00:12", "01:00:18", "01:00:24", "01:00:30", "01:00:36", "01:00:42",
                   "01:00:48", "01:00:54", "01:01:00"}},
        {600, 30, {"10:00", "10:30", "11:00", "11:30", "12:00", "12:30", "13:00", "13:30", "14:00", "14:30", "15:00"}},
        {0, 72, {"00:00", "01:12", "02:24", "03:36", "04:48", "06:00", "07:12", "08:24", "09:36", "10:48", "12:00"}},
        {61, 20, {"61 s", "81 s", "101 s", "121 s", "141 s", "161 s", "181 s", "201 s", "221 s", "241 s", "261 s"}},
        {2400, 60.5, {"40:00.0", "41:00.5", "42:01.0", "43:01.5", "44:02.0", "45:02.5", "46:03.0", "47:03.5",
                      "48:04.0", "49:04.5", "50:05.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " + " << c.division);
        CWidgetLog log;
        log.setTimeDiv(c.division, false);
        log.setViewStart(c.start, false);
        auto device = record(log);
        // Starts left of the view so that the first label passes even at x = 0; from then on each
        // label has to lie strictly to the right of the one before.
        int previousX = -1;
        for (int i = 0; i <= 10; ++i) {
            const PaintRecord* label = device->findText(c.labels[i]);
            // Has to be fatal: the next line reads the label's box through this pointer.
            ASSERT_TRUE(label) << c.labels[i].toStdString() << " in " << device->texts().join('|').toStdString();
            EXPECT_GT(label->box.center().x(), previousX);
            previousX = int(label->box.center().x());
        }
    }
}

// A view too narrow for two staggered rows labels fewer lines, none over
// another, and a narrow pane leaves its mode out rather than print it over
// its extremes.
TEST(LogRenderingTest, NarrowViewsLabelFewerLinesAndDrawNothingOverEachOther)
{
    for (int width : {900, 400, 250, 150}) {
        SCOPED_TRACE(width);
        CWidgetLog log;
        // Ten divisions of 390 s make 3900 s, more than an hour, so the axis uses clock time, its
        // widest form, where overlap is most likely.
        log.setTimeDiv(390, false);
        auto device = record(log, QSize(width, 300));
        QVector<QRectF> boxes;
        // Picks out the axis labels: eight characters with a colon, such as 01:05:00. The reading
        // boxes put two blanks before their times, which makes those longer, and box titles are
        // kept out by their bar.
        for (const PaintRecord& r : device->ofKind(PaintRecord::Text)) {
            if (r.text.contains(QLatin1Char(':')) && !r.text.contains(QLatin1Char('|')) && r.text.size() == 8)
                boxes << r.box;
        }
        // At 150 pixels a single label may be all that fits; from 250 on there must be two, or the
        // axis could not be read as a scale.
        EXPECT_GE(boxes.size(), width >= 250 ? 2 : 1);
        for (int a = 0; a < boxes.size(); ++a)
            for (int b = a + 1; b < boxes.size(); ++b)
                EXPECT_FALSE(boxes[a].intersects(boxes[b])) << a << " and " << b;
        const PaintRecord* mode = device->findText(QStringLiteral("Auto Lev., Envel."));
        const PaintRecord* max = device->findText(QStringLiteral("MAX    ---"));
        // The extremes stay at every width, with dashes while there is no data. Of the two texts
        // it is the mode that gives way, here at 250 and 150.
        ASSERT_TRUE(max);
        EXPECT_EQ(mode != nullptr, width >= 400);
        if (mode) {
            EXPECT_FALSE(mode->box.intersects(max->box));
        }
    }
}

// The height a view needs for its panes: from there on it draws them all.
TEST(LogRenderingTest, HeightForPanesDrawsEveryPane)
{
    for (int feeds : {1, 4, 8}) {
        SCOPED_TRACE(feeds);
        CWidgetLog log;
        log.setTraceEnabled(false, 8);
        for (int t = 0; t < feeds; ++t)
            log.setTraceEnabled(true, t);
        // Asked for after the traces are switched on, because the height has to hold just the
        // panes enabled at that moment.
        const int h = log.heightForPanes();
        auto device = record(log, QSize(500, h));
        EXPECT_EQ(countText(*device, QStringLiteral("Waiting for data...")), feeds);
        EXPECT_EQ(countText(*device, QStringLiteral("MAX    ---")), feeds);
    }
}

TEST(LogRenderingTest, ReadingBoxes)
{
    // The total is given in seconds at 300 and 600 s and as clock time from 3600 s on; 4000 s is 1
    // h, 6 min and 40 s.
    const struct {
        double span;
        const char* total;
    } spans[] = {{300, "  300 s"}, {600, "  600 s"}, {3600, "  01:00:00"}, {4000, "  01:06:40"}};
    for (const auto& s : spans) {
        CWidgetLog log;
        log.setTimeSpan(s.span);
        auto device = record(log);
        EXPECT_TRUE(device->findText(QLatin1String(s.total))) << s.total;
        // The span is divided into 20000 bins, and the width of one bin is shown too: 300 s gives
        // 15 ms, 4000 s gives 200 ms.
        EXPECT_TRUE(device->findText(formatSeconds(s.span / 20000))) << s.total;
    }

    CWidgetLog log;
    log.setHeadline(QStringLiteral("Trace window"));
    // Half a minute before midnight, so that the two time lines fall on different days: 10 s later
    // it is 23:59:40 on 5 March, 100 s later 00:01:10 on 6 March. The distance between them is 90
    // s.
    log.setStartTime(QDateTime(QDate(2024, 3, 5), QTime(23, 59, 30)));
    showLines(log, 10, 100, true, true);
    auto device = record(log, QSize(1200, 500));
    EXPECT_TRUE(device->findText(QStringLiteral("Trace window")));
    EXPECT_TRUE(device->findText(QStringLiteral("05.03 23:59:30")));
    EXPECT_TRUE(device->findText(QStringLiteral("Time Line|1")));
    EXPECT_TRUE(device->findText(QStringLiteral("  05.03 23:59:40")));
    EXPECT_TRUE(device->findText(QStringLiteral("  06.03 00:01:10")));
    const QString delta = QStringLiteral("  ") + QChar(0x0394);
    EXPECT_TRUE(device->findText(delta));
    EXPECT_TRUE(device->findText(formatSeconds(90)));
    EXPECT_TRUE(device->findText(QStringLiteral("Hor Lines|Trace 0")));
    EXPECT_TRUE(device->findText(QStringLiteral("  ") + log.formatLevel(10, false, 3, true)));
    EXPECT_TRUE(device->findText(QStringLiteral("  ") + log.formatLevel(80, true, 3, true)));

    // Lines more than an hour apart, with the level lines switched off. The distance of 4000 s is
    // 1:06:40, and 4100 s is 01:08:20.
    showLines(log, 100, 4100, false, true);
    device = record(log, QSize(1200, 500));
    // "  %2d:%2d:%02d": hours and minutes padded with blanks.
    EXPECT_TRUE(device->findText(QStringLiteral("   1: 6:40")));
    EXPECT_TRUE(device->findText(QStringLiteral("  01:08:20")));
    // With the level lines off, their reading box has to go as well, not just the lines.
    EXPECT_FALSE(device->findText(QStringLiteral("Hor Lines|Trace 0")));
}

TEST(LogRenderingTest, DotsMarkFewBins)
{
    const QColor colour = CColorRepository().getColor(ColorSlot::AverageTrace, true);
    // Adds up the points drawn with a pen 5 wide in the average trace's colour. Points of another
    // width or colour belong to something else and count as zero.
    auto dots = [&](const RecordingPaintDevice& device) {
        int n = 0;
        for (const PaintRecord& r : device.ofKind(PaintRecord::Points))
            n += (r.pen.width() == 5 && r.pen.color() == colour) ? r.points.size() : 0;
        return n;
    };
    CWidgetLog log;
    // Over the default 300 s a bin is 15 ms wide, so 15 * k + 7 lies in the middle of bin k and
    // every value opens a new bin. After k = 99 the current bin is 99, and the 99 before it are
    // complete.
    for (int k = 0; k < 100; ++k)
        log.addValue(-30 + k % 7, 15 * k + 7, 0);
    EXPECT_EQ(log.binIndex(0), 99);
    EXPECT_GT(dots(*record(log)), 0) << "99 bins stored";
    // The value at 1507 ms opens bin 100 and so completes bin 99. That makes 100 stored bins, the
    // count from which the dots are left out.
    log.addValue(-30, 15 * 100 + 7, 0);
    EXPECT_EQ(dots(*record(log)), 0) << "100 bins stored";
}

TEST(LogRenderingTest, ColumnsSummariseTheBinsUnderThem)
{
    CWidgetLog log;
    log.setTraceEnabled(true, 1);
    log.setTraceUnit(QStringLiteral("W"), 1);
    // 100 columns over 300 s: 200 bins each.
    record(log, QSize(170, 500));
    // A column covers 3 s. The values at 20 and 40 ms lie in the bins from 15 and from 30 ms, two
    // separate bins that both belong to column 0.
    log.addValue(-10, 20, 0);
    log.addValue(-20, 40, 0);
    log.addValue(10, 20, 1);
    log.addValue(20, 40, 1);
    // Moves both traces on to a later bin. A bin is stored once a later value ends it, so without
    // this step the value at 40 ms would still be missing from column 0. At 10 s it falls into
    // column 3 and leaves column 1 empty.
    log.addValue(0, 10000, 0);
    log.addValue(0, 10000, 1);
    ASSERT_EQ(log.columns(0).size(), 100);
    const CWidgetLog::Column c = log.columns(0)[0];
    EXPECT_EQ(c.count, 2);
    EXPECT_EQ(c.minimum, -20);
    EXPECT_EQ(c.maximum, -10);
    // -10 dBm is 1e-4 W and -20 dBm is 1e-5 W; their mean of 5.5e-5 W is about -12.6 dBm, whereas
    // averaging the decibels would give -15.
    EXPECT_NEAR(c.mean, 10 * std::log10((1e-4 + 1e-5) / 2) + 30, 1e-9) << "levels are averaged as powers";
    // Trace 1 is in W, already a linear unit, so its mean is the plain one: (10 + 20) / 2.
    EXPECT_EQ(log.columns(1)[0].mean, 15);
    EXPECT_EQ(log.columns(0)[1].count, 0);

    // Too many columns: none.
    record(log, QSize(10071, 300));
    // A width of 10071 would need 10001 columns, one over the limit, and the list stays empty. One
    // pixel less gives exactly 10000, which is still allowed.
    EXPECT_TRUE(log.columns(0).isEmpty());
    record(log, QSize(10070, 300));
    EXPECT_EQ(log.columns(0).size(), 10000);
}

TEST(LogRenderingTest, ColumnsFollowTheValuesAsAFullRebuildWould)
{
    CWidgetLog log;
    log.setTraceEnabled(true, 8);
    // Gives one trace a unit other than the default, so the comparison does not rest on a single
    // way of averaging.
    log.setTraceUnit(QStringLiteral("1"), 5);
    record(log, QSize(800, 1200));
    // A fixed seed repeats the same generator sequence on each run, so a mismatch can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> level(-60, 0);
    qint64 ms = 0;
    for (int i = 0; i < 40000; ++i) {
        // Steps of 0 to 8 ms: several values share a bin of 15 ms, some even the same millisecond.
        // At 4 ms on average the run ends near 160 s of the 300 s, so the later columns stay empty
        // and are compared too.
        ms += random() % 9;
        log.addValue(level(random), ms, int(random() % 8));
    }
    // The columns built up value by value are set aside here, because rebuildColumns() replaces
    // them with ones computed afresh from the stored bins.
    QVector<QVector<CWidgetLog::Column>> incremental;
    for (int t = 0; t < 8; ++t)
        incremental << log.columns(t);
    log.rebuildColumns();
    for (int t = 0; t < 8; ++t) {
        const QVector<CWidgetLog::Column> full = log.columns(t);
        ASSERT_EQ(incremental[t].size(), full.size()) << t;
        for (int c = 0; c < full.size(); ++c) {
            EXPECT_EQ(incremental[t][c].count, full[c].count) << t << " " << c;
            // Compared without tolerance, so both ways must reach the same double. A NaN as the
            // mean of an empty column would fail as well, since NaN does not equal itself.
            EXPECT_EQ(incremental[t][c].mean, full[c].mean) << t << " " << c;
            EXPECT_EQ(incremental[t][c].minimum, full[c].minimum) << t << " " << c;
            EXPECT_EQ(incremental[t][c].maximum, full[c].maximum) << t << " " << c;
        }
    }
}

TEST(LogRenderingTest, PaintToFollowsTheTarget)
{
    CWidgetLog log;
    log.addValue(-30, 0, 0);
    log.addValue(-31, 100, 0);
    record(log);
    EXPECT_EQ(log.columns(0).size(), kSize.width() - 70);
    RecordingPaintDevice device(QSize(1400, 1000));
    QPainter painter(&device);
    log.paintTo(&painter, QRect(200, 100, 1000, 800));
    // A null painter must be ignored. As the call comes second, it also has to leave the columns
    // of the first target alone; the check for 930 below would notice a rebuild for a width of 10.
    log.paintTo(nullptr, QRect(0, 0, 10, 10));
    painter.end();
    EXPECT_EQ(log.columns(0).size(), 930) << "rebuilt for the outside target";
    const PaintRecord* legend = device.findText(QStringLiteral("Trace 0  /dBm"));
    ASSERT_TRUE(legend);
    // The target spans x 200 to 1200 and starts at y 100, so the legend must have moved along with
    // it instead of staying at the origin.
    EXPECT_GT(legend->box.top(), 100);
    EXPECT_LT(legend->box.right(), 1200);
    record(log);
    EXPECT_EQ(log.columns(0).size(), kSize.width() - 70) << "and again for the view";
}

// ---------------------------------------------------------------- mouse

namespace {

// Fixture with a log that is really shown, since the mouse events are aimed at pixels of its
// panes. The helpers turn a time and a relative height into such a pixel and play the gestures:
// click, wheel step and marked band.
class LogMouseTest : public ::testing::Test
{
protected:
    // Size first, then exposure, then a repaint, so the panes have been laid out before a test
    // asks for their rectangles. If the window never appears, the fatal assertion keeps the test
    // body from running.
    void SetUp() override
    {
        log.resize(kSize);
        log.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
        log.repaint();
    }

    // A point at the given time and at a fraction of the pane's height, counted from the top. The
    // x position follows the current view, so a point has to be computed again after each zoom.
    QPoint inPane(int k, double seconds, double fraction = 0.5) const
    {
        const QRect pane = log.paneRect(k);
        return QPoint(log.timeX(seconds), pane.top() + int(pane.height() * fraction));
    }

    void moveTo(const QPoint& at) { QTest::mouseMove(&log, at); }

    void click(const QPoint& at)
    {
        moveTo(at);
        QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, at);
    }

    // Sends one wheel event; 120 is one notch, positive for forward. The result tells whether the
    // log used it: false means it ignored the event, which a parent widget would then receive.
    bool wheel(const QPoint& at, int delta, int sideways = 0)
    {
        QWheelEvent event(QPointF(at), QPointF(log.mapToGlobal(at)), QPoint(), QPoint(sideways, delta), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&log, &event);
        return event.isAccepted();
    }

    // Marks a band by dragging with the left button. It needs two moves after the press, one to
    // start the band and one to stretch it; the release leaves it marked until the wheel decides
    // about it.
    void band(const QPoint& from, const QPoint& to)
    {
        moveTo(from);
        QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, from);
        // The band starts where the first move after the press lands.
        moveTo(from + QPoint(0, 1));
        moveTo(to);
        QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, to);
    }

    CWidgetLog log;
};

} // namespace

TEST_F(LogMouseTest, AVerticalBandZoomsNothing)
{
    // Both ends have the same x, so the band covers no time at all.
    const QPoint top = inPane(0, 100, 0.2);
    band(top, top + QPoint(0, 60));
    EXPECT_EQ(log.mouseMode(), 4);
    // The wheel step is used up and removes the band, mode 4 going back to 0, yet view, division,
    // history and automatic level stay as they were.
    EXPECT_TRUE(wheel(top, 120));
    EXPECT_EQ(log.mouseMode(), 0);
    EXPECT_EQ(log.viewStart(), 0);
    EXPECT_EQ(log.timeDiv(), 30);
    EXPECT_EQ(log.timeZoomDepth(), 0);
    EXPECT_TRUE(log.isAutoLevel(0));
}

TEST_F(LogMouseTest, ABandZoomsInTimeAndTheWheelZoomsBack)
{
    // The band from 62 to 118 s covers 56 s, or 5.6 s per division. The zoomed view takes round
    // values instead: it starts at 60 s with 10 s per division and so holds the whole band.
    band(inPane(0, 62, 0.3), inPane(0, 118, 0.6));
    EXPECT_EQ(log.mouseMode(), 4);
    EXPECT_TRUE(wheel(inPane(0, 90), 120));
    EXPECT_EQ(log.viewStart(), 60);
    EXPECT_DOUBLE_EQ(log.timeDiv(), 10);
    EXPECT_EQ(log.timeZoomDepth(), 1);
    // The band has a height too, from 0.3 to 0.6 of the pane, so the zoom also fixes the level
    // scale.
    EXPECT_FALSE(log.isAutoLevel(0));

    // Wheel back in mode 0 returns to the saved range; with nothing saved
    // the wheel is passed on.
    EXPECT_TRUE(wheel(inPane(0, 90), -120));
    EXPECT_EQ(log.viewStart(), 0);
    EXPECT_EQ(log.timeDiv(), 30);
    EXPECT_FALSE(wheel(inPane(0, 90), -120));

    // A band dropped by the wheel backward.
    band(inPane(0, 62, 0.3), inPane(0, 118, 0.6));
    // Nothing is saved at this point, but the step still counts as used, because it removes the
    // band. Without a band the same step was refused just above.
    EXPECT_TRUE(wheel(inPane(0, 90), -120));
    EXPECT_EQ(log.mouseMode(), 0);
    EXPECT_EQ(log.timeDiv(), 30);
}

// A touch-pad swipe or a tilted wheel has no vertical step: the time-zoom
// history, a level zoom and a marked band stay.
TEST_F(LogMouseTest, ASidewaysWheelChangesNothing)
{
    // Builds up all three states that a sideways step could disturb: one time zoom, one level zoom
    // on a point mark, and finally a new band inside the zoomed view.
    band(inPane(0, 62, 0.3), inPane(0, 118, 0.6));
    ASSERT_TRUE(wheel(inPane(0, 90), 120));
    ASSERT_EQ(log.timeZoomDepth(), 1);
    click(inPane(0, 90, 0.5));
    ASSERT_TRUE(wheel(inPane(0, 90, 0.5), 120));
    ASSERT_EQ(log.levelZoomDepth(0), 1);
    const double top = log.traceYMax(0);
    const double bottom = log.traceYMin(0);
    band(inPane(0, 65, 0.3), inPane(0, 75, 0.6));
    ASSERT_EQ(log.mouseMode(), 4);

    for (int sideways : {120, -120}) {
        SCOPED_TRACE(sideways);
        EXPECT_FALSE(wheel(inPane(0, 70, 0.5), 0, sideways)) << "passed on to the parent";
        EXPECT_EQ(log.mouseMode(), 4);
        EXPECT_EQ(log.timeZoomDepth(), 1);
        EXPECT_EQ(log.viewStart(), 60);
        EXPECT_DOUBLE_EQ(log.timeDiv(), 10);
        EXPECT_EQ(log.levelZoomDepth(0), 1);
        EXPECT_EQ(log.traceYMax(0), top);
        EXPECT_EQ(log.traceYMin(0), bottom);
    }
}

TEST_F(LogMouseTest, LevelZoomKeepsFifteenStepsPerTrace)
{
    log.setTraceEnabled(true, 1);
    log.setTraceYMax(10, 1);
    log.setTraceYMin(-50, 1);
    // Lays out two panes before the first click; until then the rectangles are those of a single
    // pane.
    log.repaint();
    // A click places the point mark the zoom centres on.
    click(inPane(0, 150, 0.5));
    EXPECT_EQ(log.mouseMode(), 2);
    EXPECT_TRUE(log.hasPointMark(0));
    QList<QPair<double, double>> scales;
    // Each scale is noted before its step, so scales[i] is the one at depth i. Steps 0 to 14 are
    // taken; the sixteenth, i = 15, is refused and passed on.
    for (int i = 0; i < 16; ++i) {
        scales << qMakePair(log.traceYMax(0), log.traceYMin(0));
        EXPECT_EQ(wheel(inPane(0, 150, 0.5), 120), i < 15) << i;
    }
    EXPECT_EQ(log.levelZoomDepth(0), 15);
    // Every step halves the range: from 20 to -80, a range of 100, fifteen halvings leave about
    // 0.003.
    EXPECT_NEAR(log.traceYMax(0) - log.traceYMin(0), 100 / std::pow(2.0, 15), 1e-9);
    EXPECT_FALSE(log.isAutoLevel(0));

    // Meanwhile trace 1 zooms once in its own pane.
    moveTo(inPane(1, 150, 0.9));
    EXPECT_EQ(log.mouseMode(), 0) << "moving away removes the mark";
    click(inPane(1, 150, 0.5));
    EXPECT_TRUE(log.hasPointMark(1));
    EXPECT_TRUE(wheel(inPane(1, 150, 0.5), 120));
    EXPECT_EQ(log.levelZoomDepth(1), 1);
    EXPECT_TRUE(wheel(inPane(1, 150, 0.5), -120));
    // Trace 1 returns to its own 10 to -50, although trace 0 has fifteen scales saved at this
    // time: the histories are kept apart.
    EXPECT_EQ(log.traceYMax(1), 10);
    EXPECT_EQ(log.traceYMin(1), -50);

    // Each wheel step back restores one of trace 0's own scales.
    moveTo(inPane(0, 150, 0.9));
    click(inPane(0, 150, 0.5));
    // Walks back from depth 15, so the first step restores scales[14] and the last one scales[0],
    // the 20 to -80 checked below.
    for (int i = 14; i >= 0; --i) {
        EXPECT_TRUE(wheel(inPane(0, 150, 0.5), -120));
        EXPECT_EQ(log.levelZoomDepth(0), i);
        EXPECT_DOUBLE_EQ(log.traceYMax(0), scales[i].first) << i;
        EXPECT_DOUBLE_EQ(log.traceYMin(0), scales[i].second) << i;
    }
    EXPECT_EQ(log.traceYMax(0), 20);
    EXPECT_EQ(log.traceYMin(0), -80);
    // Neither a level scale nor a time range is saved any more, so the step is passed on even with
    // the point mark set.
    EXPECT_FALSE(wheel(inPane(0, 150, 0.5), -120));
}

TEST_F(LogMouseTest, LinesAreGrabbedByTheNearestKind)
{
    showLines(log, 150, 250, true, true);
    log.repaint();
    const int yLine = log.levelY(0, log.levelLine(0, 0));
    const int xLine = log.timeX(150);
    // Equally near a level line and a time line: neither.
    const QPoint tie(xLine + 2, yLine + 2);
    // Two pixels from either line. The press grabs nothing and is taken as a click: mode 1 while
    // the button is down, mode 2 with a point mark after the release.
    moveTo(tie);
    QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, tie);
    EXPECT_EQ(log.grabbedLine(), 0);
    EXPECT_EQ(log.mouseMode(), 1);
    QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, tie);
    EXPECT_EQ(log.mouseMode(), 2);
    // A second click on the same spot takes the mark away again.
    QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, tie);
    QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, tie);
    EXPECT_FALSE(log.hasPointMark(0));

    // Nearer the level line: it follows the mouse.
    const QPoint onLevel(xLine + 4, yLine + 1);
    // One pixel from the level line and four from the time line: the level line wins, and the
    // cursor shows it before the button is pressed.
    moveTo(onLevel);
    EXPECT_EQ(log.cursor().shape(), Qt::SplitVCursor);
    QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, onLevel);
    EXPECT_EQ(log.grabbedLine(), 1);
    EXPECT_EQ(log.mouseMode(), 5);
    const QPoint lower = inPane(0, 200, 0.5);
    moveTo(lower);
    QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, lower);
    EXPECT_EQ(log.mouseMode(), 0);
    EXPECT_EQ(log.grabbedLine(), 0);
    // The middle of an axis from 20 to -80 is -30; the tolerance allows for whole pixels and for
    // grabbing the line one pixel off.
    EXPECT_NEAR(log.levelLine(0, 0), -30, 1);

    // Time line 2 alone.
    const QPoint onTime(log.timeX(250) + 1, inPane(0, 0, 0.8).y());
    // One pixel beside the line at 250 s and low in the pane, away from the level line that was
    // just moved to the middle.
    moveTo(onTime);
    EXPECT_EQ(log.cursor().shape(), Qt::SplitHCursor);
    QTest::mousePress(&log, Qt::LeftButton, Qt::NoModifier, onTime);
    EXPECT_EQ(log.grabbedLine(), 4);
    moveTo(inPane(0, 60, 0.8));
    QTest::mouseRelease(&log, Qt::LeftButton, Qt::NoModifier, inPane(0, 60, 0.8));
    EXPECT_NEAR(log.timeLine(1), 60, 1);
    EXPECT_EQ(log.timeLine(0), 150);
}

TEST_F(LogMouseTest, ContextMenuTakesThePaneTrace)
{
    log.setTraceEnabled(true, 1);
    log.repaint();
    // Set up before the event is sent: if the menu runs its own event loop, sendEvent() returns
    // only once the menu is closed, and this timer closes it from within that loop.
    QTimer::singleShot(0, [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    });
    const QPoint at = inPane(1, 100);
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, log.mapToGlobal(at));
    QApplication::sendEvent(&log, &event);
    QAction* statistics = nullptr;
    for (QAction* a : log.contextMenu()->actions())
        if (a->text() == QLatin1String("Show Statistics"))
            statistics = a;
    ASSERT_TRUE(statistics);
    // The entry starts ticked, so one trigger switches it off. It acts on the trace whose pane the
    // menu was opened in, here trace 1, and trace 0 keeps its envelope.
    statistics->trigger();
    EXPECT_FALSE(statistics->isChecked());
    auto device = record(log);
    EXPECT_TRUE(device->findText(QStringLiteral("Auto Lev., Envel.")));
    EXPECT_TRUE(device->findText(QStringLiteral("Auto Lev., Aver."))) << "trace 1 only";
}
