#include "foundation/formscrollarea.h"

#include <QApplication>
#include <QEvent>

namespace {

// Placing contents in the area tells every part of them that its style
// changed, though it is the application's, as when the part was made; each
// answer measures the part anew under the style sheet. Parts not yet styled
// are styled and measured when the area is first shown.
class RepeatedStyleChangeFilter : public QObject
{
public:
    explicit RepeatedStyleChangeFilter(QWidget* contents)
        : m_contents(contents)
    {
        qApp->installEventFilter(this);
    }
    ~RepeatedStyleChangeFilter() override { qApp->removeEventFilter(this); }
    RepeatedStyleChangeFilter(const RepeatedStyleChangeFilter&) = delete;
    RepeatedStyleChangeFilter& operator=(const RepeatedStyleChangeFilter&) = delete;

    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() != QEvent::StyleChange || !object->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(object);
        return widget != m_contents && !widget->testAttribute(Qt::WA_WState_Polished)
            && m_contents->isAncestorOf(widget);
    }

private:
    QWidget* m_contents;
};

} // namespace

FormScrollArea::FormScrollArea(QWidget* parent)
    : QScrollArea(parent)
{
}

void FormScrollArea::setWidget(QWidget* contents)
{
    if (!contents || contents == widget())
        return;
    // The contents replaced go, as the scroll area's own do.
    delete m_pendingContents;
    if (!isVisible() && !QScrollArea::widget()) {
        if (contents->parentWidget() != viewport()) {
            const RepeatedStyleChangeFilter filter(contents);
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
        m_pendingContents = nullptr;
        QScrollArea::setWidget(contents);
    }
    QScrollArea::setVisible(visible);
}
