// The data logger's settings groups "Log" and, for its view, "LogView".
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "foundation/fieldtable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>
#include <QTime>

#include <algorithm>

namespace {

using DataLogFields = FieldTable<DataLogState, Ui_win_datalog_settings>;

// The time step of the file, held inside the field's limits when read.
const DataLogFields& fields()
{
    static const DataLogFields t(
        {DataLogFields::Entry(
             FieldRow("Interval", "Log/log.val.step", 1.0, 0.1, 600, 1, fieldformat::seconds(3)).readAs(FieldRow::Read::Held))
             .keptIn(&DataLogState::timeStep)
             .shownBy(&Ui_win_datalog_settings::le_timestep)},
                                 QStringLiteral("win_datalog_settings"));
    return t;
}

const SettingsTable<DataLogState>& settingsTable()
{
    static const SettingsTable<DataLogState> table = [] {
        SettingsTable<DataLogState> t;
        // The time field takes 0:01 to 23:59, the days field 0 to 99; the
        // time is made whole after reading.
        t.integer(QStringLiteral("Log/log.val.h"), &DataLogState::hours, 0)
            .integer(QStringLiteral("Log/log.val.m"), &DataLogState::minutes, 5)
            .integer(QStringLiteral("Log/log.val.d"), &DataLogState::days, 0, 0, 99)
            .flag(QStringLiteral("Log/log.state.file"), &DataLogState::toFile, false)
            .text(QStringLiteral("Log/log.val.file"), &DataLogState::fileName, QStringLiteral("kvn-%m-%d-%t.csv"))
            .flag(QStringLiteral("Log/log.val.logpow"), &DataLogState::logPower, true);
        fields().addTo(t);
        DataSinkWindow::addSourceRows(t, &DataLogState::source, QStringLiteral("Log/log"), DataLogDlg::kChannels,
                                      false);
        return t;
    }();
    return table;
}

// The view's cursor lines; a stored number that is not finite counts as
// missing.
const SettingsTable<DataLogState>& viewTable()
{
    static const SettingsTable<DataLogState> table = [] {
        SettingsTable<DataLogState> t;
        t.real(QStringLiteral("LogView/logv.val.csrv1"), &DataLogState::timeLine1, 0.0)
            .real(QStringLiteral("LogView/logv.val.csrv2"), &DataLogState::timeLine2, 0.0)
            .flag(QStringLiteral("LogView/logv.val.csrhen"), &DataLogState::levelLines, false)
            .flag(QStringLiteral("LogView/logv.val.csrven"), &DataLogState::timeLines, false);
        return t;
    }();
    return table;
}

} // namespace

DataLogState::DataLogState()
{
    settingsTable().reset(*this);
    viewTable().reset(*this);
}

void DataLogDlg::bindTimeStep(const std::function<bool()>& fileToCome)
{
    fields().bind(DataLogFields::Binder(binding, *this, [this]() -> DataLogState& { return m_state; })
                      .enabledWhile(fileToCome));
}

void DataLogDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    takeSource(m_state.source);
    settingsTable().write(*s, m_state);
    // A view without memory for the log keeps nothing of its own.
    if (!logview || !logview->isDisabled())
        viewTable().write(*s, m_state);
}

void DataLogDlg::readSettings(QSettings* s)
{
    const auto edit = binding.edit();
    if (!s)
        return;
    settingsTable().read(*s, m_state);
    if (!logview || !logview->isDisabled())
        viewTable().read(*s, m_state);
    QTime t(m_state.hours, m_state.minutes);
    if (!t.isValid())
        t = QTime(0, 5);
    t = std::max(t, QTime(0, 1));
    m_state.hours = t.hour();
    m_state.minutes = t.minute();
    restoreSource(m_state.source);
}
