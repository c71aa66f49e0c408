#ifndef KVN_MAINWINDOW_QMDISUBWINDOWX_H
#define KVN_MAINWINDOW_QMDISUBWINDOWX_H

#include <QMdiSubWindow>

// The MDI frame of every window. Closing only hides it, so a window keeps
// its state and reopens through its menu or toolbar action; closing a
// running window asks first.
class QMdiSubWindowX : public QMdiSubWindow
{
    Q_OBJECT
public:
    explicit QMdiSubWindowX(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

signals:
    void window_closed();
    void stop_from_close();

protected:
    void closeEvent(QCloseEvent* event) override;
};

#endif
