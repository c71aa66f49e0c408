// The copy of a file's old content, which a reader finds through a file's
// mark or under a file's copy name and judges before it puts content back: any bytes
// there are parsed without a fault, what parses writes back to the same
// header, a copy whose length does not match its header is never put back,
// and the proof that judges a file against it takes any header and file
// without a fault, and finds a file that holds the old content whole to be
// no cut.
#include <kvn_common/fuzz_input_file.h>
#include <kvn_common/savecopy.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kvn::journal;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = kvn::writeFuzzInputFile(data, size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        std::abort();
    CopyHeader header;
    if (readHeader(fd, &header)) {
        // The header as the writer would write it again reads the same.
        const std::string line = headerLine(header);
        const std::string again = path + ".again";
        const int out = ::open(again.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out < 0 || ::write(out, line.data(), line.size()) != ssize_t(line.size()))
            std::abort();
        CopyHeader reread;
        if (!readHeader(out, &reread) || reread.token != header.token || reread.device != header.device
            || reread.inode != header.inode || reread.size != header.size || reread.newSize != header.newSize
            || reread.digests != header.digests || reread.undone != header.undone || reread.apart != header.apart
            || reread.path != header.path || reread.bytes != line.size())
            std::abort();
        ::close(out);
        ::unlink(again.c_str());

        // The input itself judged as a file against its own copy: no fault.
        (void)proveCut(fd, size, fd, header);

        // Put back only where the copy holds exactly what its header says;
        // the file put back is then the old content whole.
        const std::string target = path + ".target";
        const int to = ::open(target.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (to < 0)
            std::abort();
        const bool whole = size == header.bytes + header.size;
        const int error = putBack(to, fd, header);
        if ((error == 0) != whole)
            std::abort();
        if (whole) {
            struct stat ts;
            if (::fstat(to, &ts) != 0 || static_cast<unsigned long long>(ts.st_size) != header.size)
                std::abort();
            const Proof proof = proveCut(to, header.size, fd, header);
            if (proof != Proof::OldWhole && proof != Proof::NewWhole)
                std::abort();
        }
        ::close(to);
        ::unlink(target.c_str());
    }
    ::close(fd);
    return 0;
}
