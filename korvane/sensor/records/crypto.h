#ifndef KVN_SENSOR_CRYPTO_H
#define KVN_SENSOR_CRYPTO_H

#include "sensor/records/cblowfish.h"

#include <QByteArray>

// Blowfish in ECB mode over whole buffers.
class Crypto : public CBlowfish
{
public:
    // Keyed with the built-in default key.
    Crypto();
    // Keyed with the given key; the built-in default when it has no valid
    // length (see keyValid()).
    explicit Crypto(const QByteArray& key);
    virtual ~Crypto();

    // False (nothing changed) when length is not a multiple of 8.
    bool encipherBuffer(unsigned char* data, unsigned int length) const;
    bool decipherBuffer(unsigned char* data, unsigned int length) const;

    bool keyValid() const { return m_keyValid; }

private:
    bool m_keyValid = false;
};

#endif
