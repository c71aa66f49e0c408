// ZIP archive built in memory (libzip behind a small interface).
#ifndef TAVENDRA_HEAPZIPWRITER_H
#define TAVENDRA_HEAPZIPWRITER_H

#include <list>
#include <string>

struct zip;
struct zip_source;

namespace tavendra {

class HeapZipWriter {
public:
    HeapZipWriter();
    virtual ~HeapZipWriter();
    HeapZipWriter(const HeapZipWriter&) = delete;
    HeapZipWriter& operator=(const HeapZipWriter&) = delete;

    // Starts an empty archive; failures are 101.
    void init();
    // Adds a member (deflate level 6; members of up to 3 bytes are stored).
    void add(const std::string& name, const std::string& data);
    // Closes the archive and returns its bytes.
    std::string finalize();

private:
    void end();

    zip_source* m_source = nullptr;
    zip* m_archive = nullptr;
    std::list<std::string> m_data;   // member bytes live until the archive is closed
};

} // namespace tavendra

#endif
