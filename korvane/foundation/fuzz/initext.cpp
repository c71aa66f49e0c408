// The INI reader and writer are held to QSettings itself.
// - A text (first byte even): QSettings lists the same keys and gives the
//   same values, of the same types. A value the reader keeps as its text is
//   held to the text QSettings gives for it where it is made plain ("@@").
//   What the writer makes of the values, with and without a byte-order
//   mark, QSettings and the reader read alike, as the values themselves.
// - A map of the types the program or QSettings stores (first byte odd):
//   the written text, in either coding, reads back as the values by the
//   format's rules, alike in QSettings and here; the settings write it
//   without a refusal; and it is the text QSettings writes, byte for byte
//   (with the mark, as QSettings writes UTF-8).
#include "foundation/initext.h"
#include "foundation/settingsfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QBitArray>
#include <QColor>
#include <QCoreApplication>
#include <QDataStream>
#include <QDateTime>
#include <QLine>
#include <QUrl>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>

namespace {

QTemporaryDir* workDir = nullptr;
int fileNumber = 0;

// QSettings keeps what it read by file name, and the time stamp does not
// tell it reliably that a file changed: every text gets a file of its own.
QString fileHolding(const QByteArray& text)
{
    const QString path = workDir->filePath(QStringLiteral("t%1.ini").arg(++fileNumber));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        abort();
    return path;
}

using Values = QMap<QString, QVariant>;

bool same(const Values& a, const Values& b)
{
    if (a.keys() != b.keys())
        return false;
    // By type and streamed bytes: exact, a NaN equal to itself.
    for (auto it = a.cbegin(); it != a.cend(); ++it)
        if (initext::streamedForm(it.value()) != initext::streamedForm(b.value(it.key())))
            return false;
    return true;
}

// Keys QSettings cannot look up are compared as keys only.
Values readByQSettings(const QByteArray& text)
{
    const QString path = fileHolding(text);
    Values values;
    {
        const QSettings settings(path, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            values.insert(key, initext::isReachableKey(key) ? settings.value(key) : QVariant());
    }
    QFile::remove(path);
    return values;
}

Values readByUs(const initext::Parsed& parsed)
{
    Values values;
    for (const auto& entry : parsed.entries)
        values.insert(entry.first, initext::isReachableKey(entry.first) ? entry.second : QVariant());
    return values;
}

// The first key whose value differs, with both values' streams, for the
// report of a failure.
QByteArray firstDifference(const Values& a, const Values& b)
{
    for (auto it = a.cbegin(); it != a.cend(); ++it) {
        const QVariant other = b.value(it.key());
        if (!b.contains(it.key()) || initext::streamedForm(it.value()) != initext::streamedForm(other))
            return it.key().toUtf8() + ": " + initext::streamedForm(it.value()).toHex() + " / "
                   + initext::streamedForm(other).toHex();
    }
    return a.size() == b.size() ? QByteArray() : QByteArray("a key more in the second");
}

[[noreturn]] void fail(const char* what, const QByteArray& text, const QByteArray& detail = QByteArray())
{
    fprintf(stderr, "%s\n%s\n%s\n", what, text.toHex().constData(), detail.constData());
    workDir->remove();
    abort();
}

bool isKept(const QVariant& value) { return value.userType() == qMetaTypeId<initext::KeptText>(); }

int keptIn(const QVariant& value)
{
    if (isKept(value))
        return 1;
    int n = 0;
    if (value.userType() == QMetaType::QVariantList)
        for (const QVariant& item : value.toList())
            n += isKept(item) ? 1 : 0;
    return n;
}

bool looksTyped(const QString& text)
{
    return text.startsWith(QLatin1Char('@')) && !text.startsWith(QLatin1String("@@"));
}

// What Qt's stream gives back of a value it wrote: not always the value
// itself (a date and time read with a time zone kind it does not know).
QVariant streamedBack(const QVariant& v, QDataStream::Version version)
{
    QByteArray bytes;
    {
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(version);
        out << v;
    }
    QDataStream in(bytes);
    in.setVersion(version);
    QVariant back;
    in >> back;
    return back;
}

// A value alone, or an item of a list at `position`, as its written text
// reads back by the format's rules: numbers and flags as their text, a
// text as it is (a later empty item of a list as a null one, any other
// empty one as an empty one), a byte array (a null one as an empty one),
// point, size, rectangle or no value as it is, a kept text as it came, any other type as Qt's stream
// gives it back (a date and time in today's, the rest in Qt 4.0's).
// Numbers and flags, written as their text and read back so.
bool isNumberOrFlag(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
           || type == QMetaType::ULongLong || type == QMetaType::Bool || type == QMetaType::Double;
}

QVariant readBackItem(const QVariant& v, int position)
{
    const int type = v.userType();
    if (isNumberOrFlag(type) || type == QMetaType::QString) {
        const QString text = v.toString();
        if (text.isEmpty())
            return position > 0 ? QString() : QString(QLatin1String(""));
        return text;
    }
    switch (type) {
    case QMetaType::QByteArray:
        // "@ByteArray()" is an empty array, never a null one.
        return v.toByteArray().isEmpty() ? QVariant(QByteArray("")) : v;
    case QMetaType::UnknownType:
    case QMetaType::QPoint:
    case QMetaType::QSize:
    case QMetaType::QRect:
        return v;
    case QMetaType::QDateTime:
        return streamedBack(v, QDataStream::Qt_5_15);
    default:
        return isKept(v) ? v : streamedBack(v, QDataStream::Qt_4_0);
    }
}

// The text an item is written as, before escapes: whether it is typed (a
// text holding NUL is written "@String(...)").
bool writtenTyped(const QVariant& v)
{
    const int type = v.userType();
    if (isNumberOrFlag(type))
        return false;
    if (type == QMetaType::QString)
        return v.toString().contains(QChar(0));
    return !isKept(v) || looksTyped(v.value<initext::KeptText>().text);
}

QVariant readBack(const QVariant& v)
{
    const int type = v.userType();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && v.toList().size() != 1)) {
        const QVariantList items = v.toList();
        if (items.isEmpty())
            return QVariant();
        // A list of one text is that text.
        if (items.size() == 1)
            return readBackItem(items.first(), 0);
        const bool typed = std::any_of(items.cbegin(), items.cend(), writtenTyped);
        QVariantList values;
        QStringList texts;
        for (int i = 0; i < items.size(); ++i) {
            const QVariant item = readBackItem(items[i], i);
            values += item;
            texts += item.toString();
        }
        return typed ? QVariant(values) : QVariant(texts);
    }
    return readBackItem(v, 0);
}

Values readBack(const Values& values)
{
    Values out;
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        out.insert(it.key(), readBack(it.value()));
    return out;
}

// The writer's text of values, checked: it reads back as the values do by
// the format's rules, QSettings reads it as we do, and the settings' own
// read-back takes it. Returns the text.
QByteArray checkWritten(const Values& values, bool utf8)
{
    const QByteArray text = initext::write(values, utf8);
    const initext::Parsed parsed = initext::parse(text);
    int kept = 0;
    for (const QVariant& v : values)
        kept += keptIn(v);
    if (parsed.unreadValues != kept || parsed.utf8 != utf8)
        fail("the writer made a value the reader leaves", text);
    if (readByUs(parsed).keys() != values.keys())
        fail("the written text lost or gained a key", text);
    if (!same(readByUs(parsed), readBack(values)))
        fail("the written text reads back otherwise than its values", text,
             firstDifference(readByUs(parsed), readBack(values)));
    // A kept value is not put to QSettings: it may be one QSettings reads
    // at any cost.
    if (kept == 0 && !same(readByUs(parsed), readByQSettings(text)))
        fail("QSettings reads the written text otherwise", text);

    SettingsFile file;
    QString why;
    if (!file.parse(utf8 ? QByteArray("\xEF\xBB\xBF") : QByteArray(), SettingsFile::KindCheck(), &why))
        abort();
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        file.settings().setValue(it.key(), it.value());
    QByteArray made;
    if (!file.text(&made, &why))
        fail("the settings refused what the writer made", text);
    if (made != text)
        fail("the settings wrote another text", made);
    return text;
}

// The text with every "@Variant(" and "@DateTime(" written as it stands
// made plain text ("@@"): QSettings then gives a kept value as the text
// it came as.
QByteArray withStreamsMadePlain(const QByteArray& text)
{
    QByteArray plain = text;
    plain.replace("@Variant(", "@@Variant(");
    plain.replace("@DateTime(", "@@DateTime(");
    return plain;
}

int streamsIn(const QString& t)
{
    return t.count(QLatin1String("@Variant(")) + t.count(QLatin1String("@DateTime("));
}

// A kept value as text, in a list too, where the plain text gives it so:
// its text holds no other stream that was doubled.
bool keptAsPlain(const QVariant& value, QVariant* plain)
{
    const auto once = [](const QString& t) { return streamsIn(t) == 1; };
    if (isKept(value)) {
        const QString t = value.value<initext::KeptText>().text;
        *plain = t;
        return once(t);
    }
    QVariantList items;
    for (const QVariant& item : value.toList()) {
        if (isKept(item)) {
            const QString t = item.value<initext::KeptText>().text;
            if (!once(t))
                return false;
            items += t;
        } else {
            items += item;
        }
    }
    *plain = items;
    return true;
}

// The items of a list as variants, of a text list too.
QVariantList itemsOf(const QVariant& value) { return value.toList(); }

void checkText(const QByteArray& text)
{
    const initext::Parsed parsed = initext::parse(text);
    // A text with a value left unread is not put to QSettings as it is:
    // that value may be one QSettings reads at any cost (all the memory its
    // counts claim, a crash when it is written back). With the streams made
    // plain, QSettings gives what every kept value came as.
    if (parsed.unreadValues == 0) {
        if (!same(readByUs(parsed), readByQSettings(text)))
            fail("QSettings reads the text otherwise", text);
    } else {
        const QByteArray plainText = withStreamsMadePlain(text);
        const initext::Parsed plain = initext::parse(plainText);
        if (plain.unreadValues == 0) {
            if (!same(readByUs(plain), readByQSettings(plainText)))
                fail("QSettings reads the text otherwise", plainText);
            if (plain.entries.size() != parsed.entries.size())
                fail("a stream made plain changed the lines", plainText);
            for (int i = 0; i < parsed.entries.size(); ++i) {
                const QVariant& v = parsed.entries[i].second;
                QVariant expected;
                if (keptIn(v) == 0 || parsed.entries[i].first != plain.entries[i].first || !keptAsPlain(v, &expected))
                    continue;
                const QVariant& theirs = plain.entries[i].second;
                // A mark the plain text made of an escape before it ("\@"
                // stands for nothing) gives a stream more: not comparable.
                const QVariantList theirItems
                    = theirs.canConvert<QVariantList>() ? itemsOf(theirs) : QVariantList{theirs};
                if (std::any_of(theirItems.cbegin(), theirItems.cend(),
                                [](const QVariant& t) { return streamsIn(t.toString()) > 1; }))
                    continue;
                // In a list, the kept items alone: another item may hold a
                // stream's mark in its text, which the plain text doubled.
                const bool alike = expected.userType() == QMetaType::QVariantList
                    ? (theirs.canConvert<QVariantList>() && [&] {
                          const QVariantList kept = itemsOf(v);
                          const QVariantList a = itemsOf(expected);
                          const QVariantList b = itemsOf(theirs);
                          if (a.size() != b.size())
                              return false;
                          for (int k = 0; k < a.size(); ++k)
                              if (isKept(kept[k]) && a[k].toString() != b[k].toString())
                                  return false;
                          return true;
                      }())
                    : initext::streamedForm(expected) == initext::streamedForm(theirs);
                if (!alike)
                    fail("a kept value is not the text it came as", text,
                         parsed.entries[i].first.toUtf8() + ": " + initext::streamedForm(expected).toHex() + " / "
                             + initext::streamedForm(theirs).toHex());
            }
        }
    }
    Values reachable;
    for (const auto& entry : parsed.entries)
        if (initext::isReachableKey(entry.first))
            reachable.insert(entry.first, entry.second);
    // Written in both codings: each reads back as the values.
    checkWritten(reachable, parsed.utf8);
    checkWritten(reachable, !parsed.utf8);
}

// ---- maps of what the program stores

QString someText(FuzzedDataProvider& in, size_t most)
{
    QString text;
    const size_t n = in.ConsumeIntegralInRange<size_t>(0, most);
    for (size_t i = 0; i < n && in.remaining_bytes() > 0; ++i) {
        // Mostly Latin-1, now and then any UTF-16 unit (a lone surrogate too).
        text += in.ConsumeBool() ? QChar(in.ConsumeIntegral<ushort>()) : QChar(in.ConsumeIntegral<uchar>());
    }
    return text;
}

QString someName(FuzzedDataProvider& in)
{
    static const char* const known[] = {"Main",    "General", "general", "GENERAL", "a b",  "%General", "Zo\xc3\xab",
                                        "x.y-z_1", "@",       ";=,\"",   "a\\b",   "\\",   "\\\\x"};
    if (in.ConsumeBool())
        return QString::fromUtf8(known[in.ConsumeIntegralInRange<size_t>(0, std::size(known) - 1)]);
    QString name = someText(in, 6);
    name.remove(QLatin1Char('/'));
    return name.isEmpty() ? QStringLiteral("k") : name;
}

// With an offset only where it is written alone ("@DateTime", today's
// stream): the stream of a variant, Qt 4.0's, holds a time in UTC.
QDateTime someDateTime(FuzzedDataProvider& in, bool alone)
{
    const qint64 ms = in.ConsumeIntegral<qint32>() * qint64(1000) + in.ConsumeIntegralInRange(0, 999);
    if (!alone || in.ConsumeBool())
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, in.ConsumeIntegralInRange(-14 * 3600, 14 * 3600));
}

// The types QSettings streams, as the program and other tools store them.
QVariant someStreamed(FuzzedDataProvider& in, int depth)
{
    switch (in.ConsumeIntegralInRange(0, 12)) {
    case 0: {
        QColor c = QColor::fromRgb(in.ConsumeIntegral<QRgb>());
        c.setAlpha(in.ConsumeIntegral<uchar>());
        return in.ConsumeBool() ? c : in.ConsumeBool() ? c.toHsv() : QColor();
    }
    case 1: {
        QVariantMap map;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0 && depth < 3; --n)
            map.insert(someText(in, 4), in.ConsumeBool() ? someStreamed(in, depth + 1) : QVariant(someText(in, 4)));
        return map;
    }
    case 2: return QStringList{someText(in, 4), someText(in, 4)};
    case 3: return QDate::fromJulianDay(in.ConsumeIntegralInRange<qint64>(1, 5000000));
    case 4: return QTime::fromMSecsSinceStartOfDay(in.ConsumeIntegralInRange(0, 86399999));
    case 5: return someDateTime(in, false);
    case 6: return QChar(in.ConsumeIntegral<ushort>());
    case 7: return QPointF(in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>());
    case 8: return QRectF(in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>(),
                          in.ConsumeFloatingPoint<double>(), in.ConsumeFloatingPoint<double>());
    case 9: return QLine(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                         in.ConsumeIntegral<int>());
    case 10: {
        static const char* const urls[] = {"https://example.org/a%20b?q=1", "file:///tmp/x.ini", ""};
        return QUrl(QString::fromLatin1(urls[in.ConsumeIntegralInRange<size_t>(0, std::size(urls) - 1)]));
    }
    case 11: {
        QBitArray bits(in.ConsumeIntegralInRange(0, 20));
        for (int i = 0; i < bits.size(); ++i)
            bits.setBit(i, in.ConsumeBool());
        return bits;
    }
    default: {
        QVariantList list;
        for (int n = in.ConsumeIntegralInRange(0, 2); n > 0 && depth < 3; --n)
            list += someStreamed(in, depth + 1);
        return list;
    }
    }
}

QVariant someValue(FuzzedDataProvider& in, bool inList)
{
    switch (in.ConsumeIntegralInRange(0, inList ? 14 : 16)) {
    case 0: return in.ConsumeIntegral<int>();
    case 1: return in.ConsumeIntegral<uint>();
    case 2: return in.ConsumeIntegral<qlonglong>();
    case 3: return in.ConsumeIntegral<qulonglong>();
    case 4: return in.ConsumeFloatingPoint<double>();
    case 5: return in.ConsumeFloatingPoint<float>();
    case 6: return in.ConsumeBool();
    case 7: return someText(in, 12);
    case 8: {
        const std::string bytes = in.ConsumeRandomLengthString(12);
        return QByteArray(bytes.data(), int(bytes.size()));
    }
    case 9: return QPoint(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    case 10: return QSize(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
    case 11: return QRect(QPoint(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()),
                          QPoint(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>()));
    case 12: return someDateTime(in, !inList);
    case 13: return QVariant();
    case 14: return someStreamed(in, 0);
    case 15: {
        QStringList list;
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
            list += someText(in, 6);
        return list;
    }
    default: {
        QVariantList list;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
            list += someValue(in, true);
        return list;
    }
    }
}

// Whether every text of the values (in lists too) is one UTF-8 carries as
// the writer writes it: no surrogate, no byte-order mark.
bool utf8Carries(const Values& values)
{
    const auto plain = [](const QString& t) {
        for (const QChar c : t)
            if (c.isSurrogate() || c.unicode() == 0xfeff)
                return false;
        return true;
    };
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& v = it.value();
        if (v.userType() == QMetaType::QString && !plain(v.toString()))
            return false;
        if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
            for (const QVariant& item : v.toList())
                if (item.userType() == QMetaType::QString && !plain(item.toString()))
                    return false;
    }
    return true;
}

void checkMap(FuzzedDataProvider& in)
{
    Values values;
    bool generalSpelledOtherwise = false;
    for (int n = in.ConsumeIntegralInRange(1, 6); n > 0 && in.remaining_bytes() > 0; --n) {
        QStringList parts;
        for (int p = in.ConsumeIntegralInRange(1, 3); p > 0; --p)
            parts += someName(in);
        const QString& group = parts.first();
        generalSpelledOtherwise |= parts.size() > 1 && group != QLatin1String("General")
                                   && group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0;
        values.insert(parts.join(QLatin1Char('/')), someValue(in, false));
    }
    const bool utf8 = in.ConsumeBool();
    const QByteArray text = checkWritten(values, utf8);
    // QSettings writes a group "general" of any spelling as "General", and
    // in UTF-8 drops what UTF-8 cannot carry (a lone surrogate) and a
    // byte-order mark its reader would drop: there our text differs.
    if (generalSpelledOtherwise || (utf8 && !utf8Carries(values)))
        return;
    const QString path = workDir->filePath(QStringLiteral("t%1.ini").arg(++fileNumber));
    {
        QSettings settings(path, QSettings::IniFormat);
        if (utf8)
            settings.setIniCodec("UTF-8");
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    // No keys, no file.
    QFile file(path);
    const QByteArray theirs = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(path);
    // QSettings writes UTF-8 without the mark that tells its reader.
    if ((utf8 ? QByteArray("\xEF\xBB\xBF") + theirs : theirs) != text)
        fail("QSettings writes another text", theirs);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    // QSettings syncs each file it writes to the disk: in memory, where the
    // machine has such a folder, that costs a run nothing.
    const QString memory = QStringLiteral("/dev/shm");
    static QTemporaryDir dir(QFileInfo(memory).isWritable() ? memory + QStringLiteral("/kvn-initext-XXXXXX")
                                                            : QDir::tempPath() + QStringLiteral("/kvn-initext-XXXXXX"));
    workDir = &dir;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 64 * 1024)
        return 0;
    if (data[0] % 2 == 0) {
        checkText(QByteArray(reinterpret_cast<const char*>(data) + 1, int(size) - 1));
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        checkMap(in);
    }
    return 0;
}
