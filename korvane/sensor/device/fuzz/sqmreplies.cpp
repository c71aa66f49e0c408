// What a frequency-selective sensor answers: the five status replies and the
// signal check capture (record length, then the sample block). The first
// byte picks the reader: 0 the status (replies on separate lines), 1 the
// length and an I/Q block, 2 the length and a spectrum block (the length
// reply on the first line, the block after it).
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cmath>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tracer tracer;
    if (size < 1 || size > (1u << 20))
        return 0;
    const QByteArray rest(reinterpret_cast<const char*>(data + 1), int(size - 1));
    switch (data[0] % 3) {
    case 0: {
        CSQMStatus status;
        const QStringList replies = QString::fromLatin1(rest).split(QLatin1Char('\n'));
        if (CDeviceVisa::parseSQMStatusReplies(replies, &status)
            && (status.filterCode < 1 || status.filterCode > 5 || !status.valid))
            __builtin_trap();
        break;
    }
    default: {
        const int cut = rest.indexOf('\n');
        const QString lengthReply = QString::fromLatin1(cut < 0 ? rest : rest.left(cut));
        const QByteArray block = cut < 0 ? QByteArray() : rest.mid(cut + 1);
        int samples = 0;
        if (!CDeviceVisa::parseCaptureLength(lengthReply, &samples))
            break;
        if (samples < 1 || samples > CDeviceVisa::kMaxCaptureSamples)
            __builtin_trap();
        const bool iq = data[0] % 3 == 1;
        QVector<QPair<float, float>> pairs;
        CTraceData spectrum;
        QString error;
        if (CDeviceVisa::parseCaptureBlock(block, samples, iq, &pairs, &spectrum, &error)) {
            if (iq ? pairs.size() != samples : spectrum.size() != samples)
                __builtin_trap();
        } else if (error.isEmpty()) {
            __builtin_trap();
        }
        break;
    }
    }
    tracer.takeTraceEntries(); // the log queue only empties when taken
    return 0;
}
