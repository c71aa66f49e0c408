#ifndef KVN_MAINWINDOW_CDLGTRACELOG_H
#define KVN_MAINWINDOW_CDLGTRACELOG_H

#include "foundation/tracer.h"
#include "ui_tracelog.h"

#include <QDialog>
#include <QIcon>

// The message log: the newest lines of the trace log, one icon per line;
// an error brings the window to the front.
class CDlgTraceLog : public QDialog, public Ui_tracelog
{
    Q_OBJECT
public:
    explicit CDlgTraceLog(QWidget* parent);
    ~CDlgTraceLog() override;

    static const int maxLines = 256;
    // Each line keeps the level it was logged at under this item data role.
    static const int levelRole = Qt::UserRole;

    Tracer& tracer() { return m_tracer; }

public slots:
    void slot_clear_all();
    void slot_copy_to_clipboard();
    void TraceDataAvailable();

private:
    const QIcon& iconFor(int level);

    Tracer m_tracer;
    // Read once per level: each line shares its level's icon.
    QIcon m_levelIcons[4];
};

#endif
