// Operation logs: text files in the current directory, written when
// logging is on, with CR LF line ends and classic number format.
#ifndef FERROLYN_LOGFILE_H
#define FERROLYN_LOGFILE_H

#include <fstream>
#include <ostream>

namespace ferrolyn {

// Logging is on when the configuration says so or "WMX_LOGGING" reads "on"
// (blanks and tabs around it ignored, any case). Once the variable was seen
// set, its verdict holds for the life of the process.
bool logging_enabled();

class OperationLog {
public:
    // Opens (replacing) fileName when logging is on. A file that cannot be
    // opened, or a name that is no regular file (a FIFO, a folder), only
    // means the writes are dropped; nothing blocks.
    explicit OperationLog(const char* fileName);
    OperationLog(const OperationLog&) = delete;
    OperationLog& operator=(const OperationLog&) = delete;

    bool enabled() const { return m_enabled; }

    template <class T>
    OperationLog& operator<<(const T& value)
    {
        if (m_enabled)
            m_stream << value;
        return *this;
    }

    void flush();
    void close();

private:
    bool m_enabled;
    std::ofstream m_stream;
};

} // namespace ferrolyn

#endif
