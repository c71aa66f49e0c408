#include "logfile.h"

#include "module_state.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/trim.hpp>

#include <cstdlib>
#include <locale>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ferrolyn {

bool logging_enabled()
{
    ModuleState& state = moduleState();
    if (!state.loggingLookedUp) {
        if (const char* value = std::getenv("WMX_LOGGING")) {
            const std::string text = boost::algorithm::trim_copy_if(std::string(value),
                                                                    boost::algorithm::is_any_of(" \t"));
            state.loggingVerdict = boost::algorithm::iequals(text, "on", std::locale::classic());
            state.loggingLookedUp = true;
        }
    }
    return state.flags.enableLogging != 0 || state.loggingVerdict;
}

OperationLog::OperationLog(const char* fileName)
    : m_enabled(logging_enabled())
{
    if (!m_enabled)
        return;
    m_stream.imbue(std::locale::classic());
    // A FIFO or a device named like the log would block the open or take
    // the lines: only a regular file, or none yet, is opened.
    const int fd = ::open(fileName, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0)
        return;
    struct stat st;
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular)
        return;
    // Binary, so the CR LF the operations write stays exactly that.
    m_stream.open(fileName, std::ios::out | std::ios::trunc | std::ios::binary);
}

void OperationLog::flush()
{
    if (m_enabled)
        m_stream.flush();
}

void OperationLog::close()
{
    if (m_enabled && m_stream.is_open())
        m_stream.close();
}

} // namespace ferrolyn
