#ifndef KVN_SENSOR_VISAREPLYPARSING_H
#define KVN_SENSOR_VISAREPLYPARSING_H

// The parts of VisaDevice that read what an instrument sends, apart from the
// library calls, so they can be tested and fuzzed on their own.

#include <kvnvisa/kvnvisa.h>

#include <QByteArray>
#include <QString>

struct VisaIdentity {
    QString maker;
    QString model;
    QString thirdField;
    QString firmwareVersion;
};

// Maker, model and firmware version of an "*IDN?" reply.
VisaIdentity parseVisaIdentification(const QString& reply);
// Serial number from the third "*IDN?" field; the plain rule drops the dots.
QString visaSerialNumber(const QString& thirdField, bool plainRule);
// A reply as the trace shows it: control characters escaped, at most 200
// characters followed by "...'" or the closing quote.
QString visaTraceReply(const QString& reply);
// Error number of a ":SYST:ERR?" reply; 0 for "no error" and for anything
// that does not start with a number.
int visaErrorQueueCode(const QString& simplifiedReply);

// What the block reader needs from a session.
class VisaBlockIo
{
public:
    virtual ~VisaBlockIo() = default;
    virtual ViStatus read(unsigned char* buffer, ViUInt32 count, ViUInt32* received) = 0;
    virtual ViStatus getTermCharEnabled(ViBoolean* enabled) = 0;
    virtual ViStatus setTermCharEnabled(ViBoolean enabled) = 0;
    virtual void clear() = 0;
    virtual void reportStatus(ViStatus status) = 0;
    virtual void progress(int percent) = 0;
    // A stop cut the session's I/O: a read that fails is not an error then.
    virtual bool isAborted() const { return false; }
};

// Reads one definite-length block ("#", digit n, n length digits, data, one
// terminating byte). Lengths beyond maxSize are refused before anything is
// allocated; the termination setting is restored on every path after the
// data phase began.
bool readDefiniteLengthBlock(VisaBlockIo& io, QByteArray* data, int maxSize, bool quiet, int progressIntervalMs);

inline bool visaReadSucceeded(ViStatus s)
{
    return s == VI_SUCCESS || s == VI_SUCCESS_TERM_CHAR || s == VI_SUCCESS_MAX_CNT;
}

#endif
