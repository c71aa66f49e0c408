// For fuzz targets whose parser reads a file by its path: each input is
// written to one scratch file of the process.
#ifndef KVN_COMMON_FUZZ_INPUT_FILE_H
#define KVN_COMMON_FUZZ_INPUT_FILE_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kvn {

// Replaces the scratch file's bytes with the input; returns its path.
inline const std::string& writeFuzzInputFile(const uint8_t* data, size_t size)
{
    static const std::string path = [] {
        char name[] = "/tmp/kvn-fuzz-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0)
            std::abort();
        ::close(fd);
        return std::string(name);
    }();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
    return path;
}

} // namespace kvn

#endif
