/*
 * Hands out received bytes from the front of the buffer, either when a read can complete or as
 * leftovers after a failure, and then has consume rebase the stored END offsets, which count from
 * the first byte still held.
 */
#include "link.h"

#include <cstring>

namespace kvnvisa {

bool ReceiveBuffer::take(unsigned char* buf, ViUInt32 count, const IoSettings& io, ViUInt32* retCount,
                         ViStatus* status)
{
    size_t cut = std::string::npos;
    ViStatus st = VI_SUCCESS;
    if (!m_ends.empty() && m_ends.front() <= count)
        cut = m_ends.front();
    if (io.termCharEnabled) {
        const size_t limit = std::min<size_t>(m_bytes.size(), count);
        const size_t pos = m_bytes.find(char(io.termChar));
        // The term character must lie before the END to win: "AB\nCD" with an END at 5 gives cut
        // 3, while a term character as the last byte leaves the END's VI_SUCCESS.
        if (pos != std::string::npos && pos < limit && (cut == std::string::npos || pos + 1 < cut)) {
            cut = pos + 1;
            st = VI_SUCCESS_TERM_CHAR;
        }
    }
    if (cut == std::string::npos && m_bytes.size() >= count) {
        cut = count;
        st = VI_SUCCESS_MAX_CNT;
        // An END exactly at the count still ends the message.
        if (!m_ends.empty() && m_ends.front() == cut)
            st = VI_SUCCESS;
    }
    if (cut == std::string::npos)
        return false;
    if (cut)
        std::memcpy(buf, m_bytes.data(), cut);
    consume(cut);
    *retCount = ViUInt32(cut);
    *status = st;
    return true;
}

ViUInt32 ReceiveBuffer::takeAny(unsigned char* buf, ViUInt32 count)
{
    const size_t n = std::min<size_t>(m_bytes.size(), count);
    if (n)
        std::memcpy(buf, m_bytes.data(), n);
    consume(n);
    return ViUInt32(n);
}

void ReceiveBuffer::consume(size_t n)
{
    m_bytes.erase(0, n);
    // Ends at 3 and 8 with n = 3 leave a single end at 5.
    while (!m_ends.empty() && m_ends.front() <= n)
        m_ends.pop_front();
    for (size_t& e : m_ends)
        e -= n;
}

} // namespace kvnvisa
