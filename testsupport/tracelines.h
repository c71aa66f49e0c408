#ifndef KVN_TESTSUPPORT_TRACELINES_H
#define KVN_TESTSUPPORT_TRACELINES_H

// The program's trace log as a test sees it: every level is logged while
// the object lives, and the lines come back without their time stamps. The
// previous level mask returns when it goes. For the tests of the program's
// areas (they reach the foundation's headers).

#include "foundation/tracer.h"

#include <QStringList>

namespace kvntest {

// A level the message log shows in red, and for which it comes to the
// front: what a quiet stop must never log, whatever the words.
inline bool isErrorLevel(int level)
{
    return (level & (Tracer::Error | Tracer::Error2)) != 0;
}

// The entries' lines at an error level, without their time stamps.
inline QStringList errorLines(const QList<TraceEntry>& entries)
{
    QStringList lines;
    for (const TraceEntry& e : entries)
        if (isErrorLevel(e.level))
            lines << e.text.mid(14);
    return lines;
}

class TraceLines
{
public:
    TraceLines()
        : m_previousMask(Tracer::traceMask())
    {
        m_tracer.setTraceMask(0x1F);
        clear();
    }
    ~TraceLines() { m_tracer.setTraceMask(m_previousMask); }
    TraceLines(const TraceLines&) = delete;
    TraceLines& operator=(const TraceLines&) = delete;

    // The lines logged since the last call at one level, or at every level.
    QStringList take(int level = -1)
    {
        QStringList lines;
        for (const TraceEntry& e : m_tracer.takeTraceEntries())
            if (level < 0 || e.level == level)
                lines << e.text.mid(14);
        return lines;
    }
    void clear() { m_tracer.takeTraceEntries(); }
    // The lines logged since the last call at an error level.
    QStringList takeErrors() { return errorLines(m_tracer.takeTraceEntries()); }

private:
    Tracer m_tracer;
    int m_previousMask;
};

} // namespace kvntest

#endif
