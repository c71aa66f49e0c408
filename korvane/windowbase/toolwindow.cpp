/*
 * Carries out what a tool window's profile decides: its name, whether start and stop reach
 * BaseDlg, and when the form is made.
 */
#include "windowbase/toolwindow.h"

#include <QCoreApplication>

// Copying the profile copies its pointers, not the texts: context and name must outlive the
// window.
ToolWindow::ToolWindow(QWidget* parent, Qt::WindowFlags flags, const ToolWindowProfile& profile)
    : BaseDlg(parent, flags)
    , toolProfile(profile)
{
    if (toolProfile.formOnFirstShow)
        makeFormOnFirstShow();
}

QString ToolWindow::say(const char* sourceText) const
{
    return QCoreApplication::translate(toolProfile.context, sourceText);
}

QString ToolWindow::getName()
{
    return toolProfile.nameTranslated ? say(toolProfile.name) : QString::fromUtf8(toolProfile.name);
}

void ToolWindow::start()
{
    if (!toolProfile.quietStartStop)
        BaseDlg::start();
}

void ToolWindow::stop()
{
    if (!toolProfile.quietStartStop)
        BaseDlg::stop();
}

void ToolWindow::runBegins()
{
    busy = true;
    emit started();
}

void ToolWindow::runEnds()
{
    busy = false;
    emit stopped();
}
