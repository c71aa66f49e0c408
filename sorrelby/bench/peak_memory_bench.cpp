// Peak memory of loading the largest accepted documents, against their
// size: the densest document the node bound lets in, and a measurement file
// of the same size as the writers produce it. Counters: file_MiB, peak_MiB
// and peak_per_byte (peak over file size). KVN_PEAK_MIB sets the size.
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <kvn_common/xmlcheck.h>

#include "peakmemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

std::string tempPath(const char* name)
{
    return "/tmp/sorrelby_peak_" + std::to_string(::getpid()) + "_" + name;
}

void report(benchmark::State& state, std::size_t bytes, std::int64_t peak)
{
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_per_byte"] = double(peak) / double(bytes);
    const double bound = 25.0 * double(bytes) + double(64 << 20);
    state.counters["bound_MiB"] = bound / (1 << 20);
    state.counters["within"] = double(peak) <= bound ? 1 : 0;
}

void loadPeak(benchmark::State& state, const std::string& path, std::size_t bytes, bool accepted)
{
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            CXMLReflectionMeasDataFile file;
            bool loaded = true;
            try {
                file.LoadFromFile(path.c_str());
            } catch (...) {
                loaded = false;
            }
            if (loaded != accepted)
                ::_exit(2);
        });
        if (peak < 0)
            state.SkipWithError("the load did not end as expected");
        report(state, bytes, peak);
    }
    std::remove(path.c_str());
}

void BM_PeakDensestAcceptedDocument(benchmark::State& state)
{
    const std::size_t bytes = peakmemory::inputMiB(4) << 20;
    const std::string head = "<measdata>", tail = "</measdata>";
    const std::size_t nodes = kvn::maxXmlNodesFor(bytes) - 8;
    const std::string text = peakmemory::densestDocument(head, tail, bytes, nodes);
    if (!kvn::checkXmlDocument(text.data(), text.size()).wellFormed) {
        state.SkipWithError("the densest document is not accepted");
        return;
    }
    const std::string path = tempPath("dense.xml");
    std::ofstream(path, std::ios::binary) << text;
    // Accepted by the check; the reflection reader then finds no file of
    // its kind, after the tree was built.
    loadPeak(state, path, text.size(), false);
}
BENCHMARK(BM_PeakDensestAcceptedDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakReflectionFile(benchmark::State& state)
{
    const std::size_t bytes = peakmemory::inputMiB(4) << 20;
    const std::string path = tempPath("refl.xml");
    CXMLReflectionMeasDataFile file;
    file.CreateFromScratch();
    // Each point of the writer's layout takes about 140 bytes.
    const int perSlice = 100;
    const int slices = int(bytes / (140 * perSlice)) + 1;
    file.SetFreqSliceCount(slices);
    std::vector<CXMLReflectionMeasDataFile::CalPoint> points;
    for (int i = 0; i < perSlice; ++i)
        points.push_back({0.012345 * i, -0.0061 * i, 0.001});
    for (int f = 0; f < slices; ++f) {
        file.AppendCalFreq(1e9 + 1e6 * f);
        file.AppendCalPointVector(f, points);
    }
    file.StoreToFile(path.c_str());
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    loadPeak(state, path, static_cast<std::size_t>(in.tellg()), true);
}
BENCHMARK(BM_PeakReflectionFile)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
