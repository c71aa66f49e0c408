#include "foundation/initext.h"

#include <QDataStream>
#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QTextCodec>

#include <cstring>

namespace initext {

namespace {

enum : char { Space = 0x1, Special = 0x2 };

// Space: tab, line feed, carriage return, blank. Special: line ends,
// quote, semicolon, equals sign, backslash.
char traits(char c)
{
    switch (c) {
    case '\t':
    case ' ':
        return Space;
    case '\n':
    case '\r':
        return Space | Special;
    case '"':
    case ';':
    case '=':
    case '\\':
        return Special;
    default:
        return 0;
    }
}

const char hexDigits[] = "0123456789ABCDEF";

// One logical line from dataPos: comment lines are passed over, a quoted
// part may span line ends, a backslash joins the next line. Empty at the end.
bool readLine(const QByteArray& data, int& dataPos, int& lineStart, int& lineLen, int& equalsPos)
{
    const int dataLen = data.size();
    bool inQuotes = false;
    equalsPos = -1;

    lineStart = dataPos;
    while (lineStart < dataLen && (traits(data.at(lineStart)) & Space))
        ++lineStart;

    int i = lineStart;
    while (i < dataLen) {
        char ch = data.at(i);
        while (!(traits(ch) & Special)) {
            if (++i == dataLen)
                goto done;
            ch = data.at(i);
        }

        ++i;
        if (ch == '=') {
            if (!inQuotes && equalsPos == -1)
                equalsPos = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        } else if (ch == '\\') {
            if (i < dataLen) {
                const char next = data.at(i++);
                if (i < dataLen) {
                    const char after = data.at(i);
                    if ((next == '\n' && after == '\r') || (next == '\r' && after == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < dataLen && (ch = data.at(i)) != '\n' && ch != '\r')
                    ++i;
                while (i < dataLen && (traits(data.at(i)) & Space))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                goto done;
            }
        }
    }

done:
    dataPos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A key as written: backslash for slash, %XX and %UXXXX for other characters.
void unescapedKey(const QByteArray& key, int from, int to, QString& result)
{
    int i = from;
    while (i < to) {
        int ch = uchar(key.at(i));
        if (ch == '\\') {
            result += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != '%' || i == to - 1) {
            result += QLatin1Char(char(ch));
            ++i;
            continue;
        }
        int numDigits = 2;
        int firstDigitPos = i + 1;
        if (key.at(i + 1) == 'U') {
            ++firstDigitPos;
            numDigits = 4;
        }
        if (firstDigitPos + numDigits > to) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        bool ok = false;
        ch = key.mid(firstDigitPos, numDigits).toInt(&ok, 16);
        if (!ok) {
            result += QLatin1Char('%');
            ++i;
            continue;
        }
        result += QChar(ushort(ch));
        i = firstDigitPos + numDigits;
    }
}

void chopTrailingSpaces(QString& str, int limit)
{
    int n = str.size() - 1;
    QChar ch;
    while (n >= limit && ((ch = str.at(n)) == QLatin1Char(' ') || ch == QLatin1Char('\t')))
        str.truncate(n--);
}

// A value: quotes, escapes, and a comma list. True when it is a list.
bool unescapedStringList(const QByteArray& str, int from, int to, QString& stringResult,
                         QStringList& stringListResult, QTextCodec* codec)
{
    static const char escapeCodes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                          {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                          {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};

    bool isStringList = false;
    bool inQuotedString = false;
    bool currentValueIsQuoted = false;
    ushort escapeVal = 0;
    int i = from;
    int chopLimit = 0;
    char ch;

skipSpaces:
    while (i < to && ((ch = str.at(i)) == ' ' || ch == '\t'))
        ++i;

normal:
    chopLimit = stringResult.size();
    while (i < to) {
        switch (str.at(i)) {
        case '\\':
            ++i;
            if (i >= to)
                goto end;
            ch = str.at(i++);
            for (const auto& code : escapeCodes) {
                if (ch == code[0]) {
                    stringResult += QLatin1Char(code[1]);
                    goto normal;
                }
            }
            if (ch == 'x') {
                escapeVal = 0;
                if (i >= to)
                    goto end;
                ch = str.at(i);
                if ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))
                    goto hexEscape;
            } else if (ch >= '0' && ch <= '7') {
                escapeVal = ushort(ch - '0');
                goto octEscape;
            } else if (ch == '\n' || ch == '\r') {
                if (i < to) {
                    const char ch2 = str.at(i);
                    if ((ch2 == '\n' || ch2 == '\r') && ch2 != ch)
                        ++i;
                }
            }
            // Any other escaped character is dropped.
            chopLimit = stringResult.size();
            break;
        case '"':
            ++i;
            currentValueIsQuoted = true;
            inQuotedString = !inQuotedString;
            if (!inQuotedString)
                goto skipSpaces;
            break;
        case ',':
            if (!inQuotedString) {
                if (!currentValueIsQuoted)
                    chopTrailingSpaces(stringResult, chopLimit);
                if (!isStringList) {
                    isStringList = true;
                    stringListResult.clear();
                    stringResult.squeeze();
                }
                stringListResult.append(stringResult);
                stringResult.clear();
                currentValueIsQuoted = false;
                ++i;
                goto skipSpaces;
            }
            Q_FALLTHROUGH();
        default: {
            int j = i + 1;
            while (j < to) {
                ch = str.at(j);
                if (ch == '\\' || ch == '"' || ch == ',')
                    break;
                ++j;
            }
            if (codec) {
                stringResult += codec->toUnicode(str.constData() + i, j - i);
            } else {
                const int n = stringResult.size();
                stringResult.resize(n + (j - i));
                QChar* out = stringResult.data() + n;
                for (int k = i; k < j; ++k)
                    *out++ = QLatin1Char(str.at(k));
            }
            i = j;
        }
        }
    }
    if (!currentValueIsQuoted)
        chopTrailingSpaces(stringResult, chopLimit);
    goto end;

hexEscape:
    if (i >= to) {
        stringResult += QChar(escapeVal);
        goto end;
    }
    ch = str.at(i);
    if (ch >= 'a')
        ch = char(ch - ('a' - 'A'));
    if ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'F')) {
        escapeVal = ushort(escapeVal << 4);
        escapeVal = ushort(escapeVal + (std::strchr(hexDigits, ch) - hexDigits));
        ++i;
        goto hexEscape;
    }
    stringResult += QChar(escapeVal);
    goto normal;

octEscape:
    if (i >= to) {
        stringResult += QChar(escapeVal);
        goto end;
    }
    ch = str.at(i);
    if (ch >= '0' && ch <= '7') {
        escapeVal = ushort(escapeVal << 3);
        escapeVal = ushort(escapeVal + (ch - '0'));
        ++i;
        goto octEscape;
    }
    stringResult += QChar(escapeVal);
    goto normal;

end:
    if (isStringList)
        stringListResult.append(stringResult);
    return isStringList;
}

QStringList splitArgs(const QString& s, int idx)
{
    const int l = s.size();
    QStringList result;
    QString item;
    for (++idx; idx < l; ++idx) {
        const QChar c = s.at(idx);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

QVariant stringToVariant(const QString& s)
{
    if (s.startsWith(QLatin1Char('@'))) {
        if (s.endsWith(QLatin1Char(')'))) {
            if (s.startsWith(QLatin1String("@ByteArray("))) {
                return QVariant(s.midRef(11, s.size() - 12).toLatin1());
            } else if (s.startsWith(QLatin1String("@String("))) {
                return QVariant(s.midRef(8, s.size() - 9).toString());
            } else if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
                QDataStream::Version version;
                int offset;
                if (s.at(1) == QLatin1Char('D')) {
                    version = QDataStream::Qt_5_6;
                    offset = 10;
                } else {
                    version = QDataStream::Qt_4_0;
                    offset = 9;
                }
                QByteArray a = s.midRef(offset).toLatin1();
                QDataStream stream(&a, QIODevice::ReadOnly);
                stream.setVersion(version);
                QVariant result;
                stream >> result;
                return result;
            } else if (s.startsWith(QLatin1String("@Rect("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 4)
                    return QVariant(QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt()));
            } else if (s.startsWith(QLatin1String("@Size("))) {
                const QStringList args = splitArgs(s, 5);
                if (args.size() == 2)
                    return QVariant(QSize(args[0].toInt(), args[1].toInt()));
            } else if (s.startsWith(QLatin1String("@Point("))) {
                const QStringList args = splitArgs(s, 6);
                if (args.size() == 2)
                    return QVariant(QPoint(args[0].toInt(), args[1].toInt()));
            } else if (s == QLatin1String("@Invalid()")) {
                return QVariant();
            }
        }
        if (s.startsWith(QLatin1String("@@")))
            return QVariant(s.mid(1));
    }
    return QVariant(s);
}

QVariant stringListToVariantList(const QStringList& l)
{
    QStringList out = l;
    for (int i = 0; i < out.size(); ++i) {
        const QString& str = out.at(i);
        if (!str.startsWith(QLatin1Char('@')))
            continue;
        if (str.size() >= 2 && str.at(1) == QLatin1Char('@')) {
            out[i].remove(0, 1);
        } else {
            QVariantList variants;
            variants.reserve(l.size());
            for (const QString& item : l)
                variants.append(stringToVariant(item));
            return variants;
        }
    }
    return out;
}

// The keys of one group's lines, prefix "Group/" or empty.
void readSection(const QString& prefix, const QByteArray& data, QTextCodec* codec, Parsed* parsed)
{
    QStringList listValue;
    int dataPos = 0;
    int lineStart;
    int lineLen;
    int equalsPos;
    while (readLine(data, dataPos, lineStart, lineLen, equalsPos)) {
        char ch = data.at(lineStart);
        if (equalsPos == -1) {
            if (ch != ';')
                parsed->strayLines = true;
            continue;
        }
        int keyEnd = equalsPos;
        while (keyEnd > lineStart && ((ch = data.at(keyEnd - 1)) == ' ' || ch == '\t'))
            --keyEnd;
        const int valueStart = equalsPos + 1;

        QString key = prefix;
        unescapedKey(data, lineStart, keyEnd, key);

        QString str;
        if (unescapedStringList(data, valueStart, lineStart + lineLen, str, listValue, codec))
            parsed->entries.append({key, stringListToVariantList(listValue)});
        else
            parsed->entries.append({key, stringToVariant(str)});
    }
}

void escapedKey(const QString& key, QByteArray& result)
{
    for (int i = 0; i < key.size(); ++i) {
        uint ch = key.at(i).unicode();
        if (ch == '/') {
            result += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_'
                   || ch == '-' || ch == '.') {
            result += char(ch);
        } else if (ch <= 0xFF) {
            result += '%';
            result += hexDigits[ch / 16];
            result += hexDigits[ch % 16];
        } else {
            result += "%U";
            QByteArray hexCode;
            for (int d = 0; d < 4; ++d) {
                hexCode.prepend(hexDigits[ch % 16]);
                ch >>= 4;
            }
            result += hexCode;
        }
    }
}

void escapedString(const QString& str, QByteArray& result, QTextCodec* codec)
{
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    const bool useCodec
        = codec && !str.startsWith(QLatin1String("@ByteArray(")) && !str.startsWith(QLatin1String("@Variant("));
    const int startPos = result.size();
    const QChar* unicode = str.unicode();
    for (int i = 0; i < str.size(); ++i) {
        const uint ch = unicode[i].unicode();
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit
            && ((ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'))) {
            result += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        switch (ch) {
        case '\0':
            result += "\\0";
            escapeNextIfDigit = true;
            break;
        case '\a':
            result += "\\a";
            break;
        case '\b':
            result += "\\b";
            break;
        case '\f':
            result += "\\f";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\t':
            result += "\\t";
            break;
        case '\v':
            result += "\\v";
            break;
        case '"':
        case '\\':
            result += '\\';
            result += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && !useCodec)) {
                result += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (useCodec) {
                result += codec->fromUnicode(&unicode[i], 1);
            } else {
                result += char(ch);
            }
        }
    }
    if (needsQuotes
        || (startPos < result.size() && (result.at(startPos) == ' ' || result.at(result.size() - 1) == ' '))) {
        result.insert(startPos, '"');
        result += '"';
    }
}

QString variantToString(const QVariant& v)
{
    QString result;
    switch (v.userType()) {
    case QMetaType::UnknownType:
        result = QStringLiteral("@Invalid()");
        break;
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        result = QLatin1String("@ByteArray(") + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
        break;
    }
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::QKeySequence:
        result = v.toString();
        if (result.contains(QChar::Null))
            result = QLatin1String("@String(") + result + QLatin1Char(')');
        else if (result.startsWith(QLatin1Char('@')))
            result.prepend(QLatin1Char('@'));
        break;
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        result = QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
        break;
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        result = QString::asprintf("@Size(%d %d)", s.width(), s.height());
        break;
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        result = QString::asprintf("@Point(%d %d)", p.x(), p.y());
        break;
    }
    default: {
        QDataStream::Version version;
        const char* typeSpec;
        if (v.userType() == QMetaType::QDateTime) {
            version = QDataStream::Qt_5_6;
            typeSpec = "@DateTime(";
        } else {
            version = QDataStream::Qt_4_0;
            typeSpec = "@Variant(";
        }
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(version);
            s << v;
        }
        result = QLatin1String(typeSpec) + QLatin1String(a.constData(), a.size()) + QLatin1Char(')');
        break;
    }
    }
    return result;
}

QTextCodec* utf8Codec() { return QTextCodec::codecForName("UTF-8"); }

} // namespace

Parsed parse(const QByteArray& data)
{
    Parsed parsed;
    // The lines of each group, gathered over every place the group stands;
    // groups are read in the order of their names, as QSettings does.
    QMap<QString, QByteArray> sections;
    QString currentSection;
    int currentSectionStart = 0;
    int dataPos = 0;
    int lineStart = 0;
    int lineLen = 0;
    int equalsPos = 0;

    const auto flush = [&]() {
        QByteArray& sectionData = sections[currentSection];
        if (!sectionData.isEmpty())
            sectionData.append('\n');
        sectionData += data.mid(currentSectionStart, lineStart - currentSectionStart);
    };

    if (data.size() >= 3 && uchar(data.at(0)) == 0xef && uchar(data.at(1)) == 0xbb && uchar(data.at(2)) == 0xbf) {
        parsed.utf8 = true;
        dataPos = 3;
    }

    while (readLine(data, dataPos, lineStart, lineLen, equalsPos)) {
        if (data.at(lineStart) != '[')
            continue;
        flush();
        QByteArray section;
        const int idx = data.indexOf(']', lineStart);
        if (idx == -1 || idx >= lineStart + lineLen) {
            parsed.strayLines = true;
            section = data.mid(lineStart + 1, lineLen - 1);
        } else {
            section = data.mid(lineStart + 1, idx - lineStart - 1);
        }
        section = section.trimmed();
        if (section.compare("general", Qt::CaseInsensitive) == 0) {
            currentSection.clear();
        } else {
            if (section.compare("%general", Qt::CaseInsensitive) == 0) {
                currentSection = QLatin1String(section.constData() + 1);
            } else {
                currentSection.clear();
                unescapedKey(section, 0, section.size(), currentSection);
            }
            currentSection += QLatin1Char('/');
        }
        currentSectionStart = dataPos;
    }
    lineStart = data.size();
    flush();

    QTextCodec* codec = parsed.utf8 ? utf8Codec() : nullptr;
    for (auto it = sections.constBegin(); it != sections.constEnd(); ++it)
        readSection(it.key(), it.value(), codec, &parsed);
    return parsed;
}

QByteArray write(const QMap<QString, QVariant>& values, bool utf8)
{
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        const int slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QTextCodec* codec = utf8 ? utf8Codec() : nullptr;
    QByteArray out;
    bool first = true;
    for (auto s = sections.constBegin(); s != sections.constEnd(); ++s) {
        QByteArray header;
        escapedKey(s.key(), header);
        if (header.isEmpty())
            header = "[General]";
        else if (qstricmp(header.constData(), "general") == 0)
            header = "[%General]";
        else
            header = '[' + header + ']';
        if (!first)
            out += '\n';
        first = false;
        out += header;
        out += '\n';
        for (auto k = s.value().constBegin(); k != s.value().constEnd(); ++k) {
            escapedKey(k.key(), out);
            out += '=';
            const QVariant& value = k.value();
            // One item of a list reads back as a text: it is written as one.
            if (value.userType() == QMetaType::QStringList
                || (value.userType() == QMetaType::QVariantList && value.toList().size() != 1)) {
                const QVariantList items = value.toList();
                if (items.isEmpty()) {
                    out += "@Invalid()";
                } else {
                    for (int i = 0; i < items.size(); ++i) {
                        if (i != 0)
                            out += ", ";
                        escapedString(variantToString(items.at(i)), out, codec);
                    }
                }
            } else {
                escapedString(variantToString(value), out, codec);
            }
            out += '\n';
        }
    }
    return out;
}

} // namespace initext
