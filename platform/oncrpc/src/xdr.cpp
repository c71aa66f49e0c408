/*
 * Encodes and decodes numbers as big-endian four-byte words, and byte strings as a length word,
 * the bytes and zero padding to a multiple of four. The reads here all start with u32(), which
 * refuses once m_failed is set. The read position moves only after the bounds checks pass.
 */
#include "kvnrpc/xdr.h"

namespace kvnrpc {

void XdrWriter::u32(uint32_t value)
{
    const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    m_out.append(b, 4);
}

void XdrWriter::opaque(const void* data, size_t size)
{
    u32(uint32_t(size));
    if (size)
        m_out.append(static_cast<const char*>(data), size);
    // Five bytes get (4 - 1) % 4 = 3 zeros; the outer % 4 makes eight bytes get none instead of
    // four.
    m_out.append((4 - size % 4) % 4, '\0');
}

bool XdrReader::u32(uint32_t* value)
{
    if (m_failed || m_size - m_pos < 4)
        return fail();
    const unsigned char* p = m_data + m_pos;
    *value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
    m_pos += 4;
    return true;
}

bool XdrReader::i32(int32_t* value)
{
    uint32_t v = 0;
    if (!u32(&v))
        return false;
    *value = int32_t(v);
    return true;
}

bool XdrReader::boolean(bool* value)
{
    uint32_t v = 0;
    if (!u32(&v))
        return false;
    if (v > 1)
        return fail();
    *value = v == 1;
    return true;
}

bool XdrReader::lengthOf(size_t maxSize, size_t* length, size_t* padded)
{
    uint32_t n = 0;
    if (!u32(&n))
        return false;
    if (n > maxSize)
        return fail();
    // Widened before adding, so with a 64-bit size_t a length of 0xFFFFFFFF plus its padding does
    // not wrap to 0.
    const size_t total = size_t(n) + (4 - n % 4) % 4;
    if (m_size - m_pos < total)
        return fail();
    *length = n;
    *padded = total;
    return true;
}

bool XdrReader::opaque(std::string* data, size_t maxSize)
{
    size_t n = 0, total = 0;
    if (!lengthOf(maxSize, &n, &total))
        return false;
    data->assign(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += total;
    return true;
}

bool XdrReader::skipOpaque(size_t maxSize)
{
    size_t n = 0, total = 0;
    if (!lengthOf(maxSize, &n, &total))
        return false;
    m_pos += total;
    return true;
}

} // namespace kvnrpc
