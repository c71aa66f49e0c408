// Peak memory of the densest accepted documents on the library's XML
// readers, against their size and the bound every reader keeps (30 times
// the document plus 64 MiB): a V3.0 and a V3.1 set buffer whose properties
// text holds as many elements as a set may hold, in the fewest bytes, the
// same with properties set through the setter and stored, and an
// S-parameter document with as many elements as the node bound lets in.
// Counters: file_MiB, peak_MiB, peak_per_byte, bound_MiB and within (1 when
// the peak is within the bound). KVN_PEAK_MIB sets the S-parameter
// document's size.
#include "tavendra/ctavendra.h"
#include "tavendra/ctavendrautil.h"

#include <kvn_common/xmlcheck.h>

#include "hostilexml.h"
#include "peakmemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

void report(benchmark::State& state, std::size_t bytes, std::int64_t peak)
{
    if (peak < 0)
        state.SkipWithError("the work did not end as expected");
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_per_byte"] = double(peak) / double(bytes);
    const double bound = 30.0 * double(bytes) + double(64 << 20);
    state.counters["bound_MiB"] = bound / (1 << 20);
    state.counters["within"] = double(peak) <= bound ? 1 : 0;
}

void BM_PeakDensestPropertiesText(benchmark::State& state, char minor)
{
    CTavendra s;
    s.SetSensorName("WMX-Z51");
    s.SetPropertyValue("p", "1");
    std::string stored;
    CTavendraUtil::StoreTVDToBuffer2(s, stored, '3', minor);
    // As many elements as a set holds, four bytes each, and nothing more.
    const std::size_t nodes = kvn::kXmlPropertiesNodes.most - 3;
    const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<properties><p>1</p>";
    const std::string text = peakmemory::densestDocument(head, "</properties>", 0, nodes);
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

// Properties set through the setter, as many as it takes with a margin
// for the set's own records, stored and loaded back.
void BM_PeakStoredPropertySet(benchmark::State& state, char minor)
{
    // Built in a child process, so that this one does not keep the memory
    // the load would then reuse.
    const std::string path = "/tmp/tavendra_peak_" + std::to_string(::getpid()) + ".tvd";
    const std::int64_t built = peakmemory::peakBytesOf([&] {
        CTavendra s;
        s.SetSensorName("WMX-Z51");
        for (int i = 0; i < 150000; ++i)
            s.SetPropertyValue("p" + std::to_string(i), "");
        std::string buffer;
        CTavendraUtil::StoreTVDToBuffer2(s, buffer, '3', minor);
        std::ofstream(path, std::ios::binary) << buffer;
    });
    std::ifstream in(path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    if (built < 0 || stored.empty()) {
        state.SkipWithError("the set was not built");
        return;
    }
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            CTavendra loaded;
            CTavendraUtil::LoadTVDFromBuffer2(loaded, stored);
            if (*CTavendra::LastLoadWarning() || loaded.GetPropertyValue("p149999") != "")
                ::_exit(2);
        });
        report(state, stored.size(), peak);
    }
}
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v30, '0')->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v31, '1')->Iterations(1)->Unit(benchmark::kMillisecond);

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
