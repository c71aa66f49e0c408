// The fault a test names for one of the door's steps (doorhooks.h), read
// here once for the whole process.
#include "kvn_common/doorhooks.h"

namespace kvn {

// Each entry is step:error, with an optional :path after it, one per line; the first that matches
// wins and 0 means no fault. With "write:ENOSPC:/a/b", the colons at 5 and 12 leave "ENOSPC" as
// the error, and only the path /a/b gets it.
int injectedFault(const char* step, const std::string& path)
{
    // Set at the first call, so later changes to the environment have no effect.
    static const std::string faults = [] {
        const char* test = std::getenv("KVN_TEST");
        const char* asked = std::getenv("KVN_DOOR_FAULT");
        return test && *test && asked ? std::string(asked) : std::string();
    }();
    for (std::size_t begin = 0; begin < faults.size();) {
        std::size_t end = faults.find('\n', begin);
        if (end == std::string::npos)
            end = faults.size();
        const std::string fault = faults.substr(begin, end - begin);
        begin = end + 1;
        const std::size_t colon = fault.find(':');
        if (colon == std::string::npos || fault.compare(0, colon, step) != 0)
            continue;
        const std::size_t pathColon = fault.find(':', colon + 1);
        if (pathColon != std::string::npos && fault.compare(pathColon + 1, std::string::npos, path) != 0)
            continue;
        const std::string error =
            fault.substr(colon + 1, pathColon == std::string::npos ? std::string::npos : pathColon - colon - 1);
        // The process ends here without running destructors, so nothing is tidied up.
        if (error == "KILL")
            ::raise(SIGKILL);
        return faultError(error);
    }
    return 0;
}

} // namespace kvn
