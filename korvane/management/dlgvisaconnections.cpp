/*
 * Keeps the list of sensors: resources are typed in or found by a search, checked, listed, edited
 * and stored in the settings. The manual entry, the USB search and the LAN search all pass through
 * checkOffGuiThread(), which questions the sensors in a thread and merges the results into the
 * list once the thread has ended. The list belongs to the caller and may be null; the model holds
 * a copy that showList() renews and modelDataChanged() copies back. Entries are told apart by
 * their resource string, so a sensor found again updates its row. LANSensorsChanged tells others
 * of a changed list.
 */
#include "management/dlgvisaconnections.h"

#include "management/clistdelegate.h"

#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "foundation/uiprompter.h"
#include "sensor/device/usbsensorname.h"
#include "sensor/records/csensorpropdb.h"
#include "sensor/visa/visadevice.h"

#include <QDateTime>
#include <QHeaderView>
#include <QLocale>
#include <QSettings>
#include <QStyle>

#include <QThread>

#include <algorithm>
#include <memory>

namespace {

const char* const kGroup = "SensorManagement";
const char* const kDefaultManualText = "WMX8SN-123456";
constexpr int kDefaultSectionWidth = 100;
constexpr int kMaxSectionWidth = 10000;

// The keys of one entry; "%1" is its index.
const char* const kEntryKeys[] = {"smgm.val.name",     "smgm.stat.en",     "smgm.val.intf",   "smgm.val.usbid",
                                  "smgm.val.type",     "smgm.val.serial",  "smgm.val.firmware", "smgm.val.uname",
                                  "smgm.val.opt",      "smgm.val.comment"};

// The index is appended to the prefix: key("smgm.val.name", 3) gives "smgm.val.name3".
QString key(const char* prefix, int i)
{
    return QLatin1String(prefix) + QString::number(i);
}

// Indices below count that have at least one key stored.
QList<int> storedIndices(const QStringList& keys, int count)
{
    QList<int> indices;
    for (const QString& k : keys) {
        for (const char* prefix : kEntryKeys) {
            const QLatin1String p(prefix);
            // A bare prefix without an index belongs to no entry.
            if (!k.startsWith(p) || k.size() == p.size())
                continue;
            bool ok = false;
            const int i = k.mid(p.size()).toInt(&ok);
            // The number must read back as the same text: "smgm.val.name03" converts to 3, but
            // readEntry() would look for "smgm.val.name3", so such a key does not count.
            if (ok && i >= 0 && i < count && QString::number(i) == k.mid(p.size()))
                indices << i;
        }
    }
    // A fully stored entry yields its index once for each of its keys. std::unique removes only
    // neighbours, hence the sort first, and readList() relies on the ascending order.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

// The callers fetch this before the check starts, so all entries of one search carry the same
// time.
QString addedComment()
{
    return DlgVisaConnections::tr("Added %1")
        .arg(QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat));
}

// The model's columns.
constexpr int kColumnCount = 4;

const SettingsTable<VisaConnectionsState>& settingsTable()
{
    // Built at the first call and then shared by reading and writing, so both use the same keys
    // and defaults. The lambdas capture k and i by value because they outlive the loop.
    static const SettingsTable<VisaConnectionsState> table = [] {
        SettingsTable<VisaConnectionsState> t;
        t.text(QStringLiteral("smgm.val.rsc"), &VisaConnectionsState::lastManual, QLatin1String(kDefaultManualText));
        for (int i = 0; i < kColumnCount; ++i) {
            const QString k = key("smgm.val.sect", i);
            t.custom(
                k,
                [k, i](const QSettings& s, VisaConnectionsState& st) {
                    // A column without a stored width keeps the one it has.
                    const QVariant stored = s.value(k);
                    if (!stored.isValid())
                        return;
                    bool ok = false;
                    const int width = stored.toInt(&ok);
                    // A stored 20000 becomes 10000 and -5 becomes 0; a value that is no number
                    // gives the default width of 100.
                    st.columnWidths.insert(i, ok ? std::min(std::max(width, 0), kMaxSectionWidth)
                                                 : kDefaultSectionWidth);
                },
                [k, i](QSettings& s, const VisaConnectionsState& st) {
                    // Widths enter the state from the header or from the settings. A column that
                    // has neither gets no key, and a later read leaves it alone.
                    if (st.columnWidths.contains(i))
                        s.setValue(k, st.columnWidths.value(i));
                },
                [i](VisaConnectionsState& st) { st.columnWidths.remove(i); });
        }
        return t;
    }();
    return table;
}

ToolWindowProfile visaConnectionsProfile()
{
    ToolWindowProfile p;
    p.context = "DlgVisaConnections";
    p.name = QT_TRANSLATE_NOOP("DlgVisaConnections", "VISA Connections");
    p.quietStartStop = true;
    p.formOnFirstShow = true;
    return p;
}

} // namespace

// Anchored at the start: WMX, an optional -Z, up to three digits, at most one of the letters S, A,
// T or W, then a required N; or SQM with up to three digits. "WMX8SN-123456" matches as WMX, 8, S,
// N and the rest, while "WMX8S" lacks the N and does not.
const char* const DlgVisaConnections::kLanFilter =
    "^([Ww][Mm][Xx](-[Zz])?[0-9]{0,3}[SsAaTtWw]{0,1}[Nn].*|[Ss][Qq][Mm][0-9]{0,3}.*)";

DlgVisaConnections::DlgVisaConnections(QWidget* parent, Qt::WindowFlags f, QList<VisaSensorEntry>* list)
    : ToolWindow(parent, f, visaConnectionsProfile())
    , Ui_DlgInstrMgm()
    , m_list(list)
{
    // -1 stands for no remembered row.
    m_rememberedRow = -1;
    // Both outcomes of the LAN search lead to the same slot. A search without finds must get there
    // too, because that slot's check is what switches the buttons on again.
    connect(&m_scan, &QtInstrumentScan::newVxiInstrs, this, &DlgVisaConnections::scanLanComplete);
    connect(&m_scan, &QtInstrumentScan::noVxiInstrs, this, &DlgVisaConnections::scanLanComplete);
    connect(&m_model, &QAbstractItemModel::dataChanged, this, &DlgVisaConnections::modelDataChanged);
    // The form does not exist yet; showList() then fills only the model.
    if (m_list && !m_list->isEmpty())
        showList();
}

void DlgVisaConnections::buildForm()
{
    setupUi(this);
    tw_instruments->setModel(&m_model);
    tw_instruments->spanDetailRows(QModelIndex());
    // Made after setModel(), since the delegate needs the view's model when it is constructed.
    m_delegate = new CListDelegate(tw_instruments);
    tw_instruments->setItemDelegate(m_delegate);
    tw_instruments->setExpandsOnDoubleClick(false);
    tw_instruments->setRootIsDecorated(true);
    tw_instruments->setSortingEnabled(false);
    tw_instruments->setAlternatingRowColors(false);
    QHeaderView* header = tw_instruments->header();
    header->setSectionResizeMode(0, QHeaderView::Interactive);
    header->setSectionResizeMode(1, QHeaderView::Fixed);
    header->setSectionResizeMode(2, QHeaderView::Fixed);
    header->setSectionResizeMode(3, QHeaderView::Stretch);
    // Widths that show a sensor's type and serial, the box and the interface
    // until the user's own widths are read.
    const QFontMetrics fm = tw_instruments->fontMetrics();
    // The first column also holds the tree's branch, so the indentation is added to the width of
    // the text.
    header->resizeSection(0, fm.horizontalAdvance(QStringLiteral("WMX-Z56N, 000000")) + tw_instruments->indentation()
                                 + 4 * fm.averageCharWidth());
    header->resizeSection(1, style()->pixelMetric(QStyle::PM_IndicatorWidth) + 2 * fm.averageCharWidth());
    header->resizeSection(2, std::max(fm.horizontalAdvance(tr("Interface")), fm.horizontalAdvance(QStringLiteral("USB-TMC")))
                                 + 3 * fm.averageCharWidth());
    // The state's widths to the header, then the header's widths back.
    binding.view(header, [this, header] {
        // Known widths are applied first and then all are read back, so a column without a stored
        // width enters the state with the one the header gave it. In the other order the header's
        // defaults would replace the stored widths.
        for (auto it = m_state.columnWidths.cbegin(); it != m_state.columnWidths.cend(); ++it)
            header->resizeSection(it.key(), it.value());
        for (int i = 0; i < m_model.columnCount(); ++i)
            m_state.columnWidths.insert(i, header->sectionSize(i));
        return false;
    });
    // Keeps the state in step when the user drags a section, so that writeSettings() stores the
    // width last seen.
    connect(header, &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { m_state.columnWidths.insert(column, width); });
    // Each new list is laid out with its detail rows across the columns.
    connect(&m_model, &QAbstractItemModel::modelReset, tw_instruments,
            [this] { tw_instruments->spanDetailRows(QModelIndex()); });

    connect(pb_addmanual, &QPushButton::clicked, this, &DlgVisaConnections::addInstrumentManually);
    connect(pb_scanlan, &QPushButton::clicked, this, &DlgVisaConnections::scanLanAndUSBTMC);
    connect(pb_clear, &QPushButton::clicked, this, &DlgVisaConnections::clear);
    connect(pb_rmdev, &QPushButton::clicked, this, &DlgVisaConnections::removeInstrument);
    connect(tw_instruments, &QAbstractItemView::doubleClicked, this, &DlgVisaConnections::itemDoubleClicked);
    connect(tw_instruments, &QAbstractItemView::clicked, this, &DlgVisaConnections::itemClicked);
    for (QWidget* button : {pb_addmanual, pb_clear, pb_rmdev, pb_scanlan})
        binding.enabled(button, [this] { return buttonsOn; });
    // The form's own text is kept aside because the label also shows progress; it returns as soon
    // as m_waitingText is empty.
    const QString hint = label->text();
    binding.label(label, [this, hint] { return m_waitingText.isEmpty() ? hint : m_waitingText; });
    binding.showAll();
}

DlgVisaConnections::~DlgVisaConnections()
{
    // The delegate watches the model, which goes before the view does; a
    // window never opened has none.
    delete m_delegate;
}

void DlgVisaConnections::setButtonsEnabled(bool on)
{
    const auto edit = binding.edit();
    buttonsOn = on;
}

// An empty text ends the waiting message and brings the hint back.
void DlgVisaConnections::sayWaiting(const QString& text)
{
    const auto edit = binding.edit();
    m_waitingText = text;
}

void DlgVisaConnections::showList()
{
    // The row the user is on stays current while its sensor is listed: a
    // new list must not move the choice under the user's eyes.
    QString current;
    // Before the form is built there is no view to ask for a current row.
    if (hasForm()) {
        // Read before setList() replaces the rows. The name comes from the model because m_list
        // may have changed already: with A, B, C listed, C current and A just removed, row 2
        // exists only in the model. C is then found again at row 1. A detail row has a parent and
        // is not followed.
        const QModelIndex index = tw_instruments->currentIndex();
        if (index.isValid() && !index.parent().isValid() && index.row() < m_model.rowCount())
            current = m_model.list().at(index.row()).resourceString();
    }
    m_model.setList(m_list ? *m_list : QList<VisaSensorEntry>());
    if (current.isEmpty() || !m_list)
        return;
    for (int row = 0; row < m_list->size(); ++row) {
        if (m_list->at(row).resourceString() == current) {
            tw_instruments->setCurrentIndex(m_model.index(row, 0));
            return;
        }
    }
}

// False for detail rows, for rows beyond the list and when there is no list, so callers may index
// m_list with the row afterwards.
bool DlgVisaConnections::isListRow(const QModelIndex& index) const
{
    return index.isValid() && !index.parent().isValid() && m_list && index.row() < m_list->size();
}

namespace {

// The leading space belongs to the note. listEntry() finds and cuts off the same translated text,
// so both must use this constant.
const char* const kUnknownTypeNote = " (unknown sensor type)";

// An entry of a type that no window can measure with: listed, switched off
// and marked, whether the VISA layer or only the property table lacks it.
void markUnknownType(VisaSensorEntry& e, const QString& resource)
{
    // newEntry() builds each comment afresh and a check marks an entry at most once, so the note
    // is not doubled.
    e.comment += DlgVisaConnections::tr(kUnknownTypeNote);
    e.enabled = false;
    Tracer::traceWarning(DlgVisaConnections::tr("Unknown sensor type '%1' (%2). The sensor stays listed but is not "
                                                "offered.")
                             .arg(e.type, resource));
}

} // namespace

bool DlgVisaConnections::takeIdentity(const VisaDevice& device, VisaSensorEntry& e)
{
    const QString model = device.getModel();
    // The windows know a sensor by its row of the property table, which is
    // not always the model it names in its identification.
    e.type = CSensorPropDb().sensorTypeFor(model, e.interface == VisaSensorEntry::UsbTmc ? e.usbId : 0);
    const bool known = !e.type.isEmpty();
    if (!known)
        e.type = model.isEmpty() ? QStringLiteral("???") : model;
    e.serial = device.getSerialNumber();
    e.firmware = device.getFirmwareVersion();
    e.options = device.getOptions().remove(QLatin1Char('"'));
    // Replaces the name that newEntry() cut from the resource: type WMX8SN with serial 123456
    // gives "WMX8SN-123456". A LAN entry keeps its host name.
    if (e.interface == VisaSensorEntry::UsbTmc)
        e.name = QStringLiteral("%1-%2").arg(e.type, e.serial);
    return known;
}

// A sensor is judged by what it answers, never by how long it takes within
// its time-out: every call of the check waits as long as the session's own
// time-out (the sensor time-out a measurement gives it too). Only an error
// the sensor reports, or a type no table knows, takes it off the offer; a
// call that runs past the time-out is said as late and judges nothing, so a
// listed entry stays as it was (see listEntry).
DlgVisaConnections::Check DlgVisaConnections::checkInstrument(const std::function<bool(const QString&)>& guard,
                                                              const QString& resource, VisaSensorEntry& e)
{
    VisaDevice device;
    // The check says itself when the sensor is late.
    device.setQuietTimeouts(true);
    // Shared by the two places where lateness shows, a failed open and the queries after it. In
    // "USB0::0x1234::0x00AB::123456::INSTR" the section counted as 3 from zero is the serial,
    // 123456.
    const auto unanswered = [&] {
        Tracer::traceWarning(VisaDevice::unansweredText(usbSensorName(resource), resource, device.openingTimeoutMs()));
        // Without its identity a USB sensor is still known by the serial
        // number of its resource, which finds its listed entry.
        if (e.interface == VisaSensorEntry::UsbTmc && device.getSerialNumber().isEmpty())
            e.serial = resource.section(QLatin1String("::"), 3, 3).trimmed();
        // Matters only for a sensor not listed yet, which enters switched off; listEntry() leaves
        // a listed one untouched.
        e.enabled = false;
        return Check::Unanswered;
    };
    // A refused resource is never opened, so the device's own findings are not asked for below and
    // it ends as a failed connection. An empty guard refuses nothing.
    const bool refused = guard && !guard(resource);
    if (refused || !device.open(resource, false)) {
        // An unsupported model did identify itself, so its entry gets type and serial before it is
        // marked. This is tested before the time-out, which would judge nothing.
        if (!refused && device.isUnsupportedModel()) {
            takeIdentity(device, e);
            markUnknownType(e, resource);
            return Check::Judged;
        }
        if (!refused && device.hasTimedOut())
            return unanswered();
        Tracer::traceError(tr("Cannot connect to V&K power sensor."));
        e.enabled = false;
        return Check::Judged;
    }
    const bool known = takeIdentity(device, e);
    // Clears the sensor's error queue, so that errors left from earlier use are not held against
    // it.
    device.write(QStringLiteral("*CLS"));
    QString reply;
    if (device.query(QStringLiteral("SYST:SENS:NAME?"), &reply))
        e.customName = reply.remove(QLatin1Char('"')).trimmed();
    // A name that came too late leaves the error queue unread: its wait
    // after a time-out is too short to tell a slow sensor's errors.
    const bool read = device.hasTimedOut() || device.checkErrorQueue();
    // Asked again because reading the error queue can run late as well. Both results are taken
    // before the device is closed.
    const bool late = device.hasTimedOut();
    const bool reported = !device.takeErrorText().isEmpty();
    device.close();
    // Lateness goes before reported errors: a late sensor is not judged, even if an error text was
    // collected.
    if (late)
        return unanswered();
    if (reported) {
        Tracer::traceError(tr("The instrument does not seem to be a valid V&K power sensor."));
        e.enabled = false;
    } else if (!read) {
        // The connection failed while the queue was read.
        Tracer::traceError(tr("Cannot connect to V&K power sensor."));
        e.enabled = false;
    }
    // Also reached after an error, so an entry of unknown type gets its note even if it is already
    // switched off.
    if (!known)
        markUnknownType(e, resource);
    return Check::Judged;
}

// Derives what the resource string alone tells. "TCPIP::myhost::INSTR" gives a LAN entry named
// "MYHOST"; "USB0::0x1234::0x00AB::123456::INSTR" gives a USB entry with id 0x00AB and the name
// "0X00AB::123456".
VisaSensorEntry DlgVisaConnections::newEntry(const QString& resource, const QString& comment, bool check)
{
    const QStringList sections = resource.split(QLatin1String("::"));
    const QString first = sections.value(0).toUpper().trimmed();
    VisaSensorEntry e;
    if (first.startsWith(QLatin1String("USB"))) {
        e.interface = VisaSensorEntry::UsbTmc;
        QString pid = sections.value(2).toUpper().trimmed();
        if (pid.startsWith(QLatin1String("0X")))
            pid.remove(0, 2);
        bool ok = false;
        const uint id = pid.toUInt(&ok, 16);
        // A product number that is not hexadecimal or does not fit 16 bits is stored as 0.
        e.usbId = ok && id <= 0xFFFF ? uint16_t(id) : 0;
        e.name = sections.mid(2, 2).join(QLatin1String("::")).toUpper().trimmed();
    } else if (first.startsWith(QLatin1String("TCPIP"))) {
        e.interface = VisaSensorEntry::Lan;
        e.name = sections.value(1).toUpper().trimmed();
    } else {
        e.interface = VisaSensorEntry::Neither;
    }
    // Placeholders that stay in the entry when the sensor cannot be asked; takeIdentity()
    // overwrites those it learns.
    e.serial = QStringLiteral("000000");
    e.type = QStringLiteral("???");
    e.firmware = QStringLiteral("0.0");
    e.customName = QStringLiteral("???");
    e.options = QStringLiteral("None");
    e.comment = comment;
    // An entry that is to be checked starts switched on and the check may switch it off; one added
    // without a check is listed switched off.
    e.enabled = check;
    return e;
}

// Checks in the caller's thread and so blocks it for as long as the sensor takes. Returns the
// entry's row, or -1 without a list.
int DlgVisaConnections::addInstrument(const QString& resource, const QString& comment, bool check,
                                      bool keepListedComment)
{
    Checked c{newEntry(resource, comment, check)};
    if (check)
        c.check = checkInstrument(m_openGuard, resource, c.entry);
    return listEntry(c, keepListedComment);
}

// Decides what of an already listed entry survives a new check: all of it after a late answer, the
// comment if keepListedComment is set, otherwise nothing. A resource not listed yet is appended
// whatever the check found.
int DlgVisaConnections::listEntry(const Checked& checked, bool keepListedComment)
{
    VisaSensorEntry e = checked.entry;
    if (m_list) {
        const QString listed = e.resourceString();
        for (int row = 0; row < m_list->size(); ++row) {
            const VisaSensorEntry& old = m_list->at(row);
            if (old.resourceString() != listed)
                continue;
            // What could not be judged keeps what was: a sensor that the
            // user chose stays offered while it is merely late.
            if (checked.check == Check::Unanswered)
                return row;
            if (!keepListedComment)
                break;
            // The note follows what the check found now.
            const QString note = tr(kUnknownTypeNote);
            // The old note is cut off before the new finding is applied. "Lab 2 (unknown sensor
            // type)" becomes "Lab 2" once the type is known, and "Lab 2" gains the note if the
            // type is now unknown.
            QString kept = old.comment;
            if (kept.endsWith(note))
                kept.chop(note.size());
            e.comment = e.comment.endsWith(note) ? kept + note : kept;
            break;
        }
    }
    return mergeEntry(e);
}

// Gets the resources and checks them in a thread of its own, then lists the results and calls then
// with their rows back in the window's thread. Callers with a button test busy first, as two
// checks at once would share the one waiting text and button state.
void DlgVisaConnections::checkOffGuiThread(const std::function<QStringList()>& resources, const QString& finding,
                                           const QString& comment, bool keepListedComment,
                                           const std::function<void(const QList<int>&)>& then)
{
    busy = true;
    setButtonsEnabled(false);
    // The thread owns what it fills; the window takes it when the thread ends.
    auto checked = std::make_shared<QList<Checked>>();
    // A copy for the thread, which must not read the window's member while the window goes on.
    const auto guard = m_openGuard;
    // A sensor may take its whole time-out for each answer: said while it lasts.
    const std::shared_ptr<VisaCheckRelay> relay(new VisaCheckRelay, [](VisaCheckRelay* r) { r->deleteLater(); });
    // The relay lives in the window's thread and the signal comes from the other one, so the text
    // is delivered through the event loop. The last reference may also fall in the thread, which
    // is why the relay is released with deleteLater().
    connect(relay.get(), &VisaCheckRelay::waiting, this, &DlgVisaConnections::sayWaiting);
    // The lambda does not capture this, so newEntry() and checkInstrument() have to stay static
    // and the thread never touches the list or the widgets.
    QThread* thread = QThread::create([checked, guard, resources, finding, comment, relay] {
        if (!finding.isEmpty())
            emit relay->waiting(finding);
        // The search itself runs here too, so a slow USB search does not freeze the window.
        for (const QString& resource : resources()) {
            Checked c{newEntry(resource, comment, true)};
            const QString sensor = usbSensorName(resource);
            // Milliseconds become seconds for the text: 2500 is shown as 2.5.
            const int timeoutMs = VisaDevice::sessionTimeoutMs(c.entry.interface == VisaSensorEntry::UsbTmc);
            emit relay->waiting(tr("Checking %1: each answer may take up to %2 s.")
                                    .arg(sensor.isEmpty() ? resource : sensor, QString::number(timeoutMs / 1000.0)));
            c.check = checkInstrument(guard, resource, c.entry);
            checked->append(c);
        }
    });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    // With the window as context the lambda runs in its thread and is dropped if the window is
    // gone. The thread has ended by then, so the results are read without a lock.
    connect(thread, &QThread::finished, this, [this, checked, keepListedComment, then] {
        busy = false;
        sayWaiting(QString());
        QList<int> rows;
        for (const Checked& c : qAsConst(*checked))
            rows << listEntry(c, keepListedComment);
        // Comes before then(), because the USB search switches the buttons off again there for the
        // LAN search that follows. In the other order they would be on during that search.
        setButtonsEnabled(true);
        then(rows);
    });
    thread->start();
}

// Keeps one entry for each resource string: a known one is replaced in its row, a new one is
// appended. Returns the row, or -1 without a list.
int DlgVisaConnections::mergeEntry(const VisaSensorEntry& entry)
{
    if (!m_list)
        return -1;
    const QString resource = entry.resourceString();
    for (int row = 0; row < m_list->size(); ++row) {
        if (m_list->at(row).resourceString() == resource) {
            (*m_list)[row] = entry;
            return row;
        }
    }
    m_list->append(entry);
    return m_list->size() - 1;
}

void DlgVisaConnections::addInstrumentManually()
{
    if (busy)
        return;
    const QString text = UiPrompter::current().textInput(
        this, tr("Add Sensor Manually"),
        tr("\nPlease add a complete VISA resource string,\nan IP address, or a host name.\n\n"), m_state.lastManual);
    if (text.isNull() || text.trimmed().isEmpty())
        return;
    // Remembered before the check, so the same text is offered next time even if the sensor did
    // not answer.
    m_state.lastManual = text.trimmed();
    // "::" marks a complete resource string. Anything else is taken as a host: "myhost" becomes
    // "TCPIP::myhost::INSTR".
    const QString resource = m_state.lastManual.contains(QLatin1String("::"))
                                 ? m_state.lastManual
                                 : QStringLiteral("TCPIP::") + m_state.lastManual + QStringLiteral("::INSTR");
    checkOffGuiThread([resource] { return QStringList{resource}; }, QString(), tr("Manually Added"), false,
                      [this](const QList<int>& rows) {
                          // showList() restores the earlier current row, so the added sensor is
                          // selected only after it.
                          showList();
                          if (!rows.isEmpty())
                              tw_instruments->setCurrentIndex(m_model.index(rows.first(), 0));
                          emit LANSensorsChanged();
                      });
}

void DlgVisaConnections::scanLanAndUSBTMC()
{
    if (busy)
        return;
    // Runs in the checking thread and therefore captures nothing. It returns only resource names;
    // the check opens each sensor anew.
    auto usbTmc = [] {
        VisaDevice finder;
        QList<VisaDevice*> found;
        QStringList ours;
        if (finder.findResources(found, 1, usbSensorName)) {
            for (VisaDevice* d : qAsConst(found)) {
                Tracer::traceInfo(tr("  USB-TMC device: %1, %2").arg(d->getModel(), d->getSerialNumber()));
                const QString model = d->getModel().toUpper();
                // Other USB-TMC instruments are traced but not listed. The model is in upper case
                // by now, so the spelling does not matter.
                if (model.contains(QLatin1String("SQM")) || model.contains(QLatin1String("WMX")))
                    ours << d->getResourceName();
            }
        }
        // The found devices are freed here whether or not the search succeeded; the names were
        // copied before.
        qDeleteAll(found);
        return ours;
    };
    const QString finding = tr("Searching for USB-TMC sensors: each answer may take up to %1 s.")
                                .arg(QString::number(VisaDevice::sessionTimeoutMs(true) / 1000.0));
    // The searches follow each other: the LAN search starts when the USB sensors are listed, and
    // LANSensorsChanged is emitted once, at the end of scanLanComplete().
    checkOffGuiThread(usbTmc, finding, addedComment(), true, [this](const QList<int>&) {
        showList();
        // Off again until the check started by scanLanComplete() has ended.
        setButtonsEnabled(false);
        m_scan.startLanInstrScan(QRegExp(QLatin1String(kLanFilter), Qt::CaseInsensitive));
    });
}

// With nothing found it still runs a check over no resources, which ends the search in the usual
// way: buttons on, list shown, signal sent.
void DlgVisaConnections::scanLanComplete()
{
    QList<VxiInstrInfo*> found;
    m_scan.getVxiInstrList(found);
    QStringList resources;
    for (const VxiInstrInfo* info : qAsConst(found))
        resources << info->resource;
    // The infos are freed here, after their resource strings were copied for the thread.
    qDeleteAll(found);
    checkOffGuiThread([resources] { return resources; }, QString(), addedComment(), true, [this](const QList<int>&) {
        showList();
        emit LANSensorsChanged();
    });
}

void DlgVisaConnections::removeInstrument()
{
    const QModelIndex current = tw_instruments->currentIndex();
    // A detail row is no choice of a sensor, so nothing is removed then.
    if (!isListRow(current))
        return;
    const int row = current.row();
    m_list->removeAt(row);
    showList();
    if (row > 0)
        --m_rememberedRow;
    else if (!m_list->isEmpty())
        ++m_rememberedRow;
    else
        m_rememberedRow = -1;
    tw_instruments->setCurrentIndex(m_rememberedRow == -1 ? QModelIndex() : m_model.index(m_rememberedRow, 0));
    emit LANSensorsChanged();
}

void DlgVisaConnections::clear()
{
    if (m_list)
        m_list->clear();
    // The new list leaves the view without a current row.
    showList();
    m_rememberedRow = -1;
    emit LANSensorsChanged();
}

void DlgVisaConnections::itemClicked(const QModelIndex& index)
{
    if (isListRow(index))
        m_rememberedRow = index.row();
}

void DlgVisaConnections::itemDoubleClicked(const QModelIndex& index)
{
    if (!isListRow(index))
        return;
    const QString old = m_list->at(index.row()).comment;
    const QString text = UiPrompter::current().textInput(this, tr("Edit Comment"), tr("Comment:"), old);
    // A null text leaves the comment alone, whereas an empty one that is not null clears it.
    if (text.isNull() || text == old)
        return;
    (*m_list)[index.row()].comment = text;
    showList();
}

void DlgVisaConnections::modelDataChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    // Only edits in columns 1 and 3 of a sensor's own row are copied back; the model already shows
    // them, so showList() is not needed.
    if (!isListRow(topLeft) || (topLeft.column() != 1 && topLeft.column() != 3))
        return;
    *m_list = m_model.list();
    emit LANSensorsChanged();
}

// Writes the keys that readEntry() reads and kEntryKeys names. A key added here must be added in
// both, or storedIndices() will miss an entry that has no other key.
void DlgVisaConnections::writeEntry(QSettings* s, int i, const VisaSensorEntry& e) const
{
    s->setValue(key("smgm.val.name", i), e.name);
    s->setValue(key("smgm.stat.en", i), e.enabled ? 1 : 0);
    s->setValue(key("smgm.val.intf", i), int(e.interface));
    s->setValue(key("smgm.val.usbid", i), int(e.usbId));
    s->setValue(key("smgm.val.type", i), e.type);
    s->setValue(key("smgm.val.serial", i), e.serial);
    s->setValue(key("smgm.val.firmware", i), e.firmware);
    s->setValue(key("smgm.val.uname", i), e.customName);
    s->setValue(key("smgm.val.opt", i), e.options);
    s->setValue(key("smgm.val.comment", i), e.comment);
}

// Missing keys give an empty, switched off entry without an interface, which is what readList()
// counts on for gaps.
VisaSensorEntry DlgVisaConnections::readEntry(QSettings* s, int i) const
{
    VisaSensorEntry e;
    e.name = s->value(key("smgm.val.name", i)).toString();
    e.enabled = s->value(key("smgm.stat.en", i), 0).toInt() != 0;
    const int intf = s->value(key("smgm.val.intf", i), 0).toInt();
    // An interface number other than LAN or USB-TMC is read as neither.
    e.interface = intf == VisaSensorEntry::Lan || intf == VisaSensorEntry::UsbTmc ? intf : VisaSensorEntry::Neither;
    const int usbId = s->value(key("smgm.val.usbid", i), 0).toInt();
    // A number outside 16 bits, such as 70000, becomes 0 instead of being cut to another id.
    e.usbId = usbId >= 0 && usbId <= 0xFFFF ? uint16_t(usbId) : 0;
    e.type = s->value(key("smgm.val.type", i)).toString();
    e.serial = s->value(key("smgm.val.serial", i)).toString();
    e.firmware = s->value(key("smgm.val.firmware", i)).toString();
    e.customName = s->value(key("smgm.val.uname", i)).toString();
    e.options = s->value(key("smgm.val.opt", i)).toString();
    e.comment = s->value(key("smgm.val.comment", i)).toString();
    return e;
}

void DlgVisaConnections::writeSettings(QSettings* settings)
{
    // Without a list the stored group is left as it is, not emptied.
    if (!settings || !m_list)
        return;
    settings->beginGroup(QLatin1String(kGroup));
    // Empties the group first, so that keys of a longer earlier list do not stay behind.
    settings->remove(QString());
    settingsTable().write(*settings, m_state);
    settings->setValue(QStringLiteral("smgm.val.count"), m_list->size());
    for (int i = 0; i < m_list->size(); ++i)
        writeEntry(settings, i, m_list->at(i));
    settings->endGroup();
}

// Works before the form exists too: the widths wait in the state until buildForm() hands them to
// the header.
void DlgVisaConnections::readSettings(QSettings* settings)
{
    const auto edit = binding.edit();
    if (!settings || !m_list)
        return;
    settings->beginGroup(QLatin1String(kGroup));
    settingsTable().read(*settings, m_state);
    readList(settings);
    settings->endGroup();
    showList();
}

void DlgVisaConnections::readList(QSettings* settings)
{
    m_list->clear();
    // A negative stored count is treated as an empty list.
    const int count = std::max(0, settings->value(QStringLiteral("smgm.val.count"), 0).toInt());
    // Indices without keys read as empty entries, which all merge into one:
    // it stands where the first of them stands and holds what the last one
    // holds, so one read at each of those two places gives the same list as
    // reading every index, however large the count.
    const QList<int> stored = storedIndices(settings->childKeys(), count);
    // The first index without keys: with 0, 1 and 3 stored and a count of 6 the loop stops at 3
    // and leaves 2.
    int firstMissing = 0;
    for (int i : stored) {
        if (i != firstMissing)
            break;
        ++firstMissing;
    }
    // The last index without keys, sought from the end: 5 in the same example, or 4 if 0, 3 and 5
    // were stored.
    int lastMissing = count - 1;
    for (auto it = stored.crbegin(); it != stored.crend() && *it == lastMissing; ++it)
        --lastMissing;
    // The position is shared by all calls of readUpTo(), so each stored index is read once and in
    // ascending order.
    auto storedIt = stored.cbegin();
    auto readUpTo = [&](int end) {
        for (; storedIt != stored.cend() && *storedIt < end; ++storedIt)
            mergeEntry(readEntry(settings, *storedIt));
    };
    // In the example this reads 0 and 1, the empty entry at 2, then 3, and the empty one at 5,
    // which merges into the row made for 2. With no gap both steps are skipped.
    if (firstMissing < count) {
        readUpTo(firstMissing);
        mergeEntry(readEntry(settings, firstMissing));
        readUpTo(lastMissing);
        mergeEntry(readEntry(settings, lastMissing));
    }
    // Reads the stored indices behind the last gap, or all of them when there is none.
    readUpTo(count);
}
