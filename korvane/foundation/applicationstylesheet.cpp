/*
 * Turns a fixed table of rules into one Qt style sheet, with colours taken from the colour
 * repository and lengths scaled to the screen. buildApplicationStyleSheet() works out a value for
 * each colour token, then sends the declarations of every rule through expand(), which swaps the
 * $tokens for those values and gets pixel lengths from the screen's dpi. The text is only
 * returned, so applying it is up to the caller, and it holds the colours and scale of the moment
 * it was built. The LCD panels get a separate small sheet set directly on their frames, and
 * setStyleProperty() makes a single widget follow rules that depend on a property.
 */
#include "foundation/applicationstylesheet.h"

#include "foundation/ccolorrepository.h"
#include "resources/kvnresources.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QStyle>
#include <QWidget>



namespace {

// One style sheet rule, kept as two string literals. Only the declarations go through expand();
// the selectors are copied to the sheet as they stand, so a $token there would stay unreplaced.
// Declarations are written without a closing "; ", because buildApplicationStyleSheet() adds one
// after the last of them.
struct Rule {
    const char* selectors;
    const char* declarations;   // "; "-separated, with $tokens
};

// The order matters: a later rule overrides an earlier one of equal weight.
const Rule kRules[] = {
    {"QWidget",
     "background: $window"}, // 1
    {"QFrame",
     "margin: 0px; padding: 0px; border: 1px solid $border; background: transparent"}, // 2
    {"QStackedWidget",
     "margin: 0px; padding: 0px; border: none; background: transparent"}, // 3
    {"QScrollArea",
     "margin: 0px; padding: 0px; border: none; background: transparent"}, // 4
    {"QLabel",
     "margin: 0px; padding: 0px; border: none; background: transparent; color: $text"}, // 5
    {"QLabel:disabled",
     "color: $textoff"}, // 6
    {"QSplashScreen, QFrame#frameProgress",
     "background: none"}, // 7
    {"QGroupBox",
     "margin-top: 0.7em; border: 1px solid $border; color: $text; background: none"}, // 8
    {"QGroupBox::title",
     "padding: 0 $d3 0 $d3; subcontrol-origin: margin; subcontrol-position: top center"}, // 9
    {"QMainWindow::separator",
     "background: $shade; width: $d3; height: $d3"}, // 10
    {"QMainWindow::separator:hover",
     "background: $bordersel"}, // 11
    {"QMdiSubWindow",
     "background-color: $window"}, // 12
    {"QMdiArea",
     "background: $shade"}, // 13
    {"QStatusBar",
     "border: 1px solid $shade; border-right-style: none; border-left-style: none; border-bottom-style: none; color: $text; background: $window"}, // 14
    {"QStatusBar::item",
     "background: transparent"}, // 15
    {"QToolBar",
     "border: none; background: $shade; spacing: $d3"}, // 16
    {"QToolBar .QWidget",
     "background: transparent"}, // 17
    {"QDockWidget",
     "color: $text; border: 1px solid $shade; titlebar-normal-icon: url(:/Stylesheet/undock.png)"}, // 18
    {"QDockWidget::title",
     "text-align: left; background: $shade; padding-left: $d5"}, // 19
    {"QDockWidget::close-button, QDockWidget::float-button",
     "border: 1px solid transparent; background: $shade; padding: 0"}, // 20
    {"QDockWidget::close-button:hover, QDockWidget::float-button:hover",
     "background: $bordersel"}, // 21
    {"QDockWidget::close-button:pressed, QDockWidget::float-button:pressed",
     "padding: 1px -1px -1px 1px"}, // 22
    {"QProgressBar",
     "border: 1px solid $border; color: $text; text-align: center; background-color: $window"}, // 23
    {"QProgressBar::chunk",
     "width: $d3; background-color: $sel"}, // 24
    {"QSplitter",
     "border: none"}, // 25
    {"QSplitter::handle",
     "background-color: $shade"}, // 26
    {"QSplitter::handle:horizontal",
     "width: $d5; image: url(:/svg/Stylesheet/splitterv-$ic.svg)"}, // 27
    {"QSplitter::handle:horizontal:hover",
     "background: $bordersel"}, // 28
    {"QSplitter::handle:vertical",
     "height: $d5; image: url(:/svg/Stylesheet/splitter-$ic.svg)"}, // 29
    {"QSplitter::handle:vertical:hover",
     "background: $bordersel"}, // 30
    {"QMenuBar",
     "padding: $d2 $d2 $d2 $d4; border: 1px solid $shade; color: $text; background: $window"}, // 31
    {"QMenuBar::item",
     "padding: $d2 $d8 $d2 $d8; spacing: 1em; color: $text; background: transparent"}, // 32
    {"QMenuBar::item:selected",
     "border: 1px solid $bordersel; background: $selA30"}, // 33
    {"QMenuBar::item:disabled",
     "color: $textoff; background: $shade"}, // 34
    {"QMenu",
     "border: 1px solid $shade; color: $text; background-color: $window"}, // 35
    {"QMenu::item",
     "margin: $d2; padding: $d2 2em $d2 2em; border: 1px solid transparent; color: $text; background-color: transparent"}, // 36
    {"QMenu::item:selected",
     "border-color: $bordersel; background: $selA30"}, // 37
    {"QMenu::item:disabled",
     "color: $textoff"}, // 38
    {"QMenu::separator",
     "height: $d2; margin-left: 2em; margin-right: $d4; background: $shade"}, // 39
    {"QMenu::icon:checked",
     "border: 1px solid $bordersel; background: $selA30; top: 1px; right: 1px; bottom: 1px; left: 1px"}, // 40
    {"QMenu::indicator",
     "height: 1em; width: 1em"}, // 41
    {"QMenu::indicator:non-exclusive:checked",
     "border-image: url(:/svg/Stylesheet/checkmark-32-$ic.svg)"}, // 42
    {"QMenu::indicator:exclusive:checked",
     "border-image: url(:/svg/Stylesheet/checkmark-32-$ic.svg)"}, // 43
    {"QListWidget, QRadioButton, QTreeWidget, QCheckBox",
     "color: $text; background: transparent"}, // 44
    {"QListWidget:disabled, QRadioButton:disabled, QTreeWidget:disabled, QCheckBox:disabled",
     "color: $textoff"}, // 45
    {"QListWidget::item:selected:active",
     "background: $sel"}, // 46
    {"QListWidget::item:selected:!active",
     "background: $shade"}, // 47
    {"QListWidget::indicator:exclusive, QRadioButton::indicator",
     "width: 1em; height: 1em; border: 1px solid $border; border-radius: 0.5em"}, // 48
    {"QListWidget::indicator:exclusive:checked, QRadioButton::indicator:checked",
     "margin: 1px 1px 1px 1px; border: 1px solid $border; background: $sel; image: url(:/svg/Stylesheet/circle-$ic.svg)"}, // 49
    {"QListWidget::indicator:exclusive:checked:disabled, QRadioButton::indicator:checked:disabled",
     "background: $shade"}, // 50
    {"QListWidget::indicator:exclusive:checked:hover, QRadioButton::indicator:checked:hover",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $sel"}, // 51
    {"QListWidget::indicator:exclusive:checked:pressed, QRadioButton::indicator:checked:pressed",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $sel"}, // 52
    {"QListWidget::indicator:exclusive:unchecked, QRadioButton::indicator:unchecked",
     "margin: 1px 1px 1px 1px; border: 1px solid $border; background: $window"}, // 53
    {"QListWidget::indicator:exclusive:unchecked:disabled, QRadioButton::indicator:unchecked:disabled",
     "background: $shade"}, // 54
    {"QListWidget::indicator:exclusive:unchecked:hover, QRadioButton::indicator:unchecked:hover",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $sel"}, // 55
    {"QListWidget::indicator:exclusive:unchecked:pressed, QRadioButton::indicator:unchecked:pressed",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $window"}, // 56
    {"QTreeWidget::indicator, QListWidget::indicator, QCheckBox::indicator",
     "width: 1em; height: 1em"}, // 57
    {"QTreeWidget::indicator:checked, QListWidget::indicator:checked, QCheckBox::indicator:checked",
     "margin: 1px 1px 1px 1px; border: 1px solid $border; background: $sel; image: url(:/svg/Stylesheet/checkmark-32-$ic.svg)"}, // 58
    {"QTreeWidget::indicator:checked:disabled, QListWidget::indicator:disabled, QCheckBox::indicator:checked:disabled",
     "background: $shade"}, // 59
    {"QTreeWidget::indicator:checked:hover, QListWidget::indicator:checked:hover, QCheckBox::indicator:checked:hover",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $sel"}, // 60
    {"QTreeWidget::indicator:checked:pressed, QListWidget::indicator:checked:pressed, QCheckBox::indicator:checked:pressed",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel"}, // 61
    {"QTreeWidget::indicator:unchecked, QListWidget::indicator:unchecked, QCheckBox::indicator:unchecked",
     "margin: 1px 1px 1px 1px; border: 1px solid $border; background: $window"}, // 62
    {"QTreeWidget::indicator:unchecked:disabled, QListWidget::indicator:unchecked:disabled, QCheckBox::indicator:unchecked:disabled",
     "background: $shade"}, // 63
    {"QTreeWidget::indicator:unchecked:hover, QListWidget::indicator:unchecked:hover, QCheckBox::indicator:unchecked:hover",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel; background: $sel"}, // 64
    {"QTreeWidget::indicator:unchecked:pressed, QListWidget::indicator:unchecked:pressed, QCheckBox::indicator:unchecked:pressed",
     "margin: 1px 1px 1px 1px; border: 1px solid $bordersel"}, // 65
    {"QTabWidget::pane",
     "border: 1px solid $border"}, // 66
    {"QTabWidget::tab-bar",
     "left: 0px"}, // 67
    {"QTabBar::tab",
     "border: 0px solid $border; padding: $d4; border-bottom-color: $border; padding-left: $d8; padding-right: $d8; background: $shade; color: $text"}, // 68
    {"QTabBar::tab:disabled",
     "color: $textoff"}, // 69
    {"QTabBar::tab:hover",
     "background-color: $sel; border-color: $bordersel"}, // 70
    {"QTabBar::tab:selected",
     "background-color: $sel; border-color: $bordersel; border-bottom-color: $border"}, // 71
    {"QTabBar::scroller",
     "width: 1em"}, // 72
    {"QTabBar QToolButton",
     "border: 1px solid $bordersel; border-width: 2px; background-color: $window; min-height: 1px"}, // 73
    {"QTabBar QToolButton:disabled",
     "background-color: $window; min-height: 1px"}, // 74
    {"QPushButton, QtRichTextPushButton",
     "padding: $d3 1em $d3 1em; border: 1px solid $border; color: $text; background-color: $button; image-position: left; text-align: center"}, // 75
    {"QPushButton:checked, QPushButton:pressed, QtRichTextPushButton:checked, QtRichTextPushButton:pressed",
     "border: 1px solid $bordersel; background-color: $sel"}, // 76
    {"QPushButton:disabled, QtRichTextPushButton:disabled",
     "color: $textoff; background: $shadeA80"}, // 77
    {"QPushButton:flat, QtRichTextPushButton:flat",
     "border: none"}, // 78
    {"QPushButton:hover, QtRichTextPushButton:hover",
     "background-color: $sel; border: 1px solid $bordersel"}, // 79
    {"QMessageBox QPushButton",
     "margin: 1px 1px 1px 1px; padding: $d3 1em $d3 1em; border: 1px solid $border; color: $text; background-color: $button; image-position: left; text-align: center"}, // 80
    {"QMessageBox QPushButton:pressed",
     "border: 1px solid $bordersel; background-color: $sel"}, // 81
    {"QMessageBox QPushButton:hover",
     "margin: 0px; background-color: $sel; border: 1px solid $bordersel"}, // 82
    {"QToolButton",
     "padding: $d2; border: none; color: $text; background-color: transparent"}, // 83
    {"QToolButton:checked, QToolButton:pressed",
     "border: 1px solid $bordersel; background-color: $bordersel; background: $selA80"}, // 84
    {"QToolButton:disabled",
     "background-color: $textoff; background: $shadeA80"}, // 85
    {"QToolButton:flat",
     "border: none"}, // 86
    {"QToolButton:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 87
    {"QToolButton[expanding=\"true\"]",
     "padding: $d2; border: none; color: $text; background-color: $button; border-image: url(:/svg/Stylesheet/arrow-right-$ic.svg)"}, // 88
    {"QToolButton:checked[expanding=\"true\"], QToolButton:pressed[expanding=\"true\"]",
     "color: $text; border-image: url(:/svg/Stylesheet/arrow-down-$ic.svg); background-color: $button"}, // 89
    {"QToolButton:disabled[expanding=\"true\"]",
     "background-color: $textoff; background: $shadeA80"}, // 90
    {"QToolButton:flat[expanding=\"true\"]",
     "border: none"}, // 91
    {"QToolButton:hover[expanding=\"true\"]",
     "border: 1px solid $bordersel; background-color: $sel"}, // 92
    {"QLineEdit, QTextEdit",
     "padding: $d2; border: 1px solid $border; color: $text; background: $textbg; selection-background-color: $textoff"}, // 93
    {"QPlainTextEdit",
     "padding: $d2; border: 1px solid $border; color: $text; background: $textbg; selection-background-color: $textoff"}, // 94
    {"QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled",
     "color: $textoff; background: $shade"}, // 95
    {"QLineEdit:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 96
    {"QTextEdit:hover, QPlainTextEdit:hover",
     "border: 1px solid $bordersel"}, // 97
    {"QSpinBox, QDoubleSpinBox, QTimeEdit, QDateTimeEdit",
     "padding: $d2; padding-right: 1em; border: 1px solid $border; color: $text; background: $textbg; selection-background-color: $textoff"}, // 98
    {"QSpinBox:disabled, QDoubleSpinBox:disabled, QTimeEdit:disabled",
     "color: $textoff; background: $shade"}, // 99
    {"QSpinBox:hover, QDoubleSpinBox:hover, QTimeEdit:hover",
     "border: 1px solid $bordersel"}, // 100
    {"QSpinBox::up-button, QDoubleSpinBox::up-button, QTimeEdit::up-button",
     "border: none; background: transparent; subcontrol-origin: border; subcontrol-position: top right; width: 1em"}, // 101
    {"QSpinBox::up-button:hover, QDoubleSpinBox::up-button:hover, QTimeEdit::up-button:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 102
    {"QSpinBox::down-button, QDoubleSpinBox::down-button, QTimeEdit::down-button",
     "border: none; background: transparent; subcontrol-origin: border; subcontrol-position: bottom right; width: 1em"}, // 103
    {"QSpinBox::down-button:hover, QDoubleSpinBox::down-button:hover, QTimeEdit::down-button:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 104
    {"QSpinBox::up-arrow, QDoubleSpinBox::up-arrow, QTimeEdit::up-arrow",
     "width: $d7; height: $d7; border-image: url(:/svg/Stylesheet/arrow-up-$ic.svg)"}, // 105
    {"QSpinBox::down-arrow, QDoubleSpinBox::down-arrow, QTimeEdit::down-arrow",
     "width: $d7; height: $d7; border-image: url(:/svg/Stylesheet/arrow-down-$ic.svg)"}, // 106
    {"QHeaderView",
     "border: 1px solid $border; border-top-style: none; border-right-style: none; border-left-style: none; background-color: $shade"}, // 107
    {"QHeaderView::section",
     "padding-left: $d4; padding-right: $d4; padding-top: $d4; padding-bottom: $d4; border: 1px solid $border; border-top-style: none; border-bottom-style: none; color: $text; background-color: $shade"}, // 108
    {"QHeaderView::down-arrow",
     "border-image: url(:/svg/Stylesheet/arrow-down-$ic.svg)"}, // 109
    {"QHeaderView::up-arrow",
     "border-image: url(:/svg/Stylesheet/arrow-up-$ic.svg)"}, // 110
    {"QTableWidget, QTableView",
     "border: 1px solid $border; color: $text; background: $window; alternate-background-color: $window"}, // 111
    {"QTableWidget::item, QTableView::item",
     "border: 1px solid $border; color: $text; background: $window"}, // 112
    {"QTableWidget::item:alternate, QTableView::item:alternate",
     "background: $shade"}, // 113
    {"QTableWidget::item:hover, QTableView::item:hover",
     "border: 1px solid $bordersel; color: $text; background: $sel"}, // 114
    {"QTableWidget::item:selected, QTableView::item:selected",
     "border: 1px solid $bordersel; color: $text; background: $sel"}, // 115
    {"QTableWidget::item:disabled, QTableView::item:disabled",
     "border: 1px solid $border; color: $textoff; background: $shade"}, // 116
    {"QTableCornerButton::section",
     "background: $shade"}, // 117
    {"QListView, QListWidget, QTreeView, QTreeWidget",
     "border: 1px solid $border; color: $text; background: $window; alternate-background-color: $window"}, // 118
    {"QListView::item, QListWidget::item, QTreeView::item, QTreeWidget::item",
     "color: $text; background: $window"}, // 119
    {"QListView::item:alternate, QListWidget::item:alternate, QTreeView::item:alternate, QTreeWidget::item:alternate",
     "background: $shade"}, // 120
    {"QListView::item:hover, QListWidget::item:hover, QTreeWidget::item:hover, QTreeView::item:hover",
     "border: 1px solid $bordersel; color: $text; background: $sel"}, // 121
    {"QListView::item:selected, QListWidget::item:selected, QTreeView::item:selected, QTreeWidget::item:selected",
     "border: 1px solid $bordersel; color: $text; background: $sel"}, // 122
    {"QTreeView::branch, QTreeWidget::branch",
     "color: $text; background: $window"}, // 123
    {"QTreeView::item:disabled, QTreeWidget::item:disabled",
     "color: $textoff; background: $shade"}, // 124
    {"QTreeView::branch:open:has-children:!has-siblings, QTreeView::branch:open:has-children:has-siblings, QTreeWidget::branch:open:has-children:!has-siblings, QTreeWidget::branch:open:has-children:has-siblings",
     "border: 2px solid transparent; image: url(:/svg/Stylesheet/arrow-down-$ic.svg)"}, // 125
    {"QTreeView::branch:has-children:!has-siblings:closed, QTreeView::branch:closed:has-children:has-siblings, QTreeWidget::branch:has-children:!has-siblings:closed, QTreeWidget::branch:closed:has-children:has-siblings",
     "border: 2px solid transparent; image: url(:/svg/Stylesheet/arrow-right-$ic.svg)"}, // 126
    {"QScrollBar:horizontal",
     "padding: 0px 1em 0px 1em; border: 0px solid $border; background: $shade"}, // 127
    {"QScrollBar:vertical",
     "padding: 1em 0px 1em 0px; border: 0px solid $border; background: $shade"}, // 128
    {"QScrollBar::handle:horizontal",
     "border: 0px solid $border; background: $button; min-width: 1em"}, // 129
    {"QScrollBar::handle:vertical",
     "background: $button; border: 0px solid $border; min-height: 1em"}, // 130
    {"QScrollBar::handle:hover",
     "border: 0px solid $bordersel; background-color: $sel"}, // 131
    {"QScrollBar::add-page, QScrollBar::sub-page",
     "background: transparent"}, // 132
    {"QScrollBar::add-line, QScrollBar::sub-line",
     "border: 0px solid $border; subcontrol-origin: margin; background-color: $shade"}, // 133
    {"QScrollBar::add-line:hover, QScrollBar::sub-line:hover",
     "border: 0px solid $bordersel; background-color: $sel"}, // 134
    {"QScrollBar::add-line:horizontal",
     "width: 1em; subcontrol-origin: margin; subcontrol-position: right"}, // 135
    {"QScrollBar::sub-line:horizontal",
     "width: 1em; subcontrol-origin: margin; subcontrol-position: left"}, // 136
    {"QScrollBar::add-line:vertical",
     "height: 1em; subcontrol-origin: margin; subcontrol-position: bottom"}, // 137
    {"QScrollBar::sub-line:vertical",
     "height: 1em; subcontrol-origin: margin; subcontrol-position: top"}, // 138
    {"QScrollBar::left-arrow:horizontal",
     "border-image: url(:/svg/Stylesheet/arrow-left-$ic.svg)"}, // 139
    {"QScrollBar::right-arrow:horizontal",
     "border-image: url(:/svg/Stylesheet/arrow-right-$ic.svg)"}, // 140
    {"QScrollBar::up-arrow:vertical",
     "border-image: url(:/svg/Stylesheet/arrow-up-$ic.svg)"}, // 141
    {"QScrollBar::down-arrow:vertical",
     "border-image: url(:/svg/Stylesheet/arrow-down-$ic.svg)"}, // 142
    {"QComboBox",
     "padding: 2px 1em 2px 2px; border: 1px solid $border; background: $textbg; color: $text"}, // 143
    {"QComboBox:disabled",
     "color: $textoff"}, // 144
    {"QComboBox:editable",
     "padding: 2px 3px 2px 3px; background: $textbg"}, // 145
    {"QComboBox:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 146
    {"QComboBox::drop-down",
     "subcontrol-origin: padding; subcontrol-position: top right; border-left-width: 0px; border-left-color: $border; border-left-style: solid"}, // 147
    {"QComboBox::drop-down:editable",
     "background-color: $button"}, // 148
    {"QComboBox:!editable:on, QComboBox::drop-down:editable:on",
     "background-color: $sel"}, // 149
    {"QComboBox::down-arrow",
     "width: 1em; border: 1px solid transparent; image: url(:/svg/Stylesheet/arrow-down-$ic.svg)"}, // 150
    {"QComboBox::down-arrow:on",
     "top: 0px; left: 0px"}, // 151
    {"QComboBox::indicator",
     "padding: 0px 0px 0px 3px; background-color: transparent; height: 1em; width: 1em"}, // 152
    {"QComboBox::indicator:checked",
     "border-image: url(:/svg/Stylesheet/checkmark-32-$ic.svg)"}, // 153
    {"QComboBox::icon",
     "padding: 0px 0px 0px 3px; background-color: transparent; height: 1em; width: 1em"}, // 154
    {"QComboBox QAbstractItemView",
     "padding: 3px 3px 3px 3px; border: 1px solid $border; color: $text; background: $window; selection-background-color: $bordersel; outline: none"}, // 155
    {"QSlider::groove:horizontal",
     "border: 1px solid $border; background: $shade; min-height: $d9"}, // 156
    {"QSlider::handle:horizontal",
     "margin-top: -2px; margin-bottom: -2px; border: 1px solid $border; background: $button; width: $d6"}, // 157
    {"QSlider::handle:horizontal:hover",
     "border: 1px solid $bordersel; background-color: $sel"}, // 158
    {"QSlider::sub-page:horizontal",
     "border: 1px solid $border; background: $button; min-height: $d9"}, // 159
    {"QSlider::add-page:horizontal",
     "border: 1px solid $border; background: $button; min-height: $d9"}, // 160
    {"QSlider::sub-page:horizontal:disabled",
     "background: $shade; border-color: $border"}, // 161
    {"QSlider::add-page:horizontal:disabled",
     "background: $shade; border-color: $border"}, // 162
    {"QSlider::handle:horizontal:disabled",
     "border: 1px solid $border; background: $shade"}, // 163
};

// Writes a colour as a style sheet rgba() value with an alpha of its own; the alpha of c itself is
// not used. Alpha is on Qt's scale of 0 to 255, so 30 is roughly 12 % opaque and 80 roughly 31 %.
QString rgbaText(const QColor& c, int alpha)
{
    // The numbers are joined by commas without spaces. This matters to
    // buildApplicationStyleSheet(), which splits the expanded declarations at "; ": no token value
    // may contain that separator.
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// Gives the text for a "$d" token: n is a length at 96 dpi, the result whole pixels on the current
// screen. With 120 dpi the factor is 1.25, so "$d3" becomes 3.75, rounded to "4px".
QString scaledLength(int n)
{
    // The scale is asked for anew at each length token, not cached, so a sheet built after a
    // change of dpi gets the new lengths, while one built earlier keeps its old ones.
    return QString::number(scaledStyleLength(n, screenScaleFactor())) + QStringLiteral("px");
}

// Replaces every "$name" by its value; names run over letters and digits.
QString expand(const char* text, const QHash<QString, QString>& tokens)
{
    // The table text is decoded as Latin-1, one character per byte, so rules have to keep to that
    // character set; UTF-8 sequences would come out as several characters.
    const QString in = QLatin1String(text);
    QString out;
    // The extra 64 characters leave room for values longer than their token names. It is only a
    // guess to save reallocations: the string still grows when a rule needs more.
    out.reserve(in.size() + 64);
    for (int i = 0; i < in.size(); ++i) {
        // Text outside a token is copied unchanged, so fixed lengths such as "1px" or "0.7em" in
        // the table are not scaled here; only "$d" lengths are.
        if (in[i] != QLatin1Char('$')) {
            out += in[i];
            continue;
        }
        // Finds the end of the name: j stops at the first character that is neither letter nor
        // digit, or at the end of the text. The longest run wins, so "$selA30" is looked up as
        // "selA30" and not as "sel" followed by "A30", and in "arrow-up-$ic.svg" the dot ends the
        // name "ic".
        int j = i + 1;
        while (j < in.size() && in[j].isLetterOrNumber())
            ++j;
        // The name without its "$". It is empty when no letter or digit follows the "$"; the
        // lookup below then finds nothing and the "$" drops out of the result.
        const QString name = in.mid(i + 1, j - i - 1);
        // A length token is "d" and exactly one digit, so the table can ask for 0 to 9 only.
        // "$d10" has a three-character name, goes to the hash instead and, not being there,
        // expands to nothing. The same holds for a misspelt colour token: value() returns an empty
        // string without any warning, leaving a declaration such as "color: " with no value.
        if (name.size() == 2 && name[0] == QLatin1Char('d') && name[1].isDigit())
            out += scaledLength(name[1].digitValue());
        else
            out += tokens.value(name);
        // Leaves i on the last character of the name, since the loop's ++i then moves to the first
        // one after it. For "$d3;" with "$" at 0, j ends at 3 and i becomes 2, so the next round
        // copies the ";". Without this step the letters of the name would be copied after its
        // value.
        i = j - 1;
    }
    return out;
}

} // namespace

// The ratio of the screen's logical dpi to 96, by which style lengths grow: 96 dpi gives 1.0, 144
// dpi gives 1.5. Where no usable dpi can be had it falls back to 1.0, so lengths then stay as the
// table states them.
double screenScaleFactor()
{
    // Screens belong to QGuiApplication, so they are asked for only if the application object is
    // one. The cast gives null both when there is no application object yet and when it is a plain
    // QCoreApplication, as in a console program.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return 1.0;
    // The first screen of the list decides for the whole sheet. Windows on another screen with a
    // different dpi get the same pixel lengths.
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty() || !screens.first())
        return 1.0;
    const double dpi = screens.first()->logicalDotsPerInch();
    // A dpi of zero or less would give lengths of zero or below, so it counts as unknown.
    return dpi > 0.0 ? dpi / 96.0 : 1.0;
}

// Scales a length and rounds it to whole pixels. It takes the factor as a parameter instead of
// reading the screen, so the result depends on its arguments alone.
int scaledStyleLength(int n, double factor)
{
    // The cast cuts off the fraction, so adding 0.5 first rounds to the nearest pixel, halves
    // upwards: 5 at 1.5 is 7.5, plus 0.5 is 8. This holds for lengths that are not negative; the
    // cast cuts towards zero, so -2 at 1.0 would become -1. A small length at a small factor can
    // end as 0.
    return int(n * factor + 0.5);
}

// Fills the token table from the repository's colours, then writes the rules one after another as
// "selectors { declarations; } ". Every $name used in kRules, apart from the "$d" lengths, needs
// an entry in this table; a new token has to be added here as well as in the rule. After a change
// of colours or dpi the sheet must be built and applied again.
QString buildApplicationStyleSheet()
{
    // The rules name their images by ":/" paths, which Qt looks up in the compiled-in resources.
    // Those have to be registered by the time the sheet is applied, or the arrows and check marks
    // would be missing.
    initStyleSheetResources();
    const CColorRepository repo;
    const QColor window = repo.presetColor(26, true);
    // The shade is set off from the window colour by a tenth, towards dark on a light window and
    // towards light on a dark one. value() is the HSV value from 0 to 255, the largest of red,
    // green and blue: a grey of 240 drops to about 218, a grey of 40 rises to 44. lighter()
    // multiplies the value, so for a pure black window the shade stays black too.
    const QColor shade = window.value() >= 130 ? window.darker(110) : window.lighter(110);
    // Kept as a colour, like window and shade, because it is used twice: as an opaque name and,
    // further down, with an alpha.
    const QColor sel = repo.presetColor(29, true);

    QHash<QString, QString> tokens;
    // name() writes "#rrggbb" and leaves out any alpha. The see-through variants are therefore
    // tokens of their own, made by rgbaText().
    tokens.insert(QStringLiteral("window"), window.name());
    tokens.insert(QStringLiteral("shade"), shade.name());
    tokens.insert(QStringLiteral("button"), repo.presetColor(27, true).name());
    tokens.insert(QStringLiteral("textbg"), repo.presetColor(28, true).name());
    tokens.insert(QStringLiteral("sel"), sel.name());
    tokens.insert(QStringLiteral("text"), repo.presetColor(30, true).name());
    tokens.insert(QStringLiteral("textoff"), repo.presetColor(31, true).name());
    tokens.insert(QStringLiteral("border"), repo.presetColor(32, true).name());
    tokens.insert(QStringLiteral("bordersel"), repo.presetColor(33, true).name());
    // The number in these token names repeats the alpha passed beside it. The name is plain text
    // to expand(), so a changed alpha needs a changed name here and in the rules, or the two will
    // no longer agree.
    tokens.insert(QStringLiteral("selA30"), rgbaText(sel, 30));
    tokens.insert(QStringLiteral("selA80"), rgbaText(sel, 80));
    tokens.insert(QStringLiteral("shadeA80"), rgbaText(shade, 80));
    // Picks the icon set by a letter in the file name: with a window value of 200
    // "arrow-down-$ic.svg" becomes "arrow-down-b.svg", with 40 it becomes "arrow-down-w.svg". The
    // limit of 130 is the same as for the shade, so icons and shades switch together; change both
    // at once. An icon used with $ic must exist in the resources under both letters.
    tokens.insert(QStringLiteral("ic"), window.value() >= 130 ? QStringLiteral("b") : QStringLiteral("w"));

    QString sheet;
    // Room for the whole sheet up front, so that the many small appends below need few
    // reallocations. It is no limit on the size.
    sheet.reserve(32 * 1024);
    // The rules are written in table order, which Qt uses to settle conflicts between selectors of
    // equal weight. Sorting or grouping them here would change the look.
    for (const Rule& rule : kRules) {
        sheet += QLatin1String(rule.selectors);
        sheet += QStringLiteral(" { ");
        // Tokens are replaced before the text is split, so the pieces are finished declarations.
        // Each gets "; " after it, the last one too: "border: none" for QSplitter ends up as
        // "QSplitter { border: none; } ".
        const QString decl = expand(rule.declarations, tokens);
        for (const QString& d : decl.split(QStringLiteral("; "))) {
            sheet += d;
            sheet += QStringLiteral("; ");
        }
        sheet += QStringLiteral("} ");
    }
    return sheet;
}

// Makes a one-rule sheet for the given selector from three colours of the repository. It does not
// pass through expand(), so $tokens have no meaning here and the corner radius stays at 8 pixels
// whatever the screen's dpi.
QString lcdPanelStyleSheet(const QString& selector, bool flat)
{
    const CColorRepository repo;
    const QString lcd1 = repo.presetColor(23, true).name();
    const QString lcd2 = repo.presetColor(24, true).name();
    const QString grid = repo.presetColor(25, true).name();
    // Flat panels are filled with the first colour alone. Otherwise the fill runs from the first
    // colour at the top left corner to the second at the bottom right; the coordinates 0 and 1 are
    // fractions of the box, so the gradient stretches with the panel.
    const QString background = flat
        ? lcd1
        : QStringLiteral("qlineargradient(x1:0, y1:0, x2:1, y2:1, stop: 0.0 %1, stop: 1.0 %2)").arg(lcd1, lcd2);
    // The three strings go to a single arg() call, which replaces all markers in one pass. A "%1"
    // inside the selector would thus be left alone, whereas chained calls would take it for a
    // marker.
    return QStringLiteral("%1 { background-color: %2; border: 2 solid %3; border-radius: 8px; }")
        .arg(selector, background, grid);
}

// Gives all the frames the same panel look and tells whether at least one of them had to change;
// for an empty list the answer is false. The frames are used without a check, so none may be null.
// The sheet replaces whatever sheet a frame had of its own.
bool showLcdPanels(std::initializer_list<QWidget*> frames, bool flat)
{
    // Built once for all frames, from the colours as they are now, so calling this again after a
    // colour change updates the panels. In Qt a "QFrame" selector also matches subclasses and
    // applies to children of the widget, so a QLabel inside such a frame is styled by it as well
    // unless it has a rule that overrides this one.
    const QString sheet = lcdPanelStyleSheet(QStringLiteral("QFrame"), flat);
    bool changed = false;
    for (QWidget* frame : frames) {
        // Setting a sheet makes Qt work out the style of the frame and its children again, even
        // for the same text. Comparing first makes repeated calls cheap when nothing has changed.
        if (frame->styleSheet() != sheet) {
            frame->setStyleSheet(sheet);
            changed = true;
        }
    }
    return changed;
}

// Lets callers register the resources without building a sheet. buildApplicationStyleSheet() calls
// it at every build, so kvnInitResources() has to stand being run more than once.
void initStyleSheetResources()
{
    kvnInitResources();
}

// Sets a property that style rules select on, such as [expanding="true"] for QToolButton, and
// makes the widget take on the rules that now match. Qt does not match such selectors again by
// itself when a property changes, so setProperty() alone would leave the old look. Only the given
// widget is polished again here, not its children.
void setStyleProperty(QWidget* widget, const char* name, const QVariant& value)
{
    // The property is set before the polishing below, which reads it to find the matching rules.
    widget->setProperty(name, value);
    // A widget that has not been polished yet needs no more than the property: its first
    // polishing, before it is shown, will find the new value.
    if (widget->testAttribute(Qt::WA_WState_Polished)) {
        // The order matters: unpolish() drops what the style had set up for the old rules, then
        // polish() applies those that match now.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        // Sizes the widget keeps from its former style go too.
        QEvent changed(QEvent::StyleChange);
        // sendEvent() handles the event before it returns and does not take ownership, so the
        // event may live on the stack. postEvent() would need one allocated with new.
        QCoreApplication::sendEvent(widget, &changed);
        // The new rules may bring other padding or borders and so another size hint; this tells
        // the parent layout to ask for it again.
        widget->updateGeometry();
    }
}
