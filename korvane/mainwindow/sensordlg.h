#ifndef KVN_MAINWINDOW_SENSORDLG_H
#define KVN_MAINWINDOW_SENSORDLG_H

#include "windowbase/sensoropening.h"
#include "windowbase/visasensorentry.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/toolwindow.h"
#include "ui_win_sensor.h"

#include <functional>

class CMeasSelfTest;
class CScan;
class CSensorDb;
class ScanWidget;

// The sensor window: runs the sensor scan, opens the selected sensor and
// publishes what it reports, and shows the sensor information, the legacy
// sensors in use and the self-test result.
class SensorDlg : public ToolWindow, public Ui_win_sensor
{
    Q_OBJECT
public:
    SensorDlg(QWidget* parent, Qt::WindowFlags f, CSensorDb* sensorDb, QList<VisaSensorEntry>* lanSensors);
    ~SensorDlg() override;

    CScan* getScanThread() const { return scanThread; }
    CMeasSelfTest* getSelfTestThread() const { return selfTestThread; }
    ScanWidget* getOverlay() const { return overlay; }
    QString getSensorInfo() const { return sensorInfo; }

    // A sensor is opened off the GUI thread; setSensor() only starts it.
    // True while an opening or a read of the extended information runs or
    // waits for the one before it.
    bool isOpening() const;
    // Whether the last opening that showed its outcome read the sensor.
    bool lastOpeningSucceeded() const { return lastOpeningOk; }
    // Exit: cuts the sensor I/O of the openings and of the self test; their
    // threads end on their own, and usesSensor() tells whether one still runs.
    void abortSensorIo();
    bool usesSensor() const;
    // The openings' sensors that have gone unanswered.
    QList<silentcut::Wait> sensorWaits() override;
    // The sensor whose details are being read, "type serial" or its host;
    // empty when none.
    QString detailsSensor() const;
    // Runs then at once, or once the openings have ended: a measurement
    // that opens the sensor must not talk to it over the opening's session.
    void whenOpened(const std::function<void()>& then);

    // The program opens its first sensor even when the device already holds it.
    static void resetFirstCallForTesting();

    // Page texts, shared with the tests.
    static QString formatPower(double watt) { return SensorOpening::formatPower(watt); }
    static QString formatPowerReading(const QString& text) { return SensorOpening::formatPowerReading(text); }
    static QString formatFrequency(double hertz) { return SensorOpening::formatFrequency(hertz); }
    // Pages from what a sensor reports; its texts are escaped.
    static QString buildInfoTable(const QString& text);
    static QString buildSelfTestPage(const QString& report);
    static double parseNumber(const QString& text) { return SensorOpening::parseNumber(text); }

signals:
    void clearSensorList();
    void addSensor(const QString& sType, const QString& sSerial, const QString& sHost, const QString& sAlias);
    void scan_finished();
    void sensor_info_available(QString key, QString value);
    // After the last of a sensor's details: what depends on them is due.
    void sensor_info_complete();
    void run_post_scan_actions();

public slots:
    void slot_LANSensorsChanged();
    void scan(QString sType, QString sSerial, QString sHost);
    void scan(QString sType, QString sSerial);
    void scan(QString sType);
    void scan();
    void scan_err();
    void scan_ok();
    void show_properties();
    void read_sensor_use();
    void read_info();
    void selftest();
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void slot_RefreshSensor() override;
    void selftest_err();
    void selftest_ok(QString sReport);

private:
    void buildForm() override;
    bool openSensor(const QString& type, const QString& serial, const QString& host, bool force);
    void startPendingOpening();
    void openingEnded(SensorOpening* opening);
    void sensorOpened(SensorOpening* opening);
    void extendedInfoRead(const SensorOpening::Details& details);
    void showPage(const QString& html);

    CSensorDb* sensorDb;
    QList<VisaSensorEntry>* lanSensors;
    CDeviceVisa device;
    CScan* scanThread = nullptr;
    CMeasSelfTest* selfTestThread = nullptr;
    ScanWidget* overlay = nullptr;
    QString sensorInfo;
    // The page last made; the form shows it when it is made.
    QString pageHtml;
    // Openings that run (at most one) and those that wait for it, in order.
    QList<SensorOpening*> openings;
    QList<SensorOpening*> pending;
    bool lastOpeningOk = false;
    bool readingInfo = false;
    QList<std::function<void()>> afterOpening;
    static bool firstCall;
};

#endif
