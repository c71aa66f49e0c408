// Formatting and parsing a large calibration data set, next to a plain copy
// of the same bytes as the reference, and the V4 archive store alone: the
// members of the large set's archive written into a new archive. With
// TAVENDRA_BENCH_DIR set those members are written there too (members.txt
// names them in order, memberNNN.bin holds their bytes), so that a reference
// program can archive the same bytes (bench/zipfile_reference.py).
#include "heapzipwriter.h"
#include "tavendra/ctavendra.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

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

uint32_t le32(const std::string& b, std::size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
         | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, std::size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The members of the large set's V4 archive, in archive order.
std::vector<std::pair<std::string, std::string>> archiveMembers()
{
    std::string archive(0x400000, '\0');
    set().FormatBuffer_4_0(archive);
    std::vector<std::pair<std::string, std::string>> members;
    const std::size_t end = archive.size() - 22;
    std::size_t at = le32(archive, end + 16);
    for (unsigned i = 0, n = le16(archive, end + 10); i < n; ++i) {
        const std::string name = archive.substr(at + 46, le16(archive, at + 28));
        const std::size_t local = le32(archive, at + 42);
        const std::size_t data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
        std::string bytes(le32(archive, at + 24), '\0');
        if (le16(archive, at + 10) == 0) {
            bytes = archive.substr(data, bytes.size());
        } else {
            z_stream z{};
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(&archive[data]);
            z.avail_in = le32(archive, at + 20);
            z.next_out = reinterpret_cast<Bytef*>(&bytes[0]);
            z.avail_out = static_cast<uInt>(bytes.size());
            if (inflate(&z, Z_FINISH) != Z_STREAM_END)
                std::abort();
            inflateEnd(&z);
        }
        members.emplace_back(name, bytes);
        at += 46 + le16(archive, at + 28) + le16(archive, at + 30) + le16(archive, at + 32);
    }
    const char* dir = std::getenv("TAVENDRA_BENCH_DIR");
    if (dir && *dir) {
        std::ofstream list(std::string(dir) + "/members.txt");
        for (std::size_t i = 0; i < members.size(); ++i) {
            char file[32];
            std::snprintf(file, sizeof file, "/member%03zu.bin", i);
            std::ofstream(std::string(dir) + file, std::ios::binary) << members[i].second;
            list << members[i].first << "\n";
        }
    }
    return members;
}

void BM_ArchiveStore(benchmark::State& state)
{
    const auto members = archiveMembers();
    std::size_t bytes = 0;
    for (const auto& m : members)
        bytes += m.second.size();
    for (auto _ : state) {
        tavendra::HeapZipWriter writer;
        writer.init(0x400000);
        for (const auto& m : members)
            writer.add(m.first, m.second);
        benchmark::DoNotOptimize(writer.finalize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
    state.counters["members"] = double(members.size());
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
BENCHMARK(BM_ArchiveStore);
BENCHMARK(BM_CopyReference);
