/*
 * Checks the line number strip and the current line highlight of the code editor. The strip's
 * width must follow the digits of the line count, and the text area must start where the strip
 * ends. Colours come from the shared colour repository, so a test selects its set before it makes
 * the editor, and the fixture resets the repository around each test. The painting test shows the
 * editor and counts pixels in a picture of the strip.
 */
#include "foundation/ccolorrepository.h"
#include "foundation/codeeditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>

namespace {

class CodeEditorTest : public ::testing::Test {
protected:
    void SetUp() override { CColorRepository::resetSharedState(); }
    void TearDown() override { CColorRepository::resetSharedState(); }

    static int expectedWidth(const CodeEditor& e, int digits)
    {
        // One width of '9' for each digit and 10 pixels besides: 100 lines need three digits, so
        // three widths and 10.
        return digits * e.fontMetrics().horizontalAdvance(QLatin1Char('9')) + 10;
    }

    static QString lines(int n)
    {
        QStringList l;
        for (int i = 0; i < n; ++i)
            l << QStringLiteral("line %1").arg(i + 1);
        return l.join(QLatin1Char('\n'));
    }
};

TEST_F(CodeEditorTest, NumberAreaGrowsWithTheDigits)
{
    CodeEditor editor;
    EXPECT_EQ(editor.lineNumberAreaWidth(), expectedWidth(editor, 1));
    editor.setPlainText(lines(9));
    EXPECT_EQ(editor.lineNumberAreaWidth(), expectedWidth(editor, 1));
    editor.setPlainText(lines(10));
    EXPECT_EQ(editor.lineNumberAreaWidth(), expectedWidth(editor, 2));
    editor.setPlainText(lines(100));
    EXPECT_EQ(editor.lineNumberAreaWidth(), expectedWidth(editor, 3));
    EXPECT_EQ(editor.viewport()->geometry().left(), editor.contentsRect().left() + expectedWidth(editor, 3));
    EXPECT_EQ(editor.lineNumberArea()->sizeHint(), QSize(expectedWidth(editor, 3), 0));
}

TEST_F(CodeEditorTest, CurrentLineHighlightFollowsTheWindowColour)
{
    struct Case {
        int set;
        int value;
    };
    // Set 0 has a white window (value 255) and set 1 a dark one (value 76), so the highlight is
    // seen going darker, to 240, and lighter, to 91.
    for (const Case c : {Case{0, 240}, Case{1, 91}}) {
        CColorRepository().setColorSet(c.set);
        CodeEditor editor;
        editor.setPlainText(lines(3));
        const QList<QTextEdit::ExtraSelection> sel = editor.extraSelections();
        ASSERT_EQ(sel.size(), 1) << c.set;
        EXPECT_EQ(sel[0].format.background().color().value(), c.value) << c.set;
        EXPECT_TRUE(sel[0].format.property(QTextFormat::FullWidthSelection).toBool());
        EXPECT_FALSE(sel[0].cursor.hasSelection());
    }
}

TEST_F(CodeEditorTest, ReadOnlyEditorHasNoHighlight)
{
    CodeEditor editor;
    editor.setReadOnly(true);
    editor.setPlainText(lines(3));
    // Called directly, since a read-only editor must stay without a highlight even when asked for
    // one.
    editor.highlightCurrentLine();
    EXPECT_TRUE(editor.extraSelections().isEmpty());
}

TEST_F(CodeEditorTest, PaintsNumbersInTheRepositoryColours)
{
    CColorRepository().setColorSet(1);   // dark window, light text
    CodeEditor editor;
    editor.setPlainText(lines(30));
    editor.resize(300, 200);
    editor.show();
    QApplication::processEvents();
    QWidget* area = editor.lineNumberArea();
    EXPECT_EQ(area->width(), editor.lineNumberAreaWidth());
    EXPECT_EQ(area->height(), editor.contentsRect().height());
    const QImage img = area->grab().toImage();
    int background = 0, text = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            // Each comparison adds 0 or 1. The background must match exactly, while digits count
            // by brightness, because smoothed edges blend the two colours.
            background += c == QColor(76, 76, 76);
            text += c.value() > 180;
        }
    EXPECT_GT(background, img.width() * img.height() / 2);
    EXPECT_GT(text, 20);

    // Scrolled down, the strip shows later numbers: its top row changes.
    const QImage top = area->grab(QRect(0, 0, area->width(), 20)).toImage();
    // A plain text edit scrolls by lines, so 10 brings block 10 to the top; blocks count from 0,
    // which makes it the line numbered 11.
    editor.verticalScrollBar()->setValue(10);
    QApplication::processEvents();
    EXPECT_NE(area->grab(QRect(0, 0, area->width(), 20)).toImage(), top);
    EXPECT_EQ(editor.cursorForPosition(QPoint(2, 2)).blockNumber(), 10);
}

} // namespace
