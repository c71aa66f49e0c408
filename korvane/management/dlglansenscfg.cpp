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

void DlgLanSensCfg::buildForm()
{
    setupUi(this);
    connect(pb_apply, &QPushButton::clicked, this, &DlgLanSensCfg::slotApplySettings);
    connect(cb_mode, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DlgLanSensCfg::slotModeChanged);
    if (!sensorShown.isNull())
        l_sensor->setText(sensorShown);
    pb_apply->setEnabled(applyOn);
    if (infoCleared)
        showSensorInfo(QStringLiteral("_INIT_"), QString());
    for (auto it = networkInfo.cbegin(); it != networkInfo.cend(); ++it)
        showSensorInfo(it.key(), it.value());
}

DlgLanSensCfg::~DlgLanSensCfg()
{
    LanSettingsRun::letGo(m_run);
    delete m_device;
}

bool DlgLanSensCfg::setSensor(QString sType, QString sSerial, QString sHost)
{
    sensorShown = sType + QStringLiteral("  ") + sSerial;
    if (hasForm())
        l_sensor->setText(sensorShown);
    if (!m_device->SetSensorType(sType))
        return false;
    m_device->SetSerialNumber(sSerial);
    m_device->SetSensorHost(sHost);
    sensorChosen = QStringList{sType, sSerial, sHost};
    enableApply(true);
    return true;
}

void DlgLanSensCfg::enableApply(bool on)
{
    applyOn = on;
    if (hasForm())
        pb_apply->setEnabled(on);
}

void DlgLanSensCfg::setAddressFieldsEnabled(bool on)
{
    le_ipaddress->setEnabled(on);
    le_gateway->setEnabled(on);
    le_netmask->setEnabled(on);
}

void DlgLanSensCfg::sensor_info_receive(QString sKey, QString sValue)
{
    // Each key sets its own fields; the form shows the last of each.
    if (sKey == QLatin1String("_INIT_")) {
        networkInfo.clear();
        infoCleared = true;
    } else {
        networkInfo.insert(sKey, sValue);
    }
    if (hasForm())
        showSensorInfo(sKey, sValue);
}

void DlgLanSensCfg::showSensorInfo(const QString& sKey, const QString& sValue)
{
    if (sKey == QLatin1String("_INIT_")) {
        for (QLineEdit* e : {le_sensor, le_hostname, le_domain, le_ipaddress, le_netmask, le_gateway})
            e->clear();
        setAddressFieldsEnabled(false);
    }
    const struct {
        const char* key;
        QLineEdit* field;
    } fields[] = {{"NetwSensor", le_sensor}, {"NetwHost", le_hostname},     {"NetwDomain", le_domain},
                  {"NetwIP", le_ipaddress},  {"NetwNetmask", le_netmask}, {"NetwGateway", le_gateway}};
    for (const auto& f : fields)
        if (sKey == QLatin1String(f.key))
            f.field->setText(sValue);
    if (sKey == QLatin1String("NetwMode")) {
        bool ok = false;
        int mode = sValue.toInt(&ok, 10);
        if (!ok)
            mode = 0;
        // The combo box knows only DHCP (0) and static (1).
        cb_mode->setCurrentIndex(mode == 1 ? 1 : 0);
        setAddressFieldsEnabled(mode == 1);
    }
}

void DlgLanSensCfg::slotModeChanged()
{
    setAddressFieldsEnabled(cb_mode->currentIndex() == 1);
}

void DlgLanSensCfg::slotApplySettings()
{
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

void DlgLanSensCfg::reportNotWritten(const QString& text)
{
    l_status->setText(text);
    emit send_message(text);
}

void DlgLanSensCfg::meas_ack_start(long)
{
    if (busy)
        return;
    // Asked for from the form's button.
    busy = true;
    emit started();
    l_status->clear();
    LanSettingsRun::Settings settings;
    settings.name = le_sensor->text();
    settings.host = le_hostname->text();
    settings.domain = le_domain->text();
    settings.ip = le_ipaddress->text();
    settings.mask = le_netmask->text();
    settings.gateway = le_gateway->text();
    settings.mode = cb_mode->currentIndex();
    m_run = new LanSettingsRun(sensorChosen.value(0), sensorChosen.value(1), sensorChosen.value(2), settings);
    connect(m_run, &LanSettingsRun::done, this, &DlgLanSensCfg::showOutcome);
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
    else
        l_status->setText(tr("Network settings sent to the sensor."));
}

void DlgLanSensCfg::runEnded()
{
    delete m_run;
    m_run = nullptr;
    unsetCursor();
    busy = false;
    emit stopped();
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
