#ifndef KVN_SQM_CSQMDLGBASE_H
#define KVN_SQM_CSQMDLGBASE_H

#include "sensor/device/cdevicevisa.h"
#include "windowbase/basedlg.h"

#include <QString>
#include <QStringList>

class CMeasThread;
class CWidgetBase;

// What the I/Q capture windows of the frequency-selective sensor share: the
// window's own sensor device, the sensor and correction setters with their
// limits, the display switches, the capture delay and measurement time-out,
// the extra commands of the debug options and the error report of the
// worker. The subclass names its worker and the display that carries the
// simulation mark.
class CSQMCaptureMeas;
class CSQMSignalCheckResult;
class CSQMStatus;
class QtWidgetSpectrumEx;

class CSQMDlgBase : public BaseDlg
{
    Q_OBJECT
public:
    CSQMDlgBase(QWidget* parent, Qt::WindowFlags flags);
    ~CSQMDlgBase() override;

    bool isRunning() override;

    // The info lines of the sensor status shown beside a result: attenuation,
    // filter bandwidth (with the filter's name when asked) and, while the
    // sensor tracks, the tracking frequency.
    static QStringList statusLines(const CSQMStatus& status, bool withFilterName);

    CDeviceVisa& sensorDevice() { return device; }
    QString extraCommandText() const { return extraCommands; }
    double offset() const { return dOffset; }
    double frequency() const { return dFreq; }
    int captureDelay() const { return captureDelayMs; }
    bool isOverloadShown() const { return overloadShown; }

public slots:
    void stop() override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDisableTransparency(bool bDisable) override;
    void setDisableAntiAliasing(bool bDisable) override;
    void setURate(int iMs) override;
    void setMTimo(int iMs) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFrequency) override;
    void meas_error();

protected:
    virtual CMeasThread* worker() const = 0;
    virtual CWidgetBase* simulationDisplay() const = 0;
    // A new sensor is stored, before its settings go to the worker.
    virtual void sensorChanged() {}
    // The debug-option key whose values are the extra commands.
    void readDebugCommands(const QStringList& options, const QString& commandKey);
    // Before the worker starts: the time-out set while it ran.
    void applyPendingTimeout();
    // The capture thread's next result; false after telling why there is none.
    bool takeCapture(CSQMCaptureMeas* thread, CSQMSignalCheckResult* result, CSQMStatus* status);
    // The overrange banner on the view: shown for an overloaded result (true),
    // cleared when an earlier result left it.
    bool showOverrange(QtWidgetSpectrumEx* view, bool overload);

    // The sensor of the window. It must outlive the worker, which the
    // subclass's destructor stops first.
    CDeviceVisa device;
    bool settingsValid = false;
    bool disableTransparency = false;
    bool disableAntiAliasing = false;
    bool overloadShown = false;
    QString extraCommands;
    int captureDelayMs = 0;
    // A time-out for the next start: the worker reads it while it runs.
    double pendingMeasTimeout = 0;
};

#endif
