/*
 * Joins client input into lines, keeping an unfinished line in m_pending between calls.
 */
#include "datasink/monitorinput.h"

MonitorInputBuffer::Outcome MonitorInputBuffer::take(const QByteArray& chunk)
{
    Outcome out;
    if (chunk.isEmpty())
        return out;
    // What is already held stays, so the next chunk continues it.
    if (chunk.size() >= kReadSize) {
        out.result = Result::ChunkTooLarge;
        return out;
    }
    // Cut before the line feed test: "ab\0\n" becomes "ab" and is held.
    const QString text = QString::fromLatin1(chunk.constData(), int(qstrnlen(chunk.constData(), uint(chunk.size()))));
    if (text.endsWith(QLatin1Char('\n'))) {
        out.line = (m_pending + text).simplified();
        m_pending.clear();
        out.result = Result::Line;
        return out;
    }
    m_pending += text;
    if (m_pending.size() > kMaxPending) {
        m_pending.clear();
        out.result = Result::LineTooLong;
    }
    return out;
}
