#include "mainwindow/qmdisubwindowx.h"

#include "foundation/uiprompter.h"

#include <QCloseEvent>

QMdiSubWindowX::QMdiSubWindowX(QWidget* parent, Qt::WindowFlags flags)
    : QMdiSubWindow(parent, flags)
{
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
