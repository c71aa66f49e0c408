#ifndef KVN_MAINWINDOW_MAINDLG_H
#define KVN_MAINWINDOW_MAINDLG_H

#include "foundation/tracer.h"
#include "mainwindow/waitnotice.h"
#include "mainwindow/windowregistry.h"
#include "windowbase/sensoropening.h"
#include "windowbase/visasensorentry.h"
#include "sensor/records/csensordb.h"
#include "sensor/records/csqmsettings.h"
#include "ui_mainwindow.h"

#include <QTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMutex>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class BaseDlg;
class CDeviceVisa;
class CDlgConfiguration;
class CDlgCorrections;
class CDlgTraceLog;
class ChannelAssignDlg;
class DlgColors;
class DlgSQMSettings;
class GeneralDlg;
class PendingEditFinisher;
class QTimer;
class QDialog;
class QMdiArea;
class QShortcut;
class QMdiSubWindow;
class QMdiSubWindowX;
class QScrollArea;
class QSettings;
class QSignalMapper;
class QSplashScreen;
class QToolBar;
class SensorDlg;

// What the command line and the module switches ask of the start-up.
struct MainDlgStartOptions
{
    // Which windows' modules the options and the module store switch off
    // or on (the registry knows each window's module).
    WindowModuleSwitches modules;
    bool noSplash = false;
    bool debug = false;
    QString firmwareFile;
    QString projectFile;
    QString sensorName;
};

// Module switches of the "measurements" store, group "Modules".
struct MainDlgModules
{
    bool ota = true;
    bool tsl = true;
    bool stat = true;
    bool mult = true;
    bool scr = true;

    // measurements.ini; all on where it is missing or cannot be read.
    static MainDlgModules read(QString* failure = nullptr);
};

// How the main window is started: the options list (program path first, as
// CAppOptions holds it) and the window classes that can be created.
struct MainDlgSetup
{
    QStringList options;
    const WindowRegistry* registry = nullptr; // null: the program's own windows
};

// The program's main window: hosts every window in one MDI area, lets one
// measurement-like activity run at a time and keeps the settings files.
class MainDlg : public QMainWindow, public Ui_MainWindow
{
    Q_OBJECT
public:
    MainDlg();
    explicit MainDlg(const MainDlgSetup& setup);
    ~MainDlg() override;

    // The options list without the program path, evaluated in list order.
    static MainDlgStartOptions parseOptions(QStringList options, const MainDlgModules& modules);
    // Whether the outside driver's version text calls for the warning.
    static bool driverVersionTooOld(const QString& versionText);
    // "set.options" split into items, empty parts dropped.
    static QStringList splitOptionString(const QString& text);

    static const char* settingsOrganization() { return "Velda-Kornish/Korvane"; }
    // The per-user settings file, found without opening it.
    static QString settingsFilePath();
    // The per-user module switches.
    static QString modulesFilePath();
    // Why parsed settings are no project of this program; empty when they
    // are one: a project holds at least one group the program writes.
    QString notAProjectReason(const QSettings& s);

    // Read access for the tests and the commands.
    const QList<BaseDlg*>& windowList() const { return m_windows; }
    // Every window's frame; the frames of windows not yet opened are made
    // for the asking.
    const QList<QMdiSubWindowX*>& subWindowList() const;
    // Whether the window's frame has been made (it is made when first shown
    // or asked for).
    bool subWindowMade(int index) const { return index >= 0 && index < m_subWindows.size() && m_subWindows.at(index); }
    const QList<QAction*>& menuActionList() const { return m_menuActions; }
    const QList<QAction*>& toolbarActionList() const { return m_toolbarActions; }
    // Each window's settings page (null for a window without one); the
    // pages not yet shown are made for the asking.
    const QList<QScrollArea*>& settingsPageList() const;
    QStringList windowClassList() const { return m_windowClasses; }
    QSignalMapper* signalMapper() const { return m_mapper; }
    QMdiArea* mdiArea() const { return m_mdiArea; }
    QToolBar* mainToolBar() const { return m_toolbar; }
    QToolBar* lowerToolBar() const { return m_toolbarLower; }
    GeneralDlg* generalPanel() const { return m_general; }
    // Made when first needed: its form is large and it reads the USB tree.
    CDlgConfiguration* configurationDialog();
    CDlgTraceLog* logWindow() const { return m_traceLog; }
    // Made when first needed: the colour editor's form is large.
    DlgColors* colorDialog();
    SensorDlg* sensorWindow() const { return m_sensorWindow; }
    BaseDlg* visaConnectionsWindow() const { return m_visaConnections; }
    BaseDlg* lanConfigWindow() const { return m_lanConfig; }
    BaseDlg* dataLogger() const { return m_dataLogger; }
    QSplashScreen* splashScreen() const { return m_splash; }
    CDeviceVisa* device() const { return m_device; }
    CSensorDb& sensorDb() { return m_sensorDb; }
    const MainDlgStartOptions& startOptions() const { return m_start; }
    bool isRunningFlagSet() const { return m_running; }
    bool isScanPending() const { return m_scanPending; }
    // The window has been closed (the program's exit); also true when that
    // happened in the events the start-up runs before the event loop.
    bool hasClosed() const { return m_closed; }
    // The close found a measurement that had not ended within its limit:
    // its thread still uses its window, which must then not be destroyed.
    bool threadsLeftRunning() const { return m_threadsLeftRunning; }
    // How long the exit waits, altogether, for the windows' threads.
    static constexpr int kExitWaitMs = 10000;
    // When the windows in `windows` that end will have ended at the latest
    // while their sensors answer (silentcut clock): each window's bound
    // (BaseDlg::endingBoundMs) as it first knew it; -1 when one of them
    // knows none.
    qint64 endingUntilMs(const QList<BaseDlg*>& windows, qint64 nowMs);
    static void setExitWaitForTesting(int ms);
    QList<int> splitterSizes() const { return m_splitterSizes; }
    CSQMSettings* sqmSettings() const { return m_sqmSettings.get(); }
    // Made when first needed (its dialog shown): the form is large.
    DlgSQMSettings* sqmPanel();
    QDialog* sqmDialog() const { return m_sqmDialog; }
    // Index of the window whose sub-window is active; -1 when none.
    int activeWindowIndex() const;

signals:
    void setDisableTransparency(bool);
    void setDisableLCD(bool);
    void setDisableAntiAliasing(bool);
    void setTrcPoints(int);
    void setURate(int);
    void setMTimo(int);
    void setDebugOptions(QStringList&);
    void writePrgSettings(QSettings*);
    void readPrgSettings(QSettings*);
    void wait_n_kill(int);
    bool setSensor(QString, QString, QString);
    void start_req();
    void all_stopped();
    void req_datasink_channels();
    void rffreq_changed(double);
    void rfofs_changed(double);

public slots:
    // Measurement control.
    void gui_meas_start();
    void gui_meas_stop();
    void gui_meas_default();
    void gui_meas_select(const int& index);
    void SetControlsState(bool bState);
    void meas_started();
    void meas_stopped();
    void meas_req_start(long lVal);
    void log_started();
    void log_stopped();
    void DeviceChanged(const QString& sensor = QString());
    void run_post_scan_actions();
    void gui_sensor_changed();
    void updateMenus(QMdiSubWindow* window = nullptr);
    void setActiveSubWindow(QWidget* window);

    // Commands.
    void gui_hardcopy();
    void gui_savedata();
    void gui_copytoclipboard();
    void gui_saveimage();
    void gui_about();
    void gui_prgconfig();
    void gui_prgcolors();
    void gui_prglog();
    void showLogWindow() {}
    void showVISAMgm();
    void gui_toolbar();
    void gui_settings();
    void gui_settingschanged();
    void slot_colors_updated();
    void gui_sensorProperties();
    void gui_sensorInformation();
    void gui_sensorSelfTest();
    void gui_sensor_app_assigment();
    void receive_message(QString text);
    void close_splash();
    void update_from_splitter(int pos, int index);
    void gui_exit();
    void gui_exit_no_save();
    // Window > Tile and Cascade: the shown sub-windows inside the MDI area's
    // current size; the main window keeps its size.
    void tileSubWindows();
    void cascadeSubWindows();

    // Settings and project files.
    void readSettings(QSettings* settings);
    void writeSettings(QSettings* settings);
    // settings.ini at exit: what it held, with the program's settings
    // written over; a failure is told in a box and leaves the file whole.
    void saveSettingsAtExit();
    void gui_loadsettings();
    void gui_savesettings();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Exit: waits until the windows and the sensor window's openings have
    // ended or the clock reaches untilMs (silentcut clock); while every
    // sensor still answers, up to endingUntilMs(). Told by their
    // signals; the status bar says what it waits for as they tell it: each
    // sensor waited for, or the windows. False, with a line in the log for
    // each that still runs.
    bool waitAtExit(const QList<BaseDlg*>& windows, qint64 untilMs);
    // What the exit waits for, said.
    void sayExitWaits(const QList<BaseDlg*>& windows, qint64 untilMs, qint64 answeringUntilMs);
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private slots:
    void scanThreadFinished();

private:
    void construct(const MainDlgSetup& setup);
    void createWindows(const WindowRegistry& registry);
    void setUpToolbars();
    void createSubWindows();
    // The window's frame, made when first needed.
    QMdiSubWindowX* subWindow(int index) const;
    void connectActions();
    void wireWindow(int i);
    void wireFixed();
    // The chosen sensor's frequency range as the windows take it (its
    // type's until one opens it): the range the strip holds the signal
    // frequency in, so that the one line it says names the value sent.
    void showChosenSensorFrequencyRange();
    void checkDriverVersion();
    bool takeRunningFlag();
    // Brings the sensor window forward for one of its commands; a command that
    // counts as a measurement first takes the running flag and may be refused.
    bool raiseSensorWindow(bool asMeasurement);
    void showSettingsPageOf(int index);
    // A sub-window about to be opened, sized and placed inside the area.
    void fitIntoArea(QMdiSubWindowX* sub);
    void raiseSettingsPage(QScrollArea* page);
    bool hasSettingsPage(int index) const;
    // The window's settings page, made when first asked for; null for a
    // window without one.
    QScrollArea* settingsPage(int index) const;
    int indexOfSubWindow(QMdiSubWindow* sub) const;
    // The sub-window the user works in, also while another window of the
    // program is active; null when none is shown.
    QMdiSubWindow* currentSubWindow() const;
    bool isClassicMode() const;
    // The one writer of a frame's title: the window's name, and what its
    // run does ("  RUNNING", "  STOPPING").
    enum class RunTitle { Idle, Running, Stopping };
    void showRunTitle(int index, RunTitle run);
    // Each window whose run ends says so in its title, not RUNNING.
    void showEndingTitles();
    // What the program waits for, said once a window tells that it changed
    // (waits_changed), and at each change of the activity: a run that ends
    // (its title then says so, not RUNNING), a start held back by the
    // opening of the sensor just chosen, a run that opens its sensors.
    void sayWaits();
    // The waits of each window whose run ends.
    QList<WaitNotice::Waiter> endingWaits();
    // Shown, not minimised sub-windows in window order.
    QList<QMdiSubWindow*> arrangeableSubWindows() const;
    // Gives a sub-window the rectangle, as far as its minimum size allows,
    // moved back into the work area where it would stick out.
    void placeSubWindow(QMdiSubWindow* sub, const QRect& wanted, const QRect& area);
    QString projectFolder() const;

    // Finishes the focused field's edit before any action reads the state.
    std::unique_ptr<PendingEditFinisher> m_pendingEdits;
    bool m_saveOnExit = true;
    // The groups the program's settings hold, once asked for.
    QStringList m_programGroups;
    bool m_closed = false;
    bool m_closing = false;
    bool m_startAfterOpening = false;
    static inline int s_exitWaitMs = kExitWaitMs;
    bool m_threadsLeftRunning = false;
    std::unique_ptr<WaitNotice> m_waitNotice;
    // When the windows that end began to (silentcut clock; 0: none ends),
    // and the moment a stop that lasts is said.
    qint64 m_endingSinceMs = 0;
    QTimer m_endingLine;
    // Each ending window's end at the latest, as first known (-1: none yet).
    QHash<BaseDlg*, qint64> m_endingUntil;
    // The stop's line was logged; a start pressed meanwhile was said.
    bool m_endingLogged = false;
    bool m_startWhileEndingSaid = false;
    // Start's key while Start is grey because a window still stops.
    QShortcut* m_startWhileEnding = nullptr;
    // A start pressed while a window still stops: said, once per stop.
    void sayStartWhileEnding();
    // The windows that still end, by name ("A and B"); empty when none.
    QString endingNames() const;
    QMdiArea* m_mdiArea = nullptr;
    QToolBar* m_toolbar = nullptr;
    QToolBar* m_toolbarLower = nullptr;
    // A page's scroll area costs a good deal to make, and most windows are
    // never opened: a window makes its settings panel on a bare holder, and
    // the page that shows the panel is made when first needed.
    mutable QList<QScrollArea*> m_settingsPages;
    QList<QWidget*> m_panelHolders;
    // A frame costs a good deal to make (its system menu, its actions and
    // their icons), and most windows are never opened in a session: until
    // its frame is needed, a window waits in a bare cradle, and the place
    // the settings give its frame is noted here, read and written as the
    // frame's own would be.
    struct PendingFrame {
        QWidget* cradle = nullptr;
        QRect geometry;
        // Set where the settings gave the place; otherwise the frame takes
        // its first size as a window made inside the main window would.
        bool placed = false;
        bool maximized = false;
    };
    // Null where the frame is not made yet.
    mutable QList<QMdiSubWindowX*> m_subWindows;
    mutable QList<PendingFrame> m_pendingFrames;
    QList<BaseDlg*> m_windows;
    QStringList m_windowClasses;
    QList<QAction*> m_menuActions;
    QList<QAction*> m_toolbarActions;
    QSignalMapper* m_mapper = nullptr;
    CDlgTraceLog* m_traceLog = nullptr;
    CDlgConfiguration* m_configuration = nullptr;
    DlgColors* m_colors = nullptr;
    GeneralDlg* m_general = nullptr;
    DlgSQMSettings* m_sqmPanel = nullptr; // the frequency-selective sensor panel
    QDialog* m_sqmDialog = nullptr;
    CDlgCorrections* m_corrections = nullptr;
    QDialog* m_correctionsDialog = nullptr;
    SensorDlg* m_sensorWindow = nullptr;
    BaseDlg* m_dataLogger = nullptr;
    BaseDlg* m_firmwareWindow = nullptr;
    ChannelAssignDlg* m_channelAssign = nullptr;
    BaseDlg* m_visaConnections = nullptr;
    BaseDlg* m_lanConfig = nullptr;
    BaseDlg* m_sparaWindow = nullptr;
    QSplashScreen* m_splash = nullptr;
    CDeviceVisa* m_device = nullptr;
    std::unique_ptr<CSQMSettings> m_sqmSettings;
    QList<VisaSensorEntry> m_visaEntries;
    CSensorDb m_sensorDb;
    QMutex m_mutex;
    bool m_running = false;
    bool m_scanPending = false;
    // The reason for a grey Start that the status bar shows, if any.
    QString shownRefusal;
    void showStartRefusal(const QString& refusal);
    Tracer m_tracer;
    QList<int> m_splitterSizes;
    // The sensor read from the settings, written back until a scan has
    // chosen one: before, the list holds no choice or the scan's first entry.
    QStringList m_sensorRead;
    bool m_sensorScanned = false;
    // Sensor openings asked for at the start wait until the first scan has
    // chosen the sensor: each sensor is then opened once for all of them.
    std::unique_ptr<SensorOpening::Hold> m_startHold;
    void endStartHold();

    QStringList m_options;
    MainDlgStartOptions m_start;
};

#endif
