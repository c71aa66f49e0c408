// Every readout in every look renders at any size, down to nothing, and with
// readings that are no numbers, without tripping the sanitizers.
#include "displays/cwidgetbasicnumeric.h"
#include "displays/cwidgetnumeric.h"
#include "displays/cwidgetnumeric3ch.h"
#include "recordingpaintdevice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QImage>

#include <cmath>
#include <limits>

namespace {

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Values that break careless arithmetic: zero has no finite logarithm, ten times 1e308 overflows
// to infinity, and 4.9e-324 is the smallest positive double, so halving it gives zero.
const double kBadValues[] = {kNaN, kInf, -kInf, 0.0, 1e308, -1e308, 4.9e-324};
// From nothing through sizes smaller than a margin or a character, very flat and very narrow ones,
// up to a full screen.
const QSize kSizes[] = {QSize(0, 0),   QSize(1, 1),    QSize(2, 2),     QSize(3, 7),     QSize(9, 9),
                        QSize(10, 10), QSize(11, 31),  QSize(30, 20),   QSize(60, 12),   QSize(100, 40),
                        QSize(250, 250), QSize(440, 100), QSize(1280, 1024)};

// Renders at every size onto the recording device, and onto an image up to
// the readouts' usual sizes (the large one only adds run time).
void renderAtEverySize(QWidget& widget)
{
    for (const QSize& size : kSizes) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        widget.resize(size);
        // The recording device takes any size, the empty one included, so the paint code runs for
        // each entry of the list.
        RecordingPaintDevice device(size);
        widget.render(&device);
        // An image without area is null and cannot be painted on, so empty sizes are left to the
        // recording device.
        if (!size.isEmpty() && size.width() <= 440) {
            QImage image(size, QImage::Format_ARGB32);
            image.fill(Qt::black);
            widget.render(&image);
        }
    }
}

} // namespace

// There are no expectations here: the test passes when the setters and the painting get through
// without a crash or a sanitizer report. Both looks go through the same values, with the icons,
// the warning and the peak line switched on.
TEST(ReadoutRenderingTest, NumericReadoutInBothLooks)
{
    CWidgetNumeric readout;
    CSqmDisplayInfo info;
    info.valid = true;
    info.resolutionBandwidth = kNaN;
    info.attenuation = kInf;
    info.tracking = true;
    info.trackingFrequency = -kInf;
    readout.setOffsetIcon(true);
    readout.setDutyCycleIcon(true);
    readout.setSParamIcon(true);
    readout.setWarning(true);
    readout.setPeakVisible(true);
    for (bool nixie : {false, true}) {
        readout.nixieAction()->setChecked(nixie);
        for (double v : kBadValues) {
            SCOPED_TRACE(testing::Message() << v << (nixie ? " nixie" : ""));
            readout.setValid(true);
            readout.setRangeMin(v);
            // Gives 1 for the value zero and 0 for the others, so an averaging count of zero is
            // covered too.
            readout.setAveraging(int(v == 0.0));
            readout.setAperture(v);
            // Runs from a negative mode up to 7, so the setters must cope with whatever number
            // arrives as a mode.
            for (int mode = -1; mode <= 7; ++mode) {
                readout.setValueLog(v, mode);
                readout.setPeakLineLog(v, v, mode);
                readout.setRefLineLog(v, v, mode);
                readout.setValueRelDb(v, v, mode);
            }
            readout.setValueRelWatt(v, v);
            readout.setValueRelVolt(v, v);
            readout.setPeakLineWatt(v, v);
            readout.setPeakLineVolt(v, 0);
            readout.setRefLineWatt(v, v);
            readout.setRefLineVolt(v, v);
            readout.setValueVolt(v);
            renderAtEverySize(readout);
            readout.setValueWatt(v);
            // The second rendering adds display information whose bandwidth, attenuation and
            // tracking frequency are not finite. It is reset after the rendering so that the next
            // value starts without it.
            readout.setSqmInfo(info);
            renderAtEverySize(readout);
            readout.setSqmInfo(CSqmDisplayInfo());
        }
    }
}

TEST(ReadoutRenderingTest, ThreeAntennaReadout)
{
    CWidgetNumeric3Ch readout;
    readout.setValid(true);
    readout.setWarning(true);
    readout.setOffsetIcon(true);
    for (double v : kBadValues) {
        SCOPED_TRACE(v);
        readout.setRangeMin(v);
        readout.setAperture(v);
        // Each antenna gets a different kind of value, and the middle one never has a number.
        readout.setValuesWatt(v, kNaN, -v);
        renderAtEverySize(readout);
        readout.setValuesLog(v, v, v, 6);
        readout.setValuesVolt(-v, v, kInf);
        // Binary 101 leaves out the second antenna. The mask is opened again after the rendering,
        // otherwise the next value would start with that antenna still off.
        readout.setAntennaMask(5);
        renderAtEverySize(readout);
        readout.setAntennaMask(0xFF);
    }
}

TEST(ReadoutRenderingTest, BasicReadoutInEveryLook)
{
    for (const char* unit : {"dBm", "W", "%", "1"}) {
        for (int mode : {0, 1, 2}) {
            SCOPED_TRACE(testing::Message() << unit << " mode " << mode);
            // A new readout for each unit and mode, because the members overwritten at the end
            // would otherwise carry over into the next round.
            CWidgetBasicNumeric readout;
            readout.setValid(true);
            readout.setMode(mode);
            for (double v : kBadValues) {
                readout.setValue(v, QLatin1String(unit));
                renderAtEverySize(readout);
            }
            // What the gauge window may restore from its settings.
            readout.m_rangeMin = -kInf;
            readout.m_rangeMax = kNaN;
            readout.m_readings.smoothed = kNaN;
            renderAtEverySize(readout);
            // Both limits are finite but their distance is not: 1e308 - (-1e308) exceeds the
            // largest double and becomes infinity, so a scale computed from it must still not
            // fail.
            readout.m_rangeMin = -1e308;
            readout.m_rangeMax = 1e308;
            // Set directly, since no key event reaches the widget here.
            readout.m_ctrlHeld = true;
            renderAtEverySize(readout);
        }
    }
}
