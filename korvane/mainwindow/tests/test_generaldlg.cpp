// The general panel: preferred-sensor selection after a scan, how often the
// main window hears of a sensor change, enable rules, field limits and the
// status icons, headless.
#include "mainwindowtestsupport.h"
#include "mainwindow/generaldlg.h"

#include "foundation/tracer.h"
#include "typing.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QSet>
#include <QSignalSpy>

#include <cmath>
#include <functional>

namespace {

// Drives one GeneralDlg through its public calls and widgets and checks what it shows, keeps and
// announces. The sensor tests follow the path of a scan: the wanted identity is set first, the
// list is cleared, entries are added, and scan_finished() picks the row, which then becomes the
// preferred sensor and reaches listeners through sensor_changed. The fixture gives each test its
// own panel, trace log and signal spy, so no state passes between tests, though the table loops
// reuse one panel from row to row. Frequency and offset tests separate the value the panel keeps
// from the text its field shows. Icons are compared pixel by pixel against the resource files.
struct Identity {
    const char* type;
    const char* serial;
    const char* host;
};

// The list a scan announces in the tests below.
const Identity kScanned[] = {
    {"WMX-Z51", "100999", ""},
    {"WMX-Z81", "100081", "lab-7"},
    {"WMX-Z51", "101234", ""},
    {"WMX-Z56", "200300", "10.0.0.9"},
};

QString q(const char* s) { return QString::fromLatin1(s); }

// Both sides of an icon comparison go through ARGB32, since QImage equality also compares the
// format. A path that does not load gives a null image, and two null images compare equal, which
// is why the indicator test asserts that its icons are not null.
QImage icon(const QString& path) { return QPixmap(path).toImage().convertToFormat(QImage::Format_ARGB32); }

// Collects each pixel value in a set: an empty image gives 0, a flat fill 1, and drawn text more
// through its smoothed edges.
int distinctColours(const QImage& image)
{
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            colours.insert(image.pixel(x, y));
    return colours.size();
}

QImage labelImage(const QLabel* label) { return label->pixmap(Qt::ReturnByValue).toImage().convertToFormat(QImage::Format_ARGB32); }

class GeneralDlgTest : public ::testing::Test
{
protected:
    // m_log exists before dlg is constructed, so lines traced by the panel's constructor would
    // land in it. Clearing here lets a test compare the log with an exact list.
    void SetUp() override
    {
        m_log.clear();
    }

    // Keeps the order of a real scan: clear, add, finish. The alias is left empty for each entry.
    // With count 0 the list pointer is not read, so nullptr is allowed.
    void scan(const Identity* list, int count)
    {
        dlg.clearSensorList();
        for (int i = 0; i < count; ++i)
            dlg.addSensor(q(list[i].type), q(list[i].serial), q(list[i].host), QString());
        dlg.scan_finished();
    }
    void scanAll() { scan(kScanned, int(sizeof kScanned / sizeof kScanned[0])); }

    QStringList traces() { return m_log.take(); }
    QStringList preferred() const
    {
        QString t, s, h;
        dlg.getPreferredSensor(t, s, h);
        return {t, s, h};
    }
    // The dashes tell an output left alone from one set to an empty string: a sensor without a
    // host gives an empty third string, while a panel with no entry leaves all three dashes.
    QStringList current() const
    {
        QString t = QStringLiteral("-"), s = QStringLiteral("-"), h = QStringLiteral("-");
        dlg.getSensor(t, s, h);
        return {t, s, h};
    }

    // The order of these three members matters. The log must be live before the panel is built,
    // and the spy needs a finished panel to connect to; destruction runs in reverse, so the spy
    // goes before the panel it watches.
    mainwindowtest::TraceCapture m_log;
    GeneralDlg dlg;
    QSignalSpy changed{&dlg, &GeneralDlg::sensor_changed};
};

} // namespace

TEST_F(GeneralDlgTest, StartsWithDefaultFieldsStoppedIconsAndHiddenSqmControls)
{
    EXPECT_EQ(dlg.objectName(), QStringLiteral("General"));
    EXPECT_DOUBLE_EQ(dlg.frequency(), 1e9);
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 1e9);
    EXPECT_DOUBLE_EQ(dlg.le_freq->minimum(), 9e3);
    EXPECT_DOUBLE_EQ(dlg.le_freq->maximum(), 1.1e11);
    EXPECT_DOUBLE_EQ(dlg.le_freq->step(), 1e9);
    EXPECT_EQ(dlg.le_freq->decimals(), 3);
    EXPECT_EQ(dlg.le_freq->unit(), QStringLiteral("Hz"));
    // The text is trimmed because the field puts a blank where a minus sign would stand, as in "
    // 2.5 GHz" against "-3 dB" in the typing test.
    EXPECT_EQ(dlg.le_freq->text().trimmed(), QStringLiteral("1 GHz"));
    EXPECT_DOUBLE_EQ(dlg.levelOffset(), 0.0);
    EXPECT_DOUBLE_EQ(dlg.le_offset->minimum(), -120.0);
    EXPECT_DOUBLE_EQ(dlg.le_offset->maximum(), 120.0);
    EXPECT_EQ(dlg.le_offset->decimals(), 3);
    EXPECT_DOUBLE_EQ(dlg.le_offset->step(), 1.0);
    EXPECT_EQ(dlg.le_offset->unit(), QStringLiteral("dB"));
    EXPECT_EQ(dlg.le_freq->maxLength(), 20);
    // The lowest offset as the field shows it while typed in, whole.
    QtNumericEdit::Format typing;
    typing.unit = QStringLiteral("dB");
    typing.prefixesEnabled = false;
    typing.decimals = 3;
    const QString lowest = QtNumericEdit::formatNumber(-120, typing, true);
    EXPECT_EQ(lowest.trimmed(), QStringLiteral("-120.000 dB"));
    // The untrimmed length is compared because padding counts towards the limit too. The text
    // alone is 11 characters; a smaller maxLength would cut off its end.
    EXPECT_LE(lowest.size(), dlg.le_offset->maxLength());
    EXPECT_TRUE(dlg.le_freq->toolTip().startsWith(QStringLiteral("Carrier frequency for single channel measurements")));

    EXPECT_EQ(labelImage(dlg.l_runstatus), icon(QStringLiteral(":/22points/stopped.png")));
    EXPECT_EQ(labelImage(dlg.l_logstatus), icon(QStringLiteral(":/22points/datalog_inactive.png")));
    EXPECT_EQ(labelImage(dlg.l_gamma), icon(QStringLiteral(":/22points/gamma-22-on.png")));
    EXPECT_EQ(labelImage(dlg.l_spara), icon(QStringLiteral(":/22points/sparam-22-on.png")));
    EXPECT_TRUE(dlg.pb_sqmsettings->isHidden());
    EXPECT_TRUE(dlg.l_sqmsettings->isHidden());
    EXPECT_TRUE(dlg.cb_sensor->isEnabled());
    EXPECT_TRUE(dlg.le_freq->isEnabled());
    EXPECT_TRUE(dlg.le_offset->isEnabled());
    EXPECT_EQ(current(), QStringList({"-", "-", "-"})) << "no entry, the strings stay";
}

TEST_F(GeneralDlgTest, ScanSelectsThePreferredSensorByHostOrByTypeAndSerial)
{
    struct Case {
        Identity preferred;
        // Row in the combo box and index in kScanned alike, which holds because entries are
        // appended in scan order.
        int selected;
        // Needed beside the index, because a failed search also ends on row 0. Only the trace
        // tells the two outcomes apart.
        bool found;
    };
    const Case cases[] = {
        {{"WMX-Z81", "100081", "lab-7"}, 1, true},
        {{"OTHER", "999999", "lab-7"}, 1, true},              // a host decides alone
        {{"WMX-Z56", "200300", "10.0.0.99"}, 0, false},        // same type and serial, other host
        {{"WMX-Z51", "101234", ""}, 2, true},
        {{"WMX-Z51", "555555", ""}, 0, false},                 // same type, other serial
        {{"wmx-z51", "101234", ""}, 0, false},                 // exact case
        {{"WMX-Z56", "200300", ""}, 3, true},                  // a LAN entry by type and serial
        {{"", "", ""}, 0, false},                              // written with an empty list
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1/%2/%3").arg(q(c.preferred.type), q(c.preferred.serial), q(c.preferred.host))
                         .toStdString());
        // Must be set again for each case, because the scan before it replaced the preferred
        // sensor with its own selection.
        dlg.setPreferredSensor(q(c.preferred.type), q(c.preferred.serial), q(c.preferred.host));
        changed.clear();
        m_log.clear();
        scanAll();

        EXPECT_EQ(dlg.cb_sensor->currentIndex(), c.selected);
        EXPECT_EQ(changed.count(), 1) << "the scan's choice is announced once";
        const Identity& s = kScanned[c.selected];
        // This holds after a failed search as well: asking for serial 555555 leaves WMX-Z51,
        // 100999 as the preferred sensor, so the earlier wish is gone.
        EXPECT_EQ(preferred(), QStringList({q(s.type), q(s.serial), q(s.host)})) << "the selection becomes preferred";
        // The whole list is compared, so a line traced for each added sensor would fail here. The
        // host does not appear in the result line.
        EXPECT_EQ(traces(), QStringList({QStringLiteral("GeneralDlg::clearSensorList()"),
                                         QStringLiteral("GeneralDlg::scan_finished()"),
                                         QStringLiteral("  (preferred sensor %1,%2 %3 in list)")
                                             .arg(q(c.preferred.type), q(c.preferred.serial),
                                                  c.found ? QStringLiteral("found") : QStringLiteral("NOT found"))}));
    }
}

TEST_F(GeneralDlgTest, SensorChangedOnceAfterAScanOnceForAUserChoice)
{
    dlg.setPreferredSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    dlg.clearSensorList();
    dlg.addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("100999"), QString(), QString());
    dlg.addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    EXPECT_EQ(changed.count(), 0) << "the list fills silently";
    // A combo box makes the first entry of an empty list current by itself. If that reached the
    // panel's slot, 100999 would replace the wanted 101234 before scan_finished() could look for
    // it.
    EXPECT_EQ(preferred(), QStringList({"WMX-Z51", "101234", ""}));
    dlg.scan_finished();
    EXPECT_EQ(changed.count(), 1) << "the windows take the scan's choice once";

    changed.clear();
    // The scan left row 1 selected, so this is a real change; setting the index already current
    // would emit nothing.
    dlg.cb_sensor->setCurrentIndex(0);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferred(), QStringList({"WMX-Z51", "100999", ""}));

    // A scan that does not start by clearing keeps one connection only.
    dlg.scan_finished();
    dlg.scan_finished();
    changed.clear();
    // The preferred sensor is 100999 by now, so both extra scans kept row 0 and this is a change
    // again. A slot connected once more by each scan would announce it several times.
    dlg.cb_sensor->setCurrentIndex(1);
    EXPECT_EQ(changed.count(), 1);
}

// No clearSensorList() comes first, so the panel is still listening when the combo box makes its
// first entry current. The preferred sensor is not consulted: WMX-Z00 is simply replaced.
TEST_F(GeneralDlgTest, SingleSensorIntoAnEmptyListIsSelectedAtOnce)
{
    dlg.setPreferredSensor(QStringLiteral("WMX-Z00"), QStringLiteral("000000"), QString());
    dlg.addSensor(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QString(), QString());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(dlg.cb_sensor->currentIndex(), 0);
    // The slot reads the identity from the entry, so type, serial and host must be stored before
    // the entry becomes current. Otherwise empty strings would be kept as preferred.
    EXPECT_EQ(preferred(), QStringList({"WMX-Z81", "100081", ""})) << "identity present when the slot runs";
}

// With nothing to select, the finished scan is still announced once, but the preferred identity is
// not overwritten, so a later scan can find the sensor again.
TEST_F(GeneralDlgTest, EmptyScanKeepsThePreferredSensor)
{
    dlg.setPreferredSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString());
    scan(nullptr, 0);
    EXPECT_EQ(dlg.cb_sensor->currentIndex(), -1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(preferred(), QStringList({"WMX-Z51", "101234", ""}));
    EXPECT_EQ(current(), QStringList({"-", "-", "-"}));
}

TEST_F(GeneralDlgTest, EntriesShowNameAndAliasAndFollowAliasChanges)
{
    dlg.clearSensorList();
    dlg.addSensor(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QString());
    dlg.addSensor(QStringLiteral("WMX-Z81"), QStringLiteral("100081"), QStringLiteral("lab-7"), QStringLiteral("Bench"));
    dlg.scan_finished();
    EXPECT_EQ(dlg.cb_sensor->itemText(0), QStringLiteral("WMX-Z51, 101234"));
    EXPECT_EQ(dlg.cb_sensor->itemText(1), QStringLiteral("Bench (lab-7)"));
    EXPECT_TRUE(dlg.cb_sensor->itemIcon(0).isNull());
    EXPECT_EQ(dlg.cb_sensor->itemData(1, GeneralDlg::hostRole).toString(), QStringLiteral("lab-7"));
    EXPECT_EQ(dlg.cb_sensor->itemData(1, GeneralDlg::typeRole).toString(), QStringLiteral("WMX-Z81"));
    EXPECT_EQ(dlg.cb_sensor->itemData(1, GeneralDlg::serialRole).toString(), QStringLiteral("100081"));

    changed.clear();
    dlg.updateAlias(QStringLiteral("WMX-Z51"), QStringLiteral("101234"), QString(), QStringLiteral("Left"));
    // The host alone finds the entry, whatever type and serial say. The empty alias takes "Bench"
    // away, which leaves the bare host as the text.
    dlg.updateAlias(QStringLiteral("any"), QStringLiteral("1"), QStringLiteral("lab-7"), QString());
    dlg.updateAlias(QStringLiteral("WMX-Z99"), QStringLiteral("123"), QString(), QStringLiteral("Nobody"));
    EXPECT_EQ(dlg.cb_sensor->itemText(0), QStringLiteral("Left (WMX-Z51, 101234)"));
    EXPECT_EQ(dlg.cb_sensor->itemText(1), QStringLiteral("lab-7"));
    EXPECT_EQ(dlg.cb_sensor->count(), 2) << "an unknown sensor is not added";
    EXPECT_EQ(changed.count(), 0);
}

TEST_F(GeneralDlgTest, DimmedAndRunningStatesLockTheRightControls)
{
    struct Case {
        bool dimmed, selectable;
        // Expected results: the sensor list needs a panel that is both selectable and not dimmed,
        // while the two fields depend on dimming alone.
        bool sensor, fields;
    };
    const Case cases[] = {
        {false, true, true, true},
        {false, false, false, true},
        {true, true, false, false},
        {true, false, false, false},
    };
    for (const Case& c : cases) {
        dlg.SetDimSettings(c.dimmed);
        dlg.setSensorSelectable(c.selectable);
        EXPECT_EQ(dlg.cb_sensor->isEnabled(), c.sensor) << c.dimmed << c.selectable;
        EXPECT_EQ(dlg.le_freq->isEnabled(), c.fields) << c.dimmed << c.selectable;
        EXPECT_EQ(dlg.le_offset->isEnabled(), c.fields) << c.dimmed << c.selectable;
    }
}

// Two values are followed here: frequency() is the choice, le_freq the same value held within the
// sensor's range. For a choice of 50 GHz and a range up to 18 GHz the field shows 18 GHz and no
// signal goes out. takeFirst() empties the spy, so each count starts from zero.
TEST_F(GeneralDlgTest, NarrowerRangeHoldsTheFieldButNotTheChosenFrequency)
{
    QSignalSpy freq(&dlg, &GeneralDlg::rffreq_changed);
    dlg.setFrequency(50e9);
    ASSERT_EQ(freq.count(), 1);
    EXPECT_DOUBLE_EQ(freq.takeFirst().at(0).toDouble(), 50e9);

    // The sensor's range holds what is shown; the windows keep the choice.
    dlg.setFrequencyRange(10e6, 18e9);
    EXPECT_DOUBLE_EQ(dlg.le_freq->minimum(), 10e6);
    EXPECT_DOUBLE_EQ(dlg.le_freq->maximum(), 18e9);
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 18e9);
    EXPECT_EQ(freq.count(), 0);
    EXPECT_DOUBLE_EQ(dlg.frequency(), 50e9);

    dlg.setFrequency(1e6);
    ASSERT_EQ(freq.count(), 1);
    EXPECT_DOUBLE_EQ(freq.takeFirst().at(0).toDouble(), 1e6);
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(dlg.frequency(), 1e6);

    // Typed beyond the range: the choice, though the field shows its limit.
    dlg.le_freq->setText(QStringLiteral("30G"));
    // Ends the edit as leaving the field would; setText() alone only places the text.
    dlg.le_freq->editingFinished();
    ASSERT_EQ(freq.count(), 1);
    EXPECT_DOUBLE_EQ(freq.takeFirst().at(0).toDouble(), 30e9);
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 18e9);

    // A wider range shows the choice again.
    dlg.setFrequencyRange(10e6, 40e9);
    // The 30 GHz typed earlier was kept as the choice, so it comes back once it fits. The choice
    // itself has not changed, hence no signal.
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 30e9);
    EXPECT_EQ(freq.count(), 0);
}

TEST_F(GeneralDlgTest, FrequencyTheFieldCannotTakeDoesNotStayBehind)
{
    dlg.setFrequency(1.1e11);
    // Created after the first setFrequency(), so that call's signal is not counted.
    QSignalSpy freq(&dlg, &GeneralDlg::rffreq_changed);
    // The field already shows its maximum: its text does not change.
    dlg.setFrequency(5e11);
    EXPECT_EQ(freq.count(), 0);
    EXPECT_DOUBLE_EQ(dlg.frequency(), 1.1e11);
    // NaN fails every ordered comparison, so a plain limit check would not stop it. Neither the
    // kept value nor the field may take it.
    dlg.setFrequency(std::nan(""));
    EXPECT_DOUBLE_EQ(dlg.frequency(), 1.1e11);
    EXPECT_DOUBLE_EQ(dlg.le_freq->doubleValue(), 1.1e11);

    // Inside the limits the value is kept as given, even when the text does not change.
    dlg.setFrequency(2.4e9);
    dlg.setFrequency(2.4000001e9);
    // The two values differ by 100 Hz, which three decimals of GHz do not show. The kept value
    // must therefore not be read back from the text.
    EXPECT_DOUBLE_EQ(dlg.frequency(), 2.4000001e9);
}

TEST_F(GeneralDlgTest, LevelOffsetIsLimitedAndAnnounced)
{
    QSignalSpy ofs(&dlg, &GeneralDlg::rfofs_changed);
    dlg.setLevelOffset(-3.25);
    EXPECT_DOUBLE_EQ(dlg.levelOffset(), -3.25);
    dlg.setLevelOffset(500.0);
    EXPECT_DOUBLE_EQ(dlg.levelOffset(), 120.0);
    dlg.setLevelOffset(std::nan(""));
    EXPECT_DOUBLE_EQ(dlg.levelOffset(), 120.0);
    // Three calls but two signals: 500 is announced as the limited 120, and NaN neither changes
    // the offset nor is announced.
    ASSERT_EQ(ofs.count(), 2);
    EXPECT_DOUBLE_EQ(ofs.at(0).at(0).toDouble(), -3.25);
    EXPECT_DOUBLE_EQ(ofs.at(1).at(0).toDouble(), 120.0);
}

// Typed with real keys into the panel's fields: a micro sign where the
// field writes no prefix is refused, a unit named as typed, and a
// frequency beyond every sensor is held by the field, said once.
TEST_F(GeneralDlgTest, TypedLevelsAndFrequenciesAreTakenOrRefusedWithOneLine)
{
    // The fields must be on a shown window to take focus and real key events.
    dlg.show();
    const struct {
        QtNumericEdit* field;
        const char* typed;
        const char* shown;
        // The one line expected in the log, or nullptr when the input is taken without comment.
        // The two refused offsets come before the accepted one because their lines name 0.000 dB
        // as the kept value.
        const char* line;
    } steps[] = {
        // The value kept as the focused field shows it.
        {dlg.le_offset, "10\u00b5", " 0 dB", "Level Offset: \"10\u00b5\" is not a value in dB; 0.000 dB is kept."},
        {dlg.le_offset, "10 \u00b5W", " 0 dB",
         "Level Offset: \"10 \u00b5W\" is not a value in dB; 0.000 dB is kept."},
        {dlg.le_offset, "\u22123", "-3 dB", nullptr},
        {dlg.le_freq, "\u22125 GHz", " 9 kHz", "Signal Frequency: -5 GHz is below the limit of 9 kHz; 9 kHz is used."},
        {dlg.le_freq, "2.5 GHz", " 2.5 GHz", nullptr},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        // The result is dropped on purpose: it drains the log, so the lines read below belong to
        // this step.
        traces();
        ASSERT_TRUE(kvntest::typeIntoField(s.field, QString::fromUtf8(s.typed)));
        // Losing focus ends the edit, and only then does the field settle on its final text.
        s.field->clearFocus();
        EXPECT_EQ(s.field->text(), QString::fromUtf8(s.shown));
        QStringList said;
        // Traces of the editingFinished() slots are skipped, since they come with ordinary
        // editing; what remains is what a user would be told.
        for (const QString& l : traces())
            if (!l.contains(QLatin1String("::editingFinished()")))
                said << l;
        EXPECT_EQ(said, s.line ? QStringList{QString::fromUtf8(s.line)} : QStringList());
    }
    EXPECT_DOUBLE_EQ(dlg.levelOffset(), -3);
    EXPECT_DOUBLE_EQ(dlg.frequency(), 2.5e9);
}

TEST_F(GeneralDlgTest, IndicatorsFollowTheirStates)
{
    struct Case {
        const char* on;
        const char* off;
        // Wraps slots of different shapes behind one switch: the gamma slot takes its state first,
        // the S-parameter slot last.
        std::function<void(bool)> set;
        QLabel* label;
    };
    const Case cases[] = {
        {":/22points/running.png", ":/22points/stopped.png", [this](bool b) { dlg.setRunStatus(b); }, dlg.l_runstatus},
        {":/22points/datalog_active.png", ":/22points/datalog_inactive.png", [this](bool b) { dlg.setLogStatus(b); },
         dlg.l_logstatus},
        {":/22points/gamma-22-on.png", ":/22points/gamma-22-off.png",
         [this](bool b) { dlg.slotGammaChanged(b, 0.5, 10.0); }, dlg.l_gamma},
        {":/22points/sparam-22-on.png", ":/22points/sparam-22-off.png", [this](bool b) { dlg.slotSParaChanged(3, b); },
         dlg.l_spara},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.on);
        const QImage on = icon(q(c.on));
        const QImage off = icon(q(c.off));
        ASSERT_FALSE(on.isNull());
        ASSERT_FALSE(off.isNull());
        // Were both icons the same picture, the checks below would pass without the label ever
        // changing.
        ASSERT_NE(on, off);
        // Off comes first, then on. The gamma and S-parameter labels start on and the other two
        // off, so each label has to change at least once.
        c.set(false);
        EXPECT_EQ(labelImage(c.label), off);
        c.set(true);
        EXPECT_EQ(labelImage(c.label), on);
    }
}

TEST_F(GeneralDlgTest, ButtonsAskForTheirDialogsAndSqmControlsShowOnRequest)
{
    QSignalSpy corr(&dlg, &GeneralDlg::showCorrDlg);
    QSignalSpy sqm(&dlg, &GeneralDlg::showSQMDlg);
    QSignalSpy visa(&dlg, &GeneralDlg::showVISAConn);
    dlg.showSQMControls(true);
    // The panel is not shown in this test, so isVisible() would be false whatever was asked for;
    // isHidden() gives the control's own state.
    EXPECT_FALSE(dlg.pb_sqmsettings->isHidden());
    EXPECT_FALSE(dlg.l_sqmsettings->isHidden());
    dlg.pb_menu->click();
    dlg.pb_sqmsettings->click();
    dlg.tb_manage->click();
    // Counted after all three clicks, so a button that also asked for another's dialog would show
    // up as a count of 2.
    EXPECT_EQ(corr.count(), 1);
    EXPECT_EQ(sqm.count(), 1);
    EXPECT_EQ(visa.count(), 1);
    dlg.showSQMControls(false);
    EXPECT_TRUE(dlg.pb_sqmsettings->isHidden());
}

// The panel as the tool bar shows it: icons where the labels are, the field
// texts, the sensor name. With KVN_SCREENSHOT_DIR the picture is kept.
TEST_F(GeneralDlgTest, GrabShowsIconsFieldsAndSensor)
{
    // No preferred sensor is set, so the scan falls back to row 0, the name expected in the combo
    // box below.
    scanAll();
    dlg.setRunStatus(true);
    dlg.slotGammaChanged(false, 0.0, 0.0);
    dlg.resize(976, 87);
    dlg.show();
    const QImage shot = dlg.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // grab() returns device pixels, so the logical size is scaled by the panel's pixel ratio.
    ASSERT_EQ(shot.size(), QSize(976, 87) * dlg.devicePixelRatioF());
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/general_panel.png")));
    }

    // Each status label shows exactly its icon over the panel background.
    const struct {
        QLabel* label;
        const char* path;
    } shown[] = {
        {dlg.l_runstatus, ":/22points/running.png"},
        {dlg.l_logstatus, ":/22points/datalog_inactive.png"},
        {dlg.l_gamma, ":/22points/gamma-22-off.png"},
        {dlg.l_spara, ":/22points/sparam-22-on.png"},
    };
    for (const auto& s : shown) {
        SCOPED_TRACE(s.path);
        // mapTo() gives the label's place in panel coordinates, whatever widgets it is nested in.
        const QRect r(s.label->mapTo(&dlg, QPoint(0, 0)), s.label->size());
        QImage expected(r.size(), QImage::Format_ARGB32);
        expected.fill(dlg.palette().color(QPalette::Window));
        {
            // The inner block ends the painter before the image is compared. The icon sits at the
            // left edge, centred in height with whole-pixel rounding: 22 pixels in a height of 31
            // would start at row 4.
            QPainter p(&expected);
            const QPixmap pm(q(s.path));
            p.drawPixmap(0, (r.height() - pm.height()) / 2, pm);
        }
        EXPECT_EQ(shot.copy(r), expected);
    }
    EXPECT_EQ(dlg.cb_sensor->currentText(), QStringLiteral("WMX-Z51, 100999"));
    EXPECT_EQ(dlg.le_freq->text().trimmed(), QStringLiteral("1 GHz"));
    EXPECT_EQ(dlg.le_offset->text().trimmed(), QStringLiteral("0 dB"));
    // The fields draw their texts: not one flat colour.
    for (QWidget* w : {static_cast<QWidget*>(dlg.le_freq), static_cast<QWidget*>(dlg.le_offset),
                       static_cast<QWidget*>(dlg.cb_sensor)}) {
        const QImage part = shot.copy(QRect(w->mapTo(&dlg, QPoint(0, 0)), w->size()));
        // Background and frame alone give only a few colours; smoothed text adds many more.
        EXPECT_GT(distinctColours(part), 4)
            << w->objectName().toStdString();
    }
}
