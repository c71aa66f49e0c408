/*
 * Holds back the sizes given before the splitter's first Show event, hands them over in that
 * event, and from then on passes reads and writes straight to the splitter.
 */
#include "foundation/splittersizes.h"

#include <QEvent>
#include <QSplitter>

SplitterSizes::SplitterSizes(QSplitter* splitter)
    : QObject(splitter), m_splitter(splitter)
{
    m_shown = splitter->isVisible();
    if (!m_shown)
        splitter->installEventFilter(this);
}

void SplitterSizes::setSizes(const QList<int>& sizes)
{
    if (m_shown)
        m_splitter->setSizes(sizes);
    else
        m_pending = sizes;
}

QList<int> SplitterSizes::sizes() const
{
    if (m_shown || m_pending.isEmpty())
        return m_splitter->sizes();
    QList<int> sizes = m_pending;
    // Kept sizes {200, 300} with the second pane hidden give {200, 0}; the second bound covers a
    // list longer than the splitter has panes.
    for (int i = 0; i < sizes.size() && i < m_splitter->count(); ++i) {
        if (m_splitter->widget(i)->isHidden())
            sizes[i] = 0;
    }
    return sizes;
}

bool SplitterSizes::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_splitter && event->type() == QEvent::Show && !m_shown) {
        // Its parent's layout has given it its size by now.
        m_shown = true;
        m_splitter->removeEventFilter(this);
        if (!m_pending.isEmpty())
            m_splitter->setSizes(m_pending);
        m_pending.clear();
    }
    // False lets the splitter handle its Show event as well.
    return false;
}
