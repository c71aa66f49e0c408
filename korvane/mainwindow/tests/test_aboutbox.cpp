// The about box: the rows it reports from the driver layer, the VISA library
// and the settings store, its picture, and text from outside kept as text.
#include "mainwindow/aboutbox.h"

#include "foundation/qtfiletool.h"
#include "foundation/uiprompter.h"
#include "sensor/device/cdevicewmxz.h"
#include "sensor/visa/visadevice.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QSettings>

namespace {

// The version record the loaded VISA library reports.
class FixedVersion : public VersionResourceSource
{
public:
    // The path is ignored, so the expected version does not depend on which library file the test
    // loads.
    Stage load(const QString&, VersionResource& out, int&) override
    {
        // Each 32-bit half packs two numbers, the high word first: 21 and 1 here, 3 and 0 in the
        // next, which the box shows as 21.1.3.0.
        out.fileVersionMS = (21u << 16) | 1u;
        out.fileVersionLS = (3u << 16) | 0u;
        out.hasFixedInfo = true;
        // Language 0x0409 and code page 0x04b0, written as eight hex digits, form the prefix
        // 040904b0 of the string key below, so the two must change together.
        out.translations = {qMakePair(quint16(0x0409), quint16(0x04b0))};
        // The ampersand and angle brackets are there to show that a name from the library is
        // escaped before it enters the box's HTML.
        out.strings.insert(QStringLiteral("040904b0\\CompanyName"), QStringLiteral("Test & Measure <Labs>"));
        return Ok;
    }
};

class AboutBoxTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starting without a loaded library is what gives the closing isLibraryLoaded check its
        // meaning: only the box can have loaded it.
        ASSERT_TRUE(VisaDevice::unloadLibraryForTesting());
        VisaDevice::setLibraryDirectory(kvntest::binaryDir());
        QtFileTool::setVersionSource(std::make_shared<FixedVersion>());
    }
    void TearDown() override
    {
        // The source, the library and its directory are static state that outlives the fixture, so
        // each is put back for later tests.
        QtFileTool::setVersionSource(nullptr);
        VisaDevice::unloadLibraryForTesting();
        VisaDevice::setLibraryDirectory(QString());
    }
    ScriptedUiPrompter prompter;
};

} // namespace

TEST_F(AboutBoxTest, ReportsDriverVisaQtSettingsAndThisBuild)
{
    QWidget parent;
    showAboutBox(&parent);
    // Fatal on purpose, as the next line indexes the first entry.
    ASSERT_EQ(prompter.asked.size(), 1);
    const ScriptedUiPrompter::Asked& box = prompter.asked[0];
    EXPECT_EQ(box.kind, QStringLiteral("message"));
    EXPECT_EQ(box.title, QStringLiteral("About V&K Korvane"));
    EXPECT_EQ(box.icon, int(QMessageBox::NoIcon)) << "the logo stands in for an icon";

    const QString settingsFile = QSettings(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Velda-Kornish/Korvane"), QStringLiteral("settings"))
                                     .fileName();
    // Checks the path by itself, since the table below takes its expected value from the same
    // QSettings call.
    ASSERT_TRUE(settingsFile.endsWith(QStringLiteral("/Velda-Kornish/Korvane/settings.ini")));
    // One arg call fills all three places in a single pass, so a percent sign in the settings path
    // is not taken for a place marker.
    const QString table = QStringLiteral(
        "<table border=\"0\">"
        "<tr><td colspan=\"3\"><b>Additional Information</b></td>"
        "<tr><td> </td><td>WmxControl2.dll </td> <td>V 4.17</td></tr>"
        "<tr><td> </td><td>VXI PnP </td> <td>Rev 3.6.0.0, 09/2018</td></tr>"
        "<tr><td> </td><td>Qt </td> <td>%1</td></tr>"
        "<tr><td> </td><td>VISA </td> <td>21.1.3.0, Test &amp; Measure &lt;Labs&gt;</td></tr>"
        "<tr><td> </td><td>Settings </td> <td>%2</td></tr>"
        "<tr><td> </td><td>64 Bit </td> <td>%3</td></tr>"
        "</table>")
        .arg(QLatin1String(qVersion()), settingsFile.toHtmlEscaped(),
             sizeof(void*) == 8 ? QStringLiteral("Yes") : QStringLiteral("No"));
    EXPECT_TRUE(box.text.endsWith(table)) << box.text.toStdString();
    EXPECT_TRUE(box.text.startsWith(QStringLiteral("<h3>V&amp;K Korvane</h3>")));
    EXPECT_TRUE(VisaDevice::isLibraryLoaded()) << "the box loads the library to learn its version";
}

// Needs no fixture: aboutText works from the AboutInfo alone, so a 32-bit build can be tested on
// any machine.
TEST(AboutText, VisaLibraryMissingAndA32BitBuild)
{
    AboutInfo info;
    info.driverVersion = QStringLiteral("0.0");
    info.qtVersion = QStringLiteral("5.15.8");
    info.settingsFile = QStringLiteral("/home/a&b/settings.ini");
    info.build64Bit = false;
    const QString text = aboutText(info);
    EXPECT_TRUE(text.contains(QStringLiteral("<td>WmxControl2.dll </td> <td>V 0.0</td>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<td>VXI PnP </td> <td></td>")));
    // With no version and no company, only the separating comma is left in the row.
    EXPECT_TRUE(text.contains(QStringLiteral("<td>VISA </td> <td>, </td>")));
    EXPECT_TRUE(text.contains(QStringLiteral("<td>Settings </td> <td>/home/a&amp;b/settings.ini</td>")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("<td>64 Bit </td> <td>No</td></tr></table>")));
}
