// The OTA single window's settings group "OTASingle".
#include "average/otasingledlg.h"

#include "foundation/formparts.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("OTASingle");
const QString kPrefix = QStringLiteral("otas");

QString antennaKey(int n)
{
    return QStringLiteral("otas.state.ant%1").arg(n);
}

} // namespace

void OTASingleDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    const Ui_win_contav_settings_3ch& f = settingsUi;
    s->beginGroup(kGroup);
    controls.write(s, kPrefix);
    s->setValue(QStringLiteral("otas.val.unit"), unitMode);
    const QCheckBox* antennas[3] = {f.cb_ant1, f.cb_ant2, f.cb_ant3};
    for (int n = 1; n <= 3; ++n)
        s->setValue(antennaKey(n), int(antennas[n - 1]->isChecked()));
    s->setValue(QStringLiteral("otas.chan.vis"), int(f.tb_channels->isChecked()));
    // The transmit boxes are not kept: they start unticked.
    s->endGroup();
}

void OTASingleDlg::readFormSettings(QSettings* s)
{
    Ui_win_contav_settings_3ch& f = settingsUi;
    {
        // The controls change here; the settings go once afterwards.
        const QSignalBlocker blockers[] = {QSignalBlocker(f.cb_filter), QSignalBlocker(f.cb_avcnt),
                                           QSignalBlocker(f.le_dutycycle), QSignalBlocker(f.le_win)};
        Q_UNUSED(blockers);
        s->beginGroup(kGroup);
        controls.read(s, kPrefix, 1);
        cb_unit->setCurrentIndex(cb_unit->findData(settingsInt(s, QStringLiteral("otas.val.unit"), 1), Qt::UserRole));
        QCheckBox* antennas[3] = {f.cb_ant1, f.cb_ant2, f.cb_ant3};
        for (int n = 1; n <= 3; ++n)
            antennas[n - 1]->setChecked(settingsFlag(s, antennaKey(n), true));
        f.tb_channels->setChecked(settingsFlag(s, QStringLiteral("otas.chan.vis"), true));
        s->endGroup();
    }
    // A code that no entry carries shows watts, whether or not the index moved.
    unitMode = currentUnitCode();
    setFormPartVisible(f.w_channels, f.tb_channels->isChecked());
    gui_settings_changed();
}
