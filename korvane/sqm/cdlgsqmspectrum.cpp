// The signal check window: construction, the run's lifecycle and the
// display of each spectrum with its maximum hold.
#include "sqm/cdlgsqmspectrum.h"

#include "displays/cwidgetbase.h"
#include "foundation/tracer.h"
#include "plots/qtwidgetspectrumex.h"
#include "sqm/csqmspectrummeas.h"

#include <QGridLayout>
#include <QPixmap>
#include <QSettings>

#include <cmath>

const char* const CDlgSQMSpectrum::kIcon = ":/32points/action_sqmsigcheck.png";

namespace {

const QString kGroup = QStringLiteral("SQMSigCheck");

// QT_TRANSLATE_NOOP only marks the texts for extraction and leaves them untranslated here. A later
// lookup finds them only under the same context string, so s.context and the macro's first
// argument have to stay equal.
MeasWindowProfile spectrumProfile()
{
    MeasWindowProfile s;
    s.context = "CDlgSQMSpectrum";
    s.icon = CDlgSQMSpectrum::kIcon;
    s.name = "SQM Signal Check";
    s.nameTranslated = false;
    s.startedText = QT_TRANSLATE_NOOP("CDlgSQMSpectrum", "SQM signal check started.");
    s.stoppedText = QT_TRANSLATE_NOOP("CDlgSQMSpectrum", "SQM signal check stopped.");
    s.forcedEndText = QT_TRANSLATE_NOOP("CDlgSQMSpectrum", "SQM signal check did not end in time.");
    return s;
}

} // namespace

CDlgSQMSpectrum::CDlgSQMSpectrum(QWidget* parent, Qt::WindowFlags flags)
    : CSQMDlgBase(parent, flags, spectrumProfile())
    , measThread(new CSQMSpectrumMeas(this, &device))
{
    // The base keeps this pointer for drain(), which takes a result from the worker and passes it
    // to showResult.
    setCaptureWorker(measThread);
    connect(measThread, &CMeasThread::settings_applied, this, &CDlgSQMSpectrum::meas_erase_data_widget);
    makeFormOnFirstShow();
    settingsUi.setupUi(makeSettingsPanel());
}

void CDlgSQMSpectrum::buildForm()
{
    setupUi(this);

    plot = new QtWidgetSpectrumEx(this);
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->addWidget(plot, 0, 0);
    plot->setAttribute(Qt::WA_OpaquePaintEvent, true);
    plot->setLevelRange(150);
    plot->setDisplayMode(QtWidgetSpectrumEx::SpectrumView);
    plot->setLegendVisible(false);
    plot->setMouseReadoutEnabled(true);
    // A starting value only: showResult replaces it with the rate that comes with each result it
    // draws.
    plot->setSampleRate(200e6);

    gui_settings_changed();
    // Has to follow the creation of the plot, because showSensor writes the simulation mark and
    // the tool tip to the widget that simulationDisplay returns.
    showSensor();
}

CDlgSQMSpectrum::~CDlgSQMSpectrum() = default;

// Null until buildForm has made the plot.
CWidgetBase* CDlgSQMSpectrum::simulationDisplay() const
{
    return plot;
}

bool CDlgSQMSpectrum::sendSettings()
{
    CSQMSignalCheckSettings record;
    fillCorrections(record);
    record.recordLength = kRecordLength;
    // The sensor's own spectrum, with the sensor's trigger as it is.
    record.iqData = false;
    record.triggerSettingsOn = false;
    record.triggerMode = 4;
    record.triggerSource = 0;
    record.slope = 1;
    record.triggerDelay = 0;
    record.dropoutTime = 0;
    record.holdoff = 0;
    record.hysteresis = 1.0;
    // The worker copies the record under its mutex and raises its settings-changed flag, so the
    // local record may go out of scope here.
    measThread->setSettings(record, captureDelayMs, pSQMSettings);
    return true;
}

// The base's setters for transparency and anti-aliasing only store the choice; this is where it
// reaches the plot.
void CDlgSQMSpectrum::showSentSettings()
{
    plot->bNoTransparency = disableTransparency;
    plot->bNoAntiAliasing = disableAntiAliasing;
    plot->update();
}

void CDlgSQMSpectrum::runStarted()
{
    // With the hold empty, its size differs from that of the next non-empty spectrum, so
    // showResult seeds it afresh instead of comparing with the previous run.
    maxHoldTrace.resize(0);
    plot->update();
}

void CDlgSQMSpectrum::runFinished()
{
    plot->update();
}

void CDlgSQMSpectrum::meas_erase_data_widget()
{
    // The maximum hold stays: it returns with the next result.
    plot->clear();
    plot->update();
    emit send_message(tr("Settings changed."));
}

void CDlgSQMSpectrum::showResult(const CSQMSignalCheckResult& result, const CSQMStatus& status)
{
    // An overloaded result leaves here before it can replace the drawn spectrum or raise the
    // maximum hold.
    if (showOverrange(plot, result.overload))
        return;
    plot->setSampleRate(result.sampleRate);
    plot->setInfoLines(statusLines(status, true));
    plot->setBandwidthMarker(status.resolutionBandwidth / 2);
    plot->setSpectrum(result.spectrum);

    const QVector<double>& spectrum = result.spectrum;
    // Bins are compared by index, so the hold is only usable while its length equals the
    // spectrum's. The second test keeps an empty spectrum from matching an empty hold.
    if (maxHoldTrace.size() == spectrum.size() && !spectrum.isEmpty()) {
        // Levels in dBm become amplitudes before the comparison: -20 dBm gives 0.1 and -40 dBm
        // gives 0.01, so a bin held at 0.1 stays there. A NaN level also leaves the held value,
        // since std::max returns its first argument when the comparison is false.
        for (int i = 0; i < spectrum.size(); ++i)
            maxHoldTrace[i] = std::max(maxHoldTrace.at(i), std::pow(10.0, spectrum.at(i) / 20.0));
        // The trace is handed over as linear amplitudes, unlike setSpectrum, which gets the levels
        // in dBm.
        plot->setReferenceTrace(maxHoldTrace, 1);
    } else {
        // A new length starts the hold again; shown from the next result.
        maxHoldTrace.resize(spectrum.size());
        for (int i = 0; i < spectrum.size(); ++i)
            maxHoldTrace[i] = std::pow(10.0, spectrum.at(i) / 20.0);
    }
}

void CDlgSQMSpectrum::setDebugOptions(QStringList& options)
{
    // Sent with the next settings hand-over; the plot shows nothing of them.
    readDebugCommands(options, QStringLiteral("sqmsigcheck.cmd"));
}

void CDlgSQMSpectrum::writeSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    s->endGroup();
}

void CDlgSQMSpectrum::readSettings(QSettings* s)
{
    if (!s)
        return;
    s->beginGroup(kGroup);
    s->endGroup();
    gui_settings_changed();
}
