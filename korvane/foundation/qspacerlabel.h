#ifndef KVN_FOUNDATION_QSPACERLABEL_H
#define KVN_FOUNDATION_QSPACERLABEL_H

#include <QLabel>

// An invisible label of height 0 that only reserves width in a grid column.
class QSpacerLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int minWidthEm READ minWidthEm WRITE setMinWidthEm)
public:
    explicit QSpacerLabel(QWidget* parent = nullptr);

    int minWidthEm() const { return m_minWidthEm; }
    void setMinWidthEm(int em);

private:
    void applyStyle();

    int m_minWidthEm = 7;
    const int m_padding = 3;
};

#endif
