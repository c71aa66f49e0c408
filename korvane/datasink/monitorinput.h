#ifndef KVN_DATASINK_MONITORINPUT_H
#define KVN_DATASINK_MONITORINPUT_H

#include <QByteArray>
#include <QString>

// Turns what the monitor server's client sends into lines. The server reads
// at most kReadSize bytes at a time and hands each read over as a chunk:
// - a chunk of kReadSize bytes counts as oversized and is dropped;
// - a chunk is Latin-1 text up to its first NUL byte;
// - a chunk that ends with a line feed completes a line: everything held so
//   far plus the chunk, with its white space simplified (CR LF and inner
//   line feeds become blanks);
// - any other chunk is held, but never more than kMaxPending characters:
//   beyond that everything held is dropped.
class MonitorInputBuffer
{
public:
    static constexpr int kReadSize = 1024;
    static constexpr int kMaxPending = 1024;

    enum class Result {
        Nothing,       // held (or nothing to do)
        Line,          // a complete line in Outcome::line
        ChunkTooLarge, // "Too much inbound data"
        LineTooLong,   // "Too much inbound data without linefeed"
    };
    struct Outcome {
        Result result = Result::Nothing;
        QString line;
    };

    Outcome take(const QByteArray& chunk);
    void clear() { m_pending.clear(); }
    int pendingSize() const { return m_pending.size(); }

private:
    QString m_pending;
};

#endif
