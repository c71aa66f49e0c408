#ifndef KVN_FOUNDATION_QHEADLINE_H
#define KVN_FOUNDATION_QHEADLINE_H

#include <QLabel>

// Section heading of a form; its font size follows the screen's DPI.
class QHeadLine : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(int fontSize READ fontSize WRITE setFontSize)
public:
    explicit QHeadLine(QWidget* parent = nullptr);

    int fontSize() const { return m_fontSize; }
    // Pixels as given, not scaled again.
    void setFontSize(int px);

private:
    void applyStyle();

    int m_fontSize;
};

#endif
