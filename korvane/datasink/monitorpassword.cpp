#include "datasink/monitorpassword.h"

#include <QByteArray>
#include <QStringList>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kIterations = 60000;
// A record from an edited file may name any count; beyond this one check
// would stall the program.
constexpr int kMaxIterations = 2000000;
constexpr int kSaltBytes = 16;
constexpr int kKeyBytes = 32;

struct Record {
    int iterations = 0;
    QByteArray salt;
    QByteArray key;
};

bool parse(const QString& text, Record* r)
{
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    r->iterations = parts.at(1).toInt(&ok);
    if (!ok || r->iterations < 1 || r->iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    r->salt = salt.decoded;
    r->key = key.decoded;
    return true;
}

QByteArray derive(const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray text = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (PKCS5_PBKDF2_HMAC(text.constData(), text.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                          salt.size(), iterations, EVP_sha256(), key.size(),
                          reinterpret_cast<unsigned char*>(key.data()))
        != 1)
        return QByteArray();
    return key;
}

} // namespace

namespace MonitorPassword {

QString defaultPassword()
{
    return QStringLiteral("kelp");
}

QString hash(const QString& password)
{
    QByteArray salt(kSaltBytes, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1)
        return QString();
    const QByteArray key = derive(password, salt, kIterations);
    if (key.isEmpty())
        return QString();
    return kScheme + QLatin1Char('$') + QString::number(kIterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool verify(const QString& password, const QString& record)
{
    Record r;
    if (!parse(record, &r))
        return false;
    const QByteArray key = derive(password, r.salt, r.iterations);
    return key.size() == r.key.size() && CRYPTO_memcmp(key.constData(), r.key.constData(), size_t(key.size())) == 0;
}

bool isRecord(const QString& record)
{
    Record r;
    return parse(record, &r);
}

} // namespace MonitorPassword
