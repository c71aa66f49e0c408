// Formatting and parsing a large calibration data set, next to a plain copy
// of the same bytes as the reference.
#include "tavendra/ctavendra.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace {

CTavendra largeSet()
{
    CTavendra s;
    s.SetChannelNumber(4);
    s.SetAbsoCalPointNumber(400, 0);
    s.SetReflCalPointNumber(400, 0);
    s.SetTempCalPointNumber(40, 10, 8);
    s.SetZeroDefaultConfigNumber(1);
    s.SetDiodeParam(0, DiodeParam{1, 1, 1, 1, 1, 1, 1, 1});
    for (int32_t ch = 1; ch < 4; ++ch)
        s.SetDiodeParam(ch, DiodeParam{1, 1, 1, 1, 1, 1, 1, 1});
    for (int32_t f = 0; f < 400; ++f) {
        s.SetAbsoFreq(f, 1e6 * (f + 1));
        s.SetReflFreq(f, 1e6 * (f + 1));
        for (int32_t ch = 0; ch < 4; ++ch)
            s.SetAbsoCF(f, 0, ch, {0.5 + f * 1e-4, 0.01});
    }
    for (int32_t i = 0; i < 40; ++i)
        s.SetTempFreq(i, 1e8 * (i + 1));
    for (int32_t i = 0; i < 10; ++i)
        s.SetTempTemp(i, 250 + 10 * i);
    for (int32_t i = 0; i < 8; ++i)
        s.SetTempLevel(i, 0.1 * (i + 1));
    s.SetSParaDeviceNumber(4);
    for (int32_t d = 0; d < 4; ++d) {
        s.SetSParaFreqNumber(d, 200);
        for (int32_t i = 0; i < 200; ++i)
            s.SetSParaFreq(d, i, 1e7 * (i + 1));
    }
    return s;
}

const CTavendra& set()
{
    static const CTavendra s = largeSet();
    return s;
}

std::string v30()
{
    std::string b(0x400000, '\0');
    set().FormatBuffer_3_0(b);
    return b;
}

void BM_FormatV30(benchmark::State& state)
{
    std::string b(0x400000, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(set().FormatBuffer_3_0(&b[0], static_cast<unsigned>(b.size())));
}

void BM_ParseV30(benchmark::State& state)
{
    const std::string b = v30();
    for (auto _ : state) {
        CTavendra s;
        s.ParseBuffer_3_0(b);
        benchmark::DoNotOptimize(s.GetChannelNumber());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_ParseV31(benchmark::State& state)
{
    std::string b(0x400000, '\0');
    set().FormatBuffer_3_1(b);
    for (auto _ : state) {
        CTavendra s;
        s.ParseBuffer_3_1(b);
        benchmark::DoNotOptimize(s.GetChannelNumber());
    }
}

void BM_FormatV4(benchmark::State& state)
{
    std::string b(0x400000, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(set().FormatBuffer_4_0(&b[0], static_cast<unsigned>(b.size())));
}

// Reference: copying the V3.0 buffer once.
void BM_CopyReference(benchmark::State& state)
{
    const std::string b = v30();
    std::string out(b.size(), '\0');
    for (auto _ : state) {
        std::memcpy(&out[0], b.data(), b.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

} // namespace

BENCHMARK(BM_FormatV30);
BENCHMARK(BM_ParseV30);
BENCHMARK(BM_ParseV31);
BENCHMARK(BM_FormatV4);
BENCHMARK(BM_CopyReference);
