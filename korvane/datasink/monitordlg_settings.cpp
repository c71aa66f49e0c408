// The limit monitor's settings group "Monitor".
#include "datasink/monitordlg.h"

#include "datasink/monitorpassword.h"
#include "foundation/settingsvalues.h"
#include "foundation/tracer.h"

#include <QSettings>

#include <functional>

namespace {

// Moves the monitor's state to and from one settings group, by way of a single table that reading,
// writing and resetting share. The four levels of a channel come from a table of their own, which
// also drives their fields on the page, so storage and form use the same entries. The password is
// stored only as a hash, with an older plain one converted on reading. After reading, the stored
// measurement is matched with those announced, and this decides whether the channels keep their
// measurands.
const QString kGroup = QStringLiteral("Monitor");
const QString kPasswordHashKey = QStringLiteral("mon.passwd.hash");
// Older files kept the password itself; it is read once and converted.
const QString kPlainPasswordKey = QStringLiteral("mon.passwd.val");

// k counts from 0 and the keys from 1: k = 0 with "name.val" gives "ch1.name.val". Existing
// settings depend on this form.
QString channelKey(int k, const char* field)
{
    return QStringLiteral("ch%1.%2").arg(k + 1).arg(QLatin1String(field));
}

const SettingsTable<MonitorState>& settingsTable()
{
    // Built once, at first use. MonitorState's constructor calls this function, so building the
    // table must not create a MonitorState: the initialisation would enter itself again.
    static const SettingsTable<MonitorState> table = [] {
        SettingsTable<MonitorState> t;
        t.text(QStringLiteral("mon.meas.val"), &MonitorState::measurement);
        for (int k = 0; k < MonitorState::kChannels; ++k) {
            // The channel's member, in the state and in a const one.
            const auto ch = [k](auto member) {
                // k and member are captured by value because the accessor is used long after this
                // loop has ended. Returning auto& gives a const reference for a const state, so
                // one accessor serves both reading and writing.
                return [k, member](auto& st) -> auto& { return st.watched[size_t(k)].*member; };
            };
            using C = MonitorChannel;
            // Texts are stored as they are.
            t.variant(channelKey(k, "measurand.val"), ch(&C::measurand), MonitorChannel::offText())
                .variant(channelKey(k, "name.val"), ch(&C::alias), QString())
                .flag(channelKey(k, "warn.state"), ch(&C::warnEnabled), false)
                .flag(channelKey(k, "err.state"), ch(&C::errorEnabled), false);
            // The number k + 1 takes the place of %1 in the level keys, so they line up with those
            // from channelKey, as in "ch1.warnup.val".
            MonitorDlg::levels().addTo(t, [k](MonitorState& st) -> MonitorChannel& { return st.watched[size_t(k)]; },
                                       k + 1);
            t.index(channelKey(k, "pwrunit.val"), ch(&C::powerUnit), int(C::Watts), int(C::DBW) + 1);
        }
        t.flag(QStringLiteral("mon.state.en"), &MonitorState::monitorEnabled, false)
            .flag(QStringLiteral("mon.file.state"), &MonitorState::writeFile, true)
            .flag(QStringLiteral("mon.beep.state"), &MonitorState::beepEnabled, true)
            .flag(QStringLiteral("mon.tcpip.state"), &MonitorState::tcpEnabled, false)
            .variant(QStringLiteral("mon.file.val"), &MonitorState::fileName, QStringLiteral("monitor.txt"));

        // Supplies the defaults for the port, host, login, address lists and timeout, so they are
        // not repeated here.
        const MonitorServerSettings defaults;
        const auto server = [](auto member) {
            return [member](auto& st) -> auto& { return st.server.*member; };
        };
        using S = MonitorServerSettings;
        t.integer(QStringLiteral("mon.port.val"), server(&S::port), defaults.port)
            .variant(QStringLiteral("mon.host.val"), server(&S::host), defaults.host)
            .flag(QStringLiteral("mon.auth.en"), server(&S::authEnabled), false)
            .variant(QStringLiteral("mon.login.val"), server(&S::login), defaults.login);
        // Three functions: read, write and reset. On reading, a stored hash goes before a plain
        // password, and with neither the hash in the state is cleared, so no earlier password
        // lives on. On writing, an empty hash leaves both keys as they are.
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
        t.variant(QStringLiteral("mon.conn.allow"), server(&S::allowList), defaults.allowList)
            .variant(QStringLiteral("mon.conn.deny"), server(&S::denyList), defaults.denyList)
            .flag(QStringLiteral("mon.conn.denyfirst"), server(&S::denyFirst), true)
            .integer(QStringLiteral("mon.auth.timeout"), server(&S::authTimeout), defaults.authTimeout,
                     MonitorServerSettings::kMinAuthTimeout, MonitorServerSettings::kMaxAuthTimeout);
        return t;
    }();
    return table;
}

} // namespace

// Runs after the initialisers in the class, so where both give a value the table's stands.
MonitorState::MonitorState() { settingsTable().reset(*this); }

// Each entry ties together a key pattern, the member that keeps the level, the field that shows it
// and the rule that prepares the field. Watts and the range of -1e9 to 1e9 are the starting point;
// showLevelUnit puts in the channel's unit and narrows the range for decibels.
const MonitorLevels& MonitorDlg::levels()
{
    using C = MonitorChannel;
    using U = Ui_win_monitor_settings;
    const QtNumericEdit::Format watts = fieldformat::plain(QStringLiteral("W"), 3, true);
    using W = MonitorDlg;
    using E = MonitorLevels::Entry;
    // Each in the unit of its channel.
    static const MonitorLevels t(
        {
            E(FieldRow(QT_TRANSLATE_NOOP("MonitorDlg", "Warning upper limit"), "ch%1.warnup.val", 0, -1e9, 1e9, 1e8,
                       watts))
                .keptIn(&C::warnUpper)
                .shownBy(&U::le_warnmax)
                .preparedBy(&W::showLevelUnit),
            E(FieldRow(QT_TRANSLATE_NOOP("MonitorDlg", "Warning lower limit"), "ch%1.warnlo.val", 0, -1e9, 1e9, 1e8,
                       watts))
                .keptIn(&C::warnLower)
                .shownBy(&U::le_warnmin)
                .preparedBy(&W::showLevelUnit),
            E(FieldRow(QT_TRANSLATE_NOOP("MonitorDlg", "Error upper limit"), "ch%1.errup.val", 0, -1e9, 1e9, 1e8,
                       watts))
                .keptIn(&C::errorUpper)
                .shownBy(&U::le_errormax)
                .preparedBy(&W::showLevelUnit),
            E(FieldRow(QT_TRANSLATE_NOOP("MonitorDlg", "Error lower limit"), "ch%1.errlo.val", 0, -1e9, 1e9, 1e8,
                       watts))
                .keptIn(&C::errorLower)
                .shownBy(&U::le_errormin)
                .preparedBy(&W::showLevelUnit),
        },
        QStringLiteral("MonitorDlg"));
    return t;
}

void MonitorDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    // Must come before the table is written, because an empty hash is not stored.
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
    // Looked at inside the group, as the key is given without the group's name. This only warns;
    // the read below still takes the text as it is.
    if (s->contains(kPasswordHashKey) && !MonitorPassword::isRecord(s->value(kPasswordHashKey).toString()))
        Tracer::traceWarning(tr("The stored password of the monitor server is unreadable; "
                                "set a new one in the server settings."));
    settingsTable().read(*s, m_state);
    s->endGroup();

    // The stored measurement, if it is still announced; the channels keep
    // their measurands only then.
    const int stored = m_state.measurement.isEmpty() ? (sinkChannels->measurements().isEmpty() ? -1 : 0)
                                                : sinkChannels->measurements().indexOf(m_state.measurement);
    // With nothing stored the first announced measurement is chosen, index 0, or -1 when there is
    // none. A stored name that is no longer announced also gives -1.
    sinkChannels->setMeasurementIndex(stored);
    // Compares with the measurement in the state: if the text is the stored name the channels keep
    // their measurands, otherwise they are all switched off.
    selectMeasurement(sinkChannels->measurementText());
    clearStatus();
    // Needed although selectMeasurement came before: for an unchanged measurement it does not set
    // the page anew, yet names, levels and switches have just been read.
    gui_update_settings();
}
