// ZIP archive built in memory: each member is deflated (libdeflate) straight
// into the archive's one buffer, so no member is copied or compressed twice.
#ifndef TAVENDRA_HEAPZIPWRITER_H
#define TAVENDRA_HEAPZIPWRITER_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct libdeflate_compressor;

namespace tavendra {

class HeapZipWriter {
public:
    HeapZipWriter();
    virtual ~HeapZipWriter();
    HeapZipWriter(const HeapZipWriter&) = delete;
    HeapZipWriter& operator=(const HeapZipWriter&) = delete;

    // Starts an empty archive with room for initialSize bytes; failures
    // are 101.
    void init(std::size_t initialSize = 0);
    // Adds a member (deflate level 6; members of up to 3 bytes are stored),
    // dated with the local time of the call.
    void add(const std::string& name, const std::string& data);
    // Closes the archive and returns its bytes.
    std::string finalize();

private:
    struct Member {
        std::string name;
        uint16_t versionNeeded;
        uint16_t method;
        uint16_t dosTime;
        uint16_t dosDate;
        uint32_t crc;
        uint32_t compressedSize;
        uint32_t size;
        uint32_t offset;
    };

    void end();
    void deflateInto(const std::string& data);

    // One compressor for all members: a fresh one per member allocates
    // (and faults in) several hundred KB each time.
    struct CompressorFree {
        void operator()(libdeflate_compressor* c) const;
    };
    std::unique_ptr<libdeflate_compressor, CompressorFree> m_compressor;
    bool m_open = false;
    std::string m_archive;
    std::vector<Member> m_members;
};

} // namespace tavendra

#endif
