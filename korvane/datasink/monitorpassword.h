#ifndef KVN_DATASINK_MONITORPASSWORD_H
#define KVN_DATASINK_MONITORPASSWORD_H

#include <QString>

// The monitor server's password as the settings keep it: never the text,
// only a salted PBKDF2-HMAC-SHA256 record
//   "pbkdf2-sha256$<iterations>$<salt, base64>$<key, base64>".
namespace MonitorPassword {

// The password a new installation starts with.
QString defaultPassword();

// A record of the password with a fresh random salt; empty when the system
// offers no random bytes (nothing then verifies against it).
QString hash(const QString& password);
// Whether the password gives the record's key; false for a record that is
// not well formed.
bool verify(const QString& password, const QString& record);
// Whether the text is a well-formed record.
bool isRecord(const QString& record);

} // namespace MonitorPassword

#endif
