// The continuous-average window's settings group "ContAv".
#include "average/contavdlg.h"

#include "foundation/cappoptions.h"
#include "foundation/settingstable.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("ContAv");
// Pane heights as read back; a hidden pane is written as 0.
constexpr int kMinPaneHeight = 20;
constexpr int kMaxPaneHeight = 10000;
constexpr int kPanes = 3;

QString heightKey(int pane)
{
    return QStringLiteral("cav.val.height%1").arg(pane);
}

// The bar and the trend pane, shown on request; none of them in the
// classic look.
SettingsTable<ContAvState>& addPaneRow(SettingsTable<ContAvState>& t, const QString& key, bool ContAvState::*shown)
{
    // The member pointer lets the same callbacks serve either pane. With --CLASSIC-QZ given, the
    // stored flag is not even read and the state becomes false; writing has no such test.
    return t.custom(
        key,
        [key, shown](const QSettings& s, ContAvState& st) {
            st.*shown = !CAppOptions::contains(QStringLiteral("--CLASSIC-QZ")) && settingsFlag(&s, key, false);
        },
        [key, shown](QSettings& s, const ContAvState& st) { s.setValue(key, int(st.*shown)); },
        [shown](ContAvState& st) { st.*shown = false; });
}

const SettingsTable<ContAvState>& settingsTable()
{
    // Built on the first call and shared from then on, so the defaults, reading and writing all go
    // by the same rows.
    static const SettingsTable<ContAvState> table = [] {
        SettingsTable<ContAvState> t;
        addContAvRows(t, QStringLiteral("cav"), 0);
        addPaneRow(t, QStringLiteral("cav.state.trend"), &ContAvState::trendShown);
        addPaneRow(t, QStringLiteral("cav.state.analog"), &ContAvState::barShown);
        AverageWindow::addUnitRow(t, QStringLiteral("cav.val.unit"));
        for (int i = 0; i < kPanes; ++i) {
            const QString key = heightKey(i);
            // The callbacks live on in the static table after this loop ends, so they hold key and
            // i by value; references would dangle.
            t.custom(
                key,
                [key, i](const QSettings& s, ContAvState& st) {
                    // A stored 0 comes back as 20 and 50000 as 10000, so a hidden pane's former
                    // height does not survive a write and a read.
                    st.paneHeights[i] = std::min(std::max(settingsInt(&s, key, 120), kMinPaneHeight), kMaxPaneHeight);
                },
                [key, i](QSettings& s, const ContAvState& st) {
                    // Index 1 is the bar and 2 the trend, as in the splitter; pane 0 has no flag,
                    // so its height is written as it is.
                    const bool hidden = (i == 1 && !st.barShown) || (i == 2 && !st.trendShown);
                    s.setValue(key, hidden ? 0 : st.paneHeights.value(i));
                },
                [i](ContAvState& st) { st.paneHeights[i] = 120; });
        }
        return t;
    }();
    return table;
}

} // namespace

ContAvState::ContAvState()
{
    settingsTable().reset(*this);
}

void ContAvDlg::readSettings(QSettings* s)
{
    // Held until the function returns, so it spans both the table's read and
    // gui_settings_changed().
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    gui_settings_changed();
}

void ContAvDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}
