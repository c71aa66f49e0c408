// The line census: what every window says of the values it uses, over the
// whole space of every number field of every window x typed value (inside,
// at, just past and far past each limit, more digits than shown, "0",
// negative with either minus) x chosen sensor (one the window measures, one
// it cannot, none) x moment (typed, sensor change, opening, a run started
// and stopped). In every cell each value that changed is said in one line,
// naming the value used (and sent: the record handed over agrees where the
// census reads one), and a value neither held nor rounded, typed or not, is
// not said. Values are typed with real key events, the focus moved for real.
#include "mainwindow/windowregistry.h"
#include "sensortestsupport.h"
#include "typing.h"

#include "average/timeslotdlg.h"
#include "foundation/qtnumericedit.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "windowbase/basedlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <functional>
#include <memory>
#include <tuple>

// A namespace of its own: the tests of this folder build as one unit.
namespace linecensus {

enum class Chosen { Measured, NotMeasured, None };

const char* chosenName(Chosen c)
{
    return c == Chosen::Measured ? "measured" : c == Chosen::NotMeasured ? "not_measured" : "none";
}

// Sensors of each kind the windows measure; the simulation first, so a run
// can start without a sensor process.
const char* const kSensorTypes[] = {"WMX-Z00", "WMX-Z51", "WMX-Z81", "WMX-Z90", "WMX-Z58", "SQMS-6", "WMX-Z11"};

// Lines of a hold that is no field's (a fraction of a trace, an input or a
// count the sensor lacks), with the word they start with after the window.
const char* const kOtherHolds[] = {"the trigger position", "the trigger source", "the averaging count"};

QStringList everyWindow()
{
    WindowRegistry registry;
    registerBuiltInWindows(registry);
    return registry.classNames();
}

struct FieldValue {
    double used;
    double chosen;
};

class LineCensus : public ::testing::TestWithParam<std::tuple<QString, Chosen>>
{
protected:
    void SetUp() override
    {
        sensortest::setArguments({});
        CDeviceWmxZ::setTimeScaleForTesting(1000);
        registerBuiltInWindows(registry);
    }
    void TearDown() override
    {
        window.reset();
        CDeviceWmxZ::resetForTesting();
    }

    QString className() const { return std::get<0>(GetParam()); }
    Chosen chosen() const { return std::get<1>(GetParam()); }

    std::unique_ptr<BaseDlg> make()
    {
        std::unique_ptr<BaseDlg> w(registry.create(className(), WindowContext{&parent, &db, &visa}));
        if (w)
            w->setSQMSettings(&sqm);
        return w;
    }

    // The sensor of each kind for this window, found on a window of its
    // own: a cell's window goes through no other sensor on its way.
    QString typeOf(Chosen kind)
    {
        if (kind == Chosen::None)
            return QString();
        std::unique_ptr<BaseDlg> probe = make();
        for (const char* t : kSensorTypes) {
            if (probe && probe->setSensor(QLatin1String(t), QStringLiteral("101234"), QString())
                && probe->canStart() == (kind == Chosen::Measured))
                return QLatin1String(t);
        }
        return QString();
    }
    // The window takes the sensor of that kind, in one change; false where
    // it has none.
    bool choose(BaseDlg& w, Chosen kind)
    {
        if (kind == Chosen::None)
            return true;
        const QString type = typeOf(kind);
        return !type.isEmpty() && w.setSensor(type, QStringLiteral("101234"), QString())
               && w.canStart() == (kind == Chosen::Measured);
    }

    // The window and its settings panel, as the main window shows them.
    static void showWithPanel(BaseDlg& w)
    {
        w.show();
        if (QWidget* panel = w.getSettingsWidget())
            panel->show();
        QApplication::processEvents();
    }

    // The cell's window with its form and sensor, shown; false where the
    // window takes no sensor of the cell's kind.
    bool openWindow()
    {
        window = make();
        if (!window) {
            ADD_FAILURE() << className().toStdString() << " is not made";
            return false;
        }
        window->ensureForm();
        if (!choose(*window, chosen()))
            return false;
        showWithPanel(*window);
        return true;
    }

    void listen(BaseDlg& w)
    {
        said.clear();
        QObject::connect(&w, &BaseDlg::send_message, &scope, [this](const QString& m) { said << m; });
    }

    static QList<QtNumericEdit*> fieldsOf(BaseDlg& w)
    {
        QList<QtNumericEdit*> fields;
        QList<QtNumericEdit*> all = w.findChildren<QtNumericEdit*>();
        if (QWidget* panel = w.getSettingsWidget(); panel && !w.isAncestorOf(panel))
            all += panel->findChildren<QtNumericEdit*>();
        for (QtNumericEdit* f : all) {
            if (f->hasLineOwner())
                fields << f;
        }
        return fields;
    }

    static QHash<QtNumericEdit*, FieldValue> valuesOf(const QList<QtNumericEdit*>& fields)
    {
        QHash<QtNumericEdit*, FieldValue> v;
        for (QtNumericEdit* f : fields)
            v.insert(f, {f->doubleValue(), f->chosenValue()});
        return v;
    }

    // The lines that name the field, in the window's name.
    QStringList linesOf(const BaseDlg& w, const QtNumericEdit* f) const
    {
        const QString prefix = const_cast<BaseDlg&>(w).getName() + QStringLiteral(": ") + f->fieldName()
            + QStringLiteral(":");
        QStringList lines;
        for (const QString& l : said) {
            if (l.startsWith(prefix))
                lines << l;
        }
        return lines;
    }

    // The one line names the value the field uses.
    static void expectNamesUsed(const QtNumericEdit* f, const QString& line, const std::string& at)
    {
        static const QRegularExpression usedIs(QStringLiteral("; ([^;]+) is used"));
        const QRegularExpressionMatch m = usedIs.match(line);
        ASSERT_TRUE(m.hasMatch()) << at << " names no value used: " << line.toStdString();
        double named = 0;
        ASSERT_TRUE(f->parseValue(m.captured(1), named)) << at << ' ' << line.toStdString();
        EXPECT_TRUE(QtNumericEdit::isEqual(named, f->doubleValue()) || std::fabs(named - f->doubleValue()) < 1e-15)
            << at << " says " << named << ", uses " << f->doubleValue() << '\n'
            << line.toStdString();
    }

    // Every field after a change against before it: one line for each that
    // changed and is held (or is the one typed and not used as typed), none
    // for the others; no line of anything else but the holds of no field.
    void expectOneLinePerChange(const BaseDlg& w, const QList<QtNumericEdit*>& fields,
                                const QHash<QtNumericEdit*, FieldValue>& before, const QtNumericEdit* typedInto,
                                double typed, double typedBefore, const std::string& at)
    {
        int naming = 0;
        for (QtNumericEdit* f : fields) {
            const QStringList lines = linesOf(w, f);
            naming += lines.size();
            const std::string cell = at + " / " + f->objectName().toStdString();
            const bool changed = !QtNumericEdit::isEqual(before.value(f).used, f->doubleValue())
                                 || !QtNumericEdit::isEqual(before.value(f).chosen, f->chosenValue());
            // The field typed into: a value not used as typed; any other: a
            // value held anew. Either only where something changed.
            bool news = false;
            if (f == typedInto)
                news = (changed || !QtNumericEdit::isEqual(typed, typedBefore))
                       && !QtNumericEdit::isEqual(typed, f->doubleValue());
            else
                news = changed && f->isChoiceLimited();
            if (!news) {
                EXPECT_TRUE(lines.isEmpty()) << cell << " not held nor rounded, said:\n"
                                             << lines.join('\n').toStdString();
                continue;
            }
            ASSERT_EQ(lines.size(), 1) << cell << " typed " << typed << ", used " << f->doubleValue() << '\n'
                                       << said.join('\n').toStdString();
            expectNamesUsed(f, lines.first(), cell);
        }
        int others = 0;
        for (const QString& l : said) {
            for (const char* o : kOtherHolds) {
                if (l.startsWith(const_cast<BaseDlg&>(w).getName() + QStringLiteral(": ") + QLatin1String(o)))
                    ++others;
            }
        }
        EXPECT_EQ(naming + others, said.size()) << at << " said what no field names:\n"
                                                << said.join('\n').toStdString();
    }

    // What the window handed over agrees with what its fields show (the
    // windows whose record the census reads).
    static void expectSentAsShown(BaseDlg& w, const std::string& at)
    {
        auto* timeslot = qobject_cast<TimeslotDlg*>(&w);
        if (!timeslot || !timeslot->canStart())
            return;
        const CTimeslotSettings r = timeslot->settingsRecord();
        const Ui_win_timeslot_settings& f = timeslot->settingsForm();
        const std::pair<const QtNumericEdit*, double> sent[] = {
            {f.le_tslot_width, r.slotWidth},         {f.le_tslot_excludestart, r.excludeStart},
            {f.le_tslot_excludestop, r.excludeStop}, {f.le_tslot_triggerdelay, r.triggerDelay},
            {f.le_tslot_holdoff, r.triggerHoldoff},
        };
        for (const auto& s : sent)
            EXPECT_NEAR(s.first->doubleValue(), s.second, 1e-15) << at << ' ' << s.first->objectName().toStdString();
        EXPECT_LT(r.excludeStart + r.excludeStop, r.slotWidth) << at;
    }

    // The texts typed into a field: against its limits of the moment.
    static QStringList textsFor(const QtNumericEdit* f)
    {
        const double lo = f->minimum();
        const double hi = f->maximum();
        const double span = std::max(hi - lo, 1e-12);
        const double mid = lo + span * 0.25;
        double shownMid = mid;
        f->parseValue(f->formatValue(mid), shownMid);
        const auto n = [](double v) { return QString::number(v, 'g', 15); };
        const double far = std::max(std::fabs(hi), std::fabs(lo)) * 1000 + 1000;
        QStringList texts{n(shownMid),
                          n(lo),
                          n(hi),
                          n(hi + span * 1e-3),
                          n(hi + far),
                          n(lo - span * 1e-3),
                          n(lo - far),
                          n(lo + span * 0.2345678912345),
                          QStringLiteral("0"),
                          QStringLiteral("-") + n(std::fabs(shownMid) + 1),
                          QString(QChar(0x2212)) + n(std::fabs(shownMid) + 2)};
        return texts;
    }

    WindowRegistry registry;
    QWidget parent;
    CSensorDb db;
    QList<VisaSensorEntry> visa;
    CSQMSettings sqm;
    std::unique_ptr<BaseDlg> window;
    QStringList said;
    QObject scope;
};

// Typed: each value, and what the window does with it (the pairs that limit
// each other), one line per value that changed.
TEST_P(LineCensus, TypedValues)
{
    if (!openWindow())
        GTEST_SKIP() << "no sensor of this kind for the window";
    BaseDlg& w = *window;
    listen(w);
    const QList<QtNumericEdit*> fields = fieldsOf(w);
    int typedCells = 0;
    for (QtNumericEdit* f : fields) {
        if (!f->isEnabled() || !f->isVisibleTo(f->window()) || f->isReadOnly())
            continue;
        for (const QString& text : textsFor(f)) {
            const std::string at = className().toStdString() + " " + chosenName(chosen()) + " "
                + f->objectName().toStdString() + " \"" + text.toStdString() + "\"";
            double typed = 0;
            ASSERT_TRUE(f->parseValue(text, typed)) << at;
            const QHash<QtNumericEdit*, FieldValue> before = valuesOf(fields);
            const double typedBefore = f->typedValue();
            said.clear();
            ASSERT_TRUE(kvntest::typeIntoField(f, text)) << at;
            // The focus moves on, as a user's Tab: nothing more is said.
            QTest::keyClick(f, Qt::Key_Tab);
            QApplication::processEvents();
            ++typedCells;
            expectOneLinePerChange(w, fields, before, f, typed, typedBefore, at);
            expectSentAsShown(w, at);
        }
    }
    if (typedCells == 0)
        GTEST_SKIP() << "no number field to type into";
}

// A sensor change, an opening and a run: the kept values held beyond every
// limit, each then said once where it changed, and never again.
TEST_P(LineCensus, SensorChangeOpeningAndRun)
{
    if (!openWindow())
        GTEST_SKIP() << "no sensor of this kind for the window";
    BaseDlg& w = *window;
    const QList<QtNumericEdit*> fields = fieldsOf(w);
    // Far past each kept field's upper limit: a choice every sensor holds.
    for (QtNumericEdit* f : fields) {
        if (f->keepsChosenValue() && f->isEnabled() && f->isVisibleTo(f->window()))
            kvntest::typeIntoField(f, QString::number(f->maximum() * 1000 + 1000, 'g', 15));
    }
    QApplication::processEvents();
    listen(w);

    // Each other kind of sensor, and back.
    for (Chosen next : {Chosen::Measured, Chosen::NotMeasured, chosen()}) {
        const std::string at = className().toStdString() + " " + chosenName(chosen()) + " to " + chosenName(next);
        const QHash<QtNumericEdit*, FieldValue> before = valuesOf(fields);
        said.clear();
        if (next == Chosen::None || !choose(w, next))
            continue;
        QApplication::processEvents();
        expectOneLinePerChange(w, fields, before, nullptr, 0, 0, at);
        said.clear();
        ASSERT_TRUE(choose(w, next));
        QApplication::processEvents();
        EXPECT_TRUE(said.isEmpty()) << at << " again:\n" << said.join('\n').toStdString();
    }
    if (chosen() != Chosen::None) {
        ASSERT_TRUE(choose(w, chosen()));
    }

    // The opening: what the window stored, read by a new one with the same
    // sensor; its holds said once when its form is made, and no more.
    QTemporaryDir dir;
    QSettings stored(dir.filePath(QStringLiteral("stored.ini")), QSettings::IniFormat);
    w.writeSettings(&stored);
    std::unique_ptr<BaseDlg> opened = make();
    opened->readSettings(&stored);
    if (chosen() != Chosen::None) {
        ASSERT_TRUE(choose(*opened, chosen()));
    }
    listen(*opened);
    opened->ensureForm();
    showWithPanel(*opened);
    const std::string at = className().toStdString() + " " + chosenName(chosen()) + " opened";
    const QList<QtNumericEdit*> openedFields = fieldsOf(*opened);
    for (QtNumericEdit* f : openedFields) {
        const QStringList lines = linesOf(*opened, f);
        ASSERT_LE(lines.size(), 1) << at << ' ' << f->objectName().toStdString() << '\n'
                                   << said.join('\n').toStdString();
        // A hold is said at the opening where a sensor was chosen; never a
        // value that is not held.
        if (!f->isChoiceLimited()) {
            EXPECT_TRUE(lines.isEmpty()) << at << ' ' << lines.join('\n').toStdString();
            continue;
        }
        if (chosen() != Chosen::None && f->isEnabled()) {
            ASSERT_EQ(lines.size(), 1) << at << ' ' << f->objectName().toStdString() << '\n'
                                       << said.join('\n').toStdString();
        }
        if (!lines.isEmpty())
            expectNamesUsed(f, lines.first(), at + " " + f->objectName().toStdString());
    }
    expectSentAsShown(*opened, at);

    // A run started and stopped (F10, F11) says nothing more of them.
    if (chosen() != Chosen::Measured || !opened->canStart())
        return;
    said.clear();
    opened->start();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 300)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    opened->stop();
    clock.restart();
    while (opened->isRunning() && clock.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(opened->isRunning()) << at << " runs on";
    for (QtNumericEdit* f : openedFields)
        EXPECT_TRUE(linesOf(*opened, f).isEmpty()) << at << " F10/F11 " << f->objectName().toStdString() << '\n'
                                                   << said.join('\n').toStdString();
    opened->wait_for_stop_and_terminate(5000);
}

INSTANTIATE_TEST_SUITE_P(EveryWindow, LineCensus,
                         ::testing::Combine(::testing::ValuesIn(everyWindow()),
                                            ::testing::Values(Chosen::Measured, Chosen::NotMeasured, Chosen::None)),
                         [](const ::testing::TestParamInfo<std::tuple<QString, Chosen>>& info) {
                             return std::get<0>(info.param).toStdString() + "_" + chosenName(std::get<1>(info.param));
                         });

} // namespace linecensus
