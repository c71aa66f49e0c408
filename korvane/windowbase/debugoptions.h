#ifndef KVN_WINDOWBASE_DEBUGOPTIONS_H
#define KVN_WINDOWBASE_DEBUGOPTIONS_H

#include <QList>
#include <QString>
#include <QStringList>

// One line of the program's debug options, "key=value".
struct DebugOption {
    QString key;   // the text before the first "=" (the whole line without one)
    QString value; // the text between the first and the second "="
    // The value simplified and read as a decimal integer, 0 when it is none.
    int number() const { return value.simplified().toInt(nullptr, 10); }
};

// The option lines in order; a line whose key holds "#" is a comment and
// left out.
QList<DebugOption> parseDebugOptions(const QStringList& lines);

// The values of every option whose key contains commandKey (any letter
// case), each with its runs of white space reduced to one blank, joined by
// ";": the extra SCPI commands a window's set-up sends after its own.
QString debugOptionCommands(const QList<DebugOption>& options, const QString& commandKey);

// The extra commands of numbered channels: every option whose key contains
// commandKey (any letter case) and, with it removed, a channel number from
// 1 to channelCount gives its value, white space reduced as above, to that
// channel, appended after a ";". One entry per channel; *invalid counts the
// options that named no such channel (they are skipped).
QStringList channelOptionCommands(const QList<DebugOption>& options, const QString& commandKey, int channelCount,
                                  int* invalid);

#endif
