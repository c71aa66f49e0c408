// The script highlighter on a real document: which characters get which
// look, and the editor as a user sees it with a sample script.
#include "scripting/chighlighter.h"

#include "foundation/ccolorrepository.h"
#include "foundation/codeeditor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace {

// The look of one character: "b" bold, "i" italic, "sN" foreground colour
// slot N, joined by blanks; "" for plain text.
QString styleAt(const QTextBlock& block, int position)
{
    // Stays a default format when no range covers the position, which gives the empty string for
    // plain text.
    QTextCharFormat format;
    // Ranges are half-open: start 4 with length 2 covers 4 and 5. Where ranges overlap, the last
    // one in the list replaces the earlier format as a whole; nothing is merged.
    for (const QTextLayout::FormatRange& r : block.layout()->formats())
        if (position >= r.start && position < r.start + r.length)
            format = r.format;
    QStringList parts;
    if (format.fontWeight() == QFont::Bold)
        parts << QStringLiteral("b");
    if (format.fontItalic())
        parts << QStringLiteral("i");
    // An unset foreground still yields a brush with a colour, so without this test plain text
    // would be reported as coloured.
    if (format.hasProperty(QTextFormat::ForegroundBrush)) {
        const QColor c = format.foreground().color();
        QString slot = QStringLiteral("s?");
        // The slots are compared by colour value, looked up with the repository's current
        // settings. A colour that belongs to none of the five stays "s?", so a failed comparison
        // still shows that a colour was set.
        for (int s : {9, 10, 11, 13, 31})
            if (CColorRepository().getColor(s, true) == c)
                slot = QStringLiteral("s%1").arg(s);
        parts << slot;
    }
    return parts.join(QLatin1Char(' '));
}

// Resets the colour state around each test, because it is shared by the separate CColorRepository
// objects used here: one test changes the colour set and brightness, and styleAt() looks its
// colours up through temporaries of its own.
class HighlighterTest : public ::testing::Test
{
protected:
    void SetUp() override { CColorRepository::resetSharedState(); }
    void TearDown() override { CColorRepository::resetSharedState(); }
};

} // namespace

// Each row highlights one line in a fresh document and checks one word in it. Rows that share a
// line show which rule wins: in "var x = 10; // var again" the first "var" is a bold keyword, the
// second has only the comment's look.
TEST_F(HighlighterTest, RulesAndTheirOrder)
{
    struct Case {
        const char* line;
        const char* word;   // the characters looked at (first occurrence)
        // Counted from 0, so 1 means the second place where the word is found, even inside another
        // word.
        int occurrence;
        const char* style;
    };
    const Case cases[] = {
        // A declaration with a number and a comment that repeats the keyword.
        {"var x = 10; // var again", "var", 0, "b"},
        {"var x = 10; // var again", "10", 0, "s13"},
        {"var x = 10; // var again", "// var again", 0, "s31"},
        {"var x = 10; // var again", "var", 1, "s31"},
        // A keyword directly before "(" is a function name; with a blank it stays a keyword.
        {"for(i = 0; i < 3; ++i) {}", "for", 0, "i s10"},
        {"for (i = 0; i < 3; ++i) {}", "for", 0, "b"},
        {"while(x) {}", "while", 0, "i s10"},
        // Script API calls, double and single quotes.
        {"kvn.print(\"text\");", "print", 0, "i s10"},
        {"kvn.print(\"text\");", "kvn", 0, ""},
        {"kvn.print(\"text\");", "\"text\"", 0, ""},
        {"kvn.print('text');", "'text'", 0, "s11"},
        {"kvn.print('var 12');", "var 12", 0, "s11"},
        // Qt class names.
        {"var s = new QSettings;", "QSettings", 0, "b s9"},
        {"var s = Q + Qt;", "Q", 0, ""},
        {"var s = Q + Qt;", "Qt", 0, ""},
        {"QA1 QAb", "QAb", 0, "b s9"},
        // Values: digits inside a word stay plain.
        {"value2 = 3;", "value2", 0, ""},
        {"value2 = 3;", "2", 0, ""},
        {"value2 = 3;", "3", 0, "s13"},
        {"x = true || false || trueish;", "true", 0, "s13"},
        {"x = true || false || trueish;", "false", 0, "s13"},
        {"x = true || false || trueish;", "trueish", 0, ""},
        {"x = 1.5e3;", "1", 0, "s13"},
        {"x = 1.5e3;", "5e3", 0, ""},
        // Two slashes inside a single-quoted string start a comment.
        {"var u = 'http://host';", "'http:", 0, "s11"},
        {"var u = 'http://host';", "//host';", 0, "s31"},
        // The remaining keywords.
        {"function f(a) { return arguments.length; }", "function", 0, "b"},
        {"function f(a) { return arguments.length; }", "f", 1, "i s10"},
        {"function f(a) { return arguments.length; }", "return", 0, "b"},
        {"function f(a) { return arguments.length; }", "arguments", 0, "b"},
        {"var a = new Array; if (a) x; else y;", "Array", 0, "b"},
        {"var a = new Array; if (a) x; else y;", "if", 0, "b"},
        {"var a = new Array; if (a) x; else y;", "else", 0, "b"},
        {"switch (k) { case 1: break; }", "switch", 0, "b"},
        {"switch (k) { case 1: break; }", "case", 0, "b"},
        {"switch (k) { case 1: break; }", "break", 0, "b"},
        {"variable = forward;", "variable", 0, ""},
        {"variable = forward;", "forward", 0, ""},
    };
    for (const Case& c : cases) {
        // Declared before the highlighter, so at the end of each round the highlighter is
        // destroyed first, while its document still exists.
        QTextDocument document;
        CHighlighter highlighter(&document);
        const QString line = QString::fromUtf8(c.line);
        document.setPlainText(line);
        highlighter.rehighlight();   // the first pass would otherwise wait for the event loop
        const QString word = QString::fromUtf8(c.word);
        int at = -1;
        // Starting at -1 makes the first search begin at 0, and each further one begins just
        // behind the last hit. For the second "var" in "var x = 10; // var again" the hits are 0
        // and then 15.
        for (int k = 0; k <= c.occurrence; ++k)
            at = line.indexOf(word, at + 1);
        ASSERT_GE(at, 0) << c.line;
        // Checks the word character by character, so a range that begins late or ends early fails
        // too, with the position in the message.
        for (int i = at; i < at + word.size(); ++i)
            EXPECT_EQ(styleAt(document.firstBlock(), i), QLatin1String(c.style))
                << c.line << " / " << c.word << " at " << i;
    }
}

// The first line leaves a quote open and also holds two slashes. If either carried over, the
// second line would show string or comment colour instead of its own keyword and number.
TEST_F(HighlighterTest, NoStateCrossesALineEnd)
{
    QTextDocument document;
    CHighlighter highlighter(&document);
    document.setPlainText(QStringLiteral("x = 'open // not closed\nvar y = 1;"));
    highlighter.rehighlight();
    const QTextBlock second = document.firstBlock().next();
    // In "var y = 1;" position 0 is the keyword, 4 the plain name and 8 the number.
    EXPECT_EQ(styleAt(second, 0), QStringLiteral("b"));
    EXPECT_EQ(styleAt(second, 4), QString());
    EXPECT_EQ(styleAt(second, 8), QStringLiteral("s13"));
}

// The set and brightness have to be changed before the highlighter is constructed, as the test
// expects its formats to carry those colours.
TEST_F(HighlighterTest, ColoursFollowTheColourSetAtConstruction)
{
    CColorRepository colors;
    colors.setColorSet(1);
    colors.setBrightness(20);
    QTextDocument document;
    CHighlighter highlighter(&document);
    document.setPlainText(QStringLiteral("kvn.print('a'); // c"));
    // Asks for the ranges of the text directly, so no highlighting pass is needed. The three
    // ranges come in text order: print, the quoted 'a', then the comment.
    const QVector<QTextLayout::FormatRange> ranges = highlighter.formatRanges(document.firstBlock().text());
    ASSERT_EQ(ranges.size(), 3);
    EXPECT_EQ(ranges.at(0).format.foreground().color(), colors.getColor(10, true));
    EXPECT_EQ(ranges.at(1).format.foreground().color(), colors.getColor(11, true));
    EXPECT_EQ(ranges.at(2).format.foreground().color(), colors.getColor(31, true));
    // Guards the comparisons above: the colour in use must differ from this preset one, so they
    // are not met by an unchanged default.
    EXPECT_NE(colors.getColor(10, true), colors.presetColor(10, false));
}

// The editor with a sample script as a user sees it. Under Xvfb
// (QT_QPA_PLATFORM=xcb) the picture is written to KVN_SCREENSHOT_DIR.
TEST_F(HighlighterTest, ScreenshotOfAnEditorWithASampleScript)
{
    CodeEditor editor;
    CHighlighter highlighter(editor.document());
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(10);
    editor.setFont(font);
    // With wrapping on, a long line would fold and the horizontal scroll bar would stay at 0
    // whatever the width, so the check for fitting lines below would prove nothing.
    editor.setLineWrapMode(QPlainTextEdit::NoWrap);
    // The sample must contain something for each colour slot counted below. Slot 9 depends on
    // QObject in the last line alone, since QSettings there is part of the comment.
    editor.setPlainText(QStringLiteral(
        "// Level sweep: read the sensor and fill the panels\n"
        "var id = 1;\n"
        "kvn.defineDevice(id, 'WMX-Z81,810001');\n"
        "kvn.scpi(id, 'SENS:FREQ 1e9');\n"
        "function level(n) {\n"
        "    var sum = 0;\n"
        "    for (var i = 0; i < n; i++) {\n"
        "        sum += Number(kvn.scpi(id, 'READ?'));\n"
        "    }\n"
        "    return sum / n;\n"
        "}\n"
        "var values = new Array();\n"
        "while (values.length < 10) {\n"
        "    var p = level(4);\n"
        "    if (p > 0) values.push(kvn.toDbm(p));\n"
        "    else break;\n"
        "    kvn.sleep(100);\n"
        "}\n"
        "kvn.sendArrayToTrace(values.join(','), 'Sweep');\n"
        "kvn.sendScalarToNumericField(values[0], 'Level', 'dBm');\n"
        "var names = typeof QObject;   // QSettings stays grey in a comment\n"));
    editor.resize(640, 420);
    editor.show();
    // Lets the pending show, layout and first highlighting pass run before the picture is taken;
    // rehighlight() is not called here.
    QCoreApplication::processEvents();
    const QImage shot = editor.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    // Without the variable no file is written, but the checks below still run on the picture in
    // memory.
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/script_editor_highlighter.png")));
        // Made small, the editor scrolls instead of clipping.
        editor.resize(360, 200);
        QCoreApplication::processEvents();
        EXPECT_TRUE(editor.grab().toImage().save(dir + QStringLiteral("/script_editor_highlighter_small.png")));
        // Back to the first size, because the scroll bar checks below read the live editor and not
        // the picture.
        editor.resize(640, 420);
        QCoreApplication::processEvents();
    }
    // Every line fits; each colour of the rules shows up in the picture.
    EXPECT_EQ(editor.horizontalScrollBar()->maximum(), 0);
    EXPECT_EQ(editor.verticalScrollBar()->maximum(), 0);
    for (int slot : {9, 10, 11, 13, 31}) {
        const QColor want = CColorRepository().getColor(slot, true);
        int hits = 0;
        for (int y = 0; y < shot.height(); ++y)
            for (int x = 0; x < shot.width(); ++x) {
                const QColor c = shot.pixelColor(x, y);
                // Smoothed glyph edges blend with the background, so near colours count as well:
                // differences of 10, 10 and 10 add up to 30 and count, 20, 10 and 10 reach 40 and
                // do not.
                if (qAbs(c.red() - want.red()) + qAbs(c.green() - want.green()) + qAbs(c.blue() - want.blue()) < 40)
                    ++hits;
            }
        EXPECT_GT(hits, 20) << "colour slot " << slot;
    }
}
