#include "datasink/datasinkwindow.h"

#include "resources/kvnresources.h"

#include <QEvent>
#include <QString>
#include <QWidget>

namespace {

ToolWindowProfile toolProfileOf(const DataSinkWindowProfile& sink)
{
    ToolWindowProfile p;
    p.context = sink.context;
    p.name = sink.name;
    p.nameTranslated = false;
    p.settingsPanel = true;
    p.dataSink = true;
    p.print = sink.print;
    p.copyToClipboard = sink.copyToClipboard;
    p.saveData = sink.saveData;
    return p;
}

} // namespace

DataSinkWindow::DataSinkWindow(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile)
    : ToolWindow(parent, flags, toolProfileOf(profile))
    , sinkProfile(profile)
{
    kvnInitResources();
    setObjectName(QLatin1String(profile.form));
    settingsPanel = new QWidget(settingsPanelParent());
    settingsPanel->setObjectName(QLatin1String(profile.settingsForm));
    settingsPanel->installEventFilter(this);
}

DataSinkWindow::~DataSinkWindow() = default;

// Shown (or laid out for showing) for the first time: the form is made
// before Qt polishes the widget and its children.
bool DataSinkWindow::event(QEvent* e)
{
    if (e->type() == QEvent::Polish)
        ensureForm();
    return ToolWindow::event(e);
}

bool DataSinkWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (watched == settingsPanel && e->type() == QEvent::Polish)
        ensureForm();
    return ToolWindow::eventFilter(watched, e);
}

void DataSinkWindow::readSettings(QSettings* s)
{
    if (s)
        form.readSettings(s, [this](QSettings* kept) { readFormSettings(kept); });
}

void DataSinkWindow::slot_datasink_configure(const QString& sName)
{
    form.whenBuilt([this, sName] { sinkChannels->configure(sName); });
}
