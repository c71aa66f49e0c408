// The frequency-selective sensor's settings panel: the form, the record it
// edits, the settings group "SQM" with its own defaults, and a null record.
#include "sqm/dlgsqmsettings.h"

#include "sensortestsupport.h"

#include <gtest/gtest.h>

#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <functional>

namespace {

// The panel edits the fixture's own record through a pointer, so a test can change a control and
// look at the record, or read settings and look at both.
class DlgSQMSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no body meets a
        // panel that was not made.
        ASSERT_TRUE(dir.isValid());
        panel = std::make_unique<DlgSQMSettings>(nullptr, Qt::WindowFlags(), &record);
    }

    QSettings* settings()
    {
        // The settings object is made on first use and then handed out again, so what a test
        // writes through it is what a later read in the same test sees.
        if (!file)
            file = std::make_unique<QSettings>(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        return file.get();
    }

    // Members are destroyed in reverse order: the settings object, which may still write its file,
    // goes before the directory that holds it.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> file;
    // Declared before the panel so that it outlives it; the panel keeps working on this address
    // until it is destroyed.
    CSQMSettings record;
    std::unique_ptr<DlgSQMSettings> panel;
};

} // namespace

TEST_F(DlgSQMSettingsTest, Form)
{
    EXPECT_EQ(panel->objectName(), QStringLiteral("DlgSQMSettings"));
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("SQM Settings"));
    EXPECT_EQ(panel->minimumSize(), QSize(630, 300));
    EXPECT_EQ(panel->qheadline->text(), QStringLiteral("Filter, Bandwidth"));
    EXPECT_EQ(panel->qheadline_3->text(), QStringLiteral("Reference Oscillator"));
    const auto items = [](QComboBox* b) {
        QStringList out;
        for (int i = 0; i < b->count(); ++i)
            out << b->itemText(i);
        return out;
    };
    EXPECT_EQ(items(panel->cb_filter), (QStringList{"AUTO", "Flat", "Normal"}));
    EXPECT_EQ(items(panel->cb_refinput), (QStringList{"Internal", "SMA Ref. Clk"}));
    EXPECT_EQ(items(panel->cb_attenuator), (QStringList{"AUTO", "0 dB", "30 dB"}));
    EXPECT_EQ(items(panel->cb_avertype), (QStringList{"Power", "Video", "Linear"}));
    EXPECT_DOUBLE_EQ(panel->le_bandwidth->minimum(), 10);
    EXPECT_DOUBLE_EQ(panel->le_bandwidth->maximum(), 120e6);
    EXPECT_DOUBLE_EQ(panel->le_bandwidth->doubleValue(), 10e6);
    EXPECT_DOUBLE_EQ(panel->le_refinput->minimum(), 10e6);
    EXPECT_DOUBLE_EQ(panel->le_refinput->doubleValue(), 10e6);
    EXPECT_EQ(panel->cb_freqtracker->text(), QStringLiteral("Enabled"));
    // The bandwidth field shows its own 10e6, while the record still holds what a new CSQMSettings
    // holds: making the panel copies nothing either way.
    EXPECT_DOUBLE_EQ(record.resolutionBandwidth, CSQMSettings().resolutionBandwidth) << "not read nor written";
}

TEST_F(DlgSQMSettingsTest, WithoutTheGroupTheKeysDefaultsApplyAndNothingIsEmitted)
{
    QSignalSpy changed(panel.get(), &DlgSQMSettings::sqmSettingsChanged);
    panel->readSettings(settings());
    EXPECT_EQ(changed.count(), 0);
    // Filter and attenuator fall back to index 1, the second entry of their boxes ("Flat" and "0
    // dB"), not to the first entry "AUTO".
    EXPECT_EQ(record.filterType, 1);
    EXPECT_EQ(record.attenuationMode, 1);
    EXPECT_DOUBLE_EQ(record.resolutionBandwidth, 10e6);
    EXPECT_DOUBLE_EQ(record.referenceFrequency, 10e6);
    EXPECT_EQ(record.referenceClockSource, 0);
    EXPECT_FALSE(record.frequencyTracking);
    EXPECT_EQ(record.averagingType, 0);
    EXPECT_EQ(panel->cb_filter->currentText(), QStringLiteral("Flat"));
    EXPECT_EQ(panel->cb_attenuator->currentText(), QStringLiteral("0 dB"));
    EXPECT_EQ(panel->cb_avertype->currentText(), QStringLiteral("Power"));
}

TEST_F(DlgSQMSettingsTest, StoredValuesOutOfRangeAreKeptAndNoNumbersReadAsDefaults)
{
    QSettings* s = settings();
    s->beginGroup(QStringLiteral("SQM"));
    // The filter box has indexes 0 to 2, so 3 is the first value it has no entry for.
    s->setValue(QStringLiteral("sqm.val.filt"), 3);
    s->setValue(QStringLiteral("sqm.val.bw"), 200e6);
    s->setValue(QStringLiteral("sqm.val.att"), 2);
    // Tracking is a yes or no stored as a number; 5 checks that a value other than 0 and 1 reads
    // as on.
    s->setValue(QStringLiteral("sqm.state.track"), 5);
    // Qt can turn the texts "inf" and "nan" into a double without reporting an error, unlike
    // "two". All three must still end as the defaults, here 10e6.
    s->setValue(QStringLiteral("sqm.val.rclk"), QStringLiteral("inf"));
    s->setValue(QStringLiteral("sqm.val.rsrc"), QStringLiteral("two"));
    s->setValue(QStringLiteral("sqm.val.avg"), QStringLiteral("nan"));
    s->endGroup();
    // Index 2 differs from the default 1, so a box left alone can be told from one reset to its
    // default. The spy comes afterwards because this change emits too.
    panel->cb_filter->setCurrentIndex(2);
    QSignalSpy changed(panel.get(), &DlgSQMSettings::sqmSettingsChanged);
    panel->readSettings(s);
    EXPECT_EQ(changed.count(), 0);
    EXPECT_EQ(record.filterType, 3) << "kept, though the box cannot show it";
    EXPECT_EQ(panel->cb_filter->currentIndex(), 2) << "the box stays as it was";
    EXPECT_DOUBLE_EQ(record.resolutionBandwidth, 200e6);
    EXPECT_DOUBLE_EQ(panel->le_bandwidth->doubleValue(), 120e6) << "clamped for display";
    EXPECT_EQ(record.attenuationMode, 2);
    EXPECT_EQ(panel->cb_attenuator->currentText(), QStringLiteral("30 dB"));
    EXPECT_TRUE(record.frequencyTracking);
    EXPECT_TRUE(panel->cb_freqtracker->isChecked());
    EXPECT_DOUBLE_EQ(record.referenceFrequency, 10e6);
    EXPECT_EQ(record.referenceClockSource, 0);
    EXPECT_EQ(record.averagingType, 0);

    // Any control change writes every field from the controls.
    panel->cb_avertype->setCurrentIndex(1);
    // The averaging box alone was moved, yet the record loses its stored 200e6 to the displayed
    // 120e6 and its filter 3 to the box's 2. Values beyond the controls last only until the first
    // change in the panel.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(record.averagingType, 1);
    EXPECT_DOUBLE_EQ(record.resolutionBandwidth, 120e6);
    EXPECT_EQ(record.filterType, 2);
}

TEST_F(DlgSQMSettingsTest, EachControlWritesItsFieldAndEveryCallEmits)
{
    QSignalSpy changed(panel.get(), &DlgSQMSettings::sqmSettingsChanged);
    // Each case moves one control through act and looks at the matching record field through
    // check; the name marks the case in a failure.
    struct Case {
        const char* name;
        std::function<void(DlgSQMSettings&)> act;
        std::function<bool(const CSQMSettings&)> check;
    };
    const Case cases[] = {
        {"filter", [](DlgSQMSettings& p) { p.cb_filter->setCurrentIndex(2); },
         [](const CSQMSettings& r) { return r.filterType == 2; }},
        {"bandwidth", [](DlgSQMSettings& p) { p.le_bandwidth->setVal(2.5e6); },
         [](const CSQMSettings& r) { return r.resolutionBandwidth == 2.5e6; }},
        {"tracker", [](DlgSQMSettings& p) { p.cb_freqtracker->click(); },
         [](const CSQMSettings& r) { return r.frequencyTracking; }},
        {"reference input", [](DlgSQMSettings& p) { p.cb_refinput->setCurrentIndex(1); },
         [](const CSQMSettings& r) { return r.referenceClockSource == 1; }},
        {"reference frequency", [](DlgSQMSettings& p) { p.le_refinput->setVal(100e6); },
         [](const CSQMSettings& r) { return r.referenceFrequency == 100e6; }},
        {"attenuator", [](DlgSQMSettings& p) { p.cb_attenuator->setCurrentIndex(2); },
         [](const CSQMSettings& r) { return r.attenuationMode == 2; }},
        {"averaging", [](DlgSQMSettings& p) { p.cb_avertype->setCurrentIndex(2); },
         [](const CSQMSettings& r) { return r.averagingType == 2; }},
    };
    // The spy is never cleared, so the running total shows that each action emits exactly once,
    // not merely at least once.
    int expected = 0;
    for (const Case& c : cases) {
        c.act(*panel);
        EXPECT_TRUE(c.check(record)) << c.name;
        EXPECT_EQ(changed.count(), ++expected) << c.name;
    }
    panel->updateFromUI();
    panel->updateFromUI();
    EXPECT_EQ(changed.count(), expected + 2) << "also without a change";

    // No selection leaves the field.
    panel->cb_filter->setCurrentIndex(-1);
    // Index -1 clears the box, and the record keeps the 2 set by the first case instead of taking
    // -1 as a filter type.
    EXPECT_EQ(record.filterType, 2);

    // The cases have added up in one record, so this round trip carries seven chosen values. A
    // second panel with its own record reads them, which shows that they come from the settings
    // and not from shared state.
    panel->writeSettings(settings());
    CSQMSettings other;
    DlgSQMSettings second(nullptr, Qt::WindowFlags(), &other);
    second.readSettings(settings());
    EXPECT_EQ(other.filterType, 2);
    EXPECT_DOUBLE_EQ(other.resolutionBandwidth, 2.5e6);
    EXPECT_TRUE(other.frequencyTracking);
    EXPECT_EQ(other.referenceClockSource, 1);
    EXPECT_DOUBLE_EQ(other.referenceFrequency, 100e6);
    EXPECT_EQ(other.attenuationMode, 2);
    EXPECT_EQ(other.averagingType, 2);
    // The key is read with its group in front, and tracking is stored as the number 1.
    EXPECT_EQ(settings()->value(QStringLiteral("SQM/sqm.state.track")).toInt(), 1);
}

TEST(DlgSQMSettingsNull, ANullRecordMakesEverySlotANoOp)
{
    QTemporaryDir dir;
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    DlgSQMSettings panel(nullptr, Qt::WindowFlags(), nullptr);
    QSignalSpy changed(&panel, &DlgSQMSettings::sqmSettingsChanged);
    // Moving the box runs the panel's own signal path, while the calls below enter the slots
    // directly; with a null record neither may emit.
    panel.cb_filter->setCurrentIndex(2);
    panel.updateFromUI();
    panel.updateUI();
    panel.readSettings(&s);
    panel.writeSettings(&s);
    panel.scan_finished();
    panel.sensor_info_receive(QStringLiteral("sqmiq"), QStringLiteral("1"));
    EXPECT_EQ(changed.count(), 0);
    // The panel has controls with values, but without a record writeSettings must not store them,
    // not even as an empty group with keys.
    EXPECT_TRUE(s.allKeys().isEmpty());
}
