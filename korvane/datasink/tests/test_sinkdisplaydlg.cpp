// What the analysis panels, the gauges and the bar chart have in common,
// checked on each of them: their answers to the main window, start, stop
// and auto-start, values that are dropped, values that are no finite
// number, and the pace of their full repaints.
#include "datasink/analysisdlg.h"
#include "datasink/barchartdlg.h"
#include "datasink/gaugedlg.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgettimeslot.h"
#include "displays/cwidgettrend.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>

using namespace sinkdisplaytest;
using datasinktest::TraceLines;

namespace {

// Per window: its names and texts, what it shows (as text, to compare
// before and after), and the widgets that draw it.
template <typename W>
struct Window;

template <>
struct Window<AnalysisDlg> {
    static constexpr const char* name = "Analysis";
    static constexpr const char* form = "win_analysis";
    static constexpr const char* startText = "Starting analysis.";
    static constexpr const char* stopText = "Stopping analysis.";
    static QString shown(AnalysisDlg& d)
    {
        QStringList s;
        for (int k = 0; k < AnalysisDlg::kSlots; ++k) {
            const CWidgetTrend* p = formOf(d).panel(k);
            QStringList values;
            for (float v : p->firstHistory())
                values << QString::number(double(v), 'g', 9);
            s << values.join(QLatin1Char(','));
        }
        return s.join(QLatin1Char('|'));
    }
    // The value that a power of 1 mW becomes in the first slot.
    static double lastTaken(AnalysisDlg& d)
    {
        return formOf(d).panel(0)->firstHistory().isEmpty() ? std::nan("") : double(formOf(d).panel(0)->firstHistory().last());
    }
    static QString taken(AnalysisDlg& d) { return shown(d); }
    static QList<QWidget*> displays(AnalysisDlg& d) { return {formOf(d).panel(0), formOf(d).panel(1)}; }
    static QWidget* placeholder(AnalysisDlg& d) { return d.w_anlys_1; }
};

template <>
struct Window<GaugeDlg> {
    static constexpr const char* name = "Gauge";
    static constexpr const char* form = "win_gauge";
    static constexpr const char* startText = "Enabling gauges.";
    static constexpr const char* stopText = "Disabling gauges.";
    static QString shown(GaugeDlg& d)
    {
        QStringList s;
        for (int k = 0; k < GaugeDlg::kSlots; ++k) {
            const CWidgetBasicNumeric* g = formOf(d).gauge(k);
            QStringList h;
            for (double v : g->m_readings.history)
                h << QString::number(v, 'g', 17);
            s << QStringLiteral("%1 %2 mean %3 min %4 max %5 smooth %6 range %7..%8 [%9]")
                     .arg(g->valueText(), g->m_readings.unit)
                     .arg(g->m_readings.mean, 0, 'g', 17)
                     .arg(g->m_readings.min, 0, 'g', 17)
                     .arg(g->m_readings.max, 0, 'g', 17)
                     .arg(g->m_readings.smoothed, 0, 'g', 17)
                     .arg(g->m_rangeMin, 0, 'g', 17)
                     .arg(g->m_rangeMax, 0, 'g', 17)
                     .arg(h.join(QLatin1Char(',')));
        }
        return s.join(QLatin1Char('|'));
    }
    static double lastTaken(GaugeDlg& d) { return formOf(d).gauge(0)->m_readings.history.last(); }
    static QString taken(GaugeDlg& d) { return shown(d); }
    static QList<QWidget*> displays(GaugeDlg& d) { return {formOf(d).gauge(0), formOf(d).gauge(1)}; }
    static QWidget* placeholder(GaugeDlg& d) { return d.w_gauge_1; }
};

template <>
struct Window<BarChartDlg> {
    static constexpr const char* name = "Bar Chart";
    static constexpr const char* form = "win_barchart";
    static constexpr const char* startText = nullptr;
    static constexpr const char* stopText = nullptr;
    static QString shown(BarChartDlg& d)
    {
        const CTimeslotResult& r = d.barRecord();
        QStringList v;
        QStringList p;
        for (double x : r.averages)
            v << QString::number(x, 'g', 17);
        for (double x : r.peaks)
            p << QString::number(x, 'g', 17);
        QStringList levels;
        for (double x : d.w_barchart->averageLevels())
            levels << QString::number(x, 'g', 17);
        return QStringLiteral("%1 bars [%2] peaks [%3] scale %4..%5 shown [%6] headline %7")
            .arg(r.slotCount)
            .arg(v.join(QLatin1Char(',')), p.join(QLatin1Char(',')))
            .arg(d.w_barchart->yMin())
            .arg(d.w_barchart->yMax())
            .arg(levels.join(QLatin1Char(',')), d.l_headline->text());
    }
    static double lastTaken(BarChartDlg& d)
    {
        return d.barRecord().averages.isEmpty() ? std::nan("") : d.barRecord().averages.first();
    }
    // The values and peaks held; a value of the selected measurement that
    // no bar takes still brings the lists to the number of bars, as zeros.
    static QString taken(BarChartDlg& d)
    {
        QStringList held;
        for (const QList<double>& list : {d.barRecord().averages, d.barRecord().peaks})
            for (double x : list)
                if (x != 0.0)
                    held << QString::number(x, 'g', 17);
        return held.join(QLatin1Char(','));
    }
    static QList<QWidget*> displays(BarChartDlg& d) { return {d.w_barchart}; }
};

template <typename W>
class SinkDisplayTest : public ::testing::Test
{
protected:
    using Traits = Window<W>;

    // Slot 1 on the average power, slot 2 on the peak power.
    void feedPowers()
    {
        f.choose(0, QStringLiteral("Pav [W]"));
        f.choose(1, QStringLiteral("Ppk [W]"));
    }
    QStringList infoLines() { return trace.take(1); }
    // 1 mW as the first slot holds it: 0 dBm on a gauge, else as received.
    void expectTakenMilliwatt()
    {
        if constexpr (std::is_same<W, GaugeDlg>::value)
            EXPECT_DOUBLE_EQ(Traits::lastTaken(*f.dlg), 0.0);
        else
            EXPECT_NEAR(Traits::lastTaken(*f.dlg), 1e-3, 1e-9);
    }

    TraceLines trace;
    SinkFixture<W> f;
};

using Windows = ::testing::Types<AnalysisDlg, GaugeDlg, BarChartDlg>;
TYPED_TEST_SUITE(SinkDisplayTest, Windows);

TYPED_TEST(SinkDisplayTest, AnswersTheMainWindowAsASinkThatOffersNothingToSaveOrPrint)
{
    TypeParam& d = *this->f.dlg;
    EXPECT_EQ(d.getName(), QLatin1String(TestFixture::Traits::name));
    EXPECT_EQ(d.objectName(), QLatin1String(TestFixture::Traits::form));
    EXPECT_EQ(d.getSettingsWidget()->objectName(), QLatin1String(TestFixture::Traits::form) + QStringLiteral("_settings"));
    EXPECT_EQ(d.getSettingsWidget()->parentWidget(), &d);
    EXPECT_TRUE(d.isDataSink());
    EXPECT_TRUE(d.hasMenuEntry());
    EXPECT_TRUE(d.hasSettingsPanel());
    EXPECT_TRUE(d.getIcon().isNull());
    for (bool answer : {d.isRunning(), d.canStart(), d.hasToolbarEntry(), d.canSaveData(), d.canSaveImage(),
                        d.isMeasurement(), d.dimGeneralSettings(), d.canPrint(), d.canCopyToClipboard()})
        EXPECT_FALSE(answer);
    EXPECT_TRUE(d.setSensor(QStringLiteral("WMX-Z00"), QStringLiteral("1"), QString()));

    EXPECT_FALSE(d.isCapturing());
    EXPECT_TRUE(d.pb_start->isEnabled());
    EXPECT_FALSE(d.pb_stop->isEnabled());
    EXPECT_TRUE(d.pb_autorun->isCheckable());
    EXPECT_FALSE(d.pb_autorun->isChecked());
    EXPECT_EQ(d.cb_measurement->currentText(), QStringLiteral("Continuous"));
    EXPECT_EQ(d.cb_measurement->count(), 3);
    EXPECT_EQ(d.cb_measurement->maxCount(), 11);
    // The announced channels of the first measurement, after "OFF".
    QStringList items;
    for (int i = 0; i < this->f.box(0)->count(); ++i)
        items << this->f.box(0)->itemText(i);
    EXPECT_EQ(items, (QStringList{"OFF", "Pav [W]", "Ppk [W]", "Pav,rel", "Pav,rel [%]", "Average"}));

    // A window that belongs to the main window takes its size.
    QWidget parent;
    parent.resize(700, 480);
    TypeParam child(&parent, Qt::WindowFlags());
    EXPECT_EQ(child.size(), QSize(700, 480));
    child.ensureForm();
    EXPECT_EQ(child.size(), QSize(700, 480));
    EXPECT_EQ(child.cb_measurement->currentIndex(), -1) << "nothing announced yet";
}

TYPED_TEST(SinkDisplayTest, StartAndStopSwitchTheControlsAndTakeValuesOnlyInBetween)
{
    TypeParam& d = *this->f.dlg;
    this->feedPowers();
    const QString before = TestFixture::Traits::shown(d);
    this->f.send(kPav, 1e-3);
    EXPECT_EQ(TestFixture::Traits::shown(d), before) << "a stopped window takes nothing";
    this->infoLines();

    d.pb_start->click();
    EXPECT_TRUE(d.isCapturing());
    EXPECT_FALSE(d.isRunning()) << "the main window never sees a sink run";
    EXPECT_FALSE(d.pb_start->isEnabled());
    EXPECT_TRUE(d.pb_stop->isEnabled());
    EXPECT_FALSE(d.cb_measurement->isEnabled());
    for (QComboBox* box : d.channels().channelBoxes())
        EXPECT_FALSE(box->isEnabled());
    const QStringList started = this->infoLines();
    if (TestFixture::Traits::startText)
        EXPECT_EQ(started, QStringList{QLatin1String(TestFixture::Traits::startText)});
    else
        EXPECT_TRUE(started.isEmpty());

    this->f.send(kPav, 1e-3);
    this->expectTakenMilliwatt();

    d.pb_stop->click();
    EXPECT_FALSE(d.isCapturing());
    EXPECT_TRUE(d.pb_start->isEnabled());
    EXPECT_FALSE(d.pb_stop->isEnabled());
    EXPECT_TRUE(d.cb_measurement->isEnabled());
    for (QComboBox* box : d.channels().channelBoxes())
        EXPECT_TRUE(box->isEnabled());
    const QStringList stopped = this->infoLines();
    if (TestFixture::Traits::stopText)
        EXPECT_EQ(stopped, QStringList{QLatin1String(TestFixture::Traits::stopText)});
    else
        EXPECT_TRUE(stopped.isEmpty());

    // What was taken stays; a stop while stopped does nothing, not even log.
    const QString kept = TestFixture::Traits::shown(d);
    d.gui_stop();
    d.all_stopped();
    EXPECT_TRUE(this->infoLines().isEmpty());
    this->f.send(kPav, 2e-3);
    EXPECT_EQ(TestFixture::Traits::shown(d), kept);

    // The end of a measurement stops a run started by hand.
    d.gui_start();
    d.all_stopped();
    EXPECT_FALSE(d.isCapturing());
}

TYPED_TEST(SinkDisplayTest, AutoStartRunsOnAnyValueAndTheEndOfTheMeasurementStopsIt)
{
    TypeParam& d = *this->f.dlg;
    this->feedPowers();
    d.pb_autorun->setChecked(true);
    this->infoLines();
    this->f.send(kPav, 1e-3);
    EXPECT_TRUE(d.isCapturing());
    this->expectTakenMilliwatt(); // the value that starts the window
    EXPECT_FALSE(d.pb_start->isEnabled());
    EXPECT_TRUE(d.pb_stop->isEnabled());
    if (TestFixture::Traits::startText) {
        EXPECT_EQ(this->infoLines(), QStringList{QLatin1String(TestFixture::Traits::startText)});
    }

    d.all_stopped();
    EXPECT_FALSE(d.isCapturing());
    EXPECT_TRUE(d.pb_start->isEnabled());
    EXPECT_TRUE(d.cb_measurement->isEnabled());
}

// Names with an empty part, values of another measurement and names never
// announced are dropped without a word; with auto-start on, each still
// starts the window.
TYPED_TEST(SinkDisplayTest, BadNamesAreDroppedSilentlyYetStartTheWindow)
{
    const char* const names[] = {":Pav:W", "Continuous::W", "Continuous:Pav:", "Continuous:Pav", "Continuous",
                                 "", "Trace:Gate Pav:W", "Continuous:Pav:dBm", "Continuous:Unknown:W",
                                 "Continuous:OFF:1", "Continuous:Off:1"};
    for (const char* n : names) {
        SCOPED_TRACE(n);
        SinkFixture<TypeParam> f;
        TypeParam& d = *f.dlg;
        f.choose(0, QStringLiteral("Pav [W]"));
        d.pb_autorun->setChecked(true);
        const QString before = TestFixture::Traits::taken(d);
        this->trace.clear();
        f.repaintClock.ms += 500;
        f.send(QString::fromLatin1(n), 1e-3);
        EXPECT_TRUE(d.isCapturing());
        EXPECT_EQ(TestFixture::Traits::taken(d), before);
        EXPECT_EQ(d.fullRepaints(), 0);
        const QStringList lines = this->trace.take();
        if (TestFixture::Traits::startText)
            EXPECT_EQ(lines, QStringList{QLatin1String(TestFixture::Traits::startText)});
        else
            EXPECT_TRUE(lines.isEmpty());
    }
}

TYPED_TEST(SinkDisplayTest, ValuesThatAreNoFiniteNumberChangeNothing)
{
    TypeParam& d = *this->f.dlg;
    this->feedPowers();
    d.gui_start();
    this->f.send(kPav, 2e-3);
    this->f.send(kPpk, 5e-3);
    this->f.repaintClock.ms += 300;
    this->f.send(kPav, 1e-3);
    ASSERT_EQ(d.fullRepaints(), 1);
    const QString before = TestFixture::Traits::shown(d);
    const double inf = std::numeric_limits<double>::infinity();
    for (double bad : {std::nan(""), inf, -inf, -std::nan("")}) {
        this->f.repaintClock.ms += 300;
        this->f.send(kPav, bad);
        this->f.send(kPpk, bad);
        EXPECT_EQ(TestFixture::Traits::shown(d), before) << bad;
    }
    EXPECT_EQ(d.fullRepaints(), 1) << "not even a repaint";
    // The next finite value is taken as usual.
    this->f.send(kPav, 4e-3);
    EXPECT_NE(TestFixture::Traits::shown(d), before);
    EXPECT_EQ(d.fullRepaints(), 2);

    // Nor does such a value start the window.
    d.gui_stop();
    d.pb_autorun->setChecked(true);
    this->f.send(kPav, std::nan(""));
    EXPECT_FALSE(d.isCapturing());
}

// Values every millisecond for a second: at most five full repaints, and
// the displays, the gauge that takes the values too, are drawn no more
// often than that.
TYPED_TEST(SinkDisplayTest, ValuesEveryMillisecondRepaintTheWindowAtMostFiveTimesASecond)
{
    TypeParam& d = *this->f.dlg;
    this->f.choose(0, QStringLiteral("Pav [W]"));
    this->f.choose(1, QStringLiteral("Ppk [W]"));
    d.resize(640, 480);
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.gui_start();
    QCoreApplication::processEvents();
    const QList<QWidget*> displays = TestFixture::Traits::displays(d);
    QList<std::shared_ptr<PaintCounter>> counters;
    for (QWidget* w : displays)
        counters << std::make_shared<PaintCounter>(w);

    for (int ms = 1; ms <= 1000; ++ms) {
        this->f.repaintClock.ms += 1;
        this->f.send(kPav, 1e-3 * (1 + ms % 7));
        QCoreApplication::processEvents();
    }
    EXPECT_GE(d.fullRepaints(), 4);
    EXPECT_LE(d.fullRepaints(), 5);
    for (const auto& c : counters)
        EXPECT_LE(c->paints, 5);
    EXPECT_GE(counters.at(0)->paints, 4);

    // The last value shows once the interval is over, with no value after it.
    this->f.repaintClock.ms += 201;
    this->f.send(kPav, 5e-3);
    const int before = d.fullRepaints();
    this->f.send(kPav, 1e-3);
    EXPECT_EQ(d.fullRepaints(), before);
    this->f.repaintClock.ms += 250;
    // The repaint waits for the window's timer, which a loaded machine can
    // run well after its interval.
    QElapsedTimer waited;
    waited.start();
    while (d.fullRepaints() == before && waited.elapsed() < 20000)
        QTest::qWait(20);
    QTest::qWait(50);
    EXPECT_EQ(d.fullRepaints(), before + 1);
    this->expectTakenMilliwatt();
    d.hide();
}

TYPED_TEST(SinkDisplayTest, ABurstOfValuesIsTakenWholeWithOneFullRepaint)
{
    TypeParam& d = *this->f.dlg;
    this->f.choose(0, QStringLiteral("Pav [W]"));
    d.gui_start();
    this->f.repaintClock.ms += 201;
    for (int i = 1; i <= 1000; ++i) {
        if (i == 500)
            this->f.repaintClock.ms += 1;
        this->f.send(kPav, 1e-6 * i);
    }
    EXPECT_EQ(d.fullRepaints(), 1);
    if constexpr (std::is_same<TypeParam, AnalysisDlg>::value) {
        EXPECT_EQ(formOf(d).panel(0)->pairCount(), 1000);
    }
    // The last value is the one shown.
    this->expectTakenMilliwatt();
}

// The settings panel under the program's style sheet is as high whether the
// auto-start button was checked or not when the panel was first shown (a
// checked tool button has a border the unchecked one lacks).
TYPED_TEST(SinkDisplayTest, SettingsPanelLayoutDoesNotDependOnAutoStartAtFirstShow)
{
    CColorRepository colors;
    colors.setColorSet(0);
    colors.copyPresetToUserColors();
    initStyleSheetResources();
    qApp->setStyleSheet(buildApplicationStyleSheet());
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("autorun.ini")), QSettings::IniFormat);
    for (const char* group : {"Analysis/analysis", "Gauge/gauge", "BarChart/barchart"})
        s.setValue(QLatin1String(group) + QStringLiteral(".stat.autorun"), 1);
    QList<QSize> sizes;
    for (const bool autorun : {false, true}) {
        TypeParam w(nullptr, Qt::WindowFlags());
        if (autorun)
            w.readSettings(&s);
        w.show();
        QWidget* panel = w.getSettingsWidget();
        EXPECT_EQ(w.pb_autorun->isChecked(), autorun);
        sizes << panel->sizeHint() << w.pb_autorun->size();
    }
    qApp->setStyleSheet(QString());
    EXPECT_EQ(sizes.at(0), sizes.at(2)) << "the panel";
    EXPECT_EQ(sizes.at(1), sizes.at(3)) << "the auto-start button";
}

// A window never opened keeps the channels announced to it, its settings
// and the values it takes in its data, makes no form for any of them and
// writes back exactly what it read; opened, it shows what a window open
// from the start shows.
TYPED_TEST(SinkDisplayTest, NeverOpenedTakesChannelsSettingsAndValuesIntoItsData)
{
    this->f.dlg->pb_autorun->setChecked(true);
    this->f.choose(0, QStringLiteral("Pav [W]"));
    const QString stored = this->f.storeSettings(QStringLiteral("stored.ini"));
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    NeverOpenedSink<TypeParam> never(stored);
    TypeParam& lazy = never.dlg;
    lazy.setRepaintClockForTesting(this->f.repaintClock.clock());
    for (double v : {1e-3, 2e-3}) {
        this->f.repaintClock.ms += 250;
        this->f.send(kPav, v);
        never.send(kPav, v);
    }
    EXPECT_TRUE(lazy.isCapturing()) << "started by its first value, as auto-start is on";
    const QString written = this->f.settingsFile(QStringLiteral("written.ini"));
    {
        QSettings s(written, QSettings::IniFormat);
        lazy.writeSettings(&s);
    }
    EXPECT_FALSE(lazy.hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);
    const QByteArray storedBytes = datasinktest::fileBytes(stored);
    ASSERT_FALSE(storedBytes.isEmpty());
    EXPECT_EQ(datasinktest::fileBytes(written), storedBytes);

    lazy.ensureForm();
    EXPECT_TRUE(lazy.pb_autorun->isChecked());
    EXPECT_FALSE(lazy.pb_start->isEnabled()) << "running";
    EXPECT_EQ(lazy.cb_ch_1->currentText(), QStringLiteral("Pav [W]"));
    if constexpr (std::is_same<TypeParam, GaugeDlg>::value) {
        // Every value reaches a gauge made later: its marks and mean too.
        const CWidgetBasicNumeric* open = formOf(this->f.dlg)->gauge(0);
        EXPECT_EQ(formOf(lazy).gauge(0)->m_readings.history, open->m_readings.history);
        EXPECT_EQ(formOf(lazy).gauge(0)->m_readings.min, open->m_readings.min);
        EXPECT_EQ(formOf(lazy).gauge(0)->m_readings.max, open->m_readings.max);
        EXPECT_EQ(formOf(lazy).gauge(0)->m_readings.mean, open->m_readings.mean);
    } else {
        EXPECT_EQ(TestFixture::Traits::shown(lazy), TestFixture::Traits::shown(*this->f.dlg));
    }
}

// What a window never opened is told or takes (the main window's LCD look,
// its measurement, whether it runs, a cleared analysis) its form shows once
// made, and follows after.
TYPED_TEST(SinkDisplayTest, RunDataBeforeTheFormShowsInItAndIsFollowedAfter)
{
    this->f.dlg->pb_autorun->setChecked(true);
    this->f.choose(0, QStringLiteral("Pav [W]"));
    NeverOpenedSink<TypeParam> never(this->f.storeSettings(QStringLiteral("stored.ini")));
    TypeParam& lazy = never.dlg;
    lazy.setDisableLCD(true);
    for (double v : {1e-3, 2e-3, 3e-3})
        never.send(kPav, v);
    // The analysis keeps the latest 1000 values of a slot.
    if constexpr (std::is_same<TypeParam, AnalysisDlg>::value) {
        lazy.slot_clearall();
        for (int i = 1; i <= 1003; ++i)
            never.send(kPav, 1e-6 * i);
    }
    never.send(kPav, 4e-3);
    ASSERT_FALSE(lazy.hasForm());

    lazy.ensureForm();
    EXPECT_FALSE(lazy.pb_start->isEnabled());
    EXPECT_TRUE(lazy.pb_stop->isEnabled());
    EXPECT_FALSE(lazy.cb_ch_1->isEnabled());
    const QString flat = lcdPanelStyleSheet(QStringLiteral("QFrame"), true);
    if constexpr (std::is_same<TypeParam, BarChartDlg>::value) {
        EXPECT_EQ(lazy.l_headline->text(), QStringLiteral("Continuous"));
    } else {
        EXPECT_FALSE(lazy.w_ch1->isHidden());
        EXPECT_TRUE(lazy.w_ch2->isHidden()) << "a slot on OFF";
        EXPECT_EQ(lazy.l_anlys_1->text(), QStringLiteral("Pav"));
        EXPECT_EQ(lazy.l_ch_1->text(), QStringLiteral("1 "));
        EXPECT_EQ(TestFixture::Traits::placeholder(lazy)->styleSheet(), flat);
    }
    if constexpr (std::is_same<TypeParam, AnalysisDlg>::value) {
        const QList<float>& shown = formOf(lazy).panel(0)->firstHistory();
        ASSERT_EQ(shown.size(), 1000);
        EXPECT_EQ(shown.first(), float(1e-6 * 5)) << "the latest since the clearing";
        EXPECT_EQ(shown.last(), 4e-3f);
        EXPECT_EQ(formOf(lazy).panel(0)->unitText(), QStringLiteral("W"));
    }

    lazy.gui_stop();
    EXPECT_TRUE(lazy.pb_start->isEnabled());
    EXPECT_TRUE(lazy.cb_ch_1->isEnabled());
    lazy.setDisableLCD(false);
    if constexpr (!std::is_same<TypeParam, BarChartDlg>::value) {
        EXPECT_EQ(TestFixture::Traits::placeholder(lazy)->styleSheet(), lcdPanelStyleSheet(QStringLiteral("QFrame"), false));
    }
    if constexpr (std::is_same<TypeParam, AnalysisDlg>::value) {
        lazy.slot_clearall();
        EXPECT_TRUE(formOf(lazy).panel(0)->firstHistory().isEmpty());
    }
}

} // namespace
