#ifndef KVN_MAINWINDOW_CDLGCONFIGURATION_H
#define KVN_MAINWINDOW_CDLGCONFIGURATION_H

#include "foundation/formdialog.h"
#include "mainwindow/prgsettings.h"
#include "ui_dlgconfiguration.h"

#include <QDomNode>

class QTreeWidgetItem;

namespace kvnusb {
class UsbHost;
}

// "Program Settings": the program options, the module switches read at the
// next start, the two machine-wide USB switches in the registry and a
// diagnostic view of the USB device tree.
class CDlgConfiguration : public FormDialog, public Ui_DlgConfiguration
{
    Q_OBJECT
public:
    CDlgConfiguration(QWidget* parent, PrgSettings* settings);

    // The bus the USB tree is read from (not owned); nullptr: the machine's own.
    void setUsbHost(kvnusb::UsbHost* host) { m_usbHost = host; }

    // The maker's USB vendor ID and the product ID of its sensor hub.
    static constexpr unsigned makerVendorId = 0x1F2E;
    static constexpr unsigned makerHubProductId = 0x0087;

signals:
    void settingsChanged();

public slots:
    void ld_enable();
    void ld_disable();
    void ss_enable();
    void ss_disable();
    void scanUsbTree();

protected:
    // Module switches from "measurements" and option controls from the record.
    void loadForm() override;
    void applyForm() override;

private:
    void ld_read();
    void ss_read();
    void ld_write(bool on);
    void ss_write(bool enable);
    void scanUsbHub(const QDomNode& node, QTreeWidgetItem* item, bool& anyConnected, bool& makerDeviceConnected);

    PrgSettings* m_settings;
    kvnusb::UsbHost* m_usbHost = nullptr;
};

#endif
