/*
 * Turns debug option lines into key and value pairs and picks command text out of them. Parsing
 * comes first; both collectors then work on the parsed list and match a key by a substring test
 * that ignores letter case, so one option can serve several command keys. One collector joins its
 * matches into a single string, the other spreads them over numbered channels.
 */
#include "windowbase/debugoptions.h"

QList<DebugOption> parseDebugOptions(const QStringList& lines)
{
    QList<DebugOption> options;
    for (const QString& line : lines) {
        DebugOption option;
        const int eq = line.indexOf(QLatin1Char('='));
        option.key = eq < 0 ? line : line.left(eq);
        if (option.key.contains(QLatin1Char('#')))
            continue;
        if (eq >= 0) {
            const int next = line.indexOf(QLatin1Char('='), eq + 1);
            // In "a=b=c" the second "=" is at 3, so mid(2, 1) gives "b"; in "a=b" the length -1
            // takes the rest of the line.
            option.value = line.mid(eq + 1, next < 0 ? -1 : next - eq - 1);
        }
        options << option;
    }
    return options;
}

QString debugOptionCommands(const QList<DebugOption>& options, const QString& commandKey)
{
    QString commands;
    for (const DebugOption& option : options) {
        if (!option.key.contains(commandKey, Qt::CaseInsensitive))
            continue;
        if (!commands.isEmpty())
            commands += QLatin1Char(';');
        commands += option.value.simplified();
    }
    return commands;
}

QStringList channelOptionCommands(const QList<DebugOption>& options, const QString& commandKey, int channelCount,
                                  int* invalid)
{
    QStringList commands;
    for (int i = 0; i < channelCount; ++i)
        commands << QString();
    int bad = 0;
    for (const DebugOption& option : options) {
        if (!option.key.contains(commandKey, Qt::CaseInsensitive))
            continue;
        QString number = option.key;
        number.remove(commandKey, Qt::CaseInsensitive);
        bool ok = false;
        // With commandKey "cmd", the key "CMD 2" leaves " 2", which is channel 2 and lands in
        // entry 1.
        const int n = number.trimmed().toInt(&ok, 10);
        if (!ok || n < 1 || n > channelCount) {
            ++bad;
            continue;
        }
        QString& channel = commands[n - 1];
        if (!channel.isEmpty())
            channel += QLatin1Char(';');
        channel += option.value.simplified();
    }
    if (invalid)
        *invalid = bad;
    return commands;
}
