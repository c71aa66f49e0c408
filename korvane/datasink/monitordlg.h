#ifndef KVN_DATASINK_MONITORDLG_H
#define KVN_DATASINK_MONITORDLG_H

#include "datasink/monitorchannel.h"
#include "datasink/monitorlogfile.h"
#include "datasink/monitorserver.h"
#include "datasink/datasinkwindow.h"
#include "foundation/fieldtable.h"
#include "ui_win_monitor.h"
#include "ui_win_monitor_settings.h"

#include <QString>
#include <QTime>
#include <QVector>

#include <array>

class CDlgMonitorFile;
class CDlgServer;

// The limit monitor's stored settings ("Monitor"): the watched measurement,
// each channel's measurand, name, levels and power unit (the channels also
// carry their run's values and states), the switches, the incident file
// and the server's settings.
struct MonitorState {
    static constexpr int kChannels = 16;
    // As the settings table resets it: the levels from their entries.
    MonitorState();
    QString measurement;
    std::array<MonitorChannel, kChannels> watched;
    bool monitorEnabled = false;
    bool writeFile = true;
    QString fileName = QStringLiteral("monitor.txt");
    bool tcpEnabled = false;
    bool beepEnabled = true;
    MonitorServerSettings server;
};

// The limit monitor ("Limit Monitor"): a data sink that compares up to 16
// published values of one measurement with warning and error levels, shows
// each watched channel's state in a status table and writes one incident
// line per change of state to its message list, to an incident file and to
// the client of its TCP text server. A monitoring run lasts from the start
// of a measurement or a script run (slot_datasink_init) to the main window's
// all_stopped; values are handled only while monitoring is switched on.
// The levels of a watched channel: keys with the channel's number, in
// watts, as a channel without a measurand compares with the Power box's
// first unit; the channel's unit replaces it, and decibels narrow the
// limits, when the page shows the channel.
class MonitorDlg;
using MonitorLevels = FieldTable<MonitorChannel, Ui_win_monitor_settings, NoFieldLimits, MonitorDlg>;

class MonitorDlg : public DataSinkWindow, public Ui_win_monitor, public Ui_win_monitor_settings
{
    Q_OBJECT
public:
    static constexpr int kChannels = MonitorState::kChannels;
    static const MonitorLevels& levels();
    // The message list keeps at most this many lines.
    static constexpr int kMaxMessages = 51;
    static const char* const kWarningSound;

    MonitorDlg(QWidget* parent, Qt::WindowFlags flags);
    ~MonitorDlg() override;

    // The window has nothing to save, print or copy: BaseDlg's answers
    // stand, so the main window offers none of these. Its forms (the status
    // table, the messages, the settings panel and its two dialogs) are made
    // when the window or its panel is first shown; a run, its values and
    // incidents go to its data, which the forms show once made.

    // For the main window's tests and the screenshots.
    const MonitorChannel& channel(int index) const { return m_state.watched[size_t(index)]; }
    MonitorChannel& channel(int index) { return m_state.watched[size_t(index)]; }
    MonitorServerSettings& serverSettings() { return m_state.server; }
    QString& logFileName() { return m_state.fileName; }
    MonitorTcpServer& tcpServer() { return tcp; }
    const MonitorLogFile& logFile() const { return file; }
    // The dialogs, none until the form is made.
    CDlgMonitorFile* fileDialog() const { return fileDlg; }
    CDlgServer* serverDialog() const { return serverDlg; }
    QString selectedMeasurement() const { return m_state.measurement; }
    int currentChannelIndex() const { return currentChannel; }
    QTime runStartTime() const { return startTime; }
    bool isMonitoring() const { return m_state.monitorEnabled; }
    const MonitorState& state() const { return m_state; }

public slots:
    void all_stopped() override;
    void slot_datasink_init() override;
    void slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp) override;
    void readSettings(QSettings* s) override;
    void writeSettings(QSettings* s) override;

    void selectMeasurement(const QString& sMeas);
    void gui_next_channel();
    void gui_prev_channel();
    void gui_update_settings();
    // The form writes each change into the state as it is made: reading it
    // shows the state again.
    void gui_read_settings();
    void gui_read_settings(bool);
    void gui_read_settings(double);
    void gui_read_settings(int);
    void gui_serversettings();
    void gui_serversettingschanged();
    void gui_filesettings();
    void gui_filesettingschanged();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void buildForm() override;
    // The form's rows: the page shows the channel chosen on it.
    void bindState();
    // The rows of the run's data: the status table, the messages, the
    // server's status and what a run locks.
    void bindRunView();
    MonitorChannel& pageChannel();
    // The rule of the level fields (their entries'): the page channel's
    // unit; decibels have no prefix and a narrower range.
    void showLevelUnit(QtNumericEdit* field, const FieldRow& row) const;
    // The page set anew: the server's dialog and the status table too.
    void showChannel();
    // The status table set anew, every status "---" until evaluated again.
    void rebuildStatusTable();
    bool showStatusTable();
    void fillStatusTable();
    bool showMessages();
    void evaluateLimits(int index);
    void updateStatusRow(int index);
    void logIncident(int index);
    void playWarningSound();
    void setServerStatus(const QString& status);
    void setRunControlsEnabled(bool enabled);
    // Opens the incident file and starts the server as the settings say.
    void startOutputs();

    // A run's data, kept whether or not the form is made: the incident
    // lines with their LED, numbered as they came, whether the status of
    // each channel was evaluated since the status table was last set anew,
    // and the server's status once told. The form shows it through
    // runView when made and follows it after.
    struct Message {
        QString icon;
        QString line;
        qint64 serial = 0;
    };
    void addMessage(Message m);
    void clearStatus();
    void showMeasurands();

    MonitorState m_state;
    // Apart from the page's binding: it follows the values at their pace.
    FormBinding runView;
    // Between a run's start (slot_datasink_init) and all_stopped.
    bool runActive = false;
    // The measurands of the selected measurement, as its selector lists them.
    QStringList measurands;
    // Listed since the form last took the entries.
    bool measurandsListed = false;
    // At most kMaxMessages, as the list shows them.
    QList<Message> messages;
    qint64 nextMessage = 0;
    std::array<bool, kChannels> evaluated{};
    // Counts the settings of the table anew and of the page anew; the form
    // notes which of them it shows.
    int statusLayout = 0;
    int shownStatusLayout = -1;
    int pageShows = 0;
    int shownServerFields = -1;
    QString serverStatus;
    bool serverStatusTold = false;
    QTime startTime;
    int currentChannel = 0;
    MonitorTcpServer tcp;
    MonitorLogFile file;
    CDlgMonitorFile* fileDlg = nullptr;
    CDlgServer* serverDlg = nullptr;
};

#endif
