// Bounded cursor over a calibration data buffer, little-endian words and
// padded strings. All position arithmetic is done in 64 bits so that no
// offset taken from a buffer can wrap around.
#ifndef TAVENDRA_BUFFERCURSOR_H
#define TAVENDRA_BUFFERCURSOR_H

#include <cstdint>
#include <cstring>
#include <string>

namespace tavendra {

inline uint32_t loadLE32(const char* p)
{
    unsigned char b[4];
    std::memcpy(b, p, 4);
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

inline void storeLE32(char* p, uint32_t v)
{
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
    std::memcpy(p, b, 4);
}

inline uint32_t floatBits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

inline float bitsFloat(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

struct BufferCursor {
    uint32_t limit = 0;
    uint32_t position = 0;
    char* base = nullptr;          // formatter: the output buffer
    const char* cbase = nullptr;   // parser: the input buffer

    // Writing (202 past the capacity).
    void PutBytes(const void* bytes, uint32_t n);
    void PutWord(uint32_t v);
    void PutFloat(float f) { PutWord(floatBits(f)); }
    void PutPaddedString(const std::string& s);
    void PutAt(uint32_t offset, const void* bytes, uint32_t n);

    // Reading (201 past the end).
    // Fails with 201 when the target lies beyond the end.
    void SeekTo(uint32_t offset);
    uint32_t GetWord();
    int32_t GetInt() { return static_cast<int32_t>(GetWord()); }
    float GetFloat() { return bitsFloat(GetWord()); }
    std::string GetPaddedString();
    // Fails with 201 unless `bytes` more bytes can be read from the position.
    void Require(uint64_t bytes) const;
};

// Size of a padded string of n bytes.
inline uint64_t paddedSize(uint64_t n) { return (n & ~uint64_t(3)) + 4; }

// a * b with saturation at `cap` + 1, so that checks against a buffer size
// cannot overflow.
inline uint64_t boundedProduct(uint64_t a, uint64_t b, uint64_t cap)
{
    if (a == 0 || b == 0)
        return 0;
    if (a > (cap + 1) / b + 1)
        return cap + 1;
    const uint64_t p = a * b;
    return p > cap ? cap + 1 : p;
}

} // namespace tavendra

#endif
