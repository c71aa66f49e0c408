#ifndef KVN_SENSOR_TRACEEXTRACOMMANDS_H
#define KVN_SENSOR_TRACEEXTRACOMMANDS_H

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// The user's extra trace commands: parts separated by ";", each as (header,
// argument text) with white space simplified; empty parts are dropped.
inline QVector<QPair<QString, QString>> splitTraceExtraCommands(const QString& extra)
{
    QVector<QPair<QString, QString>> out;
    const QStringList parts = extra.split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        const QString simple = part.simplified();
        if (simple.isEmpty())
            continue;
        const QStringList words = simple.split(QLatin1Char(' '));
        out.append(qMakePair(words.first(), words.mid(1, 99).join(QLatin1Char(' '))));
    }
    return out;
}

#endif
