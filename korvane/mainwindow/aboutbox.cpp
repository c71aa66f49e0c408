/*
 * Builds and shows the program's about box in three steps. The versions and the settings file's
 * name are first gathered into a plain record, then turned into rich text, and the text is handed
 * to the prompter with the logo. Gathering and formatting are separate, so the text can be made
 * from any record without touching driver or VISA library.
 */
#include "mainwindow/aboutbox.h"

#include "foundation/settingsfile.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/visa/visadevice.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QSysInfo>

#ifndef KVN_PROGRAM_VERSION
#define KVN_PROGRAM_VERSION "0.0.0"
#endif

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("AboutBox", text);
}

QString aboutRow(const QString& label, const QString& value)
{
    // Both values go in with one arg() call, so a "%1" inside the label is not taken for a place
    // to fill. Neither is escaped here: the caller must pass text that is already fit for markup.
    return QStringLiteral("<tr><td> </td><td>%1 </td> <td>%2</td></tr>").arg(label, value);
}

} // namespace

AboutInfo collectAboutInfo()
{
    AboutInfo info;
    info.settingsFile = SettingsFile::userFile(QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("settings"));
    CDeviceWmxZ::getDriverVersion(&info.driverVersion, &info.driverRevision);
    {
        // The first living object loads the library and reads its version record.
        VisaDevice visa;
        // Read while visa is alive; the strings are kept in info, which outlives this block.
        const VersionInfo version = VisaDevice::libraryVersion();
        info.visaFileVersion = version.fileVersion;
        info.visaCompany = version.companyName;
    }
    info.qtVersion = QString::fromLatin1(qVersion());
    info.build64Bit = QSysInfo::WordSize == 64;
    return info;
}

QString aboutText(const AboutInfo& info)
{
    // The values come from files and libraries outside the program: shown as text, never as markup.
    auto text = [](const QString& s) { return s.toHtmlEscaped(); };
    QString t;
    t += QStringLiteral("<h3>V&amp;K Korvane</h3>");
    t += QStringLiteral("<p>") + tr("Version %1 for %2").arg(QStringLiteral(KVN_PROGRAM_VERSION),
                                                             text(QSysInfo::buildCpuArchitecture()))
         + QStringLiteral("</p>");
    t += QStringLiteral("<p>") + tr("Power sensor control, measurement and analysis.") + QStringLiteral("</p>");
    t += QStringLiteral("<p>Velda &amp; Kornish<br>") + tr("Support and downloads:")
         + QStringLiteral(" https://www.velda-kornish.example</p>");
    t += QStringLiteral("<table border=\"0\">");
    t += QStringLiteral("<tr><td colspan=\"3\"><b>") + tr("Additional Information") + QStringLiteral("</b></td>");
    t += aboutRow(QStringLiteral("WmxControl2.dll"), QStringLiteral("V ") + text(info.driverVersion));
    t += aboutRow(QStringLiteral("VXI PnP"), text(info.driverRevision));
    t += aboutRow(QStringLiteral("Qt"), text(info.qtVersion));
    t += aboutRow(QStringLiteral("VISA"), text(info.visaFileVersion) + QStringLiteral(", ") + text(info.visaCompany));
    t += aboutRow(tr("Settings"), text(info.settingsFile));
    t += aboutRow(tr("64 Bit"), info.build64Bit ? tr("Yes") : tr("No"));
    t += QStringLiteral("</table>");
    return t;
}

void showAboutBox(QWidget* parent)
{
    // The logo is a compiled-in resource, so the resources must be registered before the pixmap
    // below is loaded.
    kvnInitResources();
    const QString text = aboutText(collectAboutInfo());
    UiPrompter::current().pictureMessage(parent, QPixmap(QStringLiteral(":/new/prefix1/VK_Logo.png")),
                                         tr("About V&K Korvane"), text);
}
