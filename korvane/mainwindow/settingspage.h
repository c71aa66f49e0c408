#ifndef KVN_MAINWINDOW_SETTINGSPAGE_H
#define KVN_MAINWINDOW_SETTINGSPAGE_H

#include <QPointer>
#include <QScrollArea>

// The scrolled page that shows a window's settings panel. The panel is made
// in the page's viewport and becomes the page's widget when the page is
// first shown: placing it asks the whole panel for its size, which styles
// every part of it, and most pages are never opened in a session.
class SettingsPage : public QScrollArea
{
    Q_OBJECT
public:
    explicit SettingsPage(QWidget* parent = nullptr);

    void setWidgetOnFirstShow(QWidget* panel);
    void setVisible(bool visible) override;

private:
    QPointer<QWidget> m_pendingPanel;
};

#endif
