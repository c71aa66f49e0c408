/*
 * Checks a block cipher against known vectors and then the buffer layer above it. Hex texts are
 * turned into bytes, an 8-byte block is enciphered and deciphered in place, and the result is
 * compared as bytes or as upper-case hex. The Crypto tests take the bare cipher or one of the
 * vectors as their reference, so a fault in the cipher shows up in the vector tests first.
 */
#include "sensor/records/cblowfish.h"
#include "sensor/records/crypto.h"

#include <gtest/gtest.h>

#include <QByteArray>

namespace {

QByteArray hex(const char* text)
{
    return QByteArray::fromHex(text);
}

// Hex digits, not raw bytes. The keys in the table are 4 to 16 bytes long, while plain and cipher
// are one block of 8 bytes each.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// Eric Young's published ECB test vectors, and entries of his variable key
// length set (plaintext FEDCBA9876543210).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    {"F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
    {"F0E1D2C3B4A59687", "FEDCBA9876543210", "E87A244E2CC85E82"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
};

// GoogleTest finds this overload through the namespace of Vector, so both must stay together.
// Without it a failure would print the bytes of three pointers.
void PrintTo(const Vector& v, std::ostream* os)
{
    *os << v.key << " / " << v.plain;
}

class BlowfishVectors : public ::testing::TestWithParam<Vector> {};

TEST_P(BlowfishVectors, EnciphersAndDeciphersTheBlock)
{
    const Vector& v = GetParam();
    const QByteArray key = hex(v.key);
    CBlowfish bf;
    // A refused key must end the case here, because the block would otherwise be enciphered
    // without this key.
    ASSERT_TRUE(bf.setKey(key.size(), reinterpret_cast<const unsigned char*>(key.constData())));

    QByteArray block = hex(v.plain);
    bf.encipherBlock(reinterpret_cast<unsigned char*>(block.data()));
    // toHex gives lower-case digits while the vectors are written in upper case.
    EXPECT_EQ(block.toHex().toUpper(), QByteArray(v.cipher));
    bf.decipherBlock(reinterpret_cast<unsigned char*>(block.data()));
    EXPECT_EQ(block, hex(v.plain));
}

INSTANTIATE_TEST_SUITE_P(PublishedVectors, BlowfishVectors, ::testing::ValuesIn(kVectors));

TEST(Blowfish, KeyLengthMustBe4To56Bytes)
{
    const QByteArray longKey(57, 'k');
    const unsigned char* k = reinterpret_cast<const unsigned char*>(longKey.constData());
    CBlowfish bf;
    // The buffer really holds 57 bytes, so the refused length 57 still describes readable memory.
    EXPECT_FALSE(bf.setKey(3, k));
    EXPECT_FALSE(bf.setKey(57, k));
    EXPECT_FALSE(bf.setKey(8, nullptr));
    // 4 and 56 are the two ends of the accepted range; 3 and 57 above are the first lengths
    // outside it.
    EXPECT_TRUE(bf.setKey(4, k));
    EXPECT_TRUE(bf.setKey(56, k));
}

TEST(Blowfish, RefusedKeyLeavesTheCipherAsItWas)
{
    const QByteArray key = hex("0123456789ABCDEF");
    CBlowfish bf;
    bf.setKey(8, reinterpret_cast<const unsigned char*>(key.constData()));
    // The result is not looked at, because the cipher text below tells more: it is the vector of
    // the first key, so the refused 2-byte key has changed nothing.
    bf.setKey(2, reinterpret_cast<const unsigned char*>(key.constData()));
    QByteArray block = hex("1111111111111111");
    bf.encipherBlock(reinterpret_cast<unsigned char*>(block.data()));
    EXPECT_EQ(block.toHex().toUpper(), QByteArray("61F9C3802281B096"));
}

TEST(Crypto, DefaultConstructorUsesTheDefaultKey)
{
    const QByteArray key("90716253");
    CBlowfish reference;
    reference.setKey(8, reinterpret_cast<const unsigned char*>(key.constData()));
    QByteArray expected = hex("0011223344556677");
    reference.encipherBlock(reinterpret_cast<unsigned char*>(expected.data()));

    Crypto crypto;
    EXPECT_TRUE(crypto.keyValid());
    QByteArray data = hex("0011223344556677");
    ASSERT_TRUE(crypto.encipherBuffer(reinterpret_cast<unsigned char*>(data.data()), 8));
    EXPECT_EQ(data, expected);
}

TEST(Crypto, BufferIsEnciphered8BytesAtATimeInOrder)
{
    const QByteArray key = hex("0123456789ABCDEF");
    Crypto crypto(key);
    // Two equal blocks and a different one, 24 bytes in all, so that both the order of the blocks
    // and the lack of chaining can be seen.
    QByteArray data = hex("1111111111111111" "1111111111111111" "0000000000000000");
    ASSERT_TRUE(crypto.encipherBuffer(reinterpret_cast<unsigned char*>(data.data()), unsigned(data.size())));
    EXPECT_EQ(data.mid(0, 8).toHex().toUpper(), QByteArray("61F9C3802281B096"));
    EXPECT_EQ(data.mid(8, 8), data.mid(0, 8)); // ECB: equal blocks, equal cipher
    ASSERT_TRUE(crypto.decipherBuffer(reinterpret_cast<unsigned char*>(data.data()), unsigned(data.size())));
    EXPECT_EQ(data, hex("1111111111111111" "1111111111111111" "0000000000000000"));
}

TEST(Crypto, LengthNotAMultipleOf8ChangesNothing)
{
    Crypto crypto;
    QByteArray data(12, 'x');
    // 12 bytes are one whole block and 4 more. The length has to be checked before the first
    // block, or the first 8 bytes would already be changed.
    EXPECT_FALSE(crypto.encipherBuffer(reinterpret_cast<unsigned char*>(data.data()), 12));
    EXPECT_EQ(data, QByteArray(12, 'x'));
    EXPECT_FALSE(crypto.decipherBuffer(reinterpret_cast<unsigned char*>(data.data()), 12));
    EXPECT_EQ(data, QByteArray(12, 'x'));
    // Zero is a multiple of 8, so an empty buffer is a success with nothing to do.
    EXPECT_TRUE(crypto.encipherBuffer(reinterpret_cast<unsigned char*>(data.data()), 0));
}

TEST(Crypto, KeyOfInvalidLengthFallsBackToTheDefaultKey)
{
    // Three bytes are below the minimum of four. keyValid reports it, yet the object still
    // enciphers.
    Crypto fallback(QByteArray("abc"));
    EXPECT_FALSE(fallback.keyValid());
    Crypto plain;
    QByteArray a(8, 'a');
    QByteArray b(8, 'a');
    fallback.encipherBuffer(reinterpret_cast<unsigned char*>(a.data()), 8);
    plain.encipherBuffer(reinterpret_cast<unsigned char*>(b.data()), 8);
    EXPECT_EQ(a, b);
}

} // namespace
