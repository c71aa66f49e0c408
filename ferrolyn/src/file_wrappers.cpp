// The file-level forms of working-set operations: load a data set file,
// run the operation, store the result in the version that was loaded.
#include "export_guard.h"
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"

namespace {

using ferrolyn::errc::argument_error;
using ferrolyn::errc::no_error;

// Loads inPath, runs operation and, with an outPath, stores the set there
// in the loaded version; the first failing step's error is returned.
template <class Operation>
FerrolynDLLError onDataSetFile(const char* inPath, const char* outPath, Operation operation)
{
    // Start values only; the load gets the addresses of both and the store below passes them on as
    // the version to write.
    char major = 'x';
    char minor = 'x';
    FerrolynDLLError e = FerrolynDLL_load_buf3(inPath, &major, &minor);
    if (e.code != no_error)
        return e;
    // The operation gets no data set passed in: it works on the working set that the load has just
    // filled, so the load must come first.
    e = operation();
    // A failed operation ends here too, so outPath is not written with a half-changed set. With a
    // null outPath this returns the success of the operation.
    if (e.code != no_error || !outPath)
        return e;
    return FerrolynDLL_store_buf3(outPath, major, minor);
}

} // namespace

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_patch(const char* sensorName, const char* stockNumber,
                                                           const char* serialNumber, int32_t markModified,
                                                           const char* inPath, const char* outPath)
{
    // outPath has to be checked here: onDataSetFile takes a null outPath as a wish not to store
    // and would report success without a file.
    if (!inPath || !outPath)
        return ferrolyn::refuseMissingArgument();
    // Capturing by reference is enough, because the lambda runs before onDataSetFile returns.
    return onDataSetFile(inPath, outPath, [&] {
        return FerrolynDLL_patch_buf(sensorName, stockNumber, serialNumber, markModified);
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_s_para(const char* sparFile, const char* uncFile,
                                                                  const char* calLab, const char* calEng,
                                                                  const char* inPath, const char* outPath)
{
    // uncFile, calLab and calEng are not checked here and reach the buffer form as given, null
    // included.
    if (!sparFile || !inPath || !outPath)
        return ferrolyn::refuseMissingArgument();
    return onDataSetFile(inPath, outPath, [&] {
        // The file form has no parameters for the last four arguments and passes null for them.
        return FerrolynDLL_recal_s_para_buf(sparFile, uncFile, calLab, calEng, nullptr, nullptr, nullptr, nullptr);
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_misc(const char* miscFile, const char* inPath,
                                                                const char* outPath, int32_t numbersOnly)
{
    if (!miscFile || !inPath || !outPath)
        return ferrolyn::refuseMissingArgument();
    return onDataSetFile(inPath, outPath, [&] { return FerrolynDLL_recal_misc_buf(miscFile, numbersOnly); });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_recal_testpower(const float* testPower, const char* inPath,
                                                                     const char* outPath)
{
    // testPower is left to the buffer form to judge.
    if (!inPath || !outPath)
        return ferrolyn::refuseMissingArgument();
    return onDataSetFile(inPath, outPath, [&] { return FerrolynDLL_recal_testpower_buf(testPower); });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_precalibrate(const char* path, const char* linFile,
                                                                 const char* inPath, const char* outPath)
{
    // A null linFile passes this check and goes on to the buffer form.
    if (!path || !inPath || !outPath)
        return ferrolyn::refuseMissingArgument();
    return onDataSetFile(inPath, outPath, [&] { return FerrolynDLL_precalibrate_buf(path, linFile); });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_s_para_info(const char* inPath, FerrolynDLLSParaInfo* records,
                                                                 int32_t count)
{
    // A count of 0 is accepted, but records must be non-null even then.
    if (!inPath || !records || count < 0)
        return ferrolyn::refuseMissingArgument();
    // The null outPath makes this a pure query: the file is loaded and read, nothing is stored.
    return onDataSetFile(inPath, nullptr, [&] { return FerrolynDLL_s_para_info_buf(records, count); });
}
