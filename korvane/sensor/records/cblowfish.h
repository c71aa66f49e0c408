#ifndef KVN_SENSOR_CBLOWFISH_H
#define KVN_SENSOR_CBLOWFISH_H

#include <cstdint>

// The Blowfish block cipher (64-bit blocks, keys of 4 to 56 bytes). Blocks
// are two 32-bit halves, each read and written big-endian.
class CBlowfish
{
public:
    CBlowfish();
    virtual ~CBlowfish();

    // False (cipher unchanged) unless 4 <= length <= 56.
    bool setKey(int length, const unsigned char* key);

    void encipher(std::uint32_t& left, std::uint32_t& right) const;
    void decipher(std::uint32_t& left, std::uint32_t& right) const;

    // One 8-byte block in place.
    void encipherBlock(unsigned char* block) const;
    void decipherBlock(unsigned char* block) const;

private:
    std::uint32_t feistel(std::uint32_t x) const;

    std::uint32_t m_p[18];
    std::uint32_t m_s[4][256];
};

#endif
