/*
 * Checks small form widgets by what they expose and what they paint. The captions and the headline
 * are judged by their properties, their style sheet text and the size the sheet gives them; the
 * sheets are compared as whole strings, so a change to a widget's sheet has to be made here too.
 * The rich-text button is judged by grabbed images: redColumns reduces a grab to the horizontal
 * extent of its red text, and the bevel test compares a plain and a rich button pixel for pixel.
 */
#include "foundation/applicationstylesheet.h"
#include "foundation/qheadline.h"
#include "foundation/qleftcollabel.h"
#include "foundation/qspacerlabel.h"
#include "foundation/qtrichtextpushbutton.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QGridLayout>
#include <QMenu>
#include <QVariant>
#include <QImage>
#include <QPixmap>

namespace {

TEST(LabelWidgets, LeftColumnCaptionTakesWidthsTwoToSixtyFour)
{
    QLeftColLabel label;
    EXPECT_EQ(label.minWidthEm(), 7);
    EXPECT_EQ(label.alignment(), Qt::AlignRight | Qt::AlignVCenter);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("QLeftColLabel { min-width: 7em; min-height: 1em; padding: 3px; }"));
    // The nearest values outside the range, then zero and a negative one. A refused width leaves
    // the old 7 in place; it is not moved to the nearest limit of 2 or 64.
    for (int bad : {1, 65, 0, -3}) {
        label.setProperty("minWidthEm", bad);
        EXPECT_EQ(label.minWidthEm(), 7) << bad;
    }
    label.setProperty("minWidthEm", 2);
    EXPECT_EQ(label.minWidthEm(), 2);
    label.setProperty("minWidthEm", 64);
    EXPECT_EQ(label.styleSheet(), QStringLiteral("QLeftColLabel { min-width: 64em; min-height: 1em; padding: 3px; }"));
}

TEST(LabelWidgets, LeftColumnCaptionReservesItsWidth)
{
    QWidget form;
    auto* grid = new QGridLayout(&form);
    auto* label = new QLeftColLabel(&form);
    label->setText(QStringLiteral("Hi"));
    grid->addWidget(label, 0, 0);
    form.adjustSize();
    // 7em of the label's font, far wider than its text.
    EXPECT_GE(label->width(), 7 * label->fontMetrics().height() - 2);
}

TEST(LabelWidgets, SpacerLabelHasNoHeight)
{
    QSpacerLabel label;
    label.setText(QStringLiteral("invisible"));
    EXPECT_EQ(label.styleSheet(),
              QStringLiteral("QSpacerLabel { min-width: 7em; min-height: 0; max-height: 0; padding-right: 3px; "
                             "padding-left: 3px; padding-top: 0px; padding-bottom: 0px; }"));
    label.setMinWidthEm(65);
    EXPECT_EQ(label.minWidthEm(), 7);
    label.setMinWidthEm(10);
    EXPECT_EQ(label.minWidthEm(), 10);
    // The label is never shown, so the max-height of its sheet reaches maximumHeight() only
    // through this explicit polish.
    label.ensurePolished();
    EXPECT_EQ(label.maximumHeight(), 0);
}

TEST(LabelWidgets, HeadLineScalesOnlyItsStartSize)
{
    QHeadLine head;
    // Adding 0.5 before the cut to int rounds to the nearest pixel: a factor of 1.1 gives 17.6 and
    // so 18.
    const int scaled = int(screenScaleFactor() * 16 + 0.5);
    EXPECT_EQ(head.fontSize(), scaled);
    EXPECT_EQ(head.alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_EQ(head.styleSheet(), QStringLiteral("QHeadLine { font-size: %1px; min-height: 1em; }").arg(scaled));
    head.setProperty("fontSize", 1);
    head.setProperty("fontSize", 65);
    EXPECT_EQ(head.fontSize(), scaled);
    // A size set later is taken in pixels as it stands, whatever the screen factor is.
    head.setProperty("fontSize", 24);
    EXPECT_EQ(head.fontSize(), 24);
    head.ensurePolished();
    EXPECT_EQ(head.font().pixelSize(), 24);
}

// Columns of the image that hold pure-red text pixels.
QPair<int, int> redColumns(const QImage& img)
{
    // Start values that no pixel can produce: an image without red comes back as {width, -1}, with
    // right below left, which callers test for before they use the columns.
    int left = img.width(), right = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 80 && c.blue() < 80) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
    return {left, right};
}

TEST(RichTextButton, ShowsHtmlInsteadOfPlainText)
{
    QtRichTextPushButton button;
    button.setText(QStringLiteral("plain"));
    EXPECT_FALSE(button.isRichText());
    // Red sets the text apart from the bevel, so that redColumns finds the letters alone.
    button.setHtml(QStringLiteral("<span style='color:#ff0000'>P<sub>1</sub></span>"));
    EXPECT_TRUE(button.isRichText());
    EXPECT_TRUE(button.text().isEmpty());
    button.resize(120, 40);
    const QImage img = button.grab().toImage();
    const QPair<int, int> cols = redColumns(img);
    // This must stop the test: without red text the pair is {120, -1}, whose mean of 59.5 lies
    // within 3 of the expected 59, so the position check alone would pass.
    ASSERT_GE(cols.second, cols.first) << "no red text drawn";
    // Centred about half the width less one pixel.
    const double centre = (cols.first + cols.second) / 2.0;
    EXPECT_NEAR(centre, 120 / 2 - 1, 3.0);
}

TEST(RichTextButton, IconShiftsTheTextRight)
{
    QtRichTextPushButton plain, withIcon;
    for (QtRichTextPushButton* b : {&plain, &withIcon}) {
        b->setHtml(QStringLiteral("<span style='color:#ff0000'>MMM</span>"));
        b->resize(160, 40);
    }
    QPixmap icon(16, 16);
    icon.fill(Qt::blue);
    withIcon.setIcon(QIcon(icon));
    withIcon.setIconSize(QSize(16, 16));
    // Both buttons have the same HTML and size, so the first red columns differ only by the icon's
    // shift: at width 160 the centre goes from 79 to 90, which is 11 columns.
    const QPair<int, int> a = redColumns(plain.grab().toImage());
    const QPair<int, int> b = redColumns(withIcon.grab().toImage());
    ASSERT_GE(a.second, a.first);
    ASSERT_GE(b.second, b.first);
    // From width/2 - 1 to width/2 + 16/2 + 2.
    EXPECT_NEAR(b.first - a.first, 8 + 3, 1);
}

// Behind the HTML the bevel is the toolkit's own: with no HTML to show,
// the button looks exactly like a plain push button without a caption, in
// every state the bevel shows.
TEST(RichTextButton, BevelIsAPlainButtonsInEveryState)
{
    struct State {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing, and by taking
        // the base class one entry serves both buttons.
        void (*apply)(QPushButton&);
    };
    const State states[] = {
        {"idle", [](QPushButton&) {}},
        {"flat", [](QPushButton& b) { b.setFlat(true); }},
        {"checked", [](QPushButton& b) { b.setCheckable(true); b.setChecked(true); }},
        {"down", [](QPushButton& b) { b.setDown(true); }},
        {"flat and down", [](QPushButton& b) { b.setFlat(true); b.setDown(true); }},
        {"default", [](QPushButton& b) { b.setDefault(true); }},
        {"auto default", [](QPushButton& b) { b.setAutoDefault(true); }},
        {"disabled", [](QPushButton& b) { b.setEnabled(false); }},
        {"with menu", [](QPushButton& b) { b.setMenu(new QMenu(&b)); }},
        {"with icon", [](QPushButton& b) {
             QPixmap icon(16, 16);
             icon.fill(Qt::blue);
             b.setIcon(QIcon(icon));
         }},
    };
    // Inside a dialog a push button is auto default from the start, which can change its bevel, so
    // the states are compared in both surroundings.
    for (const bool inDialog : {false, true}) {
        for (const State& state : states) {
            // A dialog each: a dialog has only one default button.
            QDialog plainDialog, richDialog;
            QPushButton plain(inDialog ? &plainDialog : nullptr);
            QtRichTextPushButton rich(inDialog ? &richDialog : nullptr);
            rich.setHtml(QString());
            // The cast gives the braced list one element type; with two different pointer types
            // the loop would not compile.
            for (QPushButton* b : {&plain, static_cast<QPushButton*>(&rich)}) {
                state.apply(*b);
                b->resize(120, 40);
            }
            EXPECT_EQ(rich.grab().toImage(), plain.grab().toImage())
                << state.name << (inDialog ? " in a dialog" : "");
        }
    }
}

} // namespace
