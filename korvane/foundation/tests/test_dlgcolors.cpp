/*
 * Drives the colour dialog through its form and checks the effect on the colour repository.
 * Repository objects share one state, so the fixture's repo sees what the dialog changes and the
 * reverse. A case starts with preset 0 chosen and the user set filled from it, sets up the
 * repository if it needs other values, and then builds the dialog, which takes its first display
 * from that state. After acting on fields, scroll bars, tabs or buttons, the cases compare the
 * repository with what the form shows.
 */
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"
#include "foundation/dlgcolors.h"
#include "foundation/uiprompter.h"
#include "testsupport.h"
#include "ui_dlgcolors.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFrame>
#include <QImage>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace {

// The arguments of one addColorEntry call. The order of the rows counts: it gives the order of the
// tabs and the places within a column. "Selections" is the fifth row of its column, so it sits
// four steps of 40 below the first, at y = 10 + 160 = 170.
struct Registration {
    const char* tab;
    int column;
    int slot;
    const char* caption;
};

// What the main window registers.
const Registration kMainWindowEntries[] = {
    {"Background", 1, 26, "General"},         {"Background", 1, 27, "Buttons"},
    {"Background", 1, 28, "Text"},            {"Background", 1, 0, "Highlighted Text"},
    {"Background", 1, 29, "Selections"},      {"Background", 2, 23, "LCD Primary"},
    {"Background", 2, 24, "LCD Gradient 2nd"}, {"Background", 2, 1, "Panels"},
    {"Background", 2, 3, "Panel Readings"},   {"Foreground", 1, 30, "Text"},
    {"Foreground", 1, 31, "Disabled Text"},   {"Foreground", 1, 32, "Borders"},
    {"Foreground", 1, 25, "LCD Text"},        {"Foreground", 2, 5, "Panel Grid"},
    {"Foreground", 2, 4, "Panel Readings"},   {"Foreground", 2, 7, "Panel Text"},
    {"Traces", 1, 11, "Average Trace"},       {"Traces", 1, 13, "Random Trace"},
    {"Traces", 1, 12, "Peak Trace"},          {"Traces", 2, 19, "Ref 1"},
    {"Traces", 2, 20, "Ref 2"},               {"Traces", 2, 21, "Ref 3"},
    {"Traces", 2, 22, "Ref 4"},               {"Graphs", 1, 8, "Cursor Lines"},
    {"Graphs", 1, 9, "Absolute Marker"},      {"Graphs", 1, 10, "Relative Markers"},
    {"Graphs", 1, 6, "Trigger Indicator"},
};

class DlgColorsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // As main does before the window exists.
        CColorRepository::resetSharedState();
        repo.setColorSet(0);
        // The copy takes the preset chosen just before, so the user set equals set 0 until a case
        // edits it. ChoosingUserAfterAPresetCopiesNothing depends on this when it expects white in
        // slot 26.
        repo.copyPresetToUserColors();
    }
    // The shared state outlives repo, so without this reset the last case's colours would carry
    // over to whatever runs next in the process.
    void TearDown() override { CColorRepository::resetSharedState(); }

    // Pass false for a form without tabs. Repository values that the form should show from the
    // start have to be set before this call.
    std::unique_ptr<DlgColors> makeDialog(bool registerEntries = true)
    {
        auto dlg = std::make_unique<DlgColors>();
        if (registerEntries)
            for (const Registration& r : kMainWindowEntries)
                dlg->addColorEntry(QLatin1String(r.tab), r.column, r.slot, QLatin1String(r.caption));
        return dlg;
    }

    // The colour swatches of a page, in registration order.
    static QList<QFrame*> swatches(QWidget* page)
    {
        QList<QFrame*> out;
        // QLabel derives from QFrame, so the search returns the captions too and the cast drops
        // them. The direct-children option keeps out frames nested inside other widgets.
        for (QFrame* f : page->findChildren<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
            if (!qobject_cast<QLabel*>(f))
                out << f;
        return out;
    }

    // Reads the colour from the three number fields and not from the repository, so a field that
    // was not refreshed shows up as a mismatch.
    static QColor fieldsRgb(Ui_DlgColors* ui)
    {
        return QColor(ui->le_r->intValue(), ui->le_g->intValue(), ui->le_b->intValue());
    }

    CColorRepository repo;
};

TEST_F(DlgColorsTest, ConstructedFormShowsTheRepository)
{
    repo.setBrightness(-12);
    auto dlg = makeDialog(false);
    Ui_DlgColors* ui = dlg->form();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Application Colors"));
    // 651 x 680, or larger where the font needs more room.
    EXPECT_GE(dlg->width(), 651);
    EXPECT_GE(dlg->height(), 680);
    // The content may want more width than the screen has, so the smaller of the two is what the
    // dialog must reach.
    EXPECT_GE(dlg->width(), std::min(dlg->form()->scrollAreaWidgetContents->minimumSizeHint().width(),
                                     dlg->screen()->availableGeometry().width()));
    EXPECT_FALSE(dlg->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_FALSE(dlg->windowIcon().isNull());
    EXPECT_EQ(ui->tw_colors->count(), 0);
    EXPECT_EQ(ui->cbColorSet->count(), 6);
    EXPECT_EQ(ui->cbColorSet->itemText(5), QStringLiteral("User"));
    EXPECT_EQ(ui->cbColorSet->currentIndex(), 0);
    EXPECT_EQ(ui->le_brightness->intValue(), -12);
    EXPECT_EQ(ui->sb_brightness->value(), -12);
    EXPECT_EQ(ui->le_h->maximum(), 359);
    EXPECT_TRUE(ui->le_r->toolTip().startsWith(QStringLiteral("Red Component\n Min =  0\n Max =  255")));
    EXPECT_FALSE(ui->pb_saveas->isEnabled());
    EXPECT_FALSE(ui->pb_load->isEnabled());
    // The current slot 26 (white in set 0) is in the fields.
    EXPECT_EQ(dlg->currentSlot(), 26);
    // The fields show the stored colour without the adjustment: white stays 255, 255, 255 although
    // the brightness is -12.
    EXPECT_EQ(fieldsRgb(ui), QColor(255, 255, 255));
    // Comparing rgb() leaves out the colour's spec. QColor's == treats an HSV colour and an RGB
    // colour as different even when their red, green and blue agree.
    EXPECT_EQ(ui->w_colortriangle->color().rgb(), QColor(255, 255, 255).rgb());
    EXPECT_EQ(dlg->styleSheet(), buildApplicationStyleSheet());
}

TEST_F(DlgColorsTest, RegisteringTheMainWindowEntriesGivesFourTabs)
{
    auto dlg = makeDialog();
    QTabWidget* tabs = dlg->form()->tw_colors;
    ASSERT_EQ(tabs->count(), 4);
    const QStringList names = {"Background", "Foreground", "Traces", "Graphs"};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->tabText(i), names[i]);
    // These are the row counts of kMainWindowEntries by tab, both columns together: Background has
    // 5 + 4 = 9, Foreground 4 + 3, Traces 3 + 4 and Graphs 4. A change to the table needs a change
    // here.
    const int radios[] = {9, 7, 7, 4};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(tabs->widget(i)->findChildren<QRadioButton*>().size(), radios[i]) << i;

    // Fixed places: caption (120 px unless the font needs more), then the
    // swatch and the radio button.
    const QList<QLabel*> captions = tabs->widget(0)->findChildren<QLabel*>();
    ASSERT_EQ(captions.size(), 9);
    // The other places follow from the caption width. With w = 120 the swatch starts at 20 + 120 +
    // 5 = 145, the radio button at 180 and the second column at 230. Caption 5 is the first one of
    // that second column, so its y is back at 10.
    const int w = captions[0]->width();
    EXPECT_GE(w, 120);
    EXPECT_EQ(captions[4]->text(), QStringLiteral("Selections"));
    EXPECT_EQ(captions[4]->geometry(), QRect(20, 170, w, 30));
    EXPECT_EQ(captions[5]->geometry(), QRect(20 + w + 90, 10, w, 30));
    const QList<QFrame*> frames = swatches(tabs->widget(0));
    ASSERT_EQ(frames.size(), 9);
    EXPECT_EQ(frames[0]->geometry(), QRect(20 + w + 5, 10, 30, 30));
    EXPECT_EQ(frames[0]->styleSheet(),
              QStringLiteral("QFrame { background-color: #ffffff; border: 2px solid #aeb5bb; border-radius: 0px; }"));
    const QList<QRadioButton*> radios0 = tabs->widget(0)->findChildren<QRadioButton*>();
    EXPECT_EQ(radios0[0]->geometry(), QRect(20 + w + 40, 10, 30, 30));
}

TEST_F(DlgColorsTest, ColumnLimitsAndUnknownColumns)
{
    auto dlg = makeDialog();
    QWidget* background = dlg->form()->tw_colors->widget(0);
    // The table already fills column 1 of this page with five entries. Counting the page's widgets
    // before and after shows that the refused sixth leaves no stray caption, swatch or button
    // behind.
    const int widgets = background->findChildren<QWidget*>().size();
    EXPECT_FALSE(dlg->addColorEntry(QStringLiteral("Background"), 1, 2, QStringLiteral("Sixth")));
    EXPECT_EQ(background->findChildren<QWidget*>().size(), widgets);
    // The columns are 1 and 2. A refused column must be noticed before the tab is made, or an
    // empty "Elsewhere" page would raise the count above 4.
    EXPECT_FALSE(dlg->addColorEntry(QStringLiteral("Elsewhere"), 3, 2, QStringLiteral("Bad column")));
    EXPECT_FALSE(dlg->addColorEntry(QStringLiteral("Elsewhere"), 0, 2, QStringLiteral("Bad column")));
    EXPECT_EQ(dlg->form()->tw_colors->count(), 4);
    // A name registered again later lands on its page.
    EXPECT_TRUE(dlg->addColorEntry(QStringLiteral("Traces"), 1, 14, QStringLiteral("Trace 4")));
    // Column 1 of Traces held three entries, so a fourth fits: no new tab appears and the page
    // goes from 7 radio buttons to 8.
    EXPECT_EQ(dlg->form()->tw_colors->count(), 4);
    EXPECT_EQ(dlg->form()->tw_colors->widget(2)->findChildren<QRadioButton*>().size(), 8);
}

TEST_F(DlgColorsTest, EditingAPresetTurnsItIntoTheUserSet)
{
    repo.setColorSet(2);   // Copper
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    EXPECT_EQ(ui->cbColorSet->currentIndex(), 2);
    dlg->sel_color(9);
    EXPECT_EQ(fieldsRgb(ui), QColor(169, 97, 143));

    QSignalSpy preset(ui->cbColorSet, QOverload<int>::of(&QComboBox::currentIndexChanged));
    QtColorTriangle* triangle = ui->w_colortriangle;
    QTest::mouseClick(triangle, Qt::LeftButton, Qt::NoModifier, triangle->rect().center());
    // What the click picks depends on the triangle's size, so the colour is read back from the
    // widget and then looked for in the repository and the fields.
    const QColor picked = triangle->color();

    EXPECT_EQ(repo.colorSet(), CColorRepository::UserSet);
    EXPECT_EQ(ui->cbColorSet->currentIndex(), 5);
    EXPECT_TRUE(ui->pb_saveas->isEnabled());
    EXPECT_TRUE(ui->pb_load->isEnabled());
    EXPECT_EQ(repo.getColor(9, false), picked);
    EXPECT_EQ(fieldsRgb(ui), QColor(picked.red(), picked.green(), picked.blue()));
    // The other 49 colours are Copper's.
    CColorRepository copper;
    for (int i = 0; i < CColorRepository::SlotCount; ++i) {
        if (i == 9)
            continue;
        // This object works on the same shared state as repo, so each turn switches to the preset
        // to read the expected colour and back to the user set to compare. The user set held set
        // 0's colours before the click, so a match shows that the edit copied Copper into it
        // first.
        copper.setColorSet(2);
        const QColor expected = copper.getColor(i, false);
        copper.setColorSet(CColorRepository::UserSet);
        EXPECT_EQ(copper.getColor(i, false), expected) << i;
    }
}

TEST_F(DlgColorsTest, ChoosingUserAfterAPresetCopiesNothing)
{
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    ui->cbColorSet->setCurrentIndex(1);
    EXPECT_EQ(repo.colorSet(), 1);
    EXPECT_FALSE(ui->pb_saveas->isEnabled());
    EXPECT_EQ(fieldsRgb(ui), QColor(76, 76, 76));   // slot 26 in V&K Dark
    // Choosing the last entry only switches sets. The copy belongs to editing a preset, so the 76,
    // 76, 76 just shown for slot 26 must not reach the user set.
    ui->cbColorSet->setCurrentIndex(5);
    EXPECT_EQ(repo.colorSet(), CColorRepository::UserSet);
    EXPECT_TRUE(ui->pb_load->isEnabled());
    EXPECT_EQ(repo.getColor(26, false), QColor(255, 255, 255));   // still set 0's copy
    EXPECT_EQ(fieldsRgb(ui), QColor(255, 255, 255));
}

TEST_F(DlgColorsTest, StoredContrastShowsInBothControls)
{
    repo.setContrast(0.25);
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    // The repository holds contrast as a fraction and the controls show it in hundredths: 0.25
    // appears as 25, and -100 on the scroll bar is stored as -1.0. The field's text starts with a
    // blank, so text and number are checked separately.
    EXPECT_EQ(ui->le_contrast->intValue(), 25);
    EXPECT_EQ(ui->le_contrast->text(), QStringLiteral(" 25"));
    EXPECT_EQ(ui->sb_contrast->value(), 25);
    ui->sb_contrast->setValue(-100);
    EXPECT_DOUBLE_EQ(repo.contrast(), -1.0);
    EXPECT_EQ(ui->le_contrast->intValue(), -100);
}

TEST_F(DlgColorsTest, BrightnessControlsStayEqualAndRefreshTheDialogOnly)
{
    // Another case may have left an application style sheet. Clearing it lets the later isEmpty
    // check prove that the brightness change restyles the dialog and not the application.
    qApp->setStyleSheet(QString());
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    // value(0) gives a null pointer for an empty list, where indexing would not be allowed, so a
    // page without swatches fails at the next line instead of crashing.
    QFrame* swatch = swatches(ui->tw_colors->widget(0)).value(0);
    ASSERT_NE(swatch, nullptr);
    const QString swatchBefore = swatch->styleSheet();
    const QString sheetBefore = dlg->styleSheet();

    ui->sb_brightness->setValue(40);
    EXPECT_EQ(ui->le_brightness->intValue(), 40);
    EXPECT_EQ(repo.brightness(), 40);
    EXPECT_NE(swatch->styleSheet(), swatchBefore);
    EXPECT_NE(dlg->styleSheet(), sheetBefore);
    EXPECT_EQ(dlg->styleSheet(), buildApplicationStyleSheet());
    EXPECT_TRUE(qApp->styleSheet().isEmpty());

    // Typing in the field moves the scroll bar and the repository.
    ui->le_brightness->setText(QStringLiteral("-30"));
    // setText from code does not raise editingFinished, which normally follows Return or loss of
    // focus, so the signal is emitted by hand.
    ui->le_brightness->editingFinished();
    EXPECT_EQ(ui->sb_brightness->value(), -30);
    EXPECT_EQ(repo.brightness(), -30);
}

TEST_F(DlgColorsTest, SwitchingTabsSelectsTheFirstEntry)
{
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    ui->tw_colors->setCurrentIndex(2);   // Traces: Average Trace first
    EXPECT_EQ(dlg->currentSlot(), 11);
    EXPECT_EQ(fieldsRgb(ui), QColor(0, 151, 89));
    EXPECT_EQ(ui->le_h->intValue(), QColor(0, 151, 89).hsvHue());
    EXPECT_EQ(ui->w_colortriangle->color().rgb(), QColor(0, 151, 89).rgb());
    // The animated click ends after 100 ms and checks the button.
    QRadioButton* first = ui->tw_colors->widget(2)->findChildren<QRadioButton*>().first();
    // The slot and the fields are already right when the tab changes; only the check mark comes
    // later. The wait returns as soon as it is set, and 5000 ms is just the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([first] { return first->isChecked(); }, 5000));
}

TEST_F(DlgColorsTest, GreyShowsHueZero)
{
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    dlg->sel_color(39);   // 96,96,96
    // QColor reports hue -1 for a grey, which has no hue. The field must show 0 instead, the low
    // end of its range up to 359.
    EXPECT_EQ(ui->le_h->intValue(), 0);
    EXPECT_EQ(ui->le_h->text(), QStringLiteral(" 0"));
    EXPECT_EQ(ui->le_v->intValue(), 96);
    EXPECT_EQ(ui->le_s->intValue(), 0);
    // Valid slots run from 0 to 49, so 50 and -1 are the nearest values outside. Both are ignored
    // and slot 39 stays current.
    dlg->sel_color(50);
    dlg->sel_color(-1);
    EXPECT_EQ(dlg->currentSlot(), 39);
}

TEST_F(DlgColorsTest, ComponentFieldsEditTheCurrentColour)
{
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    dlg->sel_color(12);   // 239,36,51
    ui->le_g->setText(QStringLiteral("200"));
    ui->le_g->editingFinished();
    EXPECT_EQ(repo.colorSet(), CColorRepository::UserSet);
    // Only green was typed, so red 239 and blue 51 must come through unchanged. The edit began on
    // preset 0, which is why the user set is now chosen.
    EXPECT_EQ(repo.getColor(12, false), QColor(239, 200, 51));
    EXPECT_EQ(ui->w_colortriangle->color().rgb(), QColor(239, 200, 51).rgb());
    EXPECT_EQ(ui->le_h->intValue(), QColor(239, 200, 51).hsvHue());

    ui->le_v->setText(QStringLiteral("100"));
    ui->le_v->editingFinished();
    // Typing the value keeps hue and saturation. Red is the largest component here, so it drops
    // from 239 to 100 along with the value, and the RGB fields must follow.
    const QColor hsv = QColor::fromHsv(QColor(239, 200, 51).hsvHue(), QColor(239, 200, 51).hsvSaturation(), 100);
    EXPECT_EQ(repo.getColor(12, false), hsv);
    EXPECT_EQ(ui->le_r->intValue(), hsv.red());
}

TEST_F(DlgColorsTest, ApplyEmitsOnce)
{
    auto dlg = makeDialog();
    QSignalSpy spy(dlg.get(), &DlgColors::colorsChanged);
    QTest::mouseClick(dlg->form()->btnApply, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    // An override cursor covers the whole application until it is removed, so none may remain once
    // Apply has finished.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Each change shows at once on the shared colours (the swatches; other
// windows as they paint); only Apply puts it in force. Escape, Close and the
// window's close give back the colours in force, so the next opening shows
// them and the exit writes them.
TEST_F(DlgColorsTest, ADroppedChangeGivesBackTheColoursInForce)
{
    // Replaces a field's text by keyboard: Ctrl+A selects the old number so that the new one
    // overwrites it, and Tab moves the focus away, which finishes the edit. The focus change needs
    // a shown, active window, hence the show and setActiveWindow calls before it is used.
    auto typed = [](QtNumericEdit* field, const char* text) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, QLatin1String(text));
        QTest::keyClick(field, Qt::Key_Tab);
    };
    const struct {
        const char* change;
        std::function<void(Ui_DlgColors*)> make;
    } changes[] = {
        {"R and G typed on LCD Primary",
         [&](Ui_DlgColors* ui) {
             typed(ui->le_r, "0");
             typed(ui->le_g, "0");
         }},
        {"another preset", [](Ui_DlgColors* ui) { ui->cbColorSet->setCurrentIndex(2); }},
        {"brightness", [](Ui_DlgColors* ui) { ui->sb_brightness->setValue(40); }},
        {"contrast typed", [&](Ui_DlgColors* ui) { typed(ui->le_contrast, "-50"); }},
    };
    const struct {
        const char* road;
        std::function<void(DlgColors*)> drop;
    } roads[] = {
        {"Escape", [](DlgColors* d) { QTest::keyClick(d->form()->le_b, Qt::Key_Escape); }},
        {"window close", [](DlgColors* d) { d->close(); }},
        {"Close", [](DlgColors* d) { QTest::mouseClick(d->form()->closeButton, Qt::LeftButton); }},
    };
    // One dialog goes through all twelve pairs of change and road, so anything left over from one
    // pass would upset the next.
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    QSignalSpy applied(dlg.get(), &DlgColors::colorsChanged);
    // Taken before the first change, this is the state that a dropped change has to return to.
    const CColorRepository::State inForce = CColorRepository::sharedState();
    const QColor lcd = repo.getColor(23, false);
    for (const auto& c : changes) {
        for (const auto& r : roads) {
            SCOPED_TRACE(std::string(c.change) + ", " + r.road);
            dlg->show();
            QApplication::setActiveWindow(dlg.get());
            // Slot 23 is LCD Primary, the one the typed red and green must land on. It is still
            // current after reopening, so the fields can then be compared with lcd.
            dlg->sel_color(23);
            c.make(ui);
            // Without this check, a change that did nothing would pass the comparison after the
            // drop.
            ASSERT_NE(CColorRepository::sharedState(), inForce) << "the change shows at once";
            r.drop(dlg.get());
            ASSERT_FALSE(dlg->isVisible());
            EXPECT_EQ(CColorRepository::sharedState(), inForce);

            dlg->show();
            // Equal shared state is not enough: the reopened form must also have refreshed its
            // controls, which last showed the dropped values. The Load button is disabled again
            // because preset 0 is back in place of the user set.
            EXPECT_EQ(ui->cbColorSet->currentIndex(), 0);
            EXPECT_EQ(ui->le_brightness->intValue(), 0);
            EXPECT_EQ(ui->sb_brightness->value(), 0);
            EXPECT_EQ(ui->le_contrast->intValue(), 0);
            EXPECT_EQ(ui->sb_contrast->value(), 0);
            EXPECT_EQ(fieldsRgb(ui), lcd);
            EXPECT_FALSE(ui->pb_load->isEnabled());
            EXPECT_EQ(dlg->styleSheet(), buildApplicationStyleSheet());
            dlg->hide();
        }
    }
    EXPECT_EQ(applied.count(), 0);

    // Applied, the change stays whatever closes the dialog.
    dlg->show();
    QApplication::setActiveWindow(dlg.get());
    dlg->sel_color(23);
    typed(ui->le_r, "0");
    typed(ui->le_g, "0");
    QTest::mouseClick(ui->btnApply, Qt::LeftButton);
    EXPECT_EQ(applied.count(), 1);
    dlg->close();
    EXPECT_EQ(repo.colorSet(), CColorRepository::UserSet);
    // Both typed zeros must arrive, while blue keeps the preset's value, since the edit copied the
    // preset before changing it.
    EXPECT_EQ(repo.getColor(23, false), QColor(0, 0, lcd.blue()));
    dlg->show();
    EXPECT_EQ(ui->cbColorSet->currentIndex(), 5);
    EXPECT_EQ(fieldsRgb(ui), QColor(0, 0, lcd.blue()));
}

TEST_F(DlgColorsTest, SaveAndLoadGoThroughThePrompter)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("mine.col"));
    ScriptedUiPrompter prompter;
    auto dlg = makeDialog();
    Ui_DlgColors* ui = dlg->form();
    // Save and Load are disabled while a preset is chosen, and a disabled button ignores clicks,
    // so the user set comes first.
    ui->cbColorSet->setCurrentIndex(5);
    repo.setUserColor(7, QColor(1, 2, 3));
    repo.setBrightness(5);

    prompter.fileAnswers << file;
    QTest::mouseClick(ui->pb_saveas, Qt::LeftButton);
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked[0].kind, QStringLiteral("save"));
    EXPECT_EQ(prompter.asked[0].title, QStringLiteral("Save color set"));
    EXPECT_EQ(prompter.asked[0].text, QStringLiteral("*.col"));
    EXPECT_EQ(prompter.asked[0].dir, QDir::homePath());
    // The file is in INI format with one key per colour name. Slot 7 is stored under "Text", and
    // 1, 2, 3 is written in hexadecimal as #010203.
    EXPECT_EQ(QSettings(file, QSettings::IniFormat).value(QStringLiteral("Text")).toString(), QStringLiteral("#010203"));

    // These values differ from the saved ones, so the later load can be seen to bring back both
    // the colour and the brightness.
    repo.setUserColor(7, QColor(9, 9, 9));
    repo.setBrightness(0);
    QTest::mouseClick(ui->pb_load, Qt::LeftButton);   // cancelled: nothing changes
    EXPECT_EQ(repo.getColor(7, false), QColor(9, 9, 9));
    prompter.fileAnswers << file;
    QTest::mouseClick(ui->pb_load, Qt::LeftButton);
    // The list now holds the save, the cancelled load and the answered load, so index 2 is the
    // second load.
    ASSERT_EQ(prompter.asked.size(), 3);
    EXPECT_EQ(prompter.asked[2].title, QStringLiteral("Load color set"));
    EXPECT_EQ(prompter.asked[2].text, QStringLiteral("Color Sets(*.col)"));
    EXPECT_EQ(repo.getColor(7, false), QColor(1, 2, 3));
    EXPECT_EQ(repo.brightness(), 5);
}

TEST_F(DlgColorsTest, FailedSaveIsReported)
{
    QTemporaryDir dir;
    ScriptedUiPrompter prompter;
    auto dlg = makeDialog();
    dlg->form()->cbColorSet->setCurrentIndex(5);
    // The folders in this path do not exist, so the file cannot be written there. The file
    // question is the first thing asked and the warning, which must name the path, is the second.
    prompter.fileAnswers << dir.filePath(QStringLiteral("missing/folder/x.col"));
    dlg->slot_saveas();
    ASSERT_EQ(prompter.asked.size(), 2);
    EXPECT_EQ(prompter.asked[1].kind, QStringLiteral("message"));
    EXPECT_EQ(prompter.asked[1].icon, int(QMessageBox::Warning));
    EXPECT_TRUE(prompter.asked[1].text.contains(QStringLiteral("missing/folder/x.col")));
}

// The checks of a rendered dialog: every caption and button shows its whole
// text, the fields can hold their numbers, the triangle is drawn.
void expectFinishedLook(DlgColors* dlg, const QImage& img)
{
    for (QLabel* l : dlg->findChildren<QLabel*>()) {
        // Captions on the tabs that are not in front count as not visible, so just the current
        // page is measured. The dialog must therefore be shown before this function runs.
        if (!l->isVisible() || l->text().isEmpty())
            continue;
        EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
            << l->objectName().toStdString() << " '" << l->text().toStdString() << "'";
        EXPECT_GE(l->height(), l->fontMetrics().height()) << l->text().toStdString();
    }
    for (QPushButton* b : dlg->findChildren<QPushButton*>()) {
        EXPECT_TRUE(b->isVisible());
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << b->text().toStdString();
    }
    for (QtNumericEdit* f : dlg->findChildren<QtNumericEdit*>()) {
        EXPECT_GE(f->height(), f->fontMetrics().height() + 4) << f->objectName().toStdString();
        // " -100" is the longest text the contrast field has to hold, and the same width is asked
        // of the other number fields.
        EXPECT_GE(f->width(), f->fontMetrics().horizontalAdvance(QStringLiteral(" -100")) + 4)
            << f->objectName().toStdString();
    }
    QtColorTriangle* triangle = dlg->form()->w_colortriangle;
    EXPECT_GE(triangle->width(), 200);
    EXPECT_GE(triangle->height(), 180);
    // The image covers the whole dialog, so the triangle's own coordinates have to be shifted by
    // its place in the dialog.
    const QPoint origin = triangle->mapTo(dlg, QPoint(0, 0));
    // Every second pixel is sampled in both directions. At 200 x 180 that makes 100 x 90 = 9000
    // samples, and more than 200 of them must be strongly coloured, which a blank widget would not
    // reach.
    int saturated = 0;
    for (int y = 0; y < triangle->height(); y += 2)
        for (int x = 0; x < triangle->width(); x += 2)
            saturated += img.pixelColor(origin + QPoint(x, y)).hsvSaturation() > 200;
    EXPECT_GT(saturated, 200);
}

TEST_F(DlgColorsTest, ScreenshotLooksLikeAFinishedDialog)
{
    // A desktop's usual dialog font; the offscreen platform's own is 12 pt.
    const QFont before = QApplication::font();
    // The font is set before the dialog is built, because the caption widths depend on it. The
    // inner block destroys the dialog before the old font returns.
    QApplication::setFont(QFont(QStringLiteral("DejaVu Sans"), 9));
    {
        auto dlg = makeDialog();
        dlg->form()->tw_colors->setCurrentIndex(0);
        dlg->show();
        // Lets pending layout and show events run, so that the image and the sizes checked below
        // are the final ones.
        QApplication::processEvents();
        const QImage img = dlg->grab().toImage();
        const QString dir = kvntest::buildDir() + QStringLiteral("/screenshots");
        QDir().mkpath(dir);
        EXPECT_TRUE(img.save(dir + QStringLiteral("/dlgcolors.png")));
        EXPECT_EQ(dlg->height(), 680);
        EXPECT_GE(dlg->width(), 651);
        EXPECT_LE(dlg->width(), 700);
        // Everything fits: the scroll area needs no scroll bars.
        EXPECT_FALSE(dlg->form()->scrollArea->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(dlg->form()->scrollArea->verticalScrollBar()->isVisible());
        expectFinishedLook(dlg.get(), img);
    }
    // The block above uses EXPECT checks, which continue after a failure. A failing ASSERT would
    // leave the case early and skip this line, and later cases would run with the wrong font.
    QApplication::setFont(before);
}

TEST_F(DlgColorsTest, LargeFontsWidenTheCaptions)
{
    auto dlg = makeDialog();
    dlg->form()->tw_colors->setCurrentIndex(0);
    dlg->show();
    QApplication::processEvents();
    const QImage img = dlg->grab().toImage();
    const QString dir = kvntest::buildDir() + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    img.save(dir + QStringLiteral("/dlgcolors-12pt.png"));
    // No font is set here, so the application's own applies. The dialog's total size and scroll
    // bars are left unchecked; what counts is that captions, buttons and fields still have room
    // for their text.
    expectFinishedLook(dlg.get(), img);
}

} // namespace
