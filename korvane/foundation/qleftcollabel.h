#ifndef KVN_FOUNDATION_QLEFTCOLLABEL_H
#define KVN_FOUNDATION_QLEFTCOLLABEL_H

#include <QLabel>

// Caption in the left column of a settings grid: right-aligned, with a
// minimum width in em that keeps the columns of a form aligned.
class QLeftColLabel : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int minWidthEm READ minWidthEm WRITE setMinWidthEm)
public:
    explicit QLeftColLabel(QWidget* parent = nullptr);

    int minWidthEm() const { return m_minWidthEm; }
    void setMinWidthEm(int em);

private:
    void applyStyle();

    int m_minWidthEm = 7;
    const int m_padding = 3;
};

#endif
