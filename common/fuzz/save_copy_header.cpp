// The header of a copy of a file's old content, which a reader finds in a
// folder and trusts to put content back: any bytes there are parsed without
// a fault, what parses writes back to the same header, and a copy whose
// length does not match its header is never put back.
#include <kvn_common/fuzz_input_file.h>
#include <kvn_common/savejournal.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = kvn::writeFuzzInputFile(data, size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    kvn::journal::CopyHeader header;
    if (kvn::journal::readHeader(fd, &header)) {
        struct stat st = {};
        st.st_dev = dev_t(header.device);
        st.st_ino = ino_t(header.inode);
        st.st_size = off_t(header.size);
        // The header as the writer would write it again reads the same.
        const std::string line = kvn::journal::headerLine(st, header.path);
        if (static_cast<unsigned long long>(st.st_dev) == header.device
            && static_cast<unsigned long long>(st.st_ino) == header.inode && st.st_size >= 0
            && static_cast<unsigned long long>(st.st_size) == header.size && line.size() <= 8192) {
            const std::string again = path + ".again";
            const int out = ::open(again.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (out < 0 || ::write(out, line.data(), line.size()) != ssize_t(line.size()))
                std::abort();
            kvn::journal::CopyHeader reread;
            if (!kvn::journal::readHeader(out, &reread) || reread.device != header.device
                || reread.inode != header.inode || reread.size != header.size || reread.path != header.path
                || reread.bytes != line.size())
                std::abort();
            ::close(out);
            ::unlink(again.c_str());
        }
        // Put back only where the copy holds exactly what its header says.
        const std::string target = path + ".target";
        const int to = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (to < 0)
            std::abort();
        kvn::journal::FoundCopy copy;
        copy.path = path;
        copy.fd = fd;
        copy.header = header;
        const bool whole = size == header.bytes + header.size;
        const int error = kvn::journal::putBack(to, copy);
        if ((error == 0) != whole)
            std::abort();
        if (whole) {
            struct stat ts;
            if (::fstat(to, &ts) != 0 || static_cast<unsigned long long>(ts.st_size) != header.size)
                std::abort();
        }
        ::close(to);
        ::unlink(target.c_str());
    }
    ::close(fd);
    return 0;
}
