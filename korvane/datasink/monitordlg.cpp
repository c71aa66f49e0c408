// The limit monitor: construction, the channel page, the status table, the
// evaluation of received values and the monitoring run.
#include "datasink/monitordlg.h"

#include "datasink/cdlgmonitorfile.h"
#include "datasink/cdlgserver.h"
#include "datasink/datasinkchannels.h"
#include "foundation/uisoundplayer.h"

#include <QDialog>
#include <QEvent>
#include <QHeaderView>
#include <QHideEvent>
#include <QIcon>
#include <QListWidgetItem>
#include <QTableWidgetItem>

// Compares the received values of one measurement with the levels of up to 16 channels and reports
// each change of state. A value goes from slot_datasink_receive_data through evaluateLimits to
// logIncident, which feeds the message list, the incident file and the TCP client. Results are
// kept as plain data first, and the widgets take them through two bindings: one for the channel
// page, and runView for what a run produces. slot_datasink_init begins a run and all_stopped ends
// it; startOutputs opens the file and the server in between.
const char* const MonitorDlg::kWarningSound = ":/wav/warning.wav";

namespace {

const QString kServerLabel = QStringLiteral("TCP/IP Server: ");
const QString kNoIncident = QStringLiteral("---");
constexpr double kDecibelLimit = 200;

DataSinkWindowProfile monitorProfile()
{
    DataSinkWindowProfile p;
    p.context = "MonitorDlg";
    p.name = "Limit Monitor";
    p.form = "win_monitor";
    p.settingsForm = "win_monitor_settings";
    p.measurementLimit = 128;
    return p;
}

} // namespace

MonitorDlg::MonitorDlg(QWidget* parent, Qt::WindowFlags flags)
    : DataSinkWindow(parent, flags, monitorProfile())
{
    // Connected here and not in buildForm, so a status told before the form exists is kept and
    // shown once it is made.
    connect(&tcp, &MonitorTcpServer::statusChanged, this, &MonitorDlg::setServerStatus);
    sinkChannels->onMeasurementChanged([this](const QString& meas) { selectMeasurement(meas); });
}

void MonitorDlg::buildForm()
{
    Ui_win_monitor::setupUi(this);
    Ui_win_monitor_settings::setupUi(settingsPanel);
    sinkChannels->attach(cb_measurement, {});

    tw_status->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    tw_status->verticalHeader()->hide();
    tw_status->setSelectionMode(QAbstractItemView::NoSelection);
    tw_status->setWordWrap(false);
    tw_status->setCornerButtonEnabled(false);
    QFont listFont(QStringLiteral("Courier"));
    listFont.setStyleHint(QFont::TypeWriter);
    listFont.setKerning(false);
    lv_messages->setFont(listFont);


    fileDlg = new CDlgMonitorFile(this);
    // Both dialogs are handed addresses inside m_state, not copies, so these members may change
    // their values but must not move.
    fileDlg->attachFileName(&m_state.fileName);
    serverDlg = new CDlgServer(this);
    serverDlg->attachSettings(&m_state.server);

    connect(pb_prev, &QToolButton::clicked, this, &MonitorDlg::gui_prev_channel);
    connect(pb_next, &QToolButton::clicked, this, &MonitorDlg::gui_next_channel);
    connect(pb_settings, &QPushButton::clicked, this, &MonitorDlg::gui_serversettings);
    connect(pb_selectfile, &QPushButton::clicked, this, &MonitorDlg::gui_filesettings);
    connect(fileDlg, &CDlgMonitorFile::settingsChanged, this, &MonitorDlg::gui_filesettingschanged);
    connect(serverDlg, &CDlgServer::settingsChanged, this, &MonitorDlg::gui_serversettingschanged);

    // The channel page, then the data so far: the status table and the
    // messages of a run, the server's status.
    bindState();
    binding.showAll();
    bindRunView();
    runView.showAll();
}

MonitorChannel& MonitorDlg::pageChannel()
{
    // The clamp keeps the reference inside the array: an index of 16 would give the last channel,
    // 15.
    return m_state.watched[size_t(qBound(0, currentChannel, kChannels - 1))];
}

void MonitorDlg::showLevelUnit(QtNumericEdit* field, const FieldRow& row) const
{
    // pageChannel() is not const, so this const method repeats its clamp.
    const QString unit = m_state.watched[size_t(qBound(0, currentChannel, kChannels - 1))].displayUnit();
    // A unit such as dBm contains "dB": the field then loses its prefix and takes -200 to 200. Any
    // other unit gets the prefix and the row's own range back, so paging from a decibel channel to
    // one in watts undoes the narrowing.
    const bool decibel = unit.contains(QLatin1String("dB"));
    field->setUnit(unit);
    field->setPrefixEnabled(!decibel);
    field->setMinimum(decibel ? -kDecibelLimit : row.lo);
    field->setMaximum(decibel ? kDecibelLimit : row.hi);
}

void MonitorDlg::bindState()
{
    // Each change on the page sets the status table anew, as a new start.
    const auto rebuild = [this] { rebuildStatusTable(); };
    // Channels are counted from 0 inside and from 1 on the form: currentChannel 0 reads "1".
    binding.label(l_feed, [this] { return QString::number(currentChannel + 1); });
    // The entries follow the measurement; set while the box is quiet.
    binding
        .custom(
            cb_measurand,
            [this] {
                // findData gives -1 for a measurand that is not in the list, which leaves the box
                // without a choice. The old index is kept so that the result is true only when the
                // choice really moved.
                const int was = cb_measurand->currentIndex();
                cb_measurand->setCurrentIndex(cb_measurand->findData(pageChannel().measurand, Qt::UserRole,
                                                                     Qt::MatchExactly | Qt::MatchCaseSensitive));
                return cb_measurand->currentIndex() != was;
            },
            [this] {
                // No item chosen (a stored measurand that is not announced) is no channel.
                const QString measurand = cb_measurand->currentData().toString();
                pageChannel().measurand = measurand.isEmpty() ? MonitorChannel::offText() : measurand;
            },
            [this](QObject* context, const FormBinding::Notify& changed) {
                connect(cb_measurand, QOverload<int>::of(&QComboBox::currentIndexChanged), context, changed);
            })
        .before([this] {
            // The entries must be those of the new measurement before the stored measurand is
            // looked up among them. The flag limits the refill to once per listing by
            // selectMeasurement.
            if (measurandsListed) {
                showMeasurands();
                measurandsListed = false;
            }
        })
        .edited(rebuild);
    binding.text(le_name, [this]() -> QString& { return pageChannel().alias; }, true).edited(rebuild);
    // A box without a choice reports -1; qMax turns that into unit 0, so the stored index is not
    // negative.
    binding
        .index(
            cb_pwrunit, [this] { return pageChannel().powerUnit; },
            [this](int unit) { pageChannel().powerUnit = qMax(0, unit); })
        .edited(rebuild);
    // Takes a pointer to the member, not a reference to one channel's flag: pageChannel() is asked
    // at each access, so the same button serves whichever channel the page shows.
    const auto flag = [this, rebuild](QAbstractButton* button, bool MonitorChannel::*member) {
        binding.check(button, [this, member]() -> bool& { return pageChannel().*member; }).edited(rebuild);
    };
    flag(cb_warning, &MonitorChannel::warnEnabled);
    flag(cb_error, &MonitorChannel::errorEnabled);
    levels().bind(MonitorLevels::Binder(binding, *this, [this]() -> MonitorChannel& { return pageChannel(); })
                      .rulesOf(this)
                      .afterEdit(rebuild));
    // Switched on during a run: the file and the server start now, as at
    // the run's start, so every incident shown also reaches them.
    binding.check(cb_enable, m_state.monitorEnabled).edited([this] {
        // Switching off closes nothing here: a file or server already open stays so until
        // all_stopped, while new values are no longer handled.
        if (m_state.monitorEnabled && runActive)
            startOutputs();
        rebuildStatusTable();
    });
    binding.check(cb_wrfile, m_state.writeFile).edited(rebuild);
    binding.check(cb_socket, m_state.tcpEnabled).edited(rebuild);
    binding.check(cb_beep, m_state.beepEnabled).edited(rebuild);
    // Each page set anew shows the stored server settings in their dialog.
    binding.view(serverDlg, [this] {
        // shownServerFields starts at -1 and pageShows at 0, so the first pass always refreshes
        // the dialog. After that only showChannel, which raises pageShows, causes another refresh.
        if (shownServerFields == pageShows)
            return false;
        shownServerFields = pageShows;
        serverDlg->inForceChanged();
        return true;
    });
}

void MonitorDlg::bindRunView()
{
    runView.view(tw_status, [this] { return showStatusTable(); });
    runView.view(lv_messages, [this] { return showMessages(); });
    // The form's own text until the server tells its status.
    runView.view(l_server, [this] {
        const QString text = kServerLabel + serverStatus;
        if (!serverStatusTold || l_server->text() == text)
            return false;
        l_server->setText(text);
        return true;
    });
    // A run locks what it took at its start and closes the dialogs, whose
    // buttons it locks.
    runView.view(cb_wrfile, [this] {
        // Hung on one check box but serving all the controls a run locks. It may run at every
        // refresh, because setRunControlsEnabled skips a control already in the wanted state.
        setRunControlsEnabled(!runActive);
        if (runActive) {
            fileDlg->hide();
            serverDlg->hide();
        }
        return false;
    });
}

void MonitorDlg::showMeasurands()
{
    cb_measurand->clear();
    cb_measurand->addItem(MonitorChannel::offText(), MonitorChannel::offText());
    // One more than the measurands, for the off entry: three measurands need room for 4. A combo
    // box ignores items beyond its maximum.
    cb_measurand->setMaxCount(measurands.size() + 1);
    // The key goes into the item's data, and that is what the page looks up and stores; the shown
    // text is only for reading.
    for (const QString& key : measurands)
        cb_measurand->addItem(MonitorChannel::shownMeasurand(key), key);
}

MonitorDlg::~MonitorDlg() = default;

void MonitorDlg::selectMeasurement(const QString& sMeas)
{
    // Held to the end of the method. showChannel takes an edit of its own while this one is alive,
    // so edits have to nest.
    const auto edit = binding.edit();
    measurands.clear();
    for (const QString& name : sinkChannels->channelList()) {
        const DataSinkChannelName n = DataSinkChannelName::parse(name);
        // The key is built just as slot_datasink_receive_data builds it, for example "Power /W".
        // Changing the form in one place only would stop values from finding their channels.
        if (n.measurement == sMeas)
            measurands << n.quantity + QStringLiteral(" /") + n.unit;
    }
    // Set even when the measurement is the same, as its list of channels may have changed.
    measurandsListed = true;
    const bool changed = sMeas != m_state.measurement;
    if (changed) {
        // The old measurands belong to the other measurement, so every channel is switched off.
        // Names, levels and units stay.
        for (MonitorChannel& c : m_state.watched)
            c.measurand = MonitorChannel::offText();
        clearStatus();
    }
    m_state.measurement = sMeas;
    // The page shows the new entries and the channels just switched off;
    // the table only when they were.
    if (changed)
        showChannel();
}

void MonitorDlg::gui_next_channel()
{
    // Wraps round: after channel index 15 comes 0.
    currentChannel = currentChannel >= kChannels - 1 ? 0 : currentChannel + 1;
    gui_update_settings();
}

void MonitorDlg::gui_prev_channel()
{
    currentChannel = currentChannel <= 0 ? kChannels - 1 : currentChannel - 1;
    gui_update_settings();
}

void MonitorDlg::gui_update_settings()
{
    showChannel();
}

void MonitorDlg::gui_read_settings()
{
    gui_update_settings();
}

void MonitorDlg::gui_read_settings(bool)
{
    gui_update_settings();
}

void MonitorDlg::gui_read_settings(double)
{
    gui_update_settings();
}

void MonitorDlg::gui_read_settings(int)
{
    gui_update_settings();
}

void MonitorDlg::showChannel()
{
    const auto edit = binding.edit();
    // Tells the server dialog's row in bindState that the page was set anew, so the dialog shows
    // the stored settings again.
    ++pageShows;
    rebuildStatusTable();
}

void MonitorDlg::clearStatus()
{
    // Forgets only that the rows were evaluated; the channels keep their own states. A row goes
    // back to "---" when the table is filled again, which is why rebuildStatusTable also counts a
    // new layout.
    evaluated.fill(false);
}

void MonitorDlg::addMessage(Message m)
{
    // Room is made before the new line is added: at 51 lines the oldest goes, leaving 50, and the
    // new one makes 51 again.
    while (messages.size() > kMaxMessages - 1)
        messages.removeFirst();
    // Numbers go on rising across runs and are not reset when the messages are cleared.
    // showMessages depends on this to tell old lines from new ones.
    m.serial = nextMessage++;
    messages << m;
    runView.changed();
}

bool MonitorDlg::showMessages()
{
    // Each line carries its number: the list lets go of the lines the data
    // no longer holds and takes those it has not shown yet.
    const qint64 first = messages.isEmpty() ? nextMessage : messages.first().serial;
    const auto serialAt = [this](int row) { return lv_messages->item(row)->data(Qt::UserRole).toLongLong(); };
    bool dropped = false;
    while (lv_messages->count() > 0 && serialAt(0) < first) {
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete lv_messages->takeItem(0);
        dropped = true;
    }
    // For an empty list this is one less than the first number, so every message held counts as
    // new.
    const qint64 shown = lv_messages->count() > 0 ? serialAt(lv_messages->count() - 1) : first - 1;
    QListWidgetItem* added = nullptr;
    for (const Message& m : qAsConst(messages)) {
        if (m.serial <= shown)
            continue;
        added = new QListWidgetItem(QIcon(m.icon), m.line);
        added->setData(Qt::UserRole, m.serial);
        lv_messages->addItem(added);
    }
    if (added)
        lv_messages->scrollToItem(added);
    return dropped || added;
}

void MonitorDlg::rebuildStatusTable()
{
    clearStatus();
    ++statusLayout;
    runView.changed();
}

bool MonitorDlg::showStatusTable()
{
    // Compares counters instead of using a flag: after several rebuilds one filling catches up
    // with them all.
    const bool anew = shownStatusLayout != statusLayout;
    if (anew) {
        shownStatusLayout = statusLayout;
        fillStatusTable();
    }
    // Runs after any refill, which sets every status to "---"; only channels evaluated since the
    // last reset get their state written back.
    for (int k = 0; k < kChannels; ++k) {
        if (evaluated[size_t(k)])
            updateStatusRow(k);
    }
    return anew;
}

void MonitorDlg::fillStatusTable()
{
    tw_status->clearContents();
    int rows = 0;
    // Only watched channels get a row, without gaps: with channels 2 and 5 watched, rows 0 and 1
    // carry the numbers 2 and 5.
    for (const MonitorChannel& c : m_state.watched)
        rows += c.isOff() ? 0 : 1;
    tw_status->setRowCount(rows);
    auto item = [](const QString& text) {
        auto* i = new QTableWidgetItem(text);
        i->setFlags(Qt::ItemIsEnabled);
        i->setTextAlignment(Qt::AlignCenter);
        return i;
    };
    int row = 0;
    for (int k = 0; k < kChannels; ++k) {
        const MonitorChannel& c = m_state.watched[k];
        if (c.isOff())
            continue;
        QTableWidgetItem* number = item(QString::number(k + 1));
        // Marks a channel that is watched but has no levels to compare with.
        if (!c.hasLevels())
            number->setIcon(QIcon(QStringLiteral(":/32points/warning1.png")));
        tw_status->setItem(row, 0, number);
        tw_status->setItem(row, 1, item(c.shownLabel()));
        tw_status->setItem(row, 2, item(kNoIncident));
        tw_status->setItem(row, 3, item(kNoIncident));
        ++row;
    }
}

void MonitorDlg::slot_datasink_receive_data(const QString& sName, double dData, double dTimeStamp)
{
    // A window never opened watches into its data, which its form shows
    // once made.
    if (!m_state.monitorEnabled)
        return;
    const DataSinkChannelName n = DataSinkChannelName::parse(sName);
    // The check for an empty measurement matters because the selected one can be empty too, and
    // the two would then match.
    if (n.measurement.isEmpty() || n.quantity.isEmpty() || n.measurement != m_state.measurement)
        return;
    const QString key = n.quantity + QStringLiteral(" /") + n.unit;
    // Does not stop at the first match: several channels may watch the same measurand with
    // different levels.
    for (int k = 0; k < kChannels; ++k) {
        MonitorChannel& c = m_state.watched[k];
        if (c.isOff() || c.measurand != key)
            continue;
        // The value has to be in the channel before evaluateLimits judges it.
        c.takeValue(dData, n.unit, dTimeStamp);
        evaluateLimits(k);
    }
}

void MonitorDlg::evaluateLimits(int index)
{
    if (index < 0 || index >= kChannels)
        return;
    MonitorChannel& c = m_state.watched[index];
    const MonitorChannel::Outcome outcome = c.evaluate(startTime);
    // Without a result the row keeps what it shows, and nothing is logged or played.
    if (outcome == MonitorChannel::Outcome::NotEvaluated)
        return;
    evaluated[size_t(index)] = true;
    runView.changed();
    if (outcome == MonitorChannel::Outcome::Changed)
        logIncident(index);
    // Asked for every evaluated value, not only for a change: a channel that stays beyond a level
    // gives one incident line but keeps the warning sounding.
    if (c.flags.any() && m_state.beepEnabled)
        playWarningSound();
}

void MonitorDlg::updateStatusRow(int index)
{
    const MonitorChannel& c = m_state.watched[index];
    const QString number = QString::number(index + 1);
    // Rows are not channel indexes, as channels that are off have none, so the row is found by the
    // number in its first column. Without a match nothing is written.
    for (int row = 0; row < tw_status->rowCount(); ++row) {
        QTableWidgetItem* first = tw_status->item(row, 0);
        if (!first || first->text() != number)
            continue;
        if (QTableWidgetItem* status = tw_status->item(row, 2)) {
            status->setText(c.statusText());
            // A new icon every value would repaint the table at the pace of
            // the values: only a change of LED is set.
            const QString led = c.ledIcon();
            if (status->data(Qt::UserRole).toString() != led) {
                status->setData(Qt::UserRole, led);
                status->setIcon(QIcon(led));
            }
        }
        QTableWidgetItem* last = tw_status->item(row, 3);
        // Written only while a flag is set, so the time of the last incident stays readable after
        // the value has returned to normal.
        if (last && c.flags.any())
            last->setText(c.lastIncident.toString(QStringLiteral("HH:mm:ss")));
        return;
    }
}

void MonitorDlg::logIncident(int index)
{
    const MonitorChannel& c = m_state.watched[index];
    // The file and the client keep the line as they always had it.
    const QString line = c.incidentLine();
    addMessage({c.ledIcon(), c.shownIncidentLine()});
    if (m_state.writeFile)
        file.writeLine(line);
    // tcpEnabled alone is not enough: the server may have failed to start, or the switch may have
    // been set without a start.
    if (m_state.tcpEnabled && tcp.isListening())
        tcp.sendIncident(line);
}

void MonitorDlg::playWarningSound()
{
    const QString sound = QLatin1String(kWarningSound);
    UiSoundPlayer& player = UiSoundPlayer::current();
    // Values can arrive faster than the sound plays; one already playing is left to finish.
    if (!player.isPlaying(sound))
        player.play(sound, 3);
}

void MonitorDlg::setServerStatus(const QString& status)
{
    serverStatus = status;
    serverStatusTold = true;
    runView.changed();
}

void MonitorDlg::setRunControlsEnabled(bool enabled)
{
    // A greyed control says why: the file, the server and the unit belong
    // to a run and are taken at its start.
    const char* const idleTip = "idleToolTip";
    for (QWidget* w : std::initializer_list<QWidget*>{cb_wrfile, pb_selectfile, cb_socket, pb_settings, cb_pwrunit}) {
        // Disabled by this call, not through a disabled parent.
        if (w->testAttribute(Qt::WA_ForceDisabled) != enabled)
            continue;
        w->setEnabled(enabled);
        if (enabled) {
            w->setToolTip(w->property(idleTip).toString());
        } else {
            const QString why = tr("Fixed while a measurement runs; a change takes effect at the next start.");
            // Reached only on the step from enabled to disabled. A second pass would save the
            // locked text as the idle one and add the reason again.
            w->setProperty(idleTip, w->toolTip());
            w->setToolTip(w->toolTip().isEmpty() ? why : w->toolTip() + QLatin1Char('\n') + why);
        }
    }
}

void MonitorDlg::slot_datasink_init()
{
    startTime = QTime::currentTime();
    // nextMessage is left alone, so showMessages sees the lines of the last run as outdated and
    // removes them.
    messages.clear();
    // Set even with monitoring off: the controls lock, and switching monitoring on later in the
    // run can still start the outputs.
    runActive = true;
    rebuildStatusTable();
    if (!m_state.monitorEnabled)
        return;
    startOutputs();
}

void MonitorDlg::startOutputs()
{
    // Closed first, so an output switched off or left without a name does not go on with the
    // earlier file.
    file.close();
    if (m_state.writeFile && !m_state.fileName.isEmpty())
        file.open(m_state.fileName);
    if (m_state.tcpEnabled) {
        // A client of this run keeps its connection.
        if (tcp.isListening())
            return;
        // The server is started with these settings, so the password's hash must be there before.
        if (m_state.server.authEnabled)
            m_state.server.ensurePasswordHash();
        tcp.start(m_state.server);
    } else {
        tcp.stop();
        // Set after stop(), so that OFF is the status left on show.
        setServerStatus(QStringLiteral("OFF"));
    }
}

void MonitorDlg::all_stopped()
{
    // Only the run ends here: messages and evaluated states stay, so its results can still be read
    // until the next start.
    runActive = false;
    file.close();
    if (tcp.isListening()) {
        tcp.stop();
        // Nothing listens between runs; a failed start stays on show.
        setServerStatus(QStringLiteral("OFF"));
    }
    runView.changed();
}

void MonitorDlg::gui_filesettings()
{
    // The dialog is the form's.
    ensureForm();
    // fileDlg is null until buildForm has run, hence ensureForm before it; raise() brings a dialog
    // that is already open to the front.
    fileDlg->show();
    fileDlg->raise();
}

void MonitorDlg::gui_filesettingschanged()
{
    fileDlg->inForceChanged();
}

void MonitorDlg::gui_serversettings()
{
    // The dialog is the form's.
    ensureForm();
    serverDlg->show();
    serverDlg->raise();
}

void MonitorDlg::gui_serversettingschanged()
{
    serverDlg->inForceChanged();
}

void MonitorDlg::hideEvent(QHideEvent* event)
{
    // The dialogs are windows of their own: they go with this one.
    for (QDialog* d : findChildren<QDialog*>(QString(), Qt::FindDirectChildrenOnly))
        d->hide();
    BaseDlg::hideEvent(event);
}
