// The limit monitor's settings group "Monitor".
#include "datasink/monitordlg.h"

#include "datasink/monitorpassword.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"

#include <QSettings>

namespace {

const QString kGroup = QStringLiteral("Monitor");
const QString kPasswordHashKey = QStringLiteral("mon.passwd.hash");
// Older files kept the password itself; it is read once and converted.
const QString kPlainPasswordKey = QStringLiteral("mon.passwd.val");

QString channelKey(int k, const char* field)
{
    return QStringLiteral("ch%1.%2").arg(k + 1).arg(QLatin1String(field));
}

} // namespace

void MonitorDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    ensureForm();
    s->beginGroup(kGroup);
    s->setValue(QStringLiteral("mon.meas.val"), measurement);
    for (int k = 0; k < kChannels; ++k) {
        const MonitorChannel& c = watched[k];
        s->setValue(channelKey(k, "measurand.val"), c.measurand);
        s->setValue(channelKey(k, "name.val"), c.alias);
        s->setValue(channelKey(k, "warn.state"), int(c.warnEnabled));
        s->setValue(channelKey(k, "warnup.val"), c.warnUpper);
        s->setValue(channelKey(k, "warnlo.val"), c.warnLower);
        s->setValue(channelKey(k, "err.state"), int(c.errorEnabled));
        s->setValue(channelKey(k, "errup.val"), c.errorUpper);
        s->setValue(channelKey(k, "errlo.val"), c.errorLower);
        s->setValue(channelKey(k, "pwrunit.val"), c.powerUnit);
    }
    s->setValue(QStringLiteral("mon.state.en"), int(monitorEnabled));
    s->setValue(QStringLiteral("mon.file.state"), int(writeFile));
    s->setValue(QStringLiteral("mon.beep.state"), int(beepEnabled));
    s->setValue(QStringLiteral("mon.tcpip.state"), int(tcpEnabled));
    s->setValue(QStringLiteral("mon.file.val"), fileName);
    s->setValue(QStringLiteral("mon.port.val"), server.port);
    s->setValue(QStringLiteral("mon.host.val"), server.host);
    s->setValue(QStringLiteral("mon.auth.en"), int(server.authEnabled));
    s->setValue(QStringLiteral("mon.login.val"), server.login);
    server.ensurePasswordHash();
    // An older plain password goes only once its record replaces it.
    if (!server.passwordHash.isEmpty()) {
        s->setValue(kPasswordHashKey, server.passwordHash);
        s->remove(kPlainPasswordKey);
    }
    s->setValue(QStringLiteral("mon.conn.allow"), server.allowList);
    s->setValue(QStringLiteral("mon.conn.deny"), server.denyList);
    s->setValue(QStringLiteral("mon.conn.denyfirst"), int(server.denyFirst));
    s->setValue(QStringLiteral("mon.auth.timeout"), server.authTimeout);
    s->endGroup();
}

void MonitorDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    // Told when the settings are read, whether or not the form exists yet.
    s->beginGroup(kGroup);
    if (s->contains(kPasswordHashKey) && !MonitorPassword::isRecord(s->value(kPasswordHashKey).toString()))
        Tracer::traceWarning(tr("The stored password of the monitor server is unreadable; "
                                "set a new one in the server settings."));
    s->endGroup();
    DataSinkWindow::readSettings(s);
}

void MonitorDlg::readFormSettings(QSettings* s)
{
    s->beginGroup(kGroup);
    measurement = s->value(QStringLiteral("mon.meas.val"), QString()).toString();
    for (int k = 0; k < kChannels; ++k) {
        MonitorChannel& c = watched[k];
        c.measurand = s->value(channelKey(k, "measurand.val"), MonitorChannel::offText()).toString();
        c.alias = s->value(channelKey(k, "name.val"), QString()).toString();
        c.warnEnabled = settingsFlag(s, channelKey(k, "warn.state"), false);
        c.warnUpper = settingsDouble(s, channelKey(k, "warnup.val"), 0);
        c.warnLower = settingsDouble(s, channelKey(k, "warnlo.val"), 0);
        c.errorEnabled = settingsFlag(s, channelKey(k, "err.state"), false);
        c.errorUpper = settingsDouble(s, channelKey(k, "errup.val"), 0);
        c.errorLower = settingsDouble(s, channelKey(k, "errlo.val"), 0);
        const int unit = settingsInt(s, channelKey(k, "pwrunit.val"), MonitorChannel::Watts);
        c.powerUnit = unit >= MonitorChannel::Watts && unit <= MonitorChannel::DBW ? unit : MonitorChannel::Watts;
    }
    monitorEnabled = settingsFlag(s, QStringLiteral("mon.state.en"), false);
    writeFile = settingsFlag(s, QStringLiteral("mon.file.state"), true);
    beepEnabled = settingsFlag(s, QStringLiteral("mon.beep.state"), true);
    tcpEnabled = settingsFlag(s, QStringLiteral("mon.tcpip.state"), false);
    fileName = s->value(QStringLiteral("mon.file.val"), QStringLiteral("monitor.txt")).toString();

    const MonitorServerSettings defaults;
    server.port = settingsInt(s, QStringLiteral("mon.port.val"), defaults.port);
    server.host = s->value(QStringLiteral("mon.host.val"), defaults.host).toString();
    server.authEnabled = settingsFlag(s, QStringLiteral("mon.auth.en"), false);
    server.login = s->value(QStringLiteral("mon.login.val"), defaults.login).toString();
    if (s->contains(kPasswordHashKey)) {
        // Kept as it is, even unreadable: no password matches it until a
        // new one is set.
        server.passwordHash = s->value(kPasswordHashKey).toString();
    } else if (s->contains(kPlainPasswordKey)) {
        server.passwordHash = MonitorPassword::hash(s->value(kPlainPasswordKey).toString());
    } else {
        server.passwordHash.clear();
    }
    server.allowList = s->value(QStringLiteral("mon.conn.allow"), defaults.allowList).toString();
    server.denyList = s->value(QStringLiteral("mon.conn.deny"), defaults.denyList).toString();
    server.denyFirst = settingsFlag(s, QStringLiteral("mon.conn.denyfirst"), true);
    server.authTimeout = qBound(MonitorServerSettings::kMinAuthTimeout,
                                settingsInt(s, QStringLiteral("mon.auth.timeout"), defaults.authTimeout),
                                MonitorServerSettings::kMaxAuthTimeout);
    s->endGroup();

    // The stored measurement, if it is still announced; the channels keep
    // their measurands only then.
    connectSettingsSignals(false);
    if (!measurement.isEmpty())
        cb_measurement->setCurrentIndex(
            cb_measurement->findText(measurement, Qt::MatchExactly | Qt::MatchCaseSensitive));
    else
        cb_measurement->setCurrentIndex(cb_measurement->count() > 0 ? 0 : -1);
    selectMeasurement(cb_measurement->currentText());
    gui_update_settings();
}
