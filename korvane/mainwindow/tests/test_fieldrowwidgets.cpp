// Every field set up from a row shows what its row says: the default, the
// limits, the step and the name its label gives. Each window is made as the
// main window makes it, its form made before anything is read (what the
// window's state starts with) and again after an empty store is read.
#include "mainwindow/windowregistry.h"
#include "sensortestsupport.h"

#include "foundation/fieldrow.h"
#include "foundation/qtnumericedit.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// The windows whose numbers are rows; each must have some.
const char* const kRowWindows[] = {
    "ContAvDlg", "TimeslotDlg", "MultiDlg",   "OTASingleDlg", "TraceDlg",
    "CDlgOTATrace", "OTAMultiDlg", "StatisticsDlg", "CDlgSQMAclr", "CDlgSQMAnalyzer", "MonitorDlg", "BarChartDlg",
};

// Fields whose limits are not their row's once the window runs: the
// sensor's (a channel's aperture and frequency) or another field's (an
// exclusion inside the slot).
struct OwnLimits {
    const char* window;
    const char* field;
};
const OwnLimits kOwnLimits[] = {
    {"MultiDlg", "le_win"},
    {"MultiDlg", "le_foffset"},
    {"OTAMultiDlg", "le_win"},
    {"OTAMultiDlg", "le_foffset"},
    {"TimeslotDlg", "le_tslot_excludestart"},
    {"TimeslotDlg", "le_tslot_excludestop"},
};

bool hasOwnLimits(const char* window, const QString& field)
{
    for (const OwnLimits& o : kOwnLimits) {
        if (qstrcmp(o.window, window) == 0 && field == QLatin1String(o.field))
            return true;
    }
    return false;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

class FieldRowWidgets : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        registerBuiltInWindows(registry);
    }
    void TearDown() override { CDeviceWmxZ::resetForTesting(); }

    std::unique_ptr<BaseDlg> make()
    {
        std::unique_ptr<BaseDlg> w(
            registry.create(QLatin1String(GetParam()), WindowContext{&parent, &db, &visa}));
        if (w)
            w->setSQMSettings(&sqm);
        return w;
    }

    // Each field with a row against it; the number of such fields.
    int checkFields(BaseDlg& w, const char* when)
    {
        QList<QtNumericEdit*> fields = w.findChildren<QtNumericEdit*>();
        if (QWidget* panel = w.getSettingsWidget(); panel && !w.isAncestorOf(panel))
            fields += panel->findChildren<QtNumericEdit*>();
        int rows = 0;
        for (const QtNumericEdit* f : fields) {
            const FieldRowMark* mark = f->rowMark();
            if (!mark)
                continue;
            ++rows;
            const FieldRow& row = mark->row;
            const std::string at = std::string(when) + " " + f->objectName().toStdString();
            // A field that keeps the choice may show it held by a sensor's limit.
            EXPECT_TRUE(near(f->chosenValue(), row.shown(row.def)))
                << at << " holds " << f->chosenValue() << ", its row says " << row.def;
            if (!hasOwnLimits(GetParam(), f->objectName())) {
                EXPECT_TRUE(near(f->minimum(), row.lo)) << at << " from " << f->minimum() << ", row " << row.lo;
                EXPECT_TRUE(near(f->maximum(), row.hi)) << at << " to " << f->maximum() << ", row " << row.hi;
            }
            EXPECT_TRUE(near(f->step(), row.stepDef)) << at << " step " << f->step() << ", row " << row.stepDef;
            EXPECT_EQ(f->unit(), row.format.unit) << at;
            EXPECT_EQ(f->decimals(), row.format.decimals) << at;
            EXPECT_EQ(f->accessibleName(), row.name(mark->channel)) << at;
            EXPECT_FALSE(f->accessibleName().isEmpty()) << at;
        }
        return rows;
    }

    WindowRegistry registry;
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    CSQMSettings sqm;
};

TEST_P(FieldRowWidgets, EveryFieldShowsItsRow)
{
    ASSERT_TRUE(registry.contains(QLatin1String(GetParam())));
    {
        std::unique_ptr<BaseDlg> w = make();
        ASSERT_NE(w, nullptr);
        w->ensureForm();
        QCoreApplication::processEvents();
        EXPECT_GT(checkFields(*w, "as made"), 0);
    }
    QTemporaryDir dir;
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    std::unique_ptr<BaseDlg> w = make();
    ASSERT_NE(w, nullptr);
    w->readSettings(&empty);
    w->ensureForm();
    QCoreApplication::processEvents();
    EXPECT_GT(checkFields(*w, "read from an empty store"), 0);
}

INSTANTIATE_TEST_SUITE_P(RowWindows, FieldRowWidgets, ::testing::ValuesIn(kRowWindows),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
