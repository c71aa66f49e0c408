// The limit monitor's settings group "Monitor".
#include "datasink/monitordlg.h"

#include "datasink/monitorpassword.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"

#include <QSettings>

#include <functional>

namespace {

const QString kGroup = QStringLiteral("Monitor");
const QString kPasswordHashKey = QStringLiteral("mon.passwd.hash");
// Older files kept the password itself; it is read once and converted.
const QString kPlainPasswordKey = QStringLiteral("mon.passwd.val");

QString channelKey(int k, const char* field)
{
    return QStringLiteral("ch%1.%2").arg(k + 1).arg(QLatin1String(field));
}

// A row of text stored as it is.
template <class Member>
void addTextRow(SettingsTable<MonitorState>& t, const QString& key, Member get, const QString& def)
{
    t.custom(
        key, [key, get, def](const QSettings& s, MonitorState& st) { get(st) = s.value(key, def).toString(); },
        [key, get](QSettings& s, const MonitorState& st) { s.setValue(key, get(const_cast<MonitorState&>(st))); },
        [get, def](MonitorState& st) { get(st) = def; });
}

template <class Member, class T>
void addRow(SettingsTable<MonitorState>& t, const QString& key, Member get, T def,
            std::function<T(const QSettings&, const QString&, T)> read)
{
    t.custom(
        key, [key, get, def, read](const QSettings& s, MonitorState& st) { get(st) = read(s, key, def); },
        [key, get](QSettings& s, const MonitorState& st) {
            s.setValue(key, get(const_cast<MonitorState&>(st)));
        },
        [get, def](MonitorState& st) { get(st) = def; });
}

// Flags are stored as 0 or 1.
void addFlagRow(SettingsTable<MonitorState>& t, const QString& key, std::function<bool&(MonitorState&)> get, bool def)
{
    t.custom(
        key, [key, get, def](const QSettings& s, MonitorState& st) { get(st) = settingsFlag(&s, key, def); },
        [key, get](QSettings& s, const MonitorState& st) { s.setValue(key, int(get(const_cast<MonitorState&>(st)))); },
        [get, def](MonitorState& st) { get(st) = def; });
}

const SettingsTable<MonitorState>& settingsTable()
{
    static const SettingsTable<MonitorState> table = [] {
        SettingsTable<MonitorState> t;
        const auto readDouble = [](const QSettings& s, const QString& key, double def) {
            return settingsDouble(&s, key, def);
        };
        t.text(QStringLiteral("mon.meas.val"), &MonitorState::measurement);
        for (int k = 0; k < MonitorState::kChannels; ++k) {
            const auto ch = [k](MonitorState& st) -> MonitorChannel& { return st.watched[size_t(k)]; };
            addTextRow(t, channelKey(k, "measurand.val"), [ch](MonitorState& st) -> QString& { return ch(st).measurand; },
                       MonitorChannel::offText());
            addTextRow(t, channelKey(k, "name.val"), [ch](MonitorState& st) -> QString& { return ch(st).alias; },
                       QString());
            addFlagRow(t, channelKey(k, "warn.state"), [ch](MonitorState& st) -> bool& { return ch(st).warnEnabled; },
                       false);
            addRow<std::function<double&(MonitorState&)>, double>(
                t, channelKey(k, "warnup.val"), [ch](MonitorState& st) -> double& { return ch(st).warnUpper; }, 0.0,
                readDouble);
            addRow<std::function<double&(MonitorState&)>, double>(
                t, channelKey(k, "warnlo.val"), [ch](MonitorState& st) -> double& { return ch(st).warnLower; }, 0.0,
                readDouble);
            addFlagRow(t, channelKey(k, "err.state"), [ch](MonitorState& st) -> bool& { return ch(st).errorEnabled; },
                       false);
            addRow<std::function<double&(MonitorState&)>, double>(
                t, channelKey(k, "errup.val"), [ch](MonitorState& st) -> double& { return ch(st).errorUpper; }, 0.0,
                readDouble);
            addRow<std::function<double&(MonitorState&)>, double>(
                t, channelKey(k, "errlo.val"), [ch](MonitorState& st) -> double& { return ch(st).errorLower; }, 0.0,
                readDouble);
            addRow<std::function<int&(MonitorState&)>, int>(
                t, channelKey(k, "pwrunit.val"), [ch](MonitorState& st) -> int& { return ch(st).powerUnit; },
                int(MonitorChannel::Watts), [](const QSettings& s, const QString& key, int def) {
                    const int unit = settingsInt(&s, key, def);
                    return unit >= MonitorChannel::Watts && unit <= MonitorChannel::DBW ? unit : def;
                });
        }
        t.flag(QStringLiteral("mon.state.en"), &MonitorState::monitorEnabled, false)
            .flag(QStringLiteral("mon.file.state"), &MonitorState::writeFile, true)
            .flag(QStringLiteral("mon.beep.state"), &MonitorState::beepEnabled, true)
            .flag(QStringLiteral("mon.tcpip.state"), &MonitorState::tcpEnabled, false);
        addTextRow(t, QStringLiteral("mon.file.val"), [](MonitorState& st) -> QString& { return st.fileName; },
                   QStringLiteral("monitor.txt"));

        const MonitorServerSettings defaults;
        addRow<std::function<int&(MonitorState&)>, int>(
            t, QStringLiteral("mon.port.val"), [](MonitorState& st) -> int& { return st.server.port; }, defaults.port,
            [](const QSettings& s, const QString& key, int def) { return settingsInt(&s, key, def); });
        addTextRow(t, QStringLiteral("mon.host.val"), [](MonitorState& st) -> QString& { return st.server.host; },
                   defaults.host);
        addFlagRow(t, QStringLiteral("mon.auth.en"), [](MonitorState& st) -> bool& { return st.server.authEnabled; },
                   false);
        addTextRow(t, QStringLiteral("mon.login.val"), [](MonitorState& st) -> QString& { return st.server.login; },
                   defaults.login);
        t.custom(
            kPasswordHashKey,
            [](const QSettings& s, MonitorState& st) {
                if (s.contains(kPasswordHashKey)) {
                    // Kept as it is, even unreadable: no password matches it
                    // until a new one is set.
                    st.server.passwordHash = s.value(kPasswordHashKey).toString();
                } else if (s.contains(kPlainPasswordKey)) {
                    st.server.passwordHash = MonitorPassword::hash(s.value(kPlainPasswordKey).toString());
                } else {
                    st.server.passwordHash.clear();
                }
            },
            [](QSettings& s, const MonitorState& st) {
                // An older plain password goes only once its record replaces it.
                if (!st.server.passwordHash.isEmpty()) {
                    s.setValue(kPasswordHashKey, st.server.passwordHash);
                    s.remove(kPlainPasswordKey);
                }
            },
            [](MonitorState& st) { st.server.passwordHash.clear(); });
        addTextRow(t, QStringLiteral("mon.conn.allow"),
                   [](MonitorState& st) -> QString& { return st.server.allowList; }, defaults.allowList);
        addTextRow(t, QStringLiteral("mon.conn.deny"), [](MonitorState& st) -> QString& { return st.server.denyList; },
                   defaults.denyList);
        addFlagRow(t, QStringLiteral("mon.conn.denyfirst"),
                   [](MonitorState& st) -> bool& { return st.server.denyFirst; }, true);
        addRow<std::function<int&(MonitorState&)>, int>(
            t, QStringLiteral("mon.auth.timeout"), [](MonitorState& st) -> int& { return st.server.authTimeout; },
            defaults.authTimeout, [](const QSettings& s, const QString& key, int def) {
                return qBound(MonitorServerSettings::kMinAuthTimeout, settingsInt(&s, key, def),
                              MonitorServerSettings::kMaxAuthTimeout);
            });
        return t;
    }();
    return table;
}

} // namespace

void MonitorDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    m_state.server.ensurePasswordHash();
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}

void MonitorDlg::readSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    if (s->contains(kPasswordHashKey) && !MonitorPassword::isRecord(s->value(kPasswordHashKey).toString()))
        Tracer::traceWarning(tr("The stored password of the monitor server is unreadable; "
                                "set a new one in the server settings."));
    settingsTable().read(*s, m_state);
    s->endGroup();

    // The stored measurement, if it is still announced; the channels keep
    // their measurands only then.
    const int stored = m_state.measurement.isEmpty() ? (sinkChannels->measurements().isEmpty() ? -1 : 0)
                                                : sinkChannels->measurements().indexOf(m_state.measurement);
    sinkChannels->setMeasurementIndex(stored);
    selectMeasurement(sinkChannels->measurementText());
    clearStatus();
    gui_update_settings();
}
