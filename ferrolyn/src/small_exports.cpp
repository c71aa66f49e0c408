// Small results read out of the working set and narrow changes to it:
// S-parameter values at given frequencies, cutting the frequency axes,
// S-parameter XML export and import, and the library's two text streams.
#include "ferrolyn/ferrolyn.h"

#include "error_texts.h"
#include "export_guard.h"
#include "float_steps.h"
#include "locale_guard.h"
#include "module_state.h"
#include "read_whole_file.h"
#include "sparam_kinds.h"

#include <marlowan/debug_output.h>
#include <tavendra/ctavendra.h>
#include <tavendra/ctavendrautil.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>
#include <tuple>

namespace ferrolyn {

namespace {

// Record order S11, S21, S12, S22 in the tag order of the data set.
double* recordTriples(FerrolynDLLSParaInfo& r, int32_t tagIndex)
{
    // The index is a position in kSParaKinds: 1 selects s12 and 2 selects s21. The default serves
    // index 3, the last one the loops below pass.
    switch (tagIndex) {
    case 0:
        return r.s11;
    case 1:
        return r.s12;
    case 2:
        return r.s21;
    default:
        return r.s22;
    }
}

// Fills the four triples from table entry i and leaves the record's frequency alone; answerQuery
// decides what that field says.
void copyValues(const CTavendra& set, int32_t i, FerrolynDLLSParaInfo& r)
{
    for (int32_t k = 0; k < 4; ++k) {
        const CTavendra::ValueTriple& v = set.GetSParaValue(0, i, kSParaKinds[k]);
        double* out = recordTriples(r, k);
        out[0] = std::get<0>(v);
        out[1] = std::get<1>(v);
        out[2] = std::get<2>(v);
    }
}

// Reads entries i and i + 1, so i must not be the last one. The three numbers of a triple are
// interpolated independently: 0.2 and 0.4 with t = 0.25 give 0.25.
void interpolateValues(const CTavendra& set, int32_t i, double t, FerrolynDLLSParaInfo& r)
{
    for (int32_t k = 0; k < 4; ++k) {
        const CTavendra::ValueTriple& a = set.GetSParaValue(0, i, kSParaKinds[k]);
        const CTavendra::ValueTriple& b = set.GetSParaValue(0, i + 1, kSParaKinds[k]);
        double* out = recordTriples(r, k);
        out[0] = std::get<0>(a) + (std::get<0>(b) - std::get<0>(a)) * t;
        out[1] = std::get<1>(a) + (std::get<1>(b) - std::get<1>(a)) * t;
        out[2] = std::get<2>(a) + (std::get<2>(b) - std::get<2>(a)) * t;
    }
}

void answerQuery(const CTavendra& set, FerrolynDLLSParaInfo& r)
{
    const int32_t n = set.GetSParaFreqNumber(0);
    // Both ways of answering read at least entry 0, so an empty table has to be refused first.
    if (n <= 0)
        fail(errc::table_error);
    if (r.interpolate) {
        const int32_t i = set.GetSParaFreqIndex(0, r.frequency);
        // Interpolation needs a neighbour above, which the last entry lacks.
        if (i >= 0 && i < n - 1) {
            const double f0 = set.GetSParaFreq(0, i);
            // With entries at 100 and 200, a request for 125 gives t = 25 / 100 = 0.25.
            const double t = (r.frequency - f0) / (set.GetSParaFreq(0, i + 1) - f0);
            interpolateValues(set, i, t, r);
        } else {
            // Outside the table the end values are held and not extrapolated: a negative index
            // takes the first entry, the last index the last one. The record keeps the frequency
            // that was asked for.
            copyValues(set, i < 0 ? 0 : i, r);
        }
        return;
    }
    int32_t best = 0;
    double bestDistance = std::fabs(r.frequency - set.GetSParaFreq(0, 0));
    for (int32_t j = 1; j < n; ++j) {
        const double f = set.GetSParaFreq(0, j);
        const double distance = std::fabs(r.frequency - f);
        // The strict comparison keeps the earlier entry on a tie: 150 between 100 and 200 gives
        // 100.
        if (distance < bestDistance) {
            best = j;
            bestDistance = distance;
        }
        // Relies on ascending frequencies, where later entries can only be farther away. It comes
        // after the comparison, so the first entry above the request still takes part.
        if (f > r.frequency)
            break;
    }
    // Without interpolation the caller's frequency is overwritten, so the record tells which table
    // entry its values belong to.
    r.frequency = set.GetSParaFreq(0, best);
    copyValues(set, best, r);
}

// How many frequencies stay when the axis is cut above f.
template <class IndexOf, class FrequencyAt>
int32_t keptFrequencies(int32_t count, float f, IndexOf indexOf, FrequencyAt frequencyAt)
{
    const int32_t i = indexOf(static_cast<double>(f));
    // No entry lies beyond index i, so nothing is cut and the callers leave the axis alone.
    if (i + 1 >= count)
        return count;
    // If f is a table frequency rounded to float, it can fall just below its own entry, which
    // would then be lost. With i = 4, normally 5 entries stay, but 6 if entry 5 is within ten
    // float steps of f.
    return within_ten_float_steps(f, static_cast<float>(frequencyAt(i + 1))) ? i + 2 : i + 1;
}

// The size protocol of the two text streams. Nothing may escape a text
// reader; a text that cannot be copied reads as empty.
int32_t readText(const std::ostringstream& stream, uint32_t dstLen, char* dst) noexcept
{
    std::string text;
    try {
        text = stream.str();
    } catch (...) {
        text.clear();
    }
    // The cap leaves room for the terminator, so length + 1 still fits the int32_t result.
    const std::size_t length = std::min<std::size_t>(text.size(), std::numeric_limits<int32_t>::max() - 1);
    // Without a buffer the call reports the size needed, terminator included: a text of 5
    // characters gives 6.
    if (!dst || dstLen == 0)
        return static_cast<int32_t>(length + 1);
    // dstLen is at least 1 here, so the subtraction cannot wrap. A buffer of 4 takes 3 characters
    // of a longer text and the terminator, and the result is 4; a result below the size reported
    // earlier shows that the text was cut.
    const std::size_t copied = std::min<std::size_t>(length, dstLen - 1);
    std::memcpy(dst, text.data(), copied);
    dst[copied] = '\0';
    return static_cast<int32_t>(copied + 1);
}

} // namespace

} // namespace ferrolyn

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_s_para_info_buf(FerrolynDLLSParaInfo* records, int32_t count)
{
    using namespace ferrolyn;
    if (!records || count < 0)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        const CTavendra& set = workingSet();
        // Records are answered in place and in order, so when one fails, those before it are
        // already filled in.
        for (int32_t i = 0; i < count; ++i)
            answerQuery(set, records[i]);
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_clip_calfreqs_buf(float f)
{
    using namespace ferrolyn;
    // The step distance to a frequency is undefined for these.
    if (!std::isfinite(f))
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        CTavendra& set = workingSet();
        const int32_t absoCount = set.GetAbsoFreqNumber();
        const int32_t absoKept = keptFrequencies(
            absoCount, f, [&](double x) { return set.GetAbsoFreqIndex(x); },
            [&](int32_t i) { return set.GetAbsoFreq(i); });
        // The axis is set only when it gets shorter, with its level count passed on unchanged. The
        // second axis below has its own count and is cut independently.
        if (absoKept < absoCount)
            set.SetAbsoCalPointNumber(absoKept, set.GetAbsoLevelNumber());
        const int32_t reflCount = set.GetReflFreqNumber();
        const int32_t reflKept = keptFrequencies(
            reflCount, f, [&](double x) { return set.GetReflFreqIndex(x); },
            [&](int32_t i) { return set.GetReflFreq(i); });
        if (reflKept < reflCount)
            set.SetReflCalPointNumber(reflKept, set.GetReflLevelNumber());
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_export_s_para_buf(const char* path)
{
    using namespace ferrolyn;
    if (!path)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        locale_restorer classicLocale;
        // Made whole before the file is touched, so a failure keeps the old file.
        std::ostringstream document;
        workingSet().ExportSPara(document);
        CTavendraUtil::WriteFile(path, document.str());
        return kSuccess;
    });
}

extern "C" FERROLYN_API FerrolynDLLError FerrolynDLL_import_s_para_buf(const char* path)
{
    using namespace ferrolyn;
    if (!path)
        return makeFerrolynError(errc::argument_error);
    return guardedExport([&] {
        locale_restorer classicLocale;
        std::string text;
        // The whole file is in memory before the import starts, so an unreadable file fails
        // without touching the working set.
        if (!read_whole_file(path, text))
            fail(errc::file_r_error, path);
        std::istringstream document(text);
        try {
            workingSet().ImportSPara(document);
        } catch (const FerrolynDLLError& e) {
            // The record carries only the code: the cause goes to the
            // debugger output.
            if (e.code == 107 && *CTavendra::LastXmlRefusal())
                marlowan::writeDebugOutput(std::string(path) + ": " + CTavendra::LastXmlRefusal() + ".\n");
            // The debugger text is an extra; the error itself goes on unchanged.
            throw;
        }
        return kSuccess;
    });
}

extern "C" FERROLYN_API int32_t FerrolynDLL_warning_messages(uint32_t dstLen, char* dst)
{
    // Reading does not empty the stream, so a call for the size can be followed by one for the
    // text.
    return ferrolyn::readText(ferrolyn::moduleState().warnings, dstLen, dst);
}

extern "C" FERROLYN_API int32_t FerrolynDLL_user_script_errors(uint32_t dstLen, char* dst)
{
    return ferrolyn::readText(ferrolyn::moduleState().userScriptErrors, dstLen, dst);
}
