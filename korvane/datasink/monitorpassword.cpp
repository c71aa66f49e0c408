/*
 * Makes and checks salted password records. Making one draws a salt, derives a key from password
 * and salt, and joins scheme, iteration count, salt and key with '$'. Checking splits the record
 * again, derives a key with the record's own salt and count, and compares the two keys. Both get
 * their libcrypto functions through one loader and report through an optional error text.
 */
#include "datasink/monitorpassword.h"

#include "kvn_common/lazycrypto.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
// For new records only: each record carries its own count, so older ones still verify after a
// change here.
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

// On failure *r may be partly filled, so it is used only after true.
bool parse(const QString& text, Record* r)
{
    // Base64 has no '$', so a well-formed record gives exactly four parts.
    const QStringList parts = text.split(QLatin1Char('$'));
    if (parts.size() != 4 || parts.at(0) != kScheme)
        return false;
    bool ok = false;
    r->iterations = parts.at(1).toInt(&ok);
    if (!ok || r->iterations < 1 || r->iterations > kMaxIterations)
        return false;
    const auto salt = QByteArray::fromBase64Encoding(parts.at(2).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    const auto key = QByteArray::fromBase64Encoding(parts.at(3).toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // The key must have the length derive() makes; the salt may have any length but zero.
    if (!salt || !key || salt.decoded.isEmpty() || key.decoded.size() != kKeyBytes)
        return false;
    r->salt = salt.decoded;
    r->key = key.decoded;
    return true;
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// libcrypto, loaded on the first record made or checked; null (and the
// reason in *error) when it cannot be.
const kvn::CryptoFunctions* crypto(QString* error)
{
    kvn::LazyCrypto& loader = kvn::lazyCrypto();
    const kvn::CryptoFunctions* functions = loader.functions();
    if (!functions)
        setError(error, QCoreApplication::translate("MonitorPassword", "cannot load libcrypto (%1)")
                            .arg(QString::fromLocal8Bit(loader.error().c_str())));
    return functions;
}

// Empty means failure, as a derived key has kKeyBytes bytes. The UTF-8 form is part of the
// record's meaning: another encoding would break records of non-ASCII passwords.
QByteArray derive(const kvn::CryptoFunctions& c, const QString& password, const QByteArray& salt, int iterations)
{
    const QByteArray text = password.toUtf8();
    QByteArray key(kKeyBytes, '\0');
    if (c.PKCS5_PBKDF2_HMAC(text.constData(), text.size(), reinterpret_cast<const unsigned char*>(salt.constData()),
                            salt.size(), iterations, c.EVP_sha256(), key.size(),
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

QString hash(const QString& password, QString* error)
{
    const kvn::CryptoFunctions* c = crypto(error);
    if (!c)
        return QString();
    // A fresh salt gives equal passwords different records.
    QByteArray salt(kSaltBytes, '\0');
    if (c->RAND_bytes(reinterpret_cast<unsigned char*>(salt.data()), salt.size()) != 1) {
        setError(error, QCoreApplication::translate("MonitorPassword", "no random numbers available"));
        return QString();
    }
    const QByteArray key = derive(*c, password, salt, kIterations);
    if (key.isEmpty()) {
        setError(error, QCoreApplication::translate("MonitorPassword", "the key derivation failed"));
        return QString();
    }
    return kScheme + QLatin1Char('$') + QString::number(kIterations) + QLatin1Char('$')
           + QString::fromLatin1(salt.toBase64()) + QLatin1Char('$') + QString::fromLatin1(key.toBase64());
}

bool verify(const QString& password, const QString& record, QString* error)
{
    Record r;
    // *error stays untouched here, so the server logs a malformed record as an invalid password,
    // not as a failed check.
    if (!parse(record, &r))
        return false;
    const kvn::CryptoFunctions* c = crypto(error);
    if (!c)
        return false;
    const QByteArray key = derive(*c, password, r.salt, r.iterations);
    if (key.isEmpty()) {
        setError(error, QCoreApplication::translate("MonitorPassword", "the key derivation failed"));
        return false;
    }
    // CRYPTO_memcmp takes the same time wherever the keys differ; it needs equal lengths, hence
    // the size test first.
    return key.size() == r.key.size()
           && c->CRYPTO_memcmp(key.constData(), r.key.constData(), size_t(key.size())) == 0;
}

void releaseThreadState()
{
    if (const kvn::CryptoFunctions* c = kvn::lazyCrypto().ifLoaded())
        c->OPENSSL_thread_stop();
}

bool isRecord(const QString& record)
{
    // Form only: no key is derived and libcrypto is not needed.
    Record r;
    return parse(record, &r);
}

} // namespace MonitorPassword
