#ifndef KVN_DATASINK_MONITORPASSWORD_H
#define KVN_DATASINK_MONITORPASSWORD_H

#include <QString>

// The monitor server's password as the settings keep it: never the text,
// only a salted PBKDF2-HMAC-SHA256 record
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".
// Records are made and checked with libcrypto, loaded on first use.
namespace MonitorPassword {

// The password a new installation starts with.
QString defaultPassword();

// A record of the password with a fresh random salt; empty, with the reason
// in *error, when none can be made (libcrypto cannot be loaded, or the
// system offers no random bytes).
QString hash(const QString& password, QString* error = nullptr);
// Whether the password gives the record's key; false for a record that is
// not well formed, and false with the reason in *error when the check
// cannot be made.
bool verify(const QString& password, const QString& record, QString* error = nullptr);
// Gives back what libcrypto keeps for the calling thread, on a thread that
// goes on after its checks (a pool thread).
void releaseThreadState();
// Whether the text is a well-formed record.
bool isRecord(const QString& record);

} // namespace MonitorPassword

#endif
