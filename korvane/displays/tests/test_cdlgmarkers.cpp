// The marker dialogs and their forms: items, icons, tool tips and tab order,
// the record that every edit sends whole, the relation mapping and the
// enabling rules. Both dialogs run the same tests.
#include "displays/cdlgmarkers.h"
#include "displays/cdlgotamarkers.h"
#include "displaytestsupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QTranslator>

#include <cmath>

using Record = CDlgMarkers::CMarkerSettings;

namespace {

// What differs between the two dialogs under test: the form type, the translation context and the
// trace names. Only the two specialisations are defined, so a test run with another dialog type
// does not compile.
template <class Dialog>
struct Kind;

template <>
struct Kind<CDlgMarkers> {
    using Form = Ui_DlgMarkers;
    static QString context() { return QStringLiteral("DlgMarkers"); }
    static QStringList traces() { return {"Average", "Peak", "Random"}; }
};

template <>
struct Kind<CDlgOTAMarkers> {
    using Form = Ui_DlgOTAMarkers;
    static QString context() { return QStringLiteral("DlgOTAMarkers"); }
    static QStringList traces() { return {"Antenna 1", "Antenna 2", "Antenna 3"}; }
};

// The item texts in index order, so a single comparison checks count, texts and order.
QStringList itemTexts(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Compares rendered pixels, since two QIcon objects made from the same path are not comparable.
// Both sides go through the same 16 x 16 request and the same format. A null icon never matches,
// so a missing resource fails the test even though both images would then be equal.
bool sameImage(const QIcon& icon, const QString& path)
{
    const QImage a = icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage b = QIcon(path).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
    return !a.isNull() && a == b;
}

// Records every context a translation is asked for.
class ContextRecorder : public QTranslator
{
public:
    // Returning a null string tells Qt that there is no translation, so it falls back to the
    // source text. The dialogs therefore keep their English texts while the contexts are
    // collected. The method is const, which is why the set is mutable.
    QString translate(const char* context, const char* sourceText, const char* disambiguation, int n) const override
    {
        Q_UNUSED(sourceText);
        Q_UNUSED(disambiguation);
        Q_UNUSED(n);
        contexts.insert(QString::fromLatin1(context));
        return QString();
    }
    // Without this override a translator that has loaded nothing reports itself as empty.
    bool isEmpty() const override { return false; }
    mutable QSet<QString> contexts;
};

// Compares field by field, so a failure names the field and, through the trace, the index of the
// delta marker. The doubles are compared exactly: a value that passes through the dialog untouched
// must come back bit for bit. A new field in the record has to be added here, or the tests do not
// notice when it is lost.
void expectSettingsEqual(const Record& a, const Record& b)
{
    EXPECT_EQ(a.refEnabled, b.refEnabled);
    EXPECT_EQ(a.refTrace, b.refTrace);
    EXPECT_EQ(a.refTime, b.refTime);
    EXPECT_EQ(a.refAutoPeak, b.refAutoPeak);
    EXPECT_EQ(a.refFoundTime, b.refFoundTime);
    EXPECT_EQ(a.refFoundLevel, b.refFoundLevel);
    EXPECT_EQ(a.refFound, b.refFound);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.deltaEnabled[i], b.deltaEnabled[i]);
        EXPECT_EQ(a.deltaTrace[i], b.deltaTrace[i]);
        EXPECT_EQ(a.deltaTime[i], b.deltaTime[i]);
        EXPECT_EQ(a.deltaLevel[i], b.deltaLevel[i]);
        EXPECT_EQ(a.deltaRelation[i], b.deltaRelation[i]);
        EXPECT_EQ(a.deltaMode[i], b.deltaMode[i]);
        EXPECT_EQ(a.deltaFoundTime[i], b.deltaFoundTime[i]);
        EXPECT_EQ(a.deltaFoundLevel[i], b.deltaFoundLevel[i]);
        EXPECT_EQ(a.deltaFound[i], b.deltaFound[i]);
        EXPECT_EQ(a.deltaExcludeTime[i], b.deltaExcludeTime[i]);
    }
}

// Gives each test a fresh dialog and a spy on its settingsChanged signal. The tests count the
// signals as well as reading them, because one edit must send exactly one record. Members are
// reached through this-> in the tests, as the base class depends on the type parameter.
template <class Dialog>
class MarkerDialogTest : public ::testing::Test
{
protected:
    using Form = typename Kind<Dialog>::Form;

    // The controls of one delta marker. delta() fills the struct by position, so its lists must
    // follow this order.
    struct DeltaControls {
        QCheckBox* enabled;
        QComboBox* relation;
        QComboBox* trace;
        QComboBox* mode;
        QLabel* valueLabel;
        QtNumericEdit* value;
        QLabel* excludeLabel;
        QtNumericEdit* exclude;
    };

    // Markers are numbered from 1 as in the form's names, while the record's arrays start at 0:
    // delta(3) belongs to index 2. Each number other than 1 to 3 gives the controls of marker 4.
    // Being static, it also serves forms set up on a plain QDialog.
    static DeltaControls delta(Form& f, int n)
    {
        switch (n) {
        case 1:
            return {f.cb_dmkren_1, f.cb_dmkrrelation_1, f.cb_dmkrtrace_1, f.cb_dmkrmode_1,
                    f.l_dmtxt_1,   f.le_dmkrval_1,      f.l_dmxttxt_1,    f.le_dmkrxtval_1};
        case 2:
            return {f.cb_dmkren_2, f.cb_dmkrrelation_2, f.cb_dmkrtrace_2, f.cb_dmkrmode_2,
                    f.l_dmtxt_2,   f.le_dmkrval_2,      f.l_dmxttxt_2,    f.le_dmkrxtval_2};
        case 3:
            return {f.cb_dmkren_3, f.cb_dmkrrelation_3, f.cb_dmkrtrace_3, f.cb_dmkrmode_3,
                    f.l_dmtxt_3,   f.le_dmkrval_3,      f.l_dmxttxt_3,    f.le_dmkrxtval_3};
        default:
            return {f.cb_dmkren_4, f.cb_dmkrrelation_4, f.cb_dmkrtrace_4, f.cb_dmkrmode_4,
                    f.l_dmtxt_4,   f.le_dmkrval_4,      f.l_dmxttxt_4,    f.le_dmkrxtval_4};
        }
    }
    DeltaControls delta(int n) { return delta(dialog, n); }

    // The last record sent.
    Record sent() const
    {
        // Without any signal this is a default record, so tests check the count first where that
        // could hide a failure.
        return spy.isEmpty() ? Record() : spy.last().at(0).template value<Record>();
    }

    // Types into an enabled field and finishes the input with Return.
    void typeInto(QtNumericEdit* field, const QString& text)
    {
        field->setFocus();
        // Selecting everything makes the typed text replace the old value instead of adding to it.
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    Dialog dialog;
    // Must stay below dialog: members are initialised in order of declaration, and the spy
    // connects to the dialog when it is built.
    QSignalSpy spy{&dialog, &Dialog::settingsChanged};
};

using DialogTypes = ::testing::Types<CDlgMarkers, CDlgOTAMarkers>;

// Names the two variants of each test after the form's context; GoogleTest would otherwise number
// them 0 and 1.
class DialogNames
{
public:
    template <typename T>
    static std::string GetName(int)
    {
        return Kind<T>::context().toStdString();
    }
};

} // namespace

TYPED_TEST_SUITE(MarkerDialogTest, DialogTypes, DialogNames);

TYPED_TEST(MarkerDialogTest, FormHoldsTheItemsIconsAndToolTips)
{
    using Form = typename Kind<TypeParam>::Form;
    // Sets the form up on a plain dialog, so the values seen are the form's own. The dialog
    // classes change some of them at start: the value fields read "10 us" here but "0 s" in a
    // fresh dialog.
    QDialog plain;
    Form form;
    form.setupUi(&plain);
    EXPECT_EQ(plain.objectName(), Kind<TypeParam>::context());
    EXPECT_EQ(plain.windowTitle(), QStringLiteral("Marker Configuration"));
    EXPECT_EQ(plain.size(), QSize(808, 329));
    EXPECT_EQ(plain.minimumSize(), QSize(150, 200));
    EXPECT_FALSE(plain.windowIcon().isNull());
    EXPECT_EQ(form.scrollAreaWidgetContents->minimumSize(), QSize(800, 320));
    EXPECT_TRUE(form.scrollArea->widgetResizable());
    EXPECT_EQ(form.scrollArea->frameShape(), QFrame::NoFrame);

    const QStringList heads = {form.qheadline->text(), form.qheadline_2->text(), form.qheadline_3->text(),
                               form.qheadline_4->text(), form.qheadline_5->text()};
    EXPECT_EQ(heads, QStringList({"Reference", "Delta 1", "Delta 2", "Delta 3", "Delta 4"}));

    // Built from the code point of the capital delta, so the test does not depend on the source
    // file's encoding.
    const QString delta = QString(QChar(0x0394)) + QStringLiteral(" Level");
    // The index in this list is the mode number in the record: 0 is the fixed time, 1 and 2 search
    // for a level, 3 and 4 for the next peak. Within each pair the icons tell the direction,
    // previous before next.
    const QStringList modes = {"Fixed Time", delta, delta, "Next Peak", "Next Peak"};
    const QStringList modeIcons = {":/16points/time.png", ":/16points/previous.png", ":/16points/next.png",
                                   ":/16points/previous.png", ":/16points/next.png"};
    // Collects all 14 combo boxes, two of the reference and three of each delta marker, for the
    // common checks at the end.
    QList<QComboBox*> boxes = {form.cb_rmkrtrace, form.cb_rmkrmode};
    EXPECT_EQ(itemTexts(form.cb_rmkrtrace), Kind<TypeParam>::traces());
    EXPECT_EQ(itemTexts(form.cb_rmkrmode), QStringList({"Fixed Time", "Auto Peak"}));
    EXPECT_TRUE(sameImage(form.cb_rmkrmode->itemIcon(0), ":/16points/time.png"));
    EXPECT_TRUE(sameImage(form.cb_rmkrmode->itemIcon(1), ":/16points/peak-search.png"));
    EXPECT_EQ(form.cb_rmkren->toolTip(), QStringLiteral("Enable this Marker"));
    EXPECT_TRUE(form.cb_rmkren->text().isEmpty());
    EXPECT_EQ(form.cb_rmkrtrace->toolTip(), QStringLiteral("Trace used with this marker"));
    EXPECT_EQ(form.cb_rmkrmode->toolTip(), QStringLiteral("Marker operation mode"));
    EXPECT_EQ(form.l_rmtxt->text(), QStringLiteral("Time"));
    EXPECT_EQ(form.le_rmkrval->text(), QStringLiteral("10 us"));
    EXPECT_TRUE(form.le_rmkrval->toolTip().startsWith(QStringLiteral("Time relative to trigger point\n")));
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const auto c = TestFixture::delta(form, n);
        boxes << c.relation << c.trace << c.mode;
        // A marker cannot relate to itself, so its own number is left out: marker 2 offers the
        // reference and the deltas 1, 3 and 4.
        QStringList relations = {"to Reference"};
        for (int k = 1; k <= 4; ++k)
            if (k != n)
                relations << QStringLiteral("to Delta %1").arg(k);
        EXPECT_EQ(itemTexts(c.relation), relations);
        EXPECT_EQ(itemTexts(c.trace), Kind<TypeParam>::traces());
        EXPECT_EQ(itemTexts(c.mode), modes);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(sameImage(c.mode->itemIcon(i), modeIcons[i])) << i;
        for (int i = 0; i < c.relation->count(); ++i)
            EXPECT_TRUE(c.relation->itemIcon(i).isNull());
        for (int i = 0; i < c.trace->count(); ++i)
            EXPECT_TRUE(c.trace->itemIcon(i).isNull());
        EXPECT_EQ(c.enabled->toolTip(), QStringLiteral("Enable this Marker"));
        EXPECT_TRUE(c.enabled->text().isEmpty());
        EXPECT_EQ(c.relation->toolTip(), QStringLiteral("Delta marker is related to this marker"));
        EXPECT_EQ(c.trace->toolTip(), QStringLiteral("Trace used with this marker"));
        EXPECT_EQ(c.mode->toolTip(), QStringLiteral("Marker operation mode"));
        EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Time"));
        EXPECT_EQ(c.excludeLabel->text(), QStringLiteral("Exclude Time"));
        EXPECT_EQ(c.valueLabel->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignBottom);
        EXPECT_EQ(c.excludeLabel->alignment(), Qt::AlignLeading | Qt::AlignLeft | Qt::AlignBottom);
        EXPECT_EQ(c.value->text(), QStringLiteral("10 us"));
        EXPECT_EQ(c.exclude->text(), QStringLiteral("0 s"));
        EXPECT_TRUE(c.value->toolTip().startsWith(
            QStringLiteral("Time in fixed time mode, search level or minimum level\n")));
        EXPECT_TRUE(c.exclude->toolTip().startsWith(QStringLiteral("Exclude this area from search\n")));
        // Only the horizontal part is compared; the mask drops the vertical flags.
        EXPECT_EQ(c.value->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
    }
    for (QComboBox* box : boxes) {
        SCOPED_TRACE(box->objectName().toStdString());
        EXPECT_EQ(box->maxCount(), 8);
        EXPECT_EQ(box->layoutDirection(), Qt::LeftToRight);
        EXPECT_EQ(box->currentIndex(), 0);
    }
    EXPECT_EQ(form.pb_close->text(), QStringLiteral("&Close"));
    EXPECT_EQ(form.pb_close->shortcut(), QKeySequence(QStringLiteral("Alt+C")));
    EXPECT_EQ(form.pb_close->minimumWidth(), 80);
    // With autoDefault on, Return typed into a value field could also press Close, as QDialog
    // passes the key to such a button.
    EXPECT_FALSE(form.pb_close->autoDefault());
}

TYPED_TEST(MarkerDialogTest, FormPlacesTheControlsInTheirRowsAndColumns)
{
    using Form = typename Kind<TypeParam>::Form;
    QDialog plain;
    Form form;
    form.setupUi(&plain);
    // Gives the grid cell as (column, row), in the order of x and y. A widget that is not in the
    // grid gives (-1, -1), which matches no expected cell.
    auto cell = [&](QWidget* w) {
        int row = -1, column = -1, rows = 0, columns = 0;
        const int index = form.gridLayout_2->indexOf(w);
        if (index >= 0)
            form.gridLayout_2->getItemPosition(index, &row, &column, &rows, &columns);
        return QPoint(column, row);
    };
    EXPECT_EQ(cell(form.qheadline), QPoint(0, 0));
    EXPECT_EQ(cell(form.cb_rmkren), QPoint(0, 1));
    EXPECT_EQ(cell(form.cb_rmkrtrace), QPoint(0, 5));
    EXPECT_EQ(cell(form.cb_rmkrmode), QPoint(0, 7));
    EXPECT_EQ(cell(form.l_rmtxt), QPoint(0, 8));
    EXPECT_EQ(cell(form.le_rmkrval), QPoint(0, 9));
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const auto c = TestFixture::delta(form, n);
        // The reference uses column 0 and the delta markers the even columns 2, 4, 6 and 8.
        const int column = 2 * n;
        EXPECT_EQ(cell(c.enabled), QPoint(column, 1));
        EXPECT_EQ(cell(c.relation), QPoint(column, 3));
        EXPECT_EQ(cell(c.trace), QPoint(column, 5));
        EXPECT_EQ(cell(c.mode), QPoint(column, 7));
        EXPECT_EQ(cell(c.valueLabel), QPoint(column, 8));
        EXPECT_EQ(cell(c.value), QPoint(column, 9));
        EXPECT_EQ(cell(c.excludeLabel), QPoint(column, 10));
        EXPECT_EQ(cell(c.exclude), QPoint(column, 11));
    }
    int row = 0, column = 0, rows = 0, columns = 0;
    form.gridLayout_2->getItemPosition(form.gridLayout_2->indexOf(form.widget), &row, &column, &rows, &columns);
    // The bottom row spans nine columns, 0 to 8, and so reaches under the last delta marker.
    EXPECT_EQ(QRect(column, row, columns, rows), QRect(0, 13, 9, 1));
    EXPECT_EQ(form.gridLayout_3->indexOf(form.pb_close), 1);
}

TYPED_TEST(MarkerDialogTest, TabOrderRunsAsListed)
{
    using Form = typename Kind<TypeParam>::Form;
    QDialog plain;
    Form form;
    form.setupUi(&plain);
    // The five check boxes come first, then the reference's trace and value, then trace, relation,
    // mode and value of one delta marker after the other: 7 + 4 * 4 = 23 widgets.
    QList<QWidget*> expected = {form.cb_rmkren,   form.cb_dmkren_1, form.cb_dmkren_2, form.cb_dmkren_3,
                                form.cb_dmkren_4, form.cb_rmkrtrace, form.le_rmkrval};
    for (int n = 1; n <= 4; ++n) {
        const auto c = TestFixture::delta(form, n);
        expected << c.trace << c.relation << c.mode << c.value;
    }
    QList<QWidget*> chain;
    QWidget* w = form.cb_rmkren;
    // Walks Qt's focus chain, which is a ring, from the first check box. The walk stops after as
    // many widgets as expected, so what follows the 23rd is not compared.
    while (chain.size() < expected.size()) {
        chain << w;
        w = w->nextInFocusChain();
        // The chain also holds labels, containers and other widgets the Tab key does not stop at;
        // they are passed over. The test against the start ends the search once the ring is
        // closed, which would otherwise run forever.
        while (w != form.cb_rmkren && !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
        if (w == form.cb_rmkren)
            break;
    }
    EXPECT_EQ(chain, expected);
}

TYPED_TEST(MarkerDialogTest, TextsAreTranslatedInTheFormsContext)
{
    ContextRecorder recorder;
    // Installed before the dialog is built, because the form asks for its texts during set-up. The
    // inner block ends the dialog before the recorder is removed.
    QCoreApplication::installTranslator(&recorder);
    {
        TypeParam dialog;
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Marker Configuration"));
    }
    QCoreApplication::removeTranslator(&recorder);
    EXPECT_TRUE(recorder.contexts.contains(Kind<TypeParam>::context()));
    // The two forms share many texts, so a form that used the other's context would still look
    // right in English. Only the recorded contexts show the mix-up.
    const QString other = Kind<TypeParam>::context() == "DlgMarkers" ? "DlgOTAMarkers" : "DlgMarkers";
    EXPECT_FALSE(recorder.contexts.contains(other));
}

TYPED_TEST(MarkerDialogTest, ShrunkTheDialogScrolls)
{
    QWidget owner;
    // Declared after its owner, so it is destroyed first; the other way round the owner would
    // delete a dialog that lives on the stack.
    TypeParam dialog(&owner);
    EXPECT_TRUE(dialog.isWindow());
    EXPECT_FALSE(dialog.isModal());
    dialog.resize(150, 200);
    dialog.show();
    // Lets the layout run, since the scroll bars get their ranges only then.
    QCoreApplication::processEvents();
    EXPECT_EQ(dialog.size(), QSize(150, 200));
    // Contents of at least 800 x 320 in a dialog of 150 x 200 must scroll both ways.
    EXPECT_GT(dialog.scrollArea->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(dialog.scrollArea->verticalScrollBar()->maximum(), 0);
    EXPECT_GE(dialog.scrollAreaWidgetContents->width(), 800);
    EXPECT_GE(dialog.scrollAreaWidgetContents->height(), 320);
    dialog.pb_close->click();
    EXPECT_FALSE(dialog.isVisible());
}

TYPED_TEST(MarkerDialogTest, FreshDialogHasEveryMarkerOff)
{
    auto& d = this->dialog;
    EXPECT_TRUE(d.cb_rmkren->isEnabled());
    EXPECT_FALSE(d.cb_rmkren->isChecked());
    EXPECT_FALSE(d.cb_rmkrmode->isEnabled());
    EXPECT_FALSE(d.cb_rmkrtrace->isEnabled());
    EXPECT_FALSE(d.le_rmkrval->isEnabled());
    // The reference's label stays enabled while its field is not; the labels of the delta markers
    // are disabled with their fields.
    EXPECT_TRUE(d.l_rmtxt->isEnabled());
    EXPECT_EQ(d.le_rmkrval->unit(), QStringLiteral("s"));
    EXPECT_EQ(d.le_rmkrval->doubleValue(), 0.0);
    // The time fields step by a microsecond, while the exclude fields keep a step of 1.
    EXPECT_EQ(d.le_rmkrval->step(), 1e-6);
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const auto c = this->delta(n);
        EXPECT_TRUE(c.enabled->isEnabled());
        EXPECT_FALSE(c.enabled->isChecked());
        for (QWidget* w : std::initializer_list<QWidget*>{c.relation, c.trace, c.mode, c.valueLabel, c.value,
                                                          c.excludeLabel, c.exclude})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Time"));
        EXPECT_EQ(c.value->unit(), QStringLiteral("s"));
        EXPECT_EQ(c.value->doubleValue(), 0.0);
        EXPECT_EQ(c.value->text().trimmed(), QStringLiteral("0 s"));
        EXPECT_EQ(c.value->step(), 1e-6);
        EXPECT_EQ(c.exclude->step(), 1.0);
    }
    expectSettingsEqual(d.markerSettings(), Record());
    // Building the dialog must not send anything, or it would overwrite its owner's record with
    // defaults.
    EXPECT_EQ(this->spy.count(), 0);
}

TYPED_TEST(MarkerDialogTest, EverySingleEditSendsTheWholeRecordOnce)
{
    auto& d = this->dialog;
    // The found times, levels and flags have no control in the dialog. They are set here to prove
    // that an edit passes them on unchanged instead of sending zeros.
    Record copied;
    copied.refFoundTime = 1.25e-3;
    copied.refFoundLevel = 2e-3;
    copied.refFound = true;
    copied.deltaFound[2] = true;
    copied.deltaFoundTime[2] = 4e-3;
    d.showMarkerSettings(&copied);
    EXPECT_EQ(this->spy.count(), 0);

    d.cb_rmkren->setChecked(true);
    ASSERT_EQ(this->spy.count(), 1);
    // Grows along with the edits below, so each comparison also proves that the earlier edits are
    // still in the record.
    Record expected = copied;
    expected.refEnabled = true;
    expectSettingsEqual(this->sent(), expected);
    EXPECT_TRUE(d.cb_rmkrmode->isEnabled());
    EXPECT_TRUE(d.cb_rmkrtrace->isEnabled());
    EXPECT_TRUE(d.le_rmkrval->isEnabled());

    d.cb_rmkrtrace->setCurrentIndex(2);
    ASSERT_EQ(this->spy.count(), 2);
    expected.refTrace = 2;
    expectSettingsEqual(this->sent(), expected);

    this->typeInto(d.le_rmkrval, QStringLiteral("50 us"));
    ASSERT_EQ(this->spy.count(), 3);
    // Taken from the field because expectSettingsEqual compares exactly and the parsed number may
    // differ from 50e-6 in the last bits. The line below checks that it is the number typed.
    expected.refTime = d.le_rmkrval->doubleValue();
    EXPECT_NEAR(expected.refTime, 50e-6, 1e-15);
    expectSettingsEqual(this->sent(), expected);

    d.cb_rmkrmode->setCurrentIndex(1);
    ASSERT_EQ(this->spy.count(), 4);
    expected.refAutoPeak = true;
    expectSettingsEqual(this->sent(), expected);
    // Auto Peak finds the time itself, so the field is locked, but the typed time stays in the
    // record for a return to Fixed Time.
    EXPECT_FALSE(d.le_rmkrval->isEnabled());
    EXPECT_NEAR(d.markerSettings().refTime, 50e-6, 1e-15) << "kept while Auto Peak";

    const auto c3 = this->delta(3);
    c3.enabled->setChecked(true);
    ASSERT_EQ(this->spy.count(), 5);
    expected.deltaEnabled[2] = true;
    expectSettingsEqual(this->sent(), expected);
    c3.trace->setCurrentIndex(1);
    // Index 3 in the box of marker 3 is "to Delta 4", as its own number is skipped; the record
    // stores 4.
    c3.relation->setCurrentIndex(3);
    this->typeInto(c3.value, QStringLiteral("-20 us"));
    // Five signals before, plus one each for trace, relation and value. Return must not send the
    // value a second time.
    ASSERT_EQ(this->spy.count(), 8);
    expected.deltaTrace[2] = 1;
    expected.deltaRelation[2] = 4;
    expected.deltaTime[2] = c3.value->doubleValue();
    EXPECT_NEAR(expected.deltaTime[2], -20e-6, 1e-15);
    expectSettingsEqual(this->sent(), expected);

    // Pushing a record sets the controls silently.
    d.showMarkerSettings(&copied);
    d.showMarkerSettings(nullptr);
    EXPECT_EQ(this->spy.count(), 8);
    EXPECT_FALSE(d.cb_rmkren->isChecked());
    EXPECT_FALSE(c3.enabled->isChecked());
}

TYPED_TEST(MarkerDialogTest, RelationsSkipTheMarkersOwnNumber)
{
    auto& d = this->dialog;
    Record all;
    for (bool& on : all.deltaEnabled)
        on = true;
    d.showMarkerSettings(&all);
    // The stored relation by marker (row) and box index (column), with 0 for the reference. For
    // marker 2 the indexes 0 to 3 stand for 0, 1, 3 and 4.
    const QList<QList<int>> stored = {{0, 2, 3, 4}, {0, 1, 3, 4}, {0, 1, 2, 4}, {0, 1, 2, 3}};
    for (int n = 1; n <= 4; ++n) {
        SCOPED_TRACE(n);
        const auto c = this->delta(n);
        // Counts down because the box shows index 0 after the push: starting there would change
        // nothing and test nothing.
        for (int index = 3; index >= 0; --index) {
            c.relation->setCurrentIndex(index);
            EXPECT_EQ(d.markerSettings().deltaRelation[n - 1], stored[n - 1][index]) << index;
        }
    }
    Record second = all;
    // Marker 2 related to itself, a value its box never stores. It is shown as the entry before,
    // "to Delta 1", while 3 selects the next one.
    second.deltaRelation[1] = 2;
    d.showMarkerSettings(&second);
    EXPECT_EQ(this->delta(2).relation->currentText(), QStringLiteral("to Delta 1"));
    second.deltaRelation[1] = 3;
    d.showMarkerSettings(&second);
    EXPECT_EQ(this->delta(2).relation->currentText(), QStringLiteral("to Delta 3"));

    // Values outside the boxes show no selection.
    Record odd = all;
    odd.deltaRelation[0] = 9;
    odd.deltaRelation[1] = -1;
    // The trace boxes have the indexes 0 to 2, so 3 is the first value past the end.
    odd.deltaTrace[2] = 3;
    odd.refTrace = -4;
    d.showMarkerSettings(&odd);
    EXPECT_EQ(this->delta(1).relation->currentIndex(), -1);
    EXPECT_EQ(this->delta(2).relation->currentIndex(), -1);
    EXPECT_EQ(this->delta(3).trace->currentIndex(), -1);
    EXPECT_EQ(d.cb_rmkrtrace->currentIndex(), -1);
    // Showing a record does not correct it: the 9 is still there although the box shows nothing.
    EXPECT_EQ(d.markerSettings().deltaRelation[0], 9);
}

TYPED_TEST(MarkerDialogTest, LevelModesKeepTimeAndLevelApart)
{
    auto& d = this->dialog;
    Record r;
    r.deltaEnabled[0] = true;
    r.deltaTime[0] = 20e-6;
    // Time and level get different values from the start, so a mix-up of the two shows at once,
    // although both use the same field.
    r.deltaLevel[0] = -3;
    r.deltaExcludeTime[0] = 5e-6;
    d.showMarkerSettings(&r);
    const auto c = this->delta(1);
    // The exclude time applies to searches only, so it is locked in Fixed Time.
    EXPECT_FALSE(c.exclude->isEnabled());

    c.mode->setCurrentIndex(1);
    ASSERT_EQ(this->spy.count(), 1);
    EXPECT_EQ(this->sent().deltaMode[0], 1);
    // Switching the mode turns the field from seconds to dB and loads the stored level. This must
    // not count as an edit of the value: the count above stays at one.
    EXPECT_EQ(c.value->unit(), QStringLiteral("dB"));
    EXPECT_EQ(c.value->doubleValue(), -3.0);
    EXPECT_EQ(c.value->step(), 1.0);
    EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Level"));
    EXPECT_TRUE(c.exclude->isEnabled());
    EXPECT_TRUE(c.excludeLabel->isEnabled());
    EXPECT_NEAR(c.exclude->doubleValue(), 5e-6, 1e-15);

    // No unit typed: the number is taken in the field's current unit, dB.
    this->typeInto(c.value, QStringLiteral("-6.5"));
    ASSERT_EQ(this->spy.count(), 2);
    EXPECT_EQ(this->sent().deltaLevel[0], -6.5);
    // The edit went to the level alone; the time waits unchanged for the return to Fixed Time.
    EXPECT_EQ(this->sent().deltaTime[0], 20e-6);

    // Next Peak uses the same stored level as the level search, here as the minimum level.
    c.mode->setCurrentIndex(4);
    EXPECT_EQ(this->sent().deltaMode[0], 4);
    EXPECT_EQ(c.value->doubleValue(), -6.5);
    c.mode->setCurrentIndex(0);
    // Three mode changes and one typed level make four signals.
    ASSERT_EQ(this->spy.count(), 4);
    EXPECT_EQ(c.value->unit(), QStringLiteral("s"));
    EXPECT_NEAR(c.value->doubleValue(), 20e-6, 1e-15);
    EXPECT_EQ(c.value->step(), 1e-6);
    EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Time"));
    EXPECT_FALSE(c.exclude->isEnabled());
    EXPECT_EQ(this->sent().deltaLevel[0], -6.5);
    // A set-up that keeps the unit leaves the step the set-up gives.
    d.showMarkerSettings(nullptr);
    // The step of 1e-6 comes with a change of unit from dB to seconds. Here the unit was seconds
    // already, so the step is 1.
    EXPECT_EQ(c.value->step(), 1.0);
    EXPECT_EQ(d.le_rmkrval->step(), 1.0);
}

TYPED_TEST(MarkerDialogTest, ValuesOutOfRangeAreShownClampedAndKeptUntilTheNextEdit)
{
    auto& d = this->dialog;
    // Both values lie beyond their fields' upper limits: 0.5 s against 0.1 s, and 55 dB against 40
    // dB.
    Record r;
    r.refEnabled = true;
    r.refTime = 0.5;
    r.deltaEnabled[1] = true;
    r.deltaMode[1] = 2;
    r.deltaLevel[1] = 55;
    d.showMarkerSettings(&r);
    EXPECT_EQ(this->spy.count(), 0);
    EXPECT_NEAR(d.le_rmkrval->doubleValue(), 0.1, 1e-15);
    EXPECT_EQ(d.le_rmkrval->text().trimmed(), QStringLiteral("100 ms"));
    // The field shows 100 ms, but the record keeps 0.5 until something is edited.
    EXPECT_EQ(d.markerSettings().refTime, 0.5);
    EXPECT_EQ(this->delta(2).value->doubleValue(), 40.0);
    EXPECT_EQ(d.markerSettings().deltaLevel[1], 55.0);

    // An edit of an unrelated marker is enough: the record is then read from the fields, and the
    // clamped values replace the stored ones.
    this->delta(4).enabled->setChecked(true);
    ASSERT_EQ(this->spy.count(), 1);
    EXPECT_NEAR(this->sent().refTime, 0.1, 1e-15);
    EXPECT_EQ(this->sent().deltaLevel[1], 40.0);

    // Typed beyond the limit: clamped, sent once.
    this->typeInto(d.le_rmkrval, QStringLiteral("20 ms"));
    // The step down to 20 ms matters: the field already held 0.1, so typing 0.5 s at once would
    // have changed nothing and sent nothing.
    ASSERT_EQ(this->spy.count(), 2);
    EXPECT_NEAR(this->sent().refTime, 0.02, 1e-15);
    this->typeInto(d.le_rmkrval, QStringLiteral("0.5 s"));
    ASSERT_EQ(this->spy.count(), 3);
    EXPECT_NEAR(this->sent().refTime, 0.1, 1e-15);
    // Without a unit the text means seconds. It is clamped to 0.1 again, which the field already
    // holds, so no signal follows.
    this->typeInto(d.le_rmkrval, QStringLiteral("0.5"));
    EXPECT_EQ(this->spy.count(), 3) << "the same clamped value again";
}

TYPED_TEST(MarkerDialogTest, UnknownModeDisablesTheFieldAndStoresNothing)
{
    auto& d = this->dialog;
    Record r;
    r.deltaEnabled[2] = true;
    // Starts from a known level mode so that the label reads "Level"; the unknown mode afterwards
    // must leave that text alone.
    r.deltaMode[2] = 1;
    d.showMarkerSettings(&r);
    const auto c = this->delta(3);
    EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Level"));

    // The modes run from 0 to 4, so 7 has no entry. Time, level and exclude time are given values
    // of their own to see whether any is overwritten.
    r.deltaMode[2] = 7;
    r.deltaTime[2] = 3e-6;
    r.deltaLevel[2] = 4;
    r.deltaExcludeTime[2] = 2e-6;
    d.showMarkerSettings(&r);
    EXPECT_EQ(c.mode->currentIndex(), -1);
    EXPECT_FALSE(c.value->isEnabled());
    EXPECT_FALSE(c.valueLabel->isEnabled());
    EXPECT_FALSE(c.exclude->isEnabled());
    EXPECT_FALSE(c.excludeLabel->isEnabled());
    EXPECT_EQ(c.valueLabel->text(), QStringLiteral("Level"));
    // Only the controls whose meaning depends on the mode are locked; the rest of the marker can
    // still be edited.
    EXPECT_TRUE(c.trace->isEnabled());

    d.cb_rmkren->setChecked(true);
    ASSERT_EQ(this->spy.count(), 1);
    // The edit elsewhere reads the controls back, yet mode 7 must survive instead of becoming the
    // box's index -1. The three values also stay as stored, because with an unknown mode the field
    // cannot be assigned to time or level.
    EXPECT_EQ(this->sent().deltaMode[2], 7);
    EXPECT_EQ(this->sent().deltaTime[2], 3e-6);
    EXPECT_EQ(this->sent().deltaLevel[2], 4.0);
    EXPECT_EQ(this->sent().deltaExcludeTime[2], 2e-6);
}

TYPED_TEST(MarkerDialogTest, RecordTypeIsRegistered)
{
    // A queued signal copies its arguments into an event, which Qt can do only for types it knows
    // by name.
    EXPECT_NE(QMetaType::type("CDlgMarkers::CMarkerSettings"), int(QMetaType::UnknownType));
    // A queued connection carries the record too.
    Record received;
    QObject receiver;
    QObject::connect(&this->dialog, &TypeParam::settingsChanged, &receiver,
                     [&](const Record& r) { received = r; }, Qt::QueuedConnection);
    this->delta(1).enabled->setChecked(true);
    // The queued call waits in the event loop; until this line runs, received still holds its
    // defaults.
    QCoreApplication::processEvents();
    EXPECT_TRUE(received.deltaEnabled[0]);
}

TEST(MarkerSettingsTest, RecordIsZeroByItsType)
{
    // Left without an initialiser on purpose: a const object compiles this way only if the type
    // initialises its members itself, so no owner has to clear the record.
    const Record r;
    EXPECT_FALSE(r.refEnabled);
    EXPECT_EQ(r.refTime, 0.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FALSE(r.deltaEnabled[i]);
        EXPECT_EQ(r.deltaMode[i], 0);
        EXPECT_EQ(r.deltaRelation[i], 0);
        EXPECT_EQ(r.deltaExcludeTime[i], 0.0);
        EXPECT_FALSE(r.deltaFound[i]);
    }
}

TEST(MarkerSettingsTest, OnlyTheChosenDialogFeedsItsOwner)
{
    // As a trace view wires its two dialogs: one record, pushed to both.
    Record view;
    CDlgMarkers normal;
    CDlgOTAMarkers ota;
    // Only this dialog is connected to the view. Both get the record pushed, as either may be
    // opened.
    QObject::connect(&ota, &CDlgOTAMarkers::settingsChanged, [&](Record r) { view = r; });
    normal.showMarkerSettings(&view);
    ota.showMarkerSettings(&view);
    ota.cb_dmkren_2->setChecked(true);
    EXPECT_TRUE(view.deltaEnabled[1]);
    normal.cb_dmkren_3->setChecked(true);
    // The edit in the unconnected dialog stays there and does not reach the view.
    EXPECT_FALSE(view.deltaEnabled[2]);
    EXPECT_TRUE(normal.markerSettings().deltaEnabled[2]);
    // Each dialog works on its own copy: the change made through the other one after the push does
    // not appear here until the record is pushed again.
    EXPECT_FALSE(normal.markerSettings().deltaEnabled[1]);
}
