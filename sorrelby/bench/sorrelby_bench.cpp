// Store and load of frequency-temperature-level files, and the number text
// conversion every value goes through: a realistic grid of 2,000 points and
// a large one of 100,000 points (about 15 MB). With SORRELBY_BENCH_DIR set
// the large file is kept there as ftl_100k.xml, so that a reference program
// can read the same bytes (bench/elementtree_reference.py).
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

struct Grid {
    int freqs;
    int temps;
    int channels;
    int points;
    int count() const { return freqs * temps * channels * points; }
};

const Grid kSmallGrid{20, 5, 2, 10};
const Grid kLargeGrid{50, 5, 2, 200};

void fill(CXMLFreqTempLevelMeasDataFile& file, const Grid& grid)
{
    file.CreateFromScratch();
    file.SetSliceDimension(grid.freqs, grid.temps, grid.channels);
    std::vector<CXMLFreqTempLevelMeasDataFile::CalPoint> points;
    for (int i = 0; i < grid.points; ++i)
        points.push_back({1e-3 * (i + 1) / 3.0, -30.0 + i * 3.3, 0.05, 296.15 + i * 0.01});
    for (int f = 0; f < grid.freqs; ++f) {
        file.AppendCalFreq(1e9 + f * 5e8);
        for (int t = 0; t < grid.temps; ++t)
            for (int c = 0; c < grid.channels; ++c)
                file.AppendCalPointVector(f, t, c, points);
    }
}

std::size_t readAll(const CXMLFreqTempLevelMeasDataFile& file, const Grid& grid)
{
    std::size_t n = 0;
    for (int f = 0; f < grid.freqs; ++f)
        for (int t = 0; t < grid.temps; ++t)
            for (int c = 0; c < grid.channels; ++c)
                n += file.GetCalPoints(f, t, c).size();
    return n;
}

std::string benchPath(const char* name)
{
    const char* keep = std::getenv("SORRELBY_BENCH_DIR");
    if (keep && *keep)
        return std::string(keep) + "/" + name;
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/sorrelby-bench-" + std::to_string(::getpid())
         + "-" + name;
}

// The stored file of a grid; removed at the end unless it is to be kept.
struct StoredFile {
    std::string path;
    StoredFile(const Grid& grid, const char* name) : path(benchPath(name))
    {
        CXMLFreqTempLevelMeasDataFile file;
        fill(file, grid);
        file.StoreToFile(path.c_str());
    }
    ~StoredFile()
    {
        const char* keep = std::getenv("SORRELBY_BENCH_DIR");
        if (!keep || !*keep)
            ::unlink(path.c_str());
    }
};

void BM_Fill(benchmark::State& state, Grid grid)
{
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile file;
        fill(file, grid);
        benchmark::DoNotOptimize(file);
    }
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_Fill, grid2k, kSmallGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fill, grid100k, kLargeGrid)->Unit(benchmark::kMillisecond);

void BM_Store(benchmark::State& state, Grid grid)
{
    CXMLFreqTempLevelMeasDataFile file;
    fill(file, grid);
    const std::string path = benchPath("store.xml");
    for (auto _ : state)
        file.StoreToFile(path.c_str());
    ::unlink(path.c_str());
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_Store, grid2k, kSmallGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Store, grid100k, kLargeGrid)->Unit(benchmark::kMillisecond);

void BM_Load(benchmark::State& state, Grid grid, const char* name)
{
    const StoredFile stored(grid, name);
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile in;
        in.LoadFromFile(stored.path.c_str());
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_Load, grid100k, kLargeGrid, "ftl_100k.xml")->Unit(benchmark::kMillisecond);

// Every value of a loaded file read back as numbers.
void BM_ReadAll(benchmark::State& state, Grid grid, const char* name)
{
    const StoredFile stored(grid, name);
    CXMLFreqTempLevelMeasDataFile in;
    in.LoadFromFile(stored.path.c_str());
    for (auto _ : state)
        benchmark::DoNotOptimize(readAll(in, grid));
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_ReadAll, grid100k, kLargeGrid, "ftl_100k.xml")->Unit(benchmark::kMillisecond);

void BM_LoadAndReadGrid(benchmark::State& state)
{
    const StoredFile stored(kSmallGrid, "grid2k.xml");
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile in;
        in.LoadFromFile(stored.path.c_str());
        benchmark::DoNotOptimize(readAll(in, kSmallGrid));
    }
}
BENCHMARK(BM_LoadAndReadGrid)->Unit(benchmark::kMillisecond);

} // namespace
