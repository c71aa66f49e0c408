#ifndef KVN_SCRIPTING_CHIGHLIGHTER_H
#define KVN_SCRIPTING_CHIGHLIGHTER_H

#include <QRegExp>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QVector>

class QTextDocument;

// Colours script text in the script window's editor: keywords, values,
// function names, Qt class names, single-quoted strings and line comments,
// in the colours of the colour repository as they are at construction.
class CHighlighter : public QSyntaxHighlighter
{
    Q_OBJECT
public:
    explicit CHighlighter(QTextDocument* parent);

    // The formats of one line, in the order they are applied; a later range
    // overrides an earlier one on the same characters.
    QVector<QTextLayout::FormatRange> formatRanges(const QString& text) const;

protected:
    void highlightBlock(const QString& text) override;

private:
    struct HighlightingRule {
        QRegExp pattern;
        QTextCharFormat format;
    };

    QVector<HighlightingRule> highlightingRules;
    QTextCharFormat keywordFormat;
    QTextCharFormat classFormat;
};

#endif
