// The inner data blocks of a new-generation sensor's trace answer.
#include "sensor/device/cdevicevisa.h"

#include "foundation/tracer.h"

#include <QtEndian>

#include <cstring>

namespace {

// The limit has six digits, which is why a header may state at most six. At this limit 4 * n is
// 400000, far inside the range of int.
constexpr int kMaxBlockValues = 100000;

} // namespace

// Needs four readable bytes at p, with no alignment. The bits are copied into the float, since
// reading them through a cast pointer would break the aliasing rules.
float CDeviceVisa::littleEndianFloat(const char* p)
{
    const quint32 bits = qFromLittleEndian<quint32>(p);
    float f;
    static_assert(sizeof f == sizeof bits, "IEEE single precision expected");
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Eats up to three blocks from the front of the payload and leaves there what follows the third.
// On a refusal the payload is partly eaten and earlier blocks stay written. The count may be null;
// a destination in use must hold CTraceResult::maxPoints values.
int CDeviceVisa::parseTraceBlocks(QByteArray& payload, double* first, double* second, double* third, int* count)
{
    // A refused block: its reason in the trace log, and 1.
    const auto refuse = [](const QString& reason) {
        Tracer::traceError(reason);
        return 1;
    };
    int firstCount = 0;
    for (int block = 1; block <= 3; ++block) {
        // The end of the data is accepted between blocks, so one or two blocks are enough, but no
        // block at all is refused below.
        if (payload.isEmpty() && block > 1)
            return 0;
        // Six bytes are the shortest header: three for the type, 'f', the digit and at least one
        // count digit.
        if (payload.size() < 6)
            return refuse(tr("Header of data block %1 is incomplete.").arg(block));
        const QByteArray type = payload.left(3);
        // It stays null for an unknown type and also for a known type whose destination the caller
        // left out; both get the same message.
        double* destination = nullptr;
        if (type == "AVG" || type == "C1A")
            destination = first;
        else if (type == "MAX" || type == "C2A")
            destination = second;
        else if (type == "RND" || type == "C3A")
            destination = third;
        if (!destination)
            return refuse(tr("Unknown result type '%1' in data block %2")
                              .arg(QString::fromLatin1(type.constData(), type.size()))
                              .arg(block));
        if (payload.at(3) != 'f')
            return refuse(tr("Invalid data type in data block %1. Expected 'f'.").arg(block));
        const char digit = payload.at(4);
        const int digits = (digit >= '0' && digit <= '9') ? digit - '0' : 0;
        if (digits < 1 || digits > 6)
            return refuse(tr("Invalid number of length digits in data block %1. Expected 1 to 6 digits.").arg(block));
        payload.remove(0, 5);
        if (payload.size() < digits)
            return refuse(tr("Header of data block %1 is incomplete. Missing data block length.").arg(block));
        int n = 0;
        for (int i = 0; i < digits; ++i) {
            const char c = payload.at(i);
            if (c < '0' || c > '9') {
                // Zero falls to the range check below, so "2x" is refused and not read as 2.
                n = 0;   // not a number
                break;
            }
            n = n * 10 + (c - '0');
        }
        payload.remove(0, digits);
        if (n < 1 || n > kMaxBlockValues)
            return refuse(tr("Data length in block %1 is invalid. Expected 1 to 100000.").arg(block));
        // Dividing rounds down, so a cut last value does not count: 399 bytes hold 99 values and
        // are too few for 100.
        if (payload.size() / 4 < n)
            return refuse(tr("Header of data block %1 is incomplete. Missing data.").arg(block));
        const int kept = qMin(n, CTraceResult::maxPoints);
        const char* values = payload.constData();
        for (int i = 0; i < kept; ++i)
            destination[i] = double(littleEndianFloat(values + 4 * i));
        // Removes the values beyond the kept ones too, so that the next header stands at the
        // front.
        payload.remove(0, 4 * n);
        if (block == 1) {
            firstCount = n;
            if (count)
                *count = n;
        } else if (n != firstCount) {
            return refuse(tr("Data length in block %1 disagrees with block 1.").arg(block));
        }
    }
    return 0;
}
