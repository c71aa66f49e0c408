#include "foundation/fieldrow.h"
#include "foundation/fieldtable.h"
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

#include <cmath>
#include <limits>
#include <memory>

namespace {

// A window's state: an aperture, a duty cycle, an exclusion per channel
// (an array, the keys counting from 0) and a count.
struct State {
    double aperture = 0;
    double apertureStep = 0;
    double exclude[3] = {};
    double excludeStep[3] = {};
    double duty = 0;
    double dutyStep = 0;
    int samples = 0;
    double hysteresis = 0;
    bool manualAperture = true;
};

struct Limits {
    FieldRange aperture;
    // The sensor's own aperture, used while the state's is not manual.
    double modelAperture = 0.02;
};

// What is sent to the sensor.
struct Record {
    double aperture = -1;
    double duty = -1;
    quint32 samples = 7;
    double hysteresis = -1;
    double untouched = -1;
};

struct Form {
    QtNumericEdit* aperture = nullptr;
    QtNumericEdit* exclude = nullptr;
    QtNumericEdit* duty = nullptr;
    QtNumericEdit* samples = nullptr;
    QtNumericEdit* hysteresis = nullptr;
};

// The window whose functions the entries' rules name: the aperture shows
// the model's own while not manual, and is enabled only when manual; the
// duty cycle's edits are its own to follow; the sensor may have made
// something of the duty cycle.
struct Host {
    const State* state = nullptr;
    bool manualAperture = true;
    double modelAperture = 0.005;
    double sensorDuty = std::numeric_limits<double>::quiet_NaN();
    int dutyEdits = 0;

    double apertureShown() const { return manualAperture ? state->aperture : modelAperture; }
    bool apertureInUse() const { return manualAperture; }
    void dutyEdited() { ++dutyEdits; }
};

using Fields = FieldTable<State, Form, Limits, Host, Record>;

const Fields& fields()
{
    QtNumericEdit::Format samples;
    samples.upperCasePrefixes = true;
    using E = Fields::Entry;
    static const Fields t(
        {
            E(FieldRow("Aperture", "x.val.win", 0.01, 1e-6, 0.1, 0.001, fieldformat::seconds(3), "x.step.win")
                  .stepOfNothingGives(1))
                .keptIn(&State::aperture)
                .stepIn(&State::apertureStep)
                .shownBy(&Form::aperture)
                .heldIn(&Limits::aperture)
                .keepsChoice()
                .ownWhile(&State::manualAperture, &Limits::modelAperture)
                .shows(&Host::apertureShown)
                .enabledWhen(&Host::apertureInUse)
                .sentTo(&Record::aperture),
            E(FieldRow("Channel %1 Exclude end", "x.val.excl%1", FieldRow::microseconds(2), 0, 0.1,
                       FieldRow::microseconds(0.1), fieldformat::seconds(3), "x.step.excl%1")
                  .storedAs(FieldRow::Stored::Microseconds)
                  .keysFrom(0))
                .keptIn(&State::exclude)
                .stepIn(&State::excludeStep)
                .shownBy(&Form::exclude),
            E(FieldRow("Duty Cycle", "x.val.duty", 10, 0.001, 99.999, 1, fieldformat::percent(3), "x.step.duty")
                  .readAs(FieldRow::Read::HeldShown)
                  .stepOfNothingGives(1))
                .keptIn(&State::duty)
                .stepIn(&State::dutyStep)
                .shownBy(&Form::duty)
                .keepsChoice()
                .onEdit(&Host::dutyEdited)
                .sensorValueIn(&Host::sensorDuty)
                .sentTo(&Record::duty),
            E(FieldRow("Samples", "x.val.samples", 1000000, 10000, 768000000, 1, samples)
                  .asCount()
                  .readAs(FieldRow::Read::Held))
                .keptIn(&State::samples)
                .shownBy(&Form::samples)
                .sentTo(&Record::samples),
            // A number added as the recipe says: this entry, the member, the
            // field and the record's member; no rule of its own.
            E(FieldRow("Hysteresis", "x.val.hyst", 0.1, 0, 10, 0.1, fieldformat::decibel(2)))
                .keptIn(&State::hysteresis)
                .shownBy(&Form::hysteresis)
                .sentTo(&Record::hysteresis),
        },
        QString());
    return t;
}

// The exclusion is channel 2's.
constexpr int kChannel = 2;

const SettingsTable<State>& table()
{
    static const SettingsTable<State> t = [] {
        SettingsTable<State> t;
        fields().addTo(t, kChannel);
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
    st.excludeStep[kChannel - 1] = 7e-6; // the step before, kept where a stored one is refused
    QSettings s(path, QSettings::IniFormat);
    table().read(s, st);
    return st;
}

TEST(FieldTable, AnEmptyStoreGivesTheDefaultsAndTheyAreWrittenInTheStoredUnit)
{
    const State st = readFrom(QByteArray());
    EXPECT_DOUBLE_EQ(st.aperture, 0.01);
    EXPECT_DOUBLE_EQ(st.apertureStep, 0.001);
    EXPECT_DOUBLE_EQ(st.exclude[1], 2e-6);
    EXPECT_DOUBLE_EQ(st.excludeStep[1], 0.1e-6);
    EXPECT_DOUBLE_EQ(st.duty, 10);
    EXPECT_DOUBLE_EQ(st.dutyStep, 1);
    EXPECT_EQ(st.samples, 1000000);
    State reset;
    table().reset(reset);
    EXPECT_EQ(written(reset), written(st));
    State fresh;
    fields().reset(fresh, kChannel);
    EXPECT_EQ(written(fresh), written(st)) << "the table's own reset gives the same state";
    EXPECT_EQ(written(st), QByteArray("[General]\nx.step.duty=1\nx.step.excl1=0.1\nx.step.win=0.001\nx.val.duty=10\n"
                                      "x.val.excl1=2\nx.val.hyst=0.1\nx.val.samples=1000000\nx.val.win=0.01\n"));
}

TEST(FieldTable, StoredValuesAreTakenAsEachRowSays)
{
    const struct {
        const char* file;
        double aperture, apertureStep, exclude, excludeStep, duty, dutyStep;
        int samples;
    } cases[] = {
        // The choice stands beyond the limits: the sensor's limits hold what is used.
        {"x.val.win=0.5\nx.val.excl1=123.456789\nx.val.duty=12.3456\n", 0.5, 0.001, 123.456789e-6, 0.1e-6, 12.346, 1,
         1000000},
        // A duty cycle is held inside its limits at the digits shown; a count inside its limits.
        {"x.val.duty=0\nx.val.samples=5\n", 0.01, 0.001, 2e-6, 0.1e-6, 0.001, 1, 10000},
        {"x.val.duty=250\nx.val.samples=900000000\n", 0.01, 0.001, 2e-6, 0.1e-6, 99.999, 1, 768000000},
        // No number: the default.
        {"x.val.win=abc\nx.val.excl1=nan\nx.val.duty=\nx.val.samples=abc\n", 0.01, 0.001, 2e-6, 0.1e-6, 10, 1,
         1000000},
        // A step of nothing, or below nothing: the one before stays, or the row's own.
        {"x.step.win=0\nx.step.excl1=0\nx.step.duty=0\n", 0.01, 1, 2e-6, 7e-6, 10, 1, 1000000},
        {"x.step.win=-0.002\nx.step.excl1=-5\nx.step.duty=-2\n", 0.01, 1, 2e-6, 7e-6, 10, 1, 1000000},
        {"x.step.win=0.002\nx.step.excl1=5\nx.step.duty=2\n", 0.01, 0.002, 2e-6, 5e-6, 10, 2, 1000000},
        // The channel's keys only.
        {"x.val.excl2=9\n", 0.01, 0.001, 2e-6, 0.1e-6, 10, 1, 1000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const State st = readFrom(QByteArray("[General]\n") + c.file);
        EXPECT_DOUBLE_EQ(st.aperture, c.aperture);
        EXPECT_DOUBLE_EQ(st.apertureStep, c.apertureStep);
        EXPECT_DOUBLE_EQ(st.exclude[1], c.exclude);
        EXPECT_DOUBLE_EQ(st.excludeStep[1], c.excludeStep);
        EXPECT_DOUBLE_EQ(st.exclude[0], 0) << "another channel's place";
        EXPECT_DOUBLE_EQ(st.duty, c.duty);
        EXPECT_DOUBLE_EQ(st.dutyStep, c.dutyStep);
        EXPECT_EQ(st.samples, c.samples);
        EXPECT_TRUE(written(st).contains(QByteArray("x.val.samples=") + QByteArray::number(c.samples) + '\n'))
            << "a count is written as an integer";
    }
}

TEST(FieldTable, AMicrosecondTimeReadBackIsWrittenAsItWasRead)
{
    const QByteArray file("[General]\nx.step.excl1=0.3\nx.val.excl1=576.563\n");
    const State st = readFrom(file);
    EXPECT_TRUE(written(st).contains("x.val.excl1=576.563\n"));
    EXPECT_TRUE(written(st).contains("x.step.excl1=0.3\n"));
}

TEST(FieldTable, EntriesAreFoundByTheirPlaceAndTheLimitsStartAsTheirRows)
{
    EXPECT_EQ(fields().of(&State::aperture).row.key, QStringLiteral("x.val.win"));
    EXPECT_EQ(fields().of(&State::exclude).row.key, QStringLiteral("x.val.excl%1"));
    EXPECT_EQ(fields().of(&State::samples).row.key, QStringLiteral("x.val.samples"));
    Limits limits;
    fields().resetLimits(limits);
    EXPECT_DOUBLE_EQ(limits.aperture.lo, 1e-6);
    EXPECT_DOUBLE_EQ(limits.aperture.hi, 0.1);
}

// A member no entry keeps ends the program with a line, in every build:
// never a reference to some other entry or to nothing.
TEST(FieldTableDeathTest, AMemberNoEntryKeepsEndsTheProgramWithALine)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(fields().of(&State::apertureStep), "no entry of the table of .* keeps that member");
}

// What is used of a value: held inside the limits of the moment at the
// digits the field shows, or, where those digits leave the limits, as held.
TEST(FieldTable, AValueIsUsedAsItsFieldShowsItInsideTheLimitsOfTheMoment)
{
    const FieldRow& aperture = fields().of(&State::aperture).row;
    const struct {
        double value, lo, hi, used;
    } cases[] = {
        {0.0123456, 1e-6, 0.1, 0.012346},
        {0.5, 1e-6, 0.1, 0.1},
        {0.5, 1e-6, 0.0123456, 0.0123456},
        {1e-9, 1.23449e-6, 0.1, 1.23449e-6},
        {0.02, 0.05, 0.01, 0.05},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_NEAR(Fields::used(aperture, c.value, {c.lo, c.hi}), c.used, c.used * 1e-12);
    }
    State st;
    st.samples = 123456789;
    EXPECT_DOUBLE_EQ(fields().used(fields().of(&State::samples), st), 123456789) << "a count as its field shows it";
}

TEST(FieldRowForm, EveryRowsFieldShowsItsDefaultLimitsStepAndName)
{
    const struct {
        double State::*member;
        int channel;
        const char* text;
        const char* name;
    } cases[] = {
        {&State::aperture, 0, "10 ms", "Aperture"},
        {&State::duty, 0, "10 %", "Duty Cycle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FieldRow& row = fields().of(c.member).row;
        QtNumericEdit field;
        row.setUp(&field, c.channel);
        EXPECT_DOUBLE_EQ(field.doubleValue(), row.def);
        EXPECT_DOUBLE_EQ(field.minimum(), row.lo);
        EXPECT_DOUBLE_EQ(field.maximum(), row.hi);
        EXPECT_DOUBLE_EQ(field.step(), row.stepDef);
        EXPECT_EQ(field.unit(), row.format.unit);
        EXPECT_EQ(field.decimals(), row.format.decimals);
        EXPECT_EQ(field.text().trimmed(), QString::fromUtf8(c.text));
        EXPECT_EQ(field.fieldName(), QString::fromUtf8(c.name));
    }
    QtNumericEdit count;
    fields().of(&State::samples).row.setUp(&count);
    EXPECT_EQ(count.decimals(), 0);
    EXPECT_EQ(count.longValue(), 1000000);
    EXPECT_EQ(count.step(), 1);
}

// The table's fields on a form, bound to the state of the channel shown.
class FieldTableForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (QtNumericEdit** f : {&form.aperture, &form.exclude, &form.duty, &form.samples, &form.hysteresis}) {
            *f = new QtNumericEdit(&window);
        }
        form.aperture->setObjectName(QStringLiteral("le_win"));
        form.exclude->setObjectName(QStringLiteral("le_excl"));
        form.samples->setObjectName(QStringLiteral("le_samples"));
        form.hysteresis->setObjectName(QStringLiteral("le_hyst"));
        w.state = &states[0];
        for (State& st : states)
            table().reset(st);
        fields().resetLimits(limits);
        fields().bind(Fields::Binder(binding, form, [this]() -> State& { return states[size_t(shown)]; })
                          .limitsIn([this]() -> const Limits& { return limits; })
                          .channelFrom([] { return kChannel; })
                          .rulesOf(&w)
                          .afterEdit([this] { edits << QApplication::focusWidget()->objectName(); }));
        binding.showAll();
        window.show();
        QApplication::setActiveWindow(&window);
        QApplication::processEvents();
    }

    void type(QtNumericEdit* field, const QString& text)
    {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    QWidget window;
    Form form;
    Host w;
    FormBinding binding;
    State states[2];
    int shown = 0;
    Limits limits;
    QStringList edits;
};

TEST_F(FieldTableForm, AFieldShowsItsPlaceInsideTheLimitsOfTheMomentAndKeepsAChoice)
{
    EXPECT_EQ(form.exclude->fieldName(), QStringLiteral("Channel 2 Exclude end"));
    EXPECT_TRUE(form.aperture->keepsChosenValue()) << "as its entry says";
    EXPECT_FALSE(form.samples->keepsChosenValue());

    // A sensor's limits hold what is shown, not the choice.
    type(form.aperture, QStringLiteral("50 ms"));
    EXPECT_DOUBLE_EQ(states[0].aperture, 0.05);
    {
        const auto edit = binding.edit();
        limits.aperture = {1e-6, 0.02};
    }
    EXPECT_DOUBLE_EQ(form.aperture->doubleValue(), 0.02);
    EXPECT_DOUBLE_EQ(states[0].aperture, 0.05);
    EXPECT_DOUBLE_EQ(form.aperture->chosenValue(), 0.05);

    // A count and a step reach their places; each edit is the window's to follow.
    type(form.samples, QStringLiteral("20000"));
    EXPECT_EQ(states[0].samples, 20000);
    form.duty->setStep(5);
    EXPECT_DOUBLE_EQ(states[0].dutyStep, 5);
    EXPECT_EQ(edits, (QStringList{QStringLiteral("le_win"), QStringLiteral("le_samples")}));

    // Another state shown: the fields follow it.
    states[1].duty = 42;
    {
        const auto edit = binding.edit();
        shown = 1;
        w.state = &states[1];
    }
    EXPECT_DOUBLE_EQ(form.duty->doubleValue(), 42);
    EXPECT_DOUBLE_EQ(form.duty->step(), 1);
    EXPECT_EQ(form.samples->longValue(), 1000000);
}

TEST_F(FieldTableForm, ARefusedEntryNamesTheFieldAsItsRowLabelsIt)
{
    kvntest::TraceLines trace;
    type(form.exclude, QStringLiteral("abc"));
    const QStringList lines = trace.take();
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_TRUE(lines.last().endsWith(QStringLiteral("Channel 2 Exclude end: \"abc\" is not a number; 2.000 us is kept.")))
        << lines.last().toStdString();
    EXPECT_DOUBLE_EQ(states[0].exclude[kChannel - 1], 2e-6);
}

// The recipe's number (Hysteresis: one entry, a member, a field) is read,
// written, reset, bound, shown, enabled and sent by the table alone, and
// takes none of the rules the other entries name: only the binder's.
TEST_F(FieldTableForm, ANumberAddedByOneEntryHasItsOwnRoadAndOnlyTheDefaultRules)
{
    // Read, written and reset by the table.
    EXPECT_DOUBLE_EQ(readFrom(QByteArray("[General]\nx.val.hyst=2.5\n")).hysteresis, 2.5);
    State st;
    table().reset(st);
    EXPECT_DOUBLE_EQ(st.hysteresis, 0.1);
    st.hysteresis = 7.25;
    EXPECT_TRUE(written(st).contains("x.val.hyst=7.25\n"));

    // Bound: set up from its row, showing its place and taking the user's value.
    EXPECT_EQ(form.hysteresis->fieldName(), QStringLiteral("Hysteresis"));
    EXPECT_EQ(form.hysteresis->decimals(), 2);
    EXPECT_DOUBLE_EQ(form.hysteresis->doubleValue(), 0.1);
    type(form.hysteresis, QStringLiteral("3.5"));
    EXPECT_DOUBLE_EQ(states[0].hysteresis, 3.5);
    EXPECT_EQ(edits, QStringList{QStringLiteral("le_hyst")}) << "the binder's reaction, none of the duty cycle's";
    EXPECT_EQ(w.dutyEdits, 0);

    // The aperture's rules grey it and show the model's; the new field keeps
    // showing its own value and stays enabled.
    {
        const auto edit = binding.edit();
        w.manualAperture = false;
        states[0].hysteresis = 4;
    }
    EXPECT_FALSE(form.aperture->isEnabled());
    EXPECT_DOUBLE_EQ(form.aperture->doubleValue(), 0.005);
    EXPECT_TRUE(form.hysteresis->isEnabled());
    EXPECT_DOUBLE_EQ(form.hysteresis->doubleValue(), 4);

    // The duty cycle's own reaction and sensor value are its own.
    type(form.duty, QStringLiteral("20"));
    EXPECT_EQ(w.dutyEdits, 1);
    EXPECT_EQ(edits.size(), 1);

    // Sent: inside its row's limits at the digits its field shows.
    const Fields::Entry& hysteresis = fields().of(&State::hysteresis);
    states[0].hysteresis = 3.456;
    EXPECT_DOUBLE_EQ(fields().sent(hysteresis, states[0], limits, &w), 3.46);
    states[0].hysteresis = 12;
    EXPECT_DOUBLE_EQ(fields().sent(hysteresis, states[0], limits, &w), 10);
}

// One call fills the record from the state: each number its entry sends,
// held inside its limits of the moment at the digits its field shows, the
// sensor's own where the entry's flag leaves the choice unused, what the
// sensor made of it where it made something, and a count as a whole number
// of the record's type; a member no entry names stays as it was.
TEST(FieldTableRecord, OneCallFillsTheRecordAsEachEntrySendsIt)
{
    Limits limits;
    fields().resetLimits(limits);
    limits.aperture = {1e-5, 2};
    const struct {
        const char* name;
        double aperture;
        bool manual;
        double duty, sensorDuty;
        int samples;
        double hysteresis;
        Record sent;
    } cases[] = {
        {"within", 0.0123456, true, 12.3456, NAN, 1234567, 3.456, {0.012346, 12.346, 1234567, 3.46, -1}},
        {"beyond", 5, true, 150, NAN, -3, 12, {2, 99.999, 10000, 10, -1}},
        {"the sensor's own", 5, false, 10, 12.5, 1000000, 0, {0.02, 12.5, 1000000, 0, -1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        State s;
        fields().reset(s, kChannel);
        s.aperture = c.aperture;
        s.manualAperture = c.manual;
        s.duty = c.duty;
        s.samples = c.samples;
        s.hysteresis = c.hysteresis;
        Host w;
        w.state = &s;
        w.sensorDuty = c.sensorDuty;
        Record r;
        fields().fill(r, s, limits, &w);
        EXPECT_DOUBLE_EQ(r.aperture, c.sent.aperture);
        EXPECT_DOUBLE_EQ(r.duty, c.sent.duty);
        EXPECT_EQ(r.samples, c.sent.samples);
        EXPECT_DOUBLE_EQ(r.hysteresis, c.sent.hysteresis);
        EXPECT_DOUBLE_EQ(r.untouched, -1);
    }
}

// What the sensor made of a value is shown over the choice and sent in its
// place until the user's edit, which clears it.
TEST_F(FieldTableForm, TheSensorsValueIsShownAndSentUntilTheUsersEdit)
{
    const Fields::Entry& duty = fields().of(&State::duty);
    {
        const auto edit = binding.edit();
        w.sensorDuty = 12.5;
    }
    EXPECT_DOUBLE_EQ(form.duty->doubleValue(), 12.5);
    EXPECT_DOUBLE_EQ(form.duty->chosenValue(), 10) << "the choice stays";
    EXPECT_DOUBLE_EQ(fields().sent(duty, states[0], limits, &w), 12.5);
    type(form.duty, QStringLiteral("30"));
    EXPECT_TRUE(std::isnan(w.sensorDuty));
    EXPECT_DOUBLE_EQ(states[0].duty, 30);
    EXPECT_DOUBLE_EQ(fields().sent(duty, states[0], limits, &w), 30);
    EXPECT_EQ(w.dutyEdits, 1);
}

} // namespace
