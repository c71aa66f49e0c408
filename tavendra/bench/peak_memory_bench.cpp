// Peak memory of the densest accepted documents on the library's XML
// readers, against their size and the bound every reader keeps (30 times
// the document plus 64 MiB): a V3.0 and a V3.1 set buffer whose properties
// text holds as many elements as a set may hold, in the fewest bytes, sets
// of 150,000 properties and of as many as the setter takes, stored, and an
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

// The i-th of the paths that hold the most properties in the fewest bytes
// of text: three levels of one-character names, so that nearly every node
// is an empty leaf ("<a/>") and the names repeat under each parent.
std::string densePropertyPath(int i)
{
    static const std::string names = [] {
        std::string n = "_";
        for (int c = 0; c < 256; ++c)
            if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0xC0 && c != 0xD7 && c != 0xF7))
                n += static_cast<char>(c);
        return n;
    }();
    const int n = static_cast<int>(names.size());
    return std::string{names[i / (n * n) % n], '.', names[i / n % n], '.', names[i % n]};
}

// Properties set through the setter, as many as it takes with a margin
// for the set's own records (count 0: until the setter refuses, the
// largest set it takes, of the densest paths), stored and loaded back.
void BM_PeakStoredPropertySet(benchmark::State& state, char minor, int count)
{
    // Built in a child process, so that this one does not keep the memory
    // the load would then reuse; it leaves the set and its property count.
    const std::string path = "/tmp/tavendra_peak_" + std::to_string(::getpid()) + ".tvd";
    const std::int64_t built = peakmemory::peakBytesOf([&] {
        CTavendra s;
        s.SetSensorName("WMX-Z51");
        int set = 0;
        for (; count == 0 || set < count; ++set) {
            try {
                s.SetPropertyValue(count == 0 ? densePropertyPath(set) : "p" + std::to_string(set), "");
            } catch (const FerrolynDLLError&) {
                if (count != 0)
                    ::_exit(2);
                break;
            }
        }
        std::string buffer;
        CTavendraUtil::StoreTVDToBuffer2(s, buffer, '3', minor);
        std::ofstream(path, std::ios::binary) << buffer;
        std::ofstream(path + ".count") << set;
    });
    std::ifstream in(path, std::ios::binary);
    const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t properties = 0;
    std::ifstream(path + ".count") >> properties;
    std::remove(path.c_str());
    std::remove((path + ".count").c_str());
    if (built < 0 || stored.empty() || properties == 0) {
        state.SkipWithError("the set was not built");
        return;
    }
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            CTavendra loaded;
            CTavendraUtil::LoadTVDFromBuffer2(loaded, stored);
            if (*CTavendra::LastLoadWarning() || loaded.GetPropertiesFlattened().size() != properties)
                ::_exit(2);
        });
        report(state, stored.size(), peak);
        state.counters["properties"] = double(properties);
    }
}
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v30, '0', 150000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v31, '1', 150000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v30_setters_limit, '0', 0)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_PeakStoredPropertySet, v31_setters_limit, '1', 0)->Iterations(1)->Unit(benchmark::kMillisecond);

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
