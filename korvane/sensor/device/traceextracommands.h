#ifndef KVN_SENSOR_TRACEEXTRACOMMANDS_H
#define KVN_SENSOR_TRACEEXTRACOMMANDS_H

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The user's extra commands: parts separated by ";", each as (header,
// argument text) with white space simplified, the argument at most `words`
// words (-1: all); empty parts are dropped.
inline QVector<QPair<QString, QString>> splitTraceExtraCommands(const QString& extra, int words = 99)
{
    QVector<QPair<QString, QString>> out;
    const QStringList parts = extra.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString simple = part.simplified();
        if (simple.isEmpty())
            continue;
        const QStringList all = simple.split(QLatin1Char(' '));
        out.append(qMakePair(all.first(), all.mid(1, words).join(QLatin1Char(' '))));
    }
    return out;
}

#endif
