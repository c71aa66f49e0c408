#include "management/firmwareflashdlg.h"

#include "management/firmwareupdaterun.h"

#include "foundation/filedoor.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "resources/kvnresources.h"
#include "sensor/device/cdevicevisa.h"
#include "windowbase/sensoropening.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QSettings>

#include <iterator>

namespace {

// The status text last written to the log, for every window of the process.
QString& lastLoggedStatus()
{
    static QString text;
    return text;
}

ToolWindowProfile firmwareFlashProfile()
{
    ToolWindowProfile p;
    p.context = "FirmwareFlashDlg";
    p.name = QT_TRANSLATE_NOOP("FirmwareFlashDlg", "Update Firmware");
    p.formOnFirstShow = true;
    return p;
}

// The files up to the first empty name, as many as the box holds.
// A widget shown or hidden as the view says; a widget left as it is
// keeps what it had.
bool showVisible(QWidget* widget, bool shown)
{
    if (widget->isHidden() != shown)
        return false;
    widget->setVisible(shown);
    return true;
}

// A text of the view; an unset one leaves the form's own.
bool showText(QLabel* label, const std::optional<QString>& text)
{
    if (!text || label->text() == *text)
        return false;
    label->setText(*text);
    return true;
}

const SettingsTable<FirmwareFlashState>& settingsTable()
{
    static const SettingsTable<FirmwareFlashState> table =
        SettingsTable<FirmwareFlashState>()
            .custom(
                QStringLiteral("firmware.val%1.file"),
                [](const QSettings& s, FirmwareFlashState& st) {
                    st.recentFiles.clear();
                    for (int i = 0;; ++i) {
                        const QString file = settingsText(&s, QStringLiteral("firmware.val%1.file").arg(i));
                        if (file.isEmpty())
                            break;
                        if (st.recentFiles.size() < FirmwareFlashDlg::kMaxRecentFiles)
                            st.recentFiles << file;
                    }
                },
                [](QSettings& s, const FirmwareFlashState& st) {
                    for (int i = 0; i < st.recentFiles.size(); ++i)
                        s.setValue(QStringLiteral("firmware.val%1.file").arg(i), st.recentFiles.at(i));
                },
                [](FirmwareFlashState& st) { st.recentFiles.clear(); })
            .text(QStringLiteral("firmware.current.file"), &FirmwareFlashState::currentFile);
    return table;
}

} // namespace

FirmwareFlashDlg::FirmwareFlashDlg(QWidget* parent, Qt::WindowFlags f)
    : ToolWindow(parent, f, firmwareFlashProfile())
    , Ui_win_firmwareflash()
    , m_device(new CDeviceVisa)
{
    kvnInitResources();
    setUrlOpener(nullptr);
}

void FirmwareFlashDlg::buildForm()
{
    setupUi(this);
    connect(pb_wmxfile, &QPushButton::clicked, this, &FirmwareFlashDlg::gui_set_wmxfile);
    connect(pb_start, &QPushButton::clicked, this, &FirmwareFlashDlg::gui_start);
    connect(pb_web, &QPushButton::clicked, this, &FirmwareFlashDlg::gui_web);
    connect(cb_sensor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &FirmwareFlashDlg::gui_set_sensor);
    sensors.showIn(cb_sensor);
    for (QWidget* w : {static_cast<QWidget*>(cb_sensor), static_cast<QWidget*>(pb_start)})
        binding.enabled(w, [this] { return m_view.startOn; });
    binding.view(p_flash, [this] {
        const bool moved = p_flash->value() != m_view.progress;
        if (moved)
            p_flash->setValue(m_view.progress);
        return showVisible(p_flash, m_view.progressShown) || moved;
    });
    binding.view(l_warning, [this] { return showVisible(l_warning, m_view.warningShown); });
    const struct {
        QLabel* label;
        std::optional<QString> FirmwareRunView::*text;
    } texts[] = {{l_updatestatus, &FirmwareRunView::status},
                 {l_sensortype, &FirmwareRunView::type},
                 {l_sensorserial, &FirmwareRunView::serial},
                 {l_sensorfirmware, &FirmwareRunView::firmware},
                 {l_sensorfpga, &FirmwareRunView::fpga}};
    for (const auto& t : texts)
        binding.view(t.label, [this, t] { return showText(t.label, m_view.*t.text); });
    for (QLabel* fpga : {l_sensorfpga, static_cast<QLabel*>(l_fpgalabel)}) {
        binding.view(fpga, [this, fpga] { return m_view.fpgaShown && showVisible(fpga, *m_view.fpgaShown); });
    }
    // The user's text, and a text the box took into its list on Return.
    binding.custom(
        cb_wmxfile, [this] { return showRecentFiles(); }, [this] { takeFilesFromBox(); },
        [this](QObject* context, const FormBinding::Notify& changed) {
            connect(cb_wmxfile, &QComboBox::currentTextChanged, context, changed);
            connect(cb_wmxfile->model(), &QAbstractItemModel::rowsInserted, context, changed);
            connect(cb_wmxfile->model(), &QAbstractItemModel::rowsRemoved, context, changed);
        });
    binding.showAll();
}

FirmwareFlashDlg::~FirmwareFlashDlg()
{
    SensorOpening::releaseAll(this);
    reading = nullptr;
    // An update under way is aborted by its own thread, not waited for.
    dropRun();
    delete m_device;
}

void FirmwareFlashDlg::forgetLoggedStatusForTesting()
{
    lastLoggedStatus().clear();
}

void FirmwareFlashDlg::setUrlOpener(UrlOpener opener)
{
    m_openUrl = opener ? std::move(opener) : UrlOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
}

QString FirmwareFlashDlg::downloadPage(bool newGeneration)
{
    return newGeneration ? QStringLiteral("https://www.velda-kornish.example/support/firmware/wmx")
                         : QStringLiteral("https://www.velda-kornish.example/support/firmware/wmx-z");
}

void FirmwareFlashDlg::setStartControlsEnabled(bool on)
{
    const auto edit = binding.edit();
    m_view.startOn = on;
}

void FirmwareFlashDlg::showBuildsUnknown()
{
    m_view.firmware = QStringLiteral("???");
    m_view.fpga = QStringLiteral("???");
}

void FirmwareFlashDlg::showRunEnded()
{
    m_view.startOn = true;
    m_view.progressShown = false;
}

// ---- sensor list ----

void FirmwareFlashDlg::slot_clearSensorList()
{
    sensors.clear();
}

void FirmwareFlashDlg::slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                                      const QString&, bool)
{
    const QString text = sHost.isEmpty() ? sType + QStringLiteral("  ") + sSerial : sHost;
    sensors.add({text, sHost, sType, sSerial});
}

bool FirmwareFlashDlg::takeChosenSensor()
{
    const auto edit = binding.edit();
    const int i = sensors.currentIndex();
    if (i < 0)
        return false;
    const SensorChoices::Choice choice = sensors.at(i);
    if (!m_device->SetSensorType(choice.type))
        return false;
    m_device->SetSerialNumber(choice.serial);
    m_device->SetSensorHost(choice.host);
    m_view.fpgaShown = !m_device->isNewGeneration();
    // What the list knows, until the sensor tells more.
    m_view.type = choice.type;
    m_view.serial = choice.serial;
    return true;
}

void FirmwareFlashDlg::dropReading()
{
    ++readingCount;
    // The GUI thread does not wait: a reading cut short ends within moments.
    SensorOpening::letGo(reading);
    reading = nullptr;
}

void FirmwareFlashDlg::readSensorInfo(bool afterUpdate)
{
    dropReading();
    reading = new SensorOpening(SensorOpening::Job::Identity, m_device->getSensorName(),
                                m_device->getSerialNumber(), m_device->getHost(), this);
    SensorOpening* o = reading;
    const int count = readingCount;
    connect(o, &QThread::finished, this, [this, o, count, afterUpdate] {
        if (count == readingCount && o == reading)
            sensorInfoRead(o, afterUpdate);
    });
    o->begin();
}

void FirmwareFlashDlg::sensorInfoRead(SensorOpening* o, bool afterUpdate)
{
    const auto edit = binding.edit();
    reading = nullptr;
    const SensorOpening::Details d = o->details();
    const bool aborted = o->isAborted();
    const QString type = o->type();
    const QString serial = o->serial();
    // Its thread has ended: nothing is left to wait for.
    delete o;
    const bool read = d.outcome == SensorOpening::Outcome::Read;
    if (read) {
        std::optional<QString>* const texts[] = {&m_view.type, &m_view.serial, &m_view.firmware, &m_view.fpga};
        for (int i = 0; i < d.info.size() && i < int(std::size(texts)); ++i)
            *texts[i] = d.info.at(i).second;
    } else {
        showBuildsUnknown();
    }
    if (d.outcome == SensorOpening::Outcome::Silent)
        Tracer::traceWarning(tr("The sensor %1, %2 does not answer.").arg(type, serial));
    if (startPending) {
        startPending = false;
        startUpdate();
        return;
    }
    if (!afterUpdate)
        return;
    if (read)
        Tracer::traceInfo(tr("Firmware update finished."));
    else if (!aborted)
        Tracer::traceError(tr("Firmware update FAILED."));
    showRunEnded();
    finishRun();
}

void FirmwareFlashDlg::stop()
{
    const auto edit = binding.edit();
    if (reading)
        reading->abort();
    if (busy && m_run) {
        dropRun();
        busy = false;
        showRunEnded();
        m_view.status = tr("Stopped: outcome unknown");
        m_view.warningShown = true;
        showBuildsUnknown();
        Tracer::traceWarning(tr("Firmware update stopped: whether the sensor took the new firmware is unknown. "
                                "Check its firmware version before using it."));
    }
    // An update that waited for the reading does not start any more.
    if (startPending) {
        startPending = false;
        runEnds();
    }
    ToolWindow::stop();
}

void FirmwareFlashDlg::gui_set_sensor()
{
    const auto edit = binding.edit();
    // The box's choice: the user's, or the one the scan left.
    // The sensor being updated stays the device's until the run ends.
    if (busy || startPending)
        return;
    m_view.warningShown = false;
    m_view.status = QString();
    if (!takeChosenSensor()) {
        return;
    }
    m_view.firmware = QString();
    m_view.fpga = QString();
    readSensorInfo(false);
}

// ---- firmware file ----

void FirmwareFlashDlg::gui_set_wmxfile()
{
    const QString current = m_state.currentFile;
    const QString folder = current.isEmpty() ? QString() : QFileInfo(current).absolutePath();
    const QString filter = m_device->isNewGeneration() ? tr("WMX Firmware (*.vku)") : tr("WMX-Z Firmware (*.wmx)");
    const QString file = UiPrompter::current().openFileName(this, tr("Select firmware file"), folder, filter);
    if (!file.isEmpty())
        selectFirmwareFile(file);
}

int FirmwareFlashDlg::recentFileIndex(const QString& path) const
{
    // As the box finds a text: the whole of it, in any case.
    for (int i = 0; i < m_state.recentFiles.size(); ++i) {
        if (m_state.recentFiles.at(i).compare(path, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool FirmwareFlashDlg::showRecentFiles()
{
    QStringList listed;
    for (int i = 0; i < cb_wmxfile->count(); ++i)
        listed << cb_wmxfile->itemText(i);
    if (listed == m_state.recentFiles && cb_wmxfile->currentText() == m_state.currentFile)
        return false;
    cb_wmxfile->clear();
    cb_wmxfile->addItems(m_state.recentFiles);
    cb_wmxfile->setCurrentIndex(recentFileIndex(m_state.currentFile));
    // A current text that is none of the files (typed by the user).
    if (cb_wmxfile->currentIndex() < 0)
        cb_wmxfile->setEditText(m_state.currentFile);
    return true;
}

void FirmwareFlashDlg::takeFilesFromBox()
{
    m_state.recentFiles.clear();
    for (int i = 0; i < cb_wmxfile->count(); ++i)
        m_state.recentFiles << cb_wmxfile->itemText(i);
    m_state.currentFile = cb_wmxfile->currentText();
}

void FirmwareFlashDlg::selectFirmwareFile(const QString& path)
{
    const auto edit = binding.edit();
    // One rule for the list, whether the box shows it or not.
    int i = recentFileIndex(path);
    if (i < 0) {
        if (m_state.recentFiles.size() >= kMaxRecentFiles)
            m_state.recentFiles.removeFirst();
        m_state.recentFiles.append(path);
        i = m_state.recentFiles.size() - 1;
    }
    m_state.currentFile = m_state.recentFiles.at(i);
}

// ---- run ----

void FirmwareFlashDlg::gui_start()
{
    emit meas_req_start(0);
}

void FirmwareFlashDlg::start_req()
{
    setStartControlsEnabled(false);
}

void FirmwareFlashDlg::all_stopped()
{
    setStartControlsEnabled(true);
}

void FirmwareFlashDlg::meas_ack_start(long)
{
    const auto edit = binding.edit();
    if (busy)
        return;
    // Asked for from the form's button.
    m_view.warningShown = false;
    m_view.status = QString();
    takeChosenSensor();
    // The update opens the sensor itself: a reading of its details that
    // still holds it gives way first, and the update starts at its end.
    if (reading) {
        reading->abort();
        startPending = true;
        return;
    }
    startUpdate();
}

void FirmwareFlashDlg::startUpdate()
{
    const auto edit = binding.edit();
    if (busy)
        return;
    const QString file = m_state.currentFile;
    if (m_device->isNewGeneration() && !file.endsWith(QLatin1String(".VKU"), Qt::CaseInsensitive)) {
        Tracer::traceError(tr("Invalid firmware file. Expecting .vku file."));
        runEnds();
        return;
    }
    if (!m_device->isNewGeneration() && !file.endsWith(QLatin1String(".WMX"), Qt::CaseInsensitive)) {
        Tracer::traceError(tr("Invalid firmware file. Expecting .wmx file."));
        runEnds();
        return;
    }
    // A FIFO, a folder, an empty or an oversized file is refused here,
    // before a run starts: the form says why and the builds shown stay.
    const QString refusal = CDeviceWmxZ::firmwareFileRefusal(
        file, m_device->isNewGeneration() ? CDeviceVisa::kMaxFirmwareFileSize : filedoor::kFirmwareMax);
    if (!refusal.isEmpty()) {
        Tracer::traceError(refusal);
        m_view.status = refusal;
        runEnds();
        return;
    }
    runBegins();
    m_view.startOn = false;
    m_view.progressShown = true;
    firmwareBefore = m_view.firmware;
    fpgaBefore = m_view.fpga;
    m_view.firmware = tr("Updating...");
    m_view.fpga = tr("Updating...");
    m_view.status = tr("Initializing...");
    m_view.warningShown = false;
    Tracer::traceInfo(tr("Starting firmware update..."));
    m_run = new FirmwareUpdateRun(m_device->getSensorName(), m_device->getSerialNumber(), m_device->getHost(), file,
                                  kPollIntervalMs);
    connect(m_run, &FirmwareUpdateRun::initialised, this, &FirmwareFlashDlg::updateInitialised);
    connect(m_run, &FirmwareUpdateRun::polled, this, &FirmwareFlashDlg::getFirmwareUpdState);
    m_run->start(QThread::InheritPriority);
}

void FirmwareFlashDlg::dropRun()
{
    FirmwareUpdateRun::letGo(m_run);
    m_run = nullptr;
}

void FirmwareFlashDlg::updateInitialised(bool ok)
{
    const auto edit = binding.edit();
    if (ok || !m_run)
        return;
    dropRun();
    showRunEnded();
    // Builds never read show as the form has them before a reading.
    const QString unread = QStringLiteral("---");
    m_view.firmware = firmwareBefore.value_or(unread);
    m_view.fpga = fpgaBefore.value_or(unread);
    m_view.status = tr("FAILED to initialize.");
    runEnds();
}

void FirmwareFlashDlg::getFirmwareUpdState(bool ok, bool updating, int progress, const QString& text, bool timedOut)
{
    const auto edit = binding.edit();
    if (!m_run)
        return;
    if (!ok) {
        dropRun();
        showRunEnded();
        m_view.status = text;
        m_view.warningShown = true;
        Tracer::traceError(text.isEmpty() ? tr("Firmware update FAILED.") : text);
        finishRun();
        return;
    }
    m_view.status = text;
    m_view.progress = qBound(0, progress, 100);
    m_view.warningShown = false;
    if (text != lastLoggedStatus()) {
        lastLoggedStatus() = text;
        Tracer::traceInfo(text);
    }
    if (updating)
        return;
    // The run has aborted and cleaned up the update on its side.
    dropRun();
    if (timedOut) {
        // A sensor that did not restart as it should is no finished update,
        // even when it still answers.
        showBuildsUnknown();
        m_view.warningShown = true;
        Tracer::traceError(tr("Firmware update FAILED."));
    } else {
        // The sensor tells its new builds; the run ends when they arrive.
        readSensorInfo(true);
        return;
    }
    showRunEnded();
    finishRun();
}

void FirmwareFlashDlg::finishRun()
{
    runEnds();
    repaint();
}

void FirmwareFlashDlg::abort_on_close()
{
    const auto edit = binding.edit();
    showRunEnded();
    m_view.status = tr("Aborted");
    m_view.warningShown = true;
    busy = false;
    if (!m_run)
        return;
    // The run aborts the update on its thread and says how that went.
    disconnect(m_run, nullptr, this, nullptr);
    connect(m_run, &FirmwareUpdateRun::aborted, this, [this](bool ok) {
        if (!ok)
            binding.set(m_view.status, tr("FAILED to abort."));
    });
    FirmwareUpdateRun* run = m_run;
    m_run = nullptr;
    run->requestAbort();
    connect(run, &QThread::finished, run, &QObject::deleteLater);
}

void FirmwareFlashDlg::gui_web()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_openUrl(QUrl(downloadPage(m_device->isNewGeneration())));
    QApplication::restoreOverrideCursor();
}

// ---- settings ----

void FirmwareFlashDlg::writeSettings(QSettings* settings)
{
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("FirmwareFlash"));
    settingsTable().write(*settings, m_state);
    settings->endGroup();
}

void FirmwareFlashDlg::readSettings(QSettings* settings)
{
    const auto edit = binding.edit();
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("FirmwareFlash"));
    settingsTable().read(*settings, m_state);
    settings->endGroup();
    // The file named last, chosen or typed (in the list's spelling when it
    // is listed); without one, the first.
    const int current = recentFileIndex(m_state.currentFile);
    if (current >= 0)
        m_state.currentFile = m_state.recentFiles.at(current);
    else if (m_state.currentFile.isEmpty())
        m_state.currentFile = m_state.recentFiles.value(0);
}
