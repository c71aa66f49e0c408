// Instrument replies as VisaDevice reads them: the definite-length block
// reader over a session that delivers the input in pieces, and the
// identification, serial number, trace and error-queue parsers.
#include "sensor/visa/visareplyparsing.h"

#include "foundation/tracer.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class InputIo : public VisaBlockIo
{
public:
    InputIo(const uint8_t* data, size_t size, size_t piece) : m_data(data), m_size(size), m_piece(piece) {}

    ViStatus read(unsigned char* buffer, ViUInt32 count, ViUInt32* received) override
    {
        // A read gives the least of what is asked, the piece size and what is left. With 10 bytes
        // and pieces of 4, a request for 8 gets 4 and VI_SUCCESS, and the request for the other 4
        // gets VI_SUCCESS_MAX_CNT.
        const size_t n = std::min<size_t>({count, m_piece, m_size - m_pos});
        std::memcpy(buffer, m_data + m_pos, n);
        m_pos += n;
        *received = ViUInt32(n);
        // Used-up input looks like an instrument gone silent, which ends the block reader's loop
        // instead of letting it spin on empty reads.
        if (n == 0)
            return VI_ERROR_TMO;
        return n == count ? VI_SUCCESS_MAX_CNT : VI_SUCCESS;
    }
    ViStatus getTermCharEnabled(ViBoolean* enabled) override
    {
        *enabled = m_termChar;
        return VI_SUCCESS;
    }
    ViStatus setTermCharEnabled(ViBoolean enabled) override
    {
        m_termChar = enabled;
        return VI_SUCCESS;
    }
    // A device clear throws away the unread rest, so reads after it time out.
    void clear() override { m_pos = m_size; }
    void reportStatus(ViStatus) override {}
    void progress(int percent) override
    {
        if (percent < 0 || percent > 100)
            __builtin_trap();
    }

    // Public because the fuzz entry checks after the read that the setting is back at VI_TRUE.
    ViBoolean m_termChar = VI_TRUE;

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_piece;
    size_t m_pos = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One tracer serves all inputs of the process, hence the emptying at the end; otherwise its
    // entries would pile up from run to run.
    static Tracer tracer;
    if (size < 3)
        return 0;
    // Two bytes choose the caller's limit, one how the library cuts the reads.
    const int maxSize = (int(data[0]) << 8 | data[1]) * 4;
    // Values 0 to 127 give pieces of 1 to 128 bytes, higher ones 4096.
    const size_t piece = data[2] >= 128 ? 4096 : size_t(data[2]) + 1;
    const bool quiet = data[1] & 1;
    data += 3;
    size -= 3;

    InputIo io(data, size, piece);
    QByteArray block;
    const bool ok = readDefiniteLengthBlock(io, &block, maxSize, quiet, 100);
    // Whatever the input, the block keeps to the limit, a failed read returns it empty, and the
    // termination setting is restored.
    if (block.size() > maxSize || (!ok && !block.isEmpty()) || io.m_termChar != VI_TRUE)
        __builtin_trap();

    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), int(size));
    const VisaIdentity id = parseVisaIdentification(text.trimmed());
    visaSerialNumber(id.thirdField, size & 1);
    visaTraceReply(text);
    visaErrorQueueCode(text.simplified());
    tracer.takeTraceEntries();
    return 0;
}
