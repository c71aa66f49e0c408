// The INI reader and writer are held to QSettings itself.
// - A text (first byte even): QSettings lists the same keys and gives the
//   same values, of the same types; and what the writer makes of them,
//   QSettings and the reader read alike, and the settings take it whole.
// - A map of the types the program stores (first byte odd): the written
//   text reads back alike in QSettings and here, the settings write it
//   without a refusal, and without a byte-order mark it is the text
//   QSettings writes, byte for byte.
#include "foundation/initext.h"
#include "foundation/settingsfile.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QCoreApplication>
#include <QDateTime>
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

[[noreturn]] void fail(const char* what, const QByteArray& text)
{
    fprintf(stderr, "%s\n%s\n", what, text.toHex().constData());
    workDir->remove();
    abort();
}

// The writer's text of values, checked: QSettings reads it as we do, and
// the settings' own read-back takes it. Returns the text.
QByteArray checkWritten(const Values& values, bool utf8)
{
    const QByteArray text = initext::write(values, utf8);
    const initext::Parsed parsed = initext::parse(text);
    if (parsed.unreadValues != 0 || parsed.utf8 != utf8)
        fail("the writer made a value the reader leaves", text);
    if (!same(readByUs(parsed), readByQSettings(text)))
        fail("QSettings reads the written text otherwise", text);
    if (readByUs(parsed).keys() != values.keys())
        fail("the written text lost or gained a key", text);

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

void checkText(const QByteArray& text)
{
    const initext::Parsed parsed = initext::parse(text);
    // A text with a value left unread is not put to QSettings: that value
    // may be one QSettings reads at any cost (all the memory its counts
    // claim, a crash when it is written back).
    if (parsed.unreadValues == 0 && !same(readByUs(parsed), readByQSettings(text)))
        fail("QSettings reads the text otherwise", text);
    Values reachable;
    for (const auto& entry : parsed.entries)
        if (initext::isReachableKey(entry.first))
            reachable.insert(entry.first, entry.second);
    checkWritten(reachable, parsed.utf8);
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
    static const char* const known[]
        = {"Main", "General", "general", "GENERAL", "a b", "%General", "Zo\xc3\xab", "x.y-z_1", "@", ";=,\""};
    if (in.ConsumeBool())
        return QString::fromUtf8(known[in.ConsumeIntegralInRange<size_t>(0, std::size(known) - 1)]);
    QString name = someText(in, 6);
    name.remove(QLatin1Char('/'));
    return name.isEmpty() ? QStringLiteral("k") : name;
}

QVariant someValue(FuzzedDataProvider& in, bool inList)
{
    switch (in.ConsumeIntegralInRange(0, inList ? 13 : 15)) {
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
    case 12: return QDateTime::fromMSecsSinceEpoch(in.ConsumeIntegral<qint32>() * qint64(1000), Qt::UTC);
    case 13: return QVariant();
    case 14: {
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
    // UTF-8 without the mark its reader needs: there our text differs.
    if (utf8 || generalSpelledOtherwise)
        return;
    const QString path = workDir->filePath(QStringLiteral("t%1.ini").arg(++fileNumber));
    {
        QSettings settings(path, QSettings::IniFormat);
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setValue(it.key(), it.value());
    }
    // No keys, no file.
    QFile file(path);
    const QByteArray theirs = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    file.close();
    QFile::remove(path);
    if (theirs != text)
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
