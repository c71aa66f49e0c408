/*
 * Lets the user read a sensor's calibration set into calData, edit its profiles and write it back.
 * Slots change calData first and m_view after it; binding then carries m_view to the widgets and
 * brings user input back into m_view. Transfers are asked for with meas_req_start and carried out
 * in meas_ack_start, which runs them on a pool thread behind the overlay while a local event loop
 * keeps the window answering. The edit slots act on currentProfile, which slotSelProfile sets and
 * checkProfile tests against the set's device count. Edits stay in calData until a write, and a
 * write goes ahead only once a backup file has been saved.
 */
#include "management/sparadlg.h"

#include "management/qtwmxcaldata.h"
#include "management/sparaviewerdlg.h"

// The overlay's form; named here so that this area generates it too.
#include "ui_wscan.h"

#include "displays/cwidgetbase.h"
#include "foundation/settingsfile.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "windowbase/scanwidget.h"
#include "resources/kvnresources.h"
#include "sensor/records/csensordb.h"
#include "sensor/visa/visadevice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QValidator>
#include <QVBoxLayout>
#include <QMdiSubWindow>
#include <QSettings>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// Limit for a sensor name or serial in a backup path. Both appear in the file name too, which
// therefore stays within 15 + 1 + 64 + 1 + 64 + 4 = 149 characters, time stamp and suffix
// included.
constexpr int kMaxComponentLength = 64;

const char* const kBoxTitle = "V&K Korvane";

// Watts -> the dBm the window shows.
double shownDbm(double watt)
{
    // The small offset keeps the logarithm finite: 0 W shows as -290 dBm rather than minus
    // infinity. 0.001 W gives 0 dBm, and a negative power counts by its magnitude.
    return 10.0 * std::log10(std::fabs(watt) + 1e-32) + 30.0;
}

// Linear magnitude -> attenuation in dB.
double attenuationDb(double magnitude)
{
    // A magnitude of 0.1 gives 20 dB and 1 gives 0 dB. Zero gives a finite 640 dB because of the
    // offset.
    return 20.0 * std::log10(1.0 / (std::fabs(magnitude) + 1e-32));
}

// trunc(value + 0.5) as an int, as the limit derivation rounds.
int truncPlusHalf(double value)
{
    // Limiting the value before the cast matters, as converting a double beyond the range of int
    // is undefined. Truncation goes towards zero, so 2.5 becomes 3 but -1.7 becomes -1.
    return int(std::trunc(std::max(-1e6, std::min(1e6, value + 0.5))));
}

// A value shown even when the field was emptied since it last showed it;
// none empties it.
bool showNumber(QtNumericEdit* field, const std::optional<double>& value)
{
    if (!value) {
        if (field->text().isEmpty())
            return false;
        field->setText(QString());
        return true;
    }
    // The text to expect is that of the nearest value the field can hold: with limits of -200 and
    // 200, the -290 dBm of zero watts is compared as -200.
    const QString text = field->formatValue(std::max(field->minimum(), std::min(field->maximum(), *value)));
    if (QtNumericEdit::isEqual(field->doubleValue(), *value) && field->text() == text)
        return false;
    field->setVal(*value);
    // Covers a field whose text does not follow setVal, such as one emptied by the user while its
    // number stayed the same.
    if (field->text() != text)
        field->setText(text);
    return true;
}

// Returns whether the label had to change, the same answer the other view functions in bindForm
// give to binding.
bool showText(QLabel* label, const QString& text)
{
    if (label->text() == text)
        return false;
    label->setText(text);
    return true;
}

// A finite value into the view; another leaves what it shows.
void takeDbm(std::optional<double>& shown, double value)
{
    if (std::isfinite(value))
        shown = value;
}

// A sensor information value in dBm: "... dBm" as it stands, otherwise
// watts; 0 when missing or not a number.
double infoDbm(CDeviceVisa& device, const char* key)
{
    // A missing key ends here with 0, the same result as unreadable text, so a caller cannot tell
    // either from a true 0 dBm.
    QString text;
    if (!device.device_read_info(QLatin1String(key), &text))
        return 0;
    QString number = text.trimmed();
    // The unit decides the scale: "-30 dBm" loses its last three characters and gives -30, while a
    // bare "0.001" is taken as watts and gives 0 dBm.
    const bool dbm = number.endsWith(QLatin1String("dBm"), Qt::CaseInsensitive);
    if (dbm)
        number.chop(3);
    bool ok = false;
    const double value = number.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return 0;
    return dbm ? value : shownDbm(value);
}

QString orNotAvailable(const QString& text)
{
    return text.isEmpty() ? QObject::tr("N/A") : text;
}

// Takes only a mnemonic the set stores as it is; the last refusal is kept
// for the line under the field.
class MnemonicValidator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& text, int&) const override
    {
        // Invalid, unlike Intermediate, makes the line edit drop the key or paste and emit
        // inputRejected. The reason is stored before returning so that the handler in buildForm
        // can show it.
        const QString why = QtWmxCalData::mnemonicRefusal(text);
        if (why.isEmpty())
            return Acceptable;
        refusal = why;
        return Invalid;
    }
    // Mutable because validate is const but has to record the reason. Accepted text does not clear
    // it.
    mutable QString refusal;
};

ToolWindowProfile sParaProfile()
{
    ToolWindowProfile p;
    p.context = "SParaDlg";
    p.name = QT_TRANSLATE_NOOP("SParaDlg", "S-Parameter");
    // Its start is its own; a stop has nothing to end.
    p.quietStartStop = true;
    p.formOnFirstShow = true;
    return p;
}

} // namespace

SParaDlg::SParaDlg(QWidget* parent, Qt::WindowFlags f)
    : ToolWindow(parent, f, sParaProfile())
    , Ui_DlgSPara()
{
    kvnInitResources();
    // The data set talks to the sensor through this window's visa, so selecting a sensor in
    // gui_set_sensor also decides where calData reads and writes.
    calData = new QtWmxCalData(&visa, this);
}

void SParaDlg::buildForm()
{
    // The widgets exist only from here on, so the connections, the validator and the note must
    // follow, and bindForm comes after them because it binds l_mnemonicNote as well.
    setupUi(this);
    for (QtNumericEdit* field : {le_pmin, le_pmax}) {
        field->setupDecibel(-200, 200, 0, 2);
        field->setUnit(QStringLiteral("dBm"));
        sayFieldLines(field);
    }
    connect(cb_sensor, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SParaDlg::gui_set_sensor);
    connect(pb_init, &QPushButton::clicked, this, &SParaDlg::slotInitFromSensor);
    connect(pb_update, &QPushButton::clicked, this, &SParaDlg::slotWriteToSensor);
    connect(pb_restore, &QPushButton::clicked, this, &SParaDlg::slotLoadBackup);
    connect(pb_new, &QPushButton::clicked, this, &SParaDlg::slotNewProfile);
    connect(pb_remove, &QPushButton::clicked, this, &SParaDlg::slotRemoveProfile);
    connect(pb_load, &QPushButton::clicked, this, &SParaDlg::slotReadS2P);
    connect(pb_save, &QPushButton::clicked, this, &SParaDlg::slotWriteS2P);
    connect(pb_view, &QPushButton::clicked, this, &SParaDlg::slotViewS2P);
    sensors.showIn(cb_sensor);
    // A key or a paste the sensor could not store as it is shown is refused
    // as it is typed, and a line under the field says why.
    auto* validator = new MnemonicValidator(le_mnemonic);
    le_mnemonic->setValidator(validator);
    l_mnemonicNote = new QLabel(le_mnemonic->parentWidget());
    l_mnemonicNote->setObjectName(QStringLiteral("l_mnemonicNote"));
    l_mnemonicNote->setWordWrap(true);
    l_mnemonicNote->setStyleSheet(QStringLiteral("color: #b00000;"));
    l_mnemonicNote->hide();
    // The field and its note share one grid cell through a vertical box, so the rest of the form
    // needs no new row. Under a layout of another kind the field stays where it is and the note
    // gets no place in a layout.
    if (auto* grid = qobject_cast<QGridLayout*>(le_mnemonic->parentWidget()->layout())) {
        int row = 0, column = 0, rows = 0, columns = 0;
        // The position and spans have to be fetched before removeWidget, after which the grid no
        // longer knows the field.
        grid->getItemPosition(grid->indexOf(le_mnemonic), &row, &column, &rows, &columns);
        auto* cell = new QVBoxLayout;
        cell->setContentsMargins(0, 0, 0, 0);
        grid->removeWidget(le_mnemonic);
        cell->addWidget(le_mnemonic);
        cell->addWidget(l_mnemonicNote);
        grid->addLayout(cell, row, column, rows, columns);
    }
    connect(le_mnemonic, &QLineEdit::inputRejected, this, [this, validator] {
        // Without a stored reason the validator has refused nothing so far, so the rejection came
        // from elsewhere and there is nothing to explain.
        if (validator->refusal.isEmpty())
            return;
        // View changes are made while such an edit object lives, and the widgets follow when it
        // ends. Its scope therefore decides when the user sees them.
        const auto edit = binding.edit();
        m_view.mnemonicNote = tr("Not taken: %1.").arg(validator->refusal);
    });
    bindForm();
    overlay = new ScanWidget(this);
}

void SParaDlg::bindForm()
{
    using C = SParaView::Control;
    const auto offered = [this](C c) { return [this, c] { return isOffered(c); }; };
    // For widgets that have only their enabled state bound: there is no content to bring up to
    // date, so no change is reported.
    const auto nothing = [] { return false; };
    const struct {
        QWidget* widget;
        C control;
    } buttons[] = {{cb_sensor, C::Sensor}, {pb_init, C::Init}, {pb_restore, C::Restore}, {pb_new, C::New},
                   {pb_remove, C::Remove}, {pb_load, C::Load},       {pb_save, C::Save},       {pb_view, C::View}};
    for (const auto& b : buttons)
        binding.view(b.widget, nothing).enabledWhen(offered(b.control));
    binding
        .view(pb_update, [this] {
            // The icon marks edits not yet written to the sensor. The two flags differ when the
            // button is already right: no icon and no edits, or an icon with edits.
            if (pb_update->icon().isNull() != m_view.modified)
                return false;
            pb_update->setIcon(m_view.modified ? QIcon(QStringLiteral(":/32points/warning1.png")) : QIcon());
            return true;
        })
        .enabledWhen(offered(C::Update));

    // The set's profiles; a pick shows the profile.
    binding
        .custom(
            cb_profile,
            [this] {
                bool changed = false;
                // A different count rebuilds the list, otherwise only the entries that differ are
                // rewritten, so renaming a profile leaves the selection alone.
                if (cb_profile->count() != m_view.profiles.size()) {
                    cb_profile->clear();
                    cb_profile->addItems(m_view.profiles);
                    changed = true;
                }
                for (int i = 0; i < m_view.profiles.size(); ++i) {
                    if (cb_profile->itemText(i) != m_view.profiles.at(i)) {
                        cb_profile->setItemText(i, m_view.profiles.at(i));
                        changed = true;
                    }
                }
                // Comes last because clearing and refilling the box moves its current index.
                if (cb_profile->currentIndex() != m_view.profile) {
                    cb_profile->setCurrentIndex(m_view.profile);
                    changed = true;
                }
                return changed;
            },
            [this] { m_view.profile = cb_profile->currentIndex(); },
            [this](QObject* context, const FormBinding::Notify& changed) {
                connect(cb_profile, QOverload<int>::of(&QComboBox::currentIndexChanged), context, changed);
            })
        .enabledWhen(offered(C::Profile))
        .edited([this] { slotSelProfile(); });

    // The profile's own values, each written into the set as it is edited.
    binding.text(le_mnemonic, m_view.mnemonic)
        .enabledWhen(offered(C::Mnemonic))
        .edited([this] { slotUpdateMnemonic(m_view.mnemonic); });
    binding.view(l_mnemonicNote, [this] {
        const bool shown = !m_view.mnemonicNote.isEmpty();
        // isVisibleTo tells whether the note would show with the window open. isVisible would be
        // false in a hidden window and make a shown note look changed each time.
        if (l_mnemonicNote->text() == m_view.mnemonicNote && l_mnemonicNote->isVisibleTo(this) == shown)
            return false;
        l_mnemonicNote->setText(m_view.mnemonicNote);
        l_mnemonicNote->setVisible(shown);
        // While the line shows, the caption keeps to the top, beside the field.
        if (QLayout* grid = lc_mnemonic->parentWidget()->layout())
            grid->setAlignment(lc_mnemonic, shown ? Qt::AlignTop : Qt::Alignment());
        return true;
    });
    // Member pointers let one loop bind both limits, which differ only in field, view value,
    // control and update slot.
    const struct {
        QtNumericEdit* field;
        std::optional<double> SParaView::*value;
        C control;
        void (SParaDlg::*update)(double);
    } limits[] = {{le_pmin, &SParaView::minDbm, C::PMin, &SParaDlg::slotUpdatePMin},
                  {le_pmax, &SParaView::maxDbm, C::PMax, &SParaDlg::slotUpdatePMax}};
    // The lambdas copy the entry, since the table is local and gone when they run. Reading back
    // fills the optional from the field, which is what allows the edited handler to dereference
    // it.
    for (const auto& l : limits) {
        binding
            .custom(
                l.field, [this, l] { return showNumber(l.field, m_view.*l.value); },
                [this, l] { m_view.*l.value = l.field->doubleValue(); },
                [l](QObject* context, const FormBinding::Notify& changed) {
                    connect(l.field, &QtNumericEdit::valueUpdated, context, changed);
                })
            .enabledWhen(offered(l.control))
            .edited([this, l] { (this->*l.update)(*(m_view.*l.value)); });
    }
    binding.check(cb_active, m_view.active).enabledWhen(offered(C::Active)).edited([this] { slotActProfile(); });
    binding.check(cb_locked, m_view.locked).enabledWhen(offered(C::Locked)).edited([this] { slotLocked(); });
    binding.check(cb_user, m_view.user).enabledWhen(offered(C::User)).edited([this] { slotUser(); });
    binding.view(cb_user, [this] {
        // Until a usable sensor has been selected the value is unset and the box stays as the form
        // built it. After that, isHidden differing from the wanted visibility means the box is
        // already right.
        if (!m_view.userBoxShown || cb_user->isHidden() != *m_view.userBoxShown)
            return false;
        cb_user->setVisible(*m_view.userBoxShown);
        return true;
    });
    const struct {
        QLabel* label;
        QString SParaView::*text;
    } texts[] = {{le_freq, &SParaView::frequencies},
                 {le_s21, &SParaView::s21},
                 {le_callab, &SParaView::calLab},
                 {le_contact, &SParaView::contact},
                 {le_date, &SParaView::date}};
    for (const auto& t : texts)
        binding.view(t.label, [this, t] { return showText(t.label, m_view.*t.text); });
    // Has to follow the last binding, so that the first display covers all of them.
    binding.showAll();
}

SParaDlg::~SParaDlg()
{
    // The viewer is created without a parent, so nothing else would delete it.
    delete viewer;
    delete overlay;
    // Done by hand because calData keeps a pointer to visa. As a child object it would otherwise
    // live until the QObject destructor, when the members of the derived classes are already gone.
    delete calData;
    calData = nullptr;
}

// Replaces the current time in backup file names. An empty function brings the system clock back,
// as createBackup tests for one.
void SParaDlg::setBackupClock(std::function<QDateTime()> clock)
{
    backupClock = std::move(clock);
}

// ---- form states ----

void SParaDlg::offer(SParaView::Control control, bool on)
{
    // One bit of the mask per control; the enabledWhen conditions in bindForm look at it through
    // isOffered.
    if (on)
        m_view.offered |= SParaView::bit(control);
    else
        m_view.offered &= ~SParaView::bit(control);
}

void SParaDlg::setAllControlsEnabled(bool on)
{
    const auto edit = binding.edit();
    m_view.offered = on ? SParaView::kAll : 0;
}

void SParaDlg::resetForm()
{
    // With -1 checkProfile fails, so the edit slots cannot reach calData, whose contents are left
    // alone here.
    currentProfile = -1;
    lastBackupPath.clear();
    sensorUsable = true;
    clearView();
}

void SParaDlg::showSensorControls()
{
    const auto edit = binding.edit();
    // Only withdraws the two buttons and does not give them back, so it relies on a preceding
    // resetForm for the usual state.
    if (!sensorUsable) {
        offer(SParaView::Init, false);
        offer(SParaView::Restore, false);
    }
}

void SParaDlg::clearView()
{
    const auto edit = binding.edit();
    // Whether the user box shows depends on the selected sensor and not on the loaded set, so it
    // outlives the clearing.
    const std::optional<bool> userBox = m_view.userBoxShown;
    m_view = SParaView();
    m_view.userBoxShown = userBox;
}

void SParaDlg::enterDataRead(bool withUpdate)
{
    const auto edit = binding.edit();
    using C = SParaView;
    // The state with a set loaded but no profile shown: controls that act on a profile stay off.
    // The profile list must be filled beforehand, as its emptiness decides whether a pick is
    // offered.
    m_view.offered = C::bit(C::Sensor) | C::bit(C::Init) | C::bit(C::Restore) | C::bit(C::New);
    offer(C::Profile, !m_view.profiles.isEmpty());
    offer(C::Update, withUpdate);
    currentProfile = -1;
    m_view.modified = false;
}

void SParaDlg::enterProfileShown()
{
    const auto edit = binding.edit();
    // Looking at a profile changes nothing, so Update keeps whatever state it had before the mask
    // is replaced.
    const bool update = isOffered(SParaView::Update);
    m_view.offered = SParaView::kAll;
    offer(SParaView::Update, update);
    offer(SParaView::User, visa.isNewGeneration());
}

void SParaDlg::enterModified()
{
    const auto edit = binding.edit();
    // The full mask includes Update, which makes the edit writable. Callers that also redisplay
    // the profile do that first and call this afterwards.
    m_view.offered = SParaView::kAll;
    offer(SParaView::User, visa.isNewGeneration());
    m_view.modified = true;
}

// ---- sensor selector ----

void SParaDlg::slot_clearSensorList()
{
    const int i = sensors.currentIndex();
    // The selection is noted before the list is emptied so that slot_scan_finished can find the
    // sensor again. With nothing selected the earlier note stays valid.
    if (i >= 0) {
        const SensorChoices::Choice c = sensors.at(i);
        rememberedHost = c.host;
        rememberedType = c.type;
        rememberedSerial = c.serial;
    }
    sensors.clear();
}

void SParaDlg::slot_addSensor(const QString& sType, const QString& sSerial, const QString& sHost,
                              const QString& sAlias, bool)
{
    sensors.add({formatSensorName(sType, sSerial, sHost, sAlias), sHost, sType, sSerial});
}

void SParaDlg::slot_scan_finished()
{
    int found = -1;
    for (int i = 0; i < sensors.count() && found < 0; ++i) {
        const SensorChoices::Choice c = sensors.at(i);
        // A remembered host decides alone; type and serial are compared only when there was none.
        // The loop ends at the first match.
        if (!rememberedHost.isEmpty()) {
            if (c.host == rememberedHost)
                found = i;
        } else if (c.type == rememberedType && c.serial == rememberedSerial) {
            found = i;
        }
    }
    // Falls back to the first sensor when the remembered one is gone, and to -1 for an empty list.
    sensors.select(found >= 0 ? found : (sensors.count() > 0 ? 0 : -1));
    resetForm();
    // Called outright so that the sensor is set up even if selecting it brought no change of
    // index.
    gui_set_sensor(sensors.currentIndex());
}

void SParaDlg::gui_set_sensor(int)
{
    resetForm();
    // Lets the emptied form appear before the sensor is looked at. The index is read afterwards
    // because the handled events may have changed the selection.
    QCoreApplication::processEvents();
    const int i = sensors.currentIndex();
    if (i < 0)
        return;
    const SensorChoices::Choice c = sensors.at(i);
    // A refused type leaves the form in its reset state, and serial and host are not passed on.
    if (!visa.SetSensorType(c.type))
        return;
    visa.SetSerialNumber(c.serial);
    visa.SetSensorHost(c.host);
    // Reading and restoring are withdrawn for an unknown type and for an SQM sensor;
    // showSensorControls acts on this flag.
    sensorUsable = visa.isKnownSensorType() && !visa.isSQMSensor();
    if (sensorUsable)
        m_view.userBoxShown = visa.isNewGeneration();
    showSensorControls();
}

// ---- runs under the main window's lock ----

void SParaDlg::slotInitFromSensor()
{
    emit meas_req_start(ReadFromSensor);
}

void SParaDlg::slotWriteToSensor()
{
    // A write that is asked for but not made gives the form back as it was.
    offeredBeforeWrite = m_view.offered;
    // The answer must reach meas_ack_start before emit returns, because the saved mask is dropped
    // on the next line. A queued connection would leave writeOperation with nothing to give back.
    emit meas_req_start(WriteToSensor);
    offeredBeforeWrite.reset();
}

void SParaDlg::start_req()
{
    // Another window's run holds the controls until the next reset.
    setAllControlsEnabled(false);
}

void SParaDlg::start()
{
    // A run counts as another window's until meas_ack_start claims it; all_stopped then tests the
    // flag and clears it for the next run.
    ownOperation = false;
}

void SParaDlg::all_stopped()
{
    // The reset after another window's operation (the sensor scan is one)
    // checks the selected sensor again, as a new selection does: a bare
    // reset offered "Initialize from Sensor" for a frequency-selective one.
    if (!ownOperation)
        gui_set_sensor(sensors.currentIndex());
    ownOperation = false;
}

void SParaDlg::abort_on_close()
{
    const auto edit = binding.edit();
    offer(SParaView::Sensor, true);
    // Left set, it would make meas_ack_start ignore later requests.
    busy = false;
}

void SParaDlg::meas_ack_start(long lVal)
{
    // The event loop in runTask keeps delivering signals during a transfer, so a second request
    // can arrive here and has to be dropped.
    if (busy)
        return;
    // Asked for from the form's buttons.
    ownOperation = true;
    runBegins();
    bool refresh = false;
    if (!calData)
        resetForm();
    else if (lVal == ReadFromSensor)
        readOperation();
    else if (lVal == WriteToSensor)
        refresh = writeOperation();
    else if (lVal == ReadForBackup && pendingBackup)
        loadBackupOperation(*pendingBackup);
    else
        resetForm();
    runEnds();
    // Emitted after runEnds so that receivers find this run finished. It follows a failed write as
    // well as a good one.
    if (refresh)
        emit refreshSensor();
}

bool SParaDlg::runTask(const QString& text, bool (QtWmxCalData::*operation)())
{
    overlay->showOverlay(text);
    // An abort left by a Stop during the last transfer must not cut this one.
    visa.clearIoAbort();
    // Set for reads only; abortRead looks at it to decide whether the transfer may be cut.
    readRunning = operation == &QtWmxCalData::readFromSensor;
    // The window keeps answering while the task, never this thread, waits
    // for the sensor.
    QFutureWatcher<bool> watcher;
    QEventLoop loop;
    // Connected before the future is set, so that even a task that ends at once cannot finish
    // unnoticed.
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    // The pool thread works on calData while this thread handles events. Callers therefore turn
    // the controls off first, which keeps the edit slots away from the set until the result is in.
    watcher.setFuture(QtConcurrent::run(calData, operation));
    if (!watcher.isFinished())
        loop.exec();
    readRunning = false;
    overlay->hideOverlay();
    return watcher.result();
}

void SParaDlg::abortRead()
{
    // A write is left to end: cut short it would leave the sensor with half
    // a calibration block.
    if (readRunning)
        visa.abortIo();
}

void SParaDlg::stop()
{
    abortRead();
    ToolWindow::stop();
}

void SParaDlg::readOperation()
{
    setAllControlsEnabled(false);
    if (!runTask(tr("Reading Data.\n Please wait..."), &QtWmxCalData::readFromSensor)) {
        // A failed read leaves no profile on screen, so nothing can be edited on the strength of
        // an incomplete transfer.
        resetForm();
        Tracer::traceError(tr("Could not read calibration data set from sensor."));
        return;
    }
    // The order counts: enterDataRead looks at the filled list and sets currentProfile to -1, then
    // slotSelProfile shows the first profile and sets the index again. Update stays off, as the
    // set is what the sensor holds.
    fillProfileList();
    enterDataRead(false);
    slotSelProfile();
}

bool SParaDlg::writeOperation()
{
    // Used on both ways out before the transfer, a declined question and a failed backup, where
    // the form must offer what it did before the button was pressed.
    const auto giveBack = [this] {
        if (offeredBeforeWrite)
            binding.set(m_view.offered, *offeredBeforeWrite);
    };
    const QMessageBox::StandardButton answer = UiPrompter::current().message(
        this, QMessageBox::Question, QLatin1String(kBoxTitle),
        tr("Updating the calibration data block\nmay take up to 60 seconds. Do not interrupt\nthis procedure. In "
           "case of failure please\nretry or restore the data from a backup copy\nthat will be created on your "
           "hard drive.\n\nContinue?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton);
    if (answer == QMessageBox::No) {
        giveBack();
        return false;
    }
    // Comes before the transfer because a broken write can only be undone from this file. It also
    // sets lastBackupPath, which the failure box names.
    if (!createBackup()) {
        Tracer::traceError(tr("The backup file could not be created."));
        giveBack();
        return false;
    }
    setAllControlsEnabled(false);
    const bool written = runTask(tr("Writing Data.\n Please wait..."), &QtWmxCalData::writeToSensor);
    {
        // The form shows the outcome before the box about it.
        const auto edit = binding.edit();
        enterProfileShown();
        offer(SParaView::Update, false);
        // After a failed write the flag stays set, and with it the warning icon.
        if (written)
            m_view.modified = false;
    }
    if (!written) {
        UiPrompter::current().critical(this, QLatin1String(kBoxTitle),
                                       tr("The calibration data set\nwas not properly written to the sensor.\n\n"
                                          "Please retry or restore the previously saved\ndata from the backup "
                                          "file: \n")
                                           + lastBackupPath);
    }
    // True means that a transfer was tried, not that it succeeded; meas_ack_start then emits
    // refreshSensor.
    return true;
}

// ---- backups ----

QString SParaDlg::safePathComponent(const QString& name)
{
    static const QString refused = QStringLiteral("/\\<>:\"|?*");
    QString out;
    out.reserve(name.size());
    for (const QChar c : name) {
        const ushort u = c.unicode();
        // Covers the control characters below 0x20, DELETE, and the range 0x80 to 0x9F.
        const bool control = u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0);
        // Replacing rather than dropping keeps the length and the position of the other
        // characters: "AB/1:2" becomes "AB_1_2".
        out.append(control || refused.contains(c) ? QLatin1Char('_') : c);
    }
    out.truncate(kMaxComponentLength);
    // Tested after cutting to length. An empty part would make a folder level vanish, and "." or
    // ".." would point to another folder.
    if (out.isEmpty() || out == QLatin1String(".") || out == QLatin1String(".."))
        return QStringLiteral("unnamed");
    return out;
}

QString SParaDlg::backupFilePath(const QString& backupDir, const QString& sensor, const QString& serial,
                                 const QDateTime& when)
{
    const QString name = safePathComponent(sensor);
    const QString number = safePathComponent(serial);
    // backupDir must end in a separator. Sensor A1 with serial 100 gives A1/100/ below it, then
    // the time stamp followed by _A1_100.cal. The stamp sorts by time but resolves only seconds,
    // so two backups of one sensor within a second share a name.
    return backupDir + name + QLatin1Char('/') + number + QLatin1Char('/')
        + when.toString(QStringLiteral("yyyyMMdd_hhmmss")) + QLatin1Char('_') + name + QLatin1Char('_') + number
        + QStringLiteral(".cal");
}

QString SParaDlg::backupDirectory()
{
    QString dir = SettingsFile::userFolder(QStringLiteral("Velda-Kornish/Korvane"));
    // The folder must exist before the next step, because canonicalFilePath returns an empty
    // string for a missing one. In that case the plain path is kept.
    QDir().mkpath(dir);
    const QString canonical = QFileInfo(dir).canonicalFilePath();
    if (!canonical.isEmpty())
        dir = canonical;
    if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\')))
        dir += QLatin1Char('/');
    return dir + QStringLiteral("WmxzCalDataBackup/");
}

bool SParaDlg::createBackup()
{
    const QString root = backupDirectory();
    const QDateTime now = backupClock ? backupClock() : QDateTime::currentDateTime();
    const QString path = backupFilePath(root, calData->getSensorName(), calData->getSerialNumber(), now);
    const QString folder = QFileInfo(path).absolutePath();
    // cleanPath strips the closing separator, so it is added again: without it a sibling folder
    // whose name merely begins like the root's would pass. The folder is created only once the
    // path is known to lie below the root.
    if (!QDir::cleanPath(path).startsWith(QDir::cleanPath(root) + QLatin1Char('/')) || !QDir().mkpath(folder))
        return Tracer::traceError(tr("Cannot create backup directory."));
    lastBackupPath = path;
    // With true the raw block is asked for, the data as last read from the sensor, so the file can
    // undo edits made since.
    if (!calData->backupToFile(path, true))
        return Tracer::traceError(tr("Cannot save calibration data to mass storage."));
    return true;
}

void SParaDlg::slotLoadBackup()
{
    if (!calData)
        return;
    const QString file = UiPrompter::current().openFileName(this, tr("Load Backup File"), backupDirectory(),
                                                            tr(".cal File (*.cal)"));
    if (file.isEmpty())
        return;
    // The file is read and checked before anything changes: a refused one
    // leaves the profiles on screen and the set behind them as they were.
    QtWmxCalData::Backup backup;
    if (!calData->readBackup(file, &backup)) {
        Tracer::traceError(tr("Cannot read .cal file content."));
        sayFileFailure(tr("Cannot read .cal file content."));
        return;
    }
    if (!backupMatchesSensor(backup))
        return;
    // The sensor is read first, so the request waits its turn like any run.
    pendingBackup = backup;
    // As with a write, the run must take place within emit: pendingBackup holds the checked file
    // only until the next line. If the request is not granted, the backup is simply dropped.
    emit meas_req_start(ReadForBackup);
    pendingBackup.reset();
}

bool SParaDlg::backupMatchesSensor(const QtWmxCalData::Backup& backup)
{
    const QString selectedName = visa.getSensorName();
    // Model and serial are compared as exact text, so a serial of "0123" does not match "123". The
    // model goes first, and only the first mismatch is reported.
    if (selectedName != backup.sensorName) {
        UiPrompter::current().critical(this, QLatin1String(kBoxTitle),
                                       tr("The calibration data set\ndoes not match the selected sensor model.\n\n"
                                          "Selected = %1\nBackup File = %2")
                                           .arg(selectedName, backup.sensorName));
        return false;
    }
    const QString selectedSerial = visa.getSerialNumber();
    if (selectedSerial != backup.serialNumber) {
        UiPrompter::current().critical(this, QLatin1String(kBoxTitle),
                                       tr("The calibration data set\ndoes not match the selected sensor serial.\n\n"
                                          "Selected = %1\nBackup File = %2")
                                           .arg(selectedSerial, backup.serialNumber));
        return false;
    }
    return true;
}

void SParaDlg::loadBackupOperation(const QtWmxCalData::Backup& backup)
{
    setAllControlsEnabled(false);
    if (!runTask(tr("Reading Data.\n Please wait..."), &QtWmxCalData::readFromSensor)) {
        resetForm();
        return;
    }
    // Clears what belonged to the previous set before the backup takes over. If takeBackup then
    // fails, the form stays empty.
    resetForm();
    if (!calData->takeBackup(backup)) {
        Tracer::traceError(tr("Cannot read .cal file content."));
        return;
    }
    fillProfileList();
    enterDataRead(false);
    QCoreApplication::processEvents();
    slotSelProfile();
    // Must be last, since enterDataRead clears the modified flag. The restored set exists only in
    // memory until the user writes it, so Update has to be on.
    enterModified();
}

// ---- profiles ----

void SParaDlg::fillProfileList()
{
    const auto edit = binding.edit();
    m_view.profiles.clear();
    const int n = calData->getDeviceCount();
    for (int i = 0; i < n; ++i) {
        const QString mnemonic = calData->getMnemonic(i);
        // A profile without a mnemonic gets a number counted from 1, so the first one is listed as
        // "Set 1".
        m_view.profiles << (mnemonic.isEmpty() ? tr("Set %1").arg(i + 1) : mnemonic);
    }
    m_view.profile = m_view.profiles.isEmpty() ? -1 : 0;
    offer(SParaView::Profile, !m_view.profiles.isEmpty());
}

void SParaDlg::slotSelProfile()
{
    const auto edit = binding.edit();
    if (!calData)
        return;
    offer(SParaView::User, visa.isNewGeneration());
    // Without profiles the power limits come from the sensor's own information, and the remaining
    // fields are set to neutral values.
    if (m_view.profiles.isEmpty()) {
        takeDbm(m_view.minDbm, infoDbm(visa, "MinPower"));
        takeDbm(m_view.maxDbm, infoDbm(visa, "MaxPower"));
        m_view.active = m_view.locked = m_view.user = false;
        m_view.calLab = m_view.contact = m_view.date = tr("N/A");
        // Index 0 opens nothing for editing here: checkProfile compares it with the device count,
        // which is 0 for an empty set.
        currentProfile = 0;
        return;
    }
    const int p = m_view.profile;
    if (calData->getDeviceCount() == 0) {
        Tracer::traceError(tr("Cannot select S-parameter profile. Calibration data set was not loaded."));
        return;
    }
    currentProfile = p;
    const QString mnemonic = calData->getMnemonic(p);
    int count = 0;
    double first = 0, last = 0;
    QString frequencies = tr("No Data"), s21 = tr("No Data");
    // Both texts keep "No Data" unless the profile has at least one point; the S21 text also needs
    // a range of its own.
    if (calData->getFreqRange(p, &count, &first, &last) && count > 0) {
        frequencies = tr("%1 Points, %2 - %3")
                          .arg(count)
                          .arg(formatSiValue(first, QStringLiteral("Hz"), 3, true).trimmed(),
                               formatSiValue(last, QStringLiteral("Hz"), 3, true).trimmed());
        // The greater magnitude is the smaller attenuation, so high is shown first: magnitudes
        // from 0.1 to 0.5 read "6.0 dB - 20.0 dB".
        double low = 0, high = 0;
        if (calData->getS21Range(p, &low, &high))
            s21 = tr("%1 dB - %2 dB").arg(attenuationDb(high), 0, 'f', 1).arg(attenuationDb(low), 0, 'f', 1);
    }
    // The set has one default device and one switch for it, so the box is ticked only when both
    // point to this profile.
    m_view.active = calData->getDefaultDevice() == p && calData->isDefaultOn();
    m_view.locked = calData->isLocked();
    m_view.user = calData->isUser();
    double minWatt = 0, maxWatt = 0;
    // If the range cannot be read, the limits shown so far remain, as they do for a value that is
    // not finite.
    if (calData->getPowerRange(p, &minWatt, &maxWatt)) {
        takeDbm(m_view.minDbm, shownDbm(minWatt));
        takeDbm(m_view.maxDbm, shownDbm(maxWatt));
    }
    m_view.mnemonic = mnemonic;
    m_view.mnemonicNote.clear();
    m_view.calLab = orNotAvailable(calData->getCalLab());
    m_view.contact = orNotAvailable(calData->getCalEngineer());
    m_view.date = orNotAvailable(calData->getCalDate());
    m_view.frequencies = frequencies;
    m_view.s21 = s21;
    enterProfileShown();
}

bool SParaDlg::checkProfile(const char* slot)
{
    // Asks the set for its present count, so an index left over from a longer list fails as surely
    // as the -1 of a reset form.
    if (calData && currentProfile >= 0 && currentProfile < calData->getDeviceCount())
        return true;
    if (slot)
        Tracer::traceError(
            tr("%1(): Invalid S-parameter profile (%2) selected.").arg(QLatin1String(slot)).arg(currentProfile));
    else
        Tracer::traceError(tr("Invalid S-parameter profile selected."));
    return false;
}

void SParaDlg::slotNewProfile()
{
    if (!calData)
        return;
    Tracer::traceInfo(tr("Adding new S-parameter device data block"));
    if (!calData->appendDevice())
        return;
    // The new device is the last one, and its index serves both the set and the list in the view.
    const int p = calData->getDeviceCount() - 1;
    calData->setMnemonic(p, tr("New Data"));
    // A new profile starts with the sensor's own limits, converted because the set holds watts and
    // the sensor reports dBm.
    calData->setPowerRange(p, dbmToWatt(visa.getMinPower()), dbmToWatt(visa.getMaxPower()));
    // Read back from the set rather than taken from the text above, so the list shows what was
    // really stored if the set refused it.
    m_view.profiles.insert(p, calData->getMnemonic(p));
    m_view.profile = p;
    slotSelProfile();
    enterModified();
}

void SParaDlg::slotRemoveProfile()
{
    if (!checkProfile("slotRemoveProfile"))
        return;
    const int p = currentProfile;
    int count = 0;
    calData->getFreqRange(p, &count, nullptr, nullptr);
    // Profiles with no point or a single one go without a question. The count stays 0 if it cannot
    // be read.
    if (count > 1
        && UiPrompter::current().message(this, QMessageBox::Question, QLatin1String(kBoxTitle),
                                         tr("Do you really want to remove the\ncurrent s-parameter profile?"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton)
               == QMessageBox::No)
        return;
    if (!calData->removeDevice(p))
        return;
    if (p < m_view.profiles.size())
        m_view.profiles.removeAt(p);
    m_view.profile = m_view.profiles.isEmpty() ? -1 : 0;
    if (!m_view.profiles.isEmpty()) {
        slotSelProfile();
        enterModified();
    } else {
        // With the last profile gone there is nothing to show, but Update stays on so that the
        // emptied set can be written.
        enterDataRead(true);
    }
}

void SParaDlg::slotActProfile()
{
    if (!checkProfile("slotActProfile"))
        return;
    // The default is switched on only after the device was accepted. Unticking turns the switch
    // off and leaves the default device number as it was.
    const bool ok = m_view.active
                        ? calData->setDefaultDevice(currentProfile) && calData->setDefaultOn(true)
                        : calData->setDefaultOn(false);
    // Redisplays from the set whatever the outcome, so a refused change puts the box back to the
    // stored state.
    slotSelProfile();
    if (ok)
        enterModified();
}

void SParaDlg::slotLocked()
{
    if (!checkProfile("slotLocked"))
        return;
    // The lock belongs to the whole set, not to the profile on screen: the call takes no index,
    // and other profiles show the same state.
    const bool ok = calData->setLocked(m_view.locked);
    slotSelProfile();
    if (ok)
        enterModified();
}

void SParaDlg::slotUser()
{
    if (!checkProfile("slotUser"))
        return;
    // Another flag of the whole set, handled like the lock.
    const bool ok = calData->setUser(m_view.user);
    slotSelProfile();
    if (ok)
        enterModified();
}

void SParaDlg::slotUpdateMnemonic(const QString& text)
{
    const auto edit = binding.edit();
    if (!checkProfile("slotUpdateMnemonic"))
        return;
    QString why;
    // On a refusal the set keeps its old mnemonic, while the typed text stays in the field with
    // the reason below it.
    if (!calData->setMnemonic(currentProfile, text, &why)) {
        m_view.mnemonicNote = why.isEmpty() ? QString() : tr("Not stored: %1.").arg(why);
        return;
    }
    m_view.mnemonicNote.clear();
    // Only the list entry is updated. Selecting the profile again would rewrite the field the user
    // is typing in.
    if (currentProfile < m_view.profiles.size())
        m_view.profiles[currentProfile] = text;
    enterModified();
}

void SParaDlg::slotUpdatePMin(double value)
{
    if (!checkProfile("slotUpdatePMin"))
        return;
    double low = 0, high = 0;
    // The other limit comes from the set in watts and not from its field, so editing one limit
    // does not round the other to the decimals on display.
    if (calData->getPowerRange(currentProfile, &low, &high)
        && calData->setPowerRange(currentProfile, dbmToWatt(value), high))
        enterModified();
}

void SParaDlg::slotUpdatePMax(double value)
{
    if (!checkProfile("slotUpdatePMax"))
        return;
    double low = 0, high = 0;
    // The mirror of slotUpdatePMin: here the lower limit is carried over in watts.
    if (calData->getPowerRange(currentProfile, &low, &high)
        && calData->setPowerRange(currentProfile, low, dbmToWatt(value)))
        enterModified();
}

void SParaDlg::slotReadS2P()
{
    if (!checkProfile(nullptr))
        return;
    const int p = currentProfile;
    const QString file = UiPrompter::current().openFileName(this, tr("Load from s2p File"), QString(),
                                                            tr("s2p File (*.s2p)"));
    if (file.isEmpty())
        return;
    if (!calData->importS2P(p, file)) {
        Tracer::traceError(tr("Cannot read s2p file content."));
        sayFileFailure(tr("Cannot read s2p file content."));
        return;
    }
    double low = 0, high = 0;
    // The imported network attenuates the signal, so the usable range moves up by that amount: a
    // sensor for -60 to 20 dBm behind 10 dB covers -50 to 30 dBm. Without S21 data the range stays
    // the sensor's own.
    const int shift = calData->getS21Range(p, &low, &high) ? powerShiftDb(low, high) : 0;
    calData->setPowerRange(p, dbmToWatt(visa.getMinPower() + shift), dbmToWatt(visa.getMaxPower() + shift));
    slotSelProfile();
    enterModified();
}

int SParaDlg::powerShiftDb(double smallestS21, double largestS21)
{
    // The smallest magnitude has the largest attenuation, so a is normally at least as large as b.
    const double a = attenuationDb(smallestS21), b = attenuationDb(largestS21);
    // A magnitude that is infinite or not a number would give a meaningless shift, so none is
    // applied. Zero passes, being finite at 640 dB.
    if (!std::isfinite(a) || !std::isfinite(b))
        return 0;
    // Close attenuations: their rounded mean; else the smaller attenuation.
    if (std::fabs(a - b) < 3.0)
        return (truncPlusHalf(a) + truncPlusHalf(b)) / 2;
    // Magnitudes 0.1 and 0.5 give 20 and 6.02 dB, too far apart for a mean, so the shift is 6.
    // With 0.1 and 0.11 the rounded 20 and 19 are averaged in integers to 19.
    return truncPlusHalf(b);
}

void SParaDlg::slotWriteS2P()
{
    if (!checkProfile(nullptr))
        return;
    const int p = currentProfile;
    const QString file = UiPrompter::current().saveFileName(this, tr("Save to s2p File"), QString(),
                                                            tr("s2p File (*.s2p)"));
    if (file.isEmpty())
        return;
    if (!calData->exportS2P(p, file)) {
        Tracer::traceError(tr("Cannot write data to s2p file."));
        sayFileFailure(tr("Cannot write data to s2p file."));
    }
}

// Must be called before calData handles another file, because lastFileFailure speaks of the latest
// one. When the file was not the cause, only the general sentence is shown.
void SParaDlg::sayFileFailure(const QString& general)
{
    // The user asked for the file: a box names it and why.
    const QString why = calData->lastFileFailure();
    UiPrompter::current().critical(this, QLatin1String(kBoxTitle), why.isEmpty() ? general : general + QStringLiteral("\n\n") + why);
}

void SParaDlg::slotViewS2P()
{
    if (!checkProfile(nullptr))
        return;
    const int p = m_view.profile;
    QVector<double> freqs;
    QtWmxCalData::ComplexList s11, s12, s21, s22;
    if (!calData->getPoints(p, &freqs, &s11, &s12, &s21, &s22))
        return;
    // Made on first use and kept, so later calls refill the same window. Having no parent, it is a
    // window of its own that the destructor and hideEvent must look after.
    if (!viewer)
        viewer = new SParaViewerDlg(nullptr, Qt::WindowFlags());
    QString headline = visa.getSensorName() + QStringLiteral(", ") + visa.getSerialNumber();
    const QString mnemonic = calData->getMnemonic(p);
    if (!mnemonic.isEmpty())
        headline += QStringLiteral(" - ") + mnemonic;
    viewer->setHeadline(headline);
    viewer->setSParaData(freqs, s11, s12, s21, s22);
    viewer->show();
}

void SParaDlg::hideEvent(QHideEvent* event)
{
    BaseDlg::hideEvent(event);
    // Placed before the viewer test, whose early return would otherwise skip it. A running read is
    // cut when the window goes away; a write continues.
    abortRead();
    if (!viewer || !viewer->isVisible())
        return;
    // Minimised (in the workspace or on the desktop) the viewer stays.
    const auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    // sub is null when the dialog is not inside a workspace, and then only the top-level window's
    // state counts.
    if ((sub && sub->isMinimized()) || window()->isMinimized())
        return;
    viewer->hide();
}
