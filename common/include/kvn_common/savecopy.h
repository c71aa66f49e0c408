// The copy of a file's old content that a save written into the file
// itself keeps while it writes, and the proof, from the file's own bytes,
// that the file is what a cut of that very save left.
//
// A copy is one header line and then the old bytes:
//   kvn-old-content 3 token=<32 hex> dev=<device> ino=<inode> size=<old bytes>
//   new=<new bytes> undo=<0|1> apart=<0|1> marked=<0|1> digests=<16 hex per
//   4 KiB block of the new content> path=<the file's absolute path>
// (one line; the path with "\" as "\\" and a line end as "\n"), so that by
// hand
//   tail -n +2 '<copy>' > '<file>'
// puts the old content back into the same file (its links stay). "undo=1"
// says a reader began to put the old content back; "apart=0" that every
// name of the file lay in its folder when the save began. The form before
// them ("kvn-old-content 2") is read as well. "marked=1" says the save
// marked the file: such a copy is somebody's old content only while a file
// carries that mark, or the file is still a cut of it (a copy of the file
// that dropped its attributes); copies made before the field say neither.
//
// The digests let a reader tell the new content's blocks from anything
// else without the new content itself: a save cut by a kill, or by a power
// loss that wrote pages out of order, leaves every block of the file the
// old content's or the new content's; a file that anyone wrote since does
// not, whatever its inode or length.
#ifndef KVN_COMMON_SAVECOPY_H
#define KVN_COMMON_SAVECOPY_H

#include "kvn_common/filestore_export.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/types.h>

namespace kvn {
namespace journal {

// The unit of the proof: the page a write reaches the disk in.
constexpr std::size_t kBlock = 4096;

// A 64-bit digest of one block, to tell the new content's blocks from any
// other bytes a file may hold (not against someone who crafts collisions:
// whoever could write such a file may write the file itself).
KVN_FILESTORE_API std::uint64_t blockDigest(const char* data, std::size_t size);
KVN_FILESTORE_API std::vector<std::uint64_t> blockDigests(const char* data, std::size_t size);

// Half of a write, rounded down to whole blocks, so that a write cut
// between its halves leaves whole blocks.
inline unsigned long long blockHalf(unsigned long long size)
{
    return (size / 2) / kBlock * kBlock;
}

struct CopyHeader {
    // Names the save: the same token stands in the file's mark.
    std::string token;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    // The old content's bytes, which follow the header.
    unsigned long long size = 0;
    // What the save writes: its length and a digest of each block.
    unsigned long long newSize = 0;
    std::vector<std::uint64_t> digests;
    // A reader began to put the old content back.
    bool undone = false;
    // A name of the file may lie outside its folder (unknown: true).
    bool apart = true;
    // The save marked the file: 1, 0, or -1 where the copy does not say.
    int marked = -1;
    // The file's absolute path when the save began.
    std::string path;
    // The header line's bytes, its line end included: where the old content starts.
    std::size_t bytes = 0;
    // Where the undo flag's digit stands (0: the header has none).
    std::size_t undoAt = 0;
    // Where the marked flag's digit stands (0: the header has none).
    std::size_t markedAt = 0;
};

KVN_FILESTORE_API std::string headerLine(const CopyHeader& h);

// The header of the copy open at fd; false for anything that is not one
// whole. Its length is bounded by the copy's own: a header that speaks of
// more digests than the copy holds bytes is none.
KVN_FILESTORE_API bool readHeader(int fd, CopyHeader* header);

// What the file is, against the save its copy speaks of.
enum class Proof {
    // The old content whole: the save never changed it, or was undone.
    OldWhole,
    // The new content whole: the save ended.
    NewWhole,
    // A cut of that save: every block the old content's or the new's.
    Cut,
    // Anything else: someone wrote the file since.
    Changed,
    // The file or the copy could not be read.
    Unreadable,
};

// The file open at fd (size its length) against the copy open at copyFd
// (h its header, whose old content is whole). A cut leaves a length the
// save passes through: the old one until the file is cut to the new one,
// in between while the new content grows past the old, the new one once
// cut. Each block then holds the new content's block (its digest), the
// old content's bytes, where the new content ends before the file is cut
// to it the new content's end and the old bytes after it, or, past the
// old end, room reserved that a power loss left unwritten (zeros).
KVN_FILESTORE_API Proof proveCut(int fd, unsigned long long size, int copyFd, const CopyHeader& h);

// Copies size bytes from one file at an offset to another at another, in
// pieces, only where the source holds data: a hole is left a hole in a new
// file (holesAreZero) and made one (or zeros) in a file written over. 0 or
// the error.
KVN_FILESTORE_API int copyData(int from, unsigned long long fromAt, int to, unsigned long long toAt,
                               unsigned long long size, bool holesAreZero);

// Puts a file's mode back after a write that cleared its set-id bits,
// where the writer may (root, the owner).
KVN_FILESTORE_API void keepMode(int fd, mode_t mode);

// Writes the old content a whole copy holds back into the file open at fd;
// 0 or the error (EBADMSG: the copy is not as long as its header says).
// Whole blocks first, in halves; then the old content's last, partial block
// in one write, filled with zeros to the block's end where the file reaches
// past it: a cut at any point leaves blocks a later reader still tells as
// the old content's, the new content's or room.
KVN_FILESTORE_API int putBack(int fd, int copyFd, const CopyHeader& h);

} // namespace journal
} // namespace kvn

#endif
