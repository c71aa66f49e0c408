// The S-parameter trace: setters and their limits, the marker level, the
// settings, cursor and marker dragging (four joined widgets) and the paint.
#include "plots/qtwidgetsparamtrace.h"

#include "displaytestsupport.h"
#include "foundation/ccolorrepository.h"
#include "foundation/colorslots.h"
#include "plots/plotsupport.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <memory>

namespace {

// Expected pen or brush colour for a slot. The alpha is overwritten each time because QColor's
// comparison includes it.
QColor slot(int index, int alpha = 255)
{
    QColor c = CColorRepository().getColor(index, true);
    c.setAlpha(alpha);
    return c;
}

// Returns the first record whose text matches exactly, trailing spaces included, or null. The
// pointer leads into records, so the vector must outlive it.
const PaintRecord* findText(const QVector<PaintRecord>& records, const QString& text)
{
    for (const PaintRecord& r : records)
        if (r.kind == PaintRecord::Text && r.text == text)
            return &r;
    return nullptr;
}

// Delivers the event synchronously, so its effect can be checked in the next line. Passing
// NoButton with a move makes it a hover.
void sendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    // On release the button is the one that changed, while the set of buttons still held is empty,
    // as Qt reports it.
    QMouseEvent e(type, at, at, at, button, type == QEvent::MouseButtonRelease ? Qt::NoButton : button,
                  Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A trace of n points from start to stop with magnitudes 10^(dB/20).
void setTrace(QtWidgetSParamTrace& w, int trace, double start, double stop, const QVector<double>& dB)
{
    QVector<double> f;
    QVector<complex> v;
    for (int i = 0; i < dB.size(); ++i) {
        // The division by size - 1 needs at least two values. Five values from 700 MHz to 1.3 GHz
        // lie 150 MHz apart.
        f << start + i * (stop - start) / (dB.size() - 1);
        // The phase turns by 0.3 rad per point, which leaves the magnitudes untouched.
        v << std::polar(std::pow(10.0, dB[i] / 20), 0.3 * i);
    }
    w.setTraceData(f, v, trace);
}

// Each test gets a new fixture and so a plot with its initial settings. The plot member is
// constructed before SetUp runs, so the colours are reset with the widget already there.
class SParamTest : public ::testing::Test
{
protected:
    void SetUp() override { CColorRepository::resetSharedState(); }
    QtWidgetSParamTrace plot;
};

} // namespace

// Pins the initial state that the other tests start from, then checks that the menu bar offers the
// same two actions as the accessors return.
TEST_F(SParamTest, ConstructionDefaultsAndMenus)
{
    EXPECT_EQ(plot.traceName(1), "s11");
    for (int t = 2; t <= 4; ++t)
        EXPECT_TRUE(plot.traceName(t).isEmpty());
    EXPECT_DOUBLE_EQ(plot.yMax(), 10);
    EXPECT_DOUBLE_EQ(plot.yMin(), -40);
    EXPECT_DOUBLE_EQ(plot.dbPerDiv(), 5);
    EXPECT_DOUBLE_EQ(plot.frequencyStart(), 8e8);
    EXPECT_DOUBLE_EQ(plot.frequencyStop(), 1.2e9);
    // 50 MHz is an eighth of the initial 400 MHz span. setFrequencyRange later derives a tenth
    // instead: a span of 900 MHz gives 90 MHz.
    EXPECT_DOUBLE_EQ(plot.frequencyStep(), 5e7);
    EXPECT_DOUBLE_EQ(plot.frequencyCursor1(), 8.5e8);
    EXPECT_DOUBLE_EQ(plot.frequencyCursor2(), 1.15e9);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 2);
    // Level cursor 2 starts far below yMin. It reaches the visible range only when a level setter
    // limits it.
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), -200);
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), 1e9);
    EXPECT_FALSE(plot.levelCursorsEnabled() || plot.frequencyCursorsEnabled());
    ASSERT_EQ(plot.contextMenu()->actions().size(), 1);
    EXPECT_EQ(plot.contextMenu()->actions()[0]->text(), "Lines");
    EXPECT_EQ(plot.levelLinesAction()->text(), "Level");
    EXPECT_EQ(plot.frequencyLinesAction()->text(), "Frequency");

    plot.frequencyLinesAction()->trigger();
    EXPECT_TRUE(plot.frequencyCursorsEnabled());
    EXPECT_FALSE(plot.levelCursorsEnabled());

    QMenuBar bar;
    // A null menu bar must be tolerated. The single entry counted below comes from the second
    // call.
    plot.addMenuBarEntries(nullptr);
    plot.addMenuBarEntries(&bar);
    ASSERT_EQ(bar.actions().size(), 1);
    EXPECT_EQ(bar.actions()[0]->text(), "Lines");
    // The menu holds the very action objects the plot hands out, so a check mark is the same
    // wherever it is shown.
    EXPECT_EQ(bar.actions()[0]->menu()->actions(),
              (QList<QAction*>{plot.levelLinesAction(), plot.frequencyLinesAction()}));
}

TEST_F(SParamTest, TraceNamesAndDataLimits)
{
    // Names longer than 16 characters are cut to 13 plus three dots, which makes 16 again. The 16
    // characters set next are kept whole.
    plot.setTraceName("abcdefghijklmnopq", 2);
    EXPECT_EQ(plot.traceName(2), "abcdefghijklm...");
    plot.setTraceName("abcdefghijklmnop", 3);
    EXPECT_EQ(plot.traceName(3), "abcdefghijklmnop");
    // Traces are numbered 1 to 4. The numbers 0 and 5 are ignored and must not spill into a
    // neighbour.
    plot.setTraceName("x", 0);
    plot.setTraceName("x", 5);
    EXPECT_EQ(plot.traceName(1), "s11");
    EXPECT_TRUE(plot.traceName(4).isEmpty());

    setTrace(plot, 1, 8e8, 1.2e9, {0, -10, -20});
    // A copy to compare with after the calls that must be refused: one point too many, unequal
    // lengths, empty data and bad trace numbers. Empty data does not erase a trace; only clear()
    // does here.
    const QVector<double> kept = plot.frequencies(1);
    plot.setTraceData(QVector<double>(10001, 1e9), QVector<complex>(10001), 1);
    plot.setTraceData(QVector<double>(5, 1e9), QVector<complex>(6), 1);
    plot.setTraceData({}, {}, 1);
    plot.setTraceData({1e9}, {complex(1, 0)}, 0);
    plot.setTraceData({1e9}, {complex(1, 0)}, 5);
    EXPECT_EQ(plot.frequencies(1), kept);
    for (int t = 2; t <= 4; ++t)
        EXPECT_TRUE(plot.frequencies(t).isEmpty());
    // The limit is inclusive: 10000 points are taken, 10001 were not.
    plot.setTraceData(QVector<double>(10000, 1e9), QVector<complex>(10000), 4);
    EXPECT_EQ(plot.values(4).size(), 10000);
    plot.clear();
    EXPECT_TRUE(plot.frequencies(1).isEmpty() && plot.values(4).isEmpty());
    EXPECT_EQ(plot.traceName(3), "abcdefghijklmnop") << "names stay";
}

TEST_F(SParamTest, RangeAndLevelSetters)
{
    // An empty, a reversed, a NaN and an infinite range are refused as a whole, leaving both old
    // ends in place.
    plot.setFrequencyRange(1e9, 1e9);
    plot.setFrequencyRange(2e9, 1e9);
    plot.setFrequencyRange(std::nan(""), 1e9);
    plot.setFrequencyRange(0, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(plot.frequencyStart(), 8e8);
    EXPECT_DOUBLE_EQ(plot.frequencyStop(), 1.2e9);

    // A new range pulls in whatever lies outside it: the marker from 1 GHz and cursor 1 from 850
    // MHz both go to 1.1 GHz, while cursor 2 at 1.15 GHz stays.
    plot.setFrequencyRange(1.1e9, 2e9);
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), 1.1e9) << "to the nearer end";
    EXPECT_DOUBLE_EQ(plot.frequencyCursor1(), 1.1e9);
    EXPECT_DOUBLE_EQ(plot.frequencyCursor2(), 1.15e9);
    EXPECT_DOUBLE_EQ(plot.frequencyStep(), 9e7);
    // This range lies wholly below the old positions, so marker and cursor end at its upper end.
    plot.setFrequencyRange(1e8, 5e8);
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), 5e8);
    EXPECT_DOUBLE_EQ(plot.frequencyCursor2(), 5e8);

    // Both level cursors, at 2 and -200, lie below the new minimum and are raised to it.
    plot.setYMin(5);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 5);
    EXPECT_DOUBLE_EQ(plot.levelCursor2(), 5);
    // yMax may be set below yMin: the value 3 is taken although yMin is 5, and cursor 1 follows it
    // down.
    plot.setYMax(3);
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), 3);
    plot.setYMax(std::nan(""));
    EXPECT_DOUBLE_EQ(plot.yMax(), 3);

    for (double bad : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        plot.setDbPerDiv(bad);
        EXPECT_DOUBLE_EQ(plot.dbPerDiv(), 5) << bad;
    }
    plot.setDbPerDiv(2.5);
    EXPECT_DOUBLE_EQ(plot.dbPerDiv(), 2.5);

    // Unlike a change of range, which limits the marker, a marker position outside the range is
    // dropped and the old one stays.
    plot.setMkrPos(6e8);
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), 5e8) << "outside the range";
    plot.setMkrPos(2e8);
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), 2e8);
}

TEST_F(SParamTest, MarkerReadsTheInterpolatedMagnitude)
{
    // 1e9: magnitude 1; 1.1e9: magnitude 0.5.
    plot.setTraceData({1e9, 1.1e9, 1.2e9}, {complex(0, 1), complex(0.3, 0.4), complex(0.1, 0)}, 2);
    double level = 0;
    // Half way between the points the magnitudes 1 and 0.5 give 0.75, or -2.5 dB. Interpolating
    // the complex values instead would give about 0.716 and -2.9 dB, so the test tells the two
    // apart. The 1e-12 keeps the logarithm finite at magnitude zero.
    plot.setMkrPos(1.05e9);
    ASSERT_TRUE(plot.markerLevel(2, &level));
    EXPECT_NEAR(level, 20 * std::log10(0.75 + 1e-12), 1e-12);
    plot.setMkrPos(1e9);
    ASSERT_TRUE(plot.markerLevel(2, &level));
    EXPECT_NEAR(level, 0, 1e-9);
    // 900 MHz is a valid marker position but lies before the trace's first point, so there is
    // nothing to interpolate and the call returns false.
    plot.setMkrPos(9e8);
    EXPECT_FALSE(plot.markerLevel(2, &level)) << "outside the trace's points";
    EXPECT_FALSE(plot.markerLevel(1, &level)) << "an empty trace";
    EXPECT_FALSE(plot.markerLevel(0, &level));
    EXPECT_FALSE(plot.markerLevel(2, nullptr));

    // Two points at one frequency: the first one's magnitude, no division.
    plot.setTraceData({9e8, 1e9, 1e9, 1.1e9}, {complex(1, 0), complex(0.1, 0), complex(0.9, 0), complex(1, 0)}, 3);
    // The marker sits exactly on the doubled frequency, where the distance between the two points
    // is zero.
    plot.setMkrPos(1e9);
    ASSERT_TRUE(plot.markerLevel(3, &level));
    EXPECT_NEAR(level, 20 * std::log10(0.1 + 1e-12), 1e-9);
}

// Writes one plot's cursors to a file, checks the raw text and reads them into a second plot. Then
// hand-made files try other spellings of the flags.
TEST_F(SParamTest, SettingsRoundTripWithTheEnableFlags)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("viewer.ini");
    plot.levelLinesAction()->trigger();
    plot.frequencyLinesAction()->trigger();
    plot.setYMin(-30);
    plot.setFrequencyRange(9e8, 1.1e9);
    {
        // QSettings writes its pending changes when destroyed, so the block must end before the
        // file is opened as text.
        QSettings out(path, QSettings::IniFormat);
        plot.writeSettings(&out);
    }
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        EXPECT_TRUE(text.contains("[SParamView]"));
        EXPECT_TRUE(text.contains("sparam.val.csrhen=true")) << "written as booleans";
        EXPECT_TRUE(text.contains("sparam.val.csrven=true"));
    }
    QtWidgetSParamTrace again;
    // The range is set before reading because the frequency cursors are limited into the range in
    // force at that moment.
    again.setFrequencyRange(9e8, 1.1e9);
    QSettings in(path, QSettings::IniFormat);
    again.readSettings(&in);
    EXPECT_TRUE(again.levelCursorsEnabled());
    EXPECT_TRUE(again.frequencyCursorsEnabled());
    EXPECT_TRUE(again.levelLinesAction()->isChecked());
    EXPECT_TRUE(again.frequencyLinesAction()->isChecked());
    EXPECT_DOUBLE_EQ(again.levelCursor1(), 2);
    // The first plot's setYMin(-30) had already raised this cursor from -200, so -30 is what was
    // saved.
    EXPECT_DOUBLE_EQ(again.levelCursor2(), -30);
    EXPECT_DOUBLE_EQ(again.frequencyCursor1(), 9e8);
    EXPECT_DOUBLE_EQ(again.frequencyCursor2(), 1.1e9);

    // Integers and "false" are read too; missing values take the defaults,
    // the frequency cursors limited into the range.
    const struct {
        // h is stored under the level flag and v under the frequency flag; an empty v writes no
        // key at all. The rows expect "7" to count as on and "yes" as off.
        const char* h;
        const char* v;
        bool level;
        bool frequency;
    } flags[] = {{"1", "0", true, false}, {"0", "7", false, true}, {"false", "true", false, true},
                 {"yes", "", false, false}};
    for (const auto& c : flags) {
        QSettings s(dir.filePath("flags.ini"), QSettings::IniFormat);
        // The file is reused for each row. Without clearing, the last row, which writes no
        // frequency flag, would find the "true" of the row before.
        s.clear();
        s.setValue("SParamView/sparam.val.csrhen", QString::fromLatin1(c.h));
        if (*c.v)
            s.setValue("SParamView/sparam.val.csrven", QString::fromLatin1(c.v));
        s.sync();
        QSettings reread(dir.filePath("flags.ini"), QSettings::IniFormat);
        QtWidgetSParamTrace w;
        w.readSettings(&reread);
        EXPECT_EQ(w.levelCursorsEnabled(), c.level) << c.h;
        EXPECT_EQ(w.frequencyCursorsEnabled(), c.frequency) << c.v;
        EXPECT_EQ(w.levelLinesAction()->isChecked(), c.level) << c.h;
        // The defaults for missing values are 100 and 1, not the 2 and -200 of a new plot. The
        // level cursors are not limited here: 100 lies above yMax.
        EXPECT_DOUBLE_EQ(w.levelCursor1(), 100);
        EXPECT_DOUBLE_EQ(w.levelCursor2(), 1);
        EXPECT_DOUBLE_EQ(w.frequencyCursor1(), 8e8);
        EXPECT_DOUBLE_EQ(w.frequencyCursor2(), 8e8);
    }
}

// Follows the left button through press, move and release for the level cursor, the frequency
// cursor and the marker. The steps build on each other, as each drag leaves its line at a new
// place.
TEST_F(SParamTest, CursorSelectionAndDragging)
{
    plot.resize(600, 400);
    plot.levelLinesAction()->trigger();
    plot.frequencyLinesAction()->trigger();
    // The bottom margin depends on the cursors and is set by the paint. The pixel positions read
    // below are right only after it.
    recordWidget(plot, QSize(600, 400));   // margins of a paint
    EXPECT_EQ(plot.iMarginBottom, 90);
    // Raises level cursor 2 from -200 to the lower edge, so that the hover check further down
    // finds it inside the plot.
    plot.setYMin(-40);
    const int x1 = plot.frequencyToPixel(plot.frequencyCursor1());
    const int y1 = plot.levelToPixel(plot.levelCursor1());
    const int xm = plot.frequencyToPixel(plot.markerFrequency());
    // 600 pixels less a margin of 15 on each side leave 570, and 1 GHz is the middle of 800 MHz to
    // 1.2 GHz.
    EXPECT_EQ(xm, 15 + 285);

    // As far from level cursor 1 as from frequency cursor 1: neither.
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(x1 + 2, y1 + 2));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragNone);
    // Now 3 pixels from the frequency cursor and 2 from the level cursor: the nearer one wins.
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(x1 + 3, y1 + 2));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragLevel1);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitVCursor);
    sendMouse(&plot, QEvent::MouseMove, QPoint(x1 + 3, y1 + 50));
    EXPECT_DOUBLE_EQ(plot.levelCursor1(), plot.pixelToLevel(y1 + 50));
    sendMouse(&plot, QEvent::MouseButtonRelease, QPoint(x1 + 3, y1 + 50));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragNone);

    // Four pixels are still within reach, and row 250 is well clear of both level cursors.
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(x1 - 4, 250));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragFrequency1);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitHCursor);
    sendMouse(&plot, QEvent::MouseMove, QPoint(x1 + 40, 250));
    EXPECT_DOUBLE_EQ(plot.frequencyCursor1(), plot.pixelToFrequency(x1 + 40));
    // x = 599 lies in the right margin. The move is ignored rather than limited to the edge, so
    // the cursor keeps its last place.
    sendMouse(&plot, QEvent::MouseMove, QPoint(599, 250));
    EXPECT_DOUBLE_EQ(plot.frequencyCursor1(), plot.pixelToFrequency(x1 + 40)) << "outside the plot";
    sendMouse(&plot, QEvent::MouseButtonRelease, QPoint(599, 250));

    // Right button and presses outside the plot do nothing.
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(xm, 100), Qt::RightButton);
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragNone);
    // Row 395 falls in the bottom margin, which begins 90 pixels above the lower edge, although
    // the column is the marker's.
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(xm, 395));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragNone);

    // The marker is always grabbed.
    QSignalSpy moved(&plot, &QtWidgetSParamTrace::mkrPos);
    sendMouse(&plot, QEvent::MouseButtonPress, QPoint(xm + 4, 100));
    EXPECT_EQ(plot.dragTarget(), QtWidgetSParamTrace::DragMarker);
    sendMouse(&plot, QEvent::MouseMove, QPoint(xm + 57, 100));
    // One signal for one move: the press alone must not emit.
    ASSERT_EQ(moved.size(), 1);
    EXPECT_DOUBLE_EQ(moved[0][0].toDouble(), plot.pixelToFrequency(xm + 57));
    EXPECT_DOUBLE_EQ(plot.markerFrequency(), plot.pixelToFrequency(xm + 57));
    sendMouse(&plot, QEvent::MouseButtonRelease, QPoint(xm + 57, 100));

    // Hover shapes.
    sendMouse(&plot, QEvent::MouseMove, QPoint(200, plot.levelToPixel(plot.levelCursor2()) + 4), Qt::NoButton);
    // The hover position is 4 pixels off the line. The shape announces what a press would grab.
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitVCursor);
    sendMouse(&plot, QEvent::MouseMove, QPoint(plot.frequencyToPixel(plot.markerFrequency()) - 4, 150), Qt::NoButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::SplitHCursor);
    // No line is near this point, so the arrow must come back after the split shapes.
    sendMouse(&plot, QEvent::MouseMove, QPoint(200, 150), Qt::NoButton);
    EXPECT_EQ(plot.cursor().shape(), Qt::ArrowCursor);
}

// Connects each widget's signal to the setters of the three others and drags one marker. This
// works without an endless loop because setMkrPos does not emit.
TEST_F(SParamTest, FourJoinedWidgetsFollowOneMarkerSilently)
{
    // Widgets cannot be copied or moved, so the vector holds pointers. The spies are declared
    // later and are thus destroyed before the widgets they watch.
    std::vector<std::unique_ptr<QtWidgetSParamTrace>> viewer;
    std::vector<std::unique_ptr<QSignalSpy>> spies;
    for (int i = 0; i < 4; ++i) {
        viewer.push_back(std::make_unique<QtWidgetSParamTrace>());
        viewer.back()->resize(500, 300);
        spies.push_back(std::make_unique<QSignalSpy>(viewer.back().get(), &QtWidgetSParamTrace::mkrPos));
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (i != j)
                QObject::connect(viewer[size_t(i)].get(), &QtWidgetSParamTrace::mkrPos, viewer[size_t(j)].get(),
                                 &QtWidgetSParamTrace::setMkrPos);
    QtWidgetSParamTrace& dragged = *viewer[2];
    const int xm = dragged.frequencyToPixel(dragged.markerFrequency());
    sendMouse(&dragged, QEvent::MouseButtonPress, QPoint(xm, 100));
    sendMouse(&dragged, QEvent::MouseMove, QPoint(xm - 80, 100));
    sendMouse(&dragged, QEvent::MouseButtonRelease, QPoint(xm - 80, 100));
    // All four share the initial range, so none refuses the frequency and the followers must hold
    // the dragged widget's value itself.
    const double f = dragged.pixelToFrequency(xm - 80);
    for (int i = 0; i < 4; ++i) {
        // The dragged widget reports its single move and the followers stay silent. A follower
        // that emitted would show up here with a count above 0.
        EXPECT_EQ(spies[size_t(i)]->size(), i == 2 ? 1 : 0) << i;
        EXPECT_DOUBLE_EQ(viewer[size_t(i)]->markerFrequency(), f) << i;
    }
}

TEST_F(SParamTest, PaintWithFourTracesAndBothCursorPairs)
{
    const QStringList names{"s11", "s12", "s21", "s22"};
    for (int t = 1; t <= 4; ++t) {
        plot.setTraceName(names[t - 1], t);
        // Five points at 700, 850, 1000, 1150 and 1300 MHz. The marker at 1 GHz hits the third, so
        // the traces read -6.5, -11.5, -16.5 and -21.5 dB and each readout text differs.
        setTrace(plot, t, 7e8, 1.3e9, {-5.0 * t, -5.0 * t - 10, -5.0 * t - 1.5, -5.0 * t - 3, -5.0 * t});
    }
    plot.levelLinesAction()->trigger();
    plot.frequencyLinesAction()->trigger();
    plot.setYMin(-40);
    const QSize size(700, 450);
    const QVector<PaintRecord> records = recordWidget(plot, size);
    // With cursors shown the margin grows from 20 to 90 pixels to make room for the readout boxes.
    EXPECT_EQ(plot.iMarginBottom, 90);
    EXPECT_EQ(plot.iMarginTop, 18);

    for (const QString& n : names)
        EXPECT_TRUE(findText(records, n)) << n.toStdString();
    // Frequency range texts under the plot, the readout boxes side by side.
    const PaintRecord* start = findText(records, formatSiValue(8e8, "Hz", 6, true));
    ASSERT_TRUE(start);
    // The plot ends at 450 - 90 = 360, and the text's centre is expected about 11 pixels below
    // that.
    EXPECT_NEAR(start->box.center().y(), 450 - 90 + 2 + 9, 2);
    const PaintRecord* frequency = findText(records, "Frequency");
    const PaintRecord* level = findText(records, "Level");
    ASSERT_TRUE(frequency && level);
    // The first box starts at the left margin of 15 and the second 160 pixels further on; both
    // texts are inset by 5.
    EXPECT_NEAR(frequency->box.left(), 15 + 5, 1);
    EXPECT_NEAR(level->box.left(), 15 + 160 + 5, 1);
    EXPECT_GE(frequency->box.top(), 450 - 90 + 20);

    // Grid labels from yMin every 5 dB.
    for (const char* label : {"-40 dB", "-35 dB", "0 dB", "10 dB"})
        EXPECT_TRUE(findText(records, label)) << label;
    // Marker readout: frequency for the first trace, a level per trace.
    EXPECT_TRUE(findText(records, "1 GHz"));
    for (int t = 1; t <= 4; ++t) {
        double l = 0;
        ASSERT_TRUE(plot.markerLevel(t, &l));
        // The expected text is made by the plot's own formatter, so this checks place and colour
        // of the readout, not the notation.
        const PaintRecord* text = findText(records, plot.formatLevel(l, true, 1, true).trimmed());
        ASSERT_TRUE(text) << t;
        EXPECT_EQ(text->pen.color(), slot(t == 1   ? ColorSlot::AverageTrace
                                          : t == 2 ? ColorSlot::PeakTrace
                                          : t == 3 ? ColorSlot::RandomTrace
                                                   : ColorSlot::Trace4));
    }

    // Segments below the range are skipped, drawing stops above it: of four
    // segments from 700 to 1300 MHz only the two inside 800..1200 MHz are left.
    int traceSegments = 0;
    // Trace 2 is picked out by its colour. Its segments 850 to 1000 and 1000 to 1150 MHz stay; the
    // first starts below 800 MHz and the last ends above 1200.
    for (const PaintRecord& r : records)
        traceSegments += r.kind == PaintRecord::Lines && r.pen.color() == slot(ColorSlot::PeakTrace);
    EXPECT_EQ(traceSegments, 2);

    // Without cursors the bottom margin is 20.
    plot.levelLinesAction()->trigger();
    plot.frequencyLinesAction()->trigger();
    // Switching the cursors off changes the margin only with the next paint.
    recordWidget(plot, size);
    EXPECT_EQ(plot.iMarginBottom, 20);
}

TEST_F(SParamTest, MarkerOutsideATraceDrawsAFadedArrow)
{
    // The trace starts at 1.1 GHz while the marker stands at its initial 1 GHz, so there is no
    // level to show.
    plot.setTraceData({1.1e9, 1.2e9}, {complex(1, 0), complex(1, 0)}, 1);
    const QVector<PaintRecord> records = recordWidget(plot, QSize(500, 300));
    QColor faded = slot(ColorSlot::PrimaryMarker);
    faded.setAlpha(150);
    int arrows = 0;
    for (const PaintRecord& r : records)
        arrows += r.kind == PaintRecord::Polygon && r.brush.color() == faded;
    EXPECT_EQ(arrows, 1);
    // The trailing space tells a marker readout from the grid label "0 dB", which may well be
    // painted.
    EXPECT_FALSE(findText(records, "0 dB "));
}

TEST_F(SParamTest, GridLoopsEnd)
{
    // Adding 1e-300 to -40 yields -40 again, so a loop that only waits for the upper limit would
    // never end.
    plot.setDbPerDiv(1e-300);
    plot.setFrequencyRange(1e9, 1e9 + 1e-6);   // a step that no longer advances
    setTrace(plot, 1, 1e9, 1e9 + 1e-6, {0, -1});
    plot.setYMax(-40);                            // yMax below yMin: no mapping
    const QVector<PaintRecord> records = recordWidget(plot, QSize(400, 300));
    int lines = 0;
    for (const PaintRecord& r : records)
        lines += r.kind == PaintRecord::Lines;
    // One full set of grid lines is allowed in each direction, plus ten for the other lines.
    EXPECT_LE(lines, 2 * plotsupport::kMaxGridLines + 10);
    // The results are not checked: with no usable mapping the calls only have to return.
    plot.pixelToFrequency(10);
    plot.pixelToLevel(10);
}

// Levels stepped by a tenth meet 0 only within float noise: the line reads
// "0 dB" in the axis's plain notation, not "2.77556e-17 dB".
TEST_F(SParamTest, LevelLabelsKeepOneNotation)
{
    plot.setYMax(0.3);
    plot.setYMin(-0.3);
    plot.setDbPerDiv(0.1);
    QStringList labels;
    // Without trace data there is no marker level, so the texts ending in " dB" are the grid
    // labels alone.
    for (const PaintRecord& r : recordWidget(plot, QSize(700, 450)))
        if (r.kind == PaintRecord::Text && r.text.endsWith(QLatin1String(" dB")))
            labels << r.text;
    // Seven lines for six steps of 0.1, painted from yMin upwards with both ends included.
    EXPECT_EQ(labels, (QStringList{"-0.3 dB", "-0.2 dB", "-0.1 dB", "0 dB", "0.1 dB", "0.2 dB", "0.3 dB"}));
}
