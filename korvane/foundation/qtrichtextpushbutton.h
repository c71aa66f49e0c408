#ifndef KVN_FOUNDATION_QTRICHTEXTPUSHBUTTON_H
#define KVN_FOUNDATION_QTRICHTEXTPUSHBUTTON_H

#include <QPushButton>

// A push button whose caption is HTML (e.g. sub- and superscripts).
class QtRichTextPushButton : public QPushButton
{
    Q_OBJECT
public:
    explicit QtRichTextPushButton(QWidget* parent = nullptr);

    void setHtml(const QString& html);
    QString html() const { return m_html; }
    bool isRichText() const { return m_richText; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_html;
    bool m_richText = false;
};

#endif
