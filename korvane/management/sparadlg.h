#ifndef KVN_MANAGEMENT_SPARADLG_H
#define KVN_MANAGEMENT_SPARADLG_H

// "S-Parameter": edits the S-parameter devices (profiles) of a sensor's
// calibration data set. The set is read from the sensor or a ".cal" backup,
// edited in memory and written back, always after a backup of the sensor's
// current block. Sensor transfers run on the thread pool under the main
// window's one-run-at-a-time rule while the window waits with its controls
// disabled.

#include "windowbase/toolwindow.h"

#include "management/qtwmxcaldata.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/sensorchoices.h"

#include "ui_win_spara.h"

#include <QDateTime>

#include <functional>
#include <optional>

class QLabel;
class ScanWidget;
class SParaViewerDlg;

// What the form shows, kept apart from it: the profiles of the data set
// read, the one chosen and its details, and which controls are offered.
struct SParaView {
    // The controls in the form's order, one bit each in `offered`.
    enum Control {
        Sensor, Init, Restore, Update, Locked, User, Profile, New,
        Remove, Mnemonic, Active, PMin, PMax, Load, Save, View, ControlCount
    };
    static constexpr quint32 bit(Control c) { return 1u << c; }
    static constexpr quint32 kAll = (1u << ControlCount) - 1;

    quint32 offered = bit(Sensor) | bit(Init) | bit(Restore);
    // The warning sign on "Write to Sensor": the set differs from the sensor's.
    bool modified = false;
    QStringList profiles;
    int profile = -1;
    QString mnemonic;
    // Why the last text typed into the mnemonic was not taken; empty: none.
    QString mnemonicNote;
    // Unset: empty fields.
    std::optional<double> minDbm;
    std::optional<double> maxDbm;
    bool active = false;
    bool locked = false;
    bool user = false;
    QString frequencies;
    QString s21;
    QString calLab;
    QString contact;
    QString date;
    // The USER data set's switch is offered (new-generation sensors);
    // unset until a sensor that has calibration data is chosen.
    std::optional<bool> userBoxShown;
};

class SParaDlg : public ToolWindow, public Ui_DlgSPara
{
    Q_OBJECT
public:
    // Operations of meas_ack_start.
    enum Operation { ReadFromSensor = 1, WriteToSensor = 2, ReadForBackup = 3 };

    SParaDlg(QWidget* parent, Qt::WindowFlags f);
    ~SParaDlg() override;

    void meas_ack_start(long lVal) override;

    CDeviceVisa& device() { return visa; }
    QtWmxCalData* calibrationData() const { return calData; }
    SParaViewerDlg* viewerWindow() const { return viewer; }
    int currentProfileIndex() const { return currentProfile; }
    QString lastBackupFile() const { return lastBackupPath; }
    const SParaView& view() const { return m_view; }

    // The time stamp of backup file names (the local time unless replaced).
    void setBackupClock(std::function<QDateTime()> clock);

    // A name from the calibration data set as one folder or file name:
    // separators, control characters and characters that file systems
    // refuse become "_"; an empty name, "." and ".." become a placeholder;
    // the length is capped.
    static QString safePathComponent(const QString& name);
    // <backupDir><sensor>/<serial>/<yyyyMMdd_hhmmss>_<sensor>_<serial>.cal
    static QString backupFilePath(const QString& backupDir, const QString& sensor, const QString& serial,
                                  const QDateTime& when);
    // Beside the program's settings file, ending in "/".
    static QString backupDirectory();
    // The dB by which a profile's attenuation shifts the sensor's power
    // range, from its smallest and largest S21 magnitude; 0 when they have
    // no finite attenuation.
    static int powerShiftDb(double smallestS21, double largestS21);

public slots:
    void start_req() override;
    void start() override;
    void all_stopped() override;
    void stop() override;
    void slot_clearSensorList() override;
    void slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias,
                        bool bState = true) override;
    void slot_scan_finished() override;
    void gui_set_sensor(int index);
    void slotInitFromSensor();
    void slotWriteToSensor();
    void slotLoadBackup();
    void slotSelProfile();
    void slotNewProfile();
    void slotRemoveProfile();
    void slotActProfile();
    void slotLocked();
    void slotUser();
    void slotUpdateMnemonic(const QString& text);
    void slotUpdatePMin(double value);
    void slotUpdatePMax(double value);
    void slotReadS2P();
    void slotWriteS2P();
    void slotViewS2P();
    void abort_on_close();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm() override;
    void bindForm();
    // A box for a file action that failed: general, and the file and why.
    void sayFileFailure(const QString& general);

    // Form states, in the view; the form follows.
    void resetForm();
    void clearView();
    void offer(SParaView::Control control, bool on);
    bool isOffered(SParaView::Control control) const { return (m_view.offered & SParaView::bit(control)) != 0; }
    void setAllControlsEnabled(bool on);
    void enterDataRead(bool withUpdate);
    void enterProfileShown();
    void enterModified();

    // Runs one of the wrapper's transfers on the thread pool; the window
    // keeps handling events meanwhile.
    bool runTask(const QString& text, bool (QtWmxCalData::*operation)());
    // Stop or close during a read ends it through the session's abort.
    void abortRead();
    void readOperation();
    bool writeOperation();
    void loadBackupOperation(const QtWmxCalData::Backup& backup);
    // The backup's sensor is the one selected; otherwise the user is told.
    bool backupMatchesSensor(const QtWmxCalData::Backup& backup);
    bool createBackup();

    // What the chosen sensor allows, on the form's controls.
    void showSensorControls();
    void fillProfileList();
    bool checkProfile(const char* slot);

    CDeviceVisa visa;
    bool readRunning = false;
    SensorChoices sensors;
    QtWmxCalData* calData = nullptr;
    ScanWidget* overlay = nullptr;
    SParaViewerDlg* viewer = nullptr;
    int currentProfile = -1;
    bool ownOperation = false;
    QString lastBackupPath;
    // The chosen sensor's calibration data can be read and restored.
    bool sensorUsable = true;
    SParaView m_view;
    QString rememberedHost;
    QString rememberedType;
    QString rememberedSerial;
    // The backup, read and checked, that "Load Backup File" hands to its read.
    std::optional<QtWmxCalData::Backup> pendingBackup;
    // Under the mnemonic: why what was typed was not taken.
    QLabel* l_mnemonicNote = nullptr;
    // The controls offered before a write request, offered again when
    // nothing is written.
    std::optional<quint32> offeredBeforeWrite;
    std::function<QDateTime()> backupClock;
};

#endif
