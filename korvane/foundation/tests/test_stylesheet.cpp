/*
 * Builds the application style sheet under different colour sets, brightness values and window
 * colours, and checks it as text, as loadable images and as painted pixels. The sheet takes no
 * arguments: it reads the colour state that all CColorRepository objects share, so a test sets a
 * colour through one object and then builds the sheet again. The text checks split the sheet into
 * rules and address them by position, which ties them to the order of the rules. The last tests
 * give the sheet to real widgets, to look at the pixels and at what Qt reports while parsing.
 */
#include "foundation/applicationstylesheet.h"
#include "foundation/ccolorrepository.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QVBoxLayout>

namespace {

class StyleSheetTest : public ::testing::Test {
protected:
    // Colour set, brightness and user colours outlive the object that set them, so they are reset
    // on both sides of a test; otherwise one test's colours would reach the next.
    void SetUp() override { CColorRepository::resetSharedState(); }
    void TearDown() override { CColorRepository::resetSharedState(); }

    struct ParsedRule {
        QString selectors;
        QString body;
    };

    // Splits at each closing brace, which works because the sheet's rules do not nest. The
    // position in the list is the rule's position in the sheet, the number the tests use as an
    // index.
    static QList<ParsedRule> rules(const QString& sheet)
    {
        QList<ParsedRule> out;
        for (const QString& part : sheet.split(QLatin1Char('}'), Qt::SkipEmptyParts)) {
            if (part.trimmed().isEmpty())
                continue;
            const int brace = part.indexOf(QLatin1Char('{'));
            out.append({part.left(brace).trimmed(), part.mid(brace + 1).trimmed()});
        }
        return out;
    }

    // Scales as the sheet does, so the expected lengths hold on a screen of any density.
    static QString px(int n) { return QString::number(scaledStyleLength(n, screenScaleFactor())) + "px"; }

    // A User set equal to set 0 but with the given window colour.
    static void useWindowColour(const QColor& c)
    {
        CColorRepository repo;
        // The order matters: set 0 must be current when it is copied, and the user set must be
        // current before its colour 26 is replaced. The local object may go afterwards, as the
        // colours stay in the shared state.
        repo.setColorSet(0);
        repo.copyPresetToUserColors();
        repo.setColorSet(CColorRepository::UserSet);
        repo.setUserColor(26, c);
    }

    CColorRepository repo;
};

TEST_F(StyleSheetTest, HasAllRulesInOrder)
{
    const QList<ParsedRule> r = rules(buildApplicationStyleSheet());
    // A rule added or removed changes this count and shifts the fixed indexes used here and in the
    // other tests, such as 12 for QMdiArea.
    ASSERT_EQ(r.size(), 163);
    EXPECT_EQ(r[0].selectors, QStringLiteral("QWidget"));
    EXPECT_EQ(r[0].body, QStringLiteral("background: #ffffff;"));
    EXPECT_EQ(r[74].selectors, QStringLiteral("QPushButton, QtRichTextPushButton"));
    EXPECT_EQ(r[87].selectors, QStringLiteral("QToolButton[expanding=\"true\"]"));
    EXPECT_EQ(r[162].selectors, QStringLiteral("QSlider::handle:horizontal:disabled"));
    // States come after the plain rule they override.
    QStringList order;
    for (const ParsedRule& p : r)
        order << p.selectors;
    EXPECT_LT(order.indexOf("QPushButton, QtRichTextPushButton"),
              order.indexOf("QPushButton:hover, QtRichTextPushButton:hover"));
    EXPECT_LT(order.indexOf("QLineEdit, QTextEdit"), order.indexOf("QLineEdit:hover"));
    EXPECT_LT(order.indexOf("QToolButton"), order.indexOf("QToolButton[expanding=\"true\"]"));
    for (const ParsedRule& p : r) {
        EXPECT_FALSE(p.body.contains(QLatin1Char('$'))) << p.selectors.toStdString();
        EXPECT_TRUE(p.body.endsWith(QLatin1Char(';'))) << p.selectors.toStdString();
    }
    EXPECT_FALSE(buildApplicationStyleSheet().contains(QLatin1Char('\n')));
}

TEST_F(StyleSheetTest, ColoursComeFromTheRepositoryAdjusted)
{
    repo.setColorSet(1);
    const QString dark = buildApplicationStyleSheet();
    const QList<ParsedRule> r = rules(dark);
    EXPECT_EQ(r[0].body, QStringLiteral("background: #4c4c4c;"));
    // The shade is derived from the window colour, 76 in each channel here, and the same shade
    // returns with alpha 80 in rule 76.
    const QColor shade = QColor(76, 76, 76).lighter(110);
    EXPECT_EQ(r[12].body, QStringLiteral("background: %1;").arg(shade.name()));   // QMdiArea
    EXPECT_TRUE(r[76].body.contains(
        QStringLiteral("rgba(%1,%2,%3,80)").arg(shade.red()).arg(shade.green()).arg(shade.blue())));
    EXPECT_TRUE(r[32].body.contains(QStringLiteral("rgba(13,70,143,30)")));   // menu bar item selected

    repo.setBrightness(30);
    const QString brighter = buildApplicationStyleSheet();
    EXPECT_NE(brighter, dark);
    // Brightness 30 corresponds to lighter(130), applied to the set's own colour.
    EXPECT_EQ(rules(brighter)[0].body,
              QStringLiteral("background: %1;").arg(QColor(76, 76, 76).lighter(130).name()));

    // The print palette of another accessor never reaches the sheet.
    CColorRepository printer;
    printer.setPrintMode(true);
    EXPECT_EQ(buildApplicationStyleSheet(), brighter);
}

TEST_F(StyleSheetTest, ScaledLengthsFollowTheScreen)
{
    struct Row {
        double factor;
        int k[8];
    };
    // Each row holds the results for lengths 2 to 9, so length n is at k[n - 2]. Halves round up:
    // 3 at 1.5 is 4.5 and gives 5, while 5 at 1.25 is 6.25 and gives 6.
    const Row table[] = {
        {1.0, {2, 3, 4, 5, 6, 7, 8, 9}},
        {1.25, {3, 4, 5, 6, 8, 9, 10, 11}},
        {1.5, {3, 5, 6, 8, 9, 11, 12, 14}},
        {2.0, {4, 6, 8, 10, 12, 14, 16, 18}},
    };
    for (const Row& row : table)
        for (int n = 2; n <= 9; ++n)
            EXPECT_EQ(scaledStyleLength(n, row.factor), row.k[n - 2]) << row.factor << " " << n;

    const QList<ParsedRule> r = rules(buildApplicationStyleSheet());
    EXPECT_EQ(r[9].body, QStringLiteral("background: #e8e8e8; width: %1; height: %1;").arg(px(3)));
    EXPECT_EQ(r[155].body, QStringLiteral("border: 1px solid #aeb5bb; background: #e8e8e8; min-height: %1;").arg(px(9)));
    EXPECT_TRUE(r[31].body.startsWith(QStringLiteral("padding: %1 %2 %1 %2;").arg(px(2), px(8))));
}

TEST_F(StyleSheetTest, ScaleFactorIsTheFirstScreensLogicalDpi)
{
    ASSERT_FALSE(QGuiApplication::screens().isEmpty());
    // 96 dpi is factor 1, so a screen of 120 dpi gives 1.25.
    EXPECT_DOUBLE_EQ(screenScaleFactor(), QGuiApplication::screens().first()->logicalDotsPerInch() / 96.0);
}

TEST_F(StyleSheetTest, IconVariantAndShadeFollowTheWindowValue)
{
    // 130 is the lowest window value that still counts as light: it gets the b icons and a shade
    // 110 darker. One step down, at 129, both switch to the w icons and a lighter shade.
    useWindowColour(QColor::fromHsv(200, 40, 130));
    QString sheet = buildApplicationStyleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("arrow-down-b.svg")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("-w.svg")));
    EXPECT_EQ(rules(sheet)[12].body,
              QStringLiteral("background: %1;").arg(QColor::fromHsv(200, 40, 130).darker(110).name()));

    useWindowColour(QColor::fromHsv(200, 40, 129));
    sheet = buildApplicationStyleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("arrow-down-w.svg")));
    EXPECT_FALSE(sheet.contains(QStringLiteral("-b.svg")));
    EXPECT_EQ(rules(sheet)[12].body,
              QStringLiteral("background: %1;").arg(QColor::fromHsv(200, 40, 129).lighter(110).name()));
}

TEST_F(StyleSheetTest, EveryImageOfTheSheetIsAResource)
{
    QStringList urls;
    // Set 0 has a light window and set 1 a dark one, so together they name the icons of both inks.
    for (int set : {0, 1}) {
        repo.setColorSet(set);
        const QRegularExpression re(QStringLiteral("url\\(([^)]*)\\)"));
        auto it = re.globalMatch(buildApplicationStyleSheet());
        while (it.hasNext())
            urls << it.next().captured(1);
    }
    urls.removeDuplicates();
    EXPECT_EQ(urls.size(), 17);   // the float button and eight icons in two inks
    for (const QString& u : urls) {
        // A path that is not in the resources, or a format no image plugin can read, gives a null
        // image.
        const QImage img(u);
        EXPECT_FALSE(img.isNull()) << u.toStdString();
    }
    const QImage undock(QStringLiteral(":/Stylesheet/undock.png"));
    EXPECT_EQ(undock.size(), QSize(22, 22));
    EXPECT_EQ(undock.format(), QImage::Format_Indexed8);
}

TEST_F(StyleSheetTest, IconsDrawInTheirInk)
{
    for (const char* letter : {"b", "w"}) {
        // The conversion gives a format with alpha, so the corner can be checked as fully
        // transparent and the centre for its ink.
        const QImage img = QImage(QStringLiteral(":/svg/Stylesheet/circle-%1.svg").arg(QLatin1String(letter)))
                               .convertToFormat(QImage::Format_ARGB32);
        ASSERT_FALSE(img.isNull());
        const QColor centre = img.pixelColor(img.width() / 2, img.height() / 2);
        EXPECT_EQ(centre.name(), QLatin1String(letter) == QLatin1String("b") ? "#101010" : "#f0f0f0");
        EXPECT_EQ(img.pixelColor(0, 0).alpha(), 0);
    }
}

TEST_F(StyleSheetTest, LcdBlockFlatOrGradient)
{
    repo.setColorSet(1);
    const QString flat = lcdPanelStyleSheet(QStringLiteral("QFrame"), true);
    EXPECT_EQ(flat, QStringLiteral("QFrame { background-color: #081528; border: 2 solid #bcbcc8; border-radius: 8px; }"));
    // The flat colour becomes the first stop of a diagonal gradient, and the plain
    // background-color must then be gone.
    const QString gradient = lcdPanelStyleSheet(QStringLiteral("QFrame"), false);
    EXPECT_TRUE(gradient.contains(QStringLiteral(
        "qlineargradient(x1:0, y1:0, x2:1, y2:1, stop: 0.0 #081528, stop: 1.0 #030911)")));
    EXPECT_FALSE(gradient.contains(QStringLiteral("background-color: #081528;")));
    EXPECT_FALSE(flat.contains(QStringLiteral("gradient")));
}

TEST_F(StyleSheetTest, WidgetsShowTheSheetsColours)
{
    QWidget w;
    w.setStyleSheet(buildApplicationStyleSheet());
    auto* layout = new QVBoxLayout(&w);
    auto* button = new QPushButton(QStringLiteral("Go"), &w);
    auto* check = new QCheckBox(QStringLiteral("On"), &w);
    check->setChecked(true);
    layout->addWidget(button);
    layout->addWidget(check);
    w.resize(200, 120);
    // grab() also lays out the widget, which is never shown, so the geometry used below is valid
    // only after this line.
    const QImage img = w.grab().toImage();

    // Four pixels in from the left at half height: past the border and clear of the centred label.
    // The point is multiplied by the pixel ratio because the image is in device pixels.
    const QPoint inButton = button->geometry().topLeft() + QPoint(4, button->height() / 2);
    EXPECT_EQ(img.pixelColor(inButton * img.devicePixelRatio()).name(), QStringLiteral("#d3dce0"));
    EXPECT_EQ(img.pixelColor(w.width() - 2, w.height() - 2).name(), QStringLiteral("#ffffff"));

    // The checked box shows the selection colour with the dark tick on it.
    const QRect box(check->geometry().topLeft(), QSize(check->height(), check->height()));
    // sel counts pixels of exactly the selection colour, ink the dark ones of the tick. The low
    // bounds leave room for smoothed edges.
    int sel = 0, ink = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            sel += c.name() == QStringLiteral("#91d9f8");
            ink += c.value() < 80;
        }
    EXPECT_GT(sel, 4);
    EXPECT_GT(ink, 4);
}

// Global because a Qt message handler is a plain function and cannot capture a list.
QStringList g_messages;

void collectMessages(QtMsgType, const QMessageLogContext&, const QString& text)
{
    g_messages << text;
}

TEST_F(StyleSheetTest, QtParsesTheWholeSheet)
{
    for (int set = 0; set < 5; ++set) {
        repo.setColorSet(set);
        g_messages.clear();
        // The handler is put back before the expectations run, so it collects only what the
        // widgets in the block below cause, their destruction included.
        const QtMessageHandler previous = qInstallMessageHandler(collectMessages);
        {
            QWidget w;
            w.setStyleSheet(buildApplicationStyleSheet());
            auto* layout = new QVBoxLayout(&w);
            layout->addWidget(new QPushButton(QStringLiteral("Push")));
            layout->addWidget(new QCheckBox(QStringLiteral("Check")));
            w.show();
            QApplication::processEvents();
            w.grab();
            QFrame lcd;
            lcd.setStyleSheet(lcdPanelStyleSheet(QStringLiteral("QFrame"), false));
            lcd.grab();
        }
        qInstallMessageHandler(previous);
        // Qt reports a sheet it cannot read as a warning that contains "parse"; other messages are
        // let through.
        for (const QString& m : g_messages)
            EXPECT_FALSE(m.contains(QStringLiteral("parse"), Qt::CaseInsensitive)) << m.toStdString();
    }
}

} // namespace
