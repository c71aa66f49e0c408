/*
 * Declares a text editor and the strip beside it that shows line numbers. The strip asks the
 * editor for its width and hands its paint events back to it, while the editor places and scrolls
 * it.
 */
#ifndef KVN_FOUNDATION_CODEEDITOR_H
#define KVN_FOUNDATION_CODEEDITOR_H

#include <QPlainTextEdit>

class LineNumberArea;

// Plain-text editor with line numbers and a highlighted current line, in the
// colours of the colour repository.
class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT
public:
    explicit CodeEditor(QWidget* parent = nullptr);

    void lineNumberAreaPaintEvent(QPaintEvent* event);
    int lineNumberAreaWidth();
    LineNumberArea* lineNumberArea() const { return m_lineNumberArea; }

protected:
    void resizeEvent(QResizeEvent* event) override;

public slots:
    // The argument is ignored: the width comes from the current block count, so callers may pass
    // 0.
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(const QRect& rect, int dy);

private:
    // A child widget of the editor, deleted with it by Qt.
    LineNumberArea* m_lineNumberArea;
};

class LineNumberArea : public QWidget
{
    Q_OBJECT
public:
    explicit LineNumberArea(CodeEditor* editor);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CodeEditor* m_editor;
};

#endif
