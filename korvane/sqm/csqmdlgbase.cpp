/*
 * Gives the sensor's windows their common status lines, sensor display, setters and path from the
 * capture worker to the screen. drain takes one result through takeCapture and passes it to the
 * window's showResult, so setCaptureWorker has to come first. showResult in turn can call
 * showOverrange, which keeps overloadShown between results. Offset and frequency changes call
 * gui_settings_changed at once, while the capture delay and the two drawing switches are only
 * stored until something reads them.
 */
#include "sqm/csqmdlgbase.h"

#include "measworker/measthread.h"
#include "displays/cwidgetbase.h"
#include "foundation/sensorlimit.h"
#include "foundation/tracer.h"
#include "plots/qtwidgetspectrumex.h"
#include "sensor/records/csensorpropdb.h"
#include "sqm/csqmcapturemeas.h"
#include "windowbase/debugoptions.h"

#include <algorithm>
#include <cmath>

QStringList CSQMDlgBase::statusLines(const CSQMStatus& status, bool withFilterName)
{
    // Rounded by adding one half and truncating; a value that is no number
    // (or beyond any attenuator) has no whole-dB reading.
    const double att = status.attenuation + 0.5;
    QStringList lines;
    // Checked before the cast, because converting NaN or a value outside the range of qint64 is
    // undefined. An attenuation of 9.6 becomes 10.1 and shows as 10 dB; 29.4 becomes 29.9 and
    // shows as 29 dB.
    if (std::isfinite(att) && std::fabs(att) < 1e9)
        lines << tr("ATT|%1 dB").arg(qint64(std::trunc(att)));
    else
        lines << tr("ATT|---");
    // The formatter pads its number to a field width; the box aligns its own columns.
    const QString bandwidth = formatSiValue(status.resolutionBandwidth, QStringLiteral("Hz"), 3, true).trimmed();
    if (withFilterName)
        lines << tr("FLT|%1, %2").arg(bandwidth, CDeviceVisa::getFilterName(status.filterCode));
    else
        lines << tr("FLT|%1").arg(bandwidth);
    if (status.tracking)
        lines << tr("FT|%1").arg(formatSiValue(status.trackingFrequency, QStringLiteral("Hz"), 6, true).trimmed());
    return lines;
}

namespace {

// Works on its own copy and overwrites these three fields, so whatever a window puts there is
// lost.
MeasWindowProfile sqmProfile(MeasWindowProfile profile)
{
    profile.sensorContext = "CSQMDlgBase";
    profile.errorText = QT_TRANSLATE_NOOP("CSQMDlgBase", "Measurement error. See log for details.");
    profile.errorContext = "CSQMDlgBase";
    return profile;
}

} // namespace

CSQMDlgBase::CSQMDlgBase(QWidget* parent, Qt::WindowFlags flags, MeasWindowProfile profile)
    : SensorWindow(parent, flags, sqmProfile(profile))
{
}

CSQMDlgBase::~CSQMDlgBase() = default;

bool CSQMDlgBase::canStart()
{
    // Only a sensor known to be of another kind is refused; an unknown type may start.
    return device.isUnknownSensorType() || device.isSQMSensor();
}

void CSQMDlgBase::setCaptureWorker(CSQMCaptureMeas* worker)
{
    capture = worker;
    setWorker(worker);
}

void CSQMDlgBase::drain()
{
    CSQMSignalCheckResult result;
    CSQMStatus status;
    if (takeCapture(capture, &result, &status))
        showResult(result, status);
}

bool CSQMDlgBase::setSensor(QString sType, QString sSerial, QString sHost)
{
    // A refused sensor returns before gui_settings_changed, so no settings update follows it.
    if (!SensorWindow::setSensor(sType, sSerial, sHost))
        return false;
    gui_settings_changed();
    return true;
}

void CSQMDlgBase::sensorChanged()
{
    showSensor();
}

void CSQMDlgBase::showSensor()
{
    // Nothing to show before a sensor was chosen: the display keeps its own look.
    if (!hasChosenSensor())
        return;
    CWidgetBase* display = simulationDisplay();
    // Any type that is not known marks the display as simulated.
    display->bSimulation = !device.isKnownSensorType();
    display->setToolTip(sensorTip());
    display->update();
}

void CSQMDlgBase::setDisableTransparency(bool bDisable)
{
    disableTransparency = bDisable;
}

void CSQMDlgBase::setDisableAntiAliasing(bool bDisable)
{
    disableAntiAliasing = bDisable;
}

// Zero and negative values both mean no delay, and the worker then skips its wait.
void CSQMDlgBase::setURate(int iMs)
{
    // Reaches the worker with the next settings hand-over.
    captureDelayMs = iMs > 0 ? iMs : 0;
}

bool CSQMDlgBase::takeCapture(CSQMCaptureMeas* thread, CSQMSignalCheckResult* result, CSQMStatus* status)
{
    double time = 0;
    // An empty slot is treated as an error and goes both to the window's message and to the log,
    // so call this only when a result is expected.
    if (thread->takeResult(result, status, &time))
        return true;
    emit send_message(tr("Measurement error. See log for details."));
    Tracer::traceError(tr("Cannot read data from measurement thread."));
    return false;
}

// Returns true when the caller must not draw the result. overloadShown makes the first good result
// after an overload clear the message once; later ones leave the view's message alone.
bool CSQMDlgBase::showOverrange(QtWidgetSpectrumEx* view, bool overload)
{
    if (overload) {
        view->setMessage(tr("! Level Overrange !"));
        emit send_message(tr("Level overrange. Reduce power immediately!"));
        overloadShown = true;
        return true;
    }
    if (overloadShown) {
        view->setMessage(QString());
        overloadShown = false;
    }
    return false;
}

void CSQMDlgBase::readDebugCommands(const QStringList& options, const QString& commandKey)
{
    extraCommands = debugOptionCommands(parseDebugOptions(options), commandKey);
}

void CSQMDlgBase::setOffset(double dOfs)
{
    QString limitText;
    // The value kept is the one the limit check returns, not the raw input, and the settings
    // update below follows whether or not there was a limit text to show.
    dOffset = offsetWithinLimits(dOfs, &limitText);
    if (!limitText.isEmpty())
        emit send_message(limitText);
    gui_settings_changed();
}

void CSQMDlgBase::setFreqGHz(double dFrequency)
{
    // NaN is dropped before the assignment, so the last frequency stays in force and no settings
    // update is triggered.
    if (std::isnan(dFrequency))
        return;
    // The choice stays as given: each sensor, chosen now or later, gets it
    // inside its own range.
    dFreq = dFrequency;
    gui_settings_changed();
}
