/*
 * Moves little-endian words and zero-padded strings between memory and a buffer through one
 * running position. Writes go through base and reads through cbase, and both are checked in 64
 * bits against the same limit before memory is touched.
 */
#include "buffercursor.h"

#include "tavendra_internal.h"

namespace tavendra {

void BufferCursor::PutBytes(const void* bytes, uint32_t n)
{
    if (uint64_t(position) + n > limit)
        fail(kErrWritePastEnd);
    // A zero count skips memcpy, which must not get a null pointer even for no bytes.
    if (n)
        std::memcpy(base + position, bytes, n);
    position += n;
}

void BufferCursor::PutWord(uint32_t v)
{
    char b[4];
    storeLE32(b, v);
    PutBytes(b, 4);
}

void BufferCursor::PutPaddedString(const std::string& s)
{
    // The reader ends a string at its first NUL: the rest would be lost.
    if (s.find('\0') != std::string::npos)
        fail(kErrContent);
    const uint64_t size = paddedSize(s.size());
    if (uint64_t(position) + size > limit)
        fail(kErrWritePastEnd);
    std::memcpy(base + position, s.data(), s.size());
    // At least one zero always follows the text: 5 characters take 8 bytes, and 4 also take 8.
    std::memset(base + position + s.size(), 0, size - s.size());
    position += static_cast<uint32_t>(size);
}

void BufferCursor::PutAt(uint32_t offset, const void* bytes, uint32_t n)
{
    if (uint64_t(offset) + n > limit)
        fail(kErrWritePastEnd);
    const uint32_t saved = position;
    position = offset;
    PutBytes(bytes, n);
    position = saved;
}

void BufferCursor::SeekTo(uint32_t offset)
{
    if (offset > limit)
        fail(kErrReadPastEnd);
    position = offset;
}

void BufferCursor::Require(uint64_t bytes) const
{
    // The first test keeps the subtraction from wrapping.
    if (position > limit || bytes > uint64_t(limit) - position)
        fail(kErrReadPastEnd);
}

uint32_t BufferCursor::GetWord()
{
    Require(4);
    const uint32_t v = loadLE32(cbase + position);
    position += 4;
    return v;
}

std::string BufferCursor::GetPaddedString()
{
    if (position >= limit)
        fail(kErrReadPastEnd);
    const char* start = cbase + position;
    const void* nul = std::memchr(start, 0, limit - position);
    if (!nul)
        fail(kErrReadPastEnd);
    const uint64_t len = static_cast<uint64_t>(static_cast<const char*>(nul) - start);
    // Rounds the buffer offset, not the length: from position 20, 5 characters lead to 28.
    const uint64_t next = ((uint64_t(position) + len) & ~uint64_t(3)) + 4;
    if (next > limit)
        fail(kErrReadPastEnd);
    std::string s(start, static_cast<size_t>(len));
    position = static_cast<uint32_t>(next);
    return s;
}

} // namespace tavendra
