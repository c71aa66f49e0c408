// The INI reader and writer are held to QSettings itself, in a GUI
// application, where QSettings streams every type (a font, a pen, a pixmap).
// - A text (first byte even): QSettings lists the same keys and gives the
//   same values, of the same types. A value the reader keeps as its text is
//   held to the text QSettings gives for it where it is made plain ("@@").
//   What the writer makes of the values, with and without a byte-order
//   mark, QSettings and the reader read alike, as the values themselves.
// - A map of the types the program or QSettings stores (first byte odd),
//   GUI types and others the reader keeps as their text among them: the
//   reader keeps each of those as the text QSettings writes for it; the
//   written text of what the reader holds reads back so here and as the
//   values meant in QSettings; the settings write it without a refusal; and
//   it is the text QSettings writes, byte for byte (with the mark, as
//   QSettings writes UTF-8; a date and time in UTF-8 as in Latin-1).
// - Every written UTF-8 text, its mark dropped as an editor may: each value
//   that holds no text beyond ASCII reads the same.
#include "foundation/initext.h"
#include "foundation/settingsfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QBitArray>
#include <QBitmap>
#include <QBrush>
#include <QColor>
#include <QCursor>
#include <QDataStream>
#include <QDateTime>
#include <QDir>
#include <QEasingCurve>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QJsonObject>
#include <QKeySequence>
#include <QLine>
#include <QMatrix4x4>
#include <QPalette>
#include <QPen>
#include <QPixmap>
#include <QPoint>
#include <QPolygon>
#include <QQuaternion>
#include <QRect>
#include <QRegion>
#include <QRegularExpression>
#include <QSettings>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>
#include <QTextFormat>
#include <QTimeZone>
#include <QTransform>
#include <QUrl>
#include <QUuid>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <algorithm>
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

QByteArray streamOf(const QVariant& v, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(version);
    out << v;
    return bytes;
}

// What Qt's stream gives back of a value it wrote: not always the value
// itself (a date and time read with a time zone kind it does not know).
QVariant streamedBack(const QVariant& v, QDataStream::Version version)
{
    const QByteArray bytes = streamOf(v, version);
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

// Texts, and key sequences, which QSettings writes as their text.
bool isText(int type) { return type == QMetaType::QString || type == QMetaType::QKeySequence; }

QVariant readBackItem(const QVariant& v, int position)
{
    const int type = v.userType();
    if (isNumberOrFlag(type) || isText(type)) {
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
    if (isText(type))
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

const QByteArray kMark("\xEF\xBB\xBF");

// A value apart: its dates and times ("@DateTime(" up to the ')' that ends
// its item, before ", " or the value's end) and the rest of it.
struct DatesApart {
    QByteArray rest;
    QList<QByteArray> dates;
};

DatesApart datesApart(const QByteArray& value)
{
    DatesApart parts;
    int from = 0;
    for (int at = value.indexOf("@DateTime(", from); at >= 0; at = value.indexOf("@DateTime(", from)) {
        int end = value.indexOf(')', at);
        while (end >= 0 && end + 1 < value.size() && value.mid(end + 1, 2) != ", ")
            end = value.indexOf(')', end + 1);
        if (end < 0)
            end = value.size() - 1;
        parts.rest += value.mid(from, at - from);
        parts.dates << value.mid(at, end + 1 - at);
        from = end + 1;
    }
    parts.rest += value.mid(from);
    return parts;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() < 0x80; });
}

// Whether the value is written as text that holds more than ASCII: a text,
// or an item of a list written item by item (a list of one variant is
// streamed whole, as bytes).
bool textBeyondAscii(const QVariant& value)
{
    const int type = value.userType();
    if (isText(type))
        return !isAscii(value.toString());
    if (type != QMetaType::QStringList && (type != QMetaType::QVariantList || value.toList().size() == 1))
        return false;
    const QVariantList items = value.toList();
    return std::any_of(items.cbegin(), items.cend(), [](const QVariant& item) {
        return isText(item.userType()) && !isAscii(item.toString());
    });
}

// A written UTF-8 text whose mark an editor dropped: every value that holds
// no text beyond ASCII (numbers, byte arrays, streams, dates, kept texts)
// reads as before, in QSettings where it may have the text, else here.
void checkWithoutMark(const QByteArray& text, const Values& values, const Values& before, bool toQSettings)
{
    const QByteArray bare = text.mid(kMark.size());
    const Values after = toQSettings ? readByQSettings(bare) : readByUs(initext::parse(bare));
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (!textBeyondAscii(it.value())
            && initext::streamedForm(before.value(it.key())) != initext::streamedForm(after.value(it.key())))
            fail("without its mark the written text reads otherwise", bare,
                 it.key().toUtf8() + ": " + initext::streamedForm(before.value(it.key())).toHex() + " / "
                     + initext::streamedForm(after.value(it.key())).toHex());
    }
}

// The writer's text of values, checked: it reads back as the values do by
// the format's rules, QSettings reads it as we do (as `meant` where the
// values hold kept texts of values the target made), also without the mark
// of UTF-8, and the settings' own read-back takes it. Returns the text.
QByteArray checkWritten(const Values& values, bool utf8, const Values* meant = nullptr)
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
    // A kept value of a text is not put to QSettings: it may be one
    // QSettings reads at any cost. One the target made stands for a value
    // QSettings reads as it was meant.
    if (meant) {
        const Values expected = readBack(*meant);
        const Values theirs = readByQSettings(text);
        if (!same(theirs, expected))
            fail("QSettings reads the written text otherwise than meant", text, firstDifference(theirs, expected));
        if (utf8)
            checkWithoutMark(text, values, expected, true);
    } else {
        if (kept == 0 && !same(readByUs(parsed), readByQSettings(text)))
            fail("QSettings reads the written text otherwise", text);
        if (utf8)
            checkWithoutMark(text, values, readByUs(parsed), kept == 0);
    }

    SettingsFile file;
    QString why;
    if (!file.parse(utf8 ? kMark : QByteArray(), SettingsFile::KindCheck(), &why))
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

// Local, with an offset or in a named zone only where it is written alone
// ("@DateTime", today's stream): the stream of a variant, Qt 4.0's, holds
// a time in UTC.
QDateTime someDateTime(FuzzedDataProvider& in, bool alone)
{
    const qint64 ms = in.ConsumeIntegral<qint32>() * qint64(1000) + in.ConsumeIntegralInRange(0, 999);
    switch (alone ? in.ConsumeIntegralInRange(0, 3) : 0) {
    case 0:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    case 1:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::OffsetFromUTC, in.ConsumeIntegralInRange(-14 * 3600, 14 * 3600));
    case 2:
        return QDateTime::fromMSecsSinceEpoch(ms, Qt::LocalTime);
    default: {
        static const char* const zones[] = {"Europe/Berlin", "America/New_York", "Asia/Kolkata",
                                            "Australia/Lord_Howe", "Pacific/Chatham"};
        const QTimeZone zone(zones[in.ConsumeIntegralInRange<size_t>(0, std::size(zones) - 1)]);
        return QDateTime::fromMSecsSinceEpoch(ms, zone.isValid() ? zone : QTimeZone::utc());
    }
    }
}

QColor someColor(FuzzedDataProvider& in)
{
    QColor c = QColor::fromRgb(in.ConsumeIntegral<QRgb>());
    c.setAlpha(in.ConsumeIntegral<uchar>());
    return c;
}

double someReal(FuzzedDataProvider& in) { return in.ConsumeFloatingPoint<double>(); }

float someFloat(FuzzedDataProvider& in) { return in.ConsumeFloatingPoint<float>(); }

QImage someImage(FuzzedDataProvider& in)
{
    QImage image(in.ConsumeIntegralInRange(1, 3), in.ConsumeIntegralInRange(1, 3), QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, in.ConsumeIntegral<QRgb>());
    return image;
}

// Values the reader keeps as their text: the GUI's types, which QSettings
// streams in a GUI application, and Core types no settings of ours hold.
QVariant someForeign(FuzzedDataProvider& in)
{
    switch (in.ConsumeIntegralInRange(0, 19)) {
    case 0: {
        QFont font(someText(in, 8));
        font.setPointSizeF(in.ConsumeFloatingPointInRange(1.0, 200.0));
        font.setBold(in.ConsumeBool());
        font.setItalic(in.ConsumeBool());
        return font;
    }
    case 1:
        return QPen(QBrush(someColor(in)), in.ConsumeFloatingPointInRange(0.0, 100.0),
                    Qt::PenStyle(in.ConsumeIntegralInRange(0, 5)),
                    Qt::PenCapStyle(0x10 * in.ConsumeIntegralInRange(0, 2)),
                    Qt::PenJoinStyle(0x40 * in.ConsumeIntegralInRange(0, 2)));
    case 2:
        return QBrush(someColor(in), Qt::BrushStyle(in.ConsumeIntegralInRange(0, 14)));
    case 3: {
        QLinearGradient gradient(someReal(in), someReal(in), someReal(in), someReal(in));
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
            gradient.setColorAt(in.ConsumeProbability<double>(), someColor(in));
        return QBrush(gradient);
    }
    case 4: {
        QPolygon polygon;
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
            polygon << QPoint(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>());
        return polygon;
    }
    case 5: {
        QPolygonF polygon;
        for (int n = in.ConsumeIntegralInRange(0, 4); n > 0; --n)
            polygon << QPointF(someReal(in), someReal(in));
        return polygon;
    }
    case 6:
        return QTransform(someReal(in), someReal(in), someReal(in), someReal(in), someReal(in), someReal(in),
                          someReal(in), someReal(in), someReal(in));
    case 7: {
        float m[16];
        for (float& f : m)
            f = someFloat(in);
        return QMatrix4x4(m);
    }
    case 8: return QVector2D(someFloat(in), someFloat(in));
    case 9: return QVector3D(someFloat(in), someFloat(in), someFloat(in));
    case 10: return QVector4D(someFloat(in), someFloat(in), someFloat(in), someFloat(in));
    case 11: return QQuaternion(someFloat(in), someFloat(in), someFloat(in), someFloat(in));
    case 12:
        return QKeySequence(in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(), in.ConsumeIntegral<int>(),
                            in.ConsumeIntegral<int>());
    case 13: {
        QRegion region;
        for (int n = in.ConsumeIntegralInRange(0, 3); n > 0; --n)
            region += QRect(in.ConsumeIntegralInRange(-1000, 1000), in.ConsumeIntegralInRange(-1000, 1000),
                            in.ConsumeIntegralInRange(0, 1000), in.ConsumeIntegralInRange(0, 1000));
        return region;
    }
    case 14: return QCursor(Qt::CursorShape(in.ConsumeIntegralInRange(0, 21)));
    case 15: return QPalette(someColor(in), someColor(in));
    case 16: {
        const QImage image = someImage(in);
        switch (in.ConsumeIntegralInRange(0, 2)) {
        case 0: return image;
        case 1: return QPixmap::fromImage(image);
        default: return QBitmap::fromImage(image);
        }
    }
    case 17: {
        QTextCharFormat format;
        format.setFontWeight(in.ConsumeIntegralInRange(1, 99));
        format.setForeground(someColor(in));
        return QVariant::fromValue(QTextFormat(format));
    }
    case 18:
        return QTextLength(QTextLength::Type(in.ConsumeIntegralInRange(0, 2)), someReal(in));
    default:
        switch (in.ConsumeIntegralInRange(0, 4)) {
        case 0: {
            const std::string bytes = in.ConsumeBytesAsString(16);
            return QUuid::fromRfc4122(QByteArray(bytes.data(), int(bytes.size())).leftJustified(16, '\0'));
        }
        case 1: return QEasingCurve(QEasingCurve::Type(in.ConsumeIntegralInRange(0, 42)));
        case 2: return QJsonObject{{someText(in, 4), someReal(in)}};
        case 3:
            return QRegularExpression(someText(in, 6),
                                      QRegularExpression::PatternOptions(in.ConsumeIntegralInRange(0, 0x7f)));
        default: return QVariant::fromValue<qint8>(in.ConsumeIntegral<qint8>());
        }
    }
}

// Whether the reader keeps the value as its text: it is, or holds, a value
// of a type the reader does not decode.
bool holdsForeign(const QVariant& value)
{
    const int type = value.userType();
    switch (type) {
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        return std::any_of(items.cbegin(), items.cend(), holdsForeign);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap items = value.toMap();
        return std::any_of(items.cbegin(), items.cend(), holdsForeign);
    }
    case QMetaType::QColor:
        return false;
    case QMetaType::QUuid:
    case QMetaType::QEasingCurve:
    case QMetaType::QJsonObject:
    case QMetaType::QRegularExpression:
    case QMetaType::SChar:
        return true;
    default:
        return type >= QMetaType::FirstGuiType && type <= QMetaType::LastGuiType;
    }
}

// What the reader holds of a value it keeps: the text QSettings writes for
// it, "@Variant(" and its Qt 4.0 stream as Latin-1.
QVariant keptOf(const QVariant& value)
{
    const QByteArray bytes = streamOf(value, QDataStream::Qt_4_0);
    const QString text = QString::fromLatin1(bytes.constData(), bytes.size());
    return QVariant::fromValue(initext::KeptText{QStringLiteral("@Variant(") + text + QLatin1Char(')')});
}

// What the reader holds of the text written for the values: each value, or
// item of a list written item by item, that holds a foreign value kept (a
// key sequence there is written as its text).
Values heldOf(const Values& values)
{
    const auto held = [](const QVariant& v) {
        return !isText(v.userType()) && holdsForeign(v) ? keptOf(v) : v;
    };
    Values out;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const QVariant& v = it.value();
        if (v.userType() == QMetaType::QVariantList && v.toList().size() != 1) {
            QVariantList items;
            for (const QVariant& item : v.toList())
                items += held(item);
            out.insert(it.key(), items);
        } else {
            out.insert(it.key(), held(v));
        }
    }
    return out;
}

// The types QSettings streams, as the program and other tools store them.
QVariant someStreamed(FuzzedDataProvider& in, int depth)
{
    switch (in.ConsumeIntegralInRange(0, 13)) {
    case 0: {
        const QColor c = someColor(in);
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
    case 12: return someForeign(in);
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
    switch (in.ConsumeIntegralInRange(0, inList ? 15 : 17)) {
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
    case 14: return someForeign(in);
    case 15: return someStreamed(in, 0);
    case 16: {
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
        if (isText(v.userType()) && !plain(v.toString()))
            return false;
        if (v.userType() == QMetaType::QStringList || v.userType() == QMetaType::QVariantList)
            for (const QVariant& item : v.toList())
                if (isText(item.userType()) && !plain(item.toString()))
                    return false;
    }
    return true;
}

// The text QSettings writes of the values, with the mark where it writes
// UTF-8 (it writes none, and its reader needs it).
QByteArray writtenByQSettings(const Values& values, bool utf8)
{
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
    return utf8 ? kMark + theirs : theirs;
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
    // The writer is given what the reader holds: the foreign values kept.
    const QByteArray text = checkWritten(heldOf(values), utf8, &values);
    // QSettings writes a group "general" of any spelling as "General", and
    // in UTF-8 drops what UTF-8 cannot carry (a lone surrogate) and a
    // byte-order mark its reader would drop: there our text differs.
    if (generalSpelledOtherwise || (utf8 && !utf8Carries(values)))
        return;
    const QByteArray theirs = writtenByQSettings(values, utf8);
    if (theirs == text)
        return;
    // In UTF-8 QSettings writes the bytes of a date and time as characters,
    // which read otherwise once the mark is gone: each date and time is as
    // in its Latin-1 text, the rest of the line (its key, the other items of
    // a list) as in the UTF-8 one.
    const QList<QByteArray> ours = text.split('\n');
    const QList<QByteArray> lines = theirs.split('\n');
    const QList<QByteArray> latin1 = (kMark + writtenByQSettings(values, false)).split('\n');
    if (!utf8 || ours.size() != lines.size() || latin1.size() != lines.size())
        fail("QSettings writes another text", theirs);
    for (int i = 0; i < lines.size(); ++i) {
        if (ours[i] == lines[i])
            continue;
        if (!lines[i].contains("@DateTime("))
            fail("QSettings writes another text", theirs, ours[i]);
        const DatesApart mine = datesApart(ours[i]);
        const DatesApart asUtf8 = datesApart(lines[i]);
        const DatesApart asLatin1 = datesApart(latin1[i]);
        bool same = mine.rest == asUtf8.rest && mine.dates.size() == asUtf8.dates.size()
                    && mine.dates.size() == asLatin1.dates.size();
        // A text item that merely spells "@DateTime(" is as in UTF-8.
        for (int d = 0; same && d < mine.dates.size(); ++d)
            same = mine.dates[d] == asLatin1.dates[d] || mine.dates[d] == asUtf8.dates[d];
        if (!same)
            fail("QSettings writes another text", theirs, ours[i]);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // A GUI application, where QSettings streams the GUI's types; on the
    // offscreen platform where no other is asked for.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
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
