#include "management/firmwareflashdlg.h"

#include "management/firmwareupdaterun.h"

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
    setStartControlsEnabled(startControlsOn);
    p_flash->hide();
    l_warning->hide();
    sensors.showIn(cb_sensor);
    showRecentFiles();
    // The user's text, and a text the box took into its list on Return.
    connect(cb_wmxfile, &QComboBox::currentTextChanged, this, &FirmwareFlashDlg::takeFilesFromBox);
    connect(cb_wmxfile->model(), &QAbstractItemModel::rowsInserted, this, &FirmwareFlashDlg::takeFilesFromBox);
    connect(cb_wmxfile->model(), &QAbstractItemModel::rowsRemoved, this, &FirmwareFlashDlg::takeFilesFromBox);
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
    startControlsOn = on;
    if (!hasForm())
        return;
    cb_sensor->setEnabled(on);
    pb_start->setEnabled(on);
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
    const int i = sensors.currentIndex();
    if (i < 0)
        return false;
    const SensorChoices::Choice choice = sensors.at(i);
    if (!m_device->SetSensorType(choice.type))
        return false;
    m_device->SetSerialNumber(choice.serial);
    m_device->SetSensorHost(choice.host);
    const bool fpga = !m_device->isNewGeneration();
    l_sensorfpga->setVisible(fpga);
    l_fpgalabel->setVisible(fpga);
    // What the list knows, until the sensor tells more.
    l_sensortype->setText(choice.type);
    l_sensorserial->setText(choice.serial);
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
    o->start(QThread::InheritPriority);
}

void FirmwareFlashDlg::sensorInfoRead(SensorOpening* o, bool afterUpdate)
{
    reading = nullptr;
    const SensorOpening::Details d = o->details();
    const bool aborted = o->isAborted();
    const QString type = o->type();
    const QString serial = o->serial();
    // Its thread has ended: nothing is left to wait for.
    delete o;
    const bool read = d.outcome == SensorOpening::Outcome::Read;
    if (read) {
        const QList<QLabel*> labels = {l_sensortype, l_sensorserial, l_sensorfirmware, l_sensorfpga};
        for (int i = 0; i < d.info.size() && i < labels.size(); ++i)
            labels.at(i)->setText(d.info.at(i).second);
    } else {
        l_sensorfirmware->setText(QStringLiteral("???"));
        l_sensorfpga->setText(QStringLiteral("???"));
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
    setStartControlsEnabled(true);
    p_flash->hide();
    finishRun();
}

void FirmwareFlashDlg::stop()
{
    if (reading)
        reading->abort();
    if (busy && m_run) {
        dropRun();
        busy = false;
        setStartControlsEnabled(true);
        p_flash->hide();
        l_updatestatus->setText(tr("Stopped: outcome unknown"));
        l_warning->show();
        l_sensorfirmware->setText(QStringLiteral("???"));
        l_sensorfpga->setText(QStringLiteral("???"));
        Tracer::traceWarning(tr("Firmware update stopped: whether the sensor took the new firmware is unknown. "
                                "Check its firmware version before using it."));
    }
    // An update that waited for the reading does not start any more.
    if (startPending) {
        startPending = false;
        emit stopped();
    }
    ToolWindow::stop();
}

void FirmwareFlashDlg::gui_set_sensor()
{
    // The box's choice: the user's, or the one the scan left.
    // The sensor being updated stays the device's until the run ends.
    if (busy || startPending)
        return;
    l_warning->hide();
    l_updatestatus->clear();
    if (!takeChosenSensor())
        return;
    l_sensorfirmware->clear();
    l_sensorfpga->clear();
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

void FirmwareFlashDlg::showRecentFiles()
{
    showingFiles = true;
    cb_wmxfile->clear();
    cb_wmxfile->addItems(m_state.recentFiles);
    cb_wmxfile->setCurrentIndex(recentFileIndex(m_state.currentFile));
    // A current text that is none of the files (typed by the user).
    if (cb_wmxfile->currentIndex() < 0)
        cb_wmxfile->setEditText(m_state.currentFile);
    showingFiles = false;
}

void FirmwareFlashDlg::takeFilesFromBox()
{
    if (showingFiles)
        return;
    m_state.recentFiles.clear();
    for (int i = 0; i < cb_wmxfile->count(); ++i)
        m_state.recentFiles << cb_wmxfile->itemText(i);
    m_state.currentFile = cb_wmxfile->currentText();
}

void FirmwareFlashDlg::selectFirmwareFile(const QString& path)
{
    // One rule for the list, whether the box shows it or not.
    int i = recentFileIndex(path);
    if (i < 0) {
        if (m_state.recentFiles.size() >= kMaxRecentFiles)
            m_state.recentFiles.removeFirst();
        m_state.recentFiles.append(path);
        i = m_state.recentFiles.size() - 1;
    }
    m_state.currentFile = m_state.recentFiles.at(i);
    if (hasForm())
        showRecentFiles();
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
    if (busy)
        return;
    // Asked for from the form's button.
    l_warning->hide();
    l_updatestatus->clear();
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
    if (busy)
        return;
    const QString file = m_state.currentFile;
    if (m_device->isNewGeneration() && !file.endsWith(QLatin1String(".VKU"), Qt::CaseInsensitive)) {
        Tracer::traceError(tr("Invalid firmware file. Expecting .vku file."));
        emit stopped();
        return;
    }
    if (!m_device->isNewGeneration() && !file.endsWith(QLatin1String(".WMX"), Qt::CaseInsensitive)) {
        Tracer::traceError(tr("Invalid firmware file. Expecting .wmx file."));
        emit stopped();
        return;
    }
    busy = true;
    emit started();
    setStartControlsEnabled(false);
    p_flash->show();
    l_sensorfirmware->setText(tr("Updating..."));
    l_sensorfpga->setText(tr("Updating..."));
    l_updatestatus->setText(tr("Initializing..."));
    Tracer::traceInfo(tr("Starting firmware update..."));
    l_warning->hide();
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
    if (ok || !m_run)
        return;
    dropRun();
    setStartControlsEnabled(true);
    p_flash->hide();
    l_updatestatus->setText(tr("FAILED to initialize."));
    emit stopped();
    busy = false;
}

void FirmwareFlashDlg::getFirmwareUpdState(bool ok, bool updating, int progress, const QString& text, bool timedOut)
{
    if (!m_run)
        return;
    if (!ok) {
        dropRun();
        setStartControlsEnabled(true);
        p_flash->hide();
        l_updatestatus->setText(text);
        l_warning->show();
        Tracer::traceError(text.isEmpty() ? tr("Firmware update FAILED.") : text);
        finishRun();
        return;
    }
    l_updatestatus->setText(text);
    p_flash->setValue(qBound(0, progress, 100));
    l_warning->hide();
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
        l_sensorfirmware->setText(QStringLiteral("???"));
        l_sensorfpga->setText(QStringLiteral("???"));
        l_warning->show();
        Tracer::traceError(tr("Firmware update FAILED."));
    } else {
        // The sensor tells its new builds; the run ends when they arrive.
        readSensorInfo(true);
        return;
    }
    setStartControlsEnabled(true);
    p_flash->hide();
    finishRun();
}

void FirmwareFlashDlg::finishRun()
{
    busy = false;
    emit stopped();
    repaint();
}

void FirmwareFlashDlg::abort_on_close()
{
    setStartControlsEnabled(true);
    p_flash->hide();
    l_updatestatus->setText(tr("Aborted"));
    l_warning->show();
    busy = false;
    if (!m_run)
        return;
    // The run aborts the update on its thread and says how that went.
    disconnect(m_run, nullptr, this, nullptr);
    connect(m_run, &FirmwareUpdateRun::aborted, this, [this](bool ok) {
        if (!ok)
            l_updatestatus->setText(tr("FAILED to abort."));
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
    if (!settings)
        return;
    settings->beginGroup(QStringLiteral("FirmwareFlash"));
    settingsTable().read(*settings, m_state);
    settings->endGroup();
    // The file named last, else the first.
    const int current = recentFileIndex(m_state.currentFile);
    m_state.currentFile = m_state.recentFiles.value(current < 0 ? 0 : current);
    if (hasForm())
        showRecentFiles();
}
