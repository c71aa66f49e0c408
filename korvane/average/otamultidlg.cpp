// The OTA multi-channel window: the readings with the math channels and the
// data-sink channels.
#include "average/otamultidlg.h"

#include "average/multiwindowprofiles.h"

#include <cmath>
#include <limits>

const char* const OTAMultiDlg::kIcon = ":/32points/action_otamulti.png";

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Both indexes count from 0 and are shown from 1: channel 0, antenna 2 gives "OTA Multi:Ch 1 Ant
// 3:W". Configuring and sending both take the name from here, so the two agree.
QString antennaSinkName(int channel, int antenna)
{
    return QStringLiteral("OTA Multi:Ch %1 Ant %2:W").arg(channel + 1).arg(antenna + 1);
}

QString mathSinkName(int math)
{
    return QStringLiteral("OTA Multi:Math %1:1").arg(math + 1);
}

double antennaValue(const CWidgetOTAMulti::CChannelData& row, int antenna)
{
    switch (antenna) {
    case 0: return row.dValue1;
    case 1: return row.dValue2;
    case 2: return row.dValue3;
    // An antenna index outside 0 to 2 yields no value, which leaves the math row not ready.
    default: return kNaN;
    }
}

// A math channel's value (NaN: none), unit text, operand texts and whether
// it is published, by operation; x and y are the operands' powers in W.
struct MathValue {
    double value = kNaN;
    QString unit;
    QString first;
    QString second;
    bool published = false;
};

MathValue computeMath(const OTAMultiDlg::CMathChannel& m, double x, double y)
{
    MathValue v;
    // sourceA already counts from 1 while sourceB counts from 0, hence the + 1 only for the
    // second. With sourceA 2, antennaA 0, sourceB 0 and antennaB 2 the texts are " Ch2 A1" and "
    // Ch1 A3".
    const QString operand = QStringLiteral(" Ch%1 A%2");
    v.first = operand.arg(m.sourceA).arg(m.antennaA + 1);
    v.second = operand.arg(m.sourceB + 1).arg(m.antennaB + 1);
    double value = kNaN;
    switch (m.operation) {
    case 0:
        v.first += QStringLiteral(" +");
        value = x + y;
        // A NaN operand fails the comparison, and a sum of zero is not published either; v.value
        // then stays NaN.
        v.published = value > 0 && std::isfinite(value);
        break;
    case 1:
        v.first += QStringLiteral(" -");
        // 0.002 W and 0.005 W give 0.003 W in either order; equal powers publish nothing.
        value = std::fabs(x - y);
        v.published = value > 0 && std::isfinite(value);
        break;
    case 2:
        v.first += QStringLiteral(" /");
        // A zero divisor leaves the ratio unpublished; a NaN divisor passes this test but fails
        // isfinite. The case returns early because a ratio has its own unit instead of W.
        if (y != 0) {
            value = std::fabs(x / y);
            v.published = std::isfinite(value);
        }
        if (v.published) {
            v.value = value;
            v.unit = QStringLiteral("PREL");
        }
        return v;
    default:
        v.first = v.second = QStringLiteral("???");
        value = x;
        v.published = std::isfinite(value);
        break;
    }
    if (v.published) {
        v.value = value;
        v.unit = QStringLiteral("W");
    }
    return v;
}

} // namespace

OTAMultiDlg::OTAMultiDlg(QWidget* parent, Qt::WindowFlags flags)
    : OTAMultiWindow(parent, flags, otaMultiWindowProfile())
    , maths(kMathChannels)
{
    makeSettingsPanel("win_otamulticontav_settings");
    setUpChannels(CWidgetOTAMulti::CChannelData());
    showMathDefinition(0);
}

void OTAMultiDlg::buildForm()
{
    Ui_win_otamulticontav::setupUi(this);
    Ui_win_otamulticontav_settings::setupUi(getSettingsWidget());
    // Both setupUi calls must come first, since they create the widgets that are collected from
    // this window here.
    setUpForm(MultiChannelControls::of(this));
}

void OTAMultiDlg::prepareStart()
{
    // The controls into every channel, then to the devices and the worker.
    gui_read_settings();
}

void OTAMultiDlg::showReading(const COTAMultiMeasResult& r, double t)
{
    const int k = r.channel;
    const CChannelConfig& c = channels.at(k);
    CWidgetOTAMulti::CChannelData& row = displayRows[k];
    showReadingRow(row, k, r);
    row.uAntennaMask = c.antennaMask;
    row.sAntName1 = c.antennaAlias1;
    row.sAntName2 = c.antennaAlias2;
    row.sAntName3 = c.antennaAlias3;
    row.dValue1 = r.antenna1;
    row.dValue2 = r.antenna2;
    row.dValue3 = r.antenna3;
    const double powers[3] = {r.antenna1, r.antenna2, r.antenna3};
    for (int a = 0; a < 3; ++a) {
        // Only numbers of the antennas the channel measures reach the sinks.
        if (!std::isnan(powers[a]) && (c.antennaMask & (1u << a)))
            emit datasink_send_data(antennaSinkName(k, a), powers[a], t);
    }
    // The row must hold the new powers by now, since updateMathRow takes its operands from
    // displayRows. A reading of any channel refreshes every math row, using the powers the other
    // rows still hold.
    for (int j = 0; j < kMathChannels; ++j)
        updateMathRow(j, t);
}

void OTAMultiDlg::clearReadings(CWidgetOTAMulti::CChannelData& row) const
{
    row.dValue1 = row.dValue2 = row.dValue3 = kNaN;
}

void OTAMultiDlg::updateMathRow(int math, double time)
{
    CWidgetOTAMulti::CChannelData& row = blankMathRow(math, "Math %1");
    row.bMath = true;
    row.bEnabled = false;
    row.bReady = false;
    // Only the middle column carries the result.
    row.uAntennaMask = 0x02;

    const CMathChannel& m = maths.at(math);
    // Both sources index displayRows and channels below, so they are checked first. A math channel
    // that is off, or out of range, keeps its blank, disabled row.
    if (m.sourceA < 1 || m.sourceA > channelCount || m.sourceB < 0 || m.sourceB >= channelCount)
        return;
    const double x = antennaValue(displayRows.at(m.sourceA - 1), m.antennaA);
    const double y = antennaValue(displayRows.at(m.sourceB), m.antennaB);
    const bool valid = channels.at(m.sourceA - 1).active && !std::isnan(x) && channels.at(m.sourceB).active
                       && !std::isnan(y);
    // Runs even without valid operands, because the row shows the operand texts in either case.
    const MathValue v = computeMath(m, x, y);
    // An operand that is late makes the result late: shown so, not published.
    const QString waiting = valid ? operandsWaiting(m.sourceA - 1, m.sourceB) : QString();
    row.sWaiting = waiting;
    if (valid) {
        row.dValue2 = v.value;
        row.sUnit = v.unit;
        if (v.published && waiting.isEmpty())
            emit datasink_send_data(mathSinkName(math), v.value, time);
    }
    row.sType = v.first;
    row.sSerial = v.second;
    row.bEnabled = true;
    row.bReady = valid;
}

void OTAMultiDlg::showWaitingMaths()
{
    for (int j = 0; j < kMathChannels && j < maths.size(); ++j) {
        const CMathChannel& m = maths.at(j);
        if (m.sourceA < 1 || m.sourceA > channelCount || m.sourceB < 0 || m.sourceB >= channelCount)
            continue;
        // Math rows follow the channel rows: with four channels, math 0 is row 4. Only the waiting
        // text changes here; the value stays and nothing is published.
        CWidgetOTAMulti::CChannelData& row = displayRows[channelCount + j];
        row.sWaiting = row.bReady ? operandsWaiting(m.sourceA - 1, m.sourceB) : QString();
    }
}

void OTAMultiDlg::req_datasink_channels()
{
    // Every antenna is announced, whatever the channel's mask: four channels give 12 names, and
    // the math channels add 4.
    for (int n = 0; n < channelCount; ++n) {
        for (int a = 0; a < 3; ++a)
            emit datasink_configure(antennaSinkName(n, a));
    }
    for (int m = 0; m < kMathChannels; ++m)
        emit datasink_configure(mathSinkName(m));
}

