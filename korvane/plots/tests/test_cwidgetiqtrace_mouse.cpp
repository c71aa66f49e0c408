// The I/Q trace under the mouse, on a shown and painted widget in a small
// host: grabbing cursor and brackets, the drag measurement, clicks that move
// the cursor and report the sample under it, wheel and context menu.
#include "plots/cwidgetiqtrace.h"

#include "iqplottestsupport.h"

#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>
#include <QWindow>

#include <cmath>
#include <limits>
#include <memory>

using iqtest::kPi;

namespace {

struct CursorReport {
    qint64 sample = -1;
    complex value;
    double frequency = 0;
    int count = 0;
};

class IqTraceMouseTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        host = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        trace = new CWidgetIQTrace;
        layout->addWidget(trace);
        host->resize(640, 481);
        QObject::connect(trace, &CWidgetIQTrace::mouseCsrData, [this](qint64 s, complex v, double f) {
            report.sample = s;
            report.value = v;
            report.frequency = f;
            ++report.count;
        });
    }

    // Data as the I/Q analyzer hands it over, then shown and painted.
    void show(const QVector<complex>& data, double rate, double range)
    {
        trace->setFirstSampleNumber(1);
        trace->setSampleRate(rate);
        trace->setFrequencyRange(range);
        trace->setTimeStart(0);
        trace->setTimeStop(data.size() / rate);
        trace->setIQData(data, QVector<char>(data.size(), 0));
        host->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
        trace->repaint();
        ASSERT_EQ(trace->panes().first().iWidgetWidth, trace->width());
    }

    const CIQPane& pane() const { return trace->panes().first(); }
    int yMiddle() const { return (pane().topPixel() + pane().bottomPixel()) / 2; }

    // The mouse through the host's window, as the platform delivers it.
    QWindow* window() const { return host->windowHandle(); }
    QPoint at(QPoint p) const { return trace->mapTo(host.get(), p); }
    void press(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mousePress(window(), b, Qt::NoModifier, at(p));
    }
    void move(QPoint p) { QTest::mouseMove(window(), at(p)); }
    void release(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        QTest::mouseRelease(window(), b, Qt::NoModifier, at(p));
    }
    void click(QPoint p, Qt::MouseButton b = Qt::LeftButton)
    {
        press(p, b);
        release(p, b);
    }

    std::unique_ptr<QWidget> host;
    CWidgetIQTrace* trace = nullptr;
    CursorReport report;
};

} // namespace

TEST_F(IqTraceMouseTest, PressNearTheCursorGrabsItFurtherAwayMeasures)
{
    show(iqtest::tone(4096, 0.5, 8), 1, 0.5);
    trace->setCursorVisible(true);
    trace->setCursorPosition(2048);
    report = CursorReport();
    const int x = pane().pixelOfX(2048);
    QSignalSpy moved(trace, &CWidgetIQTrace::mouseZoomSet);

    // 4 pixels away: grabbed; dragging moves it without a signal, the
    // release reports it.
    press(QPoint(x + 4, yMiddle()));
    EXPECT_FALSE(trace->measuring());
    move(QPoint(x + 40, yMiddle()));
    EXPECT_EQ(moved.count(), 0);
    const double snapped = std::trunc(pane().xAtPixel(x + 40) + 0.5);
    EXPECT_DOUBLE_EQ(trace->cursorPosition(), snapped);
    release(QPoint(x + 40, yMiddle()));
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), snapped);
    EXPECT_EQ(report.count, 1);
    // 4096 samples in 1024 bins: the cursor picks the first sample of its bin.
    EXPECT_EQ(report.sample, 4 * qint64(std::trunc(snapped / (4095.0 / 1024) + 0.5)) + 1);

    // 5 pixels away: a drag measurement.
    const int cx = pane().pixelOfX(trace->cursorPosition());
    press(QPoint(cx - 5, yMiddle()));
    EXPECT_TRUE(trace->measuring());
    move(QPoint(cx - 105, yMiddle()));
    EXPECT_NEAR(trace->dragDelta(), pane().xAtPixel(cx - 105) - pane().xAtPixel(cx - 5), 1.0);
    release(QPoint(cx - 105, yMiddle()));
    EXPECT_FALSE(trace->measuring());
    // A real drag moves nothing.
    EXPECT_DOUBLE_EQ(trace->cursorPosition(), snapped);
    EXPECT_EQ(moved.count(), 1);
}

TEST_F(IqTraceMouseTest, AClickMovesTheHiddenCursorAndReportsTheSample)
{
    const QVector<complex> data = iqtest::tone(500, 0.5, 8);
    show(data, 1000, 500);
    QSignalSpy moved(trace, &CWidgetIQTrace::mouseZoomSet);
    const int x = 300;
    click(QPoint(x, yMiddle()));
    const double t = std::trunc(1000 * pane().xAtPixel(x) + 0.5) / 1000;
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(moved.at(0).at(0).toDouble(), t);
    EXPECT_DOUBLE_EQ(trace->cursorPosition(), t);
    ASSERT_EQ(report.count, 1);
    const int k = int(std::trunc(t * 1000 + 0.5));
    EXPECT_EQ(report.sample, k + 1);
    EXPECT_EQ(report.value, data[k]);
    // The tone advances an eighth of a turn per sample: rate / 8.
    EXPECT_NEAR(report.frequency, 125, 1000.0 / pane().dataHeight());
}

TEST_F(IqTraceMouseTest, FrequencyViewReportsTheToneWithinOnePixelRow)
{
    show(iqtest::tone(4096, 1.0, 8), 8000, 4000);
    trace->setViewMode(2);
    trace->repaint();
    click(QPoint(200, yMiddle()));
    ASSERT_EQ(report.count, 1);
    const double row = 2 * 4000 / pane().dataHeight();
    EXPECT_NEAR(report.frequency, 1000, row);
}

TEST_F(IqTraceMouseTest, CursorReadoutAtTheEndOfAReducedBlock)
{
    // 2048 samples at rate 1: x = 2047 maps to sample 2048, past the end.
    show(iqtest::tone(2048, 0.5, 8), 1, 0.5);
    QSignalSpy moved(trace, &CWidgetIQTrace::mouseZoomSet);
    trace->setCursorPosition(2047);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(report.count, 0);
    trace->setCursorPosition(2000);
    EXPECT_EQ(report.count, 1);
    // Outside the block or the axis: no sample.
    for (double x : {-5.0, 1e12, std::numeric_limits<double>::quiet_NaN()})
        trace->setCursorPosition(x);
    EXPECT_EQ(report.count, 1);
    EXPECT_EQ(moved.count(), 5);
}

TEST_F(IqTraceMouseTest, IndexProductOfLargeBlocksIn64Bits)
{
    // 4 Mi samples: the bin count times the index passes 2^31.
    const int n = 4 * 1024 * 1024;
    show(iqtest::tone(n, 0.5, 8), 1, 0.5);
    trace->setCursorPosition(n - 4096);
    ASSERT_EQ(report.count, 1);
    // The index among 1024 steps, scaled back to samples.
    const double step = (n - 1) / 1024.0;
    const qint64 k = qint64(std::trunc((n - 4096) / step + 0.5));
    EXPECT_EQ(report.sample, qint64(n) * k / 1024 + 1);
    EXPECT_GT(report.sample, n - 8192);
}

TEST_F(IqTraceMouseTest, BracketsAreGrabbedAndCentred)
{
    show(iqtest::tone(1000, 0.5, 8), 1, 0.5);
    trace->setBracketsVisible(true);
    QSignalSpy changed(trace, &CWidgetIQTrace::bracketChanged);
    trace->slotCenterBr1();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_DOUBLE_EQ(trace->bracket1(), 500);
    // Already in the middle: nothing.
    trace->slotCenterBr1();
    EXPECT_EQ(changed.count(), 1);

    const int x = pane().pixelOfX(500);
    press(QPoint(x + 3, yMiddle()));
    move(QPoint(x + 63, yMiddle()));
    release(QPoint(x + 63, yMiddle()));
    EXPECT_DOUBLE_EQ(trace->bracket1(), std::trunc(pane().xAtPixel(x + 63) + 0.5));
    EXPECT_EQ(changed.count(), 2);

    // Bracket 2 (at 0) grabbed at the left edge.
    press(QPoint(pane().pixelOfX(0) + 2, yMiddle()));
    move(QPoint(100, yMiddle()));
    release(QPoint(100, yMiddle()));
    EXPECT_DOUBLE_EQ(trace->bracket2(), std::trunc(pane().xAtPixel(100) + 0.5));
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(IqTraceMouseTest, PointerShapeNearCursorAndBrackets)
{
    show(iqtest::tone(1000, 0.5, 8), 1, 0.5);
    trace->setCursorVisible(true);
    trace->setCursorPosition(250);
    move(QPoint(pane().pixelOfX(250) + 2, yMiddle()));
    EXPECT_EQ(trace->cursor().shape(), Qt::SplitHCursor);
    move(QPoint(pane().pixelOfX(250) + 50, yMiddle()));
    EXPECT_EQ(trace->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(IqTraceMouseTest, WheelZoomsAndTheMenuNeedsTheCursor)
{
    show(iqtest::tone(1000, 0.5, 8), 1, 0.5);
    QSignalSpy in(trace, &CWidgetIQTrace::zoom_in);
    QSignalSpy out(trace, &CWidgetIQTrace::zoom_out);
    // Up and down zoom; a sideways push (tilted wheel, touch pad) does not.
    for (const QPoint& delta : {QPoint(0, 120), QPoint(0, -120), QPoint(120, 0), QPoint(-120, 0), QPoint(0, 0)}) {
        QWheelEvent wheel(QPointF(100, 100), QPointF(trace->mapToGlobal(QPoint(100, 100))), QPoint(), delta,
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(trace, &wheel);
        EXPECT_EQ(wheel.isAccepted(), delta.y() != 0);
    }
    EXPECT_EQ(in.count(), 1);
    EXPECT_EQ(out.count(), 1);

    QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(50, 50), trace->mapToGlobal(QPoint(50, 50)));
    QApplication::sendEvent(trace, &menu);
    EXPECT_FALSE(trace->contextMenu()->isVisible());
    trace->setCursorVisible(true);
    QApplication::sendEvent(trace, &menu);
    EXPECT_TRUE(trace->contextMenu()->isVisible());
    // "Center Cursor" moves the cursor to the middle of the span.
    QSignalSpy moved(trace, &CWidgetIQTrace::mouseZoomSet);
    trace->contextMenu()->actions().first()->trigger();
    trace->contextMenu()->hide();
    ASSERT_EQ(moved.count(), 1);
    EXPECT_DOUBLE_EQ(trace->cursorPosition(), 500);
}

TEST_F(IqTraceMouseTest, RightButtonAndUnusableRatesDoNothing)
{
    show(iqtest::tone(1000, 0.5, 8), 1, 0.5);
    QSignalSpy moved(trace, &CWidgetIQTrace::mouseZoomSet);
    click(QPoint(300, yMiddle()), Qt::RightButton);
    EXPECT_FALSE(trace->measuring());
    EXPECT_EQ(moved.count(), 0);
    for (double rate : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
        trace->setSampleRate(rate);
        press(QPoint(300, yMiddle()));
        EXPECT_FALSE(trace->measuring());
        move(QPoint(350, yMiddle()));
        release(QPoint(300, yMiddle()));
        EXPECT_EQ(moved.count(), 0);
    }
}
