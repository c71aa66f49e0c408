#ifndef KVN_DATASINK_DATALOGDLG_H
#define KVN_DATASINK_DATALOGDLG_H

#include "datasink/datalogfile.h"
#include "datasink/sinkrepaintthrottle.h"
#include "foundation/cprecisiontimer.h"
#include "datasink/capturesinkwindow.h"
#include "ui_win_datalog.h"
#include "ui_win_datalog_settings.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

class CWidgetLog;
class PrintoutPage;
class QComboBox;

// The data logger's stored settings ("Log", and the view's cursor lines in
// "LogView"), as its settings tables reset them.
struct DataLogState {
    DataLogState();
    // The capture time: days, hours and minutes.
    int days = 0;
    int hours = 0;
    int minutes = 5;
    SinkSourceState source;
    bool toFile = false;
    QString fileName = QStringLiteral("kvn-%m-%d-%t.csv");
    double timeStep{};
    bool logPower = true;
    double timeLine1 = 0;
    double timeLine2 = 0;
    bool levelLines = false;
    bool timeLines = false;
};

// The data logger ("Data Log"): a data sink that records up to eight
// published channels of one measurement into the data-log view and, with
// "Log to File", into a text file of fixed time steps. A recording runs from
// its start button until its stop button, the end of the capture time, the
// end of the running measurement, a clear of the view or a receive error.
// It is no measurement: the main window's start and stop do not reach it.
// Its chart names the source it records, chosen in Source, not whichever
// window started last: the main window's headline passes it by.
class DataLogDlg : public CaptureSinkWindow, public Ui_win_datalog, public Ui_win_datalog_settings
{
    Q_OBJECT
    // The field separator of the log file; the main window sets it from the
    // program's list separator.
    Q_PROPERTY(QString listSeparator READ listSeparator WRITE setListSeparator)
public:
    static constexpr int kChannels = 8;

    DataLogDlg(QWidget* parent, Qt::WindowFlags flags);
    ~DataLogDlg() override;

    QString listSeparator() const { return separator; }
    void setListSeparator(const QString& sep);

    // The file writer: false for a channel outside the channel boxes, when
    // no file is open or when the line could not be written.
    bool addToLogFile(double value, qint64 elapsedMs, int channel);

    // The capture timer's check: ends the recording a second after the
    // capture time on the stopwatch when no value has ended it before, else
    // waits again (at most a day per wait, so every capture time fits the
    // timer).
    void checkCaptureTime();

    // For the main window's tests and the screenshots; none until the form is made.
    CWidgetLog* logView() const { return logview; }
    const DataLogState& state() const { return m_state; }
    const DataLogFile& logFile() const { return file; }
    const QTimer& captureTimer() const { return captureTimerObj; }
    QDateTime startTime() const { return start_time; }
    // Capture time plus one second, in seconds of the stopwatch.
    double captureDeadline() const { return deadline; }

public slots:
    void gui_start() override;
    void gui_stop() override;
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;
    void hardcopy(bool customSize, int width, int height) override;
    void savedata(QString sep) override;
    void copytoclipboard(bool noInvert, bool customSize, int width, int height) override;
    void reset_timer();
    void selectMeasurement(const QString& sMeas);
    void gui_setlogfile();
    void gui_setfilestate(int state);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildForm() override;
    // The settings panel's fields and the view's cursor lines bound to the
    // state.
    void bindState();
    // The time step's field bound to the state, enabled while a file is to come.
    void bindTimeStep(const std::function<bool()>& fileToCome);
    // The view's cursor lines, which its mouse and menu move, to the state.
    void takeViewState();
    // Stops the recording, then logs the error: the stop message comes first.
    void stopWithError(const QString& text);
    // "Cannot write data telegram to log file.", with the file and why when a write failed.
    QString logFileWriteError() const;
    void setControlsIdle(bool idle);
    void armCaptureTimer();
    // The recording has reached the end of its capture time: a quiet stop.
    void endAtCaptureTime();
    // The view at least as high as its enabled traces need.
    void fitViewHeight();
    // The chosen capture time, in whole seconds.
    qint64 captureSeconds() const;
    // The log view as a picture of that size, in print colours unless noInvert.
    QPixmap renderView(const QSize& size, bool printColours);
    // The printed report: the log time and the view at the asked size.
    void paintPrintout(PrintoutPage& page, bool customSize, int width, int height);

    DataLogState m_state;
    // The view's headline: the selected measurement.
    QString headline;
    QList<QComboBox*> channelBoxes;
    CWidgetLog* logview = nullptr;
    QDateTime start_time;
    QTimer captureTimerObj;
    DataLogFile file;
    double timeStep{};
    CPrecisionTimer stopwatch;
    double lastTimeStamp = 0;
    double timeOffset = -1;
    // Whether the offset is fixed; an offset may well be negative (the log
    // started before the measurement), so -1 cannot mark "not yet".
    bool timeOffsetFixed = false;
    double deadline = 0;
    // The capture time in seconds: the time span of the view.
    double span = 0;
    // Until the first recording the view shows the capture time of the
    // panel and no start time.
    bool recorded = false;
    QString separator = QStringLiteral(";");
    // Values at any pace repaint the view at most five times a second.
    SinkRepaintThrottle viewRepaints;
};

#endif
