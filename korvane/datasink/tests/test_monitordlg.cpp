// The limit monitor window fed by a publisher wired as the main window wires
// it: the channel page and its settings, the status table, incidents in the
// list, the file and at a TCP client, the sound, and the two dialogs.
#include "datasink/cdlgmonitorfile.h"
#include "datasink/cdlgserver.h"
#include "datasink/datasinkchannels.h"
#include "datasink/monitordlg.h"
#include "datasink/monitorpassword.h"
#include "datasinktestsupport.h"
#include "monitortestsupport.h"
#include "typing.h"

#include "foundation/uiprompter.h"
#include "foundation/uisoundplayer.h"
#include "windowbase/tests/formof.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QFile>
#include <QHeaderView>
#include <QIcon>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QElapsedTimer>

#include <QRegularExpression>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using datasinktest::FakePublisher;
using datasinktest::readLines;
using datasinktest::TraceLines;
using monitortest::closedByServer;
using monitortest::greeting;
using monitortest::LoopbackClient;
using monitortest::pumpUntil;
using monitortest::receives;

namespace {

const QString kMonitorPav = QStringLiteral("Continuous:Pav:W");
const QString kMonitorCount = QStringLiteral("Continuous:Average:1");

QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(14, 14).toImage().convertToFormat(QImage::Format_ARGB32);
}

QImage resourceIcon(const char* path)
{
    return iconImage(QIcon(QLatin1String(path)));
}

class MonitorDlgTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        dlg = std::make_unique<MonitorDlg>(&frame, Qt::WindowFlags());
        publisher.wireTo(dlg.get());
        publisher.announce({kMonitorPav, QStringLiteral("Continuous:Ppk:W"), QStringLiteral("Continuous:Pav,rel:1"),
                            QStringLiteral("Continuous:Pav,rel:%"), kMonitorCount, QStringLiteral("Trace:Gate Pav:W"),
                            QStringLiteral("Trace:Pulse Ptop:dBm")});
        QSettings empty(dir.filePath(QStringLiteral("empty.ini")), QSettings::IniFormat);
        dlg->readSettings(&empty);
        // Both reached the window before its form was made; it takes them
        // when it is first needed, as when the user opens it.
        EXPECT_FALSE(dlg->hasForm());
        dlg->ensureForm();
    }

    // A settings file of the "Monitor" group, read by the window.
    void readSettings(const QList<QPair<QString, QVariant>>& values)
    {
        QSettings s(dir.filePath(QStringLiteral("in.ini")), QSettings::IniFormat);
        s.clear();
        for (const auto& v : values)
            s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
        s.sync();
        dlg->readSettings(&s);
    }
    // Channel 2 on Pav in dBm with error levels -5/-60, channel 5 on the
    // averaging count with warning levels 10/0; monitoring on.
    void twoChannels(QList<QPair<QString, QVariant>> more = {})
    {
        QList<QPair<QString, QVariant>> values{{"mon.meas.val", "Continuous"},
                                               {"mon.state.en", 1},
                                               {"mon.file.state", 0},
                                               {"ch2.measurand.val", "Pav /W"},
                                               {"ch2.pwrunit.val", 1},
                                               {"ch2.err.state", 1},
                                               {"ch2.errup.val", -5.0},
                                               {"ch2.errlo.val", -60.0},
                                               {"ch5.measurand.val", "Average /1"},
                                               {"ch5.name.val", "Count"},
                                               {"ch5.warn.state", 1},
                                               {"ch5.warnup.val", 10.0},
                                               {"ch5.warnlo.val", 0.0}};
        readSettings(values + more);
    }
    QStringList messages() const
    {
        QStringList l;
        for (int i = 0; i < dlg->lv_messages->count(); ++i)
            l << dlg->lv_messages->item(i)->text();
        return l;
    }
    QString cell(int row, int column) const
    {
        QTableWidgetItem* i = dlg->tw_status->item(row, column);
        return i ? i->text() : QStringLiteral("<none>");
    }
    static double watts(double dBm) { return std::pow(10.0, dBm / 10.0) / 1000.0; }
    QString timeAt(double seconds) const
    {
        return dlg->runStartTime().addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
    }

    QTemporaryDir dir;
    QWidget frame;
    ScriptedUiPrompter prompter;
    RecordingUiSoundPlayer sound;
    TraceLines traces;
    FakePublisher publisher;
    std::unique_ptr<MonitorDlg> dlg;
};

TEST_F(MonitorDlgTest, WhatTheMainWindowAsksAndTheFormsAsTheyStart)
{
    MonitorDlg& w = *dlg;
    EXPECT_EQ(w.getName(), QStringLiteral("Limit Monitor"));
    EXPECT_TRUE(w.hasMenuEntry());
    EXPECT_TRUE(w.hasSettingsPanel());
    EXPECT_TRUE(w.isDataSink());
    EXPECT_EQ(w.getSettingsWidget()->windowTitle(), QStringLiteral("Monitor Settings"));
    for (bool answer : {w.isRunning(), w.canStart(), w.hasToolbarEntry(), w.canSaveImage(), w.isMeasurement(),
                        w.dimGeneralSettings(), w.canSaveData(), w.canPrint(), w.canCopyToClipboard()})
        EXPECT_FALSE(answer);
    EXPECT_TRUE(w.getIcon().isNull());
    QSignalSpy started(&w, &BaseDlg::started);
    QSignalSpy stopped(&w, &BaseDlg::stopped);
    w.start();
    w.stop();
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(stopped.count(), 1);

    EXPECT_EQ(w.size(), frame.size()) << "takes its parent's size";
    QStringList headers;
    for (int c = 0; c < w.tw_status->columnCount(); ++c)
        headers << w.tw_status->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Ch", "Measurand", "Status", "Last Incident"}));
    EXPECT_FALSE(w.tw_status->verticalHeader()->isVisibleTo(&w));
    EXPECT_EQ(w.tw_status->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
    EXPECT_EQ(w.tw_status->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_EQ(w.lv_messages->font().family(), QStringLiteral("Courier"));
    EXPECT_FALSE(w.lv_messages->font().kerning());
    EXPECT_EQ(w.l_server->text(), QStringLiteral("TCP/IP Server: OFF"));
    EXPECT_EQ(w.l_feed->text(), QStringLiteral("1"));
    EXPECT_EQ(w.le_warnmax->minimum(), -1e9);
    EXPECT_EQ(w.le_errormin->maximum(), 1e9);
    EXPECT_EQ(w.cb_measurement->maxCount(), 128);
    EXPECT_FALSE(w.pb_prev->icon().isNull());
    EXPECT_FALSE(w.pb_next->icon().isNull());

    // The defaults of the settings table.
    EXPECT_FALSE(w.isMonitoring());
    EXPECT_EQ(w.logFileName(), QStringLiteral("monitor.txt"));
    EXPECT_TRUE(w.cb_wrfile->isChecked());
    EXPECT_TRUE(w.cb_beep->isChecked());
    EXPECT_FALSE(w.cb_socket->isChecked());
    const MonitorServerSettings& s = w.serverSettings();
    EXPECT_EQ(s.host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.port, 16000);
    EXPECT_FALSE(s.authEnabled);
    EXPECT_EQ(s.login, QStringLiteral("kelp"));
    EXPECT_EQ(s.allowList, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.denyList, QStringLiteral("all"));
    EXPECT_TRUE(s.denyFirst);
    EXPECT_EQ(s.authTimeout, 30);
}

TEST_F(MonitorDlgTest, TheMeasurandListAndChangingTheMeasurement)
{
    EXPECT_EQ(dlg->channels().channelList().size(), 7);
    QStringList sources;
    for (int i = 0; i < dlg->cb_measurement->count(); ++i)
        sources << dlg->cb_measurement->itemText(i);
    EXPECT_EQ(sources, (QStringList{"Continuous", "Trace"}));
    QStringList items;
    for (int i = 0; i < dlg->cb_measurand->count(); ++i)
        items << dlg->cb_measurand->itemText(i);
    // Labelled as the Data Log labels them; the keys stay as stored and sent.
    EXPECT_EQ(items, (QStringList{"OFF", "Pav [W]", "Ppk [W]", "Pav,rel", "Pav,rel [%]", "Average"}));
    EXPECT_EQ(dlg->cb_measurand->maxCount(), 6);

    // Picking a measurand on the page sets the channel; the next channel
    // page shows its own.
    dlg->cb_measurand->setCurrentText(QStringLiteral("Ppk [W]"));
    EXPECT_EQ(dlg->channel(0).measurand, QStringLiteral("Ppk /W"));
    dlg->pb_prev->click();
    EXPECT_EQ(dlg->currentChannelIndex(), 15);
    EXPECT_EQ(dlg->l_feed->text(), QStringLiteral("16"));
    EXPECT_EQ(dlg->cb_measurand->currentText(), QStringLiteral("OFF"));
    dlg->pb_next->click();
    EXPECT_EQ(dlg->currentChannelIndex(), 0);
    EXPECT_EQ(dlg->cb_measurand->currentText(), QStringLiteral("Ppk [W]"));
    EXPECT_EQ(dlg->tw_status->rowCount(), 1);

    dlg->cb_measurement->setCurrentText(QStringLiteral("Trace"));
    EXPECT_EQ(dlg->selectedMeasurement(), QStringLiteral("Trace"));
    for (int k = 0; k < MonitorDlg::kChannels; ++k)
        EXPECT_TRUE(dlg->channel(k).isOff()) << k;
    EXPECT_EQ(dlg->cb_measurand->count(), 3);
    EXPECT_EQ(dlg->tw_status->rowCount(), 0);
}

// Without a measurand the levels are typed in the unit they will compare in,
// the one the Power box says; a measurand then gives its own.
TEST_F(MonitorDlgTest, LevelsWithoutAMeasurandTakeThePowerUnit)
{
    ASSERT_EQ(dlg->cb_measurand->currentText(), QStringLiteral("OFF"));
    frame.show();
    dlg->getSettingsWidget()->show();
    const struct {
        std::function<void()> choose;
        const char* typed;
        const char* shown; // with the focus
        double level;
        double max;
    } steps[] = {
        {[] {}, "1 mW", " 1.000 mW", 1e-3, 1e9},
        {[this] { dlg->cb_pwrunit->setCurrentIndex(MonitorChannel::DBm); }, "\u221220", "-20.000 dBm", -20, 200},
        {[this] { dlg->cb_measurand->setCurrentText(QStringLiteral("Pav,rel [%]")); }, "12.5", " 12.500 %", 12.5, 1e9},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.typed);
        s.choose();
        ASSERT_TRUE(kvntest::typeIntoField(dlg->le_warnmax, QString::fromUtf8(s.typed)));
        EXPECT_EQ(dlg->le_warnmax->text(), QString::fromUtf8(s.shown));
        EXPECT_DOUBLE_EQ(dlg->channel(0).warnUpper, s.level);
        EXPECT_EQ(dlg->le_errormin->maximum(), s.max) << "all four levels take the unit";
    }
}

TEST_F(MonitorDlgTest, StoredMeasurandsComeBackOnlyWithTheirMeasurement)
{
    twoChannels();
    EXPECT_EQ(dlg->selectedMeasurement(), QStringLiteral("Continuous"));
    EXPECT_EQ(dlg->channel(1).measurand, QStringLiteral("Pav /W"));
    EXPECT_EQ(dlg->channel(4).measurand, QStringLiteral("Average /1"));
    ASSERT_EQ(dlg->tw_status->rowCount(), 2);
    EXPECT_EQ(cell(0, 0), QStringLiteral("2"));
    EXPECT_EQ(cell(0, 1), QStringLiteral("Pav [W]"));
    EXPECT_EQ(cell(1, 0), QStringLiteral("5"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("Count"));
    EXPECT_EQ(cell(1, 2), QStringLiteral("---"));
    EXPECT_EQ(dlg->tw_status->item(0, 0)->flags(), Qt::ItemIsEnabled);
    EXPECT_EQ(dlg->tw_status->item(0, 0)->textAlignment(), int(Qt::AlignCenter));

    // A measurement that is no longer announced: nothing selected, all off.
    twoChannels({{"mon.meas.val", "Gone"}});
    EXPECT_EQ(dlg->cb_measurement->currentIndex(), -1);
    EXPECT_EQ(dlg->selectedMeasurement(), QString());
    EXPECT_TRUE(dlg->channel(1).isOff());
    EXPECT_EQ(dlg->tw_status->rowCount(), 0);
}

TEST_F(MonitorDlgTest, SettingsKeepNoReadablePasswordAndMigrateTheOldKey)
{
    twoChannels({{"mon.passwd.val", "Pl41nText"}, {"mon.auth.en", 1}, {"mon.auth.timeout", 99999}});
    EXPECT_EQ(dlg->serverSettings().authTimeout, 3600) << "clamped";
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("Pl41nText"), dlg->serverSettings().passwordHash));

    const QString path = dir.filePath(QStringLiteral("out.ini"));
    {
        QSettings s(path, QSettings::IniFormat);
        s.setValue(QStringLiteral("Monitor/mon.passwd.val"), QStringLiteral("Pl41nText"));
        dlg->writeSettings(&s);
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_FALSE(text.contains("Pl41nText")) << text.constData();
    EXPECT_FALSE(text.contains("mon.passwd.val"));
    QSettings back(path, QSettings::IniFormat);
    back.beginGroup(QStringLiteral("Monitor"));
    EXPECT_EQ(back.value(QStringLiteral("mon.meas.val")).toString(), QStringLiteral("Continuous"));
    EXPECT_EQ(back.value(QStringLiteral("ch2.measurand.val")).toString(), QStringLiteral("Pav /W"));
    EXPECT_EQ(back.value(QStringLiteral("ch2.err.state")).toString(), QStringLiteral("1"));
    EXPECT_EQ(back.value(QStringLiteral("ch2.errup.val")).toDouble(), -5.0);
    EXPECT_EQ(back.value(QStringLiteral("ch5.name.val")).toString(), QStringLiteral("Count"));
    EXPECT_EQ(back.value(QStringLiteral("ch16.measurand.val")).toString(), QStringLiteral("OFF"));
    EXPECT_EQ(back.value(QStringLiteral("mon.auth.en")).toString(), QStringLiteral("1"));
    EXPECT_EQ(back.value(QStringLiteral("mon.auth.timeout")).toInt(), 3600);
    EXPECT_EQ(back.value(QStringLiteral("mon.port.val")).toInt(), 16000);
    const QString record = back.value(QStringLiteral("mon.passwd.hash")).toString();
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("Pl41nText"), record));
    EXPECT_EQ(back.childKeys().size(), 1 + 16 * 9 + 14);

    // Without any password stored the default applies, kept as a hash too.
    readSettings({});
    const QString defaultPath = dir.filePath(QStringLiteral("default.ini"));
    {
        QSettings s(defaultPath, QSettings::IniFormat);
        dlg->writeSettings(&s);
    }
    QFile d(defaultPath);
    ASSERT_TRUE(d.open(QIODevice::ReadOnly));
    const QByteArray defaults = d.readAll();
    EXPECT_EQ(defaults.count("kelp"), 1) << "only the login name: " << defaults.constData();
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("kelp"), dlg->serverSettings().passwordHash));

    // A record that cannot be read lets nobody in until a new password is set.
    traces.clear();
    readSettings({{"mon.passwd.hash", "pbkdf2-sha256$1$broken"}});
    EXPECT_EQ(traces.take(Tracer::Warning),
              QStringList{QStringLiteral("The stored password of the monitor server is unreadable; set a new one in "
                                         "the server settings.")});
    EXPECT_FALSE(MonitorPassword::verify(QStringLiteral("kelp"), dlg->serverSettings().passwordHash));
}

TEST_F(MonitorDlgTest, StatusRowsLedsIncidentsAndTheWarningSound)
{
    twoChannels();
    publisher.emit datasink_init();
    const QTime start = dlg->runStartTime();
    ASSERT_TRUE(start.isValid());

    publisher.send(kMonitorPav, watts(-10), 0.2); // inside: the state it starts with
    EXPECT_EQ(cell(0, 2), QStringLiteral("OK"));
    EXPECT_EQ(cell(0, 3), QStringLiteral("---"));
    EXPECT_TRUE(messages().isEmpty());
    EXPECT_EQ(iconImage(dlg->tw_status->item(0, 2)->icon()), resourceIcon(":/14points/greenled.png"));

    publisher.send(kMonitorPav, watts(-3.5), 61.7);
    publisher.send(kMonitorPav, watts(-3.0), 62.0); // still high: no new incident
    EXPECT_EQ(cell(0, 2), QStringLiteral("HIGH "));
    EXPECT_EQ(cell(0, 3), timeAt(61)) << "one incident keeps the time it began";
    EXPECT_EQ(iconImage(dlg->tw_status->item(0, 2)->icon()), resourceIcon(":/14points/redled.png"));
    ASSERT_EQ(messages().size(), 1);
    EXPECT_EQ(messages().at(0), timeAt(61) + QStringLiteral("  Pav [W]   ERROR HIGH    -3.5 dBm"));
    EXPECT_EQ(iconImage(dlg->lv_messages->item(0)->icon()), resourceIcon(":/14points/redled.png"));
    EXPECT_EQ(sound.played.size(), 2) << "every violating value asks for the sound";
    EXPECT_EQ(sound.played.first(), QStringLiteral(":/wav/warning.wav x3"));
    sound.playing = true;
    publisher.send(kMonitorPav, watts(-2.0), 63.0);
    EXPECT_EQ(sound.played.size(), 2) << "dropped while it plays";
    sound.playing = false;
    EXPECT_EQ(cell(0, 3), timeAt(61));

    publisher.send(kMonitorPav, watts(-20), 64.0);
    EXPECT_EQ(cell(0, 2), QStringLiteral("OK"));
    EXPECT_EQ(cell(0, 3), timeAt(61)) << "the last incident stays";
    ASSERT_EQ(messages().size(), 2);
    EXPECT_EQ(messages().at(1), timeAt(64) + QStringLiteral("  Pav [W]   OK            -20 dBm"));
    EXPECT_EQ(iconImage(dlg->lv_messages->item(1)->icon()), resourceIcon(":/14points/greenled.png"));
    EXPECT_EQ(sound.played.size(), 2);
    // A new incident, and then another state of it, each bring their time.
    publisher.send(kMonitorPav, watts(-80), 66.4);
    EXPECT_EQ(cell(0, 2), QStringLiteral("LOW "));
    EXPECT_EQ(cell(0, 3), timeAt(66));
    publisher.send(kMonitorPav, watts(-85), 67.0);
    EXPECT_EQ(cell(0, 3), timeAt(66));
    publisher.send(kMonitorPav, watts(0), 68.0);
    EXPECT_EQ(cell(0, 2), QStringLiteral("HIGH "));
    EXPECT_EQ(cell(0, 3), timeAt(68));

    // The second row: the alias, a warning, a value without a unit.
    publisher.send(kMonitorCount, 16, 1.0);
    EXPECT_EQ(cell(1, 2), QStringLiteral("HIGH "));
    EXPECT_EQ(iconImage(dlg->tw_status->item(1, 2)->icon()), resourceIcon(":/14points/yellowled.png"));
    EXPECT_EQ(messages().last(), timeAt(1) + QStringLiteral("  Count     WARN HIGH     16 "));

    // Ignored: another measurement, an empty part, monitoring off.
    const int before = messages().size();
    publisher.send(QStringLiteral("Trace:Pav:W"), 1.0, 1.0);
    publisher.send(QStringLiteral(":Pav:W"), 1.0, 1.0);
    publisher.send(QStringLiteral("Continuous::W"), 1.0, 1.0);
    dlg->cb_enable->setChecked(false);
    EXPECT_FALSE(dlg->isMonitoring());
    publisher.send(kMonitorPav, watts(0), 70);
    EXPECT_EQ(messages().size(), before);
}

TEST_F(MonitorDlgTest, ChannelsWithoutLevelsCarryTheWarningIconAndTwoChannelsMayShareAMeasurand)
{
    twoChannels({{"ch7.measurand.val", "Pav /W"},
                 {"ch7.pwrunit.val", 2},
                 {"ch7.err.state", 1},
                 {"ch7.errup.val", -100.0},
                 {"ch7.errlo.val", -200.0},
                 {"ch9.measurand.val", "Average /1"}});
    ASSERT_EQ(dlg->tw_status->rowCount(), 4);
    EXPECT_TRUE(dlg->tw_status->item(0, 0)->icon().isNull());
    EXPECT_EQ(cell(3, 0), QStringLiteral("9"));
    EXPECT_EQ(iconImage(dlg->tw_status->item(3, 0)->icon()), resourceIcon(":/32points/warning1.png"));

    publisher.emit datasink_init();
    publisher.send(kMonitorPav, 0.0, 3.0);
    // Channel 2 in dBm and channel 7 in dBW both log the zero.
    EXPECT_EQ(messages(), (QStringList{timeAt(3) + "  Pav [W]   ERROR LOW     -290 dBm",
                                       timeAt(3) + "  Pav [W]   ERROR LOW     -320 dBW"}));
    publisher.send(kMonitorCount, 5, 4.0);
    EXPECT_EQ(cell(3, 2), QStringLiteral("---")) << "no levels, no evaluation";
}

TEST_F(MonitorDlgTest, TheMessageListKeeps51Lines)
{
    twoChannels();
    publisher.emit datasink_init();
    for (int i = 0; i < 60; ++i)
        publisher.send(kMonitorCount, i % 2 ? 20 : 5, double(i));
    const QStringList l = messages();
    ASSERT_EQ(l.size(), MonitorDlg::kMaxMessages);
    EXPECT_TRUE(l.first().endsWith(QStringLiteral("WARN HIGH     20 "))) << l.first().toStdString();
    EXPECT_EQ(l.first().left(8), timeAt(9));
    EXPECT_EQ(l.last().left(8), timeAt(59));

    // A new run starts with an empty list.
    dlg->all_stopped();
    publisher.emit datasink_init();
    EXPECT_TRUE(messages().isEmpty());
}

TEST_F(MonitorDlgTest, TwoRunsAppendLatin1LinesToOneFile)
{
    const QString path = dir.filePath(QStringLiteral("monitor log.txt"));
    twoChannels({{"mon.file.state", 1}, {"mon.file.val", path}, {"ch5.name.val", QString::fromUtf8("Zähler€")}});
    for (int run = 0; run < 2; ++run) {
        publisher.emit datasink_init();
        EXPECT_TRUE(dlg->logFile().isOpen());
        publisher.send(kMonitorCount, 20, 1.0);
        publisher.send(kMonitorCount, 5, 2.0);
        dlg->all_stopped();
        EXPECT_FALSE(dlg->logFile().isOpen());
    }
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_FALSE(bytes.contains('\r'));
    const QList<QByteArray> lines = bytes.split('\n');
    ASSERT_EQ(lines.size(), 5) << bytes.constData();
    EXPECT_TRUE(lines.last().isEmpty());
    EXPECT_EQ(lines.at(0).mid(8), QByteArray("  Z\xe4hler?   WARN HIGH     20 "));
    EXPECT_EQ(lines.at(1).mid(8), QByteArray("  Z\xe4hler?   OK            5 "));
    EXPECT_EQ(lines.at(2).mid(8), lines.at(0).mid(8));
    EXPECT_EQ(lines.at(3).mid(8), lines.at(1).mid(8));
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
}

TEST_F(MonitorDlgTest, SwitchedOnDuringARunTheFileHoldsEveryIncidentShown)
{
    const QString path = dir.filePath(QStringLiteral("monitor.txt"));
    twoChannels({{"mon.state.en", 0}, {"mon.file.state", 1}, {"mon.file.val", path}});
    publisher.emit datasink_init();
    EXPECT_FALSE(dlg->logFile().isOpen());
    publisher.send(kMonitorCount, 20, 1.0); // monitoring off: nothing
    // The user ticks "Enable Monitoring" while the measurement runs.
    dlg->cb_enable->setChecked(true);
    ASSERT_TRUE(dlg->isMonitoring());
    EXPECT_TRUE(dlg->logFile().isOpen());
    for (int i = 0; i < 4; ++i)
        publisher.send(kMonitorCount, i % 2 ? 5 : 20, 2.0 + i);
    // Off and on again within the run: the file goes on, nothing is lost.
    dlg->cb_enable->setChecked(false);
    dlg->cb_enable->setChecked(true);
    publisher.send(kMonitorCount, 20, 7.0);
    const QStringList shown = messages();
    ASSERT_EQ(shown.size(), 5);
    dlg->all_stopped();
    EXPECT_EQ(readLines(path), shown);
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());
}

TEST_F(MonitorDlgTest, FileProblemsAreReportedOnceAndTheRunGoesOn)
{
    // No name: nothing is opened and nothing said.
    twoChannels({{"mon.file.state", 1}, {"mon.file.val", ""}});
    traces.clear();
    publisher.emit datasink_init();
    EXPECT_FALSE(dlg->logFile().isOpen());
    publisher.send(kMonitorCount, 20, 1.0);
    dlg->all_stopped();
    EXPECT_TRUE(traces.take(Tracer::Error).isEmpty());

    // A name that cannot be opened.
    twoChannels({{"mon.file.state", 1}, {"mon.file.val", dir.path()}});
    publisher.emit datasink_init();
    EXPECT_EQ(traces.take(Tracer::Error),
              QStringList{QStringLiteral("Cannot open monitor log file. The monitor log '%1' could not be opened: "
                                         "it is a folder.")
                              .arg(QDir::toNativeSeparators(dir.path()))});
    publisher.send(kMonitorCount, 5, 1.0); // back inside
    EXPECT_EQ(messages().size(), 1) << "the incidents are still listed";
    dlg->all_stopped();

    // A device or a FIFO is no log file: one error at the start, however
    // many lines, and the run goes on; the next run tries again.
    const QString pipe = dir.filePath(QStringLiteral("pipe.log"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    for (const QString& target : {QStringLiteral("/dev/full"), pipe}) {
        const QString refused = QStringLiteral("Cannot open monitor log file. The monitor log '%1' could not be "
                                               "opened: it is no regular file.")
                                    .arg(QDir::toNativeSeparators(target));
        twoChannels({{"mon.file.state", 1}, {"mon.file.val", target}});
        for (int run = 0; run < 2; ++run) {
            publisher.emit datasink_init();
            for (int i = 0; i < 6; ++i)
                publisher.send(kMonitorCount, i % 2 ? 5 : 20, double(i));
            EXPECT_EQ(messages().size(), 6);
            EXPECT_EQ(traces.take(Tracer::Error), QStringList{refused});
            EXPECT_FALSE(dlg->logFile().isOpen());
            dlg->all_stopped();
        }
    }
}

TEST_F(MonitorDlgTest, TheFileDialogEditsTheNameOnApplyOnly)
{
    CDlgMonitorFile* d = formOf(dlg)->fileDialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Limit Monitor File Settings"));
    EXPECT_EQ(d->parentWidget(), dlg.get());
    EXPECT_TRUE(d->pb_apply->isDefault());
    dlg->pb_selectfile->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->le_filename->text(), QStringLiteral("monitor.txt"));

    d->le_filename->setText(QStringLiteral("typed.txt"));
    d->pb_cancel->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(dlg->logFileName(), QStringLiteral("monitor.txt"));
    EXPECT_EQ(d->le_filename->text(), QStringLiteral("monitor.txt"));

    dlg->pb_selectfile->click();
    prompter.fileAnswers << QStringLiteral("/tmp/chosen.txt");
    d->pb_selectfile->click();
    ASSERT_EQ(prompter.asked.size(), 1);
    EXPECT_EQ(prompter.asked.at(0).kind, QStringLiteral("open"));
    EXPECT_EQ(prompter.asked.at(0).title, QStringLiteral("Select Log File"));
    EXPECT_EQ(prompter.asked.at(0).dir, QDir::homePath());
    EXPECT_EQ(d->le_filename->text(), QStringLiteral("/tmp/chosen.txt"));
    EXPECT_EQ(dlg->logFileName(), QStringLiteral("monitor.txt"));

    // Enter applies and leaves the dialog open.
    d->le_filename->setFocus();
    QTest::keyClick(d->le_filename, Qt::Key_Return);
    EXPECT_EQ(dlg->logFileName(), QStringLiteral("/tmp/chosen.txt"));
    EXPECT_TRUE(d->isVisible());
    d->le_filename->setText(QStringLiteral("other.txt"));
    d->pb_cancel->click();
    EXPECT_EQ(dlg->logFileName(), QStringLiteral("/tmp/chosen.txt")) << "Apply then Cancel keeps the applied name";

    dlg->pb_selectfile->click();
    d->le_filename->setText(QStringLiteral("ok.txt"));
    d->pb_ok->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(dlg->logFileName(), QStringLiteral("ok.txt"));
}

TEST_F(MonitorDlgTest, TheServerDialogMasksThePasswordAndKeepsItWhenLeftEmpty)
{
    twoChannels();
    CDlgServer* d = formOf(dlg)->serverDialog();
    EXPECT_EQ(d->windowTitle(), QStringLiteral("Server Settings"));
    EXPECT_EQ(d->le_deny->toolTip(), QStringLiteral("Comma seperated list of IP addresses"));
    dlg->pb_settings->click();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(d->le_host->text(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(d->le_port->text(), QStringLiteral("16000"));
    EXPECT_EQ(d->le_login->text(), QStringLiteral("kelp"));
    EXPECT_EQ(d->le_password->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d->le_password->text().isEmpty());
    EXPECT_EQ(d->le_password->placeholderText(), QStringLiteral("unchanged"));
    EXPECT_EQ(d->cb_order->currentText(), QStringLiteral("Deny, Allow"));
    EXPECT_EQ(d->sb_authtimeout->value(), 30);

    dlg->serverSettings().ensurePasswordHash();
    const QString before = dlg->serverSettings().passwordHash;
    d->le_port->setText(QStringLiteral("12a"));
    d->le_host->setText(QStringLiteral("0.0.0.0"));
    d->cb_order->setCurrentIndex(1);
    d->cb_auth->setChecked(true);
    d->sb_authtimeout->setValue(5);
    d->pb_apply->click();
    const MonitorServerSettings& s = dlg->serverSettings();
    EXPECT_EQ(s.port, 0);
    EXPECT_EQ(d->le_port->text(), QStringLiteral("0"));
    EXPECT_EQ(s.host, QStringLiteral("0.0.0.0"));
    EXPECT_FALSE(s.denyFirst);
    EXPECT_TRUE(s.authEnabled);
    EXPECT_EQ(s.authTimeout, 5);
    EXPECT_EQ(s.passwordHash, before) << "an empty field keeps the password";

    d->le_password->setText(QStringLiteral("n3w"));
    d->pb_apply->click();
    EXPECT_TRUE(d->le_password->text().isEmpty());
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("n3w"), s.passwordHash));

    // Apply then Cancel: the applied values stay.
    d->le_port->setText(QStringLiteral("70000"));
    d->pb_apply->click();
    d->le_port->setText(QStringLiteral("123"));
    d->le_password->setText(QStringLiteral("never"));
    d->pb_cancel->click();
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(s.port, 70000);
    EXPECT_TRUE(MonitorPassword::verify(QStringLiteral("n3w"), s.passwordHash));
    EXPECT_EQ(d->le_port->text(), QStringLiteral("70000"));
}

TEST_F(MonitorDlgTest, ARunHidesTheDialogsAndLocksFiveControls)
{
    twoChannels();
    frame.show();
    dlg->show();
    dlg->pb_settings->click();
    dlg->pb_selectfile->click();
    ASSERT_TRUE(formOf(dlg)->serverDialog()->isVisible());
    publisher.emit datasink_init();
    EXPECT_FALSE(formOf(dlg)->serverDialog()->isVisible());
    EXPECT_FALSE(formOf(dlg)->fileDialog()->isVisible());
    const QList<QWidget*> locked{dlg->cb_wrfile, dlg->pb_selectfile, dlg->cb_socket, dlg->pb_settings,
                                 dlg->cb_pwrunit};
    const QString why = QStringLiteral("Fixed while a measurement runs; a change takes effect at the next start.");
    for (QWidget* w : locked) {
        EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // A greyed control tells why, after its own tip.
        EXPECT_TRUE(w->toolTip().endsWith(why)) << w->objectName().toStdString();
    }
    EXPECT_EQ(dlg->cb_wrfile->toolTip(), QStringLiteral("Write Limit Violations to File\n") + why);
    EXPECT_EQ(dlg->cb_pwrunit->toolTip(), why);
    // A second window's start locks nothing twice.
    publisher.emit datasink_init();
    EXPECT_EQ(dlg->cb_pwrunit->toolTip(), why);
    EXPECT_TRUE(dlg->cb_enable->isEnabled());
    EXPECT_TRUE(dlg->cb_measurand->isEnabled());
    dlg->all_stopped();
    for (QWidget* w : locked) {
        EXPECT_TRUE(w->isEnabled()) << w->objectName().toStdString();
        EXPECT_FALSE(w->toolTip().contains(why)) << w->objectName().toStdString();
    }
    EXPECT_EQ(dlg->cb_wrfile->toolTip(), QStringLiteral("Write Limit Violations to File"));
    EXPECT_TRUE(dlg->cb_pwrunit->toolTip().isEmpty());

    // Hiding the window hides the dialogs.
    dlg->pb_settings->click();
    ASSERT_TRUE(formOf(dlg)->serverDialog()->isVisible());
    dlg->hide();
    EXPECT_FALSE(formOf(dlg)->serverDialog()->isVisible());
}

TEST_F(MonitorDlgTest, IncidentsReachTheClientOfARunAndTheLabelFollows)
{
    twoChannels({{"mon.tcpip.state", 1}, {"mon.port.val", 0}});
    publisher.emit datasink_init();
    MonitorTcpServer& tcp = dlg->tcpServer();
    ASSERT_TRUE(tcp.isListening());
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: listening"));
    LoopbackClient client(tcp.serverPort());
    ASSERT_TRUE(receives(client, greeting()));
    client.take();
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: connected"));

    publisher.send(kMonitorPav, watts(-3.5), 2.0);
    const QByteArray line = (timeAt(2) + QStringLiteral("  Pav /W    ERROR HIGH    -3.5 dBm\r\n")).toLatin1();
    ASSERT_TRUE(receives(client, line));
    EXPECT_EQ(client.take(), line);

    dlg->all_stopped();
    ASSERT_TRUE(closedByServer(client));
    EXPECT_EQ(client.take(), QByteArray("\r\nConnection closed by server.\r\n"));
    EXPECT_FALSE(tcp.isListening());
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: OFF"));

    // TCP off: the label says so and nothing listens.
    dlg->cb_socket->setChecked(false);
    publisher.emit datasink_init();
    EXPECT_FALSE(tcp.isListening());
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: OFF"));
    dlg->all_stopped();

    // A host name fails, and the run goes on.
    twoChannels({{"mon.tcpip.state", 1}, {"mon.port.val", 0}, {"mon.host.val", "localhost"}});
    traces.clear();
    publisher.emit datasink_init();
    EXPECT_FALSE(tcp.isListening());
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: failure"));
    EXPECT_EQ(traces.take(Tracer::Error), QStringList{QStringLiteral("Cannot start TCP/IP server on host localhost:0")});
    publisher.send(kMonitorCount, 20, 1.0);
    EXPECT_EQ(messages().size(), 1);
    dlg->all_stopped();
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: failure"));
}

TEST_F(MonitorDlgTest, TheDefaultLoginWorksWhenNoPasswordIsStored)
{
    twoChannels({{"mon.tcpip.state", 1}, {"mon.port.val", 0}, {"mon.auth.en", 1}});
    publisher.emit datasink_init();
    LoopbackClient client(dlg->tcpServer().serverPort());
    ASSERT_TRUE(receives(client, greeting() + "\r\nLogin: "));
    client.take();
    publisher.send(kMonitorCount, 20, 1.0); // not for a client that has not logged in
    ASSERT_TRUE(client.send("kelp\r\n"));
    ASSERT_TRUE(receives(client, "\r\nPassword: "));
    client.take();
    ASSERT_TRUE(client.send("kelp\r\n"));
    const QByteArray accepted("\r\nConnection accepted. Sending limit violations...\r\n\r\n");
    // The check is deliberately slow work, and a loaded machine with the
    // sanitizers makes it many times slower.
    ASSERT_TRUE(receives(client, accepted, 60000));
    EXPECT_EQ(client.take(), accepted);
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: connected"));
    publisher.send(kMonitorCount, 5, 2.0);
    const QByteArray ok = (timeAt(2) + QStringLiteral("  Count     OK            5 \r\n")).toLatin1();
    ASSERT_TRUE(receives(client, ok));
    EXPECT_EQ(client.take(), ok);
    dlg->all_stopped();
}

// A run with a login, as clients meet it: a client that has not logged in
// keeps its place when others come and makes way only for one that logs in,
// a fresh connection does not skip the pause after a wrong password, and
// refused requests are counted into one line per period.
TEST_F(MonitorDlgTest, LoginsInProgressKeepTheirPlaceReconnectsKeepThePauseAndRepeatsAreCounted)
{
    twoChannels({{"mon.tcpip.state", 1},
                 {"mon.port.val", 0},
                 {"mon.auth.en", 1},
                 {"mon.auth.timeout", 3600},
                 {"mon.conn.allow", "127.0.0"}});
    MonitorTcpServer& tcp = dlg->tcpServer();
    const int unitMs = 200;
    tcp.setLoginDelayUnitForTesting(unitMs);
    tcp.setPeerLogPeriodForTesting(600000);
    publisher.emit datasink_init();
    ASSERT_TRUE(tcp.isListening());
    const quint16 port = tcp.serverPort();
    const QByteArray prompt = greeting() + "\r\nLogin: ";
    traces.clear();

    LoopbackClient idle(port, false, 0, monitortest::loopback(3));
    ASSERT_TRUE(receives(idle, prompt));
    auto client = std::make_unique<LoopbackClient>(port);
    ASSERT_TRUE(receives(*client, prompt));
    EXPECT_EQ(tcp.clientCount(), 2);
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: authentication"));
    idle.take();
    client->take();

    QStringList all;
    const auto count = [&](const char* line) {
        all += traces.take();
        return all.count(QLatin1String(line));
    };
    for (int failures = 1; failures <= 3; ++failures) {
        ASSERT_TRUE(client->send("kelp\r\n"));
        ASSERT_TRUE(receives(*client, "\r\nPassword: "));
        client->take();
        // The pause cannot end before it began, and it begins after the
        // password came: counted from the sending, not from when this thread
        // saw the verdict's log line, which a busy machine delays.
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(client->send("guess\r\n"));
        // The password check is slow work; on a busy machine it takes long.
        ASSERT_TRUE(pumpUntil([&] { return count("Client authentication: Invalid password") == failures; },
                              {client.get(), &idle}, 60000));
        // Leaves at the verdict and comes back at once.
        client = std::make_unique<LoopbackClient>(port);
        ASSERT_TRUE(receives(*client, prompt, 30000)) << failures;
        // Timers may fire a little early.
        EXPECT_GE(clock.elapsed(), MonitorTcpServer::loginDelaySeconds(failures) * unitMs * 9 / 10) << failures;
        client->take();
    }
    EXPECT_FALSE(idle.peerClosed());
    EXPECT_TRUE(idle.received().isEmpty());
    ASSERT_TRUE(client->send("kelp\r\n"));
    ASSERT_TRUE(receives(*client, "\r\nPassword: "));
    ASSERT_TRUE(client->send("kelp\r\n"));
    ASSERT_TRUE(receives(*client, "\r\nPassword: \r\nConnection accepted. Sending limit violations...\r\n\r\n", 30000));
    EXPECT_EQ(dlg->l_server->text(), QStringLiteral("TCP/IP Server: connected"));
    // The one that never logged in makes way for the one that did.
    ASSERT_TRUE(closedByServer(idle));
    EXPECT_EQ(idle.take(), QByteArray("\r\nConnection closed by server.\r\n"));
    EXPECT_EQ(tcp.clientCount(), 1);

    // A client that has logged in keeps its place.
    for (int i = 0; i < 30; ++i) {
        LoopbackClient refused(port);
        ASSERT_TRUE(closedByServer(refused)) << i;
        EXPECT_EQ(refused.received(), QByteArray("Request rejected because another client is already connected.\r\n"));
    }
    dlg->all_stopped();
    all += traces.take();
    // The first five requests of the period have lines of their own.
    EXPECT_EQ(count("Connection request from IP address '127.0.0.1'"), 4) << all.join('\n').toStdString();
    EXPECT_EQ(count("Connection request from IP address '127.0.0.3'"), 1);
    EXPECT_EQ(count("Client at IP address '127.0.0.3' had not logged in and gives way to one that has."), 1);
    EXPECT_EQ(count("Client authentication: Invalid password"), 3);
    EXPECT_EQ(count("Client disconnected from TCP/IP server."), 3);
    // The refused ones: the first at once, the others with the period's
    // line, written at the stop.
    EXPECT_EQ(count("TCP/IP server: 1 connection request from 1 IP address rejected because another client is "
                    "already connected."),
              1);
    EXPECT_EQ(count("TCP/IP server: 29 connection requests from 1 IP address rejected because another client is "
                    "already connected."),
              1);
}

// A crowd of connections from many addresses, and some from addresses the
// rules refuse, first while nobody has logged in and again while a client
// is logged in: no line at an error level, which would bring the message
// log to the front, no call for the log, and the refusals counted into one
// line per period, with how many and from how many addresses.
TEST_F(MonitorDlgTest, AConnectionFloodLeavesTheLogQuietAndCounted)
{
    twoChannels({{"mon.tcpip.state", 1}, {"mon.port.val", 0}, {"mon.auth.en", 1}, {"mon.conn.allow", "127.0.0"}});
    MonitorTcpServer& tcp = dlg->tcpServer();
    // One period for the whole run: the first refusal at once, the rest at
    // the stop.
    tcp.setPeerLogPeriodForTesting(600000);
    QSignalSpy showLog(dlg.get(), &BaseDlg::showLog);
    publisher.emit datasink_init();
    ASSERT_TRUE(tcp.isListening());
    const quint16 port = tcp.serverPort();
    traces.clear();
    QList<TraceEntry> entries;
    Tracer watch;
    watch.takeTraceEntries();

    constexpr int kAllowed = 200;
    constexpr int kDenied = 20;
    std::vector<quint32> sources = monitortest::IdleHolder::spread(monitortest::loopback(2), 100, 1);
    for (int round = 1; round < kAllowed / 100; ++round)
        sources.insert(sources.end(), sources.begin(), sources.begin() + 100);
    for (quint32 n = 0; n < kDenied; ++n)
        sources.push_back(monitortest::loopback(256 + 2 + n)); // 127.0.1.x
    // The crowd connects from a thread of its own: the system queues only
    // so many connections for the server, and a connect beyond waits.
    // `settled` tells, with the connections the server has closed, when the
    // server has seen them all.
    const auto flood = [&](const std::function<bool(int)>& settled) {
        std::atomic<int> closed{0};
        std::atomic<bool> leave{false};
        std::thread crowd([&] {
            monitortest::IdleHolder holder(port, sources, false);
            QElapsedTimer limit;
            limit.start();
            while (limit.elapsed() < 120000) {
                holder.poll();
                closed = holder.closed();
                if (leave)
                    break;
                ::usleep(1000);
            }
        });
        const bool done = pumpUntil([&] { return settled(closed.load()); }, {}, 120000);
        leave = true;
        pumpUntil([&] { return false; }, {}, 10);
        crowd.join();
        return done;
    };

    // While nobody is logged in, the pool holds every allowed one.
    ASSERT_TRUE(flood([&](int closed) { return closed >= kDenied && tcp.clientCount() == kAllowed; }));
    ASSERT_TRUE(pumpUntil([&] { return !tcp.hasClient(); }));
    LoopbackClient person(port);
    ASSERT_TRUE(receives(person, greeting() + "\r\nLogin: "));
    person.take();
    ASSERT_TRUE(person.send("kelp\r\n"));
    ASSERT_TRUE(receives(person, "\r\nPassword: "));
    person.take();
    ASSERT_TRUE(person.send("kelp\r\n"));
    ASSERT_TRUE(receives(person, "\r\nConnection accepted.", 60000));
    ASSERT_TRUE(flood([&](int closed) { return closed == int(sources.size()); }));
    EXPECT_EQ(tcp.clientCount(), 1);
    dlg->all_stopped();
    entries = watch.takeTraceEntries();

    EXPECT_TRUE(kvntest::errorLines(entries).isEmpty()) << kvntest::errorLines(entries).join('\n').toStdString();
    EXPECT_EQ(showLog.count(), 0);
    // Counted: what the lines say adds up to every request refused.
    QStringList lines;
    int busy = 0;
    int byRules = 0;
    const QRegularExpression busyCount(QStringLiteral(
        "(\\d+) connection requests? from \\d+ IP address(es)? rejected because another client is already connected"));
    const QRegularExpression rulesCount(
        QStringLiteral("(\\d+) connection requests? from (\\d+) IP address(es)? rejected due to server restrictions"));
    int accepted = 0;
    const QRegularExpression quietCount(QStringLiteral("(\\d+) more connection requests? from"));
    for (const TraceEntry& e : entries) {
        // The address lists' checks, logged only when asked for.
        if (e.level == Tracer::Debug)
            continue;
        lines << e.text.mid(14);
        accepted += lines.last().startsWith(QLatin1String("Connection request from IP address")) ? 1 : 0;
        const QString text = lines.last();
        if (!text.startsWith(QLatin1String("TCP/IP server: ")))
            continue;
        EXPECT_EQ(e.level, text.contains(QLatin1String("rejected")) || text.contains(QLatin1String("closed"))
                               ? int(Tracer::Warning)
                               : int(Tracer::Info))
            << text.toStdString();
        const QRegularExpressionMatch q = quietCount.match(text);
        accepted += q.hasMatch() ? q.captured(1).toInt() : 0;
        const QRegularExpressionMatch b = busyCount.match(text);
        busy += b.hasMatch() ? b.captured(1).toInt() : 0;
        const QRegularExpressionMatch r = rulesCount.match(text);
        byRules += r.hasMatch() ? r.captured(1).toInt() : 0;
    }
    // The rules are asked only while nobody is logged in.
    EXPECT_EQ(byRules, kDenied);
    EXPECT_EQ(accepted + busy + byRules, 2 * int(sources.size()) + 1) << lines.join('\n').toStdString();
    // While a client is logged in, every request is refused.
    EXPECT_EQ(busy, int(sources.size()));
    EXPECT_EQ(lines.filter(QStringLiteral("TCP/IP server: ")).size(), 2) << lines.join('\n').toStdString();
    // 440 requests, and the message log keeps what else happened.
    EXPECT_LT(lines.size(), 40) << lines.join('\n').toStdString();
}

// A monitor never opened, with the "Monitor" settings at `stored` read as
// a start reads them.
struct NeverOpenedMonitor {
    NeverOpenedMonitor(const QString& stored, const QList<QPair<QString, QVariant>>& values)
        : dlg(&frame, Qt::WindowFlags())
    {
        {
            QSettings s(stored, QSettings::IniFormat);
            for (const auto& v : values)
                s.setValue(QStringLiteral("Monitor/") + v.first, v.second);
        }
        publisher.wireTo(&dlg);
        publisher.announce({kMonitorPav, kMonitorCount});
        QSettings s(stored, QSettings::IniFormat);
        dlg.readSettings(&s);
    }
    QWidget frame;
    MonitorDlg dlg;
    FakePublisher publisher;
};

// A monitor never opened watches a run into its data: its incidents reach
// the file, it writes back exactly the settings it read and makes no form;
// opened, it shows the run's messages and states.
TEST(MonitorNeverOpened, WatchesARunAndShowsItOnceOpened)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString incidents = dir.filePath(QStringLiteral("incidents.txt"));
    const QString stored = dir.filePath(QStringLiteral("stored.ini"));
    const int formsBefore = BaseDlg::formsMadeOnFirstShow();
    NeverOpenedMonitor monitor(
        stored, {{"mon.meas.val", "Continuous"}, {"mon.state.en", 1},       {"mon.file.state", 1},
                 {"mon.file.val", incidents},    {"mon.beep.state", 0},     {"ch2.measurand.val", "Pav /W"},
                 {"ch2.name.val", "Feed"},       {"ch2.pwrunit.val", 1},    {"ch2.warn.state", 1},
                 {"ch2.warnup.val", -10.0},      {"ch2.warnlo.val", -50.0}, {"mon.auth.timeout", 20}});
    MonitorDlg& dlg = monitor.dlg;
    FakePublisher& publisher = monitor.publisher;
    const QString written = dir.filePath(QStringLiteral("written.ini"));
    {
        QSettings s(written, QSettings::IniFormat);
        dlg.writeSettings(&s);
    }
    {
        QSettings a(stored, QSettings::IniFormat);
        QSettings b(written, QSettings::IniFormat);
        a.beginGroup(QStringLiteral("Monitor"));
        b.beginGroup(QStringLiteral("Monitor"));
        for (const QString& key : a.childKeys())
            EXPECT_EQ(b.value(key).toString(), a.value(key).toString()) << key.toStdString();
    }

    publisher.datasink_init();
    publisher.send(kMonitorPav, 1.0, 1.0); // 30 dBm: above the warning level
    publisher.send(kMonitorPav, 1e-5, 2.0); // -20 dBm: inside
    dlg.all_stopped();
    EXPECT_FALSE(dlg.hasForm());
    EXPECT_EQ(BaseDlg::formsMadeOnFirstShow(), formsBefore);
    EXPECT_EQ(readLines(incidents).size(), 2);

    dlg.ensureForm();
    ASSERT_EQ(dlg.lv_messages->count(), 2);
    EXPECT_TRUE(dlg.lv_messages->item(0)->text().contains(QStringLiteral("Feed")));
    ASSERT_EQ(dlg.tw_status->rowCount(), 1);
    EXPECT_EQ(dlg.tw_status->item(0, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(dlg.tw_status->item(0, 2)->text(), QStringLiteral("OK"));
    EXPECT_EQ(dlg.cb_measurement->currentText(), QStringLiteral("Continuous"));
    EXPECT_TRUE(dlg.cb_enable->isChecked());
}

// Incidents of a run before the form is made: the window keeps the last
// kMaxMessages lines, as the list would have; the form made during the run
// shows them and the run's lock, and follows the next run.
TEST(MonitorNeverOpened, KeepsTheLastLinesForItsFormWhichThenFollowsTheRun)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    NeverOpenedMonitor monitor(dir.filePath(QStringLiteral("stored.ini")),
                               {{"mon.meas.val", "Continuous"},
                                {"mon.state.en", 1},
                                {"mon.file.state", 0},
                                {"mon.beep.state", 0},
                                {"ch2.measurand.val", "Pav /W"},
                                {"ch2.pwrunit.val", 1},
                                {"ch2.warn.state", 1},
                                {"ch2.warnup.val", -10.0},
                                {"ch2.warnlo.val", -50.0}});
    MonitorDlg& dlg = monitor.dlg;
    FakePublisher& publisher = monitor.publisher;
    publisher.datasink_init();
    // Every value an incident: above the warning level, then inside.
    for (int i = 0; i < 60; ++i)
        publisher.send(kMonitorPav, i % 2 ? 1e-5 : 1.0, double(i));
    ASSERT_FALSE(dlg.hasForm());

    dlg.ensureForm();
    const auto timeOf = [&dlg](int row) { return dlg.lv_messages->item(row)->text().left(8); };
    const auto at = [&dlg](int seconds) { return dlg.runStartTime().addSecs(seconds).toString(QStringLiteral("HH:mm:ss")); };
    ASSERT_EQ(dlg.lv_messages->count(), MonitorDlg::kMaxMessages);
    EXPECT_EQ(timeOf(0), at(9));
    EXPECT_EQ(timeOf(MonitorDlg::kMaxMessages - 1), at(59));
    EXPECT_EQ(dlg.tw_status->item(0, 2)->text(), QStringLiteral("OK"));
    EXPECT_FALSE(dlg.cb_wrfile->isEnabled()) << "the run goes on";

    publisher.send(kMonitorPav, 1.0, 60.0);
    ASSERT_EQ(dlg.lv_messages->count(), MonitorDlg::kMaxMessages);
    EXPECT_EQ(timeOf(MonitorDlg::kMaxMessages - 1), at(60));
    EXPECT_NE(dlg.tw_status->item(0, 2)->text(), QStringLiteral("OK"));
    dlg.all_stopped();
    EXPECT_TRUE(dlg.cb_wrfile->isEnabled());

    publisher.datasink_init();
    EXPECT_EQ(dlg.lv_messages->count(), 0);
    EXPECT_EQ(dlg.tw_status->item(0, 2)->text(), QStringLiteral("---"));
    publisher.send(kMonitorPav, 1e-5, 1.0);
    EXPECT_EQ(dlg.lv_messages->count(), 1);
    EXPECT_EQ(dlg.tw_status->item(0, 2)->text(), QStringLiteral("OK"));
}

} // namespace
