// The OTA single window's settings group "OTASingle".
#include "average/otasingledlg.h"

#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("OTASingle");

// Built on the first call, then shared by reset, read and write, so a row added here takes part in
// all three.
const SettingsTable<OTASingleState>& settingsTable()
{
    static const SettingsTable<OTASingleState> table = [] {
        SettingsTable<OTASingleState> t;
        addContAvRows(t, QStringLiteral("otas"), 1);
        AverageWindow::addUnitRow(t, QStringLiteral("otas.val.unit"));
        for (int k = 0; k < 3; ++k) {
            // k is captured by value because the accessor outlives the loop; k = 0 ties
            // otas.state.ant1 to antennas[0].
            t.flag(QStringLiteral("otas.state.ant%1").arg(k + 1), [k](auto& st) -> auto& { return st.antennas[k]; },
                   true);
        }
        t.flag(QStringLiteral("otas.chan.vis"), &OTASingleState::channelsShown, true);
        // The transmit boxes are not kept: they start unticked.
        return t;
    }();
    return table;
}

} // namespace

OTASingleState::OTASingleState()
{
    // Runs after the member initialisers, so the rows' defaults win; transmit, having no row,
    // keeps its initialiser.
    settingsTable().reset(*this);
}

void OTASingleDlg::readSettings(QSettings* s)
{
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    gui_settings_changed();
}

void OTASingleDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    // Stores the choice, not the sensor-limited display: otas.val.filter stays 18 while a narrower
    // sensor shows 16384.
    settingsTable().write(*s, m_state);
    s->endGroup();
}
