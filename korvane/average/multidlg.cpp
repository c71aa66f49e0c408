// The multi-channel window: the readings with the math channels and the
// data-sink channels.
#include "average/multidlg.h"

#include "average/multiwindowprofiles.h"
#include "sensor/device/cdevicevisa.h"

#include <cmath>
#include <limits>

// The icon is a resource path, resolved when an icon is made from it.
const char* const MultiDlg::kIcon = ":/32points/action_multi.png";

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Channel indices count from 0 and the names from 1, so index 0 gives "Multi:Ch 1:W". Configuring
// and sending both build the name here, which keeps the two in step.
QString channelSinkName(int channel)
{
    return QStringLiteral("Multi:Ch %1:W").arg(channel + 1);
}

QString mathSinkName(int math)
{
    return QStringLiteral("Multi:Math %1:1").arg(math + 1);
}

// A math channel's value, its unit text and whether it is published, by
// operation; x and y are the operands' powers in W.
struct MathValue {
    double value = 0;
    QString unit;
    bool published = false;
    QString formula;
};

// Sum and difference leave the switch to share the closing test; the other operations return from
// their own case. first and second are channel numbers from 1 and serve only the formula text.
MathValue computeMath(int operation, double x, double y, int first, int second)
{
    MathValue m;
    switch (operation) {
    case 0:
        m.formula = QString::asprintf("%d+%d", first, second);
        m.value = x + y;
        // A NaN operand makes the sum NaN, which fails this comparison, so a channel without a
        // reading ends up as no reading here too.
        m.published = m.value > 0;
        break;
    case 1:
        m.formula = QString::asprintf("%d-%d", first, second);
        // Equal operands give 0, which counts as no reading, just as for the sum.
        m.value = std::fabs(x - y);
        m.published = m.value > 0;
        break;
    case 2:
        m.formula = QString::asprintf("%d/%d", first, second);
        // A divisor of 0 leaves the value at 0, without unit or publication.
        if (y != 0) {
            m.value = std::fabs(x / y);
            m.unit = QStringLiteral("PREL");
            m.published = true;
        }
        return m;
    case 3:
        m.formula = QString::asprintf("RC %d,%d", first, second);
        // The first operand is the divisor here, the reverse of the plain ratio: x = 4 and y = 1
        // give sqrt(0.25) = 0.5.
        m.value = x != 0 ? std::sqrt(std::fabs(y / x)) : kNaN;
        m.published = x != 0;
        return m;
    case 4: {
        m.formula = QString::asprintf("SWR %d,%d", first, second);
        const double r = x != 0 ? std::sqrt(std::fabs(y / x)) : kNaN;
        // With x = 4 and y = 1, r is 0.5 and the value 1.5 / 0.5 = 3. Equal operands would make
        // the divisor 0 and are sorted out beforehand.
        m.value = x != y && x != 0 ? (1 + r) / (1 - r) : kNaN;
        // A reflection coefficient of exactly 1 has no finite ratio.
        if (!std::isfinite(m.value))
            m.value = kNaN;
        m.published = std::isfinite(m.value);
        return m;
    }
    // Any other number, such as the -1 of a box without a selection, passes the first operand
    // through in watts.
    default:
        m.formula = QStringLiteral("???");
        m.value = x;
        m.unit = QStringLiteral("W");
        m.published = true;
        return m;
    }
    // Sum and difference: watts when positive, else no reading.
    if (m.published) {
        m.unit = QStringLiteral("W");
    } else {
        m.value = kNaN;
    }
    return m;
}

} // namespace

MultiDlg::MultiDlg(QWidget* parent, Qt::WindowFlags flags)
    : MultiWindow(parent, flags, multiWindowProfile())
{
    makeSettingsPanel("win_multicontav_settings");
    CWidgetMulti::CChannelData row;
    row.dValue = kNaN;
    row.sUnit = QStringLiteral("dBm");
    row.sTitle = QStringLiteral("Off");
    setUpChannels(row);
    showMathDefinition(0);
}

void MultiDlg::buildForm()
{
    // Both forms must exist before setUpForm collects their controls and before pb_ident is
    // connected, since setupUi creates the widgets.
    Ui_win_multicontav::setupUi(this);
    Ui_win_multicontav_settings::setupUi(getSettingsWidget());
    setUpForm(MultiChannelControls::of(this));
    connect(pb_ident, &QToolButton::clicked, this, &MultiDlg::gui_ident_this);
}

// Returns the stored number unchanged, or -1 for a math index out of range. sourceA counts from 1
// with 0 for none, while sourceB is used as a channel index from 0.
int MultiDlg::mathSourceOf(int math, bool second) const
{
    if (math < 0 || math >= kMathChannels)
        return -1;
    return second ? maths[math].sourceB : maths[math].sourceA;
}

int MultiDlg::mathOperationOf(int math) const
{
    return math < 0 || math >= kMathChannels ? -1 : maths[math].operation;
}

void MultiDlg::prepareStart()
{
    // The stored configurations, not the controls, go to the devices and the worker.
    gui_transfer_settings(IdentNone);
}

void MultiDlg::showReading(const CMultiMeasResult& r, double t)
{
    const int k = r.channel;
    CWidgetMulti::CChannelData& row = displayRows[k];
    showReadingRow(row, k, r);
    // Must be stored before the math rows are updated, because updateMathRow takes its operands
    // from displayRows and not from the reading.
    row.dValue = r.average;
    emit datasink_send_data(channelSinkName(k), r.average, t);
    for (int j = 0; j < kMathChannels; ++j)
        updateMathRow(j, k, t);
}

void MultiDlg::clearReadings(CWidgetMulti::CChannelData& row) const
{
    row.dValue = kNaN;
}

// Recomputes one math row after a reading of the given channel (index from 0). Sources 1 and 2
// stand for channel indices 0 and 2, and the formula of their sum reads "1+3".
void MultiDlg::updateMathRow(int math, int channel, double time)
{
    const int a = maths[math].sourceA;
    const int b = maths[math].sourceB;
    if (a < 1 || a > channelCount || b < 0 || b >= channelCount)
        return;
    // Only a reading of one of the two operands changes the result. The other operand enters with
    // its last stored value.
    if (channel != a - 1 && channel != b)
        return;
    CWidgetMulti::CChannelData& row = blankMathRow(math, "M %1");
    row.bMath = true;
    row.bEnabled = false;
    row.bReady = false;
    row.dValue = 0;

    const double x = displayRows.at(a - 1).dValue;
    const double y = displayRows.at(b).dValue;
    // With an inactive operand the row keeps its formula but shows NaN, and nothing is published.
    const bool valid = channels.at(a - 1).active && channels.at(b).active;
    const MathValue m = computeMath(maths[math].operation, x, y, a, b + 1);
    // An operand that is late makes the result late: shown so, not published.
    const QString waiting = valid ? operandsWaiting(a - 1, b) : QString();
    row.sWaiting = waiting;
    if (valid) {
        row.dValue = m.value;
        row.sUnit = m.unit;
        // Only numbers reach the sinks.
        if (m.published && std::isfinite(m.value) && waiting.isEmpty())
            emit datasink_send_data(mathSinkName(math), m.value, time);
    } else {
        row.dValue = kNaN;
    }
    row.sAlias = m.formula;
    row.bEnabled = true;
    row.bReady = valid;
}

// Renews only the waiting text, without a new reading; the values stay. Math rows follow the
// channel rows, so math j sits at channelCount + j.
void MultiDlg::showWaitingMaths()
{
    for (int j = 0; j < kMathChannels; ++j) {
        const int a = maths[j].sourceA;
        const int b = maths[j].sourceB;
        if (a < 1 || a > channelCount || b < 0 || b >= channelCount)
            continue;
        CWidgetMulti::CChannelData& row = displayRows[channelCount + j];
        row.sWaiting = row.bReady ? operandsWaiting(a - 1, b) : QString();
    }
}

// Announces each channel and math sink, whether or not the channel is active or the math channel
// has a source.
void MultiDlg::req_datasink_channels()
{
    for (int n = 0; n < channelCount; ++n)
        emit datasink_configure(channelSinkName(n));
    for (int m = 0; m < kMathChannels; ++m)
        emit datasink_configure(mathSinkName(m));
}

