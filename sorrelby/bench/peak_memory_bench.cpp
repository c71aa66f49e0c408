// Peak memory of loading the largest documents, against their size and the
// bound every reader keeps (30 times the file plus 64 MiB): the densest
// text the node bound lets in, and documents built through the setters in
// each of the stores' densest layouts (one-digit list items, empty device
// names, empty slices), reflection points and a level grid, then stored and
// loaded back. The last row is the 400,000-frequency file (11.9 MB) that
// earlier versions stored. Counters: file_MiB, peak_MiB, peak_per_byte,
// bound_MiB, within (1 when the peak is within the bound) and loaded (0 when
// the load refused the file). KVN_PEAK_MIB sets the size of the rows.
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <kvn_common/xmlcheck.h>

#include "peakmemory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Ftl = CXMLFreqTempLevelMeasDataFile;
using Refl = CXMLReflectionMeasDataFile;

std::string tempPath(const char* name)
{
    return "/tmp/sorrelby_peak_" + std::to_string(::getpid()) + "_" + name;
}

std::size_t fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::size_t>(in.tellg()) : 0;
}

void report(benchmark::State& state, std::size_t bytes, std::int64_t peak, bool loaded)
{
    state.counters["file_MiB"] = double(bytes) / (1 << 20);
    state.counters["peak_MiB"] = double(peak) / (1 << 20);
    state.counters["peak_per_byte"] = double(peak) / double(bytes);
    const double bound = 30.0 * double(bytes) + double(64 << 20);
    state.counters["bound_MiB"] = bound / (1 << 20);
    state.counters["within"] = double(peak) <= bound ? 1 : 0;
    state.counters["loaded"] = loaded ? 1 : 0;
}

// Loads the file in a child process; the child's exit status says whether
// the load took it.
template <typename File>
void loadPeak(benchmark::State& state, const std::string& path)
{
    const std::size_t bytes = fileBytes(path);
    for (auto _ : state) {
        const std::int64_t peak = peakmemory::peakBytesOf([&] {
            File file;
            try {
                file.LoadFromFile(path.c_str());
            } catch (...) {
                ::_exit(3);
            }
        });
        if (peak >= 0) {
            report(state, bytes, peak, true);
            continue;
        }
        // Refused: the refusal's peak all the same.
        const std::int64_t refused = peakmemory::peakBytesOf([&] {
            File file;
            try {
                file.LoadFromFile(path.c_str());
            } catch (...) {
            }
        });
        report(state, bytes, refused, false);
    }
    std::remove(path.c_str());
}

// Builds a document through its setters and stores it, in a child process
// so that this one does not keep the memory the load would then reuse;
// false, with the row skipped, when a setter or the store refuses.
template <typename File>
bool storeBuilt(benchmark::State& state, const std::string& path, const std::function<void(File&)>& fill)
{
    const std::int64_t peak = peakmemory::peakBytesOf([&] {
        try {
            File file;
            file.CreateFromScratch();
            fill(file);
            file.StoreToFile(path.c_str());
        } catch (...) {
            std::fprintf(stderr, "%s\n", File::LastRefusal());
            ::_exit(3);
        }
    });
    if (peak < 0)
        state.SkipWithError("refused by a setter or the store");
    return peak >= 0;
}

std::size_t rowBytes()
{
    return peakmemory::inputMiB(4) << 20;
}

// Elements of one empty attribute, three nodes in nine bytes: the densest
// text, as far as the node bound lets it in, then text to fill the size.
void BM_PeakDensestAcceptedDocument(benchmark::State& state)
{
    const std::size_t bytes = rowBytes();
    const std::string head = "<measdata>", tail = "</measdata>";
    const std::size_t nodes = kvn::maxXmlNodesFor(bytes) - 8;
    const std::string text = peakmemory::densestDocument(head, tail, bytes, nodes, "<b c=''/>", 3);
    if (!kvn::checkXmlDocument(text.data(), text.size()).wellFormed) {
        state.SkipWithError("the densest document is not accepted");
        return;
    }
    const std::string path = tempPath("dense.xml");
    std::ofstream(path, std::ios::binary) << text;
    // Accepted by the check; the reflection reader then finds no file of
    // its kind, after the tree was built.
    loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakDensestAcceptedDocument)->Iterations(1)->Unit(benchmark::kMillisecond);

// Item counts for a file of about the row's size: a list item of one-digit
// values takes about 30 bytes, an empty device name 27, an empty slice 40.
void BM_PeakOneDigitFrequencies(benchmark::State& state)
{
    const std::string path = tempPath("freqs.xml");
    const std::size_t count = rowBytes() / 30;
    if (storeBuilt<Refl>(state, path, [&](Refl& file) {
            std::vector<double> values(count);
            for (std::size_t i = 0; i < count; ++i)
                values[i] = double(i % 10);
            file.AppendCalFreqVector(values);
        }))
        loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakOneDigitFrequencies)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakEmptyDeviceNames(benchmark::State& state)
{
    const std::string path = tempPath("devices.xml");
    const std::size_t count = rowBytes() / 27;
    if (storeBuilt<Refl>(state, path, [&](Refl& file) {
            file.AppendDeviceVector(std::vector<std::string>(count));
        }))
        loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakEmptyDeviceNames)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakEmptyReflectionSlices(benchmark::State& state)
{
    const std::string path = tempPath("slices.xml");
    const std::size_t count = rowBytes() / 40;
    if (storeBuilt<Refl>(state, path, [&](Refl& file) { file.SetFreqSliceCount(int32_t(count)); }))
        loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakEmptyReflectionSlices)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakReflectionFile(benchmark::State& state)
{
    const std::string path = tempPath("refl.xml");
    // Each point of the writer's layout takes about 140 bytes.
    const int perSlice = 100;
    const int slices = int(rowBytes() / (140 * perSlice)) + 1;
    if (storeBuilt<Refl>(state, path, [&](Refl& file) {
            file.SetFreqSliceCount(slices);
            std::vector<Refl::CalPoint> points;
            for (int i = 0; i < perSlice; ++i)
                points.push_back({0.012345 * i, -0.0061 * i, 0.001});
            for (int f = 0; f < slices; ++f) {
                file.AppendCalFreq(1e9 + 1e6 * f);
                file.AppendCalPointVector(f, points);
            }
        }))
        loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakReflectionFile)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_PeakLevelGrid(benchmark::State& state)
{
    const std::string path = tempPath("levels.xml");
    // 21 temperatures x 13 levels a frequency, two points a cell of about
    // 170 bytes each.
    const int temps = 21, channels = 13, perCell = 2;
    const int freqs = int(rowBytes() / (std::size_t(temps) * channels * perCell * 170)) + 1;
    if (storeBuilt<Ftl>(state, path, [&](Ftl& file) {
            std::vector<double> values;
            for (int f = 0; f < freqs; ++f)
                values.push_back(1e7 * (f + 1));
            file.AppendCalFreqVector(values);
            for (int t = 0; t < temps; ++t)
                file.AppendCalTemp(273.15 + t);
            for (int c = 0; c < channels; ++c)
                file.AppendCalLevel(-30.0 + c);
            file.SetSliceDimension(freqs, temps, channels);
            const std::vector<Ftl::CalPoint> points(perCell, Ftl::CalPoint{1.234567e-3, -29.5, 0.05, 296.15});
            for (int f = 0; f < freqs; ++f)
                for (int t = 0; t < temps; ++t)
                    for (int c = 0; c < channels; ++c)
                        file.AppendCalPointVector(f, t, c, points);
        }))
        loadPeak<Ftl>(state, path);
}
BENCHMARK(BM_PeakLevelGrid)->Iterations(1)->Unit(benchmark::kMillisecond);

// The file earlier versions stored and users keep: 400,000 one-digit
// frequencies, 11.9 MB.
void BM_PeakEarlier400kFrequencies(benchmark::State& state)
{
    const std::string path = tempPath("freqs400k.xml");
    if (storeBuilt<Refl>(state, path, [&](Refl& file) {
            std::vector<double> values(400000);
            for (std::size_t i = 0; i < values.size(); ++i)
                values[i] = double(i % 10);
            file.AppendCalFreqVector(values);
        }))
        loadPeak<Refl>(state, path);
}
BENCHMARK(BM_PeakEarlier400kFrequencies)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
