#ifndef KVN_SQM_CSQMDLGBASE_H
#define KVN_SQM_CSQMDLGBASE_H

#include "windowbase/sensorwindow.h"

#include <QString>
#include <QStringList>

class CMeasThread;
class CWidgetBase;

// What the windows of the frequency-selective sensor share on top of the
// sensor-window skeleton: the correction setters with their limits, the
// display switches, the capture delay, the extra commands of the debug
// options, the status lines and the overrange banner. The subclass names
// the display that carries the simulation mark.
class CSQMCaptureMeas;
class CSQMSignalCheckResult;
class CSQMStatus;
class QtWidgetSpectrumEx;

class CSQMDlgBase : public SensorWindow
{
    Q_OBJECT
public:
    // The profile's sensor lines and error line are said in this class's
    // translation context.
    CSQMDlgBase(QWidget* parent, Qt::WindowFlags flags, MeasWindowProfile profile);
    ~CSQMDlgBase() override;

    // A frequency-selective sensor, or none known yet.
    bool canStart() override;
    // One captured result on the window's views (capture windows).
    virtual void showResult(const CSQMSignalCheckResult&, const CSQMStatus&) {}

    // The info lines of the sensor status shown beside a result: attenuation,
    // filter bandwidth (with the filter's name when asked) and, while the
    // sensor tracks, the tracking frequency.
    static QStringList statusLines(const CSQMStatus& status, bool withFilterName);

    QString extraCommandText() const { return extraCommands; }
    double offset() const { return dOffset; }
    // The frequency the sensor gets: the choice inside its range.
    double frequency() const { return heldFrequency(); }
    int captureDelay() const { return captureDelayMs; }
    bool isOverloadShown() const { return overloadShown; }

public slots:
    // After the skeleton's sensor change the settings go to the worker and
    // the display shows whether the sensor is simulated.
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDisableTransparency(bool bDisable) override;
    void setDisableAntiAliasing(bool bDisable) override;
    void setURate(int iMs) override;
    void setOffset(double dOfs) override;
    void setFreqGHz(double dFrequency) override;

protected:
    virtual CWidgetBase* simulationDisplay() const = 0;
    // The display shows whether the chosen sensor is simulated, and which
    // it is; the form calls it when it is made.
    void showSensor();
    // The form shows each sensor chosen (a window that adds its own calls
    // this first).
    void sensorChanged() override;
    // The worker of a capture window, whose results drain() shows.
    void setCaptureWorker(CSQMCaptureMeas* worker);
    void drain() override;
    // The frequency, offset, corrections and extra commands into a record.
    template <class Record>
    void fillCorrections(Record& record) const
    {
        record.frequency = heldFrequency();
        record.offset = dOffset;
        copyCorrections(record);
        record.extraCommands = extraCommands;
    }
    // The debug-option key whose values are the extra commands.
    void readDebugCommands(const QStringList& options, const QString& commandKey);
    // The capture thread's next result; false after telling why there is none.
    bool takeCapture(CSQMCaptureMeas* thread, CSQMSignalCheckResult* result, CSQMStatus* status);
    // The overrange banner on the view: shown for an overloaded result (true),
    // cleared when an earlier result left it.
    bool showOverrange(QtWidgetSpectrumEx* view, bool overload);

    bool disableTransparency = false;
    bool disableAntiAliasing = false;
    bool overloadShown = false;
    QString extraCommands;
    int captureDelayMs = 0;

private:
    CSQMCaptureMeas* capture = nullptr;
};

#endif
