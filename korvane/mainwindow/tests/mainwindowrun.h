#ifndef KVN_MAINWINDOW_TESTS_MAINWINDOWRUN_H
#define KVN_MAINWINDOW_TESTS_MAINWINDOWRUN_H

// The program's main window with its own windows, started and ended as a
// user starts and leaves the program, in the test's private home: the
// legacy driver without sensors, no VISA resources, fresh settings.

#include "mainwindow/maindlg.h"
#include "mainwindow/prgsettings.h"
#include "mainwindow/qmdisubwindowx.h"
#include "mainwindow/sensordlg.h"
#include "mainwindow/windowregistry.h"
#include "mainwindowtestsupport.h"
#include "sensortestsupport.h"

#include "sensor/device/cdevicewmxz.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <memory>
#include <string>

namespace mainwindowtest {

class MainWindowRun : public sensortest::ScpiSimFixture
{
protected:
    void SetUp() override
    {
        ScpiSimFixture::SetUp();
        freshProgramStart(m_dir);
        removeFiles();
        writeResourceFile(std::string());
        registerBuiltInWindows(registry);
    }
    void TearDown() override
    {
        end();
        CDeviceWmxZ::resetForTesting();
        sensortest::stopLegacyDriver();
        removeFiles();
        ScpiSimFixture::TearDown();
    }

    static QString settingsPath() { return MainDlg::settingsFilePath(); }
    static void removeFiles()
    {
        QFile::remove(settingsPath());
        QFile::remove(QFileInfo(settingsPath()).absoluteDir().filePath(QStringLiteral("Korvane.scp")));
        QFile::remove(QSettings(QSettings::IniFormat, QSettings::UserScope,
                                QLatin1String(MainDlg::settingsOrganization()), QStringLiteral("measurements"))
                          .fileName());
    }

    void start(const QStringList& options = {QStringLiteral("Korvane"), QStringLiteral("--NO-SPLASH")})
    {
        MainDlgSetup setup;
        setup.options = options;
        setup.registry = &registry;
        win = std::make_unique<MainDlg>(setup);
        mainwindowtest::settle(*win);
    }
    // The exit as the user leaves the program (the settings are written).
    void exit()
    {
        win->gui_exit();
        mainwindowtest::settle(*win);
    }
    void end()
    {
        if (!win)
            return;
        mainwindowtest::settle(*win);
        win.reset();
    }
    int indexOf(const QString& className) const { return win->windowClassList().indexOf(className); }
    template <class Window>
    Window* window(const QString& className) const
    {
        return qobject_cast<Window*>(win->windowList().value(indexOf(className)));
    }
    // Opened through its menu entry, as the user opens it.
    void open(const QString& className)
    {
        win->gui_meas_select(indexOf(className));
        mainwindowtest::settle(*win);
    }
    void closeAll()
    {
        for (QMdiSubWindowX* sub : win->subWindowList())
            sub->close();
        QCoreApplication::processEvents();
    }

    WindowRegistry registry;
    std::unique_ptr<MainDlg> win;
};

} // namespace mainwindowtest

#endif
