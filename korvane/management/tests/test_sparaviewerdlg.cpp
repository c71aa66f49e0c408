// The S-parameter viewer: the level scales of its plots, the data the plots
// get and the marker shared by all four.
#include "management/sparaviewerdlg.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QApplication>
#include <QMouseEvent>

#include <cmath>
#include <limits>

namespace {

using List = SParaViewerDlg::ComplexList;

// A list of magnitudes given in dB.
List levels(std::initializer_list<double> dB)
{
    // Voltage ratios, so the divisor is 20 and the imaginary part stays 0: -20 dB becomes 0.1 and
    // -40 dB becomes 0.01.
    List out;
    for (double d : dB)
        out << std::complex<double>(std::pow(10.0, d / 20.0), 0.0);
    return out;
}

// The two scale functions are static, so this test needs no dialog. Each takes both lists
// together: largest and smallest level are searched across a and b.
TEST(SParaViewerScale, TransmissionAndReflectionRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        List a, b;
        bool transmission;
        bool valid;
        double top, bottom, perDiv;
    };
    // The span picks the step. In the 5 dB row the levels run from -3.2 in a to -8.2 in b, giving
    // 2 dB per division and 1 down to -19. The range covers ten divisions, except for transmission
    // from 10 dB of span on, where 0 to -50 at 10 dB makes five.
    const Case cases[] = {
        // Transmission: below 1 dB of span the upper level is trunc(top + 0.5).
        {"all 0.5: trunc(-5.52) is -5", List{0.5, 0.5}, List{{0.5, 0.0}}, true, true, -5, -7, 0.2},
        {"gain of 2 (6.02 dB)", List{2.0}, List{2.0}, true, true, 6, 4, 0.2},
        {"5 dB span, largest at -3.2 dB", levels({-3.2, -5}), levels({-8.2}), true, true, 1, -19, 2},
        {"10 dB span and more", levels({-1}), levels({-11.5}), true, true, 0, -50, 10},
        {"a zero counts as -240 dB", List{0.0}, List{0.5}, true, true, 0, -50, 10},
        {"complex magnitudes", List{{0.3, 0.4}}, List{{0.0, 0.5}}, true, true, -5, -7, 0.2},
        // Reflection.
        {"below 10 dB of span", levels({-20.5, -25}), levels({-22}), false, true, -15, -35, 2},
        {"30 dB span, largest at -13 dB", levels({-13, -40}), levels({-43}), false, true, -10, -60, 5},
        {"a zero counts as -240 dB", levels({-20.5}), List{0.0}, false, true, -20, -70, 5},
        {"positive top rounds up", levels({3, -30}), levels({-10}), false, true, 10, -40, 5},
        // Values without a finite magnitude are left out; none at all: no scale.
        {"only NaN and infinity", List{{nan, 0.0}}, List{{inf, 1.0}}, true, false, 0, 0, 0},
        {"NaN beside finite values", List{{nan, 0.0}, 0.5}, List{0.5}, true, true, -5, -7, 0.2},
        {"empty lists", List{}, List{}, false, false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SParaViewerDlg::Scale s;
        const bool valid = c.transmission ? SParaViewerDlg::transmissionScale(c.a, c.b, &s)
                                          : SParaViewerDlg::reflectionScale(c.a, c.b, &s);
        EXPECT_EQ(valid, c.valid);
        // Without a scale the function's result is the whole outcome; the zeros in such a row are
        // fillers and must not be compared.
        if (!c.valid)
            continue;
        EXPECT_DOUBLE_EQ(s.top, c.top);
        EXPECT_DOUBLE_EQ(s.bottom, c.bottom);
        EXPECT_DOUBLE_EQ(s.perDiv, c.perDiv);
    }
}

// Googletest builds a new fixture for each test, so data and marker positions never carry over
// from one test to the next.
class SParaViewerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Showing the window gives the plots their laid-out size, which the marker test needs to
        // turn frequencies into pixels.
        dlg.resize(700, 700);
        dlg.show();
    }

    SParaViewerDlg dlg{nullptr, Qt::WindowFlags()};
    // Must stay below dlg, because members are initialised in declaration order and this reads the
    // dialog's pointers. The order s11, s12, s21, s22 matches the names below and the arguments of
    // setSParaData.
    QtWidgetSParamTrace* plots[4] = {dlg.w_s11, dlg.w_s12, dlg.w_s21, dlg.w_s22};
};

TEST_F(SParaViewerTest, WhatTheWindowIs)
{
    EXPECT_EQ(dlg.getName(), QStringLiteral("S-Parameter View"));
    EXPECT_FALSE(dlg.isRunning());
    EXPECT_FALSE(dlg.canStart());
    EXPECT_FALSE(dlg.hasMenuEntry());
    EXPECT_TRUE(dlg.hasToolbarEntry());
    EXPECT_TRUE(dlg.isMeasurement());
    EXPECT_FALSE(dlg.canSaveData());
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("S-Parameter Viewer"));
    EXPECT_EQ(dlg.l_headline->text(), QStringLiteral("Sensor Info"));
    const char* names[] = {"s11", "s12", "s21", "s22"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(plots[i]->traceName(1), QLatin1String(names[i]));
        EXPECT_GE(plots[i]->minimumWidth(), 200);
        EXPECT_GE(plots[i]->minimumHeight(), 200);
    }
    // The spies have to exist before the calls, as they count only later emissions. Each signal is
    // expected once even though canStart() is false.
    QSignalSpy started(&dlg, &BaseDlg::started), stopped(&dlg, &BaseDlg::stopped);
    dlg.start();
    dlg.stop();
    EXPECT_EQ(started.size(), 1);
    EXPECT_EQ(stopped.size(), 1);
    dlg.setHeadline(QStringLiteral("WMX-Z51, 101234 - ATT10"));
    EXPECT_EQ(dlg.l_headline->text(), QStringLiteral("WMX-Z51, 101234 - ATT10"));

    QWidget parent;
    parent.resize(640, 480);
    // A child takes over its parent's size. Declared after the parent, it is destroyed first, so
    // the parent never tries to delete an object on the stack.
    SParaViewerDlg child(&parent, Qt::WindowFlags());
    EXPECT_EQ(child.size(), QSize(640, 480));
}

TEST_F(SParaViewerTest, DataGoesToItsPlotWithTheScales)
{
    // Deliberately unsorted: start and stop must be the smallest and largest frequency, not the
    // first and last, while the trace keeps the given order.
    const QVector<double> f = {3e9, 1e9, 2e9};
    // The reflection plots share one scale. Together they run from -13 to -43 dB, a 30 dB span,
    // hence -10 to -60; s11 alone would span only 10 dB.
    const List s11 = levels({-20, -25, -30}), s22 = levels({-13, -40, -43});
    // The last point of s12 has the same magnitude as in s21 but another phase, so swapped plots
    // would show up while the scale remains that of 0.5.
    const List s21 = List(3, 0.5), s12 = List{0.5, 0.5, {0.0, 0.5}};
    dlg.setSParaData(f, s11, s12, s21, s22);
    for (QtWidgetSParamTrace* p : plots) {
        EXPECT_EQ(p->frequencyStart(), 1e9);
        EXPECT_EQ(p->frequencyStop(), 3e9);
        EXPECT_EQ(p->frequencies(1), f);
    }
    EXPECT_EQ(dlg.w_s11->values(1), s11);
    EXPECT_EQ(dlg.w_s12->values(1), s12);
    EXPECT_EQ(dlg.w_s21->values(1), s21);
    EXPECT_EQ(dlg.w_s22->values(1), s22);
    for (QtWidgetSParamTrace* p : {dlg.w_s12, dlg.w_s21}) {
        EXPECT_EQ(p->yMax(), -5);
        EXPECT_EQ(p->yMin(), -7);
        EXPECT_DOUBLE_EQ(p->dbPerDiv(), 0.2);
    }
    for (QtWidgetSParamTrace* p : {dlg.w_s11, dlg.w_s22}) {
        EXPECT_EQ(p->yMax(), -10);
        EXPECT_EQ(p->yMin(), -60);
        EXPECT_EQ(p->dbPerDiv(), 5);
    }

    // One point: the frequency range stays (start must lie below stop), the
    // traces still get their point.
    dlg.setSParaData({5e9}, List{0.1}, List{0.1}, List{0.1}, List{0.1});
    for (QtWidgetSParamTrace* p : plots) {
        EXPECT_EQ(p->frequencyStart(), 1e9);
        EXPECT_EQ(p->frequencyStop(), 3e9);
        EXPECT_EQ(p->frequencies(1), QVector<double>{5e9});
    }
    // 0.1 is -20 dB, and trunc(-19.5) gives -19.
    EXPECT_EQ(dlg.w_s21->yMax(), -19);

    // Lists of unequal length: the plots keep their traces, the scales apply.
    dlg.setSParaData({1e9, 2e9}, List{0.5}, List{0.5, 0.5}, List{0.5, 0.5}, List{0.5, 0.5});
    // Only s11 has the wrong length, so it still holds the 5 GHz point while s21 takes its two new
    // ones.
    EXPECT_EQ(dlg.w_s11->frequencies(1), QVector<double>{5e9});
    EXPECT_EQ(dlg.w_s21->frequencies(1).size(), 2);
    EXPECT_EQ(dlg.w_s21->yMax(), -5);

    // An empty list changes nothing.
    dlg.setSParaData({}, List{0.9}, List{0.9}, List{0.9}, List{0.9});
    // One empty list is enough to reject the whole call, even for the plots whose lists fit. Had
    // it been applied, 0.9 (-0.92 dB) would have moved the top to 0 and left s21 with one point.
    dlg.setSParaData({1e9}, List{}, List{0.9}, List{0.9}, List{0.9});
    EXPECT_EQ(dlg.w_s21->yMax(), -5);
    EXPECT_EQ(dlg.w_s21->frequencies(1).size(), 2);
}

TEST_F(SParaViewerTest, MarkerMovedInOnePlotMovesInTheOthers)
{
    const QVector<double> f = {1e9, 2e9, 3e9, 4e9};
    dlg.setSParaData(f, List(4, 0.1), List(4, 0.5), List(4, 0.5), List(4, 0.1));
    for (QtWidgetSParamTrace* p : plots)
        p->setMkrPos(2.5e9);
    // The targets are 1.5, 2, 2.5 and 3 GHz. Starting from 2.5 GHz, each differs from where the
    // previous round left the marker.
    for (int from = 0; from < 4; ++from) {
        SCOPED_TRACE(from);
        QtWidgetSParamTrace* p = plots[from];
        const int y = p->height() / 2;
        // The press must land on the marker, and from the second round on that position was set by
        // a drag in another plot.
        const int x0 = p->frequencyToPixel(p->markerFrequency());
        const int x1 = p->frequencyToPixel(1.5e9 + 0.5e9 * from);
        // With equal pixels the drag would move nothing and the checks below would prove nothing.
        ASSERT_NE(x0, x1);
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(x0, y), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        // In Qt a move event names no causing button but lists the left one as held; the release
        // does the reverse.
        QMouseEvent move(QEvent::MouseMove, QPointF(x1, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(x1, y), Qt::LeftButton, Qt::NoButton,
                            Qt::NoModifier);
        QApplication::sendEvent(p, &press);
        QApplication::sendEvent(p, &move);
        QApplication::sendEvent(p, &release);
        const double moved = p->markerFrequency();
        // The mouse works in whole pixels, so the target is met only to within 50 MHz.
        EXPECT_NEAR(moved, 1.5e9 + 0.5e9 * from, 0.05e9);
        // Compared exactly: the other plots have to receive the frequency itself, not a value
        // rounded again through their own pixels.
        for (QtWidgetSParamTrace* other : plots)
            EXPECT_EQ(other->markerFrequency(), moved);
    }
}

} // namespace
