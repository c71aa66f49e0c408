// The versioned table of C entry points over the reading side of the file
// classes. Each entry catches everything: a C table carries no exception.
#include "sorrelby/sorrelby_entry_points.h"

#include "sorrelby/cxmlfreqtemplevelmeasdatafile.h"
#include "sorrelby/cxmlreflectionmeasdatafile.h"

#include <kvn_common/xmlcheck.h>

#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

// One open file and the storage of what its entries hand out.
struct SorrelbyFile {
    // openFile fills exactly one of these two, and the entries tell the kind of file by which
    // pointer is set.
    std::unique_ptr<CXMLReflectionMeasDataFile> reflection;
    std::unique_ptr<CXMLFreqTempLevelMeasDataFile> levels;
    const char* path = nullptr;

    // Each buffer below backs the pointers given out by one entry. They hold until the same entry
    // succeeds again on this file or the file is closed. The nine texts share one buffer, and so
    // do all number lists, so a caller who needs two at once must copy the first.
    std::string text;
    std::vector<std::string> devices;
    std::vector<const char*> deviceNames;
    std::vector<double> numbers;
    std::vector<SorrelbyReflectionPoint> reflectionPoints;
    std::vector<SorrelbyLevelPoint> levelPoints;

    // Relies on one of the two pointers being set; without reflection, levels is dereferenced
    // unchecked.
    const CXMLMeasDataFile& measData() const
    {
        if (reflection)
            return *reflection;
        return *levels;
    }
};

namespace {

constexpr FerrolynDLLError kOk = {FERROLYN_OK, nullptr};

FerrolynDLLError missingArgument()
{
    return makeFerrolynError(FERROLYN_ERR_MISSING_ARGUMENT);
}

// Runs the body of an entry and turns whatever it throws into a returned record. Records thrown by
// the file classes pass unchanged, both allocation failures become out of memory, and anything
// else becomes out of range. The specific handlers must stay before the catch-all, which would
// otherwise not compile as anything but the last.
template <class Body>
FerrolynDLLError guardedEntry(Body&& body) noexcept
{
    try {
        body();
        return kOk;
    } catch (const FerrolynDLLError& e) {
        return e;
    } catch (const std::bad_alloc&) {
        return makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    } catch (const std::length_error&) {
        return makeFerrolynError(FERROLYN_ERR_OUT_OF_MEMORY);
    } catch (...) {
        return makeFerrolynError(FERROLYN_ERR_OUT_OF_RANGE);
    }
}

// A count handed out as int32; a list too long for one is not a file this
// library writes.
int32_t countOf(std::size_t n)
{
    // Throws, so it has to be called inside a guardedEntry body. The entries call it before they
    // swap their storage, so a refusal leaves the earlier result in place.
    if (n > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw makeFerrolynError(107);
    return static_cast<int32_t>(n);
}

// An unknown kind gives the same error as a null pointer. The unique_ptr owns the object until
// loading has succeeded, so a failed load frees it and leaves *file untouched. On success the
// caller owns the handle and must give it to closeFile.
FerrolynDLLError openFile(int32_t kind, const char* path, SorrelbyFile** file)
{
    if (!path || !file)
        return missingArgument();
    if (kind != SORRELBY_FILE_REFLECTION && kind != SORRELBY_FILE_FREQ_TEMP_LEVEL)
        return missingArgument();
    return guardedEntry([&] {
        auto opened = std::make_unique<SorrelbyFile>();
        if (kind == SORRELBY_FILE_REFLECTION) {
            opened->reflection = std::make_unique<CXMLReflectionMeasDataFile>();
            opened->reflection->LoadFromFile(path);
        } else {
            opened->levels = std::make_unique<CXMLFreqTempLevelMeasDataFile>();
            opened->levels->LoadFromFile(path);
        }
        opened->path = path;
        *file = opened.release();
    });
}

// Ends the life of all pointers the entries gave out for this file. A null handle is allowed, as
// delete ignores it.
void closeFile(SorrelbyFile* file)
{
    delete file;
}

const char* fileName(const SorrelbyFile* file)
{
    return file ? file->path : nullptr;
}

// Gives -1 both for a null handle and for a file that reports no kind.
int32_t measurementKind(const SorrelbyFile* file)
{
    if (!file)
        return -1;
    const CMeasurement* kind = file->measData().GetMeasurementType();
    return kind ? kind->index : -1;
}

// The set that takes these texts holds ISO-8859-1.
void latin1Text(const SorrelbyFile& file, std::string& text)
{
    // The order of the two tests matters: a text that is not held as UTF-8 must not be run through
    // the conversion. Otherwise text is converted in place, and a character with no Latin-1 form
    // is refused with its reason stored for refusal to return.
    if (!file.measData().HoldsUtf8Texts() || kvn::utf8ToLatin1(text))
        return;
    CXMLFile::SetLastRefusal(kvn::xmlFaultText(kvn::XmlFault::NoLatin1Form));
    throw makeFerrolynError(107, file.path);
}

const char* refusal()
{
    return CXMLFile::LastRefusal();
}

FerrolynDLLError text(SorrelbyFile* file, int32_t which, const char** out)
{
    if (!file || !out)
        return missingArgument();
    using Getter = std::string (CXMLMeasDataFile::*)() const;
    // The position in this array is the value callers pass as which: 0 gives the sensor name, 8
    // the humidity, and 9 is refused. Reordering it would change what existing callers receive.
    static const Getter getters[] = {
        &CXMLMeasDataFile::GetSensorName, &CXMLMeasDataFile::GetStockNumber,
        &CXMLMeasDataFile::GetSerialNumber, &CXMLMeasDataFile::GetSerialNumberInternal,
        &CXMLMeasDataFile::GetCalDate, &CXMLMeasDataFile::GetCalLab,
        &CXMLMeasDataFile::GetCalEng, &CXMLMeasDataFile::GetTemperature,
        &CXMLMeasDataFile::GetHumidity,
    };
    if (which < 0 || which >= static_cast<int32_t>(sizeof getters / sizeof getters[0]))
        return missingArgument();
    return guardedEntry([&] {
        std::string t = (file->measData().*getters[which])();
        latin1Text(*file, t);
        // Swapped in after reading and conversion have both succeeded, so a failure leaves the
        // previously returned text valid.
        file->text.swap(t);
        *out = file->text.c_str();
    });
}

FerrolynDLLError deviceList(SorrelbyFile* file, const char* const** names, int32_t* count)
{
    if (!file || !names || !count)
        return missingArgument();
    return guardedEntry([&] {
        std::vector<std::string> devices = file->measData().GetDeviceList();
        for (std::string& d : devices)
            latin1Text(*file, d);
        // The pointers are collected after the conversion, which may change the strings' storage,
        // and stay good through the swap below, because swapping vectors does not move their
        // elements. With no devices the returned array may be null, so callers go by the count.
        std::vector<const char*> pointers;
        pointers.reserve(devices.size());
        for (const std::string& d : devices)
            pointers.push_back(d.c_str());
        const int32_t n = countOf(devices.size());
        file->devices.swap(devices);
        file->deviceNames.swap(pointers);
        *names = file->deviceNames.data();
        *count = n;
    });
}

FerrolynDLLError numberList(SorrelbyFile* file, int32_t which, const double** values, int32_t* count)
{
    if (!file || !values || !count)
        return missingArgument();
    const bool reflection = file->reflection != nullptr;
    // Frequencies exist for both kinds, powers for reflection, temperatures and levels for the
    // other. This test also guards the switch below, which dereferences reflection or levels
    // without looking.
    const bool served = which == SORRELBY_LIST_CAL_FREQS || (reflection && which == SORRELBY_LIST_CAL_POWERS)
                     || (!reflection && (which == SORRELBY_LIST_CAL_TEMPS || which == SORRELBY_LIST_CAL_LEVELS));
    if (!served)
        return missingArgument();
    return guardedEntry([&] {
        std::vector<double> list;
        switch (which) {
        case SORRELBY_LIST_CAL_FREQS:
            list = reflection ? file->reflection->GetCalFreqs() : file->levels->GetCalFreqs();
            break;
        case SORRELBY_LIST_CAL_POWERS:
            list = file->reflection->GetCalPowers();
            break;
        case SORRELBY_LIST_CAL_TEMPS:
            list = file->levels->GetCalTemps();
            break;
        // The test above has let four values through, so what remains here is the levels list.
        default:
            list = file->levels->GetCalLevels();
            break;
        }
        const int32_t n = countOf(list.size());
        file->numbers.swap(list);
        *values = file->numbers.data();
        *count = n;
    });
}

FerrolynDLLError freqSliceCount(SorrelbyFile* file, int32_t* count)
{
    if (!file || !count)
        return missingArgument();
    return guardedEntry([&] {
        *count = file->reflection ? file->reflection->GetFreqSliceCount() : file->levels->GetFreqSliceCount();
    });
}

// Copies the points into the C struct, whose members are filled by position: real, imaginary,
// uncertainty. Storage and outputs change after the whole list has been read and counted.
FerrolynDLLError reflectionPoints(SorrelbyFile* file, int32_t f, const SorrelbyReflectionPoint** points,
                                  int32_t* count)
{
    if (!file || !file->reflection || !points || !count)
        return missingArgument();
    return guardedEntry([&] {
        const std::vector<CXMLReflectionMeasDataFile::CalPoint> read = file->reflection->GetCalPoints(f);
        std::vector<SorrelbyReflectionPoint> out;
        out.reserve(read.size());
        for (const CXMLReflectionMeasDataFile::CalPoint& p : read)
            out.push_back(SorrelbyReflectionPoint{p.real, p.imag, p.unc});
        const int32_t n = countOf(out.size());
        file->reflectionPoints.swap(out);
        *points = file->reflectionPoints.data();
        *count = n;
    });
}

FerrolynDLLError referenceValues(SorrelbyFile* file, double* refFreq, double* refTemp)
{
    if (!file || !file->levels || !refFreq || !refTemp)
        return missingArgument();
    // Both values are read before either output is written, so a failure in the second leaves the
    // two outputs untouched.
    return guardedEntry([&] {
        const double f = file->levels->GetRefFreq();
        const double t = file->levels->GetRefTemp();
        *refFreq = f;
        *refTemp = t;
    });
}

FerrolynDLLError tempSliceCount(SorrelbyFile* file, int32_t f, int32_t* count)
{
    if (!file || !file->levels || !count)
        return missingArgument();
    return guardedEntry([&] { *count = file->levels->GetTempSliceCount(f); });
}

FerrolynDLLError channelCount(SorrelbyFile* file, int32_t f, int32_t t, int32_t* count)
{
    if (!file || !file->levels || !count)
        return missingArgument();
    return guardedEntry([&] { *count = file->levels->GetChannelCount(f, t); });
}

FerrolynDLLError dutTemp(SorrelbyFile* file, int32_t f, int32_t t, int32_t c, double* value)
{
    if (!file || !file->levels || !value)
        return missingArgument();
    return guardedEntry([&] { *value = file->levels->GetDUTTemp(f, t, c); });
}

// Works like reflectionPoints, with its own buffer, so results of the two never displace each
// other. The struct is filled by position: power, level, unc, temp.
FerrolynDLLError levelPoints(SorrelbyFile* file, int32_t f, int32_t t, int32_t c, const SorrelbyLevelPoint** points,
                             int32_t* count)
{
    if (!file || !file->levels || !points || !count)
        return missingArgument();
    return guardedEntry([&] {
        const std::vector<CXMLFreqTempLevelMeasDataFile::CalPoint> read = file->levels->GetCalPoints(f, t, c);
        std::vector<SorrelbyLevelPoint> out;
        out.reserve(read.size());
        for (const CXMLFreqTempLevelMeasDataFile::CalPoint& p : read)
            out.push_back(SorrelbyLevelPoint{p.power, p.level, p.unc, p.temp});
        const int32_t n = countOf(out.size());
        file->levelPoints.swap(out);
        *points = file->levelPoints.data();
        *count = n;
    });
}

// Filled by position, so the order must match the struct's declaration. Entries with the same
// signature could be swapped without a compiler error.
const SorrelbyEntryPoints kEntryPoints = {
    SORRELBY_ENTRY_POINTS_VERSION,
    sizeof(SorrelbyEntryPoints),
    openFile,
    closeFile,
    fileName,
    measurementKind,
    text,
    deviceList,
    numberList,
    freqSliceCount,
    reflectionPoints,
    referenceValues,
    tempSliceCount,
    channelCount,
    dutTemp,
    levelPoints,
    refusal,
};

} // namespace

// The version must match exactly; any other value gives null, which callers have to test for. The
// table is a constant of the library and must not be freed.
extern "C" SORRELBY_API const SorrelbyEntryPoints* sorrelby_entry_points(uint32_t version)
{
    return version == SORRELBY_ENTRY_POINTS_VERSION ? &kEntryPoints : nullptr;
}
