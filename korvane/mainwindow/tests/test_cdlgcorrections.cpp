// The corrections panel: the sensor's "spara" record with its debug lines,
// refused records, device choice, gamma limits and what the panel announces;
// the gamma fields typed with real keys, alone and in the program against a
// simulated sensor.
#include "mainwindowrun.h"
#include "mainwindowtestsupport.h"
#include "typing.h"
#include "mainwindow/cdlgcorrections.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindow/generaldlg.h"
#include "workertestsupport.h"

#include "foundation/qtnumericedit.h"
#include "foundation/tracer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QListWidget>
#include <QSet>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTest>

#include <cmath>

namespace {

// The entries come back in list order, so one comparison checks number, order and exact text
// together, leading spaces included.
QStringList items(const QComboBox* box)
{
    QStringList list;
    for (int i = 0; i < box->count(); ++i)
        list << box->itemText(i);
    return list;
}

// GoogleTest builds a new fixture for each test, so each one starts with an untouched panel. The
// member order matters: the trace capture is constructed before the panel and outlives it, and the
// two spies need the finished panel to attach to.
class CorrectionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The panel is constructed before SetUp runs, so anything it traced while being built is
        // dropped here and cannot turn up in a test's expected lines.
        m_log.clear();
    }

    QStringList traces(int level) { return m_log.take(level); }
    // The key is fixed to the accepted one. A test for other keys has to call sensor_info_receive
    // itself.
    void record(const QString& value) { dlg.sensor_info_receive(QStringLiteral("spara"), value); }
    // Typed with real keys into the field, the focus then moved on with Tab.
    bool typeInto(QtNumericEdit* field, const QString& keys)
    {
        // A hidden widget cannot hold the keyboard focus, so the panel is shown and made the
        // active window before the field asks for it.
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        field->setFocus();
        QCoreApplication::processEvents();
        // Without the focus the result would say nothing about typing. False is returned here, and
        // also when Tab fails to leave the field, so callers wrap the call in ASSERT_TRUE.
        if (!field->hasFocus())
            return false;
        kvntest::typeKeys(field, keys);
        // Leaving the field ends the edit. The tests read the text, the signals and the messages
        // after this step, not after the last digit.
        QTest::keyClick(field, Qt::Key_Tab);
        QCoreApplication::processEvents();
        return !field->hasFocus();
    }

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
    EXPECT_DOUBLE_EQ(dlg.sb_gammamag->step(), 0.01);
    EXPECT_EQ(dlg.sb_gammamag->decimals(), 2);
    EXPECT_EQ(dlg.sb_gammamag->fieldName(), QStringLiteral("Magnitude"));
    EXPECT_DOUBLE_EQ(dlg.sb_gammaphase->minimum(), -360.0);
    EXPECT_DOUBLE_EQ(dlg.sb_gammaphase->maximum(), 360.0);
    EXPECT_DOUBLE_EQ(dlg.sb_gammaphase->step(), 1.0);
    EXPECT_EQ(dlg.sb_gammaphase->decimals(), 2);
    EXPECT_EQ(dlg.sb_gammaphase->unit(), QStringLiteral("\u00b0"));
    EXPECT_EQ(dlg.sb_gammaphase->fieldName(), QStringLiteral("Phase"));
    for (QWidget* w : {static_cast<QWidget*>(dlg.sb_gammamag), static_cast<QWidget*>(dlg.sb_gammaphase)})
        EXPECT_GE(w->minimumWidth(), 100) << w->objectName().toStdString();
    EXPECT_EQ(dlg.cb_sprofile->count(), 0);
    // Before any record has arrived the panel reports device 0 and does not let the correction be
    // changed.
    EXPECT_EQ(dlg.sParaDevice(), 0);
    EXPECT_FALSE(dlg.sParaChangeable());
}

TEST_F(CorrectionsTest, RecordFillsDevicesSelectsTheOneInUseAndLogsIt)
{
    // Four fields separated by commas: correction on, change allowed, number of the device in use,
    // and the device list separated by bars. The names come out in capitals while their leading
    // spaces stay.
    record(QStringLiteral("1,1,2,   1:cable a|   2:Adapter"));
    EXPECT_EQ(items(dlg.cb_sprofile), QStringList({"   1:CABLE A", "   2:ADAPTER"}));
    // Device 2 is found by the number in front of the colon in "   2:ADAPTER", which is the second
    // entry and so index 1.
    EXPECT_EQ(dlg.cb_sprofile->currentIndex(), 1);
    EXPECT_TRUE(dlg.cb_sparam->isChecked());
    EXPECT_TRUE(dlg.cb_sparam->isEnabled());
    EXPECT_TRUE(dlg.cb_sprofile->isEnabled());
    EXPECT_EQ(dlg.sParaDevice(), 2);
    EXPECT_TRUE(dlg.sParaChangeable());
    // The traced call names its arguments in another order than the record: bCanChange is the
    // record's second field and bEnabled its first.
    EXPECT_EQ(traces(Tracer::Debug),
              QStringList({"S-Parameter index: 2",
                           "CDlgCorrections::setSParaState( iDev=2, bCanChange=1, bEnabled=1 )"}));
    // Checking the box announced the device just selected, once.
    ASSERT_EQ(spara.count(), 1);
    EXPECT_EQ(spara.at(0).at(0).toInt(), 2);
    EXPECT_TRUE(spara.at(0).at(1).toBool());
}

// One panel runs through the whole table, so a record must replace the state left by the one
// before. The second row checks the box, for instance, and the third has to uncheck it again.
TEST_F(CorrectionsTest, RecordCases)
{
    // The expected device is held apart from the expected index because the two can differ: the
    // panel reports the number from the record even where no entry carries it.
    struct Case {
        const char* value;
        QStringList items;
        int current;
        bool checked, sparamEnabled, profileEnabled;
        int device;
    };
    // The box follows the first flag and may be changed when the second is set; the list needs
    // both. With device 7 the list falls back to index 0 while sParaDevice() still says 7. An
    // empty fourth field gives one empty entry, not an empty list. Commas after the third belong
    // to the names, so "0001:ATT, 2M" stays in one piece.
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
        // These records are unusual at worst, and none of them may be reported as invalid.
        EXPECT_EQ(traces(Tracer::Warning), QStringList());
    }
}

TEST_F(CorrectionsTest, OtherKeysChangeNothing)
{
    // A filled list and a checked box come first, so that a key taken by mistake would have
    // something to change.
    record(QStringLiteral("1,1,2,0001:A|0002:B"));
    spara.clear();
    // The value sent is itself a valid record that would leave one empty entry and clear the box.
    // "SPARA" shows that the key is compared with its case.
    for (const char* key : {"SPARA", "sqm", "_INIT_", "type"})
        dlg.sensor_info_receive(QString::fromLatin1(key), QStringLiteral("0,0,0,"));
    EXPECT_EQ(items(dlg.cb_sprofile), QStringList({"0001:A", "0002:B"}));
    EXPECT_EQ(dlg.cb_sprofile->currentIndex(), 1);
    EXPECT_TRUE(dlg.cb_sparam->isChecked());
    EXPECT_EQ(spara.count(), 0);
}

TEST_F(CorrectionsTest, RefusedRecordsSwitchTheCorrectionOffWithAWarning)
{
    // The reason is compared word for word, as it becomes part of the warning the panel traces.
    struct Case {
        QString value;
        QString why;
    };
    // 99999999999 is past 2147483647, the largest 32-bit integer, so it counts as no integer at
    // all. 1024 bars make 1025 parts, one too many. 65536 letters after the six characters
    // "1,1,1," make 65542, so the length limit applies to the whole value and not to the device
    // list alone.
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
        // A good record goes in before each refused one, so that there are entries, a checked box
        // and enabled controls for the refusal to take away.
        record(QStringLiteral("1,1,2,0001:A|0002:B"));
        m_log.clear();
        spara.clear();
        record(c.value);
        // The warning quotes no more than the first 80 characters of the value, which keeps the
        // 65542-character record from filling the log.
        EXPECT_EQ(traces(Tracer::Warning),
                  QStringList(QStringLiteral("Invalid S-parameter information from the sensor (%1): '%2'. "
                                             "S-parameter correction is off.")
                                  .arg(c.why, c.value.left(80))));
        EXPECT_EQ(dlg.cb_sprofile->count(), 0);
        EXPECT_FALSE(dlg.cb_sparam->isChecked());
        EXPECT_FALSE(dlg.cb_sparam->isEnabled());
        EXPECT_FALSE(dlg.cb_sprofile->isEnabled());
        ASSERT_EQ(spara.count(), 1) << "the windows learn that the correction is off";
        // A refusal is announced as device 0 with the correction off, and in a single signal
        // although the list, the box and the enabled states change together.
        EXPECT_EQ(spara.at(0).at(0).toInt(), 0);
        EXPECT_FALSE(spara.at(0).at(1).toBool());
    }
    // The largest record still taken.
    record(QStringLiteral("1,1,1,") + QString(1023, QLatin1Char('|')));
    // 1023 bars separate 1024 empty parts, which is exactly the limit. It also shows that the
    // panel takes a good record again after a refused one.
    EXPECT_EQ(dlg.cb_sprofile->count(), 1024);
}

TEST_F(CorrectionsTest, DeviceNumbers)
{
    // The number is what stands before the colon, or the whole text where there is none, as in
    // "12". Leading spaces and zeros are skipped and a sign is kept. Text that is not one integer,
    // such as "NAME" or "1 2", gives 0.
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
    // The correction is off but may be changed. The second flag has to be 1 here, since click()
    // does nothing on a disabled box.
    record(QStringLiteral("0,1,1,0001:A|0002:B|0005:C"));
    // Signals from loading the record are dropped, so that the counts below belong to the user's
    // actions.
    spara.clear();
    gamma.clear();
    EXPECT_FALSE(dlg.cb_sprofile->isEnabled());

    // Toggling the box announces the S-parameter state, then refreshes the
    // enabled states through the gamma slot.
    dlg.cb_sparam->click();
    ASSERT_EQ(spara.count(), 1);
    // The device announced is the one from the record, as the user has not touched the list yet.
    EXPECT_EQ(spara.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(spara.at(0).at(1).toBool());
    EXPECT_EQ(gamma.count(), 1);
    EXPECT_TRUE(dlg.cb_sprofile->isEnabled());

    // The third entry is "0005:C", so 5 is announced: the number comes from the text of the entry
    // and not from its place in the list.
    dlg.cb_sprofile->setCurrentIndex(2);
    ASSERT_EQ(spara.count(), 2);
    EXPECT_EQ(spara.at(1).at(0).toInt(), 5);
    EXPECT_TRUE(spara.at(1).at(1).toBool());
}

// A stored value beyond a field's limits stays the setting; the field shows
// the limit, the windows get it, and one line says so. A value within them
// says nothing.
TEST_F(CorrectionsTest, SetGammaStateHoldsWhatItShowsSaysItOnceAndKeepsTheSetting)
{
    // Three values are told apart for each field: the text shown, the value used, which
    // getGammaMag() and getGammaPhase() return, and the setting kept, which gammaChoice() returns.
    struct Case {
        bool state;
        double mag, phase;
        const char *shownMag, *shownPhase;
        double usedMag, usedPhase;
        double keptMag, keptPhase;
        QStringList lines;
    };
    // With 1.5 and 400 stored, the fields show and use 1 and 360 while gammaChoice() still holds
    // 1.5 and 400. NaN and the infinities are treated differently: they become 0 in the setting as
    // well, are not moved to a limit, and no line is said.
    const Case cases[] = {
        {true, 0.25, -45.5, "0.25", "-45.5 \u00b0", 0.25, -45.5, 0.25, -45.5, {}},
        {true, 1, 360, "1", "360 \u00b0", 1, 360, 1, 360, {}},
        {true, 1.5, 400.0, "1", "360 \u00b0", 1.0, 360.0, 1.5, 400.0,
         {"Corrections: Magnitude: 1.5 is above the limit of 1; 1 is used, the setting is kept.",
          "Corrections: Phase: 400 \u00b0 is above the limit of 360 \u00b0; 360 \u00b0 is used, the setting is "
          "kept."}},
        {false, -0.2, -720.0, "0", "-360 \u00b0", 0.0, -360.0, -0.2, -720.0,
         {"Corrections: Magnitude: -0.2 is below the limit of 0; 0 is used, the setting is kept.",
          "Corrections: Phase: -720 \u00b0 is below the limit of -360 \u00b0; -360 \u00b0 is used, the setting "
          "is kept."}},
        {true, std::nan(""), std::nan(""), "0", "0 \u00b0", 0.0, 0.0, 0.0, 0.0, {}},
        {true, HUGE_VAL, -HUGE_VAL, "0", "0 \u00b0", 0.0, 0.0, 0.0, 0.0, {}},
    };
    QStringList said;
    // The same lines are expected twice, through send_message and as Info traces, so both are
    // collected for every case.
    QObject::connect(&dlg, &CDlgCorrections::send_message, [&said](const QString& line) { said << line; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mag);
        said.clear();
        m_log.clear();
        dlg.setGammaState(c.state, c.mag, c.phase);
        EXPECT_EQ(dlg.getGammaState(), c.state);
        EXPECT_EQ(dlg.sb_gammamag->text().trimmed(), QString::fromUtf8(c.shownMag));
        EXPECT_EQ(dlg.sb_gammaphase->text().trimmed(), QString::fromUtf8(c.shownPhase));
        EXPECT_DOUBLE_EQ(dlg.getGammaMag(), c.usedMag);
        EXPECT_DOUBLE_EQ(dlg.getGammaPhase(), c.usedPhase);
        EXPECT_DOUBLE_EQ(dlg.gammaChoice().magnitude, c.keptMag);
        EXPECT_DOUBLE_EQ(dlg.gammaChoice().phase, c.keptPhase);
        EXPECT_EQ(said, c.lines);
        EXPECT_EQ(traces(Tracer::Info), c.lines);
        // The two value fields follow the gamma state, whatever the values were.
        EXPECT_EQ(dlg.sb_gammamag->isEnabled(), c.state);
        EXPECT_EQ(dlg.sb_gammaphase->isEnabled(), c.state);
    }
    // Loading a state is silent: after the whole table neither signal has been sent. The windows
    // hear of it when emitCorrections() is called, as below.
    EXPECT_EQ(gamma.count(), 0);
    EXPECT_EQ(spara.count(), 0);
    // After the settings reader, the S-parameter controls wait for a record.
    EXPECT_FALSE(dlg.cb_sparam->isEnabled());
    EXPECT_FALSE(dlg.cb_sprofile->isEnabled());
    // What the windows are told is the held value.
    dlg.setGammaState(true, 1.5, 400.0);
    dlg.emitCorrections();
    ASSERT_EQ(gamma.count(), 1);
    EXPECT_DOUBLE_EQ(gamma.at(0).at(1).toDouble(), 1.0);
    EXPECT_DOUBLE_EQ(gamma.at(0).at(2).toDouble(), 360.0);
}

// Disabling the fields must not lose what they hold: 0.3 and 12 are sent along with the state off,
// and 0.3 is still there when the state is on again.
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

    // The box has to be on again before typing, because a disabled field takes no focus. This
    // click is the second announcement, so the typed phase is the third, at index 2.
    dlg.cb_gamma->click();
    ASSERT_TRUE(typeInto(dlg.sb_gammaphase, QStringLiteral("-90")));
    ASSERT_EQ(gamma.count(), 3);
    EXPECT_TRUE(gamma.at(2).at(0).toBool());
    EXPECT_DOUBLE_EQ(gamma.at(2).at(1).toDouble(), 0.3);
    EXPECT_DOUBLE_EQ(gamma.at(2).at(2).toDouble(), -90.0);
}

TEST_F(CorrectionsTest, EmitCorrectionsSendsGammaThenSParameters)
{
    // The record supplies the device and the state that emitCorrections() has to repeat. The
    // listeners are connected after both setup steps, so their signals do not get into the order
    // checked.
    record(QStringLiteral("1,1,2,0001:A|0002:B"));
    dlg.setGammaState(true, 0.1, 5.0);
    QStringList order;
    QObject::connect(&dlg, &CDlgCorrections::gamma_changed, [&](bool s, double m, double p) {
        order << QStringLiteral("gamma %1 %2 %3").arg(s).arg(m).arg(p);
    });
    QObject::connect(&dlg, &CDlgCorrections::spara_changed,
                     [&](int i, bool e) { order << QStringLiteral("spara %1 %2").arg(i).arg(e); });
    // The state is remembered and compared afterwards, because announcing the corrections must
    // leave the controls as they were.
    const bool profileEnabled = dlg.cb_sprofile->isEnabled();
    dlg.emitCorrections();
    // The state is a bool printed as a number, hence the 1, and a double of 5.0 prints as 5.
    EXPECT_EQ(order, QStringList({"gamma 1 0.1 5", "spara 2 1"}));
    EXPECT_EQ(dlg.cb_sprofile->isEnabled(), profileEnabled);
}

// The panel as its dialog shows it; with KVN_SCREENSHOT_DIR the picture is kept.
TEST_F(CorrectionsTest, GrabShowsTheChosenState)
{
    dlg.show();
    // The two pictures differ in the S-parameter flag and in the gamma state, while device,
    // magnitude and phase are the same. What changes in the picture is therefore how checked and
    // enabled look.
    record(QStringLiteral("0,1,2,0001:CABLE|0002:ADAPTER"));
    dlg.setGammaState(false, 0.5, 30.0);
    const QImage off = dlg.grab().toImage();
    record(QStringLiteral("1,1,2,0001:CABLE|0002:ADAPTER"));
    dlg.setGammaState(true, 0.5, 30.0);
    const QImage on = dlg.grab().toImage();
    // The picture is in device pixels. With a pixel ratio of 2, the panel of 280 by 180 gives 560
    // by 360.
    ASSERT_EQ(on.size(), QSize(280, 180) * dlg.devicePixelRatioF());
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    // With the variable unset or empty nothing is written, and the checks run the same way.
    if (!dir.isEmpty()) {
        EXPECT_TRUE(on.save(dir + QStringLiteral("/corrections_panel.png")));
    }

    const qreal dpr = dlg.devicePixelRatioF();
    // Cuts one control out of a picture. Its position is mapped to the panel first and then scaled
    // by the pixel ratio, as the image knows nothing of logical coordinates.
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
        // Comparing the two cuts proves that the control is painted in the panel, which its
        // geometry alone would not show.
        EXPECT_NE(region(on, w), region(off, w)) << "checked or enabled shows";
        // The numeric fields are measured against their widest possible text, the other controls
        // against their own size hint.
        if (auto* field = qobject_cast<QtNumericEdit*>(w)) {
            // The widest value, as the focused field pads it.
            const QString widest = field == dlg.sb_gammamag ? QStringLiteral("0.00") : QStringLiteral("-360.00 \u00b0");
            // The text must leave more than 8 pixels of the contents free: in a field with 100
            // pixels inside, it has to be narrower than 92.
            EXPECT_LT(field->fontMetrics().horizontalAdvance(widest), field->contentsRect().width() - 8)
                << "nothing cut off";
        } else {
            EXPECT_LE(w->sizeHint().width(), w->width()) << "nothing cut off";
        }
    }
    EXPECT_EQ(dlg.cb_sprofile->currentText(), QStringLiteral("0002:ADAPTER"));
    EXPECT_EQ(dlg.sb_gammaphase->text().trimmed(), QStringLiteral("30 \u00b0"));
}

namespace {

// A value typed into a gamma field, from a magnitude of 0.5 and a phase of
// 10 degrees: what the field shows then, the value the windows get (and the
// sensor receives), and the one line said; none where the value is taken as
// typed. Inside, at, just past and far past each limit, more digits than
// shown, 0, negative, with U+2212 as the minus, with the unit, refused.
struct GammaTyped {
    // True means the magnitude field, false the phase field. The line is stored without the
    // panel's name, which gammaLines() puts in front, and a null line means that nothing may be
    // said.
    bool magnitude;
    const char* keys;
    const char* shown;
    double sent;
    const char* line;
};
const GammaTyped kGammaTyped[] = {
    {true, "0.25", "0.25", 0.25, nullptr},
    {true, "1", "1", 1, nullptr},
    {true, "0", "0", 0, nullptr},
    {true, "0.50", "0.5", 0.5, nullptr},
    {true, "1.004", "1", 1, "Magnitude: 1.004 is above the limit of 1; 1 is used."},
    {true, "1.5", "1", 1, "Magnitude: 1.5 is above the limit of 1; 1 is used."},
    {true, "250", "1", 1, "Magnitude: 250 is above the limit of 1; 1 is used."},
    {true, "-0.001", "0", 0, "Magnitude: -0.001 is below the limit of 0; 0 is used."},
    {true, "-0.5", "0", 0, "Magnitude: -0.5 is below the limit of 0; 0 is used."},
    {true, "\u22120.5", "0", 0, "Magnitude: -0.5 is below the limit of 0; 0 is used."},
    {true, "0.256", "0.26", 0.26, "Magnitude: 0.256 is rounded; 0.26 is used."},
    {true, "0.004", "0", 0, "Magnitude: 0.004 is rounded; 0 is used."},
    {true, "abc", "0.5", 0.5, "Magnitude: \"abc\" is not a number; 0.50 is kept."},
    {false, "-45.5", "-45.5 \u00b0", -45.5, nullptr},
    {false, "\u221245.5", "-45.5 \u00b0", -45.5, nullptr},
    {false, "360", "360 \u00b0", 360, nullptr},
    {false, "-360", "-360 \u00b0", -360, nullptr},
    {false, "0", "0 \u00b0", 0, nullptr},
    {false, "30 \u00b0", "30 \u00b0", 30, nullptr},
    {false, "123.456", "123.46 \u00b0", 123.46, "Phase: 123.456 \u00b0 is rounded; 123.46 \u00b0 is used."},
    {false, "-0.004", "0 \u00b0", 0, "Phase: -0.004 \u00b0 is rounded; 0 \u00b0 is used."},
    {false, "360.004", "360 \u00b0", 360, "Phase: 360.004 \u00b0 is above the limit of 360 \u00b0; 360 \u00b0 is used."},
    {false, "-361", "-360 \u00b0", -360, "Phase: -361 \u00b0 is below the limit of -360 \u00b0; -360 \u00b0 is used."},
    {false, "1e6", "360 \u00b0", 360, "Phase: 1000000 \u00b0 is above the limit of 360 \u00b0; 360 \u00b0 is used."},
    {false, "\u2212" "1e6", "-360 \u00b0", -360,
     "Phase: -1000000 \u00b0 is below the limit of -360 \u00b0; -360 \u00b0 is used."},
};

QStringList gammaLines(const GammaTyped& t)
{
    // A null line gives an empty list and not a list with one empty text, so it compares equal
    // when nothing was said.
    return t.line ? QStringList(QStringLiteral("Corrections: ") + QString::fromUtf8(t.line)) : QStringList();
}

// The tolerance grows with the expected value but does not shrink below 1e-9: about 3.6e-7 at 360,
// and 1e-9 at 0. A NaN is near nothing, so a wait on lastSent() goes on until a number has
// arrived.
bool gammaNear(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(b)); }

} // namespace

// Each typed value: the field shows what the windows get and the settings
// keep, the other field is left as it was, and the line says it once, in
// the panel's name.
TEST_F(CorrectionsTest, TypedValuesAreShownSentAndSaidOnce)
{
    QStringList said;
    QObject::connect(&dlg, &CDlgCorrections::send_message, [&said](const QString& line) { said << line; });
    for (const GammaTyped& t : kGammaTyped) {
        SCOPED_TRACE(t.keys);
        // Puts back the start that the table assumes. It sends no gamma signal and, within the
        // limits, says no line; the clears after it remove traces of the row before.
        dlg.setGammaState(true, 0.5, 10.0);
        gamma.clear();
        said.clear();
        m_log.clear();
        QtNumericEdit* field = t.magnitude ? dlg.sb_gammamag : dlg.sb_gammaphase;
        ASSERT_TRUE(typeInto(field, QString::fromUtf8(t.keys)));
        EXPECT_EQ(field->text().trimmed(), QString::fromUtf8(t.shown));
        EXPECT_EQ(said, gammaLines(t));
        EXPECT_EQ(traces(Tracer::Info), gammaLines(t));
        // The field that was not typed into is expected at its start value, which shows that one
        // edit does not disturb the other.
        const double mag = t.magnitude ? t.sent : 0.5;
        const double phase = t.magnitude ? 10.0 : t.sent;
        // Told only where the value changed.
        EXPECT_EQ(gamma.count(), gammaNear(t.sent, t.magnitude ? 0.5 : 10.0) ? 0 : 1);
        // A wrong count has been reported above without ending the test, so the signal is read
        // only if it is there.
        if (gamma.count() == 1) {
            EXPECT_TRUE(gammaNear(gamma.at(0).at(1).toDouble(), mag)) << gamma.at(0).at(1).toDouble();
            EXPECT_TRUE(gammaNear(gamma.at(0).at(2).toDouble(), phase)) << gamma.at(0).at(2).toDouble();
        }
        EXPECT_TRUE(gammaNear(dlg.getGammaMag(), mag));
        EXPECT_TRUE(gammaNear(dlg.getGammaPhase(), phase));
        // A typed value differs here from a stored one: typing 1.5 makes the setting 1, whereas
        // setGammaState() with 1.5 keeps 1.5.
        EXPECT_TRUE(gammaNear(dlg.gammaChoice().magnitude, mag)) << "the setting is what is shown";
        EXPECT_TRUE(gammaNear(dlg.gammaChoice().phase, phase));
    }
}

namespace {

// The program with a simulated WMX-Z51 chosen and the Corrections pop-up
// opened from the general panel's button.
class CorrectionsRoadTest : public mainwindowtest::MainWindowRun
{
protected:
    // May be called again after the program has ended: the simulated sensor and its server are
    // made the first time and reused. The checks inside return from this function alone, so
    // callers need ASSERT_NO_FATAL_FAILURE to stop as well.
    void startWithSensor()
    {
        if (!sensor) {
            sensor = std::make_shared<scpisim::SimulatedScpiSensor>(
                sensortest::identity("WMX-Z51", "0x0051", "101234"), std::make_shared<sensortest::FastSimClock>());
            serveUsb(sensor);
            startServer();
        }
        start();
        win->show();
        GeneralDlg* general = win->generalPanel();
        // The sensor has to be scanned and the window settled before the general panel can find
        // its entry, and the entry has to be selected before the menu button is clicked.
        win->sensorWindow()->scan(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
        mainwindowtest::settle(*win);
        const int entry = general->findSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
        ASSERT_GE(entry, 0);
        general->cb_sensor->setCurrentIndex(entry);
        mainwindowtest::settle(*win);
        QTest::mouseClick(general->pb_menu, Qt::LeftButton);
        QCoreApplication::processEvents();
        // Looked up on every call, so that after another start the pointer refers to the panel of
        // the window now open.
        panel = win->findChild<CDlgCorrections*>();
        ASSERT_NE(panel, nullptr);
        ASSERT_TRUE(panel->isVisible());
    }
    // Continuous measuring: it sends its settings again at each change.
    void measure()
    {
        // The count is taken before the measurement starts, so a magnitude sent in an earlier run
        // cannot satisfy the wait.
        const size_t from = sensor->receivedCommands().size();
        win->gui_meas_select(indexOf(QStringLiteral("Continuous")));
        win->gui_meas_start();
        ASSERT_TRUE(workertest::waitUntil([&] { return !std::isnan(lastSent("SENS:SGAM:MAGN", from)); }));
    }
    void stop()
    {
        win->gui_meas_stop();
        mainwindowtest::settle(*win);
    }
    // The last number the sensor received with the command since its
    // command `from`; NaN when none.
    double lastSent(const std::string& command, size_t from) const
    {
        double value = std::nan("");
        // One copy is taken for the whole search, so size and contents belong together.
        const std::vector<std::string> lines = sensor->receivedCommands();
        for (size_t i = from; i < lines.size(); ++i) {
            // A match has to begin the line and be followed by a space, which leaves out a longer
            // command with the same beginning. "SENS:SGAM:MAGN 0.26" gives 0.26, and a later match
            // replaces an earlier one.
            if (lines[i].rfind(command + ' ', 0) == 0)
                value = QString::fromStdString(lines[i].substr(command.size() + 1)).toDouble();
        }
        return value;
    }
    // Typed with real keys into the field (what it shows selected as the
    // focus comes), then a click into the other field.
    bool typeInto(QtNumericEdit* field, const QString& keys)
    {
        QApplication::setActiveWindow(panel->window());
        // If the field already had the focus, setFocus() would do nothing and its text would not
        // be selected, so the keys would be added to the old value. Dropping the focus first
        // avoids that.
        field->clearFocus();
        field->setFocus();
        QCoreApplication::processEvents();
        if (!field->hasFocus())
            return false;
        kvntest::typeKeys(field, keys);
        // The click needs the other field to be enabled, so gamma has to be switched on before
        // this is called.
        QtNumericEdit* other = field == panel->sb_gammamag ? panel->sb_gammaphase : panel->sb_gammamag;
        QTest::mouseClick(other, Qt::LeftButton);
        QCoreApplication::processEvents();
        return other->hasFocus();
    }
    // The panel's lines the message log shows since the last call.
    QStringList saidLines()
    {
        QStringList lines;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i) {
            // The first 14 characters of an entry stand before the message itself and are cut off,
            // so that the panel's name can be looked for at the start.
            const QString line = log->item(i)->text().mid(14);
            if (line.startsWith(QLatin1String("Corrections: ")))
                lines << line;
        }
        // Emptying the log is what makes the next call return new lines only. Callers also use
        // this to discard what was said so far.
        log->clear();
        return lines;
    }

    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    CDlgCorrections* panel = nullptr;
};

} // namespace

// The user's road: the pop-up opened, gamma switched on, each value typed
// with real keys while Continuous measures. The sensor receives what the
// field shows; the line is said once, in the status line and the log.
TEST_F(CorrectionsRoadTest, TheSensorReceivesWhatTheFieldShows)
{
    ASSERT_NO_FATAL_FAILURE(startWithSensor());
    // Gamma is switched on before measuring starts, since the value fields are disabled without
    // it.
    QTest::mouseClick(panel->cb_gamma, Qt::LeftButton);
    ASSERT_TRUE(panel->cb_gamma->isChecked());
    ASSERT_NO_FATAL_FAILURE(measure());
    // Each cell starts from a magnitude of 0.5 and a phase of 10 degrees,
    // which the sensor has received.
    const auto startFrom = [this] {
        const struct {
            QtNumericEdit* field;
            const char* keys;
            double value;
            const char* command;
        } starts[] = {{panel->sb_gammamag, "0.5", 0.5, "SENS:SGAM:MAGN"},
                      {panel->sb_gammaphase, "10", 10.0, "SENS:SGAM:PHAS"}};
        for (const auto& s : starts) {
            const size_t from = sensor->receivedCommands().size();
            // A field already at its start value is left alone: typing the same number sends
            // nothing, and the wait below would run out.
            if (gammaNear(s.field->doubleValue(), s.value))
                continue;
            ASSERT_TRUE(typeInto(s.field, QString::fromLatin1(s.keys)));
            ASSERT_TRUE(workertest::waitUntil([&] { return gammaNear(lastSent(s.command, from), s.value); }));
        }
    };
    ASSERT_NO_FATAL_FAILURE(startFrom());
    saidLines();
    for (const GammaTyped& t : kGammaTyped) {
        SCOPED_TRACE(t.keys);
        ASSERT_NO_FATAL_FAILURE(startFrom());
        // Lines said while going back to the start are thrown away, so they are not counted for
        // the value typed next.
        saidLines();
        // Taken after the start values have arrived, so that a match from here on comes from this
        // row.
        const size_t from = sensor->receivedCommands().size();
        QtNumericEdit* field = t.magnitude ? panel->sb_gammamag : panel->sb_gammaphase;
        ASSERT_TRUE(typeInto(field, QString::fromUtf8(t.keys)));
        EXPECT_EQ(field->text().trimmed(), QString::fromUtf8(t.shown));
        const char* command = t.magnitude ? "SENS:SGAM:MAGN" : "SENS:SGAM:PHAS";
        // False for "0.50" and "abc", which both end at the 0.5 they started from.
        const bool changed = !gammaNear(t.sent, t.magnitude ? 0.5 : 10.0);
        if (changed) {
            EXPECT_TRUE(workertest::waitUntil([&] { return gammaNear(lastSent(command, from), t.sent); }))
                << command << ' ' << lastSent(command, from);
            EXPECT_TRUE(gammaNear(lastSent(command, from), field->doubleValue()));
        } else {
            // Nothing new to send: the sensor is left as it is.
            QTest::qWait(300);
            EXPECT_TRUE(std::isnan(lastSent(command, from))) << lastSent(command, from);
        }
        EXPECT_EQ(saidLines(), gammaLines(t));
        // Rows without a line skip this check, as the message of an earlier row may still be
        // standing in the status line.
        if (t.line) {
            // The qualified name picks the form's member, as QMainWindow has a function called
            // statusBar too.
            EXPECT_EQ(win->Ui_MainWindow::statusBar->currentMessage(), gammaLines(t).value(0));
        }
    }
    ASSERT_NO_FATAL_FAILURE(stop());
}

// A setting beyond a field's limits, written by hand: said once at the
// start, the limit shown and sent, the setting written back as it was; one
// within them says nothing and is sent as it stands.
TEST_F(CorrectionsRoadTest, AStoredValueBeyondTheLimitIsHeldSaidAndKept)
{
    // The stored values are kept as text because the settings file is compared as text at the end.
    struct Case {
        const char *mag, *phase;
        double sentMag, sentPhase;
        QStringList lines;
    };
    const Case cases[] = {
        {"1.5", "-400", 1, -360,
         {"Corrections: Magnitude: 1.5 is above the limit of 1; 1 is used, the setting is kept.",
          "Corrections: Phase: -400 \u00b0 is below the limit of -360 \u00b0; -360 \u00b0 is used, the setting is "
          "kept."}},
        {"0.75", "-12.5", 0.75, -12.5, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mag);
        {
            // The inner block matters: the QSettings object writes its values out when it is
            // destroyed, so they are in the file before the program starts and reads it.
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Global/misc.gamma.state"), true);
            s.setValue(QStringLiteral("Global/misc.gamma.mag"), QString::fromLatin1(c.mag));
            s.setValue(QStringLiteral("Global/misc.gamma.phase"), QString::fromLatin1(c.phase));
        }
        ASSERT_NO_FATAL_FAILURE(startWithSensor());
        EXPECT_EQ(saidLines(), c.lines);
        EXPECT_DOUBLE_EQ(panel->sb_gammamag->doubleValue(), c.sentMag);
        EXPECT_DOUBLE_EQ(panel->sb_gammaphase->doubleValue(), c.sentPhase);
        // Counted from before the measurement, so the numbers checked below were sent by this run,
        // with 1.5 arriving as 1 and -400 as -360.
        const size_t from = sensor->receivedCommands().size();
        ASSERT_NO_FATAL_FAILURE(measure());
        EXPECT_DOUBLE_EQ(lastSent("SENS:SGAM:MAGN", from), c.sentMag);
        EXPECT_DOUBLE_EQ(lastSent("SENS:SGAM:PHAS", from), c.sentPhase);
        ASSERT_NO_FATAL_FAILURE(stop());
        // Measuring uses the held values again but must not repeat the lines already said at the
        // start.
        EXPECT_EQ(saidLines(), QStringList()) << "said once";
        exit();
        end();
        // The file is opened after the program has ended, so it shows what was left behind.
        // Compared as text, "1.5" must neither become the limit of 1 nor be written in another
        // form.
        QSettings s(settingsPath(), QSettings::IniFormat);
        EXPECT_EQ(s.value(QStringLiteral("Global/misc.gamma.mag")).toString(), QString::fromLatin1(c.mag));
        EXPECT_EQ(s.value(QStringLiteral("Global/misc.gamma.phase")).toString(), QString::fromLatin1(c.phase));
        removeFiles();
    }
}
