// The corrections panel: the sensor's "spara" record with its debug lines,
// refused records, device choice, gamma limits and what the panel announces.
#include "mainwindowtestsupport.h"
#include "mainwindow/cdlgcorrections.h"

#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QSet>
#include <QSignalSpy>

#include <cmath>

namespace {

QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

class CorrectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_log.clear();
    }

    QStringList traces(int level) { return m_log.take(level); }
    void record(const QString& value) { dlg.sensor_info_receive(QStringLiteral("spara"), value); }

    mainwindowtest::TraceCapture m_log;
    CDlgCorrections dlg;
    QSignalSpy spara{&dlg, &CDlgCorrections::spara_changed};
    QSignalSpy gamma{&dlg, &CDlgCorrections::gamma_changed};
};

} // namespace

TEST_F(CorrectionsTest, FormLimitsAndTexts)
{
    EXPECT_EQ(dlg.objectName(), QStringLiteral("DlgCorrections"));
    EXPECT_EQ(dlg.minimumSize(), QSize(280, 180));
    EXPECT_EQ(dlg.maximumSize(), QSize(280, 180));
    EXPECT_EQ(dlg.cb_sparam->text(), QStringLiteral("&S-Parameter Correction"));
    EXPECT_EQ(dlg.cb_gamma->text(), QStringLiteral("Correction of Source &Gamma"));
    EXPECT_DOUBLE_EQ(dlg.sb_gammamag->minimum(), 0.0);
    EXPECT_DOUBLE_EQ(dlg.sb_gammamag->maximum(), 1.0);
    EXPECT_DOUBLE_EQ(dlg.sb_gammamag->singleStep(), 0.01);
    EXPECT_EQ(dlg.sb_gammamag->decimals(), 2);
    EXPECT_DOUBLE_EQ(dlg.sb_gammaphase->minimum(), -360.0);
    EXPECT_DOUBLE_EQ(dlg.sb_gammaphase->maximum(), 360.0);
    EXPECT_EQ(dlg.sb_gammaphase->suffix(), QStringLiteral(" \u00b0"));
    EXPECT_EQ(dlg.cb_sprofile->count(), 0);
    EXPECT_EQ(dlg.sParaDevice(), 0);
    EXPECT_FALSE(dlg.sParaChangeable());
}

TEST_F(CorrectionsTest, RecordFillsDevicesSelectsTheOneInUseAndLogsIt)
{
    record(QStringLiteral("1,1,2,   1:cable a|   2:Adapter"));
    EXPECT_EQ(items(dlg.cb_sprofile), QStringList({"   1:CABLE A", "   2:ADAPTER"}));
    EXPECT_EQ(dlg.cb_sprofile->currentIndex(), 1);
    EXPECT_TRUE(dlg.cb_sparam->isChecked());
    EXPECT_TRUE(dlg.cb_sparam->isEnabled());
    EXPECT_TRUE(dlg.cb_sprofile->isEnabled());
    EXPECT_EQ(dlg.sParaDevice(), 2);
    EXPECT_TRUE(dlg.sParaChangeable());
    EXPECT_EQ(traces(Tracer::Debug),
              QStringList({"S-Parameter index: 2",
                           "CDlgCorrections::setSParaState( iDev=2, bCanChange=1, bEnabled=1 )"}));
    // Checking the box announced the device just selected, once.
    ASSERT_EQ(spara.count(), 1);
    EXPECT_EQ(spara.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(spara.at(0).at(1).toBool());
}

TEST_F(CorrectionsTest, RecordCases)
{
    struct Case {
        const char* value;
        QStringList items;
        int current;
        bool checked, sparamEnabled, profileEnabled;
        int device;
    };
    const Case cases[] = {
        {"0,0,1,0001:A|0002:B", {"0001:A", "0002:B"}, 0, false, false, false, 1},
        {"1,0,2,0001:A|0002:B", {"0001:A", "0002:B"}, 1, true, false, false, 2},
        {"0,1,1,0001:A|0002:B", {"0001:A", "0002:B"}, 0, false, true, false, 1},
        {"1,1,7,0001:A|0002:B", {"0001:A", "0002:B"}, 0, true, true, true, 7},    // no such device: the first
        {"0,0,0,", {""}, 0, false, false, false, 0},                              // a sensor without devices
        {"1,1,2,|0002:B|", {"", "0002:B", ""}, 1, true, true, true, 2},           // empty parts kept
        {"2,-1,2, 1:X| 2:Y", {" 1:X", " 2:Y"}, 1, true, true, true, 2},            // flags: not 0 is set
        {"1,1,2,0001:ATT, 2M|0002:ATT 3DB", {"0001:ATT, 2M", "0002:ATT 3DB"}, 1, true, true, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        record(QString::fromLatin1(c.value));
        EXPECT_EQ(items(dlg.cb_sprofile), c.items);
        EXPECT_EQ(dlg.cb_sprofile->currentIndex(), c.current);
        EXPECT_EQ(dlg.cb_sparam->isChecked(), c.checked);
        EXPECT_EQ(dlg.cb_sparam->isEnabled(), c.sparamEnabled);
        EXPECT_EQ(dlg.cb_sprofile->isEnabled(), c.profileEnabled);
        EXPECT_EQ(dlg.sParaDevice(), c.device);
        EXPECT_EQ(traces(Tracer::Warning), QStringList());
    }
}

TEST_F(CorrectionsTest, OtherKeysChangeNothing)
{
    record(QStringLiteral("1,1,2,0001:A|0002:B"));
    spara.clear();
    for (const char* key : {"SPARA", "sqm", "_INIT_", "type"})
        dlg.sensor_info_receive(QString::fromLatin1(key), QStringLiteral("0,0,0,"));
    EXPECT_EQ(items(dlg.cb_sprofile), QStringList({"0001:A", "0002:B"}));
    EXPECT_EQ(dlg.cb_sprofile->currentIndex(), 1);
    EXPECT_TRUE(dlg.cb_sparam->isChecked());
    EXPECT_EQ(spara.count(), 0);
}

TEST_F(CorrectionsTest, RefusedRecordsSwitchTheCorrectionOffWithAWarning)
{
    struct Case {
        QString value;
        QString why;
    };
    const Case cases[] = {
        {QString(), QStringLiteral("fewer than four fields")},
        {QStringLiteral("1,1,2"), QStringLiteral("fewer than four fields")},
        {QStringLiteral("1,x,2,0001:A"), QStringLiteral("a flag or the device number is not an integer")},
        {QStringLiteral("1,1,99999999999,0001:A"), QStringLiteral("a flag or the device number is not an integer")},
        {QStringLiteral("1,1,,0001:A"), QStringLiteral("a flag or the device number is not an integer")},
        {QStringLiteral("1,1,1,") + QString(1024, QLatin1Char('|')), QStringLiteral("more than 1024 devices")},
        {QStringLiteral("1,1,1,") + QString(65536, QLatin1Char('A')), QStringLiteral("longer than 65536 characters")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why.toStdString());
        record(QStringLiteral("1,1,2,0001:A|0002:B"));
        m_log.clear();
        spara.clear();
        record(c.value);
        EXPECT_EQ(traces(Tracer::Warning),
                  QStringList(QStringLiteral("Invalid S-parameter information from the sensor (%1): '%2'. "
                                             "S-parameter correction is off.")
                                  .arg(c.why, c.value.left(80))));
        EXPECT_EQ(dlg.cb_sprofile->count(), 0);
        EXPECT_FALSE(dlg.cb_sparam->isChecked());
        EXPECT_FALSE(dlg.cb_sparam->isEnabled());
        EXPECT_FALSE(dlg.cb_sprofile->isEnabled());
        ASSERT_EQ(spara.count(), 1) << "the windows learn that the correction is off";
        EXPECT_EQ(spara.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(spara.at(0).at(1).toBool());
    }
    // The largest record still taken.
    record(QStringLiteral("1,1,1,") + QString(1023, QLatin1Char('|')));
    EXPECT_EQ(dlg.cb_sprofile->count(), 1024);
}

TEST_F(CorrectionsTest, DeviceNumbers)
{
    const struct {
        const char* text;
        int number;
    } cases[] = {
        {"   1:CABLE", 1}, {"0002:X", 2}, {"12", 12}, {"-3:Y", -3}, {"NAME", 0}, {"", 0}, {":A", 0}, {"1 2:Z", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDlgCorrections::deviceNumber(QString::fromLatin1(c.text)), c.number) << c.text;
}

TEST_F(CorrectionsTest, UserChoicesAnnounceDeviceAndState)
{
    record(QStringLiteral("0,1,1,0001:A|0002:B|0005:C"));
    spara.clear();
    gamma.clear();
    EXPECT_FALSE(dlg.cb_sprofile->isEnabled());

    // Toggling the box announces the S-parameter state, then refreshes the
    // enabled states through the gamma slot.
    dlg.cb_sparam->click();
    ASSERT_EQ(spara.count(), 1);
    EXPECT_EQ(spara.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(spara.at(0).at(1).toBool());
    EXPECT_EQ(gamma.count(), 1);
    EXPECT_TRUE(dlg.cb_sprofile->isEnabled());

    dlg.cb_sprofile->setCurrentIndex(2);
    ASSERT_EQ(spara.count(), 2);
    EXPECT_EQ(spara.at(1).at(0).toInt(), 5);
    EXPECT_TRUE(spara.at(1).at(1).toBool());
}

TEST_F(CorrectionsTest, SetGammaStateLimitsAndStaysSilent)
{
    struct Case {
        bool state;
        double mag, phase;
        double shownMag, shownPhase;
    };
    const Case cases[] = {
        {true, 0.25, -45.5, 0.25, -45.5},
        {true, 1.5, 400.0, 1.0, 360.0},
        {false, -0.2, -720.0, 0.0, -360.0},
        {true, std::nan(""), std::nan(""), 0.0, 0.0},
        {true, HUGE_VAL, -HUGE_VAL, 0.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mag);
        dlg.setGammaState(c.state, c.mag, c.phase);
        EXPECT_EQ(dlg.getGammaState(), c.state);
        EXPECT_DOUBLE_EQ(dlg.getGammaMag(), c.shownMag);
        EXPECT_DOUBLE_EQ(dlg.getGammaPhase(), c.shownPhase);
        EXPECT_EQ(dlg.sb_gammamag->isEnabled(), c.state);
        EXPECT_EQ(dlg.sb_gammaphase->isEnabled(), c.state);
    }
    dlg.setGammaState(true, 1.5, 0.0);
    EXPECT_EQ(dlg.sb_gammamag->text(), QStringLiteral("1.00"));
    EXPECT_EQ(gamma.count(), 0);
    EXPECT_EQ(spara.count(), 0);
    // After the settings reader, the S-parameter controls wait for a record.
    EXPECT_FALSE(dlg.cb_sparam->isEnabled());
    EXPECT_FALSE(dlg.cb_sprofile->isEnabled());
}

TEST_F(CorrectionsTest, UncheckingGammaDisablesTheValuesAndAnnouncesThem)
{
    dlg.setGammaState(true, 0.3, 12.0);
    dlg.cb_gamma->click();
    EXPECT_FALSE(dlg.sb_gammamag->isEnabled());
    EXPECT_FALSE(dlg.sb_gammaphase->isEnabled());
    ASSERT_EQ(gamma.count(), 1);
    EXPECT_FALSE(gamma.at(0).at(0).toBool());
    EXPECT_DOUBLE_EQ(gamma.at(0).at(1).toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(gamma.at(0).at(2).toDouble(), 12.0);

    dlg.cb_gamma->click();
    dlg.sb_gammaphase->setValue(-90.0);
    ASSERT_EQ(gamma.count(), 3);
    EXPECT_TRUE(gamma.at(2).at(0).toBool());
    EXPECT_DOUBLE_EQ(gamma.at(2).at(2).toDouble(), -90.0);
}

TEST_F(CorrectionsTest, EmitCorrectionsSendsGammaThenSParameters)
{
    record(QStringLiteral("1,1,2,0001:A|0002:B"));
    dlg.setGammaState(true, 0.1, 5.0);
    QStringList order;
    QObject::connect(&dlg, &CDlgCorrections::gamma_changed, [&](bool s, double m, double p) {
        order << QStringLiteral("gamma %1 %2 %3").arg(s).arg(m).arg(p);
    });
    QObject::connect(&dlg, &CDlgCorrections::spara_changed,
                     [&](int i, bool e) { order << QStringLiteral("spara %1 %2").arg(i).arg(e); });
    const bool profileEnabled = dlg.cb_sprofile->isEnabled();
    dlg.emitCorrections();
    EXPECT_EQ(order, QStringList({"gamma 1 0.1 5", "spara 2 1"}));
    EXPECT_EQ(dlg.cb_sprofile->isEnabled(), profileEnabled);
}

// The panel as its dialog shows it; with KVN_SCREENSHOT_DIR the picture is kept.
TEST_F(CorrectionsTest, GrabShowsTheChosenState)
{
    dlg.show();
    record(QStringLiteral("0,1,2,0001:CABLE|0002:ADAPTER"));
    dlg.setGammaState(false, 0.5, 30.0);
    const QImage off = dlg.grab().toImage();
    record(QStringLiteral("1,1,2,0001:CABLE|0002:ADAPTER"));
    dlg.setGammaState(true, 0.5, 30.0);
    const QImage on = dlg.grab().toImage();
    ASSERT_EQ(on.size(), QSize(280, 180) * dlg.devicePixelRatioF());
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(on.save(dir + QStringLiteral("/corrections_panel.png")));
    }

    const qreal dpr = dlg.devicePixelRatioF();
    auto region = [&](const QImage& img, QWidget* w) {
        const QRect r(w->mapTo(&dlg, QPoint(0, 0)) * dpr, w->size() * dpr);
        return img.copy(r);
    };
    // Every control is inside the fixed panel and drawn there.
    for (QWidget* w : {static_cast<QWidget*>(dlg.cb_sparam), static_cast<QWidget*>(dlg.cb_sprofile),
                       static_cast<QWidget*>(dlg.cb_gamma), static_cast<QWidget*>(dlg.sb_gammamag),
                       static_cast<QWidget*>(dlg.sb_gammaphase)}) {
        SCOPED_TRACE(w->objectName().toStdString());
        EXPECT_TRUE(dlg.rect().contains(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size())));
        EXPECT_NE(region(on, w), region(off, w)) << "checked or enabled shows";
        EXPECT_LE(w->sizeHint().width(), w->width()) << "nothing cut off";
    }
    EXPECT_EQ(dlg.cb_sprofile->currentText(), QStringLiteral("0002:ADAPTER"));
    EXPECT_EQ(dlg.sb_gammaphase->text(), QStringLiteral("30.00 \u00b0"));
}
