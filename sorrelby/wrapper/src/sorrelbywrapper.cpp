/*
 * Implements the C interface over the two measurement file classes, one per family. Exported
 * functions other than LastRefusal open an ExportCall, which empties the thread's refusal text,
 * finds the object in its family's handle table and keeps it alive until the function returns. The
 * lambda passed to call or countOf then checks the arguments, converts texts and points and calls
 * the class; failures go back as an error record or as -1. A new handle has no document, so
 * CreateFromScratch or LoadFromFile must succeed before the other calls on it work. Templates hold
 * the logic, and macros generate the functions that both families share.
 */
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include "sorrelbywrapper/sorrelbywrapper.h"

#include <kvn_common/xmlcheck.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace {

using Ftl = CXMLFreqTempLevelMeasDataFile;
using Refl = CXMLReflectionMeasDataFile;

// Callers step through arrays of these structs with their own compiled layout, so the size is part
// of the binary interface: 4 doubles of 8 bytes make 32.
static_assert(sizeof(XMLFreqTempLevelCalPoint) == 32, "the C point is four doubles");
static_assert(sizeof(XMLReflectionCalPoint) == 24, "the C point is three doubles");

// Also the answer for a handle the table does not hold: call returns it without running the
// operation.
constexpr FerrolynDLLError kOk = {FERROLYN_OK, nullptr};
// Returned from the lambdas, not thrown. It has the same type as kOk, so a lambda with both
// returns still deduces a single return type.
constexpr FerrolynDLLError kBadArgument = {FERROLYN_ERR_MISSING_ARGUMENT, nullptr};

// What a handle names: the object and whether it holds a document yet.
template <class T>
struct Held {
    T object;
    // Set only after CreateFromScratch or LoadFromFile has returned normally, and never cleared
    // again: a load that throws leaves the flag as it was.
    bool hasDocument = false;
};

// The live handles of one family, by serial number. Handles are never
// addresses: a serial is never handed out twice, so a deleted handle can
// never name a later object, and one lock guards the table so that
// threads with handles of their own never meet. A call holds its object
// (shared), so even a Delete from another thread cannot free it under
// the call.
template <class T>
struct HandleTable {
    // Guards the map only, not the objects in it; calls on the same handle are not serialised
    // here.
    std::mutex lock;
    std::map<std::uintptr_t, std::shared_ptr<Held<T>>> live;
};

// Each family gets its own instance, so a handle of the other family is simply not found. The
// static is built on first use, and the language guarantees a single initialisation even when
// several threads arrive together.
template <class T>
HandleTable<T>& handleTable()
{
    static HandleTable<T> table;
    return table;
}

// One counter for both families: a handle of one is never one of the other.
std::uintptr_t nextSerial()
{
    // Atomic because newHandle draws the serial before it takes a table lock, and the two families
    // have separate locks anyway. The first serial is (1 << 1) | 1 = 3, the next 5; the low bit is
    // set each time, so 0 never comes out and a null handle is never found.
    static std::atomic<std::uintptr_t> last{0};
    // Odd values: never the address of an object a caller might pass.
    return (++last << 1) | 1u;
}

// The text LastRefusal gives for a refusal whose code the class library
// gave no cause for.
const char* causeOf(int32_t code)
{
    // The results are string literals, so they need no owner, and the default branch keeps the
    // result from ever being null.
    switch (code) {
    case FERROLYN_ERR_FILE_READ:
        return "cannot be opened for reading";
    case FERROLYN_ERR_FILE_WRITE:
        return "cannot be written";
    case FERROLYN_ERR_OUT_OF_MEMORY:
        return "out of memory";
    case FERROLYN_ERR_MISSING_ARGUMENT:
        return "a pointer argument is null, or a size or count negative";
    // The text stays broad because call also reports exceptions of unknown type under this code.
    case 107:
        return "the document lacks the element asked for, or holds what cannot be read or stored";
    default:
        return "refused by the class library";
    }
}

// The door of every exported function but LastRefusal: it empties this
// thread's refusal text, looks the handle up under the table's lock and
// keeps its object alive for the call. A refusal that the class library
// left without a cause gets the cause of its code.
template <class T>
class ExportCall
{
public:
    // A handle that is not in the table leaves m_held empty, which the callers test through
    // held(). The lock covers only the look-up and the copy of the shared pointer, so a long load
    // on one handle does not hold up look-ups of others.
    explicit ExportCall(void* handle)
    {
        // Done before the look-up, so that a call with an unknown handle does not leave the text
        // of an earlier call standing.
        CXMLFile::SetLastRefusal("");
        HandleTable<T>& table = handleTable<T>();
        std::lock_guard<std::mutex> guard(table.lock);
        auto it = table.live.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != table.live.end())
            m_held = it->second;
    }
    // For New and AutoDelete, which take no handle.
    ExportCall() { CXMLFile::SetLastRefusal(""); }

    // Null when the handle named no live object; otherwise valid for as long as this door exists.
    Held<T>* held() const { return m_held.get(); }

    // Hands e back unchanged, so any result can be passed through it, kOk included. On a failure
    // the text is picked in this order: the cause given here, a text already set during this call,
    // the general cause of the code.
    static FerrolynDLLError refused(FerrolynDLLError e, const char* cause = nullptr)
    {
        // The constructor emptied the text, so one that is present now stems from this call and is
        // more exact than causeOf. toCaller and getDeviceList rely on it being kept.
        if (e.code != FERROLYN_OK && (cause || !*CXMLFile::LastRefusal()))
            CXMLFile::SetLastRefusal(cause ? cause : causeOf(e.code));
        return e;
    }

private:
    // A second owner beside the table entry; erasing that entry during the call therefore does not
    // destroy the object.
    std::shared_ptr<Held<T>> m_held;
};

constexpr const char* kNoDocument = "no document: CreateFromScratch or LoadFromFile comes first";

// Runs op on the handle's object; no exception leaves the interface. A
// handle without a document refuses everything but the calls that make one.
template <class T, class Op>
FerrolynDLLError call(void* handle, Op&& op, bool needsDocument = true)
{
    // Must be a named local: a temporary would release its hold on the object before op runs.
    ExportCall<T> door(handle);
    Held<T>* held = door.held();
    if (!held)
        return kOk;
    // Tested before op sees its arguments, so a missing document wins over a bad argument:
    // SetSensorName with a null text on a fresh handle gives 107, not 104.
    if (needsDocument && !held->hasDocument)
        return door.refused(makeFerrolynError(107), kNoDocument);
    // An exception must not unwind into a C caller, so whatever op throws becomes an error record
    // here.
    try {
        // Operations that have to set hasDocument take the whole Held, the others just the object.
        // The choice is made at compile time from what op accepts, so a lambda has to name its
        // parameter type: one taking auto& would be treated as the Held kind.
        if constexpr (std::is_invocable_v<Op&, Held<T>&>)
            return door.refused(op(*held));
        else
            return door.refused(op(held->object));
    } catch (const FerrolynDLLError& e) {
        // A thrown record goes out with its own code and file name.
        return door.refused(e);
    } catch (const std::bad_alloc&) {
        return door.refused(makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY));
    } catch (...) {
        return door.refused(makeFerrolynError(107));
    }
}

// The counterpart of call for getters that return a plain number. With no error record to hand
// back, -1 stands for every failure and the refusal text alone tells the cause; for an unknown
// handle that text is empty.
template <class T, class Op>
int32_t countOf(void* handle, Op&& op)
{
    ExportCall<T> door(handle);
    Held<T>* held = door.held();
    if (!held)
        return -1;
    if (!held->hasDocument) {
        door.refused(makeFerrolynError(107), kNoDocument);
        return -1;
    }
    try {
        return op(held->object);
    } catch (const FerrolynDLLError& e) {
        // The record returned by refused is dropped; the call is made only so that a refusal text
        // is set. Control then falls through to the final -1.
        door.refused(e);
    } catch (...) {
        door.refused(makeFerrolynError(107));
    }
    return -1;
}

// Creates an object without a document and enters it under a fresh serial. Anything thrown on the
// way gives null, which is never a valid handle, so the caller can test for it.
template <class T>
void* newHandle()
{
    ExportCall<T> door;
    try {
        // Built before the lock is taken, so the object's constructor does not hold up look-ups by
        // other threads.
        auto held = std::make_shared<Held<T>>();
        const std::uintptr_t serial = nextSerial();
        HandleTable<T>& table = handleTable<T>();
        std::lock_guard<std::mutex> guard(table.lock);
        // If this throws, the shared pointer frees the object and the serial stays unused, which
        // does no harm as serials need not be consecutive.
        table.live.emplace(serial, std::move(held));
        // The serial is a pointer in type only; it must not be dereferenced.
        return reinterpret_cast<void*>(serial);
    } catch (...) {
        door.refused(makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY));
        return nullptr;
    }
}

// Takes the entry out of the table. A second Delete with the same handle finds nothing and returns
// without a refusal text.
template <class T>
void deleteHandle(void* handle)
{
    ExportCall<T> door(handle);
    if (!door.held())
        return;
    HandleTable<T>& table = handleTable<T>();
    std::shared_ptr<Held<T>> doomed;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        // Looked up again because the lock was free after the door's look-up, and another thread
        // may have removed the entry in between.
        auto it = table.live.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it == table.live.end())
            return;
        // Moving the owner out before the erase keeps the object's destructor out of the locked
        // block.
        doomed = std::move(it->second);
        table.live.erase(it);
    }
    // The object goes with the door's hold, outside the lock.
}

// Swaps the whole table into a local map, so the lock is held for the swap and not while the
// objects are destroyed. An object still used by a running call lives until that call ends. The
// other family's table is not touched.
template <class T>
void deleteAll()
{
    ExportCall<T> door;
    HandleTable<T>& table = handleTable<T>();
    std::map<std::uintptr_t, std::shared_ptr<Held<T>>> doomed;
    {
        std::lock_guard<std::mutex> guard(table.lock);
        doomed.swap(table.live);
    }
}

// The file operations report the caller's path with every code.
template <class T, class Op>
FerrolynDLLError fileCall(void* handle, const char* path, bool needsDocument, Op&& op)
{
    // The path is checked inside the lambda, so an unknown handle still answers kOk even when the
    // path is null.
    FerrolynDLLError e = call<T>(
        handle,
        [&](Held<T>& held) {
            if (!path)
                return kBadArgument;
            // op returns nothing and reports failure by throwing, so getting past this line means
            // success.
            op(held);
            return kOk;
        },
        needsDocument);
    // Replaces any file name the record carried, so the pointer handed back is the caller's own
    // string. This also covers the refusal made before op runs: StoreToFile on a fresh handle
    // gives {107, path}.
    if (e.code != FERROLYN_OK && path)
        e.file = path;
    return e;
}

// Writes all 64 bytes, so the buffer must be that large and no old content remains behind the
// text. "AB" becomes 2 characters and 62 NULs. Of a text with 70 characters the first loop copies
// 64, and the last line turns the 64th into a NUL, which leaves 63.
void copyText(const std::string& text, char* buffer)
{
    // At most SORRELBY_TEXT_SIZE bytes, NUL padded, the last always NUL.
    std::size_t i = 0;
    for (; i < SORRELBY_TEXT_SIZE && i < text.size() && text[i] != '\0'; ++i)
        buffer[i] = text[i];
    for (; i < SORRELBY_TEXT_SIZE; ++i)
        buffer[i] = '\0';
    buffer[SORRELBY_TEXT_SIZE - 1] = '\0';
}

// The count pointer is tested before it is read. A capacity of 0 permits a null array; the getter
// then copies nothing and sets *count to 0, not to the number available.
bool validOutputArray(const void* array, const int32_t* count)
{
    return count && *count >= 0 && (array || *count == 0);
}

// A null array passes only as an empty list. The functions that append a single name or point send
// n = -1 for a null pointer, so that this test refuses it.
bool validInputArray(const void* array, int32_t n)
{
    return n >= 0 && (array || n == 0);
}

// Call it only after validOutputArray has passed: the cast would turn a negative capacity into a
// huge one. Ten values with capacity 4 give 4, three values with capacity 4 give 3.
template <class V>
std::size_t copyCount(const std::vector<V>& values, const int32_t* capacity)
{
    return std::min(values.size(), static_cast<std::size_t>(*capacity));
}

// Texts cross the interface in ISO-8859-1, the encoding of a calibration
// data set, whatever the encoding of the file behind the handle.
std::string fromCaller(const CXMLFile& file, const char* text)
{
    // The text must not be null here; setText and appendDeviceVector test that first.
    std::string out(text);
    if (!file.HoldsUtf8Texts())
        return out;
    std::string utf8;
    // An eighth more is only an estimate; the string grows by itself when more letters need two
    // bytes.
    utf8.reserve(out.size() + out.size() / 8);
    for (const char ch : out) {
        // Plain char may be signed, in which case 0xE9 would be negative and pass the test below
        // as ASCII.
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            utf8 += ch;
        } else {
            // ISO-8859-1 values equal their Unicode code points, so 0x80 to 0xFF fit in two bytes.
            // For 0xE9 the first is 0xC0 | 3 = 0xC3 and the second 0x80 | 0x29 = 0xA9.
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// {107, path} for a text without an ISO-8859-1 form.
std::string toCaller(const CXMLFile& file, std::string text)
{
    // The conversion works in place on this function's own copy. Texts of a file that does not
    // hold UTF-8 pass through unchanged.
    if (file.HoldsUtf8Texts() && !kvn::utf8ToLatin1(text)) {
        // Set before the throw, so that refused finds a text and does not put the general cause of
        // 107 in its place.
        CXMLFile::SetLastRefusal(kvn::xmlFaultText(kvn::XmlFault::NoLatin1Form));
        throw makeFerrolynError(107, file.GetFileName());
    }
    return text;
}

// The setter is a member function pointer, so this one body serves all text fields of both
// families.
template <class T, class Setter>
FerrolynDLLError setText(void* handle, const char* text, Setter setter)
{
    return call<T>(handle, [&](T& object) {
        if (!text)
            return kBadArgument;
        (object.*setter)(fromCaller(object, text));
        return kOk;
    });
}

template <class T, class Getter>
FerrolynDLLError getText(void* handle, char* buffer, Getter getter)
{
    return call<T>(handle, [&](T& object) {
        if (!buffer)
            return kBadArgument;
        // Conversion comes first, so a text that cannot be converted throws while the buffer is
        // still untouched. The cut to 63 then counts ISO-8859-1 characters and cannot split a
        // UTF-8 sequence.
        copyText(toCaller(object, (object.*getter)()), buffer);
        return kOk;
    });
}

template <class T>
FerrolynDLLError appendDeviceVector(void* handle, const char* const* names, int32_t n)
{
    return call<T>(handle, [&](T& object) {
        // The order matters: any_of may run only once the array and its length are known to be
        // valid. A single null name refuses the whole list before anything is appended.
        if (!validInputArray(names, n) || std::any_of(names, names + n, [](const char* s) { return !s; }))
            return kBadArgument;
        std::vector<std::string> texts;
        for (int32_t i = 0; i < n; ++i)
            texts.push_back(fromCaller(object, names[i]));
        object.AppendDeviceVector(texts);
        return kOk;
    });
}

template <class T>
FerrolynDLLError getDeviceList(void* handle, char** buffers, int32_t* count)
{
    return call<T>(handle, [&](T& object) {
        if (!validOutputArray(buffers, count))
            return kBadArgument;
        // A local copy, because the names are converted and emptied in place below without
        // changing the document.
        std::vector<std::string> names = object.GetDeviceList();
        const std::size_t n = copyCount(names, count);
        // Only the first n buffers are examined, so entries beyond the number of names may be
        // null. The test precedes every write, so a refusal leaves the buffers and *count as they
        // were.
        if (std::any_of(buffers, buffers + n, [](const char* b) { return !b; }))
            return kBadArgument;
        // One name without an ISO-8859-1 form costs only that name: it is
        // handed out empty, and the refusal says which it was.
        std::string refused;
        // Runs over the names that will be handed out, so one beyond the caller's capacity is
        // neither converted nor reported.
        for (std::size_t i = 0; i < n; ++i) {
            if (!object.HoldsUtf8Texts() || kvn::utf8ToLatin1(names[i]))
                continue;
            names[i].clear();
            // Positions count from 1: if the second and fifth names are refused, this collects "2,
            // 5".
            refused += (refused.empty() ? "" : ", ") + std::to_string(i + 1);
        }
        for (std::size_t i = 0; i < n; ++i)
            copyText(names[i], buffers[i]);
        *count = static_cast<int32_t>(n);
        // Starts from an empty text, so that a complete success leaves none behind.
        CXMLFile::SetLastRefusal("");
        if (refused.empty())
            return kOk;
        // A comma occurs only between two positions: "2" leads to "Device name 2 refused: ", while
        // "2, 5" leads to "Device names 2, 5 refused: ".
        const bool several = refused.find(',') != std::string::npos;
        refused = (several ? "Device names " : "Device name ") + refused + " refused: "
                + kvn::xmlFaultText(kvn::XmlFault::NoLatin1Form);
        CXMLFile::SetLastRefusal(refused.c_str());
        // The caller gets this error together with filled buffers and an updated *count. The text
        // set just above survives, since refused keeps one that is already there.
        return makeFerrolynError(107, object.GetFileName());
    });
}

// Wraps the value in a vector of one, so a single append takes the same path through the class as
// the Vector function.
template <class T, class Append>
FerrolynDLLError appendNumber(void* handle, double value, Append append)
{
    return call<T>(handle, [&](T& object) {
        (object.*append)(std::vector<double>{value});
        return kOk;
    });
}

template <class T, class Append>
FerrolynDLLError appendNumbers(void* handle, const double* values, int32_t n, Append append)
{
    return call<T>(handle, [&](T& object) {
        // Has to come before the vector is built, as values + n is a valid range only for a
        // checked n.
        if (!validInputArray(values, n))
            return kBadArgument;
        (object.*append)(std::vector<double>(values, values + n));
        return kOk;
    });
}

template <class T, class Get>
FerrolynDLLError getNumbers(void* handle, double* values, int32_t* count, Get get)
{
    return call<T>(handle, [&](T& object) {
        if (!validOutputArray(values, count))
            return kBadArgument;
        const std::vector<double> all = (object.*get)();
        // *count is read here as the capacity, before it is overwritten with the number copied.
        const std::size_t n = copyCount(all, count);
        std::copy_n(all.begin(), n, values);
        *count = static_cast<int32_t>(n);
        return kOk;
    });
}

// Takes any callable, not a member pointer, so that GetDUTTemp can bring its three indices along.
// If get throws, *value keeps its old content.
template <class T, class Get>
FerrolynDLLError getNumber(void* handle, double* value, Get get)
{
    return call<T>(handle, [&](T& object) {
        if (!value)
            return kBadArgument;
        *value = get(object);
        return kOk;
    });
}

// The fields are matched by position, so their order here must follow that of CalPoint. Overloads
// for both families let pointVector and copyPoints be written once.
Ftl::CalPoint toClass(const XMLFreqTempLevelCalPoint& p)
{
    return {p.power, p.level, p.unc, p.temp};
}

Refl::CalPoint toClass(const XMLReflectionCalPoint& p)
{
    return {p.real, p.imag, p.unc};
}

// The way back, chosen by the class's point type; the same rule of order applies.
XMLFreqTempLevelCalPoint toC(const Ftl::CalPoint& p)
{
    return {p.power, p.level, p.unc, p.temp};
}

XMLReflectionCalPoint toC(const Refl::CalPoint& p)
{
    return {p.real, p.imag, p.unc};
}

template <class CPoint>
auto pointVector(const CPoint* points, int32_t n)
{
    // The overload of toClass for this C point decides the element type. The expression inside
    // decltype is not evaluated, so a null array with n = 0 is not read.
    std::vector<decltype(toClass(*points))> v;
    // n must have passed validInputArray: a negative one would become a huge size in this cast.
    v.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v.push_back(toClass(points[i]));
    return v;
}

// Needs arguments that validOutputArray has accepted. *count goes in as the capacity and comes out
// as the number copied, so a smaller capacity cuts the list without an error.
template <class ClassPoint, class CPoint>
void copyPoints(const std::vector<ClassPoint>& all, CPoint* points, int32_t* count)
{
    const std::size_t n = copyCount(all, count);
    for (std::size_t i = 0; i < n; ++i)
        points[i] = toC(all[i]);
    *count = static_cast<int32_t>(n);
}

} // namespace

// Both families share every operation of the common part.
#define SORRELBY_TEXT_FIELD(Prefix, Class, Field)                                                       \
    FerrolynDLLError Prefix##_Set##Field(XMLMeasDataFileHandle h, const char* text)                     \
    {                                                                                                   \
        return setText<Class>(h, text, &Class::Set##Field);                                             \
    }                                                                                                   \
    FerrolynDLLError Prefix##_Get##Field(XMLMeasDataFileHandle h, char* buffer)                         \
    {                                                                                                   \
        return getText<Class>(h, buffer, &Class::Get##Field);                                           \
    }

// Generates the functions both families have, with Prefix forming the names and Class choosing the
// template instance. The false given to call and fileCall lets CreateFromScratch and LoadFromFile
// run on a fresh handle; hasDocument is set after the class call, so a throw skips it.
// AppendDevice passes its parameter's address as a list of one, and a null name goes along with n
// = -1.
#define SORRELBY_COMMON_PART(Prefix, Class)                                                             \
    XMLMeasDataFileHandle Prefix##_New(void) { return newHandle<Class>(); }                             \
    void Prefix##_Delete(XMLMeasDataFileHandle h) { deleteHandle<Class>(h); }                           \
    void Prefix##_AutoDelete(void) { deleteAll<Class>(); }                                              \
    FerrolynDLLError Prefix##_CreateFromScratch(XMLMeasDataFileHandle h)                                \
    {                                                                                                   \
        return call<Class>(                                                                             \
            h,                                                                                          \
            [](Held<Class>& held) {                                                                     \
                held.object.CreateFromScratch();                                                        \
                held.hasDocument = true;                                                                \
                return kOk;                                                                             \
            },                                                                                          \
            false);                                                                                     \
    }                                                                                                   \
    FerrolynDLLError Prefix##_LoadFromFile(XMLMeasDataFileHandle h, const char* path)                   \
    {                                                                                                   \
        return fileCall<Class>(h, path, false, [&](Held<Class>& held) {                                 \
            held.object.LoadFromFile(path);                                                             \
            held.hasDocument = true;                                                                    \
        });                                                                                             \
    }                                                                                                   \
    FerrolynDLLError Prefix##_StoreToFile(XMLMeasDataFileHandle h, const char* path)                    \
    {                                                                                                   \
        return fileCall<Class>(h, path, true, [&](Held<Class>& held) { held.object.StoreToFile(path); }); \
    }                                                                                                   \
    SORRELBY_TEXT_FIELD(Prefix, Class, SensorName)                                                      \
    SORRELBY_TEXT_FIELD(Prefix, Class, StockNumber)                                                     \
    SORRELBY_TEXT_FIELD(Prefix, Class, SerialNumber)                                                    \
    SORRELBY_TEXT_FIELD(Prefix, Class, SerialNumberInternal)                                            \
    SORRELBY_TEXT_FIELD(Prefix, Class, CalDate)                                                         \
    SORRELBY_TEXT_FIELD(Prefix, Class, CalLab)                                                          \
    SORRELBY_TEXT_FIELD(Prefix, Class, CalEng)                                                          \
    SORRELBY_TEXT_FIELD(Prefix, Class, Temperature)                                                     \
    SORRELBY_TEXT_FIELD(Prefix, Class, Humidity)                                                        \
    FerrolynDLLError Prefix##_AppendDevice(XMLMeasDataFileHandle h, const char* name)                   \
    {                                                                                                   \
        return appendDeviceVector<Class>(h, &name, name ? 1 : -1);                                      \
    }                                                                                                   \
    FerrolynDLLError Prefix##_AppendDeviceVector(XMLMeasDataFileHandle h, const char* const* names,     \
                                                 int32_t n)                                             \
    {                                                                                                   \
        return appendDeviceVector<Class>(h, names, n);                                                  \
    }                                                                                                   \
    FerrolynDLLError Prefix##_GetDeviceList(XMLMeasDataFileHandle h, char** buffers, int32_t* count)    \
    {                                                                                                   \
        return getDeviceList<Class>(h, buffers, count);                                                 \
    }

// Plural is a separate argument for the getter's name: Freq and Freqs give AppendCalFreq,
// AppendCalFreqVector and GetCalFreqs.
#define SORRELBY_NUMBER_LIST(Prefix, Class, Name, Plural)                                               \
    FerrolynDLLError Prefix##_AppendCal##Name(XMLMeasDataFileHandle h, double value)                    \
    {                                                                                                   \
        return appendNumber<Class>(h, value, &Class::AppendCal##Name##Vector);                          \
    }                                                                                                   \
    FerrolynDLLError Prefix##_AppendCal##Name##Vector(XMLMeasDataFileHandle h, const double* values,    \
                                                      int32_t n)                                        \
    {                                                                                                   \
        return appendNumbers<Class>(h, values, n, &Class::AppendCal##Name##Vector);                     \
    }                                                                                                   \
    FerrolynDLLError Prefix##_GetCal##Plural(XMLMeasDataFileHandle h, double* values, int32_t* count)   \
    {                                                                                                   \
        return getNumbers<Class>(h, values, count, &Class::GetCal##Plural);                             \
    }

extern "C" {

// Expanded inside extern "C", so the generated functions get the C linkage their declarations
// promise. The families differ in their number lists: both have frequencies, Ftl adds temperatures
// and levels, Refl adds powers.
SORRELBY_COMMON_PART(XMLFreqTempLevelMeasDataFile, Ftl)
SORRELBY_NUMBER_LIST(XMLFreqTempLevelMeasDataFile, Ftl, Freq, Freqs)
SORRELBY_NUMBER_LIST(XMLFreqTempLevelMeasDataFile, Ftl, Temp, Temps)
SORRELBY_NUMBER_LIST(XMLFreqTempLevelMeasDataFile, Ftl, Level, Levels)

SORRELBY_COMMON_PART(XMLReflectionMeasDataFile, Refl)
SORRELBY_NUMBER_LIST(XMLReflectionMeasDataFile, Refl, Freq, Freqs)
SORRELBY_NUMBER_LIST(XMLReflectionMeasDataFile, Refl, Power, Powers)

FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetRefFreq(XMLMeasDataFileHandle h, double value)
{
    return call<Ftl>(h, [&](Ftl& o) {
        o.SetRefFreq(value);
        return kOk;
    });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetRefTemp(XMLMeasDataFileHandle h, double value)
{
    return call<Ftl>(h, [&](Ftl& o) {
        o.SetRefTemp(value);
        return kOk;
    });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetRefFreq(XMLMeasDataFileHandle h, double* value)
{
    return getNumber<Ftl>(h, value, [](Ftl& o) { return o.GetRefFreq(); });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetRefTemp(XMLMeasDataFileHandle h, double* value)
{
    return getNumber<Ftl>(h, value, [](Ftl& o) { return o.GetRefTemp(); });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetSliceDimension(XMLMeasDataFileHandle h, int32_t freqCount,
                                                                int32_t tempCount, int32_t channelCount)
{
    return call<Ftl>(h, [&](Ftl& o) {
        // Zero passes; a negative size is refused before the class is called, so the document
        // stays as it was.
        if (freqCount < 0 || tempCount < 0 || channelCount < 0)
            return kBadArgument;
        o.SetSliceDimension(freqCount, tempCount, channelCount);
        return kOk;
    });
}

int32_t XMLFreqTempLevelMeasDataFile_GetFreqSliceCount(XMLMeasDataFileHandle h)
{
    return countOf<Ftl>(h, [](Ftl& o) { return o.GetFreqSliceCount(); });
}

int32_t XMLFreqTempLevelMeasDataFile_GetTempSliceCount(XMLMeasDataFileHandle h)
{
    return countOf<Ftl>(h, [](Ftl& o) { return o.GetTempSliceCount(0); });
}

int32_t XMLFreqTempLevelMeasDataFile_GetChannelCount(XMLMeasDataFileHandle h)
{
    return countOf<Ftl>(h, [](Ftl& o) { return o.GetChannelCount(0, 0); });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_SetDUTTemp(XMLMeasDataFileHandle h, int32_t f, int32_t t,
                                                         int32_t c, double value)
{
    return call<Ftl>(h, [&](Ftl& o) {
        // The indices go to the class as given; an exception from there comes back as the error
        // record.
        o.SetDUTTemp(f, t, c, value);
        return kOk;
    });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetDUTTemp(XMLMeasDataFileHandle h, int32_t f, int32_t t,
                                                         int32_t c, double* value)
{
    return getNumber<Ftl>(h, value, [&](Ftl& o) { return o.GetDUTTemp(f, t, c); });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalPoint(XMLMeasDataFileHandle h, int32_t f, int32_t t,
                                                             int32_t c, const XMLFreqTempLevelCalPoint* point)
{
    // A null point is sent as n = -1, which gives the bad argument error; with n = 0 it would pass
    // as an empty list.
    return XMLFreqTempLevelMeasDataFile_AppendCalPointVector(h, f, t, c, point, point ? 1 : -1);
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_AppendCalPointVector(XMLMeasDataFileHandle h, int32_t f,
                                                                   int32_t t, int32_t c,
                                                                   const XMLFreqTempLevelCalPoint* points,
                                                                   int32_t n)
{
    return call<Ftl>(h, [&](Ftl& o) {
        if (!validInputArray(points, n))
            return kBadArgument;
        // The points are converted before the class is called, so running out of memory there
        // leaves the document untouched.
        o.AppendCalPointVector(f, t, c, pointVector(points, n));
        return kOk;
    });
}

FerrolynDLLError XMLFreqTempLevelMeasDataFile_GetCalPoints(XMLMeasDataFileHandle h, int32_t f, int32_t t,
                                                           int32_t c, XMLFreqTempLevelCalPoint* points,
                                                           int32_t* count)
{
    return call<Ftl>(h, [&](Ftl& o) {
        if (!validOutputArray(points, count))
            return kBadArgument;
        // The class delivers the points before anything is written, so if it throws, points and
        // *count are unchanged.
        copyPoints(o.GetCalPoints(f, t, c), points, count);
        return kOk;
    });
}

FerrolynDLLError XMLReflectionMeasDataFile_SetFreqSliceCount(XMLMeasDataFileHandle h, int32_t count)
{
    return call<Refl>(h, [&](Refl& o) {
        if (count < 0)
            return kBadArgument;
        o.SetFreqSliceCount(count);
        return kOk;
    });
}

int32_t XMLReflectionMeasDataFile_GetFreqSliceCount(XMLMeasDataFileHandle h)
{
    // 0 is a real count here, so callers have to test for -1 to detect a failure.
    return countOf<Refl>(h, [](Refl& o) { return o.GetFreqSliceCount(); });
}

FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPoint(XMLMeasDataFileHandle h, int32_t f,
                                                          const XMLReflectionCalPoint* point)
{
    // As in the other family, n = -1 makes the Vector function refuse a null point.
    return XMLReflectionMeasDataFile_AppendCalPointVector(h, f, point, point ? 1 : -1);
}

FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPointVector(XMLMeasDataFileHandle h, int32_t f,
                                                                const XMLReflectionCalPoint* points, int32_t n)
{
    return call<Refl>(h, [&](Refl& o) {
        if (!validInputArray(points, n))
            return kBadArgument;
        o.AppendCalPointVector(f, pointVector(points, n));
        return kOk;
    });
}

FerrolynDLLError XMLReflectionMeasDataFile_GetCalPoints(XMLMeasDataFileHandle h, int32_t f,
                                                        XMLReflectionCalPoint* points, int32_t* count)
{
    return call<Refl>(h, [&](Refl& o) {
        if (!validOutputArray(points, count))
            return kBadArgument;
        copyPoints(o.GetCalPoints(f), points, count);
        return kOk;
    });
}

// The one export without the door: reading the text must not empty it.
const char* XMLMeasDataFile_LastRefusal(void)
{
    return CXMLFile::LastRefusal();
}

} // extern "C"
