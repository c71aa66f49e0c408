// Transparent huge pages for large buffers that are about to be filled.
#ifndef KVN_COMMON_HUGEPAGES_H
#define KVN_COMMON_HUGEPAGES_H

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kvn {

// Asks the kernel to back the whole 2 MiB pages inside [data, data + bytes)
// with huge pages. Fresh memory faults in one page at a time on its first
// touch, and on virtual machines a fault can cost more than the work that
// writes the page; a huge page takes one fault for 512 of them. Only a hint:
// buffers below a few MiB, and systems without the advice, are left alone.
// Call it before the memory is first written.
inline void adviseHugePages(const void* data, std::size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
    if (!data || bytes < 4 * kHugePage)
        return;
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kHugePage - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace kvn

#endif
