// The continuous-average window's settings group "ContAv".
#include "average/contavdlg.h"

#include "foundation/cappoptions.h"
#include "foundation/settingsvalues.h"
#include "foundation/splittersizes.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("ContAv");
const QString kPrefix = QStringLiteral("cav");
// Pane heights as read back; a hidden pane was written as 0.
constexpr int kMinPaneHeight = 20;
constexpr int kMaxPaneHeight = 10000;

QString heightKey(int pane)
{
    return QStringLiteral("cav.val.height%1").arg(pane);
}

} // namespace

void ContAvDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    s->beginGroup(kGroup);
    controls.write(s, kPrefix);
    s->setValue(QStringLiteral("cav.state.trend"), int(pb_trendstat->isChecked()));
    s->setValue(QStringLiteral("cav.state.analog"), int(pb_analog->isChecked()));
    s->setValue(QStringLiteral("cav.val.unit"), unitMode);
    const QList<int> heights = paneHeights->sizes();
    for (int i = 0; i < heights.size(); ++i)
        s->setValue(heightKey(i), heights.at(i));
    s->endGroup();
}

void ContAvDlg::readFormSettings(QSettings* s)
{
    const bool classic = CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
    settingsGuard = true;
    s->beginGroup(kGroup);
    controls.read(s, kPrefix, 0);
    chosenFilter = std::max(0, settingsUi.cb_filter->currentIndex());
    if (classic) {
        pb_trendstat->setChecked(false);
        pb_analog->setChecked(false);
    } else {
        pb_trendstat->setChecked(settingsFlag(s, QStringLiteral("cav.state.trend"), false));
        pb_analog->setChecked(settingsFlag(s, QStringLiteral("cav.state.analog"), false));
    }
    cb_unit->setCurrentIndex(cb_unit->findData(settingsInt(s, QStringLiteral("cav.val.unit"), 1), Qt::UserRole));
    // A code that no entry carries shows watts, whether or not the index moved.
    unitMode = currentUnitCode();
    QList<int> heights;
    for (int i = 0; i < sp_main->count(); ++i)
        heights << std::min(std::max(settingsInt(s, heightKey(i), 120), kMinPaneHeight), kMaxPaneHeight);
    paneHeights->setSizes(heights);
    s->endGroup();
    settingsGuard = false;
    gui_settings_changed();
}
