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

void DataSinkWindow::restoreSource(const SinkSourceState& st)
{
    sinkChannels->restoreMeasurement(st.measurement);
    // The selectors are rebuilt for it even when it stayed the same.
    sinkChannels->announceMeasurement();
    for (int k = 0; k < sinkChannels->slotCount(); ++k)
        sinkChannels->restoreChoice(k, k < st.choices.size() ? st.choices.at(k) : DataSinkChannels::defaultChoice());
}

void DataSinkWindow::takeSource(SinkSourceState& st) const
{
    st.measurement = sinkChannels->measurementText();
    st.choices.clear();
    for (int k = 0; k < sinkChannels->slotCount(); ++k)
        st.choices << sinkChannels->choice(k);
}
