// The gauges: powers shown in dBm, other units as they come, the settings
// group "Gauge" with its two key numberings, and the start-up look.
#include "datasink/gaugedlg.h"
#include "sinkdisplaytestsupport.h"

#include "displays/cwidgetbasicnumeric.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QWheelEvent>

#include <QSettings>

#include <cmath>

using namespace sinkdisplaytest;

namespace {

// Drives the gauge window as a run does: a source and slots are chosen, the run is started, values
// are sent, and the state of the gauges is read back. The fixture's publisher feeds the window
// under test, so a test chooses its slots before it sends the values meant for them. The settings
// are checked by writing them from one window and reading them into a second, which must then
// match the first. The last test compares a window that had its form all along with one whose form
// is made only after the values came.
class GaugeDlgTest : public ::testing::Test
{
protected:
    GaugeDlg& dlg() { return *f.dlg; }
    // Gauges count from 0 here, while the window's own labels and boxes count from 1: gauge(0)
    // goes with l_ch_1, l_anlys_1 and cb_ch_1.
    CWidgetBasicNumeric* gauge(int k) { return formOf(dlg()).gauge(k); }

    SinkFixture<GaugeDlg> f;
};

TEST_F(GaugeDlgTest, WithoutSettingsEveryGaugeIsDigitalAtZeroDbm)
{
    // This window has read no settings, so its gauges have neither a unit nor decimals. The
    // fixture's window further down shows what the defaults of the settings add: dBm and "0.000".
    GaugeDlg fresh(nullptr, Qt::WindowFlags());
    for (int k = 0; k < GaugeDlg::kSlots; ++k) {
        EXPECT_TRUE(formOf(fresh).gauge(k)->m_valid);
        EXPECT_EQ(formOf(fresh).gauge(k)->m_readings.unit, QString());
        EXPECT_EQ(formOf(fresh).gauge(k)->valueText().trimmed(), QStringLiteral("0"));
    }
    EXPECT_TRUE(fresh.l_ch_1->text().isEmpty());
    EXPECT_TRUE(fresh.l_anlys_4->text().isEmpty());
    EXPECT_EQ(fresh.findChild<QWidget*>(QStringLiteral("qheadline_2"))->property("text").toString(),
              QStringLiteral("  Gauges"));

    for (int k = 0; k < GaugeDlg::kSlots; ++k) {
        SCOPED_TRACE(k);
        const CWidgetBasicNumeric* g = gauge(k);
        EXPECT_EQ(g->m_mode, CWidgetBasicNumeric::Digital);
        EXPECT_EQ(g->m_readings.unit, QStringLiteral("dBm"));
        EXPECT_EQ(g->m_readings.mean, 0.0);
        EXPECT_EQ(g->valueText().trimmed(), QStringLiteral("0.000"));
        EXPECT_FALSE(g->m_fixedRange);
        EXPECT_EQ(g->m_rangeMin, -70.0);
        EXPECT_EQ(g->m_rangeMax, 30.0);
    }
}

TEST_F(GaugeDlgTest, PowersAreShownInDbm)
{
    struct Case {
        double watts;
        double dbm;
    };
    // Watts become 10 * log10(|W|) + 30, so 2e-3 W gives -26.99 + 30 = 3.01 dBm. The sign is
    // dropped: -1e-3 W reads 0 dBm, as 1e-3 W does. Zero of either sign has no logarithm and reads
    // -199.99. That number is not a lower limit, since the smallest double, 5e-324 W, must still
    // give its own value of about -3203 dBm.
    const Case cases[] = {{1e-3, 0.0}, {0.0, -199.99}, {-1e-3, 0.0}, {2e-3, 3.0102999566398121},
                          {1e-12, -90.0}, {-0.0, -199.99}, {5e-324, 10 * std::log10(5e-324) + 30}};
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(2, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.watts);
        f.send(kPav, c.watts);
        for (int k : {0, 2}) {
            EXPECT_NEAR(gauge(k)->m_readings.history.last(), c.dbm, 1e-9);
            EXPECT_EQ(gauge(k)->m_readings.unit, QStringLiteral("dBm"));
        }
    }
    // The one entry is the 0 dBm that came with the settings. A second one would mean that Pav had
    // reached a slot nobody assigned to it.
    EXPECT_EQ(gauge(1)->m_readings.history.size(), 1) << "a gauge on OFF takes nothing";
}

TEST_F(GaugeDlgTest, OtherUnitsAreShownAsTheyCome)
{
    struct Case {
        QString measurement;
        QString item;
        QString name;
        double value;
        QString unit;
    };
    // None of these units is watts, so nothing is converted and the values are compared exactly.
    // The -12.25 dBm is a level already and must not go through the logarithm again.
    const Case cases[] = {{"Continuous", "Average", kCount, 16, "1"},
                          {"Continuous", "Pav,rel [%]", kRelPercent, -2.5, "%"},
                          {"Trace", "Pulse Ptop [dBm]", kPulseTop, -12.25, "dBm"},
                          {"Statistics", "Reading@10% [dB]", kReading, 3.5, "dB"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        f.source(c.measurement);
        f.choose(3, c.item);
        dlg().gui_start();
        f.send(c.name, c.value);
        EXPECT_EQ(gauge(3)->m_readings.history.last(), c.value);
        EXPECT_EQ(gauge(3)->m_readings.unit, c.unit);
        // A number without a unit shows none.
        EXPECT_EQ(gauge(3)->unitText(), c.unit == QLatin1String("1") ? QString() : c.unit);
        // Ends this case's run, so that the next case picks its source and item between runs.
        dlg().gui_stop();
    }
}

TEST_F(GaugeDlgTest, StartAndSlotChangesKeepTheGauges)
{
    f.choose(0, QStringLiteral("Pav [W]"));
    dlg().gui_start();
    f.send(kPav, 1e-2);
    dlg().gui_stop();
    f.choose(0, QStringLiteral("Ppk [W]"));
    dlg().gui_start();
    // No Ppk value has been sent, so the 10 dBm is still the 1e-2 W of the Pav run (10 * -2 + 30).
    // A new channel and a new start change the labels of the slot but do not empty its gauge.
    EXPECT_NEAR(gauge(0)->m_readings.history.last(), 10.0, 1e-12);
    EXPECT_EQ(dlg().l_anlys_1->text(), QStringLiteral("Ppk"));
    EXPECT_EQ(dlg().l_ch_1->text(), QStringLiteral("1 "));
}

TEST_F(GaugeDlgTest, SettingsKeepEveryGaugeUnderItsOwnNumbering)
{
    dlg().pb_autorun->setChecked(true);
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(1, QStringLiteral("Average"));
    dlg().gui_start();
    f.send(kPav, 1e-3);
    f.send(kPav, 1e-2);
    f.send(kCount, 8);
    dlg().gui_stop();
    // As the user changes them: the gauges' menus and the wheel.
    gauge(0)->analogAction()->trigger();
    gauge(1)->historicAction()->trigger();
    // An angle of 120 is one notch of a usual wheel. Three notches take gauge 3 away from the
    // default range of -70 to 30 and make its range a fixed one.
    for (int turn = 0; turn < 3; ++turn) {
        QWheelEvent wheel(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(gauge(3), &wheel);
    }
    QCoreApplication::processEvents();
    // Stops the test if the range is still the default, because the range comparisons further down
    // would then also hold for a window that had restored nothing.
    ASSERT_TRUE(gauge(3)->m_fixedRange);
    ASSERT_NE(gauge(3)->m_rangeMax, 30.0) << "the wheel moved the range";

    const QString path = f.settingsFile(QStringLiteral("g.ini"));
    {
        // The inner scope matters: leaving it destroys this QSettings, which writes its changes to
        // the file before the next object reads it.
        QSettings s(path, QSettings::IniFormat);
        dlg().writeSettings(&s);
    }
    QSettings s(path, QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Gauge"));
    EXPECT_EQ(s.value(QStringLiteral("gauge.stat.autorun")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("gauge.val.meas")).toString(), QStringLiteral("Continuous"));
    // Gauge 1: channel key 1, its own keys 0.
    EXPECT_EQ(s.value(QStringLiteral("gauge.val.ch1")).toString(), QStringLiteral("Pav:W"));
    // A channel is stored as name and unit, and the measurement has a key of its own. A count has
    // the unit "1".
    EXPECT_EQ(s.value(QStringLiteral("gauge.val.ch2")).toString(), QStringLiteral("Average:1"));
    // The chosen channels are numbered 1 to 4, but the looks, units, means and ranges 0 to 3. So
    // "ch1" is the first gauge in one family of keys and the second gauge in the other, and
    // aligning the two would misread files already written.
    EXPECT_FALSE(s.contains(QStringLiteral("gauge.val.ch0")));
    EXPECT_EQ(s.value(QStringLiteral("gauge.mode.ch0")).toInt(), int(CWidgetBasicNumeric::Analog));
    EXPECT_EQ(s.value(QStringLiteral("gauge.unit.ch0")).toString(), QStringLiteral("dBm"));
    EXPECT_NEAR(s.value(QStringLiteral("gauge.aver.ch0")).toDouble(), gauge(0)->m_readings.mean, 1e-12);
    EXPECT_NEAR(gauge(0)->m_readings.mean, 10.0 / 3, 1e-12) << "0 dBm from the settings, 0 and 10 dBm received";
    EXPECT_EQ(s.value(QStringLiteral("gauge.mode.ch1")).toInt(), int(CWidgetBasicNumeric::Historic));
    EXPECT_EQ(s.value(QStringLiteral("gauge.unit.ch1")).toString(), QStringLiteral("1"));
    // The mean is 8 and not 4: the 0 dBm from the settings is not averaged with a value in another
    // unit.
    EXPECT_EQ(s.value(QStringLiteral("gauge.aver.ch1")).toDouble(), 8.0);
    EXPECT_EQ(s.value(QStringLiteral("gauge.afix.ch3")).toInt(), 1);
    EXPECT_EQ(s.value(QStringLiteral("gauge.amin.ch3")).toDouble(), gauge(3)->m_rangeMin);
    EXPECT_EQ(s.value(QStringLiteral("gauge.amax.ch3")).toDouble(), gauge(3)->m_rangeMax);
    EXPECT_FALSE(s.contains(QStringLiteral("gauge.mode.ch4")));
    // Autorun and measurement make 2 keys, the chosen channels 4, and each of the four gauges has
    // 6 (mode, unit, mean, fixed flag and both ends of the range), 30 in all. A key added to the
    // settings has to be counted here too.
    EXPECT_EQ(s.childKeys().size(), 2 + 4 + 6 * 4);
    // The group must be closed before the second window reads, because readSettings() enters
    // "Gauge" itself and would otherwise look for a "Gauge" inside "Gauge".
    s.endGroup();

    SinkFixture<GaugeDlg> other;
    other.dlg->readSettings(&s);
    EXPECT_TRUE(other.dlg->pb_autorun->isChecked());
    EXPECT_EQ(other.dlg->cb_ch_1->currentText(), QStringLiteral("Pav [W]"));
    EXPECT_EQ(other.dlg->cb_ch_2->currentText(), QStringLiteral("Average"));
    for (int k = 0; k < GaugeDlg::kSlots; ++k) {
        SCOPED_TRACE(k);
        const CWidgetBasicNumeric* a = gauge(k);
        const CWidgetBasicNumeric* b = formOf(other.dlg)->gauge(k);
        EXPECT_EQ(b->m_mode, a->m_mode);
        EXPECT_EQ(b->m_readings.unit, a->m_readings.unit);
        EXPECT_NEAR(b->m_readings.mean, a->m_readings.mean, 1e-12);
        EXPECT_EQ(b->m_fixedRange, a->m_fixedRange);
        EXPECT_EQ(b->m_rangeMin, a->m_rangeMin);
        EXPECT_EQ(b->m_rangeMax, a->m_rangeMax);
    }
    // Of the readings just the mean is saved, so the last entry is 3.33 here, while in the first
    // window it was 10.
    EXPECT_NEAR(formOf(other.dlg)->gauge(0)->m_readings.history.last(), 10.0 / 3, 1e-12) << "the saved mean is shown at once";
}

TEST_F(GaugeDlgTest, EditedSettingsFallBackToDefaults)
{
    QSettings s(f.settingsFile(QStringLiteral("bad.ini")), QSettings::IniFormat);
    s.beginGroup(QStringLiteral("Gauge"));
    s.setValue(QStringLiteral("gauge.mode.ch0"), 7);
    s.setValue(QStringLiteral("gauge.mode.ch1"), -1);
    // "nan" and "-inf" convert to doubles without an error, so only a check for finite numbers
    // catches them. "lots" does not convert and would yield 0 if the result were taken as it is,
    // yet the default of 30 is expected.
    s.setValue(QStringLiteral("gauge.aver.ch0"), QStringLiteral("nan"));
    s.setValue(QStringLiteral("gauge.amin.ch2"), QStringLiteral("-inf"));
    s.setValue(QStringLiteral("gauge.amax.ch2"), QStringLiteral("lots"));
    s.endGroup();
    dlg().readSettings(&s);
    EXPECT_EQ(gauge(0)->m_mode, CWidgetBasicNumeric::Digital) << "a look the gauge does not know";
    EXPECT_EQ(gauge(1)->m_mode, CWidgetBasicNumeric::Digital);
    EXPECT_EQ(gauge(0)->m_readings.mean, 0.0);
    EXPECT_EQ(gauge(2)->m_rangeMin, -70.0);
    EXPECT_EQ(gauge(2)->m_rangeMax, 30.0);
}

} // namespace

// A gauge opened after a run of 200 values shows the marks, the mean and the
// needle of a gauge open all along: the readings live in the window's state.
TEST_F(GaugeDlgTest, AGaugeOpenedAfter200ValuesShowsWhatOneOpenAllAlongShows)
{
    // These choices come before storeSettings(), since the second window learns its slots from
    // that file alone.
    dlg().pb_autorun->setChecked(true);
    f.choose(0, QStringLiteral("Pav [W]"));
    f.choose(1, QStringLiteral("Average"));
    NeverOpenedSink<GaugeDlg> never(f.storeSettings(QStringLiteral("stored.ini")));
    GaugeDlg& late = never.dlg;
    for (int i = 0; i < 200; ++i) {
        // -20 .. +20 dBm, and a count without a unit.
        const double watts = std::pow(10.0, (20.0 * std::sin(i * 0.37) - 30.0) / 10.0);
        // Both windows get the same values in the same order, which is why even the means and
        // smoothed values can be compared exactly.
        for (datasinktest::FakePublisher* p : {&f.publisher, &never.publisher}) {
            p->send(sinkdisplaytest::kPav, watts, 0.0);
            p->send(sinkdisplaytest::kCount, i % 7, 0.0);
        }
    }
    // Shows that the values were taken without a form. Had one been made earlier, the comparison
    // would prove nothing.
    ASSERT_FALSE(late.hasForm());
    late.ensureForm();
    for (int k : {0, 1}) {
        SCOPED_TRACE(k);
        const CWidgetBasicNumeric* open = gauge(k);
        const CWidgetBasicNumeric* made = formOf(late).gauge(k);
        EXPECT_EQ(made->m_readings.history, open->m_readings.history);
        EXPECT_EQ(made->m_readings.min, open->m_readings.min);
        EXPECT_EQ(made->m_readings.max, open->m_readings.max);
        EXPECT_EQ(made->m_readings.mean, open->m_readings.mean);
        EXPECT_EQ(made->m_readings.smoothed, open->m_readings.smoothed);
        EXPECT_EQ(made->m_readings.unit, open->m_readings.unit);
        EXPECT_EQ(made->valueText(), open->valueText());
        EXPECT_EQ(made->unitText(), open->unitText());
        EXPECT_LT(made->m_readings.min, made->m_readings.max) << "the marks of many values, not of the last alone";
    }
    EXPECT_EQ(formOf(late).gauge(1)->unitText(), QString());
}
