// Store and load of frequency-temperature-level files, and the number text
// conversion every value goes through: a realistic grid of 2,000 points and
// a large one of 100,000 points (about 15 MB). With SORRELBY_BENCH_DIR set
// the large file is kept there as ftl_100k.xml, so that a reference program
// can read the same bytes (bench/elementtree_reference.py).
//
// Reflection files of 10,000, 80,000 and 240,000 frequency slices, one
// point each, loaded and then read one slice at a time as a recalibration
// reads them (BM_SliceLoad, BM_SliceBySlice); kept as refl_slices_<n>.xml
// for bench/slices_reference.py.
//
// Filling a document and tearing it down are timed apart. Freeing a large
// tree leaves millions of small chunks that the allocator merges later, at
// the next large allocation, whoever makes it: BM_Teardown times the
// destruction together with that deferred work, so BM_Fill times building
// alone.
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>
#include <sorrelby/cxmlreflectionmeasdatafile.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <memory>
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

using CalPoints = std::vector<CXMLFreqTempLevelMeasDataFile::CalPoint>;

CalPoints calPoints(const Grid& grid)
{
    CalPoints points;
    for (int i = 0; i < grid.points; ++i)
        points.push_back({1e-3 * (i + 1) / 3.0, -30.0 + i * 3.3, 0.05, 296.15 + i * 0.01});
    return points;
}

void fill(CXMLFreqTempLevelMeasDataFile& file, const Grid& grid, const CalPoints& points)
{
    file.CreateFromScratch();
    file.SetSliceDimension(grid.freqs, grid.temps, grid.channels);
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
        fill(file, grid, calPoints(grid));
        file.StoreToFile(path.c_str());
    }
    ~StoredFile()
    {
        const char* keep = std::getenv("SORRELBY_BENCH_DIR");
        if (!keep || !*keep)
            ::unlink(path.c_str());
    }
};

// Sets off the allocator's deferred merging of freed chunks with a large
// request. The block is kept until the next call: freeing it at once could
// hand the merged memory back to the system, and the next fill would then
// time page faults rather than building.
void settleAllocator()
{
    static std::unique_ptr<char[]> large;
    large.reset();
    large.reset(new char[16384]);
    benchmark::DoNotOptimize(large.get());
}

void BM_Fill(benchmark::State& state, Grid grid)
{
    const CalPoints points = calPoints(grid);
    for (auto _ : state) {
        auto file = std::make_unique<CXMLFreqTempLevelMeasDataFile>();
        fill(*file, grid, points);
        benchmark::DoNotOptimize(file.get());
        state.PauseTiming();
        file.reset();
        settleAllocator();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_Fill, grid2k, kSmallGrid)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fill, grid100k, kLargeGrid)->Unit(benchmark::kMillisecond);

void BM_Teardown(benchmark::State& state, Grid grid)
{
    const CalPoints points = calPoints(grid);
    for (auto _ : state) {
        state.PauseTiming();
        auto file = std::make_unique<CXMLFreqTempLevelMeasDataFile>();
        fill(*file, grid, points);
        state.ResumeTiming();
        file.reset();
        settleAllocator();
    }
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_Teardown, grid100k, kLargeGrid)->Unit(benchmark::kMillisecond);

void BM_Store(benchmark::State& state, Grid grid)
{
    CXMLFreqTempLevelMeasDataFile file;
    fill(file, grid, calPoints(grid));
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

// A file loaded and every value read once, as a program that opens a file
// for one calibration does: nothing read before.
void BM_LoadAndRead(benchmark::State& state, Grid grid, const char* name)
{
    const StoredFile stored(grid, name);
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile in;
        in.LoadFromFile(stored.path.c_str());
        benchmark::DoNotOptimize(readAll(in, grid));
    }
    state.SetItemsProcessed(state.iterations() * grid.count());
}
BENCHMARK_CAPTURE(BM_LoadAndRead, grid100k, kLargeGrid, "ftl_100k.xml")->Unit(benchmark::kMillisecond);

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

// A reflection file of that many slices of one point each, in the writer's
// layout. Written as text: the setters of an earlier library that the
// reference script compares with would take long to build it.
std::string sliceFileText(int slices)
{
    std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n"
                       "<measdata signature=\"SENSOR-MEAS-DATA-FILE\" type=\"REFLECTION_COEFFICIENT\">\n"
                       "\t<sensorid>\n\t\t<sensorname>WMX-Z51</sensorname>\n\t\t<stocknumber/>\n"
                       "\t\t<serialnumber/>\n\t\t<serialnumber_int/>\n\t</sensorid>\n"
                       "\t<calinfo>\n\t\t<caldate/>\n\t\t<callab/>\n\t\t<caleng/>\n\t</calinfo>\n"
                       "\t<environmental>\n\t\t<temperature/>\n\t\t<humidity/>\n\t</environmental>\n"
                       "\t<devicelist count=\"0\"/>\n";
    const std::string n = std::to_string(slices);
    text += "\t<calfreqs count=\"" + n + "\">\n";
    for (int f = 0; f < slices; ++f)
        text += "\t\t<freq idx=\"" + std::to_string(f) + "\">" + std::to_string(1000000 + 1000 * f) + "</freq>\n";
    text += "\t</calfreqs>\n\t<calpowers count=\"1\">\n\t\t<power idx=\"0\">-20</power>\n\t</calpowers>\n";
    text += "\t<freqslices count=\"" + n + "\">\n";
    for (int f = 0; f < slices; ++f)
        text += "\t\t<freqslice idx=\"" + std::to_string(f)
              + "\" count=\"1\">\n\t\t\t<calpoint idx=\"0\">\n\t\t\t\t<real>0.0125</real>\n"
                "\t\t\t\t<imag>-0.003</imag>\n\t\t\t\t<unc>0.002</unc>\n\t\t\t</calpoint>\n\t\t</freqslice>\n";
    return text + "\t</freqslices>\n</measdata>\n";
}

struct SliceFile {
    std::string path;
    explicit SliceFile(int slices) : path(benchPath(("refl_slices_" + std::to_string(slices) + ".xml").c_str()))
    {
        std::ofstream(path, std::ios::binary) << sliceFileText(slices);
    }
    ~SliceFile()
    {
        const char* keep = std::getenv("SORRELBY_BENCH_DIR");
        if (!keep || !*keep)
            ::unlink(path.c_str());
    }
};

void BM_SliceLoad(benchmark::State& state)
{
    const SliceFile stored(int(state.range(0)));
    for (auto _ : state) {
        CXMLReflectionMeasDataFile in;
        in.LoadFromFile(stored.path.c_str());
        benchmark::DoNotOptimize(in);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SliceLoad)->Arg(10000)->Arg(80000)->Arg(240000)->Unit(benchmark::kMillisecond);

void BM_SliceBySlice(benchmark::State& state)
{
    const int slices = int(state.range(0));
    const SliceFile stored(slices);
    CXMLReflectionMeasDataFile in;
    in.LoadFromFile(stored.path.c_str());
    for (auto _ : state) {
        std::size_t points = 0;
        for (int f = 0; f < slices; ++f)
            points += in.GetCalPoints(f).size();
        if (points != std::size_t(slices))
            state.SkipWithError("a slice read wrongly");
    }
    state.SetItemsProcessed(state.iterations() * slices);
}
BENCHMARK(BM_SliceBySlice)->Arg(10000)->Arg(80000)->Arg(240000)->Unit(benchmark::kMillisecond);

// A small file (about 2 KB) loaded from a folder of its own and from one of
// 100,000 files, 2,000 of them named as copies of old content are
// ("report.old2019-05"): what a load costs must not grow with its folder.
void BM_LoadInCrowdedFolder(benchmark::State& state)
{
    const int others = int(state.range(0));
    char name[] = "/tmp/kvn-crowded-XXXXXX";
    if (!::mkdtemp(name)) {
        state.SkipWithError("no folder");
        return;
    }
    const std::string folder = name;
    for (int i = 0; i < others; ++i) {
        const std::string other = folder + (i < 2000 ? "/report" + std::to_string(i) + ".old2019-05"
                                                     : "/measurement-" + std::to_string(i) + ".xml");
        std::ofstream{other};
    }
    const std::string path = folder + "/small.xml";
    {
        CXMLFreqTempLevelMeasDataFile out;
        fill(out, Grid{2, 1, 1, 5}, calPoints(Grid{2, 1, 1, 5}));
        out.StoreToFile(path.c_str());
    }
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile in;
        in.LoadFromFile(path.c_str());
        benchmark::DoNotOptimize(in);
    }
    (void)!std::system(("rm -rf '" + folder + "'").c_str());
}
BENCHMARK(BM_LoadInCrowdedFolder)->Arg(0)->Arg(100000)->Unit(benchmark::kMicrosecond);

} // namespace
