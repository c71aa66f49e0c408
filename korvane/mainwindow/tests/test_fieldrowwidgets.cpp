// Every number field of every window, and of the dialogs its buttons open
// (the marker and pulse dialogs), is an entry of a field table and shows
// what its row says: the default, the limits, the step and the name its
// label gives. A field that no entry sets up fails unless it is one of the
// few whose set-up an entry cannot say, listed below with the reason. Each
// window is made as the main window makes it, its form made before anything
// is read (what the window's state starts with) and again after an empty
// store is read, and once more with a sensor chosen: the sensor's limits
// hold what some fields show, never their rows, names or choices.
#include "mainwindow/windowregistry.h"
#include "sensortestsupport.h"

#include "foundation/fieldrow.h"
#include "foundation/qtnumericedit.h"
#include "mainwindow/cdlgcorrections.h"
#include "mainwindow/generaldlg.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "sqm/dlgsqmsettings.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QSettings>
#include <QTemporaryDir>

#include <cmath>
#include <memory>

namespace {

// Fields set up by their window, not by an entry.
struct OwnSetUp {
    const char* window;
    const char* field;
};
const OwnSetUp kOwnSetUp[] = {
    // The reference level and the level division take the unit of the
    // scale shown (dBm and dB, or watts); the trigger position is a
    // fraction of the trace, shown as the time it is at.
    {"TraceDlg", "le_refpos"},
    {"TraceDlg", "le_ydiv"},
    {"TraceDlg", "le_trigpos"},
    {"CDlgOTATrace", "le_refpos"},
    {"CDlgOTATrace", "le_ydiv"},
    {"CDlgOTATrace", "le_trigpos"},
    // A profile's power range, which the sensor keeps, not the settings.
    {"SParaDlg", "le_pmin"},
    {"SParaDlg", "le_pmax"},
    // The editor of a number in the connections' list (the list's, unnamed).
    {"DlgVisaConnections", ""},
};

// Fields whose limits are not their row's once the window runs: the
// sensor's (a channel's aperture and frequency) or another field's (an
// exclusion inside the slot).
const OwnSetUp kOwnLimits[] = {
    {"MultiDlg", "le_win"},
    {"MultiDlg", "le_foffset"},
    {"OTAMultiDlg", "le_win"},
    {"OTAMultiDlg", "le_foffset"},
    {"TimeslotDlg", "le_tslot_excludestart"},
    {"TimeslotDlg", "le_tslot_excludestop"},
};

template <size_t N>
bool listed(const OwnSetUp (&list)[N], const QString& window, const QString& field)
{
    for (const OwnSetUp& o : list) {
        if (window == QLatin1String(o.window) && field == QLatin1String(o.field))
            return true;
    }
    return false;
}

// Number editors that are no field of a window's form, which say their own
// lines.
const OwnSetUp kNoFormField[] = {
    // The editor of a number in the connections' list (the list's, unnamed).
    {"DlgVisaConnections", ""},
};

// The slots that make a window's dialogs of numbers when first asked for.
const char* const kDialogOpeners[] = {"gui_mkrsettings", "gui_autopulsesettings"};

bool near(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max({1.0, std::fabs(a), std::fabs(b)}); }

// Each of a window's number fields against its row, or, if it has none,
// the list of fields set up by their window; the number of fields with a row.
int checkFields(const QList<QtNumericEdit*>& fields, const QString& window, const char* when,
                bool sensorLimits = false)
{
    int rows = 0;
    for (const QtNumericEdit* f : fields) {
        const std::string at = window.toStdString() + " " + when + " " + f->objectName().toStdString();
        const FieldRowMark* mark = f->rowMark();
        if (!mark) {
            EXPECT_TRUE(listed(kOwnSetUp, window, f->objectName())) << at << " is set up by no entry";
            continue;
        }
        EXPECT_FALSE(listed(kOwnSetUp, window, f->objectName())) << at << " has an entry now";
        ++rows;
        const FieldRow& row = mark->row;
        // A field that keeps the choice may show it held by a sensor's limit;
        // a grey one may show the sensor's own value (the model's aperture).
        if (!sensorLimits || f->isEnabled()) {
            EXPECT_TRUE(near(f->chosenValue(), row.shown(row.def)))
                << at << " holds " << f->chosenValue() << ", its row says " << row.def;
        }
        if (!sensorLimits && !listed(kOwnLimits, window, f->objectName())) {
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

// A window of the registry, made as the main window makes it.
class FieldRowWidgets : public ::testing::TestWithParam<QString>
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
        std::unique_ptr<BaseDlg> w(registry.create(GetParam(), WindowContext{&parent, &db, &visa}));
        if (w)
            w->setSQMSettings(&sqm);
        return w;
    }

    // The window's form and the dialogs of numbers its buttons open.
    void open(BaseDlg& w)
    {
        w.ensureForm();
        for (const char* opener : kDialogOpeners) {
            if (w.metaObject()->indexOfSlot(QMetaObject::normalizedSignature((QByteArray(opener) + "()").constData()))
                >= 0)
                QMetaObject::invokeMethod(&w, opener, Qt::DirectConnection);
        }
        QCoreApplication::processEvents();
    }

    static QList<QtNumericEdit*> fieldsOf(BaseDlg& w)
    {
        QList<QtNumericEdit*> fields = w.findChildren<QtNumericEdit*>();
        if (QWidget* panel = w.getSettingsWidget(); panel && !w.isAncestorOf(panel))
            fields += panel->findChildren<QtNumericEdit*>();
        return fields;
    }

    WindowRegistry registry;
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    CSQMSettings sqm;
};

TEST_P(FieldRowWidgets, EveryFieldShowsItsEntrysRow)
{
    ASSERT_TRUE(registry.contains(GetParam()));
    int rows = 0;
    {
        std::unique_ptr<BaseDlg> w = make();
        ASSERT_NE(w, nullptr);
        open(*w);
        rows = checkFields(fieldsOf(*w), GetParam(), "as made");
        // A number box of Qt's own would change a typed value unsaid.
        EXPECT_TRUE(w->findChildren<QDoubleSpinBox*>().isEmpty());
    }
    QTemporaryDir dir;
    QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
    std::unique_ptr<BaseDlg> w = make();
    ASSERT_NE(w, nullptr);
    w->readSettings(&empty);
    open(*w);
    EXPECT_EQ(checkFields(fieldsOf(*w), GetParam(), "read from an empty store"), rows);
}

QStringList everyWindow()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

// Sensors of each kind the windows measure: the first a window takes.
const char* const kSensorTypes[] = {"WMX-Z51", "WMX-Z81", "WMX-Z90", "WMX-Z58", "SQMS-6", "WMX-Q99"};

TEST_P(FieldRowWidgets, EveryFieldShowsItsEntrysRowWithASensorChosen)
{
    int rows = 0;
    {
        std::unique_ptr<BaseDlg> w = make();
        ASSERT_NE(w, nullptr);
        open(*w);
        rows = checkFields(fieldsOf(*w), GetParam(), "as made");
    }
    std::unique_ptr<BaseDlg> w = make();
    ASSERT_NE(w, nullptr);
    open(*w);
    // The first the window can measure; else the first it takes.
    const char* chosen = nullptr;
    for (const char* type : kSensorTypes) {
        if (w->setSensor(QLatin1String(type), QStringLiteral("101234"), QString())) {
            if (!chosen || w->canStart())
                chosen = type;
            if (w->canStart())
                break;
        }
    }
    if (!chosen)
        GTEST_SKIP() << "no sensor of the list is this window's";
    if (!w->canStart()) {
        ASSERT_TRUE(w->setSensor(QLatin1String(chosen), QStringLiteral("101234"), QString()));
    }
    QCoreApplication::processEvents();
    const std::string when = std::string("with a ") + chosen + (w->canStart() ? "" : " it cannot measure");
    EXPECT_EQ(checkFields(fieldsOf(*w), GetParam(), when.c_str(), true), rows);
}

// Every number field of every window hands the lines of its edits to the
// window, which says them in its name in the status line and the trace log:
// a refused text shows it. Fields of the dialogs a window opens (outside
// the window's form) say their lines themselves.
TEST_P(FieldRowWidgets, EveryFieldSaysItsLinesThroughItsWindow)
{
    std::unique_ptr<BaseDlg> w = make();
    ASSERT_NE(w, nullptr);
    w->ensureForm();
    QCoreApplication::processEvents();
    QStringList said;
    QObject scope;
    QObject::connect(w.get(), &BaseDlg::send_message, &scope, [&said](const QString& m) { said << m; });
    int fields = 0;
    for (QtNumericEdit* f : fieldsOf(*w)) {
        const std::string at = GetParam().toStdString() + " " + f->objectName().toStdString();
        if (listed(kNoFormField, GetParam(), f->objectName())) {
            EXPECT_FALSE(f->hasLineOwner()) << at << " is listed as no field of the form";
            continue;
        }
        EXPECT_TRUE(f->hasLineOwner()) << at << " says its lines itself";
        said.clear();
        f->setText(QStringLiteral("abc"));
        f->editingFinished();
        // What it shows again.
        const QString kept = f->text().trimmed();
        ++fields;
        EXPECT_EQ(said.size(), 1) << at << '\n' << said.join('\n').toStdString();
        if (said.size() != 1)
            continue;
        const QString prefix =
            w->getName() + QStringLiteral(": ") + f->fieldName() + QStringLiteral(": \"abc\" is not ");
        const QString end = QStringLiteral("; ") + kept + QStringLiteral(" is kept.");
        EXPECT_TRUE(said[0].startsWith(prefix) && said[0].endsWith(end))
            << at << '\n' << said[0].toStdString();
    }
    if (fields == 0)
        GTEST_SKIP() << "no number fields";
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, FieldRowWidgets, ::testing::ValuesIn(everyWindow()),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

using MarkerFieldRows = FieldRowWidgets;

// A delta marker in a search shows its level in the value field, by the
// level's entry; back in fixed time, its time.
TEST_P(MarkerFieldRows, AMarkerFieldTakesTheEntryOfWhatItShows)
{
    std::unique_ptr<BaseDlg> w = make();
    ASSERT_NE(w, nullptr);
    open(*w);
    QComboBox* mode = nullptr;
    QtNumericEdit* value = nullptr;
    for (QWidget* dialog : w->findChildren<QDialog*>()) {
        if (!dialog->isVisible() || !dialog->findChild<QComboBox*>(QStringLiteral("cb_dmkrmode_2")))
            continue;
        mode = dialog->findChild<QComboBox*>(QStringLiteral("cb_dmkrmode_2"));
        value = dialog->findChild<QtNumericEdit*>(QStringLiteral("le_dmkrval_2"));
    }
    ASSERT_TRUE(mode && value);
    ASSERT_TRUE(value->rowMark());
    EXPECT_EQ(value->rowMark()->row.key, QStringLiteral("tm.val.dtim%1"));
    mode->setCurrentIndex(1);
    ASSERT_TRUE(value->rowMark());
    EXPECT_EQ(value->rowMark()->row.key, QStringLiteral("tm.val.dlev%1"));
    EXPECT_EQ(value->accessibleName(), QStringLiteral("Delta 2 level"));
    EXPECT_DOUBLE_EQ(value->minimum(), -40);
    EXPECT_DOUBLE_EQ(value->maximum(), 40);
    EXPECT_EQ(value->unit(), QStringLiteral("dB"));
    mode->setCurrentIndex(0);
    EXPECT_EQ(value->accessibleName(), QStringLiteral("Delta 2 time"));
    EXPECT_DOUBLE_EQ(value->maximum(), 0.1);
}

INSTANTIATE_TEST_SUITE_P(TraceWindows, MarkerFieldRows,
                         ::testing::Values(QStringLiteral("TraceDlg"), QStringLiteral("CDlgOTATrace")),
                         [](const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); });

// The main window's strip and its pop-ups (the SQM settings, the
// corrections), which are no windows of the registry, store numbers too.
TEST(FieldRowWidgetsOfTheMainWindow, EveryFieldShowsItsEntrysRow)
{
    GeneralDlg general;
    QList<QtNumericEdit*> fields = general.findChildren<QtNumericEdit*>();
    EXPECT_EQ(checkFields(fields, QStringLiteral("GeneralDlg"), "as made"), 2);
    CSQMSettings record;
    DlgSQMSettings sqm(nullptr, Qt::WindowFlags(), &record);
    fields = sqm.findChildren<QtNumericEdit*>();
    EXPECT_EQ(checkFields(fields, QStringLiteral("DlgSQMSettings"), "as made"), 2);
    CDlgCorrections corrections;
    fields = corrections.findChildren<QtNumericEdit*>();
    EXPECT_EQ(checkFields(fields, QStringLiteral("CDlgCorrections"), "as made"), 2);
    for (const QWidget* w : {static_cast<QWidget*>(&general), static_cast<QWidget*>(&sqm),
                             static_cast<QWidget*>(&corrections)})
        EXPECT_TRUE(w->findChildren<QDoubleSpinBox*>().isEmpty()) << w->metaObject()->className();
}

} // namespace
