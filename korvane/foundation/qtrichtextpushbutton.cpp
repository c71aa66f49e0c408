#include "foundation/qtrichtextpushbutton.h"

#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QPixmap>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextDocument>

QtRichTextPushButton::QtRichTextPushButton(QWidget* parent)
    : QPushButton(parent)
{
}

void QtRichTextPushButton::setHtml(const QString& html)
{
    m_html = html;
    m_richText = true;
    // The plain caption would be drawn over the HTML otherwise.
    setText(QString());
    update();
}

void QtRichTextPushButton::paintEvent(QPaintEvent* event)
{
    if (!m_richText) {
        QPushButton::paintEvent(event);
        return;
    }

    QTextDocument doc;
    doc.setDefaultStyleSheet(QStringLiteral("body, p { color: ") + palette().color(QPalette::WindowText).name()
                             + QStringLiteral("; }  green { color: #00d000; }"));
    doc.setHtml(m_html);
    const QSize docSize = doc.size().toSize();
    QPixmap pix(docSize.expandedTo(QSize(1, 1)));
    pix.fill(Qt::transparent);
    {
        QPainter p(&pix);
        doc.drawContents(&p);
    }

    // The bevel as the button draws it in its present state, without a
    // caption: the HTML stands in its place.
    QStyleOptionButton opt;
    initStyleOption(&opt);
    opt.text.clear();

    QStylePainter painter(this);
    painter.drawControl(QStyle::CE_PushButton, opt);

    int cx = width() / 2 - 1;
    if (!icon().isNull())
        cx = width() / 2 + iconSize().width() / 2 + 2;
    const int cy = height() / 2;
    painter.drawPixmap(cx - pix.width() / 2, cy - pix.height() / 2, pix);
}
