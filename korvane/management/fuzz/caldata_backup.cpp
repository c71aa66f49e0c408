// A ".cal" backup comes from disk and a calibration block from the sensor:
// whatever they hold, restoring one and working on its profiles must end in
// a result, never a crash or an exception.
#include "management/qtwmxcaldata.h"

#include "foundation/tracer.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool quiet = [] {
        Tracer().setTraceMask(0);
        return true;
    }();
    (void)quiet;
    if (size > 1024 * 1024)
        return 0;
    QtWmxCalData set(nullptr, nullptr);
    if (!set.loadBackupData(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    set.getSensorName();
    set.getCalDate();
    set.isDefaultOn();
    set.isLocked();
    set.setUser(!set.isUser());
    const int devices = set.getDeviceCount();
    for (int d = 0; d < devices && d < 16; ++d) {
        int count = 0;
        double a = 0, b = 0;
        set.getMnemonic(d);
        set.getFreqRange(d, &count, &a, &b);
        set.getPowerRange(d, &a, &b);
        set.getS21Range(d, &a, &b);
        QVector<double> f;
        QtWmxCalData::ComplexList s11, s12, s21, s22;
        if (!set.getPoints(d, &f, &s11, &s12, &s21, &s22) || f.size() > 4096)
            continue;
        QByteArray text;
        set.s2pText(d, &text);
        QList<SParaPointRecord> records;
        for (int i = 0; i < f.size(); ++i) {
            SParaPointRecord r;
            r.frequency = f[i];
            r.s11Re = s11[i].real();
            r.s21Im = s21[i].imag();
            r.s12Re = s12[i].real();
            r.s22Im = s22[i].imag();
            records << r;
        }
        set.setPoints(d, records);
    }
    set.appendDevice();
    set.removeDevice(0);
    return 0;
}
