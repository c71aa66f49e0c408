// Sensor results and settings of any value (NaN, infinities, huge or
// degenerate axes) into the analysis plots, which then draw: nothing may
// crash, hang or convert an unrepresentable double to int.
#include "plots/cwidgetccdf.h"
#include "plots/qtwidgetsparamtrace.h"
#include "plots/qtwidgetspectrumex.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QList>
#include <QPainter>
#include <QVector>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Hands out the input as doubles, in order, each taken bit for bit from 8 bytes so that any
// pattern, NaN and infinities included, can occur. Up to 7 trailing bytes are dropped.
class Values
{
public:
    Values(const uint8_t* data, size_t size)
    {
        for (size_t i = 0; i + 8 <= size; i += 8) {
            double v;
            std::memcpy(&v, data + i, 8);
            m_values.push_back(v);
        }
    }
    bool empty() const { return m_next >= m_values.size(); }
    // Gives 0.0 once the values run out, so short inputs still fill every setting.
    double next() { return m_next < m_values.size() ? m_values[m_next++] : 0.0; }
    QList<double> list(int n)
    {
        QList<double> out;
        for (int i = 0; i < n; ++i)
            out << next();
        return out;
    }
    int remaining() const { return int(m_values.size() - m_next); }

private:
    std::vector<double> m_values;
    size_t m_next = 0;
};

void fuzzCcdf(uint8_t options, Values& v)
{
    CWidgetCcdf plot;
    // The remainder uses the whole byte, so mode and switches overlap: options 5 gives mode 2 with
    // the linear Y axis on.
    plot.setMode(options % 3);
    plot.setLinearYAxis(options & 4);
    plot.setXMin(v.next());
    plot.setXMax(v.next());
    plot.setXDivision(v.next());
    plot.setYMax(v.next());
    plot.setYMin(v.next());
    plot.setYStep(v.next());
    plot.setRelativeSpan(v.next());
    plot.setAwgnReferenceVisible(options & 8);
    plot.cm_tableview(options & 16);
    plot.probabilityLinesAction()->setChecked(options & 32);
    plot.levelLinesAction()->setChecked(options & 64);
    plot.cm_lines();
    const double average = v.next();
    // Eight values are gone by now. The rest is halved so both lists have equal length; with 20
    // values in all, 12 remain and n is 6. An odd one is left unused.
    const int n = v.remaining() / 2;
    const QList<double> p = v.list(n);
    const QList<double> levels = v.list(n);
    plot.setData(p, levels, average);
    plot.captureReference(1);
    plot.setData(p, levels, 0);
    plot.setRelative(options & 128);
    QImage image(240, 180, QImage::Format_RGB32);
    QPainter painter(&image);
    plot.paintTo(&painter, image.rect());
}

void fuzzSpectrum(uint8_t options, Values& v)
{
    QtWidgetSpectrumEx plot;
    plot.resize(200, 150);
    // Lengths 16, 32, 64 or 128, from the two lowest bits.
    plot.setFftLength(16 << (options & 3));
    plot.setSampleRate(v.next());
    plot.setReferenceLevel(v.next());
    plot.setLevelRange(v.next());
    plot.setBandwidthMarker(v.next());
    plot.setLegendVisible(options & 4);
    QVector<complex> iq;
    while (v.remaining() >= 2 && iq.size() < 4096)
        iq << complex(v.next(), v.next());
    plot.setIQData(iq);
    // value() gives a zero sample where iq is too short, so this also works without any I/Q data.
    plot.setSpectrum(QVector<double>::fromList(QList<double>() << iq.value(0).real() << iq.value(1).imag()));
    plot.setReferenceTrace({iq.value(2).real(), iq.value(3).imag()}, 1);
    plot.setDisplayMode(options & 8 ? 1 : 0);
    QImage image(plot.size(), QImage::Format_RGB32);
    plot.render(&image);
}

void fuzzSParam(uint8_t options, Values& v)
{
    QtWidgetSParamTrace plot;
    plot.resize(200, 150);
    plot.setFrequencyRange(v.next(), v.next());
    plot.setYMax(v.next());
    plot.setYMin(v.next());
    plot.setDbPerDiv(v.next());
    plot.setMkrPos(v.next());
    plot.levelLinesAction()->setChecked(options & 4);
    plot.frequencyLinesAction()->setChecked(options & 8);
    // setChecked() does not emit triggered(), so the slot is called by hand to carry the checks
    // into the cursor flags.
    plot.cm_lines();
    QVector<double> f;
    QVector<complex> values;
    while (v.remaining() >= 3) {
        f << v.next();
        values << complex(v.next(), v.next());
    }
    // Bits 4 and 5 choose trace 1 to 4: options 0x20 gives trace 3.
    plot.setTraceData(f, values, 1 + (options >> 4) % 4);
    QImage image(plot.size(), QImage::Format_RGB32);
    plot.render(&image);
    plot.render(&image);   // with the margins of the first paint
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Built on the first call and kept for the whole process, since widgets need a QApplication.
    // The platform must be set before it is constructed, and argc and argv are static because it
    // keeps referring to them.
    static QApplication* app = [] {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "fuzz_plotvalues";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    Q_UNUSED(app);
    // Two selector bytes, then at most 2048 doubles. The first byte picks the plot (7 % 3 = 1 is
    // the spectrum), the second its options.
    if (size < 2 || size > 8 * 2048 + 2)
        return 0;
    Values values(data + 2, size - 2);
    switch (data[0] % 3) {
    case 0: fuzzCcdf(data[1], values); break;
    case 1: fuzzSpectrum(data[1], values); break;
    default: fuzzSParam(data[1], values); break;
    }
    return 0;
}
