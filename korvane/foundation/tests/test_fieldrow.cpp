#include "foundation/fieldrow.h"
#include "foundation/formbinding.h"
#include "foundation/qtnumericedit.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "tracelines.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct State {
    double aperture = 0;
    double apertureStep = 0;
    double exclude = 0;
    double excludeStep = 0;
    double duty = 0;
    double dutyStep = 0;
};

FieldRow apertureRow()
{
    FieldRow r;
    r.label = QStringLiteral("Aperture");
    r.key = QStringLiteral("x.val.win");
    r.def = 0.01;
    r.lo = 1e-6;
    r.hi = 0.1;
    r.stepKey = QStringLiteral("x.step.win");
    r.stepDef = 0.001;
    r.format = fieldformat::seconds(3);
    r.stepOfNothing = 1;
    return r;
}

FieldRow excludeRow()
{
    FieldRow r;
    r.label = QStringLiteral("Channel %1 Exclude end");
    r.key = QStringLiteral("x.val.excl%1");
    r.def = 2e-6;
    r.lo = 0;
    r.hi = 0.1;
    r.stepKey = QStringLiteral("x.step.excl%1");
    r.stepDef = 0.1e-6;
    r.format = fieldformat::seconds(3);
    r.stored = FieldRow::Stored::Microseconds;
    return r;
}

FieldRow dutyRow()
{
    FieldRow r;
    r.label = QStringLiteral("Duty Cycle");
    r.key = QStringLiteral("x.val.duty");
    r.def = 10;
    r.lo = 0.001;
    r.hi = 99.999;
    r.stepKey = QStringLiteral("x.step.duty");
    r.stepDef = 1;
    r.format = fieldformat::percent(3);
    r.read = FieldRow::Read::HeldShown;
    r.stepOfNothing = 1;
    return r;
}

const SettingsTable<State>& table()
{
    static const SettingsTable<State> t = [] {
        SettingsTable<State> t;
        addSteppedField(t, apertureRow(), &State::aperture, &State::apertureStep);
        addSteppedField(t, excludeRow(), &State::exclude, &State::excludeStep, 2);
        addSteppedField(t, dutyRow(), &State::duty, &State::dutyStep);
        return t;
    }();
    return t;
}

QByteArray written(const State& st)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("out.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        table().write(s, st);
    }
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

State readFrom(const QByteArray& bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.ini"));
    {
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
    }
    State st;
    st.excludeStep = 7e-6; // the step before, kept where a stored one is refused
    QSettings s(path, QSettings::IniFormat);
    table().read(s, st);
    return st;
}

TEST(FieldRow, AnEmptyStoreGivesTheDefaultsAndTheyAreWrittenInTheStoredUnit)
{
    const State st = readFrom(QByteArray());
    EXPECT_DOUBLE_EQ(st.aperture, 0.01);
    EXPECT_DOUBLE_EQ(st.apertureStep, 0.001);
    EXPECT_DOUBLE_EQ(st.exclude, 2e-6);
    EXPECT_DOUBLE_EQ(st.excludeStep, 0.1e-6);
    EXPECT_DOUBLE_EQ(st.duty, 10);
    EXPECT_DOUBLE_EQ(st.dutyStep, 1);
    State reset;
    table().reset(reset);
    EXPECT_EQ(written(reset), written(st));
    EXPECT_EQ(written(st), QByteArray("[General]\nx.step.duty=1\nx.step.excl2=0.1\nx.step.win=0.001\nx.val.duty=10\n"
                                      "x.val.excl2=2\nx.val.win=0.01\n"));
}

TEST(FieldRow, StoredValuesAreTakenAsEachRowSays)
{
    const struct {
        const char* file;
        double aperture, apertureStep, exclude, excludeStep, duty, dutyStep;
    } cases[] = {
        // The choice stands beyond the limits: the sensor's limits hold what is used.
        {"x.val.win=0.5\nx.val.excl2=123.456789\nx.val.duty=12.3456\n", 0.5, 0.001, 123.456789e-6, 0.1e-6, 12.346, 1},
        // A duty cycle is held inside its limits at the digits shown.
        {"x.val.duty=0\n", 0.01, 0.001, 2e-6, 0.1e-6, 0.001, 1},
        {"x.val.duty=250\n", 0.01, 0.001, 2e-6, 0.1e-6, 99.999, 1},
        // No number: the default.
        {"x.val.win=abc\nx.val.excl2=nan\nx.val.duty=\n", 0.01, 0.001, 2e-6, 0.1e-6, 10, 1},
        // A step of nothing: the one before stays, or the row's own.
        {"x.step.win=0\nx.step.excl2=0\nx.step.duty=0\n", 0.01, 1, 2e-6, 7e-6, 10, 1},
        {"x.step.win=0.002\nx.step.excl2=5\nx.step.duty=2\n", 0.01, 0.002, 2e-6, 5e-6, 10, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const State st = readFrom(QByteArray("[General]\n") + c.file);
        EXPECT_DOUBLE_EQ(st.aperture, c.aperture);
        EXPECT_DOUBLE_EQ(st.apertureStep, c.apertureStep);
        EXPECT_DOUBLE_EQ(st.exclude, c.exclude);
        EXPECT_DOUBLE_EQ(st.excludeStep, c.excludeStep);
        EXPECT_DOUBLE_EQ(st.duty, c.duty);
        EXPECT_DOUBLE_EQ(st.dutyStep, c.dutyStep);
    }
}

TEST(FieldRow, AMicrosecondTimeReadBackIsWrittenAsItWasRead)
{
    const QByteArray file("[General]\nx.step.excl2=0.3\nx.val.excl2=576.563\n");
    const State st = readFrom(file);
    EXPECT_TRUE(written(st).contains("x.val.excl2=576.563\n"));
    EXPECT_TRUE(written(st).contains("x.step.excl2=0.3\n"));
}

TEST(FieldRowForm, EveryRowsFieldShowsItsDefaultLimitsStepAndName)
{
    const struct {
        FieldRow row;
        int channel;
        const char* text;
        const char* name;
    } cases[] = {
        {apertureRow(), 0, "10 ms", "Aperture"},
        {excludeRow(), 3, "2 us", "Channel 3 Exclude end"},
        {dutyRow(), 0, "10 %", "Duty Cycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QtNumericEdit field;
        c.row.setUp(&field, c.channel);
        EXPECT_DOUBLE_EQ(field.doubleValue(), c.row.def);
        EXPECT_DOUBLE_EQ(field.minimum(), c.row.lo);
        EXPECT_DOUBLE_EQ(field.maximum(), c.row.hi);
        EXPECT_DOUBLE_EQ(field.step(), c.row.stepDef);
        EXPECT_EQ(field.unit(), c.row.format.unit);
        EXPECT_EQ(field.decimals(), c.row.format.decimals);
        EXPECT_EQ(field.text().trimmed(), QString::fromUtf8(c.text));
        EXPECT_EQ(field.fieldName(), QString::fromUtf8(c.name));
    }
}

TEST(FieldRowForm, ARefusedEntryNamesTheFieldAsItsRowLabelsIt)
{
    QWidget window;
    auto* field = new QtNumericEdit(&window);
    field->setObjectName(QStringLiteral("le_win"));
    FormBinding binding;
    State st;
    table().reset(st);
    bindField(binding, field, excludeRow(), st.exclude, &st.excludeStep, 2);
    binding.showAll();
    window.show();
    QApplication::setActiveWindow(&window);
    field->setFocus();
    QApplication::processEvents();
    kvntest::TraceLines trace;
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("abc"));
    QTest::keyClick(field, Qt::Key_Return);
    const QStringList lines = trace.take();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Channel 2 Exclude end: \"abc\" is not a number; 2.000 us is kept.")))
        << lines.last().toStdString();
    EXPECT_DOUBLE_EQ(st.exclude, 2e-6);
}

} // namespace

namespace {

struct CountState {
    int samples = 0;
};

FieldRow countRow(FieldRow::Read read)
{
    FieldRow r;
    r.label = QStringLiteral("Samples");
    r.key = QStringLiteral("x.val.samples");
    r.def = 1000000;
    r.lo = 10000;
    r.hi = 768000000;
    r.count = true;
    r.format.upperCasePrefixes = true;
    r.read = read;
    return r;
}

} // namespace

// A count is read and written as an integer; a row that holds it raises
// what is below its limits.
TEST(FieldRow, ACountIsAnIntegerInTheFileAndTheField)
{
    const struct {
        const char* stored;
        FieldRow::Read read;
        int samples;
    } cases[] = {
        {nullptr, FieldRow::Read::Held, 1000000},
        {"20000", FieldRow::Read::Held, 20000},
        {"5", FieldRow::Read::Held, 10000},
        {"900000000", FieldRow::Read::Held, 768000000},
        {"5", FieldRow::Read::AsStored, 5},
        {"abc", FieldRow::Read::Held, 1000000},
    };
    QTemporaryDir dir;
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("count.ini"));
        QFile::remove(path);
        SettingsTable<CountState> t;
        addCountField(t, countRow(c.read), &CountState::samples);
        {
            QSettings s(path, QSettings::IniFormat);
            if (c.stored)
                s.setValue(QStringLiteral("x.val.samples"), QString::fromLatin1(c.stored));
        }
        CountState st;
        {
            QSettings s(path, QSettings::IniFormat);
            t.read(s, st);
        }
        EXPECT_EQ(st.samples, c.samples) << (c.stored ? c.stored : "missing");
        QSettings out(dir.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
        t.write(out, st);
        out.sync();
        EXPECT_EQ(out.value(QStringLiteral("x.val.samples")).toString(), QString::number(c.samples));
    }
    QtNumericEdit field;
    countRow(FieldRow::Read::Held).setUp(&field);
    EXPECT_EQ(field.decimals(), 0);
    EXPECT_EQ(field.minimum(), 10000);
    EXPECT_EQ(field.maximum(), 768000000);
    EXPECT_EQ(field.longValue(), 1000000);
    EXPECT_EQ(field.step(), 1);
    EXPECT_EQ(field.accessibleName(), QStringLiteral("Samples"));
}
