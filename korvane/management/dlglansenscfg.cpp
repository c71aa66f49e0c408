/*
 * Shows the network settings of a LAN sensor and writes the edited ones back from a thread. Key
 * and value messages fill two copies of the settings, one for the form and one for what the sensor
 * holds, while typing changes only the form's copy. Apply merely asks for a run; meas_ack_start()
 * then takes a snapshot of the form's copy and starts a LanSettingsRun with it. A successful
 * outcome makes that snapshot the sensor's copy, and the end of the thread deletes the run.
 * Closing without a write copies the sensor's values back over the form's.
 */
#include "management/dlglansenscfg.h"

#include "management/lansettingsrun.h"
#include "sensor/device/cdevicevisa.h"

namespace {

ToolWindowProfile lanConfigProfile()
{
    ToolWindowProfile p;
    p.context = "DlgLanSensCfg";
    p.name = QT_TRANSLATE_NOOP("DlgLanSensCfg", "LAN Configuration");
    p.formOnFirstShow = true;
    return p;
}

} // namespace

DlgLanSensCfg::DlgLanSensCfg(QWidget* parent, Qt::WindowFlags f)
    : ToolWindow(parent, f, lanConfigProfile())
    , Ui_DlgLanSensCfg()
    , m_device(new CDeviceVisa)
{
}

namespace {

// Pairs an information key with a pointer to member, so one constant table serves every window
// through this->*field.
struct NetworkField {
    const char* key;
    QLineEdit* Ui_DlgLanSensCfg::*field;
};

// meas_ack_start() looks the values up under the same keys. A key changed only here would make it
// send an empty string for that field.
const NetworkField kNetworkFields[] = {
    {"NetwSensor", &Ui_DlgLanSensCfg::le_sensor},   {"NetwHost", &Ui_DlgLanSensCfg::le_hostname},
    {"NetwDomain", &Ui_DlgLanSensCfg::le_domain},   {"NetwIP", &Ui_DlgLanSensCfg::le_ipaddress},
    {"NetwNetmask", &Ui_DlgLanSensCfg::le_netmask}, {"NetwGateway", &Ui_DlgLanSensCfg::le_gateway}};

} // namespace

// Messages may have filled m_state before the form exists, so the widgets take their contents from
// the state, not the reverse.
void DlgLanSensCfg::buildForm()
{
    setupUi(this);
    connect(pb_apply, &QPushButton::clicked, this, &DlgLanSensCfg::slotApplySettings);
    // A null sensorShown means no sensor was set yet; the label then keeps the form's own text.
    binding.view(l_sensor, [this] {
        if (m_state.sensorShown.isNull() || l_sensor->text() == m_state.sensorShown)
            return false;
        l_sensor->setText(m_state.sensorShown);
        return true;
    });
    binding.label(l_status, m_state.status);
    binding.enabled(pb_apply, [this] { return m_state.applyOn; });
    for (const NetworkField& f : kNetworkFields) {
        QLineEdit* edit = this->*f.field;
        const QString key = QLatin1String(f.key);
        // Until the sensor clears them, a field the sensor sent nothing for
        // holds the form's own example value, and so does the state.
        if (!m_state.infoCleared && !m_state.form.info.contains(key)) {
            m_state.form.info.insert(key, edit->text());
            m_state.sensor.info.insert(key, edit->text());
        }
        // The key is captured by value because the lambdas outlive the loop. Typed text goes to
        // the form's copy only, which is what lets dropUnappliedEdits() undo it.
        auto row = binding.text(
            edit, [this, key] { return m_state.form.info.value(key); },
            [this, key](const QString& text) { m_state.form.info.insert(key, text); });
        if (edit == le_ipaddress || edit == le_netmask || edit == le_gateway)
            row.enabledWhen([this] { return m_state.form.addressOn; });
    }
    binding.index(cb_mode, m_state.form.mode).edited([this] { slotModeChanged(); });
    binding.showAll();
}

DlgLanSensCfg::~DlgLanSensCfg()
{
    // The run was given plain strings and works on its own device, so deleting m_device takes
    // nothing away from it.
    LanSettingsRun::letGo(m_run);
    delete m_device;
}

bool DlgLanSensCfg::setSensor(QString sType, QString sSerial, QString sHost)
{
    const auto edit = binding.edit();
    m_state.sensorShown = sType + QStringLiteral("  ") + sSerial;
    if (!m_device->SetSensorType(sType))
        return false;
    m_device->SetSerialNumber(sSerial);
    m_device->SetSensorHost(sHost);
    // The next write is opened with these three strings. A refused type returns before this line
    // and leaves the earlier ones in place.
    sensorChosen = QStringList{sType, sSerial, sHost};
    enableApply(true);
    return true;
}

void DlgLanSensCfg::enableApply(bool on)
{
    const auto edit = binding.edit();
    m_state.applyOn = on;
}

void DlgLanSensCfg::sensor_info_receive(QString sKey, QString sValue)
{
    const auto edit = binding.edit();
    // Each key sets its own fields; the form shows the last of each. What
    // the sensor says is its values and the form's alike.
    for (Network* n : {&m_state.form, &m_state.sensor}) {
        if (sKey == QLatin1String("_INIT_")) {
            n->info.clear();
            // The address fields stay off until a NetwMode message says static; the mode itself is
            // left as it was.
            n->addressOn = false;
        } else if (sKey == QLatin1String("NetwMode")) {
            // "1" gives static and switches the address fields on; "0", "2" and "abc" all give
            // DHCP and switch them off.
            bool ok = false;
            const int mode = sValue.toInt(&ok, 10);
            // The combo box knows only DHCP (0) and static (1).
            n->mode = ok && mode == 1 ? 1 : 0;
            n->addressOn = n->mode == 1;
        } else {
            n->info.insert(sKey, sValue);
        }
    }
    if (sKey == QLatin1String("_INIT_"))
        m_state.infoCleared = true;
}

void DlgLanSensCfg::dropUnappliedEdits()
{
    const auto edit = binding.edit();
    m_state.form = m_state.sensor;
}

void DlgLanSensCfg::slotModeChanged()
{
    const auto edit = binding.edit();
    // Follows the user's choice in the combo box; the sensor's copy keeps its own mode and
    // addressOn.
    m_state.form.addressOn = m_state.form.mode == 1;
}

void DlgLanSensCfg::slotApplySettings()
{
    // Nothing is written here: the write starts when meas_ack_start() is called.
    emit meas_req_start(0);
}

void DlgLanSensCfg::start_req()
{
    enableApply(false);
}

void DlgLanSensCfg::all_stopped()
{
    enableApply(true);
}

void DlgLanSensCfg::showStatus(const QString& text)
{
    const auto edit = binding.edit();
    m_state.status = text;
}

void DlgLanSensCfg::reportNotWritten(const QString& text)
{
    showStatus(text);
    emit send_message(text);
}

void DlgLanSensCfg::meas_ack_start(long)
{
    // A second run started now would overwrite m_run while the first still needs it.
    if (busy)
        return;
    // Asked for from the form's button.
    runBegins();
    showStatus(QString());
    // What the fields show: the sensor's values and what the user typed.
    m_sending = m_state.form;
    // Reads the snapshot, not the live form: the user may type on during the write, and
    // showOutcome() must record what was really sent. A key that is absent gives an empty string.
    const auto value = [this](const char* key) { return m_sending.info.value(QLatin1String(key)); };
    LanSettingsRun::Settings settings;
    settings.name = value("NetwSensor");
    settings.host = value("NetwHost");
    settings.domain = value("NetwDomain");
    settings.ip = value("NetwIP");
    settings.mask = value("NetwNetmask");
    settings.gateway = value("NetwGateway");
    settings.mode = m_sending.mode;
    m_run = new LanSettingsRun(sensorChosen.value(0), sensorChosen.value(1), sensorChosen.value(2), settings);
    connect(m_run, &LanSettingsRun::done, this, &DlgLanSensCfg::showOutcome);
    // runEnded() deletes the run, so it waits for the thread's end; a QThread must not be
    // destroyed while it runs.
    connect(m_run, &QThread::finished, this, &DlgLanSensCfg::runEnded);
    setCursor(Qt::BusyCursor);
    m_run->start();
}

void DlgLanSensCfg::showOutcome(int outcome)
{
    if (outcome == LanSettingsRun::NotConnected)
        reportNotWritten(tr("Cannot connect to the sensor. The network settings were not written."));
    else if (outcome == LanSettingsRun::NotWritten)
        reportNotWritten(tr("The sensor's network settings were not written. See the message log."));
    else {
        // The sensor holds them now: a later closing keeps them.
        const auto edit = binding.edit();
        m_state.sensor = m_sending;
        showStatus(tr("Network settings sent to the sensor."));
    }
}

void DlgLanSensCfg::runEnded()
{
    delete m_run;
    // Null again before runEnds(), so that a stop() from here on takes the base class's path.
    m_run = nullptr;
    unsetCursor();
    runEnds();
}

void DlgLanSensCfg::stop()
{
    // The write ends through the device's abort; stopped() follows its end.
    if (m_run) {
        m_run->requestAbort();
        return;
    }
    ToolWindow::stop();
}
