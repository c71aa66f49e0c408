#include "foundation/codeeditor.h"

#include "foundation/ccolorrepository.h"

#include <QPainter>
#include <QTextBlock>

#include <cmath>

namespace {

// Colour slots of the repository.
constexpr int kWindowSlot = 26;   // "App.Background.Window"
constexpr int kTextSlot = 30;     // "App.Text"

// Room on each side of the widest number: the numbers end this far left of
// the text.
constexpr int kNumberMargin = 5;

// The line under the cursor stands out from the window by one step of
// brightness: darker on a light window, lighter on a dark one.
QColor currentLineColour()
{
    const QColor window = CColorRepository().getColor(kWindowSlot, true);
    const int step = window.value() >= 128 ? -15 : 15;
    return QColor::fromHsv(window.hsvHue(), window.hsvSaturation(), window.value() + step);
}

} // namespace

CodeEditor::CodeEditor(QWidget* parent)
    : QPlainTextEdit(parent)
    , m_lineNumberArea(new LineNumberArea(this))
{
    connect(this, &QPlainTextEdit::blockCountChanged, this, &CodeEditor::updateLineNumberAreaWidth);
    connect(this, &QPlainTextEdit::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &QPlainTextEdit::cursorPositionChanged, this, &CodeEditor::highlightCurrentLine);
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

int CodeEditor::lineNumberAreaWidth()
{
    m_lineNumberArea->setFont(font());
    const int digits = int(std::log10(double(std::max(blockCount(), 1)))) + 1;
    return digits * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 2 * kNumberMargin;
}

void CodeEditor::updateLineNumberAreaWidth(int)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEditor::updateLineNumberArea(const QRect& rect, int dy)
{
    // A scroll moves the numbers with the text; any other change repaints
    // the rows beside the text that changed.
    if (dy != 0)
        m_lineNumberArea->scroll(0, dy);
    else
        m_lineNumberArea->update(QRect(0, rect.top(), m_lineNumberArea->width(), rect.height()));
    // The whole view changed: the count of digits may have changed with it.
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    // The strip runs down the left of the frame's inside, in the room the
    // viewport margin keeps free.
    QRect strip = contentsRect();
    strip.setWidth(lineNumberAreaWidth());
    m_lineNumberArea->setGeometry(strip);
}

void CodeEditor::highlightCurrentLine()
{
    // A script shown read-only is not being edited: no line to point out.
    if (isReadOnly()) {
        setExtraSelections({});
        return;
    }
    QTextEdit::ExtraSelection line;
    line.cursor = textCursor();
    line.cursor.clearSelection();
    line.format.setBackground(currentLineColour());
    line.format.setProperty(QTextFormat::FullWidthSelection, true);
    setExtraSelections({line});
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent* event)
{
    const CColorRepository colours;
    const QRect dirty = event->rect();
    QPainter painter(m_lineNumberArea);
    painter.fillRect(dirty, colours.getColor(kWindowSlot, true));
    painter.setPen(colours.getColor(kTextSlot, true));

    // A block's rows on the strip run from its top down by its rounded
    // height; blocks lie edge to edge, so each top is the bottom before it.
    // Each block is measured when the walk reaches it, the one just below
    // the strip too: measuring lays a block out, and how wrapped text
    // scrolls depends on what is laid out.
    struct Rows {
        int top;
        int bottom;
    };
    const auto rowsOf = [this](const QTextBlock& block, int top) {
        return Rows{top, top + qRound(blockBoundingRect(block).height())};
    };
    const int numberWidth = m_lineNumberArea->width() - kNumberMargin;
    const int lineHeight = fontMetrics().height();
    QTextBlock block = firstVisibleBlock();
    Rows rows = rowsOf(block, qRound(blockBoundingGeometry(block).translated(contentOffset()).top()));
    for (; block.isValid() && rows.top <= dirty.bottom(); block = block.next(), rows = rowsOf(block, rows.bottom)) {
        if (block.isVisible() && rows.bottom >= dirty.top())
            painter.drawText(QRect(0, rows.top, numberWidth, lineHeight), Qt::AlignRight,
                             QString::number(block.blockNumber() + 1));
    }
}

LineNumberArea::LineNumberArea(CodeEditor* editor)
    : QWidget(editor)
    , m_editor(editor)
{
}

QSize LineNumberArea::sizeHint() const { return QSize(m_editor->lineNumberAreaWidth(), 0); }

void LineNumberArea::paintEvent(QPaintEvent* event) { m_editor->lineNumberAreaPaintEvent(event); }
