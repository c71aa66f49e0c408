/*
 * Keeps the user's averaging choices apart from what the present sensor allows of them. The
 * binding writes form edits into the shared state, selecting a sensor replaces only the limits,
 * and readSettingsRecord combines the two into the settings record. A choice beyond the limits
 * therefore survives a change of sensor. The fast-poll flag is held here and passed to the worker
 * when it is set and when the debug options are read.
 */
#include "average/averagewindow.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/qtnumericedit.h"
#include "measworker/measthread.h"

#include <QComboBox>
#include <QToolButton>

#include <algorithm>
#include <cmath>

// Only the reference to the state is stored and nothing is read through it, so it may belong to a
// derived class whose members are not yet constructed.
AverageWindow::AverageWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile,
                             const QString& debugPrefix, const QStringList& channels, AverageWindowState& state)
    : SensorWindow(parent, flags, profile)
    , averageState(state)
    , debugPrefix(debugPrefix)
    , sinkChannels(channels)
{
    limits.maxExponent = sensorLimits().maxAverageExponent;
}

MeasWindowProfile AverageWindow::averageProfile(const char* context, const char* icon, const char* name,
                                          const char* startedText, const char* stoppedText, const char* forcedEndText)
{
    MeasWindowProfile s;
    s.context = context;
    s.icon = icon;
    s.name = name;
    s.startedText = startedText;
    s.stoppedText = stoppedText;
    s.forcedEndText = forcedEndText;
    s.startedWhenSensorOpens = true;
    s.stoppedOnlyAfterStarted = true;
    s.traceStartStop = true;
    s.pollMs = 20;
    s.traceSensorUse = true;
    s.zeroLampPerSensor = true;
    s.settingsPanel = true;
    return s;
}

namespace {

const int kUnitCodes[] = {0, 1, 2, 5, 6};

} // namespace

// Code 3 gives 0 while 5 stays 5; addUnitRow compares result and input to notice an unknown code.
int AverageWindow::unitCodeOrWatts(int code)
{
    return std::find(std::begin(kUnitCodes), std::end(kUnitCodes), code) != std::end(kUnitCodes) ? code : 0;
}

void AverageWindow::useUnitBox(QComboBox* box)
{
    unitBox = box;
    // Entries are matched to codes by position, so the box must list its units in the order of
    // kUnitCodes: entry 3 carries code 5.
    for (int i = 0; i < box->count() && i < 5; ++i)
        box->setItemData(i, kUnitCodes[i], Qt::UserRole);
    binding.itemData(box, averageState.unit, &averageState.unitUnknown).edited([this, box] {
        gui_set_unit(box->currentIndex());
    });
}

void AverageWindow::setUpControls()
{
    for (QToolButton* b : {controls.showAveraging, controls.showOther})
        setStyleProperty(b, "expanding", true);
    controls.bind(binding, averageState.controls, limits, [this] { gui_settings_changed(); }, this);
}

void AverageWindow::sensorSelected()
{
    const HeldSensorLimits& held = sensorLimits();
    limits.aperture = {held.minAperture, held.maxAperture};
    limits.defaultAperture = held.defaultAperture;
    limits.maxExponent = held.maxAverageExponent;
    limits.countOnly = averagesByCountOnly();
}

void AverageWindow::sensorNotMeasured()
{
    limits = ContAvLimits();
    limits.maxExponent = kMaxAverageExponent;
}

void AverageWindow::followSensorLimits()
{
    // The named object lives to the end of the function, so the edit scope also covers the
    // messages below.
    const auto edit = binding.edit();
    sayLimitedControls();
}

void AverageWindow::sayLimitedControls()
{
    for (const auto& e : contAvFields()) {
        if (e.choiceKept)
            sayLimited(controls.*e.field);
    }
    // The index is the exponent of the count: with 12 chosen and the box at 10, the message names
    // 4096 and the box's text. Capping at 62 keeps the shift inside 64 bits.
    const int chosen = averageState.controls.countIndex;
    const bool limited = chosen > controls.count->currentIndex();
    sayLimited(QStringLiteral("averaging"), limited,
               limited ? tr("the averaging count %1 is beyond the sensor's; %2 is used, the setting is kept.")
                             .arg(QString::number(quint64(1) << std::min(chosen, 62)), controls.count->currentText())
                       : QString());
}

void AverageWindow::setWorker(CMeasThread* worker)
{
    SensorWindow::setWorker(worker);
    worker->setFastMode(fastMode);
}

void AverageWindow::gui_set_unit(int)
{
    // The binding took the unit into the state.
    updateDisplay();
}

void AverageWindow::readSettingsRecord()
{
    averageState.controls.readInto(&settings, limits);
    copyCorrections(settings);
    settings.frequency = sensorFrequency();
    settings.offset = dOffset;
    settings.extraCommands = extraCommands;
}

// A difference of 200.9 ms truncates to 200 and is not due, 201 is. A true result also moves the
// reference time, so ask once per result.
bool AverageWindow::refreshDue()
{
    // Whole milliseconds since the last refresh, compared in double.
    if (std::trunc((measTime - lastRefreshTime) * 1000.0) <= 200.0)
        return false;
    lastRefreshTime = measTime;
    return true;
}

void AverageWindow::prepareStart()
{
    // The worker configures the sensor with these first.
    gui_settings_changed();
    lastRefreshTime = 0;
    refreshCount = 0;
}

void AverageWindow::req_datasink_channels()
{
    for (const QString& name : sinkChannels)
        emit datasink_configure(name);
}

// Needs the worker to be set already. New extra commands reach the settings record only when
// readSettingsRecord next runs.
void AverageWindow::setDebugOptions(QStringList& options)
{
    readFastModeOptions(options, debugPrefix, &fastMode, &extraCommands);
    worker()->setFastMode(fastMode);
}

void AverageWindow::gui_show_averaging()
{
    setFormPartVisible(controls.averaging, controls.showAveraging->isChecked());
}

void AverageWindow::gui_show_other()
{
    setFormPartVisible(controls.other, controls.showOther->isChecked());
}
