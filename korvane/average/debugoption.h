#ifndef KVN_AVERAGE_DEBUGOPTION_H
#define KVN_AVERAGE_DEBUGOPTION_H

#include <QString>

// One line of the debug options: "key=value". The key is the text before
// the first "=" (the whole line without one), the value the text between
// the first and a second "=".
struct DebugOption {
    QString key;
    QString value;
};

inline DebugOption splitDebugOption(const QString& line)
{
    DebugOption option;
    const int eq = line.indexOf(QLatin1Char('='));
    option.key = eq < 0 ? line : line.left(eq);
    if (eq >= 0) {
        const int next = line.indexOf(QLatin1Char('='), eq + 1);
        option.value = line.mid(eq + 1, next < 0 ? -1 : next - eq - 1);
    }
    return option;
}

#endif
