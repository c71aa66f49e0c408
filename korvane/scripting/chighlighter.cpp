/*
 * Colours script source as it is edited, from a list of pattern and format pairs built in the
 * constructor. For each text block, highlightBlock applies the ranges that formatRanges collects
 * in rule order. Where ranges overlap the later one wins, because setFormat replaces the earlier
 * format, so the order of the rules matters. No state passes between blocks, so a match cannot
 * span lines.
 */
#include "chighlighter.h"

#include "foundation/ccolorrepository.h"

#include <QBrush>
#include <QFont>

namespace {

// Colour slots of the repository.
constexpr int kPrimaryMarker = 9;
constexpr int kSecondaryMarker = 10;
constexpr int kAverageTrace = 11;
constexpr int kRandomTrace = 13;
constexpr int kTextDisabled = 31;

// Reads the colour when called, during construction; existing rules keep it if the repository
// changes later.
QTextCharFormat foreground(int slot)
{
    QTextCharFormat f;
    f.setForeground(QBrush(CColorRepository().getColor(slot, true), Qt::SolidPattern));
    return f;
}

} // namespace

CHighlighter::CHighlighter(QTextDocument* parent)
    : QSyntaxHighlighter(parent)
{
    keywordFormat.setFontWeight(QFont::Bold);
    static const char* const keywords[] = {"\\bvar\\b",       "\\bArray\\b", "\\bfunction\\b", "\\breturn\\b",
                                           "\\barguments\\b", "\\bif\\b",    "\\belse\\b",     "\\bfor\\b",
                                           "\\bswitch\\b",    "\\bcase\\b",  "\\bbreak\\b",    "\\bwhile\\b"};
    for (const char* k : keywords)
        highlightingRules.append({QRegExp(QLatin1String(k)), keywordFormat});

    highlightingRules.append(
        {QRegExp(QStringLiteral("\\btrue\\b|\\bfalse\\b|\\b[0-9]+\\b")), foreground(kRandomTrace)});

    QTextCharFormat functionFormat = foreground(kSecondaryMarker);
    functionFormat.setFontItalic(true);
    // The lookahead leaves the parenthesis out: "print(x)" gives start 0, length 5.
    highlightingRules.append({QRegExp(QStringLiteral("\\b[A-Za-z0-9_]+(?=\\()")), functionFormat});

    classFormat = foreground(kPrimaryMarker);
    classFormat.setFontWeight(QFont::Bold);
    highlightingRules.append({QRegExp(QStringLiteral("\\bQ[A-Z]+[A-Za-z]+\\b")), classFormat});

    // Strings, then comments, come last to cover keywords and numbers inside them: 12 in 'ch 12'
    // takes the string format.
    highlightingRules.append({QRegExp(QStringLiteral("'[^']*'")), foreground(kAverageTrace)});
    highlightingRules.append({QRegExp(QStringLiteral("//[^\n]*")), foreground(kTextDisabled)});
}

QVector<QTextLayout::FormatRange> CHighlighter::formatRanges(const QString& text) const
{
    QVector<QTextLayout::FormatRange> ranges;
    for (const HighlightingRule& rule : highlightingRules) {
        QRegExp expression(rule.pattern);
        int index = expression.indexIn(text);
        while (index >= 0) {
            const int length = expression.matchedLength();
            if (length <= 0)
                break;   // no pattern matches empty text; never loop in place
            ranges.append({index, length, rule.format});
            // Resuming after the match keeps one rule's ranges apart: "10 20" gives (0, 2) and (3,
            // 2).
            index = expression.indexIn(text, index + length);
        }
    }
    return ranges;
}

void CHighlighter::highlightBlock(const QString& text)
{
    for (const QTextLayout::FormatRange& r : formatRanges(text))
        setFormat(r.start, r.length, r.format);
}
