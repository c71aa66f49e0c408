#ifndef KVNRPC_XDR_H
#define KVNRPC_XDR_H

// XDR (RFC 4506) for the few types ONC RPC peers exchange here: 32-bit
// integers, booleans, variable-length opaque data and strings. Big endian,
// every item padded to four bytes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvnrpc {

class XdrWriter
{
public:
    void u32(uint32_t value);
    void i32(int32_t value) { u32(uint32_t(value)); }
    void boolean(bool value) { u32(value ? 1 : 0); }
    // Length, bytes, zero padding.
    void opaque(const void* data, size_t size);
    void opaque(const std::string& data) { opaque(data.data(), data.size()); }
    void string(const std::string& text) { opaque(text.data(), text.size()); }

    const std::string& bytes() const { return m_out; }
    std::string take() { return std::move(m_out); }

private:
    std::string m_out;
};

// Reads from a buffer it does not own. Every call answers false once the
// data runs short or breaks a rule, and the reader stays failed.
class XdrReader
{
public:
    XdrReader(const char* data, size_t size) : m_data(reinterpret_cast<const unsigned char*>(data)), m_size(size) {}
    explicit XdrReader(const std::string& data) : XdrReader(data.data(), data.size()) {}
    // The reader keeps a pointer: a temporary would be gone before it is read.
    explicit XdrReader(std::string&&) = delete;

    bool u32(uint32_t* value);
    bool i32(int32_t* value);
    // Only 0 and 1 are booleans.
    bool boolean(bool* value);
    // The announced length is checked against maxSize and the bytes present
    // before anything is copied; the padding must be there too.
    bool opaque(std::string* data, size_t maxSize);
    bool skipOpaque(size_t maxSize);
    bool string(std::string* text, size_t maxSize) { return opaque(text, maxSize); }

    size_t remaining() const { return m_failed ? 0 : m_size - m_pos; }
    bool atEnd() const { return !m_failed && m_pos == m_size; }
    bool failed() const { return m_failed; }
    size_t offset() const { return m_pos; }

private:
    bool fail()
    {
        m_failed = true;
        return false;
    }
    bool lengthOf(size_t maxSize, size_t* length, size_t* padded);

    const unsigned char* m_data;
    size_t m_size;
    size_t m_pos = 0;
    bool m_failed = false;
};

} // namespace kvnrpc

#endif
