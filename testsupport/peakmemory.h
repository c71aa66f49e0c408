// The memory a piece of work takes at its peak, measured in a child process
// so that what the benchmark process already holds, and what its allocator
// keeps from earlier work, cannot hide it. For the benchmarks that give a
// reader its largest accepted input.
#ifndef KVN_TESTSUPPORT_PEAKMEMORY_H
#define KVN_TESTSUPPORT_PEAKMEMORY_H

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace peakmemory {

inline std::int64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    std::int64_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::int64_t>(::sysconf(_SC_PAGESIZE));
}

// Bytes the work added to the resident memory at its peak; -1 when the
// child could not run or report.
template <typename Work>
std::int64_t peakBytesOf(Work&& work)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        ::close(fds[0]);
        const std::int64_t before = residentBytes();
        work();
        rusage usage{};
        ::getrusage(RUSAGE_SELF, &usage);
        const std::int64_t peak = static_cast<std::int64_t>(usage.ru_maxrss) * 1024 - before;
        const bool written = ::write(fds[1], &peak, sizeof peak) == static_cast<ssize_t>(sizeof peak);
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    std::int64_t peak = -1;
    if (::read(fds[0], &peak, sizeof peak) != static_cast<ssize_t>(sizeof peak))
        peak = -1;
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? peak : -1;
}

// The size of the largest inputs, in MiB: KVN_PEAK_MIB when set, else the
// fallback, small enough for the smoke run of every benchmark.
inline std::size_t inputMiB(std::size_t fallback)
{
    const char* v = std::getenv("KVN_PEAK_MIB");
    const long n = v ? std::atol(v) : 0;
    return n > 0 ? static_cast<std::size_t>(n) : fallback;
}

// A document of about `bytes` bytes that holds as many nodes as the node
// bound lets in, as items (by default empty elements, four bytes a node),
// then a text to fill the size: what costs a tree reader the most memory
// among accepted documents.
inline std::string densestDocument(const std::string& head, const std::string& tail, std::size_t bytes,
                                   std::size_t nodes, const std::string& item = "<b/>",
                                   std::size_t nodesPerItem = 1)
{
    std::string text = head;
    text.reserve(bytes + 64);
    const std::size_t items = nodes / nodesPerItem;
    for (std::size_t i = 0; i < items; ++i)
        text += item;
    text += "<p>";
    const std::size_t rest = head.size() + item.size() * items + 7 + tail.size();
    if (rest < bytes)
        text.append(bytes - rest, 'x');
    text += "</p>";
    return text + tail;
}

} // namespace peakmemory

#endif
