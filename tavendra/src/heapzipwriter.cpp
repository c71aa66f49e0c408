#include "heapzipwriter.h"

#include "tavendra_internal.h"

#include <zip.h>

#include <ctime>

namespace tavendra {

HeapZipWriter::HeapZipWriter() = default;

HeapZipWriter::~HeapZipWriter()
{
    end();
}

void HeapZipWriter::end()
{
    if (m_archive) {
        zip_discard(m_archive);
        m_archive = nullptr;
    }
    if (m_source) {
        zip_source_free(m_source);
        m_source = nullptr;
    }
    m_data.clear();
}

void HeapZipWriter::init()
{
    end();
    zip_error_t error;
    zip_error_init(&error);
    m_source = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!m_source) {
        zip_error_fini(&error);
        fail(101);
    }
    m_archive = zip_open_from_source(m_source, ZIP_TRUNCATE, &error);
    zip_error_fini(&error);
    if (!m_archive) {
        end();
        fail(101);
    }
    // The archive must not free the source on close: its bytes are read back.
    zip_source_keep(m_source);
}

void HeapZipWriter::add(const std::string& name, const std::string& data)
{
    if (!m_archive)
        fail(101);
    m_data.push_back(data);
    const std::string& kept = m_data.back();
    zip_source_t* src = zip_source_buffer(m_archive, kept.data(), kept.size(), 0);
    if (!src) {
        end();
        fail(101);
    }
    const zip_int64_t index = zip_file_add(m_archive, name.c_str(), src, ZIP_FL_ENC_GUESS);
    if (index < 0) {
        zip_source_free(src);
        end();
        fail(101);
    }
    const zip_uint64_t i = static_cast<zip_uint64_t>(index);
    const bool tiny = kept.size() <= 3;
    if (zip_set_file_compression(m_archive, i, tiny ? ZIP_CM_STORE : ZIP_CM_DEFLATE, tiny ? 0 : 6) != 0
        || zip_file_set_mtime(m_archive, i, std::time(nullptr), 0) != 0) {
        end();
        fail(101);
    }
}

std::string HeapZipWriter::finalize()
{
    if (!m_archive)
        fail(101);
    if (zip_close(m_archive) != 0) {
        end();
        fail(101);
    }
    m_archive = nullptr;
    std::string bytes;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_source_open(m_source) != 0) {
        end();
        fail(101);
    }
    bool ok = zip_source_stat(m_source, &st) == 0 && (st.valid & ZIP_STAT_SIZE);
    if (ok) {
        bytes.resize(static_cast<size_t>(st.size));
        ok = zip_source_read(m_source, bytes.empty() ? nullptr : &bytes[0], st.size)
             == static_cast<zip_int64_t>(st.size);
    }
    zip_source_close(m_source);
    end();
    if (!ok)
        fail(101);
    return bytes;
}

} // namespace tavendra
