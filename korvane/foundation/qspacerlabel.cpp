/*
 * Reserves horizontal room in a layout with a label whose style sheet holds its content height at
 * zero.
 */
#include "foundation/qspacerlabel.h"

QSpacerLabel::QSpacerLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyle();
}

void QSpacerLabel::setMinWidthEm(int em)
{
    // A width outside 2 to 64 is ignored and the previous one stays.
    if (em < 2 || em > 64)
        return;
    m_minWidthEm = em;
    applyStyle();
    update();
}

void QSpacerLabel::applyStyle()
{
    // One padding argument fills both %2 places.
    setStyleSheet(QStringLiteral("QSpacerLabel { min-width: %1em; min-height: 0; max-height: 0; "
                                 "padding-right: %2px; padding-left: %2px; padding-top: 0px; "
                                 "padding-bottom: 0px; }")
                      .arg(m_minWidthEm)
                      .arg(m_padding));
}
