// The script window: construction, runs, the editor's undo and font steps,
// settings and project files.
#include "scripting/terminaldlg.h"

#include "foundation/settingsfile.h"
#include "foundation/settingstable.h"
#include "foundation/splittersizes.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "foundation/unstyledwidgetguard.h"
#include "resources/kvnresources.h"
#include "scripting/chighlighter.h"
#include "scripting/cmeasscripting.h"
#include "scripting/editwidget.h"
#include "scripting/scriptproject.h"
#include "foundation/filedoor.h"

#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QSettings>
#include <QSplitter>
#include <QTextCursor>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

const QString kGroup = QStringLiteral("Script");
constexpr int kDefaultFontSize = 12;
constexpr int kMinFontStep = 8;
constexpr int kMaxFontStep = 48;
// What QFont takes at all; stored sizes outside the steps' range are kept.
constexpr int kMinFontSize = 1;
constexpr int kMaxFontSize = 512;

bool hideWarningShown = false;

// How long after the last edit the project is measured.
constexpr int kSizeCheckDelayMs = 300;

bool isPlainScriptName(const QString& fileName)
{
    return fileName.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive);
}

// The one name of project files in the open and the save dialog.
QString projectFilter()
{
    return TerminalDlg::tr("Script Project Files (*.scp)");
}

// A name typed without a suffix gets the project suffix, so the open
// dialog lists the file again.
QString withProjectSuffix(const QString& fileName)
{
    if (!QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + (fileName.endsWith(QLatin1Char('.')) ? QLatin1String("scp") : QLatin1String(".scp"));
}

const SettingsTable<TerminalState>& settingsTable()
{
    static const SettingsTable<TerminalState> table =
        SettingsTable<TerminalState>()
            .text(QStringLiteral("script.file"), &TerminalState::projectFile)
            .custom(
                QStringLiteral("script.folder"),
                [](const QSettings& s, TerminalState& st) {
                    st.scriptFolder =
                        settingsText(&s, QStringLiteral("script.folder"), scriptproject::defaultScriptFolder());
                },
                [](QSettings& s, const TerminalState& st) {
                    s.setValue(QStringLiteral("script.folder"), st.scriptFolder);
                },
                [](TerminalState& st) { st.scriptFolder = scriptproject::defaultScriptFolder(); })
            .integer(QStringLiteral("script.editfont"), &TerminalState::editFontSize, kDefaultFontSize, kMinFontSize,
                     kMaxFontSize)
            .integer(QStringLiteral("script.splitter1"), &TerminalState::splitterUpper, 200, 0)
            .integer(QStringLiteral("script.splitter2"), &TerminalState::splitterLower, 200, 0);
    return table;
}

// Tells of every change of a pane's size: a moved handle, a resized or a
// hidden pane.
class PaneWatch : public QObject
{
public:
    PaneWatch(QObject* parent, std::function<void()> changed) : QObject(parent), m_changed(std::move(changed)) {}
    bool eventFilter(QObject*, QEvent* event) override
    {
        const QEvent::Type t = event->type();
        if (t == QEvent::Resize || t == QEvent::Show || t == QEvent::Hide)
            m_changed();
        return false;
    }

private:
    std::function<void()> m_changed;
};

} // namespace

TerminalDlg::TerminalDlg(QWidget* parent, Qt::WindowFlags flags)
    : BaseDlg(parent, flags), Ui_win_terminal()
{
    kvnInitResources();
    makeFormOnFirstShow();

    scriptThread = new CMeasScripting(this);
    connect(scriptThread, &QThread::started, this, &TerminalDlg::meas_started);
    connect(scriptThread, &QThread::finished, this, &TerminalDlg::meas_finished);
    connect(scriptThread, &CMeasScripting::data_available, this, &TerminalDlg::meas_hasdata);
    connect(scriptThread->scriptExtension(), &CScriptExtension::waits_changed, this, &BaseDlg::waits_changed);

    running = false;
    settingsTable().reset(m_state);
    // Nothing typed yet.
    noteSaved();

    sizeCheck = new QTimer(this);
    sizeCheck->setObjectName(QStringLiteral("projectSizeCheck"));
    sizeCheck->setSingleShot(true);
    sizeCheck->setInterval(kSizeCheckDelayMs);
    connect(sizeCheck, &QTimer::timeout, this, &TerminalDlg::checkProjectSize);
}

void TerminalDlg::buildForm()
{
    // Made as the windows are made at the start: the parts are styled as
    // they are shown, not once more while they are placed.
    const UnstyledWidgetGuard guard;
    setupUi(this);

    panelArea = new QWidget(this);
    scrollArea->setWidget(panelArea);
    measurementSplitter = new SplitterSizes(sp_meas);
    paneWatch = new PaneWatch(sp_meas, [this] { takeSplitterSizes(); });
    for (int i = 0; i < sp_meas->count(); ++i)
        sp_meas->widget(i)->installEventFilter(paneWatch);
    connect(sp_meas, &QSplitter::splitterMoved, this, &TerminalDlg::takeSplitterSizes);

    connect(pb_load, &QToolButton::clicked, this, [this] { slot_load(); });
    connect(pb_resetfolder, &QToolButton::clicked, this, &TerminalDlg::slot_resetload);
    connect(pb_save, &QToolButton::clicked, this, &TerminalDlg::slot_save);
    connect(pb_saveas, &QToolButton::clicked, this, [this] { slot_saveas(); });

    // No block limit: the document would drop lines from the top without a
    // word, and the cut script would be saved over the file.
    new CHighlighter(te_commands->document());

    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/action_contav.png")), QStringLiteral("Numeric"),
                             tr("Add Numeric View"));
    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/action_timeslot.png")), QStringLiteral("Bar"),
                             tr("Add Bar Graph"));
    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/action_trace.png")), QStringLiteral("Trace"),
                             tr("Add Trace View"));
    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/action_trace.png")), QStringLiteral("Graph"),
                             tr("Add Time-Series Plot"));
    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/spreadsheet.png")), QStringLiteral("Table"),
                             tr("Add Table View"));
    lw_items->addElementType(QPixmap(QStringLiteral(":/32points/document.png")), QStringLiteral("Text"),
                             tr("Add Text View"));

    connect(w_edit, &EditWidget::config_updated, this, &TerminalDlg::config_updated);
    connect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
    connect(pb_minus, &QToolButton::clicked, this, &TerminalDlg::font_minus);
    connect(pb_plus, &QToolButton::clicked, this, &TerminalDlg::font_plus);
    connect(pb_undo, &QPushButton::clicked, this, &TerminalDlg::slot_undo);
    connect(pb_redo, &QPushButton::clicked, this, &TerminalDlg::slot_redo);
    te_commands->setUndoRedoEnabled(true);
    // The project read at start, as the editor would have taken it then;
    // its size was checked when it was read. Saved or not, as it was.
    const bool saved = !hasUnsavedChanges();
    bindState();
    binding.showAll();
    if (saved)
        noteSaved();
    // Every change of the text, also those the undo bookkeeping does not see.
    connect(te_commands, &QPlainTextEdit::textChanged, sizeCheck, QOverload<>::of(&QTimer::start));
}

TerminalDlg::~TerminalDlg()
{
    // The thread's end must not reach a window that is half destroyed; its
    // destructor aborts the script and waits for it.
    disconnect(scriptThread, nullptr, this, nullptr);
    delete scriptThread;
    scriptThread = nullptr;
    // The panes go with the form, after this window's state.
    delete paneWatch;
}

QString TerminalDlg::getName()
{
    return QStringLiteral("Script Based");
}

QPixmap TerminalDlg::getIcon()
{
    return QPixmap(QStringLiteral(":/32points/action_script.png"));
}

void TerminalDlg::resetHideWarningForTesting()
{
    hideWarningShown = false;
}

void TerminalDlg::req_datasink_channels()
{
    for (int i = 1; i <= 8; ++i)
        emit datasink_configure(channelName(i));
}

bool TerminalDlg::setSensor(QString sType, QString sSerial, QString sHost)
{
    if (running)
        return Tracer::traceError(tr("Sensor change not allowed because measurement is running."));
    scriptThread->setCurrentSensor(sType, sSerial, sHost);
    return true;
}

void TerminalDlg::setDebugOptions(QStringList&)
{
    scriptThread->setAcceptAnyInstrument(true);
}

void TerminalDlg::start_req()
{
    enableProjectButtons(false);
}

void TerminalDlg::start()
{
    if (running)
        return;
    // A run shows its output and panels in the form.
    ensureForm();
    w_edit->buildPanels(panelArea);
    w_edit->update();
    tab_panels->setCurrentIndex(0);
    enableProjectButtons(false);
    te_output->clear();
    removedLines = 0;
    scriptThread->setScript(content.script);
    scriptThread->start(QThread::InheritPriority);
    running = true;
    stopRequested = false;
}

void TerminalDlg::stop()
{
    if (!running)
        return;
    stopRequested = true;
    scriptThread->abortScript();
    emit waits_changed();
}

bool TerminalDlg::isEnding()
{
    return running && stopRequested && scriptThread && scriptThread->isRunning();
}

QList<silentcut::Wait> TerminalDlg::sensorWaits()
{
    return isEnding() ? scriptThread->scriptExtension()->sensorWaits() : QList<silentcut::Wait>();
}

void TerminalDlg::all_stopped()
{
    enableProjectButtons(true);
}

void TerminalDlg::enableProjectButtons(bool enable)
{
    const auto edit = binding.edit();
    projectButtonsEnabled = enable;
}

void TerminalDlg::wait_for_stop_and_terminate(int) {}

void TerminalDlg::sensor_info_receive(QString, QString) {}

void TerminalDlg::meas_started()
{
    // The sinks learn of the run's start as from a measurement window: the
    // limit monitor opens its incident file and starts its server now and
    // dates incidents from here, as the script's time stamps start here.
    emit datasink_init();
}

void TerminalDlg::meas_finished()
{
    // Records queued just before the end are still waiting when the
    // thread's finished() overtakes their announcement; a full queue is
    // taken over the next turns of the event loop. The run ends after its
    // last record: the sinks close their files at the end of the run, and
    // a value that came later would be shown but never written.
    endPending = true;
    meas_hasdata();
}

void TerminalDlg::endRun()
{
    endPending = false;
    enableProjectButtons(true);
    running = false;
    emit stopped();
}

void TerminalDlg::hideEvent(QHideEvent* event)
{
    BaseDlg::hideEvent(event);
    // A script that was told to stop (Stop, closing its window, the exit)
    // is ending: the warning is for hiding a window whose script runs on.
    if (scriptThread && scriptThread->isRunning() && !stopRequested && !hideWarningShown) {
        hideWarningShown = true;
        UiPrompter::current().warning(this, QStringLiteral("Korvane"),
                                      tr("Sensors may still be connected while script is running!\nOther "
                                         "measurements cannot be started until all sensors are disonnected.\n"));
    }
}

// ------------------------------------------------------------------ editor

void TerminalDlg::setEditorFont(int pointSize)
{
    const auto edit = binding.edit();
    m_state.editFontSize = std::min(std::max(pointSize, kMinFontSize), kMaxFontSize);
}

void TerminalDlg::font_minus()
{
    const int size = m_state.editFontSize;
    if (size > kMinFontStep)
        setEditorFont(size - 1);
}

void TerminalDlg::font_plus()
{
    const int size = m_state.editFontSize;
    if (size < kMaxFontStep)
        setEditorFont(size + 1);
}

void TerminalDlg::slot_readonly(int)
{
    te_commands->setEnabled(!cb_readonly->isChecked());
}

void TerminalDlg::config_updated()
{
    content.panel = w_edit->boxes();
    if (isRunning())
        return;
    w_edit->buildPanels(panelArea);
    panelArea->update();
}

void TerminalDlg::script_changed()
{
    const auto edit = binding.edit();
    const QString text = te_commands->toPlainText();
    if (text == lastText)
        return;
    while (undoStack.size() > kUndoDepth - 1)
        undoStack.removeFirst();
    undoStack.append(lastText);
    redoStack.clear();
    lastText = text;
}

namespace {

// Replaces the editor's text and puts the cursor one character before its
// old place (the text there usually changed by one character).
void restoreText(QPlainTextEdit* editor, const QString& text)
{
    const int p = editor->textCursor().position();
    editor->setPlainText(text);
    QTextCursor c = editor->textCursor();
    c.movePosition(QTextCursor::Start);
    if (p > 0)
        c.movePosition(QTextCursor::NextCharacter, QTextCursor::MoveAnchor, std::min(p - 1, int(text.size())));
    editor->setTextCursor(c);
}

} // namespace

void TerminalDlg::slot_undo()
{
    const auto edit = binding.edit();
    if (undoStack.isEmpty())
        return;
    while (redoStack.size() > kUndoDepth - 1)
        redoStack.removeFirst();
    redoStack.append(lastText);
    lastText = undoStack.takeLast();
    disconnect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
    restoreText(te_commands, lastText);
    connect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
}

void TerminalDlg::slot_redo()
{
    const auto edit = binding.edit();
    if (redoStack.isEmpty())
        return;
    while (undoStack.size() > kUndoDepth - 1)
        undoStack.removeFirst();
    undoStack.append(lastText);
    lastText = redoStack.takeLast();
    disconnect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
    restoreText(te_commands, lastText);
    connect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
}

void TerminalDlg::replaceEditorText(const QString& text)
{
    disconnect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
    te_commands->clear();
    te_commands->appendPlainText(text);
    lastText = te_commands->toPlainText();
    connect(te_commands, &QPlainTextEdit::textChanged, this, &TerminalDlg::script_changed);
}

// ---------------------------------------------------------------- settings

void TerminalDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    // The working copy goes beside the settings file, whatever
    // m_state.projectFile is. Settings of no file (a scratch, the defaults)
    // have none.
    const QString path = workingCopyPath(s);
    if (!path.isEmpty())
        writeWorkingCopy(path);
    // After the working copy: a script saved elsewhere in its place is the
    // project the settings name.
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}

void TerminalDlg::writeWorkingCopy(const QString& path)
{
    workingCopy = path;
    if (path == unloadedWorkingCopy) {
        Tracer::traceError(tr("The script project '%1' could not be loaded and is not overwritten.").arg(path));
        // What was typed since would go with the exit.
        if (hasUnsavedChanges())
            offerToSaveElsewhere(tr("The script working copy '%1' could not be loaded at the start and is not "
                                    "overwritten.")
                                     .arg(QDir::toNativeSeparators(path)));
        return;
    }
    Tracer::traceDebug(tr("Saving script project: ") + path);
    // On a first start the settings folder is made only when the settings
    // are flushed, after this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    // An edit the size check has not looked at yet.
    if (sizeCheck->isActive()) {
        sizeCheck->stop();
        checkProjectSize();
    }
    filedoor::Failure failure;
    if (!overLimit) {
        if (!saveProjectTo(path, &failure))
            offerToSaveElsewhere(failure.message(tr("The script working copy could not be saved to")));
        return;
    }
    // The working copy keeps what it had; the work goes beside it.
    const QString beside = oversizeFile.isEmpty() ? filedoor::freeNameBeside(path, QStringLiteral("too-large")) : oversizeFile;
    if (writeProject(beside, true, &failure)) {
        Tracer::traceError(tr("The script project is larger than the %1 bytes of a working copy; it was saved to '%2'.")
                               .arg(scriptproject::kMaxProjectBytes)
                               .arg(beside));
        return;
    }
    offerToSaveElsewhere(failure.message(tr("The script could not be saved to")));
}

void TerminalDlg::offerToSaveElsewhere(const QString& why)
{
    // Told while the user can still act: at the exit this is the script's
    // last chance. (The cause is in the log already.)
    QWidget* parent = boxParent();
    // Nothing to keep (no script, or one the project file holds as it
    // is): the log's line is enough, without a box at every exit.
    if (currentProject().script.isEmpty() || (!hasUnsavedChanges() && !m_state.projectFile.isEmpty()))
        return;
    if (!hasUnsavedChanges()) {
        QString text = why;
        if (!m_state.projectFile.isEmpty())
            text += QLatin1Char('\n')
                  + tr("The project file '%1' holds the script as it is.")
                        .arg(QDir::toNativeSeparators(m_state.projectFile));
        UiPrompter::current().warning(parent, QStringLiteral("Korvane"), text);
        return;
    }
    const QString question = tr("Do you want to save the script to another file?");
    QString text = why + QLatin1Char('\n') + tr("The script has changes that are saved nowhere else.")
                 + QLatin1Char('\n') + question;
    for (;;) {
        const QMessageBox::StandardButton answer = UiPrompter::current().message(
            parent, QMessageBox::Warning, QStringLiteral("Korvane"), text, QMessageBox::Save | QMessageBox::Discard,
            QMessageBox::Save);
        if (answer != QMessageBox::Save)
            return;
        const QString f = askSaveName(parent);
        if (f.isEmpty())
            return;
        // Taken as it is, however large: it keeps the work.
        filedoor::Failure failure;
        if (writeProject(f, true, &failure)) {
            Tracer::traceInfo(tr("The script was saved to '%1'.").arg(f));
            const auto edit = binding.edit();
            m_state.projectFile = f;
            m_state.scriptFolder = QFileInfo(f).absolutePath();
            noteSaved();
            return;
        }
        text = failure.message(tr("The script could not be saved to")) + QLatin1Char('\n') + question;
    }
}

void TerminalDlg::readSettings(QSettings* s)
{
    const auto edit = binding.edit();
    if (!s)
        return;
    // Settings read anew (a project, the window's defaults) bring a script
    // of their own: typed work goes only with the user's word, and Cancel
    // keeps the window as it is.
    if (!isRunning() && !mayReplaceProject())
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();

    const QString path = workingCopyPath(s);
    if (path.isEmpty()) {
        // Settings of no file (the defaults) keep no working copy: unless
        // they name a project, their script is the empty one of no file,
        // and the typed one is gone as the answer said.
        if (m_state.projectFile.isEmpty() && !isRunning())
            takeEmptyProject();
        return;
    }
    workingCopy = path;
    Tracer::traceDebug(tr("Loading script project: ") + path);
    Refusal refusal;
    if (loadFile(path, false, &refusal)) {
        if (unloadedWorkingCopy == path)
            unloadedWorkingCopy.clear();
        // The working copy keeps what the last exit held, typed or saved:
        // only what the project file holds as well counts as saved.
        savedProject = projectFileAsSaved();
    } else if (!isRunning()) {
        keepUnloadedWorkingCopy(path, refusal);
    }
}

QByteArray TerminalDlg::projectFileAsSaved() const
{
    scriptproject::Content project;
    const QString f = m_state.projectFile;
    const bool plain = isPlainScriptName(f);
    QByteArray bytes;
    if (!f.isEmpty()
        && filedoor::readFile(f, plain ? scriptproject::kMaxPlainScriptBytes : scriptproject::kMaxProjectBytes, &bytes,
                              nullptr, true)) {
        if (plain) {
            // As a load takes it: the text alone.
            project = content;
            project.script = scriptproject::decodeText(bytes);
        } else {
            const scriptproject::Parsed parsed = scriptproject::parse(bytes);
            if (parsed.wellFormed)
                project = parsed;
        }
    }
    QByteArray saved;
    scriptproject::write(project, &saved);
    return saved;
}

void TerminalDlg::keepUnloadedWorkingCopy(const QString& path, const Refusal& refusal)
{
    // No working copy yet, as for the settings file: the exit makes it,
    // through a link whose target is not there yet.
    if (filedoor::isAbsent(path)) {
        if (unloadedWorkingCopy == path)
            unloadedWorkingCopy.clear();
        return;
    }
    // Only a file whose own bytes were refused is moved aside; one that
    // could not be read for another cause stays and is not overwritten.
    const QString aside = refusal.itsBytes ? filedoor::moveAside(path, QStringLiteral("unreadable")) : QString();
    filedoor::Failure failure;
    failure.path = path;
    failure.reason = refusal.why;
    QString text = failure.message(tr("The script working copy"), tr("could not be loaded")) + QLatin1Char('\n')
                 + filedoor::keptAsideSentence(aside);
    if (aside.isEmpty()) {
        unloadedWorkingCopy = path;
    } else {
        if (unloadedWorkingCopy == path)
            unloadedWorkingCopy.clear();
        text += QLatin1Char(' ') + tr("New work is saved to '%1' as usual.").arg(QDir::toNativeSeparators(path));
    }
    tellUser(text);
}

void TerminalDlg::tellUser(const QString& text)
{
    Tracer::traceError(text);
    // Once the event loop runs: at start-up the main window is then on the
    // screen, and the settings are read to their end first.
    QTimer::singleShot(0, this, [this, text] {
        UiPrompter::current().warning(isVisible() ? this : nullptr, QStringLiteral("Korvane"), text);
    });
}

void TerminalDlg::checkProjectSize()
{
    // No character takes more than six bytes in the file, so a shorter text
    // fits without being measured.
    const int characters = content.script.size() + 1;
    bool over = false;
    if (characters > scriptproject::kMaxProjectBytes / 8) {
        QByteArray bytes;
        over = scriptproject::write(currentProject(), &bytes) && bytes.size() > scriptproject::kMaxProjectBytes;
    }
    if (over == overLimit)
        return;
    overLimit = over;
    if (!over) {
        oversizeFile.clear();
        return;
    }
    QString text = tr("The script has grown past the %1 bytes a script project can hold.")
                       .arg(scriptproject::kMaxProjectBytes);
    if (!workingCopy.isEmpty()) {
        oversizeFile = filedoor::freeNameBeside(workingCopy, QStringLiteral("too-large"));
        text += QLatin1Char('\n') + tr("The working copy '%1' keeps what it had; at exit the script is saved to '%2'.")
                                        .arg(workingCopy, oversizeFile);
    }
    tellUser(text);
}

QString TerminalDlg::workingCopyPath(const QSettings* s)
{
    // Beside the user's settings file; none for settings of no file.
    const QString settingsFile = SettingsFile::filePathOf(*s);
    if (settingsFile.isEmpty())
        return QString();
    return QFileInfo(QFileInfo(settingsFile).absolutePath(),
                     QLatin1String(scriptproject::kWorkingCopyName))
        .absoluteFilePath();
}

// ------------------------------------------------------------ project files

void TerminalDlg::takeSplitterSizes()
{
    const QList<int> sizes = measurementSplitter->sizes();
    m_state.splitterUpper = sizes.value(0, 200);
    m_state.splitterLower = sizes.value(1, 200);
}

void TerminalDlg::bindState()
{
    // The splitter tells its sizes itself (takeSplitterSizes); what it
    // makes of those read is kept.
    binding.view(sp_meas, [this] {
        const QList<int> sizes{m_state.splitterUpper, m_state.splitterLower};
        if (measurementSplitter->sizes() == sizes)
            return false;
        measurementSplitter->setSizes(sizes);
        takeSplitterSizes();
        return true;
    });
    binding.view(te_commands, [this] {
        const QFont shown = te_commands->font();
        if (shown.pointSize() == m_state.editFontSize && shown.family() == QLatin1String("Courier"))
            return false;
        QFont font(QStringLiteral("Courier"));
        font.setPointSize(m_state.editFontSize);
        font.setKerning(false);
        te_commands->setFont(font);
        te_commands->setTabStopDistance(4 * QFontMetrics(font).averageCharWidth());
        return true;
    });
    binding.view(l_file, [this] {
        l_file->setText(QFileInfo(m_state.projectFile).fileName());
        l_file->setToolTip(m_state.projectFile);
        return false;
    });
    for (QToolButton* b : {pb_load, pb_save})
        binding.enabled(b, [this] { return projectButtonsEnabled; });
    binding.enabled(pb_undo, [this] { return !undoStack.isEmpty(); });
    binding.enabled(pb_redo, [this] { return !redoStack.isEmpty(); });
    binding.check(cb_readonly, content.readOnly).follow([this] { slot_readonly(0); });
    // What the user writes is the project's at once; the layout is taken
    // in config_updated.
    binding.custom(
        te_commands, [] { return false; }, [this] { content.script = te_commands->toPlainText(); },
        [this](QObject* context, const FormBinding::Notify& changed) {
            connect(te_commands, &QPlainTextEdit::textChanged, context, changed);
        });
    // A project taken goes to the editors once, and the project is then
    // what they hold. Only a load replaces what they show: a box being
    // dragged has not told its place yet.
    binding.view(w_edit, [this] {
        if (shownProject == takenProject)
            return false;
        shownProject = takenProject;
        // The editors hold the project as they take it (their line ends, the
        // panel's boxes): what was saved stays saved, and what was not stays not.
        const bool saved = !hasUnsavedChanges();
        replaceEditorText(content.script);
        content.script = lastText;
        w_edit->loadPanel(content.panel);
        w_edit->update();
        config_updated();
        if (saved)
            noteSaved();
        return true;
    });
}

void TerminalDlg::slot_resetload()
{
    m_state.scriptFolder = scriptproject::defaultScriptFolder();
    slot_load(QString());
}

void TerminalDlg::slot_load()
{
    slot_load(QString());
}

void TerminalDlg::slot_load(const QString& fileName)
{
    loadFile(fileName);
}

bool TerminalDlg::hasUnsavedChanges() const
{
    // Opened or not: text the working copy brought back may be saved nowhere else.
    QByteArray now;
    return !scriptproject::write(currentProject(), &now) || now != savedProject;
}

void TerminalDlg::noteSaved()
{
    if (!scriptproject::write(currentProject(), &savedProject))
        savedProject.clear();
}

bool TerminalDlg::mayReplaceProject(bool* saved)
{
    if (saved)
        *saved = false;
    if (!hasUnsavedChanges())
        return true;
    const QMessageBox::StandardButton answer = UiPrompter::current().message(
        boxParent(), QMessageBox::Question, tr("Script Based"),
        tr("The script has unsaved changes.\nDo you want to save them first?"),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Cancel);
    if (answer == QMessageBox::Save) {
        if (!saveProject(m_state.projectFile))
            return false;
        if (saved)
            *saved = true;
        return true;
    }
    return answer == QMessageBox::Discard;
}

QWidget* TerminalDlg::boxParent()
{
    return isVisible() ? this : nullptr;
}

bool TerminalDlg::loadFile(const QString& fileName, bool askFirst, Refusal* refusal)
{
    const auto edit = binding.edit();
    if (isRunning())
        return false;

    QString f = fileName;
    const bool chosen = f.isEmpty();
    if (chosen) {
        f = UiPrompter::current().openFileName(this, tr("Open Script Project"), m_state.scriptFolder,
                                               projectFilter() + QLatin1String(";;") + tr("Plain Script Files (*.txt)"));
        if (f.isEmpty())
            return false;
    }

    // The file is read before anything of the window changes: a refused file
    // must not become the one Save writes to, nor cost the undo history.
    Refusal ignored;
    if (!refusal)
        refusal = &ignored;
    scriptproject::Content project;
    if (!readProjectFile(f, chosen, &project, refusal))
        return false;
    // Typed work goes only with the user's word; a file refused above
    // replaces nothing, so it asks nothing.
    bool saved = false;
    if (askFirst && !mayReplaceProject(&saved))
        return false;
    // The Save may have written the very file being opened: it is shown as
    // the save left it, never as it was before.
    if (saved && !readProjectFile(f, chosen, &project, refusal))
        return false;

    undoStack.clear();
    redoStack.clear();
    lastText.clear();
    if (chosen)
        m_state.projectFile = f;
    if (!m_state.projectFile.isEmpty())
        m_state.scriptFolder = QFileInfo(m_state.projectFile).absolutePath();
    takeProject(project);
    // What a file holds is saved; the working copy's caller says otherwise.
    noteSaved();
    return true;
}

bool TerminalDlg::readProjectFile(const QString& f, bool sayWhy, scriptproject::Content* project, Refusal* refusal)
{
    // The file the user chose is named with the cause; the working copy's
    // caller decides what to say (a first start has none).
    const auto refuse = [&](const QString& cause, bool itsBytes) {
        refusal->why = cause;
        refusal->itsBytes = itsBytes;
        if (sayWhy) {
            filedoor::Failure refused;
            refused.path = f;
            refused.reason = cause;
            Tracer::traceError(refused.message(tr("The file"), tr("was not loaded")));
        }
        return false;
    };
    const bool plain = isPlainScriptName(f);
    const qint64 limit = plain ? scriptproject::kMaxPlainScriptBytes : scriptproject::kMaxProjectBytes;
    // Through the door: a FIFO or a device would hold the window until
    // something writes to it. An empty file is judged by its kind below.
    QByteArray bytes;
    filedoor::Failure failure;
    if (!filedoor::readFile(f, limit, &bytes, &failure, true)) {
        const bool itsBytes = filedoor::refusedForItsBytes(f, limit, true);
        const QFileInfo info(f);
        if (info.isFile() && info.size() > limit) {
            refusal->why = tr("it is larger than %1 bytes").arg(limit);
            refusal->itsBytes = itsBytes;
            return Tracer::traceError(tr("The file '%1' is larger than %2 bytes and was not loaded.").arg(f).arg(limit));
        }
        return refuse(failure.reason, itsBytes);
    }
    if (!plain) {
        QString why;
        if (parseProjectBytes(bytes, project, &why))
            return true;
        return refuse(why, true);
    }
    // The text alone; the read-only switch and the panels stay.
    *project = content;
    project->script = scriptproject::decodeText(bytes);
    return true;
}

bool TerminalDlg::parseProjectBytes(const QByteArray& bytes, scriptproject::Content* project, QString* why)
{
    const scriptproject::Parsed p = scriptproject::parse(bytes);
    if (!p.wellFormed && !p.otherRoot.isEmpty()) {
        Tracer::traceError(tr("Invalid content in script project file."));
        Tracer::traceError(tr("The document is <%1>, no script project.").arg(p.otherRoot));
        *why = tr("it is not a script project (its document element is <%1>)").arg(p.otherRoot);
        return false;
    }
    if (!p.wellFormed) {
        Tracer::traceError(tr("Invalid content in script project file."));
        Tracer::traceError(tr("Line %1:%2: ").arg(p.errorLine).arg(p.errorColumn) + p.errorMessage);
        *why = bytes.trimmed().isEmpty() ? tr("it is empty")
                                         : tr("it is not a script project (line %1, column %2: %3)")
                                               .arg(p.errorLine)
                                               .arg(p.errorColumn)
                                               .arg(p.errorMessage);
        return false;
    }
    if (p.version < scriptproject::kFormatVersion)
        Tracer::traceError(tr("The script you are trying to load is not compatible with this software version."));
    *project = p;
    return true;
}

void TerminalDlg::takeEmptyProject()
{
    undoStack.clear();
    redoStack.clear();
    lastText.clear();
    takeProject(scriptproject::Content());
    noteSaved();
    Tracer::traceInfo(tr("The script is the empty one of the defaults, which belongs to no file: Save asks for "
                         "a file name."));
}

void TerminalDlg::takeProject(const scriptproject::Content& project)
{
    const auto edit = binding.edit();
    content = project;
    ++takenProject;
    // As the editor's change of text would.
    sizeCheck->start();
}

const scriptproject::Content& TerminalDlg::currentProject() const
{
    return content;
}

void TerminalDlg::slot_save()
{
    slot_saveas(m_state.projectFile);
}

void TerminalDlg::slot_saveas()
{
    slot_saveas(QString());
}

void TerminalDlg::slot_saveas(const QString& fileName)
{
    saveProject(fileName);
}

bool TerminalDlg::saveProject(const QString& fileName)
{
    const auto edit = binding.edit();
    QString f = fileName;
    // A plain script is never overwritten with a project document.
    const bool ask = f.isEmpty() || m_state.projectFile.isEmpty() || isPlainScriptName(f);
    if (ask) {
        f = askSaveName(this);
        if (f.isEmpty())
            return false;
    }
    if (!saveProjectTo(f))
        return false;
    // The window names the file only once it holds the project; its
    // folder follows, as after a load, so the next start reads the same.
    if (ask) {
        m_state.projectFile = f;
        m_state.scriptFolder = QFileInfo(f).absolutePath();
    }
    noteSaved();
    return true;
}

QString TerminalDlg::askSaveName(QWidget* parent)
{
    const QString chosen =
        UiPrompter::current().saveFileName(parent, tr("Save Script Project"), m_state.projectFile, projectFilter());
    if (chosen.isEmpty())
        return QString();
    const QString f = withProjectSuffix(chosen);
    // The dialog asked about the name typed, not about this one.
    if (f != chosen && QFileInfo::exists(f)
        && !UiPrompter::current().question(
            parent, tr("Save Script Project"),
            tr("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(f).fileName())))
        return QString();
    return f;
}

bool TerminalDlg::saveProjectTo(const QString& fileName, filedoor::Failure* failure)
{
    Tracer::traceInfo(tr("Saving script project to file '") + fileName + QLatin1Char('\''));
    return writeProject(fileName, false, failure);
}

bool TerminalDlg::writeProject(const QString& fileName, bool evenOversize, filedoor::Failure* failure)
{
    filedoor::Failure ignored;
    if (!failure)
        failure = &ignored;
    failure->path = fileName;
    failure->whileWriting = false;
    QByteArray bytes;
    if (!scriptproject::write(currentProject(), &bytes)) {
        failure->reason = tr("the script holds characters a project file cannot carry");
        return Tracer::traceError(tr("Cannot write script project file '%1'.").arg(fileName));
    }
    // What could not be loaded again is not written; the file keeps its content.
    if (!evenOversize && bytes.size() > scriptproject::kMaxProjectBytes) {
        failure->reason = tr("it would be larger than the %1 bytes a project can hold").arg(scriptproject::kMaxProjectBytes);
        return Tracer::traceError(tr("The script project is larger than %2 bytes and was not saved to '%1'.")
                                      .arg(fileName)
                                      .arg(scriptproject::kMaxProjectBytes));
    }
    if (!filedoor::writeFile(fileName, bytes, failure))
        return Tracer::traceError(failure->message(tr("Cannot write script project file")));
    return true;
}
