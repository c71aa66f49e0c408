#ifndef KVN_FOUNDATION_TRACER_H
#define KVN_FOUNDATION_TRACER_H

#include <QList>
#include <QObject>
#include <QString>

// One queued log line: the finished text with its time prefix and the level
// bit the caller passed.
struct TraceEntry {
    QString text;
    int level = 0;
};

// The program-wide trace log. All state is process-wide; every Tracer object
// only announces new lines through TraceDataAvailable.
class Tracer : public QObject
{
    Q_OBJECT
public:
    enum Level {
        Info = 1,
        Warning = 2,
        Error = 4,
        Error2 = 8,
        Debug = 16,
    };

    Tracer();
    ~Tracer() override;

    static void trace(int level, const QString& text);
    static void traceInfo(const QString& text);
    static void traceWarning(const QString& text);
    // Always false, so a failing operation can "return Tracer::traceError(...)".
    static bool traceError(const QString& text);
    static void traceDebug(const QString& text);

    QList<TraceEntry> takeTraceEntries();
    void setTraceMask(int mask);

    static int traceMask();

signals:
    void TraceDataAvailable();
};

#endif
