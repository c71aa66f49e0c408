// The data logger's settings group "Log".
#include "datasink/datalogdlg.h"

#include "displays/cwidgetlog.h"
#include "foundation/settingsvalues.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Log");
const QString kDefaultFileName = QStringLiteral("kvn-%m-%d-%t.csv");

QString channelKey(int k)
{
    return QStringLiteral("log.val.ch%1").arg(k + 1);
}

} // namespace

void DataLogDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    s->beginGroup(kGroup);
    s->setValue(QStringLiteral("log.val.h"), te_logtime->time().hour());
    s->setValue(QStringLiteral("log.val.m"), te_logtime->time().minute());
    s->setValue(QStringLiteral("log.val.d"), sb_days->value());
    s->setValue(QStringLiteral("log.val.meas"), cb_measurement->currentText());
    for (int k = 0; k < channelBoxes.size(); ++k)
        s->setValue(channelKey(k), sinkChannels->choice(k));
    s->setValue(QStringLiteral("log.state.file"), int(cb_logfile->isChecked()));
    s->setValue(QStringLiteral("log.val.file"), le_filename->toPlainText());
    s->setValue(QStringLiteral("log.val.step"), le_timestep->doubleValue());
    s->setValue(QStringLiteral("log.val.logpow"), int(cb_logpower->isChecked()));
    s->endGroup();
    logview->writeSettings(s);
}

void DataLogDlg::readFormSettings(QSettings* s)
{
    s->beginGroup(kGroup);
    QTime t(settingsInt(s, QStringLiteral("log.val.h"), 0), settingsInt(s, QStringLiteral("log.val.m"), 5));
    if (!t.isValid())
        t = QTime(0, 5);
    te_logtime->setTime(t);
    sb_days->setValue(settingsInt(s, QStringLiteral("log.val.d"), 0));
    sinkChannels->restoreMeasurement(s->value(QStringLiteral("log.val.meas"), QString()).toString());
    selectMeasurement(cb_measurement->currentText());
    for (int k = 0; k < channelBoxes.size(); ++k)
        sinkChannels->restoreChoice(k, s->value(channelKey(k), DataSinkChannels::defaultChoice()).toString());
    cb_logfile->setChecked(settingsFlag(s, QStringLiteral("log.state.file"), false));
    le_filename->setPlainText(s->value(QStringLiteral("log.val.file"), kDefaultFileName).toString());
    le_timestep->setVal(settingsDouble(s, QStringLiteral("log.val.step"), 1.0));
    cb_logpower->setChecked(settingsFlag(s, QStringLiteral("log.val.logpow"), true));
    s->endGroup();
    gui_setfilestate(0);
    logview->readSettings(s);
    fitViewHeight();
    logview->update();
}
