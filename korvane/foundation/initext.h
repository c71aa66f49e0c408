#ifndef KVN_FOUNDATION_INITEXT_H
#define KVN_FOUNDATION_INITEXT_H

#include <QByteArray>
#include <QDataStream>
#include <QMap>
#include <QPair>
#include <QString>
#include <QVariant>
#include <QVector>

// The INI text of settings files, read and written in memory. The reader
// takes what Qt 5's QSettings IniFormat takes, with the same keys and
// values: other editors' files (a UTF-8 byte-order mark, `;` comments,
// lines that hold no key, CRLF, Latin-1, a trailing NUL) keep every key.
// A streamed value it does not decode is kept as its text (KeptText).
// The writer makes the text QSettings writes, byte for byte, so files the
// program wrote before read and write as they did; where QSettings would
// write what it cannot read back (a group "general", UTF-8 without its
// mark, the bytes of a date and time as UTF-8 characters, which read
// otherwise once an editor drops the mark), it writes text that reads back
// whole.
namespace initext {

struct Parsed {
    // Keys ("Group/key") and values in the order they are taken: a later
    // one of the same key replaces an earlier one. Keys are as QSettings
    // lists them, also those it cannot look up ("Group//key", "Group/").
    QVector<QPair<QString, QVariant>> entries;
    // The text began with a UTF-8 byte-order mark: values are UTF-8, and
    // are written back so, with the mark.
    bool utf8 = false;
    // A line was neither a group, a key nor a comment.
    bool strayLines = false;
    // Streamed values (@Variant, @DateTime) left unread and kept as their
    // text (KeptText): of a type no settings of this program hold, nested
    // too deep, or counting more items than their bytes can carry.
    int unreadValues = 0;
};

// A streamed value the reader did not decode, as the text it came as
// ("@Variant(...)", after escapes): the writer writes that text again, so
// a key a later release or another tool wrote keeps its value.
struct KeptText {
    QString text;
    bool operator==(const KeptText& other) const { return text == other.text; }
    bool operator!=(const KeptText& other) const { return text != other.text; }
};
QDataStream& operator<<(QDataStream& stream, const KeptText& kept);
QDataStream& operator>>(QDataStream& stream, KeptText& kept);

Parsed parse(const QByteArray& text);

// The text of the keys ("Group/key", a key without a group is written
// under [General]) and values; utf8 as Parsed::utf8.
QByteArray write(const QMap<QString, QVariant>& values, bool utf8 = false);

// Whether QSettings can look the key up: not empty, no '/' at either end,
// no empty part between two.
bool isReachableKey(const QString& key);

// A value's type and content as bytes (its stream): alike for two values
// that are the same, also where == says otherwise (a NaN in a point).
QByteArray streamedForm(const QVariant& value);

} // namespace initext

Q_DECLARE_METATYPE(initext::KeptText)

#endif
