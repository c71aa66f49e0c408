/*
 * Turns what an instrument sends into usable values: identification text into its parts, an error
 * reply into a number, a definite-length block into a byte array. The text functions keep no state
 * and work only on the string they are given. The block reader reaches the connection through
 * VisaBlockIo alone and must read in order, because the first digit gives the size of the length
 * field and that field gives the size of the data. The termination character is switched off for
 * the data and put back before the terminator is read.
 */
#include "sensor/visa/visareplyparsing.h"

#include "foundation/cprecisiontimer.h"
#include "foundation/tracer.h"

#include <QCoreApplication>

namespace {

// Free functions have no tr() of their own, so their texts are looked up under the "VisaDevice"
// context by name.
QString visaTr(const char* text)
{
    return QCoreApplication::translate("VisaDevice", text);
}

constexpr ViUInt32 kBlockChunk = 1024;
// A refused block is read off the connection up to this size; beyond it (or
// when the data stops early) the connection is cleared instead.
constexpr qint64 kMaxDiscardedBlock = 64 * 1024 * 1024;

// Reads the data and the terminator of a refused block and throws them away,
// so the next reply belongs to the next question.
void discardBlock(VisaBlockIo& io, qint64 length)
{
    ViBoolean termCharEnabled = VI_FALSE;
    // With the termination character active, a data byte of the same value would end a read early
    // and look like the end of the message. If it cannot be switched off, the connection is
    // cleared instead of read.
    if (length > kMaxDiscardedBlock || io.getTermCharEnabled(&termCharEnabled) != VI_SUCCESS
        || io.setTermCharEnabled(VI_FALSE) != VI_SUCCESS) {
        io.clear();
        return;
    }
    unsigned char buf[kBlockChunk];
    qint64 remaining = length;
    while (remaining > 0) {
        const ViUInt32 chunk = ViUInt32(qMin<qint64>(remaining, kBlockChunk));
        ViUInt32 got = 0;
        if (!visaReadSucceeded(io.read(buf, chunk, &got)))
            break;
        got = qMin(got, chunk);
        remaining -= got;
        if (got < chunk)
            break;   // the message ended early
    }
    // Put back before the terminator is read. When data is still outstanding, the condition below
    // skips that read and goes straight to clearing.
    io.setTermCharEnabled(termCharEnabled);
    ViUInt32 got = 0;
    if (remaining > 0 || !visaReadSucceeded(io.read(buf, 1, &got)))
        io.clear();
}

} // namespace

VisaIdentity parseVisaIdentification(const QString& reply)
{
    VisaIdentity id;
    // value() returns an empty string for an index past the end, so a reply with fewer than four
    // fields gives empty members.
    const QStringList s = reply.split(QLatin1Char(','));
    id.maker = s.value(0);
    id.model = s.value(1);
    id.thirdField = s.value(2);
    QString fw = s.value(3);
    // These models carry the version before the dash, the others after it: "3.1-2.0" gives "3.1"
    // here and "2.0" in the other branch.
    if (id.model.contains(QLatin1String("ZQX"))) {
        fw = fw.section(QLatin1Char('-'), 0, 0).trimmed();
    } else if (fw.contains(QLatin1Char('-'))) {
        // Trimmed before the cut at the space, since a leading space would make the first section
        // empty: "A- 3.20 beta" gives "3.20".
        fw = fw.section(QLatin1Char('-'), 1, 1).trimmed();
        if (fw.contains(QLatin1Char(' ')))
            fw = fw.section(QLatin1Char(' '), 0, 0);
    }
    id.firmwareVersion = fw;
    return id;
}

// Without the plain rule, a dot in the part before the slash selects the part behind it:
// "1234.5678/100123" gives "100123", while "100123/003" gives "100123". With the plain rule
// "1234.5678/100123" gives "12345678".
QString visaSerialNumber(const QString& thirdField, bool plainRule)
{
    QString a = thirdField.section(QLatin1Char('/'), 0, 0).trimmed();
    const QString b = thirdField.section(QLatin1Char('/'), 1, 1).trimmed();
    if (plainRule)
        return a.remove(QLatin1Char('.'));
    return (!b.isEmpty() && a.contains(QLatin1Char('.'))) ? b : a;
}

QString visaTraceReply(const QString& reply)
{
    QString shown = reply;
    // Escaping comes before the cut, so the limit of 200 counts the escaped text, in which a line
    // feed takes two characters.
    shown.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    shown.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    shown.replace(QLatin1Char('\t'), QLatin1String("\\t"));
    if (shown.size() > 200)
        return QLatin1String("VISA << '") + shown.left(200) + QLatin1String("...'");
    return QLatin1String("VISA << '") + shown + QLatin1Char('\'');
}

int visaErrorQueueCode(const QString& simplifiedReply)
{
    // Only the text before the first comma counts: -113,"Undefined header" gives -113.
    const QString head = simplifiedReply.section(QLatin1Char(','), 0, 0);
    if (head.isEmpty())
        return 0;
    bool ok = false;
    const int code = head.toInt(&ok, 10);
    return ok ? code : 0;
}

namespace {

// A read that failed: in red, unless a stop's abort made it fail.
void traceReadFailure(const VisaBlockIo& io, const QString& text)
{
    Tracer::trace(io.isAborted() ? Tracer::Debug : Tracer::Error, text);
}

} // namespace

bool readDefiniteLengthBlock(VisaBlockIo& io, QByteArray* data, int maxSize, bool quiet, int progressIntervalMs)
{
    data->resize(0);   // keeps the capacity
    unsigned char buf[kBlockChunk];
    ViUInt32 got = 0;

    ViStatus st = io.read(buf, 1, &got);
    if (!visaReadSucceeded(st) || got != 1) {
        traceReadFailure(io, visaTr("Cannot read header length."));
        io.reportStatus(st);
        return false;
    }
    if (buf[0] != '#')
        return Tracer::traceError(visaTr("Invalid character in binary data header. Expected '#'."));

    st = io.read(buf, 1, &got);
    if (!visaReadSucceeded(st) || got != 1) {
        traceReadFailure(io, visaTr("Cannot read header length."));
        io.reportStatus(st);
        return false;
    }
    // "#0" (indefinite length) and anything but a digit 1..9 cannot be read
    // as a definite-length block.
    if (buf[0] < '1' || buf[0] > '9')
        return Tracer::traceError(visaTr("Cannot read header length."));
    // For a block starting "#41024" this is 4, and the four characters that follow give a length
    // of 1024.
    const int digits = buf[0] - '0';
    if (!quiet)
        Tracer::traceInfo(visaTr("The header length is %1 bytes.").arg(digits));

    int have = 0;
    // A read may deliver fewer digits than asked for, so the rest is appended behind those already
    // there. A read without any byte fails, or the loop would not end.
    while (have < digits) {
        st = io.read(buf + have, ViUInt32(digits - have), &got);
        if (!visaReadSucceeded(st) || got == 0) {
            traceReadFailure(io, visaTr("Cannot read binary data length information."));
            io.reportStatus(st);
            return false;
        }
        have += int(got);
    }
    // At most nine digits arrive here, so the sum stays far inside 64 bits and can be compared
    // with maxSize before it is narrowed to int.
    qint64 length = 0;
    for (int i = 0; i < digits; ++i) {
        if (buf[i] < '0' || buf[i] > '9')
            return Tracer::traceError(visaTr("Cannot read binary data length information."));
        length = length * 10 + (buf[i] - '0');
    }
    if (!quiet)
        Tracer::traceInfo(visaTr("Instrument sends %1 bytes.").arg(length));
    if (length > maxSize) {
        Tracer::traceError(visaTr("Data buffer too small."));
        Tracer::traceError(visaTr("Buffer size is %1 bytes. Data length is %2 bytes.").arg(maxSize).arg(length));
        discardBlock(io, length);
        return false;
    }
    if (!quiet)
        Tracer::traceInfo(visaTr("Reading with binary block size of %1 bytes.").arg(kBlockChunk));

    // The setting is remembered for the restore below. It has to be off during the data, where a
    // byte equal to the termination character would cut a read short and be taken for the end of
    // the message.
    ViBoolean termCharEnabled = VI_FALSE;
    st = io.getTermCharEnabled(&termCharEnabled);
    if (st != VI_SUCCESS) {
        io.reportStatus(st);
        return false;
    }
    st = io.setTermCharEnabled(VI_FALSE);
    if (st != VI_SUCCESS) {
        io.reportStatus(st);
        return false;
    }

    io.progress(0);
    CPrecisionTimer stopwatch;
    data->reserve(int(length));
    qint64 remaining = length;
    while (remaining > 0) {
        const ViUInt32 chunk = ViUInt32(qMin<qint64>(remaining, kBlockChunk));
        st = io.read(buf, chunk, &got);
        if (!visaReadSucceeded(st)) {
            io.clear();
            // Later replies would otherwise wait for a line feed that never ends them.
            io.setTermCharEnabled(termCharEnabled);
            traceReadFailure(io, visaTr("Reading failed."));
            io.reportStatus(st);
            data->resize(0);
            return false;
        }
        // Keeps a reported count above the request from appending bytes behind the buffer or
        // driving remaining below zero.
        got = qMin(got, chunk);
        data->append(reinterpret_cast<const char*>(buf), int(got));
        remaining -= got;
        if (stopwatch.elapsedSeconds() * 1000.0 > progressIntervalMs) {
            // The percentage refers to maxSize, not to the announced length: 512000 bytes of a
            // maxSize of 1024000 report 50. The product is formed in 64 bits because a size above
            // about 21 million times 100 overflows an int.
            io.progress(maxSize > 0 ? int(qint64(data->size()) * 100 / maxSize) : 100);
            stopwatch.restart();
        }
        if (got < chunk)
            break;
    }
    if (remaining > 0) {
        // The message ended before the announced length: never hand back a
        // shortened block as complete.
        io.clear();
        io.setTermCharEnabled(termCharEnabled);
        traceReadFailure(io, visaTr("Reading failed."));
        traceReadFailure(io, visaTr("Data length is %1 bytes, %2 bytes received.").arg(length).arg(data->size()));
        data->resize(0);
        return false;
    }

    // A false result never leaves a block behind that looks usable.
    st = io.setTermCharEnabled(termCharEnabled);
    if (st != VI_SUCCESS) {
        io.reportStatus(st);
        data->resize(0);
        return false;
    }
    // Takes the terminating byte off the connection, so that the next reply does not begin with
    // it. A block of length zero comes here directly and succeeds with empty data.
    st = io.read(buf, 1, &got);
    if (!visaReadSucceeded(st)) {
        traceReadFailure(io, visaTr("Cannot read terminating character."));
        io.reportStatus(st);
        data->resize(0);
        return false;
    }
    io.progress(100);
    if (!quiet)
        Tracer::traceInfo(visaTr("Reading of %1 bytes completed.").arg(data->size()));
    return true;
}
