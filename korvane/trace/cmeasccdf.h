#ifndef KVN_TRACE_CMEASCCDF_H
#define KVN_TRACE_CMEASCCDF_H

#include "measworker/measthread.h"
#include "sensor/records/cstatisticssettings.h"

// The worker of the statistics window: owns the window's sensor while a run
// lasts, configures the statistics mode (CCDF, CDF or PDF of the power
// samples), takes one result after the other and keeps the newest untaken
// one for the window. Between results it serves new settings and zeroing.
// A failed measurement is reported and the next pass tries again; a sensor
// that went away ends the run.
class CMeasCcdf : public CMeasThread
{
    Q_OBJECT
public:
    CMeasCcdf(QObject* parent, CDeviceVisa* device);
    ~CMeasCcdf() override;

    // GUI thread.
    void setSettings(CStatisticsSettings settings);
    // The pending result and its time (s); false, with nothing written, when
    // there is none. Outputs may be null.
    bool takeResult(CStatisticsResult* result, double* measTime);
    CStatisticsSettings settingsCopy();
    int pendingResults();

signals:
    // The sensor's statistics reference level (first value, minimum,
    // maximum) moved with a configuration.
    void reference_changed(double first, double minimum, double maximum);

protected:
    QString startTraceText() const override { return QString(); }
    QString configureTraceText() const override;
    QString timeoutText() const override { return QString(); }
    void discardResults() override {}
    void runBegins() override;
    bool configureSensor() override;
    void sensorConfigured() override;
    Outcome measureOnce(CPrecisionTimer& timer) override;
    unsigned long pauseMs() const override { return 10; }

private:
    CStatisticsSettings m_settings;
    CStatisticsResult m_result;
    int m_pending = 0;
    // Worker only.
    CStatisticsResult m_working;
    double m_referenceBefore[3] = {0, 0, 0};
};

#endif
