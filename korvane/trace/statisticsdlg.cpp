// The statistics window: construction, the controls and their application,
// the measurement's notifications, the settings file and the outputs.
#include "trace/statisticsdlg.h"

#include "foundation/applicationstylesheet.h"
#include "foundation/fieldtable.h"
#include "foundation/formparts.h"
#include "foundation/settingstable.h"
#include "plots/cwidgetccdf.h"
#include "trace/cmeasccdf.h"
#include "windowbase/printoutpage.h"

#include <QGridLayout>
#include <QMenuBar>
#include <QSettings>
#include <QSignalMapper>

// Runs the statistics window around one record, m_state, which the bound controls and the settings
// file both write. sendSettings() turns that record into the sensor's settings, and
// showSentSettings() sets up the plot from the same row of kModes, so the two must agree. Results
// come back through drain(), which feeds the plot and publishes the average power and the
// readings. The form is built late: until buildForm() has run, plot is null, and settings that
// were read wait in m_state and viewState.
const char* const StatisticsDlg::kIcon = ":/32points/action_stat.png";

namespace {

// Fills the record that the constructor hands to PlotWindow. QT_TRANSLATE_NOOP only marks a text
// for translation and leaves it as it is, so the context "StatisticsDlg" has to go along for the
// later lookup.
MeasWindowProfile statisticsProfile()
{
    MeasWindowProfile s;
    s.context = "StatisticsDlg";
    s.icon = StatisticsDlg::kIcon;
    s.name = "Statistics";
    s.nameTranslated = false;
    s.startedText = QT_TRANSLATE_NOOP("StatisticsDlg", "Statistics measurement started.");
    s.stoppedText = QT_TRANSLATE_NOOP("StatisticsDlg", "Statistics measurement stopped.");
    s.forcedEndText = QT_TRANSLATE_NOOP("StatisticsDlg", "Statistics measurement did not end in time.");
    s.errorText = QT_TRANSLATE_NOOP("StatisticsDlg", "Measurement error. See log for details.");
    s.sensorContext = "StatisticsDlg";
    s.zeroGreenOnError = true;
    return s;
}

// The plot set-up and the mode code the sensor takes, per entry of the
// distribution box.
struct ModeSetup {
    int plotMode;
    double xDivision;
    double yMax;
    double yMin;
    double yStep;
    bool linearY;
    const char* yUnit;
    bool peakToAverage;
    bool relative;
    // Goes out as CStatisticsSettings::function. It does not follow the row number: row 2 (PDF)
    // sends 3 and row 3 (CDF) sends 2.
    int code;
};
// Indexed by m_state.mode, so the rows must stand in the order of the entries of cb_statmode. A
// further row also needs the upper bound in modeSetupOf() raised.
const ModeSetup kModes[] = {
    {CWidgetCcdf::Ccdf, 5, 100, 1e-5, 10, false, "%", true, false, 0},
    {CWidgetCcdf::Ccdf, 1, 100, 1e-5, 10, false, "%", true, true, 1},
    {CWidgetCcdf::Pdf, 5, 1, 0, 0.1, true, "", false, false, 3},
    {CWidgetCcdf::Cdf, 5, 100, 1e-5, 10, false, "%", true, false, 2},
};

// The level window: 30 dB below to 20 dB above the offset.
constexpr double kBelowOffset = 30;
// With kBelowOffset it sets both the plot's x axis and the sensor's range: an offset of 10 gives
// an axis from -20 to 30, a reference level of -20 and a range of 50.
constexpr double kAboveOffset = 20;
constexpr double kRelativeSpan = 15;

// Shared by the announcement and by drain(), so that values go out under the name that was
// announced.
const QString kAverageChannel = QStringLiteral("Statistics:Pav:W");

QString readingChannel(double percent)
{
    return QStringLiteral("Statistics:Reading@%1%:dB").arg(percent, 0, 'g');
}

using StatisticsFields =
    FieldTable<StatisticsState, Ui_win_statistics_settings, NoFieldLimits, NoFieldWindow, CStatisticsSettings>;

// The sample count: a whole number in the field's range, shown with every
// digit it has behind its prefix; fewer samples than the field takes are
// raised to its least, when typed and when read.
const StatisticsFields& fields()
{
    // Built on the first call and kept, so it is ready whenever the first StatisticsState is
    // constructed.
    static const StatisticsFields t = [] {
        QtNumericEdit::Format samples;
        samples.upperCasePrefixes = true;
        return StatisticsFields(
            {StatisticsFields::Entry(FieldRow("Samples", "stat.val.points", 1000000, 10000, 768000000, 1, samples)
                                         .asCount()
                                         .readAs(FieldRow::Read::Held))
                 .keptIn(&StatisticsState::points)
                 .shownBy(&Ui_win_statistics_settings::le_points)
                 .keepsChoice()
                 .sentTo(&CStatisticsSettings::sampleCount)},
            QStringLiteral("win_statistics_settings"));
    }();
    return t;
}

// One list of key, member and default serves reset(), read() and write(), so a setting added here
// is defaulted, read and stored alike.
const SettingsTable<StatisticsState>& settingsTable()
{
    static const SettingsTable<StatisticsState> table = [] {
        using S = StatisticsState;
        SettingsTable<S> t;
        t.integer(QStringLiteral("stat.index.mode"), &S::mode, 0);
        fields().addTo(t);
        t.flag(QStringLiteral("stat.val.awgnref"), &S::awgnReference, false)
            .flag(QStringLiteral("stat.func.vis"), &S::functionShown, true)
            .flag(QStringLiteral("stat.ref.vis"), &S::referenceShown, true);
        return t;
    }();
    return table;
}

} // namespace

// The braces in the class give zero and false; the reset then puts the table's defaults over them,
// so functionShown and referenceShown start as true.
StatisticsState::StatisticsState() { settingsTable().reset(*this); }

StatisticsDlg::StatisticsDlg(QWidget* parent, Qt::WindowFlags flags)
    : PlotWindow(parent, flags, statisticsProfile())
    , thread(new CMeasCcdf(this, &device))
{
    setWorker(thread);
    connect(thread, &CMeasCcdf::reference_changed, this, &StatisticsDlg::meas_reference_changed);
    // From here until the first show there are no controls and no plot; code that can run earlier
    // has to check plot.
    makeFormOnFirstShow();
    makeSettingsPanel("win_statistics_settings");
}

// The order matters: setupUi() creates the controls, bindState() needs them, showAll() puts the
// state into them, and the closing gui_settings_changed() needs the plot.
void StatisticsDlg::buildForm()
{
    Ui_win_statistics::setupUi(this);
    // These controls live on the settings panel made in the constructor, not in the window itself.
    Ui_win_statistics_settings::setupUi(getSettingsWidget());

    setStyleProperty(tb_function, "expanding", true);
    setStyleProperty(tb_reference, "expanding", true);
    useZeroControls(l_zero, pb_zero);

    auto* menuBar = new QMenuBar(this);
    plot = new CWidgetCcdf(this);
    outputPlot(plot);
    outputData([this](const QString& name, const QString& separator) { return plot->exportText(name, separator); },
               QT_TRANSLATE_NOOP("StatisticsDlg", "Saving statistics data..."), true);
    auto* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("statisticsLayout"));
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setMenuBar(menuBar);
    grid->addWidget(plot, 0, 0);
    plot->addMenuBarEntries(menuBar);

    bindState();
    binding.showAll();
    // Catches up on a settings file that was read before the plot existed.
    if (viewStateRead)
        plot->showViewSettings(viewState);
    captureMapper = new QSignalMapper(this);
    removeMapper = new QSignalMapper(this);
    QToolButton* const capture[] = {pb_capture_ref_1, pb_capture_ref_2, pb_capture_ref_3, pb_capture_ref_4};
    QToolButton* const remove[] = {pb_remove_ref_1, pb_remove_ref_2, pb_remove_ref_3, pb_remove_ref_4};
    // Buttons are numbered from 1: pb_capture_ref_1 sends 1 and pb_remove_ref_4 sends 4, and the
    // slots pass that number on to the plot unchanged.
    for (int i = 0; i < 4; ++i) {
        connect(capture[i], &QToolButton::clicked, captureMapper, QOverload<>::of(&QSignalMapper::map));
        captureMapper->setMapping(capture[i], i + 1);
        connect(remove[i], &QToolButton::clicked, removeMapper, QOverload<>::of(&QSignalMapper::map));
        removeMapper->setMapping(remove[i], i + 1);
    }
    connect(captureMapper, &QSignalMapper::mappedInt, this, &StatisticsDlg::gui_capture_ref);
    connect(removeMapper, &QSignalMapper::mappedInt, this, &StatisticsDlg::gui_remove_ref);

    gui_settings_changed();
    plot->update();
}

StatisticsDlg::~StatisticsDlg() = default;

// An unknown sensor type is accepted before its abilities are asked for. A known one must support
// statistics and must not be an OTA model.
bool StatisticsDlg::canStart()
{
    if (device.isUnknownSensorType())
        return true;
    return device.isStatisticsSupported() && !device.isOTASingleSupported();
}

// Two kinds of binding: edited() and afterEdit() lead to gui_settings_changed() for choices that
// concern the measurement, while follow() only shows or hides a section of the form.
void StatisticsDlg::bindState()
{
    const auto send = [this] { gui_settings_changed(); };
    binding.index(cb_statmode, m_state.mode).edited(send);
    fields().bind(StatisticsFields::Binder(binding, *this, [this]() -> StatisticsState& { return m_state; }).afterEdit(send));
    binding.check(cb_awgnref, m_state.awgnReference).edited(send);
    binding.check(tb_function, m_state.functionShown).follow([this] { gui_show_function(); });
    binding.check(tb_reference, m_state.referenceShown).follow([this] { gui_show_reference(); });
}

namespace {

// A mode outside 0 to 3, such as 7 from an edited settings file, gets row 0 instead of reading
// past the array. m_state.mode itself keeps its value.
const ModeSetup& modeSetupOf(int mode)
{
    return kModes[mode < 0 || mode > 3 ? 0 : mode];
}

} // namespace

// Builds a fresh record each time from m_state and the offset and passes it to the thread. Nothing
// is refused here, hence the constant true.
bool StatisticsDlg::sendSettings()
{
    CStatisticsSettings s;
    fields().fill(s, m_state);
    s.frequency = sensorFrequency();
    s.offset = dOffset;
    s.referenceLevel = dOffset - kBelowOffset;
    s.range = kBelowOffset + kAboveOffset;
    s.function = modeSetupOf(m_state.mode).code;
    copyCorrections(s);
    thread->setSettings(s);
    return true;
}

// Needs the form, as plot and le_points are used directly.
void StatisticsDlg::showSentSettings()
{
    const ModeSetup& m = modeSetupOf(m_state.mode);
    plot->setAwgnReferenceVisible(m_state.awgnReference);
    plot->setMode(m.plotMode);
    plot->setXMin(dOffset - kBelowOffset);
    plot->setXMax(dOffset + kAboveOffset);
    plot->setXDivision(m.xDivision);
    plot->setYMax(m.yMax);
    plot->setYMin(m.yMin);
    plot->setYStep(m.yStep);
    plot->setLinearYAxis(m.linearY);
    plot->setYUnit(QLatin1String(m.yUnit));
    plot->setPeakToAverageVisible(m.peakToAverage);
    plot->setRelative(m.relative);
    if (m.relative)
        plot->setRelativeSpan(kRelativeSpan);
    plot->setSampleCount(le_points->longValue());
    plot->update();
}

void StatisticsDlg::req_datasink_channels()
{
    // Announced at the program's start: the channels are known without the plot.
    emit datasink_configure(kAverageChannel);
    for (unsigned int i = 0; i < CWidgetCcdf::ReadingCount; ++i)
        emit datasink_configure(readingChannel(CWidgetCcdf::readingPercent(i)));
}

// Takes at most one result per call, and returns at once if the thread has none. An overload shows
// its warning and ends there, so neither curve nor channels get values from an overranged
// measurement.
void StatisticsDlg::drain()
{
    CStatisticsResult result;
    double measTime = 0;
    if (!thread->takeResult(&result, &measTime))
        return;
    if (result.overload) {
        plot->setMessage(tr("! Level Overrange !"), true);
        emit send_message(tr("Level overrange. Reduce power immediately!"));
        overrangeShown = true;
        return;
    }
    // A result the plot refused has no readings of its own: the plot still
    // holds the previous ones, which must not go out under the new time.
    if (!plot->setData(result.yValues, result.powerLevels, result.meanPower))
        return;
    // Only a result the plot has accepted takes the overrange warning away; a refused one leaves
    // it standing.
    if (overrangeShown) {
        plot->setMessage(QString(), false);
        overrangeShown = false;
    }
    // Without an average power the readings relative to it mean nothing.
    if (result.meanPower > 0) {
        emit datasink_send_data(kAverageChannel, result.meanPower, measTime);
        double percent = 0;
        bool valid = false;
        double level = 0;
        // The loop ends when getReading() returns false for the index. A reading that is merely
        // not valid is skipped, and the ones after it still go out.
        for (unsigned int i = 0; plot->getReading(i, &valid, &percent, &level); ++i) {
            if (valid)
                emit datasink_send_data(readingChannel(percent), level, measTime);
        }
    }
    plot->update();
}

void StatisticsDlg::meas_reference_changed(double, double, double) {}

void StatisticsDlg::gui_capture_ref(int i)
{
    plot->captureReference(i);
    plot->update();
}

void StatisticsDlg::gui_remove_ref(int i)
{
    plot->removeReference(i);
    plot->update();
}

void StatisticsDlg::gui_view_changed(int)
{
    plot->update();
}

void StatisticsDlg::gui_show_function()
{
    setFormPartVisible(w_function, m_state.functionShown);
}

void StatisticsDlg::gui_show_reference()
{
    setFormPartVisible(w_reference, m_state.referenceShown);
}

// Applies the current choices once more before a run begins.
void StatisticsDlg::prepareStart()
{
    gui_settings_changed();
    plot->update();
}

void StatisticsDlg::sensorChanged()
{
    plot->bSimulation = !device.isKnownSensorType();
    // The chosen frequency as the new sensor takes it.
    gui_settings_changed();
}

void StatisticsDlg::writeSettings(QSettings* s)
{
    if (!s)
        return;
    // The group is closed before the view record is written, so that record does not land under
    // "Stat". readSettings() has to keep the same nesting.
    s->beginGroup(QStringLiteral("Stat"));
    settingsTable().write(*s, m_state);
    s->endGroup();
    // The plot's record changes with its menus and drags: taken as it
    // stands. Until the plot exists, what was read.
    if (plot)
        plot->viewSettings().write(s);
    else
        viewState.write(s);
}

void StatisticsDlg::readSettings(QSettings* s)
{
    // Held until the function returns, so it spans the whole change of m_state.
    const auto edit = binding.edit();
    if (!s)
        return;
    s->beginGroup(QStringLiteral("Stat"));
    settingsTable().read(*s, m_state);
    s->endGroup();
    viewState.read(s);
    // Tells a later buildForm() to apply viewState; without it the plot would start with its own
    // view.
    viewStateRead = true;
    // The plot's view record is the plot's own once it exists.
    if (plot)
        plot->showViewSettings(viewState);
    // A value the controls already showed sends no change of its own.
    gui_settings_changed();
}

void StatisticsDlg::paintPrintout(PrintoutPage& page, const QPixmap& view)
{
    // Whole thousands by integer division: 1000000 samples print as "1000 k", 10500 as "10 k".
    printoutHead(page, QT_TRANSLATE_NOOP("StatisticsDlg", "Statistics Printout"), QStringLiteral("Settings"),
                 QStringLiteral("Points:"), QStringLiteral("%1 k").arg(le_points->intValue() / 1000));
    page.next(3);
    page.pictureAndEmblem(view);
}

