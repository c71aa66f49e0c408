#include "datasink/datasinkwindow.h"

#include "resources/kvnresources.h"

#include <QString>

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
    p.formOnFirstShow = true;
    return p;
}

} // namespace

DataSinkWindow::DataSinkWindow(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile)
    : ToolWindow(parent, flags, toolProfileOf(profile))
    , sinkProfile(profile)
{
    kvnInitResources();
    setObjectName(QLatin1String(profile.form));
    // The panel, empty until the form is made: the main window puts it on
    // its page from the start.
    makeSettingsPanel(profile.settingsForm);
}

DataSinkWindow::~DataSinkWindow() = default;

void DataSinkWindow::slot_datasink_configure(const QString& sName)
{
    whenFormBuilt([this, sName] { sinkChannels->configure(sName); });
}
