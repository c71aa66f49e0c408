#ifndef KVN_MANAGEMENT_FIRMWAREFLASHDLG_H
#define KVN_MANAGEMENT_FIRMWAREFLASHDLG_H

// "Update Firmware": one of the known sensors and a firmware file; the
// update starts under the main window's one-run-at-a-time rule and its state
// is polled until the sensor reports the new firmware. The transfer and the
// polls run on a thread of their own (FirmwareUpdateRun); the window shows
// what they report and, on Stop or close, lets the update go.

#include "windowbase/toolwindow.h"

#include "windowbase/sensorchoices.h"

#include "ui_win_firmwareflash.h"

#include <QUrl>

#include <functional>
#include <optional>

class CDeviceVisa;
class FirmwareUpdateRun;
class SensorOpening;

// The firmware files the window offers, kept whether or not its form was
// ever made; the file box shows them and writes each change back.
struct FirmwareFlashState {
    QStringList recentFiles;   // "firmware.val<n>.file"
    // A text typed into the box counts as the current file.
    QString currentFile;       // "firmware.current.file"
};

// What the sensor's reading and an update showed last, kept whether or not
// the form is made; unset texts are the form's own.
struct FirmwareRunView {
    bool startOn = true;
    bool progressShown = false;
    int progress = 0;
    bool warningShown = false;
    std::optional<QString> status;
    std::optional<QString> type;
    std::optional<QString> serial;
    std::optional<QString> firmware;
    std::optional<QString> fpga;
    // Older sensors have an FPGA build of their own.
    std::optional<bool> fpgaShown;
};

class FirmwareFlashDlg : public ToolWindow, public Ui_win_firmwareflash
{
    Q_OBJECT
public:
    // Opens an address outside the program (the desktop's browser).
    using UrlOpener = std::function<bool(const QUrl&)>;

    static constexpr int kPollIntervalMs = 250;
    static constexpr int kMaxRecentFiles = 10;

    FirmwareFlashDlg(QWidget* parent, Qt::WindowFlags f);
    ~FirmwareFlashDlg() override;

    void meas_ack_start(long lVal) override;

    // Puts the file into the recent list and selects it; the main window
    // calls it by name with a file named on the command line.
    Q_INVOKABLE void selectFirmwareFile(const QString& path);

    // Replaces how the download page is opened (null: the desktop's way).
    void setUrlOpener(UrlOpener opener);
    // The download page for new-generation sensors or for the older USB ones.
    static QString downloadPage(bool newGeneration);

    CDeviceVisa& device() { return *m_device; }
    // The chosen sensor's details are read off the GUI thread; true until
    // they have arrived (or the sensor did not answer).
    bool isReadingSensor() const { return reading != nullptr; }
    // An update is under way and its state is being polled.
    bool isPolling() const { return m_run != nullptr; }
    const FirmwareFlashState& state() const { return m_state; }
    const FirmwareRunView& runView() const { return m_view; }
    // The status text last logged is remembered for the process; tests start afresh.
    static void forgetLoggedStatusForTesting();

public slots:
    // Also cuts a reading of the sensor's details (the exit), and ends an
    // update under way at once, whatever the sensor does: its outcome is
    // then unknown.
    void stop() override;
    void start_req() override;
    void all_stopped() override;
    void slot_clearSensorList() override;
    void slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias,
                        bool bState = true) override;
    void writeSettings(QSettings* settings) override;
    void readSettings(QSettings* settings) override;
    void gui_set_wmxfile();
    void gui_set_sensor();
    void gui_start();
    void abort_on_close();
    void gui_web();

private:
    void buildForm() override;
    void setStartControlsEnabled(bool on);
    // The recent files into their box, the current one chosen; true when
    // the box showed something else.
    bool showRecentFiles();
    // What the box lists and shows, into the state.
    void takeFilesFromBox();
    // The builds unknown, as after an update that may not have taken.
    void showBuildsUnknown();
    // The update's end: the start offered again, the progress hidden.
    void showRunEnded();
    int recentFileIndex(const QString& path) const;
    // The box's choice into the device; false when its type is unknown.
    bool takeChosenSensor();
    // Starts reading type, serial and the two builds of the chosen sensor,
    // in place of a reading still under way; they show when they arrive.
    // After an update, that reading ends the run.
    void readSensorInfo(bool afterUpdate);
    void sensorInfoRead(SensorOpening* opening, bool afterUpdate);
    // Lets go of the reading under way, if any; its outcome is not shown.
    void dropReading();
    void startUpdate();
    void updateInitialised(bool ok);
    void getFirmwareUpdState(bool ok, bool updating, int progress, const QString& text, bool timedOut);
    // The window's side of an update's end: the run is let go.
    void dropRun();
    void finishRun();

    CDeviceVisa* m_device;
    FirmwareUpdateRun* m_run = nullptr;
    UrlOpener m_openUrl;
    SensorChoices sensors;
    FirmwareFlashState m_state;
    FirmwareRunView m_view;
    SensorOpening* reading = nullptr;
    // Counts the readings started, so that the end of one let go is not shown.
    int readingCount = 0;
    // An update asked for while a reading still held the sensor.
    bool startPending = false;
    // The builds shown before the run: an update that never began leaves
    // the sensor with them.
    std::optional<QString> firmwareBefore;
    std::optional<QString> fpgaBefore;
};

#endif
