// The continuous-average window's settings group "ContAv".
#include "average/contavdlg.h"

#include "foundation/cappoptions.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

#include <algorithm>

namespace {

const QString kGroup = QStringLiteral("ContAv");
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
    const Ui_win_contav_settings& f = settingsUi;
    s->beginGroup(kGroup);
    s->setValue(QStringLiteral("cav.index.filter"), f.cb_filter->currentIndex());
    s->setValue(QStringLiteral("cav.val.filter"), f.cb_avcnt->currentIndex());
    s->setValue(QStringLiteral("cav.val.duty"), f.le_dutycycle->doubleValue());
    s->setValue(QStringLiteral("cav.step.duty"), f.le_dutycycle->step());
    s->setValue(QStringLiteral("cav.state.duty"), int(f.cb_dutycycle->isChecked()));
    s->setValue(QStringLiteral("cav.state.trend"), int(pb_trendstat->isChecked()));
    s->setValue(QStringLiteral("cav.state.analog"), int(pb_analog->isChecked()));
    s->setValue(QStringLiteral("cav.val.unit"), unitMode);
    s->setValue(QStringLiteral("cav.state.win"), int(f.cb_winmanual->isChecked()));
    s->setValue(QStringLiteral("cav.val.win"), f.le_win->doubleValue());
    s->setValue(QStringLiteral("cav.step.win"), f.le_win->step());
    s->setValue(QStringLiteral("cav.state.smooth"), int(f.cb_smoothing->isChecked()));
    const QList<int> heights = sp_main->sizes();
    for (int i = 0; i < heights.size(); ++i)
        s->setValue(heightKey(i), heights.at(i));
    s->setValue(QStringLiteral("cav.aver.vis"), int(f.tb_averaging->isChecked()));
    s->setValue(QStringLiteral("cav.other.vis"), int(f.tb_other->isChecked()));
    s->endGroup();
}

void ContAvDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    const bool classic = CAppOptions::contains(QStringLiteral("--CLASSIC-QZ"));
    Ui_win_contav_settings& f = settingsUi;
    settingsGuard = true;
    s->beginGroup(kGroup);
    // An index beyond the entries leaves the box without a current entry.
    f.cb_filter->setCurrentIndex(settingsInt(s, QStringLiteral("cav.index.filter"), 0));
    f.cb_avcnt->setCurrentIndex(settingsInt(s, QStringLiteral("cav.val.filter"), 8));
    f.le_dutycycle->setVal(settingsDouble(s, QStringLiteral("cav.val.duty"), 10.0));
    f.le_dutycycle->setStep(settingsDouble(s, QStringLiteral("cav.step.duty"), 1.0));
    f.cb_dutycycle->setChecked(settingsFlag(s, QStringLiteral("cav.state.duty"), false));
    if (classic) {
        pb_trendstat->setChecked(false);
        pb_analog->setChecked(false);
    } else {
        pb_trendstat->setChecked(settingsFlag(s, QStringLiteral("cav.state.trend"), false));
        pb_analog->setChecked(settingsFlag(s, QStringLiteral("cav.state.analog"), false));
    }
    f.cb_smoothing->setChecked(settingsFlag(s, QStringLiteral("cav.state.smooth"), false));
    cb_unit->setCurrentIndex(cb_unit->findData(settingsInt(s, QStringLiteral("cav.val.unit"), 1), Qt::UserRole));
    // A code that no entry carries shows watts, whether or not the index moved.
    unitMode = currentUnitCode();
    f.cb_winmanual->setChecked(settingsFlag(s, QStringLiteral("cav.state.win"), false));
    f.le_win->setVal(settingsDouble(s, QStringLiteral("cav.val.win"), 0.01));
    f.le_win->setStep(settingsDouble(s, QStringLiteral("cav.step.win"), 0.001));
    QList<int> heights;
    for (int i = 0; i < sp_main->count(); ++i)
        heights << std::min(std::max(settingsInt(s, heightKey(i), 120), kMinPaneHeight), kMaxPaneHeight);
    sp_main->setSizes(heights);
    f.tb_averaging->setChecked(settingsFlag(s, QStringLiteral("cav.aver.vis"), true));
    f.tb_other->setChecked(settingsFlag(s, QStringLiteral("cav.other.vis"), true));
    s->endGroup();
    f.w_averaging->setVisible(f.tb_averaging->isChecked());
    f.w_other->setVisible(f.tb_other->isChecked());
    settingsGuard = false;
    gui_settings_changed();
}
