#include "datasink/datasinkwindow.h"

#include <QEvent>
#include <QString>
#include <QWidget>

void DataSinkWindow::prepareSettingsPanel(const QString& formName)
{
    settingsPanel = new QWidget(settingsPanelParent());
    settingsPanel->setObjectName(formName);
    settingsPanel->installEventFilter(this);
}

// Shown (or laid out for showing) for the first time: the form is made
// before Qt polishes the widget and its children.
bool DataSinkWindow::event(QEvent* e)
{
    if (e->type() == QEvent::Polish)
        ensureForm();
    return BaseDlg::event(e);
}

bool DataSinkWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == settingsPanel && e->type() == QEvent::Polish)
        ensureForm();
    return BaseDlg::eventFilter(watched, e);
}

void DataSinkWindow::readSettings(QSettings* s)
{
    if (s)
        form.readSettings(s, [this](QSettings* kept) { readFormSettings(kept); });
}
