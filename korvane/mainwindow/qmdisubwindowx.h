#ifndef KVN_MAINWINDOW_QMDISUBWINDOWX_H
#define KVN_MAINWINDOW_QMDISUBWINDOWX_H

#include "windowbase/basedlg.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>

#include <functional>
#include <utility>

// The MDI frame of every window. Closing only hides it, so a window keeps
// its state and reopens through its menu or toolbar action; closing a
// running window asks first.
class QMdiSubWindowX : public QMdiSubWindow, public BaseDlg::SettingsPanelPlace
{
    Q_OBJECT
public:
    explicit QMdiSubWindowX(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    // A frame made without a parent joins `area` when it is first shown, and
    // takes `content` (made in the frame) as its widget then. Until then the
    // window is no part of the main window: showing the main window styles
    // everything it holds, and laying a form out asks every part of it for
    // its size, which a window nobody opens in a session need not pay for.
    // `beforeJoining`, when given, runs first, before the content is shown
    // and its form made.
    void joinOnFirstShow(QMdiArea* area, QWidget* content, std::function<void()> beforeJoining = {});
    // Where the window made in this frame makes its settings panel:
    // `makePage` is called once, when the window asks; empty, it offers no
    // page (the window then makes the panel on itself).
    void offerSettingsPanelPage(std::function<QWidget*()> makePage) { m_makePage = std::move(makePage); }
    QWidget* takeSettingsPanelPage() override;
    void setVisible(bool visible) override;
    // Where the frame stands when it is neither maximized nor minimized: a
    // maximized or minimized frame returns there, and the settings keep it.
    QRect normalFrameGeometry() const;

signals:
    void window_closed();
    void stop_from_close();

protected:
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void noteNormalGeometry();

    QPointer<QMdiArea> m_pendingArea;
    QPointer<QWidget> m_pendingContent;
    std::function<void()> m_beforeJoining;
    std::function<QWidget*()> m_makePage;
    QRect m_normalGeometry;
};

#endif
