// The I/Q analyzer window: construction, the settings panel with its
// mapping to the capture record, the run's lifecycle and the three views.
#include "sqm/cdlgsqmanalyzer.h"

#include "foundation/fieldtable.h"

#include "displays/cwidgetbase.h"
#include "foundation/applicationstylesheet.h"
#include "foundation/formparts.h"
#include "foundation/settingstable.h"
#include "foundation/tracer.h"
#include "plots/cwidgetconstellation.h"
#include "plots/cwidgetiqtrace.h"
#include "plots/qtwidgetspectrumex.h"
#include "sqm/csqmanalyzermeas.h"

#include <QCoreApplication>
#include <QLayout>
#include <QPixmap>
#include <QSettings>

#include <cmath>
#include <iterator>

// Turns the user's choices in the settings panel into a capture record for the measurement worker
// and draws the I/Q records that come back. The choices live in m_state: the binding copies
// control edits into it, buildSettings makes the record from it, and the settings table stores it.
// Edits that change the capture send a new record, while edits of the views only redraw with other
// scales or modes. Results reach showResult, which feeds the same samples to the spectrum, the
// time trace and the constellation. The worker also reports the sensor's trigger limits and level,
// which are kept apart from the level the user chose.
const char* const CDlgSQMAnalyzer::kIcon = ":/32points/action_sqmanalyzer.png";

namespace {

const QString kGroup = QStringLiteral("SQMSigAnalyzer");

MeasWindowProfile analyzerProfile()
{
    MeasWindowProfile s;
    s.context = "CDlgSQMAnalyzer";
    s.icon = CDlgSQMAnalyzer::kIcon;
    // QT_TRANSLATE_NOOP only marks a text for translation and yields it unchanged. Its context
    // argument must stay equal to s.context, or a lookup under that context finds no translation.
    s.name = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM IQ Analyzer");
    s.startedText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM signal analyzer started.");
    s.stoppedText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM signal analyzer stopped.");
    s.forcedEndText = QT_TRANSLATE_NOOP("CDlgSQMAnalyzer", "SQM IQ analyzer did not end in time.");
    s.settingsPanel = true;
    return s;
}

enum TriggerMode { ModeAuto = 1, ModeNormal = 2, ModeFreeRun = 4 };

using State = CDlgSQMAnalyzerState;

// The number of entries of the panel's lists.
enum ListEntries : int { kTriggerSources = 4, kTriggerModes = 3, kTimeDomainViews = 6 };
// These counts are the exclusive upper bounds that indexRow checks stored indexes against, so a
// list that gains or loses an entry needs its count changed too.
enum ViewEntries : int { kSpectrumViews = 2, kSpectrumLengths = 3, kLevelRanges = 4 };
// cb_samples: the record lengths it offers.
constexpr int kSampleCounts[] = {1024, 2048, 4096, 8192};

} // namespace

// The numbers of the panel, with the steps of the trigger fields. A stored
// number outside a field's limits is held inside them, but for the trigger
// level: the choice, which no sensor's limits hold. Dropout, level and
// hysteresis apply to the internal trigger only; the two maxima are the
// views' scales.
const AnalyzerFields& CDlgSQMAnalyzer::fields()
{
    using U = Ui_win_sqmanalyzersettings;
    using L = CDlgSQMAnalyzerLimits;
    using W = CDlgSQMAnalyzer;
    using E = AnalyzerFields::Entry;
    using R = CSQMSignalCheckSettings;
    using Read = FieldRow::Read;
    // Built once, on the first call. Each entry ties one number to its store key, state member,
    // form field and, with sentTo, the record's member; the two maxima have no sentTo and reach
    // the views through followedBy. The key strings name the stored values: rename one and a value
    // saved under the old key is no longer found.
    static const AnalyzerFields f(
        {
            E(FieldRow("Holdoff", "analyzer.val.holdoff", 0, 0, 0.1, 0.1, fieldformat::seconds(3),
                       "analyzer.step.holdoff")
                  .readAs(Read::Held))
                .keptIn(&State::holdoff)
                .stepIn(&State::holdoffStep)
                .shownBy(&U::le_holdoff)
                .enabledWhen(&W::triggerOn)
                .sentTo(&R::holdoff),
            E(FieldRow("Dropout", "analyzer.val.droupot", 0, 0, 0.1, 0.1, fieldformat::seconds(3),
                       "analyzer.step.droupot")
                  .readAs(Read::Held))
                .keptIn(&State::dropout)
                .stepIn(&State::dropoutStep)
                .shownBy(&U::le_dropout)
                .enabledWhen(&W::levelApplies)
                .sentTo(&R::dropoutTime),
            // What the sensor made of the level shows until the choice or
            // the limits change; the sensor's limits hold what the level
            // shows, never the choice.
            E(FieldRow("Level", "analyzer.val.triglev", -20, -300, 300, 1, fieldformat::level(2),
                       "analyzer.step.triglev"))
                .keptIn(&State::triggerLevel)
                .stepIn(&State::triggerLevelStep)
                .shownBy(&U::le_triglev)
                .heldIn(&L::triggerLevel)
                .keepsChoice()
                .sensorValueIn(&W::sensorTriggerLevel)
                .enabledWhen(&W::levelApplies)
                .sentTo(&R::triggerLevel),
            E(FieldRow("Hysteresis", "analyzer.val.hysteresis", 0.1, 0, 10, 0.1, fieldformat::decibel(2),
                       "analyzer.step.hysteresis")
                  .readAs(Read::Held))
                .keptIn(&State::hysteresis)
                .stepIn(&State::hysteresisStep)
                .shownBy(&U::le_hystheresis)
                .enabledWhen(&W::levelApplies)
                .sentTo(&R::hysteresis),
            // Both views' fields read "Maximum".
            E(FieldRow("Spectrum maximum", "analyzer.val.ymax", 0, -80, 20, 1, fieldformat::decibel(2))
                  .readAs(Read::Held))
                .keptIn(&State::maxLevel)
                .shownBy(&U::le_maxlev)
                .followedBy(&W::gui_sview_changed),
            // Six decimals, so the smallest full scale (1 uV) reads back as itself.
            E(FieldRow("Time domain maximum", "analyzer.val.vmax", 1, 1e-6, 1, 0.1,
                       fieldformat::plain(QStringLiteral("V"), 6, false))
                  .readAs(Read::Held))
                .keptIn(&State::maxVoltage)
                .shownBy(&U::le_maxvoltage)
                .followedBy(&W::gui_tdview_changed),
        },
        QStringLiteral("win_sqmanalyzersettings"));
    return f;
}

namespace {

// Lets the code outside the window class, such as the state's constructor and the settings table,
// use the short name. Inside the members of CDlgSQMAnalyzer the same call finds the static member
// directly.
const AnalyzerFields& fields()
{
    return CDlgSQMAnalyzer::fields();
}

// A stored index outside the entries leaves the choice as it is.
void indexRow(SettingsTable<State>& table, const char* key, int State::*member, int def, int entries)
{
    // The lambdas below outlive this call, so they capture the key as their own string, by value,
    // and not the pointer or a reference.
    const QString k = QLatin1String(key);
    table.custom(
        k,
        [k, member, def, entries](const QSettings& s, State& st) {
            // With the four sample counts, a stored 3 is taken, while 4 or -1 leaves the member
            // alone. This keeps a stored index from reaching past the end of kSampleCounts in
            // buildSettings.
            const int index = settingsInt(&s, k, def);
            if (index >= 0 && index < entries)
                st.*member = index;
        },
        [k, member](QSettings& s, const State& st) { s.setValue(k, st.*member); },
        [member, def](State& st) { st.*member = def; });
}

SettingsTable<State> makeSettingsTable()
{
    SettingsTable<State> t;
    indexRow(t, "analyzer.index.trgsource", &State::triggerSourceIndex, 0, kTriggerSources);
    indexRow(t, "analyzer.index.trgmode", &State::triggerModeIndex, 0, kTriggerModes);
    const QString slope = QStringLiteral("analyzer.index.trgslp");
    // The store holds 0 for rising and 1 for falling, the reverse of the record's slope, where
    // rising is 1. Any stored number other than 0 reads as falling.
    t.custom(
        slope, [slope](const QSettings& s, State& st) { st.risingSlope = settingsInt(&s, slope, 0) == 0; },
        [slope](QSettings& s, const State& st) { s.setValue(slope, st.risingSlope ? 0 : 1); },
        [](State& st) { st.risingSlope = true; });
    fields().addTo(t);
    // The defaults given here count when settings are read, and may differ from the initial values
    // of the state struct. Entry 2, for example, becomes view mode 3 in timeDomainModeOfIndex,
    // whereas a state that has read nothing starts at entry 0.
    indexRow(t, "analyzer.index.tdview", &State::timeDomainViewIndex, 2, kTimeDomainViews);
    indexRow(t, "analyzer.index.sview", &State::spectrumViewIndex, 1, kSpectrumViews);
    indexRow(t, "analyzer.index.slen", &State::spectrumLengthIndex, 1, kSpectrumLengths);
    indexRow(t, "analyzer.index.range", &State::levelRangeIndex, 3, kLevelRanges);
    indexRow(t, "analyzer.index.samples", &State::samplesIndex, 0, int(std::size(kSampleCounts)));
    return t;
}

const SettingsTable<State>& settingsTable()
{
    // One table can serve all windows because its rows hold no state of their own: each read or
    // write is handed the state to work on.
    static const SettingsTable<State> table = makeSettingsTable();
    return table;
}

} // namespace

// Only the numbers and steps come from the field table. The indexes and the slope keep the initial
// values written in the struct.
CDlgSQMAnalyzerState::CDlgSQMAnalyzerState()
{
    fields().reset(*this);
}

// Gives the trigger level the field's own range, -300 to 300. sensorNotMeasured relies on this and
// assigns a fresh object to drop a sensor's limits.
CDlgSQMAnalyzerLimits::CDlgSQMAnalyzerLimits()
{
    fields().resetLimits(*this);
}

int CDlgSQMAnalyzer::triggerSourceOfIndex(int index)
{
    // "External", "Ext SMB 50 R" and "Ext SMB 10 k" all use the first external input.
    return index >= 1 && index <= 3 ? 1 : 0;
}

// The box's order is not the record's code: entries 0, 1 and 2 become 1, 2 and 4. An index outside
// the list, such as -1 for no selection, counts as automatic.
int CDlgSQMAnalyzer::triggerModeOfIndex(int index)
{
    switch (index) {
    case 1:
        return ModeNormal;
    case 2:
        return ModeFreeRun;
    default:
        return ModeAuto;
    }
}

int CDlgSQMAnalyzer::timeDomainModeOfIndex(int index)
{
    // "Amplitude V", "Amplitude W", "Level dBm", "I/Q", "Phase", "Frequency".
    static const int modes[] = {7, 5, 3, 0, 1, 2};
    // The bound must stay equal to the length of the array. Entry 3, "I/Q", gives mode 0, so 0 is
    // a valid mode and only -1 can mean that there is none.
    return index >= 0 && index < 6 ? modes[index] : -1;
}

// A text that does not start with a number, an empty one included, gives 0. The entries of
// cb_range and cb_slength therefore need their number first, followed by a blank or nothing.
int CDlgSQMAnalyzer::leadingNumber(const QString& text)
{
    return text.section(QLatin1Char(' '), 0, 0).toInt();
}

QVector<complex> CDlgSQMAnalyzer::toComplex(const CSQMSignalCheckResult& result)
{
    QVector<complex> out;
    out.reserve(result.iqSamples.size());
    // Widens the floats to double and keeps the order of the samples; an empty record gives an
    // empty vector.
    for (const QPair<float, float>& s : result.iqSamples)
        out.append(complex(double(s.first), double(s.second)));
    return out;
}

CDlgSQMAnalyzer::CDlgSQMAnalyzer(QWidget* parent, Qt::WindowFlags flags)
    : CSQMDlgBase(parent, flags, analyzerProfile())
    , measThread(new CSQMAnalyzerMeas(this, &device))
{
    setCaptureWorker(measThread);
    connect(measThread, &CMeasThread::settings_applied, this, &CDlgSQMAnalyzer::meas_erase_data_widget);
    connect(measThread, &CSQMAnalyzerMeas::no_trigger, this, &CDlgSQMAnalyzer::meas_no_trigger);
    connect(measThread, &CSQMAnalyzerMeas::trigger_changed, this, &CDlgSQMAnalyzer::meas_trigger_changed);
    connect(measThread, &CSQMAnalyzerMeas::trigger_limits, this, &CDlgSQMAnalyzer::meas_trigger_limits);
    makeFormOnFirstShow();
    makeSettingsPanel("win_sqmanalyzersettings");
}

void CDlgSQMAnalyzer::buildForm()
{
    // Creates the widgets that everything below uses, so it has to come first.
    setupUi(this);
    makeSettingsPanel(settingsUi);
    for (QToolButton* toggle : {settingsUi.tb_tdomain, settingsUi.tb_spectrum, settingsUi.tb_trigger,
                                settingsUi.tb_capture})
        setStyleProperty(toggle, "expanding", true);


    w_spectrum->setAttribute(Qt::WA_OpaquePaintEvent, true);
    // The range, display mode and sample rate set here are starting values. gui_sview_changed
    // replaces the first two from the panel, and showResult sets the rate of each record it draws.
    w_spectrum->setLevelRange(150);
    w_spectrum->setDisplayMode(QtWidgetSpectrumEx::WaterfallView);
    w_spectrum->setFftLength(kFftLength);
    w_spectrum->setLegendVisible(false);
    w_spectrum->setMouseReadoutEnabled(true);
    w_spectrum->setSampleRate(2e8);
    w_iqtrace->setFirstSampleNumber(1);
    w_iqtrace->setTimeStart(0);
    w_iqtrace->setViewMode(0);
    w_iqtrace->setAnnotationLinesVisible(false);
    w_iqtrace->setMarkerPaneBracketsVisible(false);
    w_iqtrace->setBracketsVisible(false);
    w_iqtrace->setCursorVisible(false);
    w_iqtrace->setAxisTitleVisible(false);
    w_iqtrace->setMarkerPaneVisible(false);
    w_iqtrace->setDragReadoutExtended(true);
    w_iqtrace->setTimeDivInSeconds(true);

    bindState();
    const Ui_win_sqmanalyzersettings& u = settingsUi;
    // The output is not stored: a pick only sends the settings again.
    connect(u.cb_trgout, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDlgSQMAnalyzer::gui_settings_changed);
    connect(u.tb_tdomain, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_tdomain);
    connect(u.tb_spectrum, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_spectrum);
    connect(u.tb_trigger, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_trigger);
    connect(u.tb_capture, &QToolButton::clicked, this, &CDlgSQMAnalyzer::gui_show_capture);
    // The state decides what the form shows: the controls take its values here, once all of them
    // are bound, and the settings are sent after that.
    binding.showAll();
    gui_settings_changed();
    showSensor();
}

bool CDlgSQMAnalyzer::triggerOn() const
{
    // Compares the mode and not the list index, so the order of the entries matters in
    // triggerModeOfIndex alone.
    return triggerModeOfIndex(m_state.triggerModeIndex) != ModeFreeRun;
}

// With the first source entry, index 0, the answer is true in automatic and normal mode and false
// in free run, index 2. With source entries 1 to 3 it is false in every mode.
bool CDlgSQMAnalyzer::levelApplies() const
{
    // Dropout, level and hysteresis apply to the internal trigger only.
    return triggerOn() && triggerSourceOfIndex(m_state.triggerSourceIndex) == 0;
}

void CDlgSQMAnalyzer::bindState()
{
    Ui_win_sqmanalyzersettings& u = settingsUi;
    // Boxes bound with edited(send) change the capture and need a new record. Those bound with
    // follow only change how the views draw, so the sensor is not configured again for them.
    const auto send = [this] { gui_settings_changed(); };
    const auto triggered = [this] { return triggerOn(); };

    binding.index(u.cb_trgmode, m_state.triggerModeIndex).edited(send);
    binding.index(u.cb_trgsrc, m_state.triggerSourceIndex).enabledWhen(triggered).edited(send);
    // Two buttons show the one slope; a click picks its own, checked or not.
    const auto showSlope = [this] {
        // Returns whether the buttons had to be changed, so the comparison must come before
        // setChecked. If a click has just unchecked the rise button while the slope is rising,
        // both are unchecked, shown is false, and the rise button is checked again.
        QToolButton* rise = settingsUi.tb_trgslope_rise;
        QToolButton* fall = settingsUi.tb_trgslope_fall;
        const bool shown = rise->isChecked() == m_state.risingSlope && fall->isChecked() != m_state.risingSlope;
        rise->setChecked(m_state.risingSlope);
        fall->setChecked(!m_state.risingSlope);
        return !shown;
    };
    for (const bool rising : {true, false}) {
        QToolButton* button = rising ? u.tb_trgslope_rise : u.tb_trgslope_fall;
        binding
            .custom(
                button, showSlope, [this, rising] { m_state.risingSlope = rising; },
                [button](QObject* context, const FormBinding::Notify& changed) {
                    // The signal is clicked and not toggled because setChecked does not emit
                    // clicked. The correction in showSlope therefore cannot come back as another
                    // edit.
                    QObject::connect(button, &QToolButton::clicked, context, changed);
                })
            .enabledWhen(triggered)
            .edited(send);
    }

    const auto timeDomainView = [this] { gui_tdview_changed(); };
    const auto spectrumView = [this] { gui_sview_changed(); };
    // The state and the limits are passed as functions that return references, so the fields see
    // the values of the moment even after a sensor has replaced the limits.
    fields().bind(AnalyzerFields::Binder(binding, u, [this]() -> State& { return m_state; })
                      .limitsIn([this]() -> const CDlgSQMAnalyzerLimits& { return limits; })
                      .rulesOf(this)
                      .afterEdit(send));
    binding.index(u.cb_tdview, m_state.timeDomainViewIndex).follow(timeDomainView);
    // The spectrum view reads all four: the last box's follow sees them shown.
    binding.index(u.cb_sview, m_state.spectrumViewIndex).follow(spectrumView);
    binding.index(u.cb_slength, m_state.spectrumLengthIndex).follow(spectrumView);
    binding.index(u.cb_range, m_state.levelRangeIndex).follow(spectrumView);
    binding.index(u.cb_samples, m_state.samplesIndex).edited(send);
}

CDlgSQMAnalyzer::~CDlgSQMAnalyzer() = default;

CWidgetBase* CDlgSQMAnalyzer::simulationDisplay() const
{
    return w_spectrum;
}

// A sensor of unknown type may be started. A known one has to be an SQM sensor with the I/Q
// option.
bool CDlgSQMAnalyzer::canStart()
{
    // The option read of an earlier SQM sensor is nothing to another type.
    return device.isUnknownSensorType() || (device.isSQMSensor() && iqOption);
}

// An empty text does not mean that a start is possible: while the option of the present sensor is
// unread, canStart can be false without a reason to tell.
QString CDlgSQMAnalyzer::startRefusal()
{
    if (canStart())
        return QString();
    if (!device.isSQMSensor())
        return CSQMDlgBase::startRefusal();
    // Until this sensor's options are read, nothing is known to be missing.
    if (optionSensor != sensorIdentity())
        return QString();
    // Reached only when the option was read from this very sensor and was not 1.
    return tr("%1 %2 has no I/Q option (SQM-K1): the IQ analyzer needs it.")
        .arg(device.getSensorName(), device.getSerialNumber());
}

// The line breaks keep the parts apart, so that name "A" with number "B1" differs from name "AB"
// with number "1". With the host included, the same sensor at another host counts as a different
// one.
QString CDlgSQMAnalyzer::sensorIdentity() const
{
    return device.getSensorName() + QLatin1Char('\n') + device.getSerialNumber() + QLatin1Char('\n')
           + device.getHost();
}

void CDlgSQMAnalyzer::sensor_info_receive(QString sKey, QString sValue)
{
    if (sKey == QLatin1String("_INIT_")) {
        // The sensor's information is read anew.
        optionSensor.clear();
        return;
    }
    if (sKey != QLatin1String("sqmiq"))
        return;
    // A value that is no number is no option.
    bool ok = false;
    // Blanks around the number are allowed: " 1 " means the option is there, while "0", "2" or
    // "yes" mean it is not.
    const int value = sValue.trimmed().toInt(&ok);
    iqOption = ok && value == 1;
    // Noting the sensor along with the value lets startRefusal tell a missing option from one not
    // yet read.
    optionSensor = sensorIdentity();
}

// Reads the state and never the controls, so it gives a full record even before the form is built.
CSQMSignalCheckSettings CDlgSQMAnalyzer::buildSettings() const
{
    CSQMSignalCheckSettings record;
    fillCorrections(record);
    // Index 2, for example, gives 4096 samples. The index must be within the array, as nothing
    // checks it here.
    record.recordLength = kSampleCounts[m_state.samplesIndex];
    record.iqData = true;
    record.triggerSettingsOn = true;
    record.triggerMode = triggerModeOfIndex(m_state.triggerModeIndex);
    record.triggerSource = triggerSourceOfIndex(m_state.triggerSourceIndex);
    record.slope = m_state.risingSlope ? 1 : 0;
    record.triggerDelay = 0;
    // The limits go along because the level sent is held inside them while the state keeps the
    // choice: a choice of -20 dBm under limits of -60 to -30 dBm is sent as -30 dBm.
    fields().fill(record, m_state, limits, this);
    return record;
}

bool CDlgSQMAnalyzer::sendSettings()
{
    // The worker gets a complete record each time, so callers need not say what has changed.
    measThread->setSettings(buildSettings(), captureDelayMs, pSQMSettings);
    return true;
}

void CDlgSQMAnalyzer::showSentSettings()
{
    // The views are of different classes; the casts give the list one element type, without which
    // the loop would not compile.
    for (CWidgetBase* view : {static_cast<CWidgetBase*>(w_spectrum), static_cast<CWidgetBase*>(w_iqtrace),
                              static_cast<CWidgetBase*>(w_iq)}) {
        view->bNoTransparency = disableTransparency;
        view->bNoAntiAliasing = disableAntiAliasing;
    }
    w_spectrum->update();
}

void CDlgSQMAnalyzer::gui_trgsrc_set()
{
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_trg_rise()
{
    // The edit lasts as long as this variable. As an unnamed temporary it would end before the
    // state is changed.
    const auto edit = binding.edit();
    m_state.risingSlope = true;
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_trg_fall()
{
    const auto edit = binding.edit();
    m_state.risingSlope = false;
    gui_settings_changed();
}

void CDlgSQMAnalyzer::gui_sview_changed()
{
    // The mode follows the entry's text, which must read exactly "Spectrogram"; any other text
    // selects the spectrum trace.
    const int mode = settingsUi.cb_sview->currentText() == QLatin1String("Spectrogram")
                         ? QtWidgetSpectrumEx::WaterfallView
                         : QtWidgetSpectrumEx::SpectrumView;
    w_spectrum->setLevelRange(leadingNumber(settingsUi.cb_range->currentText()));
    w_spectrum->setReferenceLevel(m_state.maxLevel);
    w_spectrum->setDisplayMode(mode);
    // Applied every time: the view clears itself and its history with it.
    w_spectrum->setWaterfallDepth(leadingNumber(settingsUi.cb_slength->currentText()));
}

void CDlgSQMAnalyzer::gui_tdview_changed()
{
    w_iqtrace->setFullScale(m_state.maxVoltage);
    w_iq->setFullScale(m_state.maxVoltage);
    const int mode = timeDomainModeOfIndex(m_state.timeDomainViewIndex);
    if (mode >= 0)
        w_iqtrace->setViewMode(mode);
}

void CDlgSQMAnalyzer::gui_show_tdomain()
{
    setFormPartVisible(settingsUi.w_tdomain, settingsUi.tb_tdomain->isChecked());
}

void CDlgSQMAnalyzer::gui_show_spectrum()
{
    setFormPartVisible(settingsUi.w_sview, settingsUi.tb_spectrum->isChecked());
}

void CDlgSQMAnalyzer::gui_show_trigger()
{
    setFormPartVisible(settingsUi.w_trigger, settingsUi.tb_trigger->isChecked());
}

void CDlgSQMAnalyzer::gui_show_capture()
{
    setFormPartVisible(settingsUi.w_capture, settingsUi.tb_capture->isChecked());
}

void CDlgSQMAnalyzer::runStarted()
{
    w_spectrum->update();
}

void CDlgSQMAnalyzer::runFinished()
{
    w_spectrum->update();
}

// Runs when the worker reports its settings as applied, not at the user's edit, and removes
// spectra measured with the former settings.
void CDlgSQMAnalyzer::meas_erase_data_widget()
{
    w_spectrum->clear();
    w_spectrum->update();
    emit send_message(tr("Settings changed."));
}

void CDlgSQMAnalyzer::meas_no_trigger(QDateTime)
{
    // Waiting for a trigger is no failure; the capture goes on.
}

void CDlgSQMAnalyzer::showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status)
{
    // An overloaded record goes no further than the banner, so its samples do not reach any view.
    if (showOverrange(w_spectrum, result.overload))
        return;
    if (result.iqSamples.isEmpty())
        return;
    const QVector<complex> samples = toComplex(result);
    const double rate = result.sampleRate;

    w_spectrum->setInfoLines(statusLines(status, true));
    w_spectrum->setBandwidthMarker(status.resolutionBandwidth / 2);
    w_spectrum->setSampleRate(rate);
    w_spectrum->setIQData(samples);

    w_iqtrace->setCaption(tr("CLK %1").arg(formatSiValue(rate, QStringLiteral("Hz"), 3, true).trimmed()));
    w_iqtrace->setIQData(samples, QVector<char>(samples.size(), 0));
    w_iqtrace->setSampleRate(rate);
    // The axis runs from 0 to the number of samples divided by the rate: 1024 samples at 2 MHz end
    // at 0.512 ms.
    w_iqtrace->setTimeStart(0);
    // The device accepts only positive rates; the check keeps the axis finite anyway.
    w_iqtrace->setTimeStop(rate > 0 ? samples.size() / rate : 0);
    w_iqtrace->setFrequencyRange(roundUpToStep125(status.resolutionBandwidth));

    const double fullScale = m_state.maxVoltage;
    // Guards the division below. The samples are scaled in a copy because the other views take
    // them in volts: at a full scale of 0.25 V, a sample of 0.1 V becomes 0.4.
    if (fullScale > 0) {
        QVector<complex> normalised = samples;
        for (complex& s : normalised)
            s /= fullScale;
        w_iq->setData(normalised);
    } else {
        w_iq->setData(samples);
    }
}

void CDlgSQMAnalyzer::meas_trigger_changed(double level, double minimum, double maximum)
{
    const auto edit = binding.edit();
    // The finite checks are needed beside the comparison, since any comparison with NaN is false
    // and would let it pass. Equal limits are accepted.
    if (!std::isfinite(level) || !std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum) {
        Tracer::traceWarning(tr("Sensor reports unusable trigger limits [%1 dBm ... %2 dBm], level %3 dBm; "
                                "the level field is left as it is.")
                                 .arg(minimum, 0, 'f', 2)
                                 .arg(maximum, 0, 'f', 2)
                                 .arg(level, 0, 'f', 2));
        return;
    }
    Tracer::traceInfo(tr("New trigger level [%1 dBm ... %2 dBm] is %3 dBm")
                          .arg(minimum, 0, 'f', 2)
                          .arg(maximum, 0, 'f', 2)
                          .arg(level, 0, 'f', 2));
    // The sensor uses these already: shown, they send nothing. What it made
    // of the level is its limit, not the user's choice.
    setTriggerLimits(minimum, maximum);
    // Must follow setTriggerLimits, which resets this value to NaN. With limits of -60 to -30 dBm,
    // a reported -20 dBm is kept as -30 dBm; m_state.triggerLevel stays as chosen.
    sensorTriggerLevel = std::max(minimum, std::min(maximum, level));
}

// A level reported under the old limits says nothing about the new ones, so it is dropped with
// them; NaN stands for no reported level.
void CDlgSQMAnalyzer::setTriggerLimits(double minimum, double maximum)
{
    limits.triggerLevel = {minimum, maximum};
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
}

// Takes the limits only if they span a range. Equal or NaN values fail the comparison and leave
// the present limits in force.
void CDlgSQMAnalyzer::sensorSelected()
{
    const double minimum = device.getMinTriggerLevel();
    const double maximum = device.getMaxTriggerLevel();
    if (minimum < maximum)
        setTriggerLimits(minimum, maximum);
}

void CDlgSQMAnalyzer::sensorNotMeasured()
{
    limits = CDlgSQMAnalyzerLimits();
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
}

void CDlgSQMAnalyzer::sensorChanged()
{
    const auto edit = binding.edit();
    // The edit is opened before the base class does its part, so that changes made there fall
    // inside it as well.
    CSQMDlgBase::sensorChanged();
    // The sensor's own level, if any, was for the one before.
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
    sayKeptHolds();
}

void CDlgSQMAnalyzer::meas_trigger_limits(double minimum, double maximum)
{
    const auto edit = binding.edit();
    if (!std::isfinite(minimum) || !std::isfinite(maximum) || minimum > maximum)
        return;
    // Without this return, a repeat of the same limits would pass through setTriggerLimits and
    // wipe the level that meas_trigger_changed has stored.
    if (limits.triggerLevel.lo == minimum && limits.triggerLevel.hi == maximum)
        return;
    // Only levels the sensor takes can be entered; a level it had to change
    // comes back with trigger_changed.
    setTriggerLimits(minimum, maximum);
}

void CDlgSQMAnalyzer::setDebugOptions(QStringList& options)
{
    // Sent with the next settings hand-over; the views show nothing of them.
    readDebugCommands(options, QStringLiteral("sqmsiganalyzer.cmd"));
}

void CDlgSQMAnalyzer::writeSettings(QSettings* s)
{
    if (!s)
        return;
    // Each beginGroup needs its endGroup: groups nest in QSettings, so one left open would put
    // keys used later on the same object under this window's group.
    s->beginGroup(kGroup);
    settingsTable().write(*s, m_state);
    s->endGroup();
}

void CDlgSQMAnalyzer::readSettings(QSettings* s)
{
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(kGroup);
    settingsTable().read(*s, m_state);
    s->endGroup();
    // A level read anew is the sensor's to limit again.
    sensorTriggerLevel = std::numeric_limits<double>::quiet_NaN();
    // Comes after the whole state is read, so one record carries all the new values. The edit is
    // still open here, which does no harm to the record because it is built from the state.
    gui_settings_changed();
}
