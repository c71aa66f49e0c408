/*
 * Keeps the panel aside until the page is first shown, then places it once, before the base class
 * shows the page.
 */
#include "mainwindow/settingspage.h"

SettingsPage::SettingsPage(QWidget* parent)
    : QScrollArea(parent)
{
    setWidgetResizable(true);
}

void SettingsPage::setWidgetOnFirstShow(QWidget* panel)
{
    m_pendingPanel = panel;
}

void SettingsPage::setVisible(bool visible)
{
    if (visible && m_pendingPanel) {
        QWidget* panel = m_pendingPanel;
        m_pendingPanel = nullptr;
        setWidget(panel);
    }
    QScrollArea::setVisible(visible);
}
