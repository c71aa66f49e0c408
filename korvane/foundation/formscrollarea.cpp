/*
 * Parks contents set on a hidden, still empty area in its viewport, and setVisible() passes them
 * to QScrollArea just before showing.
 */
#include "foundation/formscrollarea.h"

#include "foundation/unstyledwidgetguard.h"

FormScrollArea::FormScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

void FormScrollArea::setWidget(QWidget* contents)
{
    // widget() also answers with pending contents, so without this return setting them again would
    // delete them below.
    if (!contents || contents == widget())
        return;
    // The contents replaced go, as the scroll area's own do.
    delete m_pendingContents;
    if (!isVisible() && !QScrollArea::widget()) {
        if (contents->parentWidget() != viewport()) {
            // The contents were made under the application's style already.
            const UnstyledWidgetGuard guard;
            contents->setParent(viewport());
        }
        m_pendingContents = contents;
        return;
    }
    QScrollArea::setWidget(contents);
}

QWidget* FormScrollArea::widget() const
{
    return m_pendingContents ? m_pendingContents.data() : QScrollArea::widget();
}

void FormScrollArea::setVisible(bool visible)
{
    if (visible && m_pendingContents) {
        QWidget* contents = m_pendingContents;
        // Left set, the pointer would make the next setWidget() delete contents QScrollArea
        // already holds.
        m_pendingContents = nullptr;
        QScrollArea::setWidget(contents);
    }
    QScrollArea::setVisible(visible);
}
