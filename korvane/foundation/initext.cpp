#include "foundation/initext.h"

#include <QDataStream>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>
#include <QTimeZone>

#include <algorithm>

// The notation, as QSettings reads and writes it:
// - A logical line may span physical lines: a backslash takes the next
//   byte as it is (a line end too), and a line end inside double quotes
//   belongs to the line. Outside quotes, `;` comments out the rest of its
//   physical line.
// - "[name]" opens a group; "key=value" sets a key. Names escape what is
//   not a letter, digit, '-', '_' or '.' as %XX or %UXXXX; a backslash in
//   a name stands for '/'. [General] holds the keys of no group, and
//   [%General] the group named "General" (in any case).
// - A value is text with C escapes and quoted parts; unquoted commas make a
//   list. "@Type(...)" marks a typed value, "@@" a text that begins with @.
// - Names are Latin-1; values too, unless the text begins with a UTF-8
//   byte-order mark.

namespace initext {

// Found by the stream functions of the type (by its namespace).
QDataStream& operator<<(QDataStream& stream, const KeptText& kept) { return stream << kept.text; }
QDataStream& operator>>(QDataStream& stream, KeptText& kept) { return stream >> kept.text; }

namespace {

const QByteArray kByteOrderMark("\xEF\xBB\xBF", 3);

// Kept texts compare and stream (for streamedForm) as their text.
int keptTextType()
{
    static const int type = [] {
        const int id = qRegisterMetaType<KeptText>();
        qRegisterMetaTypeStreamOperators<KeptText>();
        QMetaType::registerEqualsComparator<KeptText>();
        return id;
    }();
    return type;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

int hexDigit(uint c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

bool isOctalDigit(char c) { return c >= '0' && c <= '7'; }

// The number a name's escape spells in count bytes at p, read as QSettings
// reads it (blanks around it, a sign and "0x" taken), or -1.
int escapeNumber(const char* p, int count)
{
    bool ok = false;
    const int value = QByteArray::fromRawData(p, count).toInt(&ok, 16);
    return ok ? int(ushort(value)) : -1;
}

// ---------------------------------------------------------------- lines

// Where the text goes on after the byte a backslash escapes at `at`: a
// pair of line ends (CR LF, LF CR) is escaped whole.
int escapedEnd(const QByteArray& text, int at, int end)
{
    if (at + 1 < end && isLineEnd(text[at]) && isLineEnd(text[at + 1]) && text[at] != text[at + 1])
        return at + 2;
    return at + 1;
}

// One logical line: from its first byte that is no blank to a comment or
// its end.
struct LogicalLine {
    int begin = 0;
    int end = 0;
    // The first '=' outside quotes and escapes, -1 for none.
    int equals = -1;
};

class LineSplitter
{
public:
    LineSplitter(const QByteArray& text, int from)
        : m_text(text)
        , m_pos(from)
    {
    }

    bool next(LogicalLine* line)
    {
        const int size = m_text.size();
        while (m_pos < size && (isBlank(m_text[m_pos]) || isLineEnd(m_text[m_pos])))
            ++m_pos;
        if (m_pos >= size)
            return false;
        line->begin = m_pos;
        line->equals = -1;
        bool quoted = false;
        int i = m_pos;
        while (i < size) {
            const char c = m_text[i];
            if (c == '\\') {
                i = escapedEnd(m_text, i + 1, size);
                continue;
            }
            if (c == '"') {
                quoted = !quoted;
            } else if (!quoted) {
                if (isLineEnd(c))
                    break;
                if (c == ';') {
                    line->end = i;
                    while (i < size && !isLineEnd(m_text[i]))
                        ++i;
                    m_pos = i;
                    return true;
                }
                if (c == '=' && line->equals < 0)
                    line->equals = i;
            }
            ++i;
        }
        line->end = std::min(i, size);
        m_pos = line->end;
        return true;
    }

private:
    const QByteArray& m_text;
    int m_pos;
};

void trimBlanks(const QByteArray& text, int* begin, int* end)
{
    while (*begin < *end && isBlank(text[*begin]))
        ++*begin;
    while (*end > *begin && isBlank(text[*end - 1]))
        --*end;
}

// ---------------------------------------------------------------- names

QString decodedName(const char* p, int size)
{
    QString name;
    name.reserve(size);
    for (int i = 0; i < size; ++i) {
        const char c = p[i];
        if (c == '\\') {
            name += QLatin1Char('/');
            continue;
        }
        if (c == '%') {
            if (i + 6 <= size && p[i + 1] == 'U') {
                const int code = escapeNumber(p + i + 2, 4);
                if (code >= 0) {
                    name += QChar(ushort(code));
                    i += 5;
                    continue;
                }
            }
            if (i + 3 <= size) {
                const int code = escapeNumber(p + i + 1, 2);
                if (code >= 0) {
                    name += QChar(ushort(code));
                    i += 2;
                    continue;
                }
            }
        }
        name += QChar(uchar(c));
    }
    return name;
}

// What the keys of a group line begin with: "" for [General], else the
// group's name and a slash.
QString groupPrefix(const QByteArray& raw)
{
    const QByteArray lower = raw.toLower();
    if (lower == QByteArray("general"))
        return QString();
    if (lower == QByteArray("%general"))
        return QString::fromLatin1(raw.mid(1)) + QLatin1Char('/');
    return decodedName(raw.constData(), raw.size()) + QLatin1Char('/');
}

// ---------------------------------------------------------------- values

struct ValueText {
    QStringList elements;
    bool isList = false;
};

// The text of one value: escapes, quotes, blanks and commas resolved.
// Bytes as they stand are decoded run by run: a quote, an escape or a
// skipped blank ends a run, and a UTF-8 run drops a byte-order mark at its
// start, as QSettings' decoding does.
class ValueReader
{
public:
    ValueReader(const QByteArray& text, int begin, int end, bool utf8)
        : m_text(text)
        , m_begin(begin)
        , m_end(end)
        , m_utf8(utf8)
    {
    }

    ValueText read()
    {
        bool quoted = false;
        int i = m_begin;
        while (i < m_end) {
            const char c = m_text[i];
            if (c == '\\') {
                i = readEscape(i);
            } else if (quoted) {
                if (c == '"') {
                    quoted = false;
                    m_skipBlanks = true;
                } else {
                    takeByte(i);
                }
                ++i;
            } else if (isBlank(c)) {
                // Kept when more of the element follows. A blank that
                // counts makes the element text, empty if nothing follows
                // ("x,\q " is "x" and "", not a null text).
                if (!m_skipBlanks) {
                    if (m_blanks == 0)
                        m_blanksFrom = i;
                    ++m_blanks;
                    if (m_element.isNull())
                        m_element = QLatin1String("");
                }
                ++i;
            } else if (c == '"') {
                takeBlanks();
                quoted = true;
                m_quoteSeen = true;
                ++i;
            } else if (c == ',') {
                endElement();
                m_result.isList = true;
                ++i;
            } else {
                takeBlanks();
                takeByte(i);
                m_skipBlanks = false;
                ++i;
            }
        }
        endElement();
        return m_result;
    }

private:
    // Returns where the text goes on after the escape at `at`.
    int readEscape(int at)
    {
        takeBlanks();
        endRun();
        m_skipBlanks = false;
        const int i = at + 1;
        if (i >= m_end)
            return m_end;
        const char c = m_text[i];
        switch (c) {
        case '\n':
        case '\r':
            return escapedEnd(m_text, i, m_end); // the line goes on
        case 'a': return takeChar('\a', i + 1);
        case 'b': return takeChar('\b', i + 1);
        case 'f': return takeChar('\f', i + 1);
        case 'n': return takeChar('\n', i + 1);
        case 'r': return takeChar('\r', i + 1);
        case 't': return takeChar('\t', i + 1);
        case 'v': return takeChar('\v', i + 1);
        case '"':
        case '\'':
        case '?':
        case '\\':
            return takeChar(ushort(uchar(c)), i + 1);
        case 'x': {
            // As many digits as follow, kept to 16 bits.
            int j = i + 1;
            ushort code = 0;
            while (j < m_end && hexDigit(uchar(m_text[j])) >= 0)
                code = ushort(code * 16 + hexDigit(uchar(m_text[j++])));
            return j > i + 1 ? takeChar(code, j) : j;
        }
        default:
            break;
        }
        if (isOctalDigit(c)) {
            int j = i;
            ushort code = 0;
            while (j < m_end && isOctalDigit(m_text[j]))
                code = ushort(code * 8 + (m_text[j++] - '0'));
            return takeChar(code, j);
        }
        return i + 1; // an unknown escape stands for nothing
    }

    int takeChar(ushort code, int next)
    {
        m_element += QChar(code);
        return next;
    }

    void takeByte(int at)
    {
        if (at != m_runEnd)
            endRun();
        m_run += m_text[at];
        m_runEnd = at + 1;
    }

    void takeBlanks()
    {
        for (int k = 0; k < m_blanks; ++k)
            takeByte(m_blanksFrom + k);
        m_blanks = 0;
    }

    void endRun()
    {
        if (!m_run.isEmpty()) {
            m_element += m_utf8 ? utf8Codec()->toUnicode(m_run.constData(), m_run.size())
                                : QString::fromLatin1(m_run.constData(), m_run.size());
            m_run.clear();
        }
        m_runEnd = -1;
    }

    void endElement()
    {
        // Trailing blanks count once the element holds a quoted part.
        if (m_quoteSeen)
            takeBlanks();
        m_blanks = 0;
        m_quoteSeen = false;
        endRun();
        // QSettings gives an empty first item as empty text, a later one as
        // null text.
        if (m_result.elements.isEmpty() && m_element.isNull())
            m_element = QLatin1String("");
        m_result.elements += m_element;
        m_element = QString();
        m_skipBlanks = true;
    }

    static QTextCodec* utf8Codec()
    {
        static QTextCodec* const codec = QTextCodec::codecForName("UTF-8");
        return codec;
    }

    const QByteArray& m_text;
    const int m_begin;
    const int m_end;
    const bool m_utf8;
    ValueText m_result;
    QString m_element;
    QByteArray m_run;
    int m_runEnd = -1;
    int m_blanksFrom = 0;
    int m_blanks = 0;
    bool m_skipBlanks = true;
    bool m_quoteSeen = false;
};

// ---------------------------------------------------------------- streamed values

// QDataStream reserves a list's room from its count before it reads an
// item: a count far beyond the bytes present claims gigabytes and ends the
// program, and nesting without end runs out of stack. So a streamed value
// is walked first, as Qt 4.0's stream lays it out, for the types settings
// hold; any other type is not read.
class StreamedValueCheck
{
public:
    enum Verdict { Fits, RunsOut, Refused };

    explicit StreamedValueCheck(const QByteArray& bytes)
        : m_bytes(bytes)
    {
    }

    // What lies past the end reads as zero (no count, no item): a value cut
    // short is safe to read.
    bool readable() { return variant(0) != Refused; }

private:
    static constexpr int kMaxDepth = 32;

    qint64 left() const { return m_bytes.size() - m_pos; }

    Verdict skip(qint64 bytes)
    {
        if (bytes > left())
            return RunsOut;
        m_pos += int(bytes);
        return Fits;
    }

    Verdict count(quint32* value)
    {
        if (left() < 4)
            return RunsOut;
        const uchar* p = reinterpret_cast<const uchar*>(m_bytes.constData()) + m_pos;
        *value = quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3];
        m_pos += 4;
        return Fits;
    }

    // A string, byte array or URL: a length, 0xffffffff for a null one.
    Verdict block()
    {
        quint32 length = 0;
        const Verdict v = count(&length);
        if (v != Fits || length == 0xffffffffu)
            return v;
        return skip(length);
    }

    Verdict variant(int depth)
    {
        if (depth > kMaxDepth)
            return Refused;
        quint32 type = 0;
        const Verdict v = count(&type);
        return v != Fits ? v : value(type, depth);
    }

    Verdict items(quint32 n, int minSize, Verdict (StreamedValueCheck::*item)(int), int depth)
    {
        // Room is reserved for the count before the first item is read.
        if (qint64(n) * minSize > left())
            return Refused;
        for (quint32 k = 0; k < n; ++k) {
            const Verdict v = (this->*item)(depth);
            if (v != Fits)
                return v;
        }
        return Fits;
    }

    Verdict stringItem(int) { return block(); }
    Verdict variantItem(int depth) { return variant(depth + 1); }
    Verdict mapItem(int depth)
    {
        const Verdict v = block();
        return v != Fits ? v : variant(depth + 1);
    }

    Verdict value(quint32 type, int depth)
    {
        // Type numbers and layouts of Qt 4.0's stream.
        switch (type) {
        case 0:   // invalid: an empty string follows
        case 10:  // QString
        case 12:  // QByteArray
        case 17:  // QUrl
        case 18:  // QLocale
            return block();
        case 1: case 131: case 134:            // bool, char, uchar
            return skip(1);
        case 7: case 130: case 133:            // QChar, short, ushort
            return skip(2);
        case 2: case 3: case 14: case 15: case 135: // int, uint, QDate, QTime, float
            return skip(4);
        case 4: case 5: case 6: case 21: case 25: case 129: case 132: // 64-bit, QSize, QPoint, long
            return skip(8);
        case 16:  // QDateTime
            return skip(9);
        case 67:  // QColor
            return skip(11);
        case 19: case 22: case 23: case 26:    // QRect, QSizeF, QLine, QPointF
            return skip(16);
        case 20: case 24:                      // QRectF, QLineF
            return skip(32);
        case 13: { // QBitArray
            quint32 bits = 0;
            const Verdict v = count(&bits);
            return v != Fits ? v : skip((qint64(bits) + 7) / 8);
        }
        case 9: case 11: case 8: case 28: {    // lists and maps
            quint32 n = 0;
            const Verdict v = count(&n);
            if (v != Fits)
                return v;
            if (type == 9)
                return items(n, 4, &StreamedValueCheck::variantItem, depth);
            if (type == 11)
                return items(n, 4, &StreamedValueCheck::stringItem, depth);
            return items(n, 8, &StreamedValueCheck::mapItem, depth);
        }
        default:
            return Refused;
        }
    }

    const QByteArray& m_bytes;
    int m_pos = 0;
};

// Qt streams a date and time in a time zone it does not know by following
// a null pointer: such a value could be read but never written back.
bool writableBack(const QVariant& value)
{
    switch (value.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        return when.timeSpec() != Qt::TimeZone || when.timeZone().isValid();
    }
    case QMetaType::QVariantList: {
        const QVariantList items = value.toList();
        return std::all_of(items.cbegin(), items.cend(), writableBack);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap items = value.toMap();
        return std::all_of(items.cbegin(), items.cend(), writableBack);
    }
    case QMetaType::QVariantHash: {
        const QVariantHash items = value.toHash();
        return std::all_of(items.cbegin(), items.cend(), writableBack);
    }
    default:
        return true;
    }
}

bool streamed(const QByteArray& bytes, QDataStream::Version version, QVariant* value)
{
    QDataStream stream(bytes);
    stream.setVersion(version);
    QVariant read;
    stream >> read;
    if (!writableBack(read))
        return false;
    *value = read;
    return true;
}

bool streamedVariant(const QByteArray& bytes, QVariant* value)
{
    return StreamedValueCheck(bytes).readable() && streamed(bytes, QDataStream::Qt_4_0, value);
}

// A date and time is written in the stream of today's Qt, as a variant.
bool streamedDateTime(const QByteArray& bytes, QVariant* value)
{
    return bytes.startsWith(QByteArray("\0\0\0\x10", 4)) && streamed(bytes, QDataStream::Qt_5_15, value);
}

// ---------------------------------------------------------------- typed values

// The numbers of "@Point(x y)", "@Size(w h)", "@Rect(x y w h)", read as
// QSettings reads them: a blank ends an argument and starts the next; a
// ')' ends one as well, but what follows it adds to the same text (so
// "@Size(1))" is 1 by 1). Each argument is read as toInt() reads it.
bool integers(const QString& text, int from, int count, int* out)
{
    QStringList args;
    QString current;
    for (int i = from; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(')')) {
            args += current;
        } else if (c == QLatin1Char(' ')) {
            args += current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (args.size() != count)
        return false;
    for (int i = 0; i < count; ++i)
        out[i] = args[i].toInt();
    return true;
}

// A rectangle keeps its corners: the far edge is near + extent - 1 and the
// extent far - near + 1, in Qt's int arithmetic, which wraps for a hostile
// size (here without undefined behaviour).
int farEdge(int nearEdge, int extent)
{
    return int(quint32(nearEdge) + quint32(extent) - 1u);
}

int extentOf(int nearEdge, int farEdge)
{
    return int(quint32(farEdge) - quint32(nearEdge) + 1u);
}

// A value whose text begins with '@' (and not "@@") is typed.
bool looksTyped(const QString& text)
{
    return text.startsWith(QLatin1Char('@')) && !text.startsWith(QLatin1String("@@"));
}

QVariant typedValue(const QString& text, int* unread)
{
    if (!text.startsWith(QLatin1Char('@')))
        return text;
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (!text.endsWith(QLatin1Char(')')))
        return text;
    const auto inner = [&text](int prefix) { return text.mid(prefix, text.size() - prefix - 1); };
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    if (text.startsWith(QLatin1String("@ByteArray(")))
        return inner(11).toLatin1();
    if (text.startsWith(QLatin1String("@String(")))
        return inner(8);
    // The stream is handed on to the end: a reader may take the ')' too.
    const bool variant = text.startsWith(QLatin1String("@Variant("));
    if (variant || text.startsWith(QLatin1String("@DateTime("))) {
        const QByteArray bytes = text.mid(variant ? 9 : 10).toLatin1();
        QVariant value;
        if (variant ? streamedVariant(bytes, &value) : streamedDateTime(bytes, &value))
            return value;
        ++*unread;
        return QVariant::fromValue(KeptText{text});
    }
    int n[4];
    if (text.startsWith(QLatin1String("@Rect(")) && integers(text, 6, 4, n))
        return QRect(QPoint(n[0], n[1]), QPoint(farEdge(n[0], n[2]), farEdge(n[1], n[3])));
    if (text.startsWith(QLatin1String("@Size(")) && integers(text, 6, 2, n))
        return QSize(n[0], n[1]);
    if (text.startsWith(QLatin1String("@Point(")) && integers(text, 7, 2, n))
        return QPoint(n[0], n[1]);
    return text;
}

QVariant valueOf(const ValueText& text, int* unread)
{
    if (!text.isList)
        return typedValue(text.elements.first(), unread);
    if (std::any_of(text.elements.cbegin(), text.elements.cend(), looksTyped)) {
        QVariantList values;
        for (const QString& e : text.elements)
            values += typedValue(e, unread);
        return values;
    }
    QStringList texts;
    for (const QString& e : text.elements)
        texts += e.startsWith(QLatin1String("@@")) ? e.mid(1) : e;
    return texts;
}

// ---------------------------------------------------------------- writing

bool isPlainNameChar(ushort c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
           || c == '.';
}

void appendHex(QByteArray* out, uint value, int width)
{
    out->append(QByteArray::number(value, 16).toUpper().rightJustified(width, '0'));
}

void appendName(QByteArray* out, const QString& name)
{
    for (const QChar qc : name) {
        const ushort c = qc.unicode();
        if (isPlainNameChar(c)) {
            out->append(char(c));
        } else if (c == '/') {
            out->append('\\');
        } else if (c < 0x100) {
            out->append('%');
            appendHex(out, c, 2);
        } else {
            out->append("%U");
            appendHex(out, c, 4);
        }
    }
}

void appendGroupHeader(QByteArray* out, const QString& group)
{
    out->append('[');
    if (group.isEmpty()) {
        out->append("General");
    } else if (group.compare(QLatin1String("general"), Qt::CaseInsensitive) == 0) {
        // A '%' keeps a group of that name from [General]. (QSettings writes
        // "%General" for every spelling, which reads back as "General".)
        out->append('%');
        appendName(out, group);
    } else {
        appendName(out, group);
    }
    out->append("]\n");
}

char namedEscape(ushort c)
{
    switch (c) {
    case '\a': return 'a';
    case '\b': return 'b';
    case '\f': return 'f';
    case '\n': return 'n';
    case '\r': return 'r';
    case '\t': return 't';
    case '\v': return 'v';
    case '"': return '"';
    case '\\': return '\\';
    default: return 0;
    }
}

// Every typed form but "@String(...)" holds bytes, one character each (a
// byte array, a stream, a date and time), or ASCII (a point, a size, a
// rectangle). Bytes stay escapes in a UTF-8 file too, as QSettings writes
// them elsewhere: as characters they would be two bytes each, which only
// the mark tells apart, and an editor that drops it changes the value.
bool holdsBytes(const QString& text)
{
    return looksTyped(text) && !text.startsWith(QLatin1String("@String("));
}

// One value's text, escaped and, where a comma, `;`, `=` or an outer blank
// would be read otherwise, quoted.
void appendText(QByteArray* out, const QString& text, bool utf8)
{
    if (holdsBytes(text))
        utf8 = false;
    QByteArray escaped;
    escaped.reserve(text.size());
    // A hex digit right after a numeric escape would be read into it.
    bool afterNumber = false;
    for (const QChar qc : text) {
        const ushort c = qc.unicode();
        const char named = namedEscape(c);
        // UTF-8 carries everything but surrogates, and a byte-order mark
        // that the reader would drop.
        const bool raw = c >= 0x20 && (c < 0x7f || (utf8 && !qc.isSurrogate() && c != 0xfeff));
        if (afterNumber && hexDigit(c) >= 0) {
            escaped.append("\\x");
            escaped.append(QByteArray::number(c, 16));
        } else if (c == 0) {
            escaped.append("\\0");
            afterNumber = true;
        } else if (named) {
            escaped.append('\\');
            escaped.append(named);
            afterNumber = false;
        } else if (raw) {
            escaped.append(c < 0x80 ? QByteArray(1, char(c)) : QString(qc).toUtf8());
            afterNumber = false;
        } else {
            escaped.append("\\x");
            escaped.append(QByteArray::number(c, 16));
            afterNumber = true;
        }
    }
    const bool quote = escaped.startsWith(' ') || escaped.endsWith(' ') || escaped.contains(',')
                       || escaped.contains(';') || escaped.contains('=');
    if (quote)
        out->append('"');
    out->append(escaped);
    if (quote)
        out->append('"');
}

QString streamedText(const char* prefix, const QVariant& value, QDataStream::Version version)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(version);
    stream << value;
    return QLatin1String(prefix) + QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
}

// The text of one value, before escaping.
QString textOf(const QVariant& value)
{
    if (value.userType() == keptTextType())
        return value.value<KeptText>().text;
    switch (value.userType()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("@ByteArray(") + QString::fromLatin1(bytes.constData(), bytes.size()) + QLatin1Char(')');
    }
    case QMetaType::QString:
    case QMetaType::QKeySequence: { // QSettings writes a key sequence as its text
        const QString text = value.toString();
        if (text.contains(QChar(0)))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QRect: {
        const QRect r = value.toRect();
        const int width = extentOf(r.left(), r.right());
        const int height = extentOf(r.top(), r.bottom());
        return QStringLiteral("@Rect(%1 %2 %3 %4)").arg(r.x()).arg(r.y()).arg(width).arg(height);
    }
    case QMetaType::QSize: {
        const QSize s = value.toSize();
        return QStringLiteral("@Size(%1 %2)").arg(s.width()).arg(s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = value.toPoint();
        return QStringLiteral("@Point(%1 %2)").arg(p.x()).arg(p.y());
    }
    case QMetaType::QDateTime:
        return streamedText("@DateTime(", value, QDataStream::Qt_5_15);
    default:
        // float and every other type: the variant as Qt 4.0 streamed it.
        return streamedText("@Variant(", value, QDataStream::Qt_4_0);
    }
}

void appendValue(QByteArray* out, const QVariant& value, bool utf8)
{
    // A list of one variant is written whole: as one text it would read
    // back as that item alone.
    const int type = value.userType();
    const bool list
        = type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1);
    if (!list) {
        appendText(out, textOf(value), utf8);
        return;
    }
    const QVariantList items = value.toList();
    if (items.isEmpty()) {
        appendText(out, textOf(QVariant()), utf8);
        return;
    }
    for (int i = 0; i < items.size(); ++i) {
        if (i > 0)
            out->append(", ");
        appendText(out, textOf(items[i]), utf8);
    }
}

} // namespace

Parsed parse(const QByteArray& text)
{
    keptTextType();
    Parsed parsed;
    parsed.utf8 = text.startsWith(kByteOrderMark);
    const int from = parsed.utf8 ? kByteOrderMark.size() : 0;
    // QSettings reads a key on the mark's own line with the mark in its
    // name (as Latin-1), and groups and comments there without it.
    int firstLineBegin = from;
    while (firstLineBegin < text.size() && isBlank(text[firstLineBegin]))
        ++firstLineBegin;

    QString prefix;
    LineSplitter lines(text, from);
    LogicalLine line;
    while (lines.next(&line)) {
        if (text[line.begin] == '[') {
            int begin = line.begin + 1;
            int end = begin;
            while (end < line.end && text[end] != ']')
                ++end;
            prefix = groupPrefix(text.mid(begin, end - begin).trimmed());
            continue;
        }
        if (line.equals < 0) {
            if (line.end > line.begin)
                parsed.strayLines = true;
            continue;
        }
        int keyBegin = parsed.utf8 && line.begin == firstLineBegin ? 0 : line.begin;
        int keyEnd = line.equals;
        trimBlanks(text, &keyBegin, &keyEnd);
        const QString key = prefix + decodedName(text.constData() + keyBegin, keyEnd - keyBegin);
        const ValueText value = ValueReader(text, line.equals + 1, line.end, parsed.utf8).read();
        parsed.entries.append(qMakePair(key, valueOf(value, &parsed.unreadValues)));
    }
    return parsed;
}

QByteArray write(const QMap<QString, QVariant>& values, bool utf8)
{
    // Groups in the order of their names, the keys of no group first, and
    // keys in order within each.
    QMap<QString, QVector<QMap<QString, QVariant>::const_iterator>> groups;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        groups[slash < 0 ? QString() : it.key().left(slash)].append(it);
    }
    QByteArray out;
    if (utf8)
        out.append(kByteOrderMark);
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (group != groups.cbegin())
            out.append('\n');
        appendGroupHeader(&out, group.key());
        const int skip = group.key().isEmpty() ? 0 : group.key().size() + 1;
        for (const auto& it : group.value()) {
            appendName(&out, it.key().mid(skip));
            out.append('=');
            appendValue(&out, it.value(), utf8);
            out.append('\n');
        }
    }
    return out;
}

bool isReachableKey(const QString& key)
{
    return !key.isEmpty() && !key.startsWith(QLatin1Char('/')) && !key.endsWith(QLatin1Char('/'))
           && !key.contains(QLatin1String("//"));
}

QByteArray streamedForm(const QVariant& value)
{
    keptTextType();
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return bytes;
}

} // namespace initext
