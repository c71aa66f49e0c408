// A start of the program opens each sensor once for what its parts ask of
// it: the older sensor of the legacy driver that is both the selected
// sensor and a Multi Channel channel's gives the sensor window its details
// and the channel its S-parameter state in one session, and no second
// opening meets the first one's ("This sensor is currently in use.").
#include "average/multidlg.h"
#include "mainwindow/cdlgtracelog.h"
#include "mainwindowrun.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QListWidget>
#include <QSettings>

namespace {

class OnceOpenedTest : public mainwindowtest::MainWindowRun
{
protected:
    // What the Message Log shows, without the times.
    QStringList shownLines()
    {
        QStringList lines;
        QListWidget* log = win->logWindow()->lw_log;
        for (int i = 0; i < log->count(); ++i)
            lines << log->item(i)->text().mid(14);
        return lines;
    }
};

TEST_F(OnceOpenedTest, TheSelectedLegacySensorOnAChannelIsOpenedOnceAtEachStart)
{
    WmxSimAddSensor("WMX-Z81", "810001", 0x0081, 1);
    const QString opening = QStringLiteral("Opening sensor WMX-Z81, 810001 as legacy device...");
    // A sensor that answers at once, as the stand-in's do, and one that
    // answers a little late; a scan that takes a while, so that the start's
    // other turns run before the sensor is chosen.
    for (int start = 1; start <= 6; ++start) {
        SCOPED_TRACE(start);
        WmxSimSetReplyDelay("810001", start % 3 == 2 ? 150 : 0);
        WmxSimSetListDelay(start % 3 == 0 ? 600 : 0);
        {
            QSettings s(settingsPath(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Multi/multi.sens.type4"), QStringLiteral("WMX-Z81"));
            s.setValue(QStringLiteral("Multi/multi.sens.serial4"), QStringLiteral("810001"));
            s.setValue(QStringLiteral("Global/misc.sens.type"), QStringLiteral("WMX-Z81"));
            s.setValue(QStringLiteral("Global/misc.sens.serial"), QStringLiteral("810001"));
        }
        this->start();
        auto* multi = window<MultiDlg>(QStringLiteral("MultiDlg"));
        ASSERT_NE(multi, nullptr);
        QElapsedTimer t;
        t.start();
        while ((multi->isReadingSensors() || win->sensorWindow()->isOpening()) && t.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const QStringList lines = shownLines();
        EXPECT_FALSE(multi->isReadingSensors());
        EXPECT_EQ(lines.count(opening), 1) << lines.join('\n').toStdString();
        EXPECT_FALSE(lines.contains(QStringLiteral("This sensor is currently in use."))) << lines.join('\n').toStdString();
        // Both got what they asked for.
        EXPECT_TRUE(win->sensorWindow()->lastOpeningSucceeded()) << lines.join('\n').toStdString();
        EXPECT_FALSE(win->sensorWindow()->getSensorInfo().isEmpty());
        EXPECT_TRUE(multi->channelConfigs().at(3).listed);
        EXPECT_TRUE(lines.filter(QStringLiteral("does not answer")).isEmpty()) << lines.join('\n').toStdString();
        end();
        removeFiles();
    }
}

} // namespace
