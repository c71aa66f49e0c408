#ifndef KVN_SCRIPTING_TERMINALDLG_H
#define KVN_SCRIPTING_TERMINALDLG_H

#include "foundation/filedoor.h"
#include "scripting/cscriptresult.h"
#include "scripting/scriptproject.h"
#include "windowbase/basedlg.h"
#include "ui_win_terminal.h"

#include <QList>
#include <QString>
#include <QStringList>

class CMeasScripting;
class QTimer;
class SplitterSizes;

// The script window's stored settings, kept whether or not its form was
// ever made; the form shows them and writes each change back.
struct TerminalState {
    QString projectFile;       // "script.file"
    QString scriptFolder;      // "script.folder"
    int editFontSize = 12;     // "script.editfont"
    int splitterUpper = 200;   // "script.splitter1"
    int splitterLower = 200;   // "script.splitter2"
};

// The script window "Script Based": the script editor with its own undo and
// font steps, the panel palette and editor, the measurements page with the
// run-time panels and the output log, and the project files. A running
// script is the main window's one measurement; its start goes out as the
// sinks' run start, its scalar values on the eight channels "Script:Ch1:1"
// to "Script:Ch8:1".
//
// Most users never open it: its form is made when it is first shown or a
// run starts. The project read at start is plain data, checked and written
// at exit, whether or not the editors ever showed it.
class TerminalDlg : public BaseDlg, public Ui_win_terminal
{
    Q_OBJECT
public:
    TerminalDlg(QWidget* parent, Qt::WindowFlags flags);
    // Aborts a running script and waits for its thread.
    ~TerminalDlg() override;

    QString getName() override;
    QPixmap getIcon() override;
    bool isRunning() override { return running; }
    // A script asked to stop that still waits for a sensor.
    bool isEnding() override;
    QList<silentcut::Wait> sensorWaits() override;
    bool canStart() override { return true; }

    // The output log keeps this many lines (the notice of removed lines
    // aside); while records keep coming, up to kOutputTrimLines more may
    // stand until they go together.
    static constexpr int kOutputLogLines = 10000;
    static constexpr int kOutputTrimLines = 1000;
    static constexpr int kUndoDepth = 65;
    // The work one call of meas_hasdata does at most, roughly.
    static constexpr int kOutputBatchMs = 20;
    // Log lines that reach the log together within a batch.
    static constexpr int kLogChunkLines = 16;

    // One log line as HTML, as meas_hasdata appends it.
    static QString logLine(const CScriptResult& record);
    static QString escapeMessage(const QString& message);
    static QString timeField(double seconds);
    // The data-sink channel of a number 1..8.
    static QString channelName(int channel);

    // The parts, for tests.
    QWidget* panels() const { return panelArea; }
    CMeasScripting* scriptThreadObject() const { return scriptThread; }
    const TerminalState& state() const { return m_state; }
    QString project() const { return m_state.projectFile; }
    QString folder() const { return m_state.scriptFolder; }
    const QStringList& undoTexts() const { return undoStack; }
    const QStringList& redoTexts() const { return redoStack; }
    // Lines removed from the top of the output log since the last start.
    qint64 removedLogLines() const { return removedLines; }
    // Writes the project to the file without asking; false (logged, and
    // the cause in failure) on failure.
    bool saveProjectTo(const QString& fileName, filedoor::Failure* failure = nullptr);
    // The editors hold changes that no Save has written to the project file.
    bool hasUnsavedChanges() const;
    static void resetHideWarningForTesting();
    // Where the project goes at exit while it is larger than a working copy
    // can hold; empty while it fits.
    QString oversizeProjectFile() const { return oversizeFile; }

public slots:
    void req_datasink_channels() override;
    bool setSensor(QString sType, QString sSerial, QString sHost) override;
    void setDebugOptions(QStringList& options) override;
    void start_req() override;
    void start() override;
    void stop() override;
    void all_stopped() override;
    void wait_for_stop_and_terminate(int iMSec) override;
    void writeSettings(QSettings* s) override;
    void readSettings(QSettings* s) override;
    void sensor_info_receive(QString sKey, QString sValue) override;
    void gui_settings_changed() override {}

    void meas_started();
    void meas_finished();
    void meas_hasdata();
    void slot_resetload();
    void slot_load();
    void slot_load(const QString& fileName);
    void slot_saveas();
    void slot_saveas(const QString& fileName);
    void slot_save();
    void slot_readonly(int state);
    void config_updated();
    void font_minus();
    void font_plus();
    void slot_undo();
    void slot_redo();
    void script_changed();

protected:
    void hideEvent(QHideEvent* event) override;

private:
    // The editor, the output log and the panel pages.
    void buildForm() override;
    // The project: what the editors hold, or will show once made.
    const scriptproject::Content& currentProject() const;
    // The defaults' project: no script, no panel, of no file; saved as is.
    void takeEmptyProject();
    // A project that was loaded: the editors show it.
    void takeProject(const scriptproject::Content& project);
    void enableProjectButtons(bool enable);
    void setEditorFont(int pointSize);
    void replaceEditorText(const QString& text);
    // The splitter, the editor's font, the project's name and its buttons
    // bound to the state.
    void bindState();
    // The pane sizes the splitter has now, into the state.
    void takeSplitterSizes();
    // Log lines gather in logChunk and reach the log together (flushLog):
    // every insertion of HTML parses it into a document of its own.
    void appendLog(const CScriptResult& record);
    void appendLogError(const CScriptResult& record, const QString& text);
    void flushLog();
    // Removes the oldest lines beyond kOutputLogLines, unless fewer than
    // `tolerated` are beyond it.
    void trimOutputLog(int tolerated = 0);
    // One bounded batch of records to the log, panels and sinks; true when
    // records are left.
    bool takeOutputBatch();
    // The script's thread has ended and its records have all gone out.
    void endRun();
    void dispatch(const CScriptResult& record);
    // Why a file was not loaded, and whether it was for its own bytes (not
    // a project, too large, no regular file) rather than for a fault that
    // is not the file's (permission, a missing link target, a read error).
    struct Refusal {
        QString why;
        bool itsBytes = false;
    };
    // slot_load; false when nothing was loaded (cancelled, unreadable, too
    // large or not well formed), with the cause in refusal when one is asked.
    bool loadFile(const QString& fileName, bool askFirst = true, Refusal* refusal = nullptr);
    // Before the editors' project is replaced: with unsaved changes, asks
    // to save them, drop them or keep everything. True when the
    // replacement may go on (saved, dropped, or nothing to lose); saved
    // tells whether a Save wrote the project.
    bool mayReplaceProject(bool* saved = nullptr);
    // Save and Save As; true when the project was written.
    bool saveProject(const QString& fileName);
    // The save dialog, with the project suffix added to a bare name (and
    // its replacement asked); empty when cancelled.
    QString askSaveName(QWidget* parent);
    // The project as written, bound or not by what a project can hold.
    bool writeProject(const QString& fileName, bool evenOversize, filedoor::Failure* failure);
    // What the project file holds as the editors last took it or saved it.
    void noteSaved();
    // The project file as a save writes it: what the text brought back by
    // the working copy counts as saved against. An empty project where no
    // file is named or it cannot be read. Read without a word.
    QByteArray projectFileAsSaved() const;
    // The project in file f, or false with the cause; nothing of the window
    // changes here.
    bool readProjectFile(const QString& f, bool sayWhy, scriptproject::Content* project, Refusal* refusal);
    bool parseProjectBytes(const QByteArray& bytes, scriptproject::Content* project, QString* why);
    static QString workingCopyPath(const QSettings* s);
    // A working copy that did not load: none yet (nothing there, or a link
    // whose target the exit makes) says nothing; one refused for its own
    // bytes is moved aside under a name that says so; any other stays
    // where it is and is not overwritten. The user is told.
    void keepUnloadedWorkingCopy(const QString& path, const Refusal& refusal);
    // The working copy beside the settings at path, written at each write
    // of the settings; where it cannot be, the user is told at once and
    // offered to save the script elsewhere.
    void writeWorkingCopy(const QString& path);
    void offerToSaveElsewhere(const QString& why);
    // Boxes of a window never opened have no window of their own.
    QWidget* boxParent();
    // The user is told once each time the project grows past what a
    // working copy can hold.
    void checkProjectSize();
    void tellUser(const QString& text);

    TerminalState m_state;
    QWidget* panelArea = nullptr;
    bool running = false;
    QStringList undoStack;
    QStringList redoStack;
    QString lastText;
    CMeasScripting* scriptThread = nullptr;
    qint64 removedLines = 0;
    // A continuation of the output drain waits in the event queue.
    bool outputDrainQueued = false;
    // The script's thread has ended; the run ends once its records are out.
    bool endPending = false;
    // Log lines of the running batch not yet in the log, each one paragraph.
    QString logChunk;
    int logChunkLines = 0;
    // Whether the projectFile is a plain script, which Save must not overwrite with XML.
    bool projectIsPlainScript = false;
    // A working copy that is there but did not load, left where it is
    // (not refused for its own bytes, or it could not be moved aside);
    // never overwritten.
    QString unloadedWorkingCopy;
    // The working copy of the settings read or written last.
    QString workingCopy;
    // A Stop (or the exit) asked the running script to end.
    bool stopRequested = false;
    bool overLimit = false;
    QString oversizeFile;
    QTimer* sizeCheck = nullptr;
    SplitterSizes* measurementSplitter = nullptr;
    // Follows the panes' sizes into the state; goes first at the end.
    QObject* paneWatch = nullptr;

    // The one place of the script text, the read-only switch and the panel
    // layout: the editors show it and write each change back.
    scriptproject::Content content;
    // Projects taken, and the last the editors were given.
    int takenProject = 0;
    int shownProject = 0;
    bool projectButtonsEnabled = true;
    // The project as written when the editors last took it or saved it.
    QByteArray savedProject;
};

#endif
