/*
 * Runs the block cipher over whole buffers in place, 8 bytes at a time, under the caller's key or
 * a built-in one.
 */
#include "sensor/records/crypto.h"

namespace {

// Built-in default key; the property table may replace it from a setting.
const unsigned char kDefaultKey[8] = {'9', '0', '7', '1', '6', '2', '5', '3'};

} // namespace

Crypto::Crypto()
{
    m_keyValid = setKey(int(sizeof(kDefaultKey)), kDefaultKey);
}

Crypto::Crypto(const QByteArray& key)
{
    m_keyValid = setKey(key.size(), reinterpret_cast<const unsigned char*>(key.constData()));
    // A refused key leaves the cipher unkeyed, so the default is loaded while m_keyValid stays
    // false.
    if (!m_keyValid)
        setKey(int(sizeof(kDefaultKey)), kDefaultKey);
}

Crypto::~Crypto() = default;

bool Crypto::encipherBuffer(unsigned char* data, unsigned int length) const
{
    if (length % 8 != 0 || (data == nullptr && length != 0))
        return false;
    for (unsigned int i = 0; i < length; i += 8)
        encipherBlock(data + i);
    return true;
}

bool Crypto::decipherBuffer(unsigned char* data, unsigned int length) const
{
    // Checked before the first block: a length of 12 fails with the data untouched, while null
    // with length 0 succeeds.
    if (length % 8 != 0 || (data == nullptr && length != 0))
        return false;
    for (unsigned int i = 0; i < length; i += 8)
        decipherBlock(data + i);
    return true;
}
