// Both windows as a user sees them, saved as pictures for review (under
// Xvfb through the management_windows_xvfb test): nothing clipped, nothing
// that needs scrolling at the usual sizes.
#include "management/dlglansenscfg.h"
#include "management/dlgvisaconnections.h"

#include "foundation/qleftcollabel.h"
#include "managementtestsupport.h"

#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>

using namespace managementtest;

namespace {

void save(QWidget& w, const char* file)
{
    const QImage shot = w.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString dir = qEnvironmentVariable("KVN_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
        QDir().mkpath(dir);
        EXPECT_TRUE(shot.save(dir + QLatin1Char('/') + QLatin1String(file)));
    }
}

VisaSensorEntry entry(int interface, const char* name, const char* type, const char* serial, bool enabled,
                      const char* comment)
{
    VisaSensorEntry e;
    e.interface = interface;
    e.name = QLatin1String(name);
    e.type = QLatin1String(type);
    e.serial = QLatin1String(serial);
    e.usbId = interface == 1 ? 0x51 : 0;
    e.firmware = QStringLiteral("01.20-21.07.0102 rel");
    e.customName = QStringLiteral("WMX-Z56N-101234");
    e.options = QStringLiteral("WMX-K1,WMX-K7");
    e.enabled = enabled;
    e.comment = QLatin1String(comment);
    return e;
}

TEST(ManagementScreenshotTest, VisaConnectionsWindow)
{
    const QList<VisaSensorEntry> entries = {entry(0, "127.0.0.2", "WMX-Z56N", "101234", true, "Added 12/13/26 9:14 AM"),
                                   entry(1, "WMX-Z51-101235", "WMX-Z51", "101235", true, "Bench 3"),
                                   entry(0, "192.168.0.5", "???", "000000", false, "Manually Added")};
    QList<VisaSensorEntry> list;
    DlgVisaConnections dlg(nullptr, Qt::WindowFlags(), &list);
    QTemporaryDir dir;
    {
        // First start: the settings give every column its default width.
        QSettings empty(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        dlg.readSettings(&empty);
    }
    list = entries;
    dlg.model().setList(list);
    dlg.tw_instruments->spanDetailRows();
    dlg.tw_instruments->expand(dlg.model().index(0, 0));
    dlg.resize(640, 360);
    dlg.show();
    QCoreApplication::processEvents();
    save(dlg, "visa_connections.png");
    EXPECT_EQ(dlg.tw_instruments->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dlg.tw_instruments->horizontalScrollBar()->maximum(), 0);
    // The hint under the list is wrapped, not cut.
    EXPECT_GE(dlg.label->height(), dlg.label->heightForWidth(dlg.label->width()));
    for (QPushButton* b : {dlg.pb_addmanual, dlg.pb_scanlan, dlg.pb_rmdev, dlg.pb_clear})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
    // The detail lines show their labels and values.
    const QModelIndex resource = dlg.model().index(1, 0, dlg.model().index(0, 0));
    EXPECT_TRUE(dlg.tw_instruments->visualRect(resource).isValid());

    // At its minimum size everything still fits the buttons and the hint.
    dlg.resize(dlg.minimumSize());
    QCoreApplication::processEvents();
    save(dlg, "visa_connections_minimum.png");
    EXPECT_GE(dlg.label->height(), dlg.label->heightForWidth(dlg.label->width()));
    for (QPushButton* b : {dlg.pb_addmanual, dlg.pb_scanlan, dlg.pb_rmdev, dlg.pb_clear})
        EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
}

TEST(ManagementScreenshotTest, LanConfigurationWindow)
{
    DlgLanSensCfg dlg(nullptr, Qt::WindowFlags());
    dlg.setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3"));
    const char* keys[][2] = {{"NetwSensor", "Bench 3"},          {"NetwHost", "wmx-z56n-101234"},
                             {"NetwDomain", "lab.example"},     {"NetwIP", "192.168.10.20"},
                             {"NetwNetmask", "255.255.255.0"}, {"NetwGateway", "192.168.10.1"},
                             {"NetwMode", "1"}};
    for (const auto& k : keys)
        dlg.sensor_info_receive(QLatin1String(k[0]), QLatin1String(k[1]));
    dlg.l_status->setText(QStringLiteral("Network settings sent to the sensor."));
    dlg.resize(325, 397);
    dlg.show();
    QCoreApplication::processEvents();
    save(dlg, "lan_configuration.png");
    // Fonts of the headless platform differ from a real X server's at 96 DPI,
    // the size the form is laid out for.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
    EXPECT_EQ(dlg.scrollArea->horizontalScrollBar()->maximum(), 0);
    for (QLeftColLabel* l : dlg.findChildren<QLeftColLabel*>())
        EXPECT_GE(l->width(), l->sizeHint().width()) << l->text().toStdString();
    EXPECT_GE(dlg.pb_apply->width(), dlg.pb_apply->sizeHint().width());
    EXPECT_GE(dlg.l_sensor->width(), dlg.l_sensor->sizeHint().width());
    for (QLineEdit* e : {dlg.le_hostname, dlg.le_ipaddress, dlg.le_netmask})
        EXPECT_GE(e->width(), e->fontMetrics().horizontalAdvance(e->text())) << e->text().toStdString();

}

TEST(ManagementScreenshotTest, LanConfigurationWindowEnlarged)
{
    DlgLanSensCfg dlg(nullptr, Qt::WindowFlags());
    dlg.setSensor(QStringLiteral("WMX-Z56N"), QStringLiteral("101234"), QStringLiteral("127.0.0.3"));
    dlg.resize(700, 520);
    dlg.show();
    QCoreApplication::processEvents();
    save(dlg, "lan_configuration_large.png");
    EXPECT_EQ(dlg.scrollArea->verticalScrollBar()->maximum(), 0);
}

} // namespace
