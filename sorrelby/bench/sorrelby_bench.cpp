// Store and load of a realistic frequency-temperature-level file, and the
// number text conversion every value goes through.
#include <sorrelby/cxmlfreqtemplevelmeasdatafile.h>

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// 20 frequencies x 5 temperatures x 2 channels x 10 points.
void fill(CXMLFreqTempLevelMeasDataFile& file)
{
    file.CreateFromScratch();
    file.SetSliceDimension(20, 5, 2);
    std::vector<CXMLFreqTempLevelMeasDataFile::CalPoint> points;
    for (int i = 0; i < 10; ++i)
        points.push_back({1e-3 * (i + 1) / 3.0, -30.0 + i * 3.3, 0.05, 296.15 + i * 0.01});
    for (int f = 0; f < 20; ++f) {
        file.AppendCalFreq(1e9 + f * 5e8);
        for (int t = 0; t < 5; ++t)
            for (int c = 0; c < 2; ++c)
                file.AppendCalPointVector(f, t, c, points);
    }
}

std::string benchPath()
{
    const char* base = std::getenv("TMPDIR");
    return std::string(base && *base ? base : "/tmp") + "/sorrelby-bench-" + std::to_string(::getpid()) + ".xml";
}

void BM_FillGrid(benchmark::State& state)
{
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile file;
        fill(file);
        benchmark::DoNotOptimize(file);
    }
}
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMillisecond);

void BM_StoreGrid(benchmark::State& state)
{
    CXMLFreqTempLevelMeasDataFile file;
    fill(file);
    const std::string path = benchPath();
    for (auto _ : state)
        file.StoreToFile(path.c_str());
    ::unlink(path.c_str());
}
BENCHMARK(BM_StoreGrid)->Unit(benchmark::kMillisecond);

void BM_LoadAndReadGrid(benchmark::State& state)
{
    CXMLFreqTempLevelMeasDataFile file;
    fill(file);
    const std::string path = benchPath();
    file.StoreToFile(path.c_str());
    for (auto _ : state) {
        CXMLFreqTempLevelMeasDataFile in;
        in.LoadFromFile(path.c_str());
        std::size_t n = 0;
        for (int f = 0; f < 20; ++f)
            for (int t = 0; t < 5; ++t)
                for (int c = 0; c < 2; ++c)
                    n += in.GetCalPoints(f, t, c).size();
        benchmark::DoNotOptimize(n);
    }
    ::unlink(path.c_str());
}
BENCHMARK(BM_LoadAndReadGrid)->Unit(benchmark::kMillisecond);

} // namespace
