#ifndef KVN_FOUNDATION_FORMSCROLLAREA_H
#define KVN_FOUNDATION_FORMSCROLLAREA_H

#include <QPointer>
#include <QScrollArea>

// The scroll area of a form or settings page. Taking the contents asks every
// part of them for its size, which styles the whole contents under the
// application's style sheet, for a form that may never be shown in a session.
// So contents handed over while the area is hidden are placed in it at once
// but taken when the area is first shown.
class FormScrollArea : public QScrollArea
{
    Q_OBJECT
public:
    explicit FormScrollArea(QWidget* parent = nullptr);

    // These hide QScrollArea's own, which the form code calls.
    void setWidget(QWidget* contents);
    QWidget* widget() const;

    void setVisible(bool visible) override;

private:
    QPointer<QWidget> m_pendingContents;
};

#endif
