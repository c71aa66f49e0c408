// The monitor's server as a client that shares nothing with the program
// sees it: the Python client in tests/data checks the bytes on the wire.
#include "datasink/monitordlg.h"
#include "datasinktestsupport.h"
#include "monitortestsupport.h"
#include "testdatadir.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

TEST(MonitorWireTest, AnIndependentPythonClientSeesTheExactBytes)
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QTemporaryDir dir;
    QWidget frame;
    MonitorDlg dlg(&frame, Qt::WindowFlags());
    datasinktest::FakePublisher publisher;
    publisher.wireTo(&dlg);
    publisher.announce({QStringLiteral("Continuous:Pav:W")});
    QSettings s(dir.filePath(QStringLiteral("s.ini")), QSettings::IniFormat);
    for (const auto& v : QList<QPair<QString, QVariant>>{{"mon.meas.val", "Continuous"},
                                                          {"mon.state.en", 1},
                                                          {"mon.file.state", 0},
                                                          {"mon.tcpip.state", 1},
                                                          {"mon.port.val", 0},
                                                          {"mon.auth.en", 1},
                                                          {"ch1.measurand.val", "Pav /W"},
                                                          {"ch1.pwrunit.val", 1},
                                                          {"ch1.err.state", 1},
                                                          {"ch1.errup.val", -10.0},
                                                          {"ch1.errlo.val", -50.0}})
        s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
    dlg.readSettings(&s);
    publisher.datasink_init();
    ASSERT_TRUE(dlg.tcpServer().isListening());

    QProcess client;
    client.setProcessChannelMode(QProcess::MergedChannels);
    client.start(python, {QDir(QString::fromLocal8Bit(kvntest::testDataDir())).filePath("monitor_client.py"),
                          QStringLiteral("127.0.0.1"), QString::number(dlg.tcpServer().serverPort()),
                          QStringLiteral("--login"), QStringLiteral("kelp"), QStringLiteral("--password"),
                          QStringLiteral("kelp"), QStringLiteral("--until-close"),
                          // The client's own wait on a read outlasts the test's:
                          // the test tells a hang from slowness.
                          QStringLiteral("--timeout"), QStringLiteral("300")});
    QByteArray out;
    auto saw = [&](const char* text) {
        return monitortest::pumpUntil([&] {
            out += client.readAll();
            return out.contains(text) || client.state() == QProcess::NotRunning;
        }, {}, 60000) && out.contains(text);
    };
    // The interpreter's start and the slow password check take their time
    // on a busy machine: a wait for the event, not a limit on its speed.
    ASSERT_TRUE(saw("GREETED")) << out.constData();
    publisher.send(QStringLiteral("Continuous:Pav:W"), 1e-3, 12.0); // 0 dBm: above -10
    publisher.send(QStringLiteral("Continuous:Pav:W"), 1e-6, 13.0); // -30 dBm: back inside
    ASSERT_TRUE(saw("INCIDENT")) << out.constData();
    dlg.all_stopped();
    ASSERT_TRUE(saw("CLOSED")) << out.constData();
    ASSERT_TRUE(kvntest::waitForExit(client, 10000));
    out += client.readAll();
    EXPECT_EQ(client.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(client.exitCode(), 0) << out.constData();
    const QString time = dlg.runStartTime().addSecs(12).toString(QStringLiteral("HH:mm:ss"));
    EXPECT_TRUE(out.contains(("INCIDENT " + time + "  Pav /W    ERROR HIGH    0 dBm\n").toLatin1()))
        << out.constData();
    EXPECT_TRUE(out.contains("  Pav /W    OK            -30 dBm\n")) << out.constData();
}

} // namespace
