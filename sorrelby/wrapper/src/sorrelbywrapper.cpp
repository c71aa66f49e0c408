#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include "sorrelbywrapper/sorrelbywrapper.h"

#include <kvn_common/xmlcheck.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <vector>

namespace {

using Ftl = CXMLFreqTempLevelMeasDataFile;
using Refl = CXMLReflectionMeasDataFile;

static_assert(sizeof(XMLFreqTempLevelCalPoint) == 32, "the C point is four doubles");
static_assert(sizeof(XMLReflectionCalPoint) == 24, "the C point is three doubles");

constexpr FerrolynDLLError kOk = {FERROLYN_OK, nullptr};
constexpr FerrolynDLLError kBadArgument = {FERROLYN_ERR_MISSING_ARGUMENT, nullptr};

// The live handles of one family. Callers serialise their calls, as the
// class library requires, so there is no lock.
template <class T>
std::set<T*>& liveHandles()
{
    static std::set<T*> handles;
    return handles;
}

template <class T>
T* lookUp(void* handle)
{
    auto& handles = liveHandles<T>();
    auto it = handles.find(static_cast<T*>(handle));
    return it == handles.end() ? nullptr : *it;
}

template <class T>
void* newHandle()
{
    try {
        auto object = std::make_unique<T>();
        liveHandles<T>().insert(object.get());
        return object.release();
    } catch (...) {
        return nullptr;
    }
}

template <class T>
void deleteHandle(void* handle)
{
    auto& handles = liveHandles<T>();
    auto it = handles.find(static_cast<T*>(handle));
    if (it == handles.end())
        return;
    T* object = *it;
    handles.erase(it);
    delete object;
}

template <class T>
void deleteAll()
{
    std::set<T*> doomed = std::move(liveHandles<T>());
    liveHandles<T>().clear();
    for (T* object : doomed)
        delete object;
}

// Runs op on the handle's object; no exception leaves the interface.
template <class T, class Op>
FerrolynDLLError call(void* handle, Op&& op)
{
    T* object = lookUp<T>(handle);
    if (!object)
        return kOk;
    try {
        return op(*object);
    } catch (const FerrolynDLLError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    } catch (...) {
        return makeFerrolynError(107);
    }
}

template <class T, class Op>
int32_t countOf(void* handle, Op&& op)
{
    T* object = lookUp<T>(handle);
    if (!object)
        return -1;
    try {
        return op(*object);
    } catch (...) {
        return -1;
    }
}

// The file operations report the caller's path with every code.
template <class T, class Op>
FerrolynDLLError fileCall(void* handle, const char* path, Op&& op)
{
    FerrolynDLLError e = call<T>(handle, [&](T& object) {
        if (!path)
            return kBadArgument;
        op(object);
        return kOk;
    });
    if (e.code != FERROLYN_OK && path)
        e.file = path;
    return e;
}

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

bool validOutputArray(const void* array, const int32_t* count)
{
    return count && *count >= 0 && (array || *count == 0);
}

bool validInputArray(const void* array, int32_t n)
{
    return n >= 0 && (array || n == 0);
}

template <class V>
std::size_t copyCount(const std::vector<V>& values, const int32_t* capacity)
{
    return std::min(values.size(), static_cast<std::size_t>(*capacity));
}

// Texts cross the interface in ISO-8859-1, the encoding of a calibration
// data set, whatever the encoding of the file behind the handle.
std::string fromCaller(const CXMLFile& file, const char* text)
{
    std::string out(text);
    if (!file.HoldsUtf8Texts())
        return out;
    std::string utf8;
    utf8.reserve(out.size() + out.size() / 8);
    for (const char ch : out) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            utf8 += ch;
        } else {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// {107, path} for a text without an ISO-8859-1 form.
std::string toCaller(const CXMLFile& file, std::string text)
{
    if (file.HoldsUtf8Texts() && !kvn::utf8ToLatin1(text)) {
        CXMLFile::SetLastRefusal(kvn::xmlFaultText(kvn::XmlFault::NoLatin1Form));
        throw makeFerrolynError(107, file.GetFileName());
    }
    return text;
}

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
        copyText(toCaller(object, (object.*getter)()), buffer);
        return kOk;
    });
}

template <class T>
FerrolynDLLError appendDeviceVector(void* handle, const char* const* names, int32_t n)
{
    return call<T>(handle, [&](T& object) {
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
        std::vector<std::string> names = object.GetDeviceList();
        const std::size_t n = copyCount(names, count);
        if (std::any_of(buffers, buffers + n, [](const char* b) { return !b; }))
            return kBadArgument;
        // One name without an ISO-8859-1 form costs only that name: it is
        // handed out empty, and the refusal says which it was.
        std::string refused;
        for (std::size_t i = 0; i < n; ++i) {
            if (!object.HoldsUtf8Texts() || kvn::utf8ToLatin1(names[i]))
                continue;
            names[i].clear();
            refused += (refused.empty() ? "" : ", ") + std::to_string(i + 1);
        }
        for (std::size_t i = 0; i < n; ++i)
            copyText(names[i], buffers[i]);
        *count = static_cast<int32_t>(n);
        CXMLFile::SetLastRefusal("");
        if (refused.empty())
            return kOk;
        const bool several = refused.find(',') != std::string::npos;
        refused = (several ? "Device names " : "Device name ") + refused + " refused: "
                + kvn::xmlFaultText(kvn::XmlFault::NoLatin1Form);
        CXMLFile::SetLastRefusal(refused.c_str());
        return makeFerrolynError(107, object.GetFileName());
    });
}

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
        const std::size_t n = copyCount(all, count);
        std::copy_n(all.begin(), n, values);
        *count = static_cast<int32_t>(n);
        return kOk;
    });
}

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

Ftl::CalPoint toClass(const XMLFreqTempLevelCalPoint& p)
{
    return {p.power, p.level, p.unc, p.temp};
}

Refl::CalPoint toClass(const XMLReflectionCalPoint& p)
{
    return {p.real, p.imag, p.unc};
}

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
    std::vector<decltype(toClass(*points))> v;
    v.reserve(static_cast<std::size_t>(n));
    for (int32_t i = 0; i < n; ++i)
        v.push_back(toClass(points[i]));
    return v;
}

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

#define SORRELBY_COMMON_PART(Prefix, Class)                                                             \
    XMLMeasDataFileHandle Prefix##_New(void) { return newHandle<Class>(); }                             \
    void Prefix##_Delete(XMLMeasDataFileHandle h) { deleteHandle<Class>(h); }                           \
    void Prefix##_AutoDelete(void) { deleteAll<Class>(); }                                              \
    FerrolynDLLError Prefix##_CreateFromScratch(XMLMeasDataFileHandle h)                                \
    {                                                                                                   \
        return call<Class>(h, [](Class& o) {                                                            \
            o.CreateFromScratch();                                                                      \
            return kOk;                                                                                 \
        });                                                                                             \
    }                                                                                                   \
    FerrolynDLLError Prefix##_LoadFromFile(XMLMeasDataFileHandle h, const char* path)                   \
    {                                                                                                   \
        return fileCall<Class>(h, path, [&](Class& o) { o.LoadFromFile(path); });                       \
    }                                                                                                   \
    FerrolynDLLError Prefix##_StoreToFile(XMLMeasDataFileHandle h, const char* path)                    \
    {                                                                                                   \
        return fileCall<Class>(h, path, [&](Class& o) { o.StoreToFile(path); });                        \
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
        copyPoints(o.GetCalPoints(f, t, c), points, count);
        return kOk;
    });
}

FerrolynDLLError XMLReflectionMeasDataFile_SetFreqSliceCount(XMLMeasDataFileHandle h, int32_t count)
{
    return call<Refl>(h, [&](Refl& o) {
        o.SetFreqSliceCount(count);
        return kOk;
    });
}

int32_t XMLReflectionMeasDataFile_GetFreqSliceCount(XMLMeasDataFileHandle h)
{
    return countOf<Refl>(h, [](Refl& o) { return o.GetFreqSliceCount(); });
}

FerrolynDLLError XMLReflectionMeasDataFile_AppendCalPoint(XMLMeasDataFileHandle h, int32_t f,
                                                          const XMLReflectionCalPoint* point)
{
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

const char* XMLMeasDataFile_LastRefusal(void)
{
    return CXMLFile::LastRefusal();
}

} // extern "C"
