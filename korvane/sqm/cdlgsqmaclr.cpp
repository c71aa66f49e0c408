// The ACLR window: construction, the measurement's lifecycle, the queue
// drain with its display throttle, the scale and the sensor rules.
#include "sqm/cdlgsqmaclr.h"

#include "foundation/fieldtable.h"

#include "displays/cwidgetbase.h"
#include "displays/cwidgettimeslot.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "sqm/csqmaclrmeas.h"

#include <QGridLayout>
#include <QLayout>
#include <QPixmap>
#include <QSettings>

#include <cmath>

const char* const CDlgSQMAclr::kIcon = ":/32points/action_sqmaclr.png";

namespace {

MeasWindowProfile aclrProfile()
{
    // QT_TRANSLATE_NOOP only marks the texts for translation and leaves them as they are; they are
    // marked under the same context name that the profile carries.
    MeasWindowProfile s;
    s.context = "CDlgSQMAclr";
    s.icon = CDlgSQMAclr::kIcon;
    s.name = QT_TRANSLATE_NOOP("CDlgSQMAclr", "SQM ACLR");
    s.startedText = QT_TRANSLATE_NOOP("CDlgSQMAclr", "ACLR measurement started.");
    s.stoppedText = QT_TRANSLATE_NOOP("CDlgSQMAclr", "ACLR measurement stopped.");
    s.traceStartStop = true;
    s.forcedEndText = QT_TRANSLATE_NOOP("CDlgSQMAclr", "SQM ACLR did not end in time.");
    s.pollMs = 20;
    s.zeroGreenOnError = true;
    s.settingsPanel = true;
    return s;
}

// Results closer than this in measurement time are published, not drawn.
constexpr double kDisplayIntervalMs = 200;
const QString kGroup = QStringLiteral("SQMACLR");

// The sensor's order: channel, adjacent low, adjacent high, alternate low,
// alternate high.
enum Value { Channel, AdjacentLow, AdjacentHigh, AlternateLow, AlternateHigh, ValueCount };

// Has to agree with the number of steps in yDivStep(), since a stored index is checked against
// this value and then used there.
constexpr int kYDivEntries = 5;

using AclrFields = FieldTable<CDlgSQMAclrState, Ui_win_sqmaclrsettings, NoFieldLimits, CDlgSQMAclr, CSQMAclrSettings>;

// A stored number outside a field's limits is held inside them.
const AclrFields& fields()
{
    using State = CDlgSQMAclrState;
    using U = Ui_win_sqmaclrsettings;
    using E = AclrFields::Entry;
    // The reference is the bars' scale; the bandwidth is sent.
    static const AclrFields t({E(FieldRow("Ref", "aclr.val.yref", 0, -150, 50, 1, fieldformat::decibel(2))
                                     .readAs(FieldRow::Read::Held))
                                   .keptIn(&State::referenceLevel)
                                   .shownBy(&U::le_refpos)
                                   .followedBy(&CDlgSQMAclr::gui_yscale_changed),
                               E(FieldRow("Bandwidth", "aclr.val.bw", 1e7, 100, 400e6, 100, fieldformat::hertz(3))
                                     .readAs(FieldRow::Read::Held))
                                   .keptIn(&State::bandwidth)
                                   .shownBy(&U::le_bw)
                                   .sentTo(&CSQMAclrSettings::bandwidth)},
                              QStringLiteral("win_sqmaclrsettings"));
    return t;
}

// Joins the rows of fields() with the division index, which has no field row. The table is built
// on first use, so a state object can be constructed at any time, and reset, read and write all
// work from the same entries.
const SettingsTable<CDlgSQMAclrState>& settingsTable()
{
    using State = CDlgSQMAclrState;
    static const SettingsTable<State> table = [] {
        SettingsTable<State> t;
        fields().addTo(t);
        t.custom(
                QStringLiteral("aclr.idx.ydiv"),
                [](const QSettings& s, State& st) {
                    // An index beyond the entries leaves the list without a current entry.
                    const int index = settingsInt(&s, QStringLiteral("aclr.idx.ydiv"), 3);
                    // A stored 7 becomes -1, for which yDivStep() returns 10, the same step as the
                    // default index 3.
                    st.yDivIndex = index >= 0 && index < kYDivEntries ? index : -1;
                },
                [](QSettings& s, const State& st) { s.setValue(QStringLiteral("aclr.idx.ydiv"), st.yDivIndex); },
                [](State& st) { st.yDivIndex = 3; });
        return t;
    }();
    return table;
}

} // namespace

// The defaults come from the settings table, so they are stated once: reference 0, bandwidth 1e7,
// division index 3.
CDlgSQMAclrState::CDlgSQMAclrState() { settingsTable().reset(*this); }

// The order must stay that of the Value enum, because drain() pairs names and values by index. The
// names also announce the channels in req_datasink_channels(), so both signals use identical text.
const QStringList& CDlgSQMAclr::channelNames()
{
    static const QStringList names{
        QStringLiteral("ACLR:Channel:W"), QStringLiteral("ACLR:Adj L:W"), QStringLiteral("ACLR:Adj H:W"),
        QStringLiteral("ACLR:Alt L:W"),   QStringLiteral("ACLR:Alt H:W"),
    };
    return names;
}

// An index outside the list, such as the -1 of a combo box without a current entry, gives 10, so
// that the scale never gets a step of zero.
double CDlgSQMAclr::yDivStep(int index)
{
    static const double steps[] = {1, 2, 5, 10, 20};
    return index >= 0 && index < 5 ? steps[index] : 10;
}

QStringList CDlgSQMAclr::statusLines(const CSQMStatus& status)
{
    return CSQMDlgBase::statusLines(status, false);
}

CDlgSQMAclr::CDlgSQMAclr(QWidget* parent, Qt::WindowFlags flags)
    : CSQMDlgBase(parent, flags, aclrProfile())
    , measThread(new CSQMAclrMeas(this, &device))
{
    setWorker(measThread);
    // Bars measured under the former settings are removed once the worker reports the new ones as
    // applied. With the default connection type the slot runs in the window's thread, even if the
    // signal comes from the worker's.
    connect(measThread, &CMeasThread::settings_applied, this, &CDlgSQMAclr::meas_erase_data_widget);
    extraCommands.clear();
    disableTransparency = false;
    disableAntiAliasing = false;
    dOffset = 0;
    dFreq = 1.0;
    // The widgets, bars among them, are made later in buildForm(); up to then the settings live in
    // m_state alone.
    makeFormOnFirstShow();
    makeSettingsPanel("win_sqmaclrsettings");
}

void CDlgSQMAclr::buildForm()
{
    setupUi(this);

    makeSettingsPanel(settingsUi);
    setStyleProperty(settingsUi.tb_vertical, "expanding", true);
    setStyleProperty(settingsUi.tb_filter, "expanding", true);
    useZeroControls(settingsUi.l_zero, settingsUi.pb_zero);

    // The bars must exist before the state is bound and shown, because the reference field and the
    // division list lead to gui_yscale_changed(), which uses them.
    bars = new CWidgetTimeslot(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(bars, 0, 0);
    bars->setPeakVisible(false);
    bars->setTriggerLineVisible(false);
    bars->setWidthTextVisible(false);
    // No bars until the first result: a picture would pass for a reading.
    bars->clearData();
    bindState();
    binding.showAll();

    connect(settingsUi.tb_vertical, &QToolButton::clicked, this, &CDlgSQMAclr::gui_show_vertical);
    connect(settingsUi.tb_filter, &QToolButton::clicked, this, &CDlgSQMAclr::gui_show_filter);
    connect(settingsUi.pb_RefLevDown, &QToolButton::clicked, this, &CDlgSQMAclr::gui_ref_changed_down);
    connect(settingsUi.pb_RefLevUp, &QToolButton::clicked, this, &CDlgSQMAclr::gui_ref_changed_up);

    gui_settings_changed();
    showSensor();
}

// Edits of the table's fields go to m_state and then to gui_settings_changed(). The division index
// is bound separately and followed by a rescale, as it concerns only the axis and is not part of
// the record for the sensor.
void CDlgSQMAclr::bindState()
{
    fields().bind(AclrFields::Binder(binding, settingsUi, [this]() -> CDlgSQMAclrState& { return m_state; })
                      .rulesOf(this)
                      .afterEdit([this] { gui_settings_changed(); }));
    binding.index(settingsUi.cb_ydiv, m_state.yDivIndex).follow([this] { gui_yscale_changed(); });
}

CDlgSQMAclr::~CDlgSQMAclr() = default;

CWidgetBase* CDlgSQMAclr::simulationDisplay() const
{
    return bars;
}

bool CDlgSQMAclr::sendSettings()
{
    // A new record is filled on each call: first the corrections, then the fixed automatic filter,
    // last the fields that have a target in the record. Of these only the bandwidth has one; the
    // reference level stays in the window.
    CSQMAclrSettings record;
    fillCorrections(record);
    record.filterType = CSQMSettings::FilterAuto;
    fields().fill(record, m_state);
    measThread->setSettings(record, pSQMSettings);
    return true;
}

void CDlgSQMAclr::showSentSettings()
{
    bars->bNoTransparency = disableTransparency;
    bars->bNoAntiAliasing = disableAntiAliasing;
    bars->update();
}

void CDlgSQMAclr::prepareStart()
{
    // The worker configures the sensor with these first.
    gui_settings_changed();
    // Time stamps are compared with this, so a run counting from zero draws nothing until a result
    // is more than 200 ms old. Earlier results are published and the latest is kept for
    // runFinished().
    lastDisplayTime = 0;
}

void CDlgSQMAclr::runStarted()
{
    bars->update();
}

void CDlgSQMAclr::runFinished()
{
    if (runFailed) {
        // Bars held from before the failure would pass for a valid result.
        bars->clearData();
    } else if (hasUndrawn) {
        // The bars hold the run's last result, however soon after the last
        // draw it came.
        drawResult(undrawn, undrawnStatus);
    }
    // Reset after a failure too, or a following run that delivers nothing would end by drawing a
    // result of this one.
    hasUndrawn = false;
    bars->update();
}

void CDlgSQMAclr::meas_erase_data_widget()
{
    bars->clearData();
    bars->update();
    emit send_message(tr("Settings changed."));
}

// Moves results from the worker's queue to the data sinks and the bars. Publishing and drawing are
// separate: a complete result that is not due is still published, while the bars change only after
// the display interval. With results 1 ms apart, about one in 201 is drawn.
void CDlgSQMAclr::drain()
{
    const QStringList& names = channelNames();
    CSQMAclrResult result;
    CSQMStatus status;
    // At most a full queue per tick, so that a producer that never pauses
    // cannot keep the event loop here.
    for (int budget = measThread->queueCapacity(); budget > 0; --budget) {
        // An empty queue ends the tick before the budget is used up.
        if (!measThread->takeResult(&result, &status, nullptr))
            break;
        latestTime = result.timeStamp;
        // Whole milliseconds since the last display, compared in double.
        const bool due = std::trunc((latestTime - lastDisplayTime) * 1000.0) > kDisplayIntervalMs;
        if (due)
            lastDisplayTime = latestTime;
        // The loop below and drawResult() access all five values by index, so a result of any
        // other size must not get that far.
        if (result.values.size() != ValueCount)
            continue;
        if (due && !drawResult(result, status))
            break;
        // Only the newest undrawn result is kept, and a drawn one clears the flag. This way
        // runFinished() cannot put an older result over a newer one.
        hasUndrawn = !due;
        if (hasUndrawn) {
            undrawn = result;
            undrawnStatus = status;
        }
        for (int v = 0; v < ValueCount; ++v)
            emit datasink_send_data(names.at(v), result.values.at(v), latestTime);
    }
}

// Returns false for an overload, in which case the message is shown, the bars keep their data and
// drain() ends its tick. The first later result without overload that is drawn removes the
// message.
bool CDlgSQMAclr::drawResult(const CSQMAclrResult& result, const CSQMStatus& status)
{
    if (result.overload) {
        bars->setMessage(tr("! Level Overrange !"));
        emit send_message(tr("Level overrange. Reduce power immediately!"));
        overloadShown = true;
        return false;
    }
    if (overloadShown) {
        bars->setMessage(QString());
        overloadShown = false;
    }
    bars->setLabels(statusLines(status));
    const QVector<double>& v = result.values;
    CTimeslotResult shown;
    shown.slotCount = ValueCount;
    // Puts the channel in the middle with its neighbours on either side, as they lie in frequency.
    // Values arriving as 1e-3, 2e-6, 3e-6, 4e-9, 5e-9 are shown as 4e-9, 2e-6, 1e-3, 3e-6, 5e-9.
    shown.averages = {v.at(AlternateLow), v.at(AdjacentLow), v.at(Channel), v.at(AdjacentHigh), v.at(AlternateHigh)};
    // There are no separate peak values; the display gets the averages again, and buildForm() has
    // switched its peaks off.
    shown.peaks = shown.averages;
    shown.timestamp = result.timeStamp;
    shown.elapsedMs = 0;
    shown.overload = result.overload;
    bars->setData(shown);
    bars->update();
    return true;
}

void CDlgSQMAclr::req_datasink_channels()
{
    for (const QString& name : channelNames())
        emit datasink_configure(name);
}

void CDlgSQMAclr::gui_yscale_changed()
{
    // The reference is the top of the axis and the bottom lies ten divisions below: reference 0
    // with step 10 spans 0 to -100, reference 20 with step 5 spans 20 to -30.
    const double step = yDivStep(m_state.yDivIndex);
    const double reference = m_state.referenceLevel;
    bars->setYMax(reference);
    bars->setYMin(reference - 10 * step);
    bars->setYDiv(step);
    bars->update();
}

// Raises the reference by one division. The top of the axis moves up, so the bars move down on the
// screen, which is the direction meant by the name.
void CDlgSQMAclr::gui_ref_changed_down()
{
    QtNumericEdit* field = settingsUi.le_refpos;
    const double next = field->doubleValue() + yDivStep(settingsUi.cb_ydiv->currentIndex());
    // A step beyond the limit is dropped, not shortened: with a maximum of 50, a reference of 45
    // and a step of 10 stays at 45.
    if (next <= field->maximum())
        field->setVal(next);
}

// The counterpart lowers the reference by one division, which lifts the bars. A step that would
// fall below the minimum is dropped in the same way.
void CDlgSQMAclr::gui_ref_changed_up()
{
    QtNumericEdit* field = settingsUi.le_refpos;
    const double next = field->doubleValue() - yDivStep(settingsUi.cb_ydiv->currentIndex());
    if (next >= field->minimum())
        field->setVal(next);
}

void CDlgSQMAclr::gui_show_vertical()
{
    setFormPartVisible(settingsUi.w_vertical, settingsUi.tb_vertical->isChecked());
}

void CDlgSQMAclr::gui_show_filter()
{
    setFormPartVisible(settingsUi.w_filter, settingsUi.tb_filter->isChecked());
}

void CDlgSQMAclr::setDebugOptions(QStringList& options)
{
    // Sent with the next settings hand-over; the bars show nothing of them.
    readDebugCommands(options, QStringLiteral("sqmaclr.cmd"));
}

void CDlgSQMAclr::writeSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    // Written from m_state and not from the widgets, so it does not depend on the form having been
    // made. The group must be the one readSettings() opens.
    settingsTable().write(*s, m_state);
    s->endGroup();
}

void CDlgSQMAclr::readSettings(QSettings* s)
{
    // The object lives until the function returns, so both the change of m_state and the closing
    // gui_settings_changed() happen while it is held. Without a settings object the state stays as
    // it was.
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    gui_settings_changed();
}
