#ifndef KVN_WINDOWBASE_MEASWINDOW_H
#define KVN_WINDOWBASE_MEASWINDOW_H

#include "windowbase/basedlg.h"

#include <QLayout>
#include <QString>
#include <QTimer>

#include <functional>

class CMeasThread;

// What tells one measurement window from another where the skeleton is the
// same: names, texts and abilities. The texts are source texts, translated
// in `context` when they are used, so that every window keeps its own
// translation context.
struct MeasWindowProfile {
    // The translation context of the texts below: the window's class name.
    const char* context = nullptr;
    // Resource of the icon for menus and the toolbar.
    const char* icon = nullptr;
    // getName(); shown as it stands where nameTranslated is false.
    const char* name = nullptr;
    bool nameTranslated = true;

    // The lines for the message log when a run starts and stops; none where
    // null. Said when the worker starts, once the sensor is open, or once
    // it took the settings; the stop is said after every run, or only after
    // a run whose start was said.
    const char* startedText = nullptr;
    const char* stoppedText = nullptr;
    bool startedWhenSensorOpens = false;
    bool startedWhenConfigured = false;
    bool stoppedOnlyAfterStarted = false;
    // The two lines also go to the trace log.
    bool traceStartStop = false;

    // The warning when a worker did not end within the window's stop wait.
    const char* forcedEndText = nullptr;
    // The message-log line of a failed run (none where null), translated in
    // errorContext when that is set; the worker's own text goes to the
    // trace log, an empty one only where traceEmptyError is set.
    const char* errorText = nullptr;
    const char* errorContext = nullptr;
    bool traceEmptyError = false;

    // The worker's queue is drained every pollMs while it runs, and once
    // more when it has ended; with 0 on each data_available of the worker.
    int pollMs = 0;

    // Windows of one sensor (SensorWindow): the translation context of the
    // lines that refuse a sensor, and whether the choice of a sensor is
    // traced as "<name> using <sensor>".
    const char* sensorContext = "MeasWindow";
    bool traceSensorUse = false;
    // Their zero lamp: each sensor shows what its own last zeroing left
    // (else a new sensor shows blue, dimmed); any failure of a run shows
    // green (else it ends a zeroing that runs).
    bool zeroLampPerSensor = false;
    bool zeroGreenOnError = false;

    bool settingsPanel = false;
    bool print = false;
    bool copyToClipboard = false;
    bool saveImage = false;
    bool saveData = false;
};

// The skeleton of a measurement window: its profile, its worker, its settings
// panel and poll timer, and the lifecycle of a run (start, stop, started,
// finished, failed, forced end). A window gives its profile and worker and
// fills in the hooks; what it does not need keeps the default.
class MeasWindow : public BaseDlg
{
    Q_OBJECT
public:
    MeasWindow(QWidget* parent, Qt::WindowFlags flags, const MeasWindowProfile& profile);
    ~MeasWindow() override;

    bool isRunning() override;
    bool isEnding() override;
    bool isStarting() override;
    QList<silentcut::Wait> sensorWaits() override;
    qint64 endingBoundMs(qint64 nowMs) override;
    QString getName() override;
    QPixmap getIcon() override;
    bool hasSettingsPanel() override { return windowProfile.settingsPanel; }
    bool canSaveData() override { return windowProfile.saveData; }
    bool canPrint() override { return windowProfile.print; }
    bool canCopyToClipboard() override { return windowProfile.copyToClipboard; }
    bool canSaveImage() override { return windowProfile.saveImage; }

    const MeasWindowProfile& profile() const { return windowProfile; }
    // Runs drain() every profile().pollMs while measuring.
    QTimer& pollTimer() { return poll; }

public slots:
    void start() override;
    void stop() override;
    void wait_for_stop_and_terminate(int iMSec) override;

    // The settings to the worker, then to the form where it is made.
    void gui_settings_changed() override;

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void meas_error();

protected:
    // A text of the profile in the window's translation context.
    QString say(const char* sourceText) const;
    using BaseDlg::makeSettingsPanel;
    // The settings panel with the form set up on it, its rows kept at the top.
    template <class Form>
    QWidget* makeSettingsPanel(Form& form)
    {
        // The panel the constructor made for a form made later, or a new one.
        QWidget* panel = settingsPanel ? settingsPanel.data() : makeSettingsPanel();
        form.setupUi(panel);
        keepRowsAtTop(panel);
        return panel;
    }
    // The panel's rows kept at the top, once a form is set up on it.
    static void keepRowsAtTop(QWidget* panel);

    // The state, held within the chosen sensor's limits, to the worker as
    // its record; false where nothing went (the window is setting its own
    // controls). Never reads the form, which may not exist.
    virtual bool sendSettings() { return false; }
    // The form follows what was sent.
    virtual void showSentSettings() {}

    // The worker whose lifecycle the skeleton runs, made with the window
    // (not with its form); connects its signals.
    void setWorker(CMeasThread* worker);
    CMeasThread* worker() const { return measWorker; }
    // Stops the worker and waits for it; a window whose members the worker
    // uses calls it before they go.
    void endWorker();

    // Hooks of a run, on the GUI thread.
    // Before the worker starts: the settings go to the worker first.
    virtual void prepareStart() { gui_settings_changed(); }
    // Starts the worker (a layer adds what it needs around it).
    virtual void startWorker();
    // After the stop request.
    virtual void stopRequested() {}
    // After `started`, and before `stopped` (and the stopped line); a
    // polled window has drained what the worker left before runFinished().
    virtual void runStarted() {}
    virtual void runFinished() {}
    // The run failed: false where the window keeps the error to itself.
    virtual bool measurementFailed() { return true; }
    // Takes what the worker queued.
    virtual void drain() = 0;

    // The running measurement reported an error; cleared at each start.
    bool runFailed = false;

private:
    // The started line; the run counts as announced.
    void announce(const char* text);
    // A start or stop line to the message log (and the trace log).
    void tell(const char* text);

    const MeasWindowProfile windowProfile;
    CMeasThread* measWorker = nullptr;
    QTimer poll;
    // The started line was said for this run.
    bool runAnnounced = false;
};

#endif
