/*
 * Runs the settings dialog over four separate stores. The program options live in the caller's
 * PrgSettings record and the module switches in an ini file; both are filled in by loadForm and
 * written back by applyForm. The two registry switches bypass that pair: their buttons write at
 * once and then read the registry again, so the labels show what is stored. The USB tree is built
 * afresh on each scan from an XML document, walked hub by hub.
 */
#include "cdlgconfiguration.h"

#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "kvnregistry/registrystore.h"
#include "kvnusbhost/usbhostsysfs.h"
#include "mainwindow/usbtree.h"
#include "resources/kvnresources.h"

#include <QSettings>

using kvnreg::RegistryStore;
using kvnreg::Root;

namespace {

const char* const kLdKey = "Software\\Velda&Kornish\\WmxDll";
const char* const kLdValue = "LongDistanceConnection";
const char* const kUsbServiceKey = "SYSTEM\\CurrentControlSet\\Services\\USB";
const char* const kSuspendValue = "DisableSelectiveSuspend";
// The class key's sub-keys stand for single USB class devices, hubs among them; ss_read and
// ss_write pick the hubs by their DriverDesc text.
const char* const kUsbClassKey = "SYSTEM\\CurrentControlSet\\Control\\Class\\{36FC9E60-C465-11CF-8056-444553540000}";
const char* const kHubSuspendValue = "HcDisableSelectiveSuspend";

// The module switches the main window reads at start-up, in
// measurements.ini; one that cannot be read holds none.
QString modulesFile()
{
    return SettingsFile::userFile(QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("measurements"));
}

// A missing or empty file is asked to count as one without entries, so that a first start is not
// reported as a failure; loadForm then falls back to its defaults.
bool loadModules(SettingsFile* file, filedoor::Failure* failure)
{
    SettingsFile::ReadRules rules;
    rules.missingIsEmpty = true;
    rules.emptyIsEmpty = true;
    return file->load(modulesFile(), rules, failure);
}

// One registry value as a settings object would read it: a number, or a
// text that reads as one (else 0). A failing store shows in lastError().
struct RegistryNumber {
    // Keeps a stored 0 apart from a value that is not there; ss_read counts the two differently.
    bool exists = false;
    long long value = 0;
};

// Tries the value as a number first and as text second, so 1 and " 1 " both give 1, while "abc"
// gives 0 with exists set. The failed flag is only ever raised here, so a caller can pass one flag
// through many reads and test it once at the end.
RegistryNumber readNumber(const RegistryStore& store, const std::string& key, const std::string& name, bool& failed)
{
    RegistryNumber n;
    uint32_t dword = 0;
    std::string text;
    if (store.readDword(Root::LocalMachine, key, name, dword)) {
        n.exists = true;
        n.value = dword;
    } else if (store.readString(Root::LocalMachine, key, name, text)) {
        n.exists = true;
        n.value = QString::fromStdString(text).trimmed().toLongLong();
    }
    failed = failed || !store.lastError().empty();
    return n;
}

// DriverDesc of a class sub-key, absent when the key has none.
bool readText(const RegistryStore& store, const std::string& key, const std::string& name, QString& out, bool& failed)
{
    std::string text;
    uint32_t dword = 0;
    bool exists = true;
    if (store.readString(Root::LocalMachine, key, name, text))
        out = QString::fromStdString(text);
    else if (store.readDword(Root::LocalMachine, key, name, dword))
        out = QString::number(dword);
    else
        exists = false;
    // Like readNumber, this only raises the flag; an absent value by itself returns false without
    // marking a failure unless the store reports an error.
    failed = failed || !store.lastError().empty();
    return exists;
}

// Reads an attribute as hexadecimal: "1F2E" gives 0x1F2E, with or without a 0x prefix. A missing
// or unreadable one gives 0, which matches neither the maker's vendor ID nor its hub's product ID.
unsigned hexAttribute(const QDomElement& e, const QString& name)
{
    bool ok = false;
    const unsigned v = e.attribute(name).trimmed().toUInt(&ok, 16);
    return ok ? v : 0;
}

} // namespace

// The settings record is not copied, so it must outlive the dialog. The first USB scan runs in
// here, before a caller can reach setUsbHost; a host set later takes effect with the next scan.
CDlgConfiguration::CDlgConfiguration(QWidget* parent, PrgSettings* settings)
    : FormDialog(parent), m_settings(settings)
{
    kvnInitResources();
    setupUi(this);
    connectButtons(pb_ok, pb_apply, pb_cancel);
    connect(pb_ld_on, &QPushButton::clicked, this, &CDlgConfiguration::ld_enable);
    connect(pb_ld_off, &QPushButton::clicked, this, &CDlgConfiguration::ld_disable);
    connect(pb_ss_on, &QPushButton::clicked, this, &CDlgConfiguration::ss_enable);
    connect(pb_ss_off, &QPushButton::clicked, this, &CDlgConfiguration::ss_disable);
    connect(pb_readusbtree, &QPushButton::clicked, this, &CDlgConfiguration::scanUsbTree);
    // Needs the labels and buttons made by setupUi, since a failed read disables the buttons.
    ld_read();
    ss_read();
    tw_sensors->setColumnCount(1);
    tw_sensors->setHeaderHidden(true);
    scanUsbTree();
}

// Saves the module switches first, then fills in the option record and announces it. A file that
// cannot be written is reported but does not hold back the options, which are still applied.
void CDlgConfiguration::applyForm()
{
    const bool ota = cb_en_ota->isChecked();
    const bool tsl = cb_en_tsl->isChecked();
    const bool stat = cb_en_stat->isChecked();
    const bool scr = cb_en_script->isChecked();
    const bool mult = cb_en_multi->isChecked();
    {
        // The file holds these switches only: one that could not be read is
        // replaced by the whole of them.
        SettingsFile file;
        filedoor::Failure failure;
        if (!loadModules(&file, &failure))
            Tracer::traceError(failure.message(tr("The module switches could not be read from")));
        QSettings& modules = file.settings();
        modules.beginGroup(QStringLiteral("Modules"));
        modules.setValue(QStringLiteral("OTA"), ota);
        modules.setValue(QStringLiteral("TSL"), tsl);
        modules.setValue(QStringLiteral("STAT"), stat);
        modules.setValue(QStringLiteral("SCR"), scr);
        modules.setValue(QStringLiteral("MULT"), mult);
        modules.endGroup();
        // A switch that silently stays as it was would look applied.
        if (!file.save(modulesFile(), &failure, true)) {
            const QString text = failure.message(tr("The module switches could not be written to"));
            Tracer::traceError(text);
            UiPrompter::current().warning(this, windowTitle(), text);
        }
    }
    PrgSettings& s = *m_settings;
    s.enableSensorTimo = cb_sensortimo->isChecked();
    s.setSensorTimo = sb_sensortimo->value();
    s.enableMeasTimo = cb_meastimo->isChecked();
    s.setMeasTimo = sb_meastimo->value();
    s.disableTraceTransparency = cb_disabletracetransp->isChecked();
    s.enableTraceURate = cb_traceupdate->isChecked();
    s.setTraceURate = sb_traceupdate->value();
    s.enableTracePoints = cb_tracepoints->isChecked();
    s.setTracePoints = sb_tracepoints->value();
    s.setOptions = le_options->toPlainText();
    s.enableCtcNoInvert = cb_disablecolinvert->isChecked();
    s.enableCtcCustomSize = cb_usecusomsize->isChecked();
    s.setCtcWidth = sb_width->value();
    s.setCtcHeight = sb_height->value();
    s.disableLcd = cb_nolcd->isChecked();
    s.disableAntiAliasing = cb_noantialiasing->isChecked();
    s.setListSep = le_listsep->text();
    // Stores 0 for absolute and 1 for clipping. loadForm takes any value other than 0 as clipping,
    // so a stored 5 selects rb_pow_clip and comes back as 1 after the next apply.
    s.setTracePConv = rb_pow_abs->isChecked() ? 0 : 1;
    // Emitted last, so that receivers find the whole record updated and the module switches
    // already dealt with.
    emit settingsChanged();
}

void CDlgConfiguration::loadForm()
{
    {
        SettingsFile file;
        filedoor::Failure failure;
        if (!loadModules(&file, &failure))
            Tracer::traceError(failure.message(tr("The module switches could not be read from")));
        QSettings& modules = file.settings();
        modules.beginGroup(QStringLiteral("Modules"));
        // A switch without an entry counts as on, so a missing file shows all five modules
        // enabled.
        cb_en_ota->setChecked(modules.value(QStringLiteral("OTA"), true).toBool());
        cb_en_tsl->setChecked(modules.value(QStringLiteral("TSL"), true).toBool());
        cb_en_stat->setChecked(modules.value(QStringLiteral("STAT"), true).toBool());
        cb_en_script->setChecked(modules.value(QStringLiteral("SCR"), true).toBool());
        cb_en_multi->setChecked(modules.value(QStringLiteral("MULT"), true).toBool());
        modules.endGroup();
    }

    const PrgSettings& s = *m_settings;
    cb_sensortimo->setChecked(s.enableSensorTimo);
    sb_sensortimo->setValue(s.setSensorTimo);
    cb_meastimo->setChecked(s.enableMeasTimo);
    sb_meastimo->setValue(s.setMeasTimo);
    cb_disabletracetransp->setChecked(s.disableTraceTransparency);
    cb_traceupdate->setChecked(s.enableTraceURate);
    sb_traceupdate->setValue(s.setTraceURate);
    cb_tracepoints->setChecked(s.enableTracePoints);
    sb_tracepoints->setValue(s.setTracePoints);
    le_options->setPlainText(s.setOptions);
    cb_disablecolinvert->setChecked(s.enableCtcNoInvert);
    cb_usecusomsize->setChecked(s.enableCtcCustomSize);
    sb_width->setValue(s.setCtcWidth);
    sb_height->setValue(s.setCtcHeight);
    cb_nolcd->setChecked(s.disableLcd);
    cb_noantialiasing->setChecked(s.disableAntiAliasing);
    le_listsep->setText(s.setListSep);
    if (s.setTracePConv != 0)
        rb_pow_clip->setChecked(true);
    else
        rb_pow_abs->setChecked(true);
}

// Shows the driver's long distance setting. An absent value reads as off, the same as a stored 0.
// If the store reports an error, both buttons are disabled, and no code in this dialog enables
// them again.
void CDlgConfiguration::ld_read()
{
    const RegistryStore store = RegistryStore::system();
    bool failed = false;
    const RegistryNumber ld = readNumber(store, kLdKey, kLdValue, failed);
    if (!failed) {
        if (!ld.exists) {
            l_ldmode->setText(tr("LD mode is OFF."));
            return;
        }
        switch (ld.value) {
        case 0: l_ldmode->setText(tr("LD mode is OFF.")); break;
        case 1: l_ldmode->setText(tr("LD mode is ON and driver is using 8 buffers.")); break;
        // The dialog can show this state but does not write it: ld_write stores 1 or 0, so
        // pressing the On button turns a 2 into a 1.
        case 2: l_ldmode->setText(tr("LD mode is ON and driver is using 1 buffer.")); break;
        default: l_ldmode->setText(tr("LD mode undefined.")); break;
        }
        return;
    }
    l_ldmode->setText(tr("LD mode cannot be determined."));
    pb_ld_on->setEnabled(false);
    pb_ld_off->setEnabled(false);
    Tracer::traceWarning(tr("Reading HKLM from registry failed."));
}

void CDlgConfiguration::ld_enable()
{
    ld_write(true);
    // Reads the registry back instead of trusting the request, so after a refused write the label
    // still shows the old state.
    ld_read();
}

void CDlgConfiguration::ld_disable()
{
    ld_write(false);
    ld_read();
}

void CDlgConfiguration::ld_write(bool on)
{
    RegistryStore store = RegistryStore::system();
    if (!store.writeDword(Root::LocalMachine, kLdKey, kLdValue, on ? 1u : 0u)) {
        Tracer::traceError(tr("Updating HKLM in registry failed."));
        Tracer::traceError(tr("Is this application running with elevated permissions?"));
    }
}

// Compares the machine-wide suspend value with that of each hub. A hub without its own value is
// counted as unconfigured and also compared as if it held 0. With a system value of 1 and three
// hubs holding 1, 0 and nothing, the result is one unconfigured hub and two that differ.
void CDlgConfiguration::ss_read()
{
    const RegistryStore store = RegistryStore::system();
    Tracer::traceDebug(QStringLiteral("Checking HKLM/SYSTEM/CurrentControlSet/Services/USB/DisableSelectiveSuspend..."));
    bool failed = false;
    // An absent value gives 0 here, which is shown as suspend enabled.
    const long long systemValue = readNumber(store, kUsbServiceKey, kSuspendValue, failed).value;
    int unconfigured = 0;
    int differing = 0;
    if (store.keyExists(Root::LocalMachine, kUsbClassKey)) {
        Tracer::traceDebug(QStringLiteral(
            "Checking HKLM/SYSTEM/CurrentControlSet/Control/Class/{36FC9E60-C465-11CF-8056-444553540000}..."));
        for (const std::string& child : store.subKeys(Root::LocalMachine, kUsbClassKey)) {
            const std::string key = std::string(kUsbClassKey) + "\\" + child;
            QString description;
            // Sub-keys without a description, or with one that does not contain "hub" in any
            // letter case, are passed over. A read error on such a key still raises the flag, and
            // the whole display then reports a failure.
            if (!readText(store, key, "DriverDesc", description, failed)
                || !description.contains(QLatin1String("hub"), Qt::CaseInsensitive))
                continue;
            const RegistryNumber hub = readNumber(store, key, kHubSuspendValue, failed);
            if (hub.exists) {
                if (hub.value != systemValue)
                    ++differing;
            } else {
                ++unconfigured;
                if (systemValue != 0)
                    ++differing;
            }
        }
    }
    // Also picks up an error from keyExists or subKeys, whose results do not set the flag
    // themselves.
    failed = failed || !store.lastError().empty();
    if (failed) {
        l_suspend->setText(tr("Cannot read information!"));
        pb_ss_on->setEnabled(false);
        pb_ss_off->setEnabled(false);
        Tracer::traceWarning(tr("Reading HKLM from registry failed."));
        return;
    }
    // The stored value says "disable", so the sense is turned round: 0 means suspend is enabled
    // and 1 that it is disabled.
    QString text = systemValue == 0   ? tr("Selective suspend mode is ENABLED.")
                   : systemValue == 1 ? tr("Selective suspend mode is DISABLED.")
                                      : tr("Selective suspend mode undefined.");
    if (unconfigured > 0)
        text += tr("\n%1 yet unconfigured hubs were found.").arg(unconfigured);
    if (differing > 0)
        text += tr("\n%1 hubs are configured differently.").arg(differing);
    l_suspend->setText(text);
}

void CDlgConfiguration::ss_enable()
{
    ss_write(true);
    ss_read();
}

void CDlgConfiguration::ss_disable()
{
    ss_write(false);
    ss_read();
}

// Writes one value for the system and for each hub found. The system value goes first, and if that
// write fails no hub is touched. There is no rollback: when a later hub fails, earlier writes
// stay, and the ss_read that follows counts the hubs that differ.
void CDlgConfiguration::ss_write(bool enable)
{
    RegistryStore store = RegistryStore::system();
    // Both registry values are "disable" switches, so enabling suspend stores 0.
    const uint32_t value = enable ? 0u : 1u;
    bool ok = store.writeDword(Root::LocalMachine, kUsbServiceKey, kSuspendValue, value);
    if (ok && store.keyExists(Root::LocalMachine, kUsbClassKey)) {
        for (const std::string& child : store.subKeys(Root::LocalMachine, kUsbClassKey)) {
            const std::string key = std::string(kUsbClassKey) + "\\" + child;
            QString description;
            bool readFailed = false;
            // The write stands before "&& ok" on purpose of order: with ok first, one failed hub
            // would keep the remaining ones from being written.
            if (readText(store, key, "DriverDesc", description, readFailed)
                && description.contains(QLatin1String("hub"), Qt::CaseInsensitive))
                ok = store.writeDword(Root::LocalMachine, key, kHubSuspendValue, value) && ok;
            ok = ok && !readFailed;
        }
    }
    if (!ok) {
        Tracer::traceError(tr("Updating HKLM in registry failed."));
        Tracer::traceError(tr("Is this application running with elevated permissions?"));
        // Leaves before the reboot notice, which is shown only when the system value and all hubs
        // found were written.
        return;
    }
    UiPrompter::current().warning(this, tr("V&K Korvane"), tr("A reboot is required\nfor this change to become effective."));
}

// Rebuilds the tree from nothing. The view is cleared before the bus is read, so a failed scan
// leaves it empty and not showing devices from an earlier one.
void CDlgConfiguration::scanUsbTree()
{
    tw_sensors->clear();
    QString errorText;
    QDomDocument doc(QStringLiteral("USB Tree"));
    if (m_usbHost) {
        enumerateUsbHostControllers(*m_usbHost, errorText, doc);
    } else {
        // A local host is enough: the enumeration fills the document, and the rest of the scan
        // works on that alone.
        kvnusb::UsbHostSysfs host;
        enumerateUsbHostControllers(host, errorText, doc);
    }
    // Errors are traced one line each, and the scan goes on with whatever the document holds.
    if (!errorText.isEmpty())
        for (const QString& part : errorText.split(QLatin1Char('\n')))
            Tracer::traceWarning(part);
    const QDomNode usb = doc.firstChild();
    if (usb.isNull()) {
        Tracer::traceError(tr("Reading USB tree failed."));
        return;
    }
    QList<QTreeWidgetItem*> kept;
    for (QDomNode n = usb.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (!n.isElement())
            continue;
        const QString tag = n.toElement().tagName();
        QString name;
        // The root hub is named by what follows "HCD" in the tag, up to a second "HCD" if there is
        // one: "HCD1" and "HCD1HCD2" both give "Root Hub 1". A tag without it leaves the name
        // empty.
        const int at = tag.indexOf(QLatin1String("HCD"));
        if (at >= 0) {
            name = tag.mid(at + 3);
            const int further = name.indexOf(QLatin1String("HCD"));
            if (further >= 0)
                name.truncate(further);
        }
        // Made without a tree as parent, so a root hub with nothing connected can simply be
        // deleted, along with any children. The kept ones pass to the tree widget, which then owns
        // them.
        auto* item = new QTreeWidgetItem(QStringList(tr("Root Hub %1").arg(name)));
        item->setIcon(0, QIcon(QStringLiteral(":/22points/usb_root.png")));
        bool anyConnected = false;
        bool makerConnected = false;
        scanUsbHub(n, item, anyConnected, makerConnected);
        if (anyConnected)
            kept << item;
        else
            delete item;
    }
    tw_sensors->addTopLevelItems(kept);
    tw_sensors->expandAll();
}

// Adds one child item per connected port and calls itself for each hub found. The two results
// speak of this hub's own ports: what a nested call reports is used for that nested hub and not
// passed further up. A sensor two hubs deep therefore puts the warning on the hub it is plugged
// into, not on the one above.
void CDlgConfiguration::scanUsbHub(const QDomNode& node, QTreeWidgetItem* item, bool& anyConnected,
                                   bool& makerDeviceConnected)
{
    anyConnected = false;
    makerDeviceConnected = false;
    const QString deviceDescriptor = QStringLiteral("DeviceDescriptor");
    const QDomElement own = node.firstChildElement(deviceDescriptor);
    const bool makerHub = hexAttribute(own, QStringLiteral("wVendorID")) == makerVendorId
                          && hexAttribute(own, QStringLiteral("wProductID")) == makerHubProductId;
    for (QDomElement port = node.firstChildElement(QStringLiteral("Port")); !port.isNull();
         port = port.nextSiblingElement(QStringLiteral("Port"))) {
        const int n = port.attribute(QStringLiteral("No"), QStringLiteral("-1")).toInt();
        // The maker's hub labels its ports with letters: port 1 gives 65, "A", and port 4 gives
        // "D". Other hubs show the plain number. A port without a number has -1, shown as "?" or
        // "-1".
        const QString label = makerHub ? QStringLiteral("[%1]").arg(QChar(ushort(n + 64)))
                                       : QStringLiteral("[%1]").arg(n);
        const QString status = port.attribute(QStringLiteral("Status"));
        if (status.contains(QLatin1String("Hub connected"), Qt::CaseInsensitive)) {
            // Set before the descriptor is checked, so a root hub stays in the tree even if its
            // connected device could not be described and gets no item.
            anyConnected = true;
            const QDomElement dd = port.firstChildElement(deviceDescriptor);
            if (dd.isNull())
                continue;
            const unsigned vendor = hexAttribute(dd, QStringLiteral("wVendorID"));
            const unsigned product = hexAttribute(dd, QStringLiteral("wProductID"));
            bool protocolOk = false;
            int protocol = dd.attribute(QStringLiteral("bDeviceProtocol"), QStringLiteral("-1")).trimmed().toInt(&protocolOk);
            // A failed toInt yields 0, which would be labelled as a full/low speed hub; -1 matches
            // neither label.
            if (!protocolOk)
                protocol = -1;
            const QString power = port.attribute(QStringLiteral("Power"));
            auto* child = new QTreeWidgetItem(item);
            bool singleTT = false;
            bool busPowered = false;
            const bool ownHub = vendor == makerVendorId && product == makerHubProductId;
            if (ownHub) {
                child->setText(0, tr("%1   V&K WMX-H4").arg(label));
                child->setIcon(0, QIcon(QStringLiteral(":/22points/usb_vkhub.png")));
            } else {
                QString text = tr("%1   Hub").arg(label);
                if (protocol == 1)
                    text += tr(", Single-TT");
                else if (protocol == 0)
                    text += tr(", FS/LS");
                singleTT = protocol == 1;
                busPowered = power.contains(QLatin1String("Bus"), Qt::CaseInsensitive);
                if (busPowered)
                    text += tr(", Bus-Powered");
                child->setText(0, text);
                child->setIcon(0, QIcon(QStringLiteral(":/22points/usb_hub.png")));
            }
            bool childAny = false;
            bool childMaker = false;
            // The port element itself is the node to descend into: it holds the connected hub's
            // descriptor and that hub's own Port elements.
            scanUsbHub(port, child, childAny, childMaker);
            // Has to follow the nested scan, which tells whether a device of the maker hangs
            // directly on this hub. The warning icon then replaces the hub icon set above. The
            // maker's own hub is exempt.
            if (!ownHub && childMaker && (singleTT || busPowered)) {
                child->setIcon(0, QIcon(QStringLiteral(":/32points/warning1.png")));
                child->setToolTip(0, tr("Power sensors should not be directly connected\nto bus powered or single-TT hubs."));
            }
        } else if (status.contains(QLatin1String("I/O Device connected"), Qt::CaseInsensitive)) {
            anyConnected = true;
            const QDomElement dd = port.firstChildElement(deviceDescriptor);
            if (dd.isNull())
                continue;
            const unsigned vendor = hexAttribute(dd, QStringLiteral("wVendorID"));
            const unsigned product = hexAttribute(dd, QStringLiteral("wProductID"));
            const QString manufacturer = dd.attribute(QStringLiteral("sManufacturer"));
            const QString productName = dd.attribute(QStringLiteral("sProduct"));
            const QString serial = dd.attribute(QStringLiteral("sSerialNumber"));
            auto* child = new QTreeWidgetItem(item);
            // Any product of the maker counts here, whatever its product ID, and is what makes the
            // calling level consider the warning.
            if (vendor == makerVendorId) {
                makerDeviceConnected = true;
                child->setText(0, tr("%1   %2, %3").arg(label, productName, serial));
                child->setIcon(0, QIcon(QStringLiteral(":/22points/usb_vkdevice.png")));
            } else {
                // The label falls back from the product name to the manufacturer and then to the
                // IDs, each padded to four hex digits: 0x12 and 0xAB give "Unknown Device
                // 0012:00ab".
                QString name = productName;
                if (name.isEmpty())
                    name = manufacturer;
                if (name.isEmpty())
                    name = tr("Unknown Device %1:%2")
                               .arg(vendor, 4, 16, QLatin1Char('0'))
                               .arg(product, 4, 16, QLatin1Char('0'));
                child->setText(0, tr("%1   %2").arg(label, name));
                child->setIcon(0, QIcon(QStringLiteral(":/22points/usb_anydevice.png")));
            }
        }
    }
}
