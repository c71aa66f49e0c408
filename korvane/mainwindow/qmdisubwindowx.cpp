#include "mainwindow/qmdisubwindowx.h"

#include "foundation/uiprompter.h"
#include "foundation/unstyledwidgetguard.h"

#include <QCloseEvent>
#include <QCoreApplication>

QMdiSubWindowX::QMdiSubWindowX(QWidget* parent, Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags)
{
}

void QMdiSubWindowX::joinOnFirstShow(QMdiArea* area, QWidget* content, std::function<void()> beforeJoining)
{
    m_pendingArea = area;
    m_pendingContent = content;
    m_beforeJoining = std::move(beforeJoining);
}

QWidget* QMdiSubWindowX::takeSettingsPanelPage()
{
    const std::function<QWidget*()> make = std::move(m_makePage);
    m_makePage = nullptr;
    return make ? make() : nullptr;
}

void QMdiSubWindowX::setVisible(bool visible)
{
    bool maximize = false;
    if (visible && m_pendingArea) {
        QMdiArea* area = m_pendingArea;
        m_pendingArea = nullptr;
        const std::function<void()> before = std::move(m_beforeJoining);
        m_beforeJoining = nullptr;
        if (before)
            before();
        // A frame standing alone only notes a maximize (from the settings);
        // inside the area it is done once the frame is shown there.
        maximize = windowState() & Qt::WindowMaximized;
        if (maximize)
            setWindowState(windowState() & ~Qt::WindowMaximized);
        // The area places a window that joins it while shown; a position
        // the settings gave stays.
        const bool moved = testAttribute(Qt::WA_Moved);
        const QPoint at = pos();
        // Joining re-parents the frame twice (into the area, then once more
        // as it becomes a sub-window), and each time answers a style change
        // by styling itself and all it holds, the second time anew. Unstyled,
        // the frame lets both go and is styled once, when it has joined.
        const bool unstyled = !testAttribute(Qt::WA_WState_Polished);
        {
            const UnstyledWidgetGuard guard;
            area->addSubWindow(this);
        }
        if (unstyled) {
            QEvent styleChange(QEvent::StyleChange);
            QCoreApplication::sendEvent(this, &styleChange);
        }
        if (moved)
            move(at);
        m_normalGeometry = geometry();
    }
    if (visible && m_pendingContent) {
        QWidget* content = m_pendingContent;
        m_pendingContent = nullptr;
        setWidget(content);
    }
    QMdiSubWindow::setVisible(visible);
    if (maximize)
        showMaximized();
}

QRect QMdiSubWindowX::normalFrameGeometry() const
{
    // Alone, a frame only notes its state and keeps its geometry.
    if (!mdiArea() || !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)) || m_normalGeometry.isNull())
        return geometry();
    return m_normalGeometry;
}

void QMdiSubWindowX::noteNormalGeometry()
{
    if (mdiArea() && !(windowState() & (Qt::WindowMaximized | Qt::WindowMinimized)))
        m_normalGeometry = geometry();
}

void QMdiSubWindowX::moveEvent(QMoveEvent* event)
{
    QMdiSubWindow::moveEvent(event);
    noteNormalGeometry();
}

void QMdiSubWindowX::resizeEvent(QResizeEvent* event)
{
    QMdiSubWindow::resizeEvent(event);
    noteNormalGeometry();
}

void QMdiSubWindowX::closeEvent(QCloseEvent* event)
{
    // A running window's title ends in "  RUNNING".
    if (windowTitle().contains(QLatin1String("run"), Qt::CaseInsensitive)) {
        const QMessageBox::StandardButton answer = UiPrompter::current().message(
            this, QMessageBox::Question, tr("V&K Korvane"), tr("Do you want to terminate this measurement ?"),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer == QMessageBox::Yes) {
            emit stop_from_close();
            hide();
            emit window_closed();
        }
    } else {
        hide();
        emit window_closed();
    }
    event->ignore();
}
