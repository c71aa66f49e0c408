/*
 * Shows a heading label whose pixel size lives in a style sheet rebuilt on each change.
 */
#include "foundation/qheadline.h"

#include "foundation/applicationstylesheet.h"

// Adding 0.5 rounds to nearest: factor 1.1 gives 17.6, hence 18.
QHeadLine::QHeadLine(QWidget* parent)
    : QLabel(parent)
    , m_fontSize(int(screenScaleFactor() * 16 + 0.5))
{
    setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    applyStyle();
}

void QHeadLine::setFontSize(int px)
{
    if (px < 2 || px > 64)
        return;
    m_fontSize = px;
    applyStyle();
    update();
}

void QHeadLine::applyStyle()
{
    setStyleSheet(QStringLiteral("QHeadLine { font-size: %1px; min-height: 1em; }").arg(m_fontSize));
}
