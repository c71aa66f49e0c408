#ifndef KVN_FOUNDATION_SPLITTERSIZES_H
#define KVN_FOUNDATION_SPLITTERSIZES_H

#include <QList>
#include <QObject>

class QSplitter;

// The pane sizes of a splitter as the settings keep them. A splitter that
// has never been shown has no real size yet: its sizes are those read,
// squeezed into whatever size it has, and an exit would write those back.
// Until it is first shown, the sizes read are kept, given to it then, and
// written back as they were read.
class SplitterSizes : public QObject
{
public:
    explicit SplitterSizes(QSplitter* splitter);

    // Sizes from the settings.
    void setSizes(const QList<int>& sizes);
    // Sizes for the settings; 0 for a hidden pane.
    QList<int> sizes() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QSplitter* m_splitter;
    QList<int> m_pending;
    bool m_shown = false;
};

#endif
