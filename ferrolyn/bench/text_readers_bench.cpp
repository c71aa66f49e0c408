// Throughput of the text readers: S2P files of 10k and 100k points in each
// format, and a measurement data file whose value table holds 3 million
// numbers. The comparison with scikit-rf is bench/s2p_vs_scikit_rf.py.
#include "measdatafile.h"
#include "s2p_file.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

namespace {

// Deterministic pseudo-random numbers in [0, 1).
class Numbers {
public:
    // Advances the state, then scales it. As the seed is a constant, a new object replays the same
    // sequence, so a text built twice from one size has identical bytes.
    double next()
    {
        // Unsigned arithmetic wraps modulo 2^64, which the recurrence relies on.
        m_state = m_state * 6364136223846793005ULL + 1442695040888963407ULL;
        // Dropping the low 11 bits leaves 53, the precision of a double, so the conversion is
        // exact and the largest quotient is 1 - 2^-53, never 1.
        return double(m_state >> 11) / double(1ULL << 53);
    }

private:
    uint64_t m_state = 42;
};

std::string number(double v)
{
    // The longest finite text, such as -1.234567890123E-308, has 20 characters and fits with its
    // NUL.
    char text[32];
    std::snprintf(text, sizeof text, "%.12E", v);
    return text;
}

// Files written once per process into the temporary folder, removed at exit.
class BenchFiles {
public:
    ~BenchFiles()
    {
        for (const auto& f : m_files)
            std::remove(f.second.c_str());
    }
    // Calls make(n) only for a name not seen before; a later call with that name ignores make and
    // n, so the name must encode both, as "R10000" does. The reference stays valid while other
    // files are added, since map nodes do not move.
    const std::string& get(const std::string& name, std::string (*make)(int), int n)
    {
        auto it = m_files.find(name);
        if (it == m_files.end()) {
            char path[] = "/tmp/ferrolyn-bench-XXXXXX";
            // Creates the file and replaces the X's in path; the descriptor is closed because the
            // stream below reopens the file by name.
            const int fd = ::mkstemp(path);
            if (fd < 0)
                std::abort();
            ::close(fd);
            // The temporary stream is destroyed at the end of this statement, so the text is
            // flushed before a reader opens the path.
            std::ofstream(path, std::ios::binary) << make(n);
            it = m_files.emplace(name, path).first;
        }
        return it->second;
    }

private:
    std::map<std::string, std::string> m_files;
};

BenchFiles& files()
{
    static BenchFiles instance;
    return instance;
}

// Each row is a frequency and four number pairs. For n = 10000 the frequencies rise from 0.001 GHz
// in steps of 0.004 GHz.
template <char Format>
std::string s2pText(int n)
{
    static const char* const option[] = {"# GHZ S RI R 50\n", "# GHZ S MA R 50\n", "# GHZ S DB R 50\n"};
    Numbers random;
    std::string text = "! generated\n";
    text += option[Format == 'R' ? 0 : Format == 'M' ? 1 : 2];
    for (int i = 0; i < n; ++i) {
        text += number(1e-3 + 40.0 * i / n);
        for (int k = 0; k < 4; ++k) {
            // The ranges are [-0.5, 0.5) for RI parts, [0, 1.5) for magnitudes and [-90, 10) for
            // decibels; angles below lie in [-180, 180).
            const double a = Format == 'R' ? random.next() - 0.5
                           : Format == 'M' ? 1.5 * random.next() : -90.0 + 100.0 * random.next();
            const double b = Format == 'R' ? random.next() - 0.5 : 360.0 * random.next() - 180.0;
            text += ' ' + number(a) + ' ' + number(b);
        }
        text += '\n';
    }
    return text;
}

const SParaType<1>* const kPairs[] = {&tavendra::kS11, &tavendra::kS21, &tavendra::kS12,
                                      &tavendra::kS22};

template <char Format>
void BM_S2PRead(benchmark::State& state)
{
    // The file is made before the loop, so generating it is not timed; opening, parsing, the
    // look-ups and destruction are.
    const int n = static_cast<int>(state.range(0));
    const std::string& path = files().get(std::string(1, Format) + std::to_string(n), &s2pText<Format>, n);
    for (auto _ : state) {
        const CS2PDataFile file('S', path.c_str());
        double sum = 0.0;
        for (int32_t r = 0; r < file.GetRowCount(); ++r) {
            for (const SParaType<1>* s : kPairs)
                sum += std::get<0>(file.GetSParameter(r, s));
        }
        // Keeps the sum observable, so the compiler cannot drop the look-ups.
        benchmark::DoNotOptimize(sum);
    }
    // Opened at its end, the stream's position is the file size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.tellg()));
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK_TEMPLATE(BM_S2PRead, 'R')->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_S2PRead, 'M')->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_S2PRead, 'D')->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// An absolute file of n points with 6 values each, 3 channels.
std::string mdfText(int n)
{
    Numbers random;
    // The header must agree with the rows below: DataPoints is n, and 7 values per point are the
    // frequency plus the 6 numbers of the inner loop.
    std::string text = "[SENSOR-MEAS-DATA-FILE]\r\n"
                       "CalDataType = freq_response\r\nFamily = WMX\r\nSensorType = \"WMX-18\"\r\n"
                       "RefUnit = Hz\r\nValueUnit = W\r\nRefValue = 1e-3\r\n"
                       "SubstrateTemperature = 23.5\r\nFKF = true\r\n"
                       "DataPoints = " + std::to_string(n) + "\r\nValuesPerPoint = 7\r\nValue =\r\n";
    for (int i = 0; i < n; ++i) {
        text += "  " + number(1e6 + 1e3 * i);
        for (int k = 0; k < 6; ++k)
            text += ' ' + number(k % 2 ? 0.001 * random.next() : 0.9 + 0.2 * random.next());
        text += "\r\n";
    }
    return text + "DataBlockEnd\r\n";
}

void BM_MdfRead(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const std::string& path = files().get("mdf" + std::to_string(n), &mdfText, n);
    for (auto _ : state) {
        const CAbsoMeasDataFile file(path.c_str());
        // Reads the last column of the last row, counted from 0.
        benchmark::DoNotOptimize(file.GetValue(n - 1, 6));
    }
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(in.tellg()));
    state.SetItemsProcessed(state.iterations() * int64_t(n) * 7);
}
// 430000 rows of 7 numbers make 3.01 million.
BENCHMARK(BM_MdfRead)->Arg(430000)->Unit(benchmark::kMillisecond);

} // namespace
