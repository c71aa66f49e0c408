// Peak memory of the largest accepted documents on the library's XML roads,
// against their size: a V3.0 and a V3.1 set buffer of 4 MiB whose properties
// text holds as many elements as the node bound lets in, and an S-parameter
// document of the same kind. Counters: file_MiB, peak_MiB and peak_per_byte.
// KVN_PEAK_MIB sets the S-parameter document's size.
#include "tavendra/ctavendra.h"
#include "tavendra/ctavendrautil.h"

#include <kvn_common/xmlcheck.h>

#include "hostilexml.h"
#include "peakmemory.h"

#include <benchmark/benchmark.h>

#include <sstream>
#include <string>

namespace {

void report(benchmark::State& state, std::size_t bytes, std::int64_t peak)
{
    if (peak < 0)
        state.SkipWithError("the work did not end as expected");
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_per_byte"] = double(peak) / double(bytes);
}

void BM_PeakDensestPropertiesText(benchmark::State& state, char minor)
{
    CTavendra s;
    s.SetSensorName("WMX-Z51");
    s.SetPropertyValue("p", "1");
    std::string stored;
    CTavendraUtil::StoreTVDToBuffer2(s, stored, '3', minor);
    // The whole buffer may be 4 MiB; the text takes what the rest leaves.
    const std::size_t bytes = std::size_t(CTavendraUtil::maxTVDFileSizeV3) - stored.size() - 64;
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<properties><p>1</p>";
    const std::string text =
        peakmemory::densestDocument(head, "</properties>", bytes, kvn::maxXmlNodesFor(bytes) - 16);
    const std::string buffer = hostile::withV3PropertiesText(stored, text);
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            CTavendra loaded;
            CTavendraUtil::LoadTVDFromBuffer2(loaded, buffer);
            if (*CTavendra::LastLoadWarning() || loaded.GetPropertyValue("p") != "1")
                ::_exit(2);
        });
        report(state, buffer.size(), peak);
    }
}
BENCHMARK_CAPTURE(BM_PeakDensestPropertiesText, v30, '0')->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakDensestPropertiesText, v31, '1')->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakDensestSParameterDocument(benchmark::State& state)
{
    const std::size_t bytes = peakmemory::inputMiB(4) << 20;
    const std::string text = peakmemory::densestDocument(hostile::kSParameterHead, "</s_parameter_data>", bytes,
                                                         kvn::maxXmlNodesFor(bytes) - 16);
    if (!kvn::checkXmlDocument(text.data(), text.size()).wellFormed) {
        state.SkipWithError("the densest document is not accepted");
        return;
    }
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            CTavendra s;
            std::istringstream in(text);
            try {
                s.ImportSPara(in);
            } catch (const FerrolynDLLError&) {
                // Refused after the tree was built: the peak is what counts.
            }
        });
        report(state, text.size(), peak);
    }
}
BENCHMARK(BM_PeakDensestSParameterDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
