/*
 * Gives a caption a minimum width through a style sheet rebuilt from the current em count.
 */
#include "foundation/qleftcollabel.h"

QLeftColLabel::QLeftColLabel(QWidget* parent)
    : QLabel(parent)
{
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    applyStyle();
}

void QLeftColLabel::setMinWidthEm(int em)
{
    if (em < 2 || em > 64)
        return;
    m_minWidthEm = em;
    applyStyle();
    update();
}

void QLeftColLabel::applyStyle()
{
    // The selector matches the class name, so renaming the class needs this text changed too.
    setStyleSheet(QStringLiteral("QLeftColLabel { min-width: %1em; min-height: 1em; padding: %2px; }")
                      .arg(m_minWidthEm)
                      .arg(m_padding));
}
