/*
 * Loads a set from a file or buffer and stores it in the 2.x, 3.0, 3.1 or 4.0 format. File loads
 * read the content into memory under a size limit and then run the same fallback or detection code
 * as buffer loads, so the two differ mainly in how errors are reported. File stores format the set
 * completely in memory before the file is replaced, so a set that cannot be formatted leaves the
 * file as it was. Failures travel as numeric codes, and the file functions add the path to codes
 * raised while parsing or formatting.
 */
#include "tavendra/ctavendrautil.h"

#include "calibdatabuffer.h"
#include "tavendra_internal.h"
#include "xmltext.h"

#include <kvn_common/fileread.h>
#include <kvn_common/filestore.h>

#include <algorithm>
#include <new>

using namespace tavendra;

const int32_t CTavendraUtil::maxTVDFileSize = 0x20000;
const int32_t CTavendraUtil::maxTVDFileSizeV3 = 0x400000;
const int32_t CTavendraUtil::maxTVDFileSizeV4 = 0x400000;

namespace {

[[noreturn]] void failWith(int32_t code, const char* path)
{
    throw makeFerrolynError(code, path);
}

// Runs f; every error is raised again with the given file name, exhausted
// memory as 101.
template <typename F>
auto withFile(const char* path, F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const FerrolynDLLError& e) {
        // Just the code of the caught error is carried over; the new error is built from it and
        // the path.
        failWith(e.code, path);
    } catch (const std::bad_alloc&) {
        failWith(101, path);
    }
}

// Counterpart of withFile for buffers: there is no path to add, so library errors pass through
// unchanged and exhausted memory alone is translated.
template <typename F>
auto withMemoryCode(F&& f) -> decltype(f())
{
    try {
        return f();
    } catch (const std::bad_alloc&) {
        fail(101);
    }
}

// Returns the format it was told to use, so a caller that tries both learns which parser
// succeeded.
bool parseOne(CTavendra& set, const char* buffer, unsigned int size, bool useV3)
{
    if (useV3)
        set.ParseBuffer_3_0(buffer, size);
    else
        set.ParseBuffer_2_x(buffer, size);
    return useV3;
}

// Tries the requested format first; code 205 alone leads to a second try with the other one. With
// useV3 and fallback set, a buffer the 3.0 parser refuses with 205 goes to the 2.x parser and the
// result is false. An error of the second try reaches the caller as it is.
bool loadWithFallback(CTavendra& set, const char* buffer, unsigned int size, bool fallback, bool useV3)
{
    try {
        return parseOne(set, buffer, size, useV3);
    } catch (const FerrolynDLLError& e) {
        if (!fallback || e.code != 205)
            throw;
    }
    return parseOne(set, buffer, size, !useV3);
}

// Finds the version by parsing: 3.0 goes first and its error code picks the next parser, 206 the
// 3.1 one and 205 the 2.x one. Any other code is raised again without a further try.
CTavendraUtil::Version detect(CTavendra& set, const char* buffer, unsigned int size)
{
    // Kept outside the handler so that the second parse runs after the first exception is finished
    // with.
    int32_t code;
    try {
        set.ParseBuffer_3_0(buffer, size);
        return {'3', '0'};
    } catch (const FerrolynDLLError& e) {
        code = e.code;
    }
    if (code == 206) {
        set.ParseBuffer_3_1(buffer, size);
        return {'3', '1'};
    }
    if (code == 205) {
        set.ParseBuffer_2_x(buffer, size);
        return {'2', 'x'};
    }
    fail(code);
}

// The largest file a set loads from: a V3 buffer behind the firmware-update
// header (a V4 archive is no larger). Anything larger is refused before it
// is read.
const std::size_t kMaxLoadFileSize = static_cast<std::size_t>(CTavendraUtil::maxTVDFileSizeV3) + kFuHeaderSize;

// A save of the file that a kill cut is undone before it is read (cut
// says so); one that cannot be is refused as a file that cannot be read,
// with the load warning naming the copy of its previous content.
void readSetFile(const char* path, std::string& content, kvn::CutSaveReport* cut = nullptr)
{
    // The read gets a report even when the caller wants none, because the warning for a kept cut
    // save is taken from it.
    kvn::CutSaveReport local;
    kvn::CutSaveReport& report = cut ? *cut : local;
    // Cleared before the read, so a warning left by an earlier load is not taken for one about
    // this file.
    clearLoadWarning();
    switch (kvn::readRegularFile(path, kMaxLoadFileSize, content, 0, &report)) {
    case kvn::FileReadResult::Ok:
        return;
    case kvn::FileReadResult::CutSaveKept:
        setLoadWarning(report.message());
        failWith(1, path);
    case kvn::FileReadResult::TooLarge:
        // A length no set has.
        failWith(203, path);
    case kvn::FileReadResult::OutOfMemory:
        failWith(101, path);
    default:
        failWith(1, path);
    }
}

// Runs the parse of what was read; what the read found of a cut save is
// said in the load warning also when the parse then refuses the file
// (which clears the warning as it starts).
template <typename Parse>
auto sayingCutSave(const kvn::CutSaveReport& cut, Parse&& parse) -> decltype(parse())
{
    if (cut.outcome == kvn::CutSaveReport::Outcome::None)
        return parse();
    try {
        // Held in a variable because the warning has to be added after the parse; parse must
        // therefore return a value.
        auto result = parse();
        addLoadWarning(cut.message());
        return result;
    } catch (...) {
        addLoadWarning(cut.message());
        throw;
    }
}

// 131072 bytes for major 2 and 4194304 for the others; major 4 shares the V3 limit, which equals
// its own constant.
uint32_t limitFor(char major)
{
    return major == '2' ? static_cast<uint32_t>(CTavendraUtil::maxTVDFileSize)
                        : static_cast<uint32_t>(CTavendraUtil::maxTVDFileSizeV3);
}

// The minor matters for major 3 alone: '2' and '4' are accepted with whatever minor comes along.
void checkVersion(char major, char minor)
{
    if (major != '2' && major != '3' && major != '4')
        fail(205);
    if (major == '3' && minor != '0' && minor != '1')
        fail(206);
}

// Expects a version that was checked before: a major other than 4 or 3 ends in the 2.x format, and
// a minor of 3 other than '0' in 3.1.
unsigned int formatInto(const CTavendra& set, char* buffer, unsigned int capacity, char major, char minor)
{
    if (major == '4')
        return set.FormatBuffer_4_0(buffer, capacity);
    if (major == '3')
        return minor == '0' ? set.FormatBuffer_3_0(buffer, capacity) : set.FormatBuffer_3_1(buffer, capacity);
    return set.FormatBuffer_2_x(buffer, capacity);
}

// Formats straight into the caller's memory and returns the byte count. The capacity is cut to the
// format's limit, so 10000000 bytes offered for major 3 count as 4194304.
unsigned int storeRaw(const CTavendra& set, char* buffer, unsigned int capacity, char major, char minor)
{
    if (!buffer)
        fail(203);
    checkVersion(major, minor);
    return formatInto(set, buffer, std::min<unsigned int>(capacity, limitFor(major)), major, minor);
}

// Grows the string to the format's limit, formats in place and cuts it to the bytes written. The
// major is checked before the resize because the limit depends on it.
void storeString(const CTavendra& set, std::string& buffer, char major, char minor)
{
    if (major != '2' && major != '3' && major != '4')
        fail(205);
    buffer.resize(limitFor(major));
    if (major == '3' && minor != '0' && minor != '1')
        fail(206);
    const unsigned int n = formatInto(set, &buffer[0], static_cast<unsigned int>(buffer.size()), major, minor);
    buffer.resize(n);
}

} // namespace

// ------------------------------------------------------------ files

// Bounded as a set file: no file this library reads or writes is larger.
void CTavendraUtil::ReadFile(const char* path, std::string& buffer)
{
    // Read into a local string and swapped at the end, so the caller's buffer keeps its content
    // when the read fails.
    std::string content;
    readSetFile(path, content);
    buffer.swap(content);
}

void CTavendraUtil::WriteFile(const char* path, const std::string& buffer)
{
    kvn::StoreFailure failure;
    if (kvn::replaceFileContent(path, buffer, &failure)) {
        setStoreRefusal(std::string());
        return;
    }
    // Building the message below can change errno, so it is saved here and put back before the
    // error is raised.
    const int error = errno;
    setStoreRefusal(std::string(path ? path : "") + " cannot be written: " + kvn::storeFailureCause(failure));
    errno = error;
    failWith(2, path);
}

bool CTavendraUtil::LoadTVDFromFile(CTavendra& set, const char* path, bool fallback, bool useV3)
{
    std::string content;
    kvn::CutSaveReport cut;
    readSetFile(path, content, &cut);
    // withFile runs inside sayingCutSave, so the warning is added after a parse error has already
    // been given its path. The size fits the cast because the read is bounded by kMaxLoadFileSize.
    return sayingCutSave(cut, [&] {
        return withFile(path, [&] {
            return loadWithFallback(set, content.data(), static_cast<unsigned int>(content.size()), fallback, useV3);
        });
    });
}

CTavendraUtil::Version CTavendraUtil::LoadTVDFromFile2(CTavendra& set, const char* path)
{
    std::string content;
    kvn::CutSaveReport cut;
    readSetFile(path, content, &cut);
    return sayingCutSave(cut, [&] {
        return withFile(path, [&] { return detect(set, content.data(), static_cast<unsigned int>(content.size())); });
    });
}

void CTavendraUtil::StoreTVDToFile(CTavendra& set, const char* path, bool useV3)
{
    // The flag reaches just two formats, 3.0 and 2.x; 3.1 and 4.0 need StoreTVDToFile2.
    StoreTVDToFile2(set, path, useV3 ? '3' : '2', useV3 ? '0' : 'x');
}

void CTavendraUtil::StoreTVDToFile2(CTavendra& set, const char* path, char major, char minor)
{
    // Cleared first, so that a set refused by the formatter does not leave the message of an
    // earlier store behind.
    setStoreRefusal(std::string());
    std::string bytes;
    try {
        storeString(set, bytes, major, minor);
    } catch (const FerrolynDLLError& e) {
        failWith(e.code, path);
    } catch (const std::bad_alloc&) {
        fail(101);
    }
    WriteFile(path, bytes);
}

// ------------------------------------------------------------ buffers

bool CTavendraUtil::LoadTVDFromBuffer(CTavendra& set, const char* buffer, unsigned int size, bool fallback,
                                      bool useV3)
{
    return withMemoryCode([&] { return loadWithFallback(set, buffer, size, fallback, useV3); });
}

bool CTavendraUtil::LoadTVDFromBuffer(CTavendra& set, const std::string& buffer, bool fallback, bool useV3)
{
    // The parsers take a 32-bit length; a longer string would be cut silently by the cast below.
    if (buffer.size() > 0xFFFFFFFFu)
        fail(203);
    return LoadTVDFromBuffer(set, buffer.data(), static_cast<unsigned int>(buffer.size()), fallback, useV3);
}

CTavendraUtil::Version CTavendraUtil::LoadTVDFromBuffer2(CTavendra& set, const char* buffer, unsigned int size)
{
    return withMemoryCode([&] { return detect(set, buffer, size); });
}

CTavendraUtil::Version CTavendraUtil::LoadTVDFromBuffer2(CTavendra& set, const std::string& buffer)
{
    // Same bound as in LoadTVDFromBuffer, again because of the cast to a 32-bit length.
    if (buffer.size() > 0xFFFFFFFFu)
        fail(203);
    return LoadTVDFromBuffer2(set, buffer.data(), static_cast<unsigned int>(buffer.size()));
}

void CTavendraUtil::StoreTVDToBuffer(const CTavendra& set, std::string& buffer, bool useV3)
{
    StoreTVDToBuffer2(set, buffer, useV3 ? '3' : '2', useV3 ? '0' : 'x');
}

unsigned int CTavendraUtil::StoreTVDToBuffer(const CTavendra& set, char* buffer, unsigned int capacity, bool useV3)
{
    return StoreTVDToBuffer2(set, buffer, capacity, useV3 ? '3' : '2', useV3 ? '0' : 'x');
}

void CTavendraUtil::StoreTVDToBuffer2(const CTavendra& set, std::string& buffer, char major, char minor)
{
    withMemoryCode([&] { storeString(set, buffer, major, minor); });
}

unsigned int CTavendraUtil::StoreTVDToBuffer2(const CTavendra& set, char* buffer, unsigned int capacity, char major,
                                              char minor)
{
    return withMemoryCode([&] { return storeRaw(set, buffer, capacity, major, minor); });
}
