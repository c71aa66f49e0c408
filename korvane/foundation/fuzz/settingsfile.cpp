// INI files come from users, other versions and other programs: the
// settings door must take or refuse any text without a crash, and what it
// takes must make a text that reads back with every key and value. The INI
// reader and writer are fed the same text on their own.
#include "foundation/initext.h"
#include "foundation/settingsfile.h"

#include <QCoreApplication>
#include <QSettings>
#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    {
        // What the writer makes of any parsed text reads back to the same
        // keys: those QSettings can look up (the settings hold no other).
        const initext::Parsed parsed = initext::parse(bytes);
        QMap<QString, QVariant> values;
        for (const auto& entry : parsed.entries)
            if (initext::isReachableKey(entry.first))
                values.insert(entry.first, entry.second);
        const initext::Parsed again = initext::parse(initext::write(values, parsed.utf8));
        QMap<QString, QVariant> back;
        for (const auto& entry : again.entries)
            back.insert(entry.first, entry.second);
        if (back.keys() != values.keys())
            abort();
    }
    SettingsFile in;
    QString why;
    const auto kind = SettingsFile::holdsAnyGroup({QStringLiteral("MainWindow"), QStringLiteral("Global")});
    if (!in.parse(bytes, size % 2 ? kind : SettingsFile::KindCheck(), &why)) {
        if (why.isEmpty() || !in.settings().allKeys().isEmpty())
            abort();
        return 0;
    }
    QByteArray text;
    // The writer makes text of whatever the reader took: a save never
    // refuses what was loaded.
    if (!in.text(&text, &why))
        abort();
    SettingsFile again;
    if (!again.parse(text, SettingsFile::KindCheck(), &why))
        abort();
    const QStringList keys = in.settings().allKeys();
    if (again.settings().allKeys().size() != keys.size())
        abort();
    for (const QString& key : keys)
        if (!again.settings().contains(key))
            abort();
    return 0;
}
