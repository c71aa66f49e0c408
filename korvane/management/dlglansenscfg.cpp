#include "management/dlglansenscfg.h"

#include "sensor/device/cdevicevisa.h"

#include <QCoreApplication>

namespace {

// The device with the pause of the device layer, which tests speed up.
class LanConfigDevice : public CDeviceVisa
{
public:
    static void settle() { pause(1000000); }
};

void processEvents()
{
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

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
    , m_device(new LanConfigDevice)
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
    m_device->traceErrorContext();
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
    processEvents();
    l_status->clear();
    const QString name = le_sensor->text(), host = le_hostname->text(), domain = le_domain->text();
    const QString ip = le_ipaddress->text(), mask = le_netmask->text(), gateway = le_gateway->text();
    const int mode = cb_mode->currentIndex();
    bool inUse = false;
    if (!m_device->device_connect(&inUse)) {
        reportNotWritten(tr("Cannot connect to the sensor. The network settings were not written."));
    } else {
        const bool written = m_device->setNetworkConfig(name, host, domain, ip, mask, gateway, mode);
        if (!written)
            reportNotWritten(tr("The sensor's network settings were not written. See the message log."));
        else
            l_status->setText(tr("Network settings sent to the sensor."));
        m_device->device_disconnect();
    }
    processEvents();
    LanConfigDevice::settle();
    busy = false;
    emit stopped();
    processEvents();
}
