#include "datasink/datasinkwindow.h"

#include "resources/kvnresources.h"

#include <QString>

DataSinkWindowProfile::DataSinkWindowProfile()
{
    nameTranslated = false;
    settingsPanel = true;
    dataSink = true;
    formOnFirstShow = true;
}

DataSinkWindow::DataSinkWindow(QWidget* parent, Qt::WindowFlags flags, const DataSinkWindowProfile& profile)
    : ToolWindow(parent, flags, profile)
    , sinkChannels(std::make_unique<DataSinkChannels>(profile.channelSlots, QLatin1String(profile.offQuantity),
                                                      profile.measurementLimit))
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
    sinkChannels->configure(sName);
}
