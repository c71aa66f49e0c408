// The main window's form: actions, menus, central splitter and icons, built
// on a bare QMainWindow as the main window builds it on itself.
#include "ui_mainwindow.h"

#include "resources/kvnresources.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QKeySequence>

namespace {

// Builds the form on a plain main window and compares the objects it creates with expectations
// written down here. The actions are checked against a static table and the menus against a table
// made inside their test; both refer to the form's members and compare object names, so renaming
// an action in the form means changing both. Most checks read properties without showing the
// window; only the menu bar drawing test shows it. Each test gets a fresh window and form from the
// fixture, while the logo test needs neither.
class MainWindowFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The form's icons come from resource paths (":/..."), so the resources are registered
        // before setupUi() uses them.
        kvnInitResources();
        ui.setupUi(&window);
    }

    // Object names of a menu's entries, "-" for a separator.
    static QStringList entries(const QMenu* menu)
    {
        QStringList names;
        // Separators are kept wherever they stand, also at the end: the Sensor menu gives
        // "action_ReadApp", "-".
        for (const QAction* a : menu->actions())
            names << (a->isSeparator() ? QStringLiteral("-") : a->objectName());
        return names;
    }

    // Owns the widgets and actions that setupUi() creates; ui only holds pointers to them.
    QMainWindow window;
    Ui_MainWindow ui;
};

struct ActionRow {
    // A pointer to member, because the table exists before any form does; each test applies it to
    // its own form with ui.*(row.action).
    QAction* Ui_MainWindow::*action;
    const char* name;
    const char* text;
    const char* shortcut;
    const char* toolTip;   // empty: none of its own
    const char* icon;      // empty: none
    int check;             // -1 not checkable, 0 checkable and off, 1 checkable and on
};

// One row for each action that is a direct child of the window. The action test compares the
// number of rows with the number found, so an action added to the form needs a row here as well.
const ActionRow kActions[] = {
    {&Ui_MainWindow::actionAbout, "actionAbout", "About This Software...", "Ctrl+A", "", ":/new/prefix1/info.png", -1},
    {&Ui_MainWindow::actionExit, "actionExit", "Exit", "Ctrl+X", "", ":/new/prefix1/exit.png", -1},
    {&Ui_MainWindow::actionRead_Info, "actionRead_Info", "Get Extended Information", "Ctrl+I",
     "Get extended sensor information", "", -1},
    {&Ui_MainWindow::actionMeasStart, "actionMeasStart", "Start", "F10", "", ":/32points/meas_start.png", -1},
    {&Ui_MainWindow::actionMeasStop, "actionMeasStop", "Stop", "F11", "", ":/32points/meas_stop.png", -1},
    {&Ui_MainWindow::actionDataSave, "actionDataSave", "Save Measurement Data...", "", "",
     ":/32points/spreadsheet.png", -1},
    {&Ui_MainWindow::actionHardcopy, "actionHardcopy", "Print Report...", "Ctrl+R", "", ":/32points/printreport.png", -1},
    {&Ui_MainWindow::actionCopyToClipboard, "actionCopyToClipboard", "Copy Graphics to Clipboard", "Ctrl+C", "",
     ":/32points/snapshot.png", -1},
    {&Ui_MainWindow::actionLoadSettings, "actionLoadSettings", "Open Project...", "Ctrl+O", "Open Project",
     ":/new/prefix1/fileopen.png", -1},
    {&Ui_MainWindow::actionSaveSettings, "actionSaveSettings", "Save Project As...", "Ctrl+S", "",
     ":/new/prefix1/filesaveas.png", -1},
    {&Ui_MainWindow::actionTile, "actionTile", "Tile", "Alt+T", "", ":/new/prefix1/view_left_right.png", -1},
    {&Ui_MainWindow::actionCascade, "actionCascade", "Cascade", "Alt+C", "", ":/new/prefix1/kwin.png", -1},
    {&Ui_MainWindow::actionSettings, "actionSettings", "Toggle Settings Panel", "Alt+S", "",
     ":/new/prefix1/configure.png", 0},
    {&Ui_MainWindow::actionSelfTest, "actionSelfTest", "Run Self Test (signal off!)", "Ctrl+T", "", "", -1},
    {&Ui_MainWindow::actionConfiguration, "actionConfiguration", "Preferences...", "", "Preferences Dialog",
     ":/32points/message_log.png", -1},
    {&Ui_MainWindow::actionColors, "actionColors", "Colors...", "", "", ":/32points/colors.png", -1},
    {&Ui_MainWindow::actionSaveImage, "actionSaveImage", "Save Graphics to File", "Ctrl+F", "",
     ":/32points/screenshot.png", -1},
    {&Ui_MainWindow::actionLog, "actionLog", "Message Log...", "Ctrl+L", "Show Message Log Window",
     ":/32points/logbook.png", -1},
    {&Ui_MainWindow::actionProperties, "actionProperties", "Get Properties", "Ctrl+P", "Get sensor properties", "", -1},
    {&Ui_MainWindow::actionMeasDefault, "actionMeasDefault", "Reset to Defaults", "", "", ":/32points/rebuild.png", -1},
    {&Ui_MainWindow::actionExitNoSave, "actionExitNoSave", "Exit Without Saving", "", "", "", -1},
    {&Ui_MainWindow::actionToolBar, "actionToolBar", "Show Tool Bar", "", "", "", 1},
    {&Ui_MainWindow::action_ReadApp, "action_ReadApp", "Legacy Sensors in Use...", "",
     "List all USB power sensors currently used by an application.", "", -1},
};

// Share of pixels that are not fully transparent.
double coverage(const QImage& image)
{
    // Counts every pixel with an alpha above 0, so faint edge pixels count in full. With 256 such
    // pixels in a 32 by 32 image the result is 256 / 1024 = 0.25. The image must have at least one
    // pixel, since its area is the divisor.
    int opaque = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            opaque += qAlpha(image.pixel(x, y)) > 0;
    return double(opaque) / (image.width() * image.height());
}

} // namespace

TEST_F(MainWindowFormTest, WindowFrame)
{
    EXPECT_EQ(window.objectName(), QStringLiteral("MainWindow"));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("V&K Korvane"));
    EXPECT_EQ(window.size(), QSize(877, 673));
    EXPECT_EQ(window.minimumSize(), QSize(500, 400));
    EXPECT_EQ(window.windowModality(), Qt::NonModal);
    EXPECT_FALSE(window.windowIcon().isNull());
    // QMainWindow makes an empty status bar or menu bar when asked for one it lacks, so comparing
    // pointers shows that the form installed its own.
    EXPECT_EQ(window.statusBar(), ui.statusBar);
    EXPECT_EQ(window.menuBar(), ui.menubar);
    EXPECT_EQ(window.centralWidget(), ui.centralwidget);

    // A window that already has a name keeps it.
    QMainWindow named;
    named.setObjectName(QStringLiteral("kept"));
    Ui_MainWindow other;
    other.setupUi(&named);
    EXPECT_EQ(named.objectName(), QStringLiteral("kept"));
}

TEST_F(MainWindowFormTest, CentralSplitterWithMdiPaneAndSettingsPanel)
{
    EXPECT_EQ(ui.gridLayout->spacing(), 0);
    EXPECT_EQ(ui.gridLayout->contentsMargins(), QMargins(0, 0, 0, 0));
    EXPECT_EQ(ui.gridLayout->itemAtPosition(0, 0)->widget(), ui.sp_main);
    EXPECT_EQ(ui.sp_main->orientation(), Qt::Horizontal);
    ASSERT_EQ(ui.sp_main->count(), 2);
    EXPECT_EQ(ui.sp_main->widget(0), ui.w_main);
    EXPECT_EQ(ui.sp_main->widget(1), ui.w_stacked);
    // Both panes ask for spare height, but only the left one asks for spare width; the settings
    // side is content with its preferred width.
    EXPECT_EQ(ui.w_main->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(ui.w_main->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(ui.w_stacked->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
    EXPECT_EQ(ui.w_stacked->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    EXPECT_EQ(ui.w_main->minimumSize(), QSize(50, 50));
    EXPECT_EQ(ui.w_stacked->minimumSize(), QSize(50, 50));
    ASSERT_EQ(ui.w_stacked->count(), 2);
    EXPECT_EQ(ui.w_stacked->widget(0), ui.page);
    EXPECT_EQ(ui.w_stacked->widget(1), ui.page_2);
    EXPECT_EQ(ui.w_main->layout(), nullptr) << "the main window puts the MDI area there";
}

TEST_F(MainWindowFormTest, ActionsWithTextsShortcutsTipsIconsAndChecks)
{
    for (const ActionRow& row : kActions) {
        // All rows share the same checks, so the name in the trace is what tells which action
        // failed.
        SCOPED_TRACE(row.name);
        QAction* a = ui.*(row.action);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->objectName(), QLatin1String(row.name));
        // Being a direct child of the window is also what the count after the loop relies on.
        EXPECT_EQ(a->parent(), &window);
        EXPECT_EQ(a->text(), QLatin1String(row.text));
        // An empty string makes an empty key sequence, so rows without a shortcut check that the
        // action has none.
        EXPECT_EQ(a->shortcut(), QKeySequence(QLatin1String(row.shortcut)));
        // Without a tool tip of its own an action returns one that Qt derives from its text with
        // the dots removed: "Colors..." becomes "Colors".
        if (*row.toolTip)
            EXPECT_EQ(a->toolTip(), QLatin1String(row.toolTip));
        else
            EXPECT_FALSE(a->toolTip().contains(QLatin1String("..."))) << "Qt's own, from the text";
        // Both lines decode the one number: -1 gives false and false, 0 gives true and false, 1
        // gives true and true.
        EXPECT_EQ(a->isCheckable(), row.check >= 0);
        EXPECT_EQ(a->isChecked(), row.check == 1);
        EXPECT_TRUE(a->isEnabled()) << "the main window disables what needs a window";
        if (*row.icon) {
            // A QIcon made from a file name is not null even if the file is missing, so the file
            // itself is checked too.
            EXPECT_TRUE(QFile::exists(QLatin1String(row.icon)));
            ASSERT_FALSE(a->icon().isNull());
            const QImage shown = a->icon().pixmap(32, 32).toImage();
            // Rendering the expected file at the same size and comparing pixels catches an action
            // that carries another action's icon.
            EXPECT_EQ(shown, QIcon(QLatin1String(row.icon)).pixmap(32, 32).toImage());
            // For a full 32 by 32 picture, 1024 pixels, these two limits mean at least 154 visible
            // pixels and at least one that is fully transparent.
            EXPECT_GT(coverage(shown), 0.15) << "something is drawn";
            EXPECT_LT(coverage(shown), 1.0) << "on a transparent ground";
        } else {
            EXPECT_TRUE(a->icon().isNull());
        }
    }
    // Only direct children count; the menus' own title actions and separators belong to the menus
    // and would spoil the number.
    EXPECT_EQ(window.findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly).size(),
              int(sizeof kActions / sizeof kActions[0]));
}

TEST_F(MainWindowFormTest, MenusInBarOrderWithTheirEntries)
{
    // Unlike kActions this table holds the menu pointers themselves, which exist only after
    // setupUi(), so it is built inside the test.
    const struct {
        QMenu* menu;
        const char* name;
        const char* title;
        QStringList entries;
    } menus[] = {
        {ui.menuFile, "menuFile", "File",
         {"actionLoadSettings", "actionSaveSettings", "-", "actionExitNoSave", "actionExit"}},
        {ui.menuSensor, "menuSensor", "Sensor", {"action_ReadApp", "-"}},
        {ui.menuInfo, "menuInfo", "Info", {"actionProperties", "actionRead_Info", "actionSelfTest"}},
        {ui.menuMeasurement, "menuMeasurement", "Measurement",
         {"actionMeasStart", "actionMeasStop", "-", "actionMeasDefault", "-"}},
        {ui.menuProcessing, "menuProcessing", "Data Processing", {}},
        {ui.menuSettings, "menuSettings", "Configure", {"actionConfiguration", "actionColors"}},
        {ui.menuView, "menuView", "Window",
         {"actionCopyToClipboard", "actionSaveImage", "actionHardcopy", "actionDataSave", "-", "actionTile",
          "actionCascade", "-", "actionToolBar", "actionSettings", "actionLog"}},
        {ui.menuHelp, "menuHelp", "Help", {"actionAbout"}},
    };
    const QList<QAction*> bar = ui.menubar->actions();
    // Stops here on any other number, because the loop uses the same index for the bar and the
    // table without a check.
    ASSERT_EQ(bar.size(), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(menus[i].name);
        EXPECT_EQ(bar[i]->menu(), menus[i].menu);
        EXPECT_EQ(menus[i].menu->objectName(), QLatin1String(menus[i].name));
        EXPECT_EQ(menus[i].menu->title(), QLatin1String(menus[i].title));
        EXPECT_EQ(menus[i].menu->parent(), ui.menubar);
        EXPECT_EQ(entries(menus[i].menu), menus[i].entries);
    }
    // The window has not been shown, so this is the geometry set by the form and not one computed
    // by a layout.
    EXPECT_EQ(ui.menubar->geometry(), QRect(0, 0, 877, 21));
}

TEST_F(MainWindowFormTest, ShownWindowDrawsItsMenuBar)
{
    // Showing the window lays out the menu bar before it is grabbed.
    window.show();
    const QImage bar = ui.menubar->grab().toImage();
    ASSERT_FALSE(bar.isNull());
    // The menu titles leave more than one colour in the bar.
    const QRgb ground = bar.pixel(bar.width() - 1, bar.height() / 2);
    // The ground colour comes from the right end of the middle row, beyond the titles, and the
    // left half of that row is compared with it. In a bar 877 pixels wide the ground is pixel 876
    // and pixels 0 to 437 are counted.
    int differing = 0;
    for (int x = 0; x < bar.width() / 2; ++x)
        differing += bar.pixel(x, bar.height() / 2) != ground;
    EXPECT_GT(differing, 10);
}

TEST(MainWindowIcons, AboutBoxLogo)
{
    // A plain TEST has no fixture to register the resources, so it does so itself.
    kvnInitResources();
    const QImage logo(QStringLiteral(":/new/prefix1/VK_Logo.png"));
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(64, 64));
}
