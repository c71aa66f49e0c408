// Formatting and parsing a large calibration data set, next to a plain copy
// of the same bytes as the reference, and the V4 archive store of two sets
// (the large set and one of a full calibration's size): the whole store, and
// the archive writer alone writing the members of the set's archive into a
// new archive. With TAVENDRA_BENCH_DIR set those members are written to its
// subfolder named after the set too (members.txt names them in order,
// memberNNN.bin holds their bytes, archive.zip is the archive they came
// from), so that a reference program can archive the same bytes
// (bench/zipfile_reference.py).
#include "heapzipwriter.h"
#include "tavendra/ctavendra.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// Builds two calibration sets in memory and times how fast they are formatted, parsed and
// archived. The accessors set() and fullSize() each build their set once and lend it out by const
// reference, so the benchmarks share read-only data. The V3 benchmarks and the copy reference work
// on the large set alone, while the V4 ones take a StoreSet that selects either set. For the
// archive benchmark, archiveMembers() formats the chosen set as a V4 archive and unpacks it again,
// and the resulting members are what the timed loop writes.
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
    // Frequencies rise in equal steps, from 1e6 at f = 0 to 4e8 at f = 399, while the factor's
    // first part creeps from 0.5 to 0.5399.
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
    // From here only frequencies are filled in; no S-parameter values are set, just as no
    // temperature factors are set above.
    s.SetSParaDeviceNumber(4);
    for (int32_t d = 0; d < 4; ++d) {
        s.SetSParaFreqNumber(d, 200);
        for (int32_t i = 0; i < 200; ++i)
            s.SetSParaFreq(d, i, 1e7 * (i + 1));
    }
    return s;
}

// A full calibration's size: 4 channels, 2,000 absolute and reflection
// frequencies, a temperature table of 100 frequencies x 10 temperatures x 20
// levels, linearity of 20 points, 4 S-parameter devices of 2,000
// frequencies. The tables hold smooth curves, as fitted calibration data
// does, so that deflate meets the work that real tables give it.
CTavendra fullSizeSet()
{
    using tavendra::kS11;
    using tavendra::kS12;
    using tavendra::kS21;
    using tavendra::kS22;
    const int channels = 4, freqs = 2000, tempFreqs = 100, temps = 10, levels = 20, points = 20;
    CTavendra s;
    s.SetSensorName("WMX-Z91");
    s.SetSerialNumber("104711");
    s.SetChannelNumber(channels);
    s.SetZeroDefaultConfigNumber(2);
    for (int32_t ch = 0; ch < channels; ++ch) {
        s.SetDiodeParam(ch, DiodeParam{1000.0f + ch, 5, 1.06f, 0.5f, 0.25f, 0.125f, 2, 1e-12f});
        // Both parts scale with the channel, and configuration 1 is ten times configuration 0:
        // channel 3 gets 3e-9 and -6e-9, then 3e-8 and -6e-8.
        s.SetZeroDefault(0, ch, {1e-9 * ch, -2e-9 * ch});
        s.SetZeroDefault(1, ch, {1e-8 * ch, -2e-8 * ch});
    }
    s.SetPropertyValue("cal.site", "Lab 3");
    s.SetAbsoCalPointNumber(freqs, 0);
    s.SetReflCalPointNumber(freqs, 0);
    for (int32_t f = 0; f < freqs; ++f) {
        // x stays below 1, which makes the frequency step 1e7: f = 0 gives 1e7 and f = 1999 gives
        // 2e10.
        const double x = double(f) / freqs;
        s.SetAbsoFreq(f, 1e7 + 2e10 * x);
        s.SetReflFreq(f, 1e7 + 2e10 * x);
        for (int32_t ch = 0; ch < channels; ++ch)
            s.SetAbsoCF(f, 0, ch, {1.0 + 0.05 * std::sin(7 * x + ch), 0.01 + 0.02 * x});
        s.SetReflCoeff(f, 0, CTavendra::ValueTriple(0.05 * std::cos(40 * x), 0.05 * std::sin(40 * x), 0.01));
    }
    s.SetTempCalPointNumber(tempFreqs, temps, levels);
    for (int32_t i = 0; i < tempFreqs; ++i)
        s.SetTempFreq(i, 1e7 + 2e8 * i);
    for (int32_t i = 0; i < temps; ++i)
        s.SetTempTemp(i, 253.15 + 10 * i);
    // Two levels per decade, from 1e-9 at i = 0 to about 3.16 at i = 19.
    for (int32_t i = 0; i < levels; ++i)
        s.SetTempLevel(i, 1e-9 * std::pow(10.0, 0.5 * i));
    // This makes 100 x 10 x 4 x 20 = 80,000 entries. Subtracting 4.5 centres the temperature term,
    // which runs from -0.009 at t = 0 to +0.009 at t = 9.
    for (int32_t f = 0; f < tempFreqs; ++f)
        for (int32_t t = 0; t < temps; ++t)
            for (int32_t ch = 0; ch < channels; ++ch)
                for (int32_t l = 0; l < levels; ++l)
                    s.SetTempCF(f, t, ch, l, {1.0 + 2e-3 * (t - 4.5) + 1e-4 * f + 1e-3 * std::sin(0.3 * l + ch),
                                              0.002 + 1e-4 * l});
    s.SetIntPolyType(3);
    s.SetIntPolyDegree(3);
    s.SetLinCalPointNumber(points);
    for (int32_t ch = 0; ch < channels; ++ch)
        for (int32_t p = 0; p < points; ++p) {
            s.SetLinLevel(ch, p, 1e-9 * std::pow(10.0, 0.5 * p));
            // Four coefficients per point, as many as a polynomial of degree 3 has. Each is a
            // tenth of the one before, with a ripple of at most 1%.
            for (int32_t c = 0; c < 4; ++c)
                s.SetLinCoeff(ch, p, c, std::pow(0.1, c) * (1 + 0.01 * std::sin(p + ch)));
            s.SetLinSigma(ch, p, 0.001 * (1 + 0.1 * p));
        }
    s.SetSParaDeviceNumber(4);
    for (int32_t d = 0; d < 4; ++d) {
        s.SetSPDMnemonic(d, "ATT" + std::to_string(10 * (d + 1)));
        s.SetSParaFreqNumber(d, freqs);
        for (int32_t i = 0; i < freqs; ++i) {
            const double x = double(i) / freqs;
            s.SetSParaFreq(d, i, 1e7 + 2e10 * x);
            // The magnitude matches the mnemonic read as decibels: d = 0 (ATT10) starts at
            // 10^-0.5, about 0.316, and d = 3 (ATT40) at 0.01. It falls by up to 10% along the
            // sweep.
            const double through = std::pow(10.0, -(d + 1) / 2.0) * (1 - 0.1 * x);
            const double phase = -60 * x * (d + 1);
            s.SetSParaValue(d, i, &kS11, CTavendra::ValueTriple(0.02 * std::cos(9 * x), 0.02 * std::sin(9 * x), 0.005));
            s.SetSParaValue(d, i, &kS21, CTavendra::ValueTriple(through * std::cos(phase),
                                                                through * std::sin(phase), 0.01));
            // Reads back the value stored just above, so S21 must be set first; both directions
            // then hold the same value.
            s.SetSParaValue(d, i, &kS12, s.GetSParaValue(d, i, &kS21));
            s.SetSParaValue(d, i, &kS22, CTavendra::ValueTriple(0.03 * std::sin(11 * x), 0.03 * std::cos(11 * x), 0.005));
        }
    }
    return s;
}

const CTavendra& set()
{
    static const CTavendra s = largeSet();
    return s;
}

const CTavendra& fullSize()
{
    static const CTavendra s = fullSizeSet();
    return s;
}

// A set the V4 store is measured on, with the name of its members' folder.
struct StoreSet {
    const char* name;
    // A function pointer rather than a reference to the set, so that defining the constants below
    // builds nothing; a set is built when get() is first called.
    const CTavendra& (*get)();
};

const StoreSet kBenchSet{"bench_set", &set};
const StoreSet kFullSize{"full_size", &fullSize};

std::string v30()
{
    std::string b(0x400000, '\0');
    set().FormatBuffer_3_0(b);
    return b;
}

void BM_FormatV30(benchmark::State& state)
{
    // One buffer allocated ahead of the loop serves all iterations, which keeps its allocation out
    // of the timing.
    std::string b(0x400000, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(set().FormatBuffer_3_0(&b[0], static_cast<unsigned>(b.size())));
}

void BM_ParseV30(benchmark::State& state)
{
    const std::string b = v30();
    // Every iteration parses into a new object, so its construction and destruction count towards
    // the time.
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

void BM_FormatV4(benchmark::State& state, const StoreSet& which)
{
    // Fetched before the loop, so that building the set on first use is not timed.
    const CTavendra& s = which.get();
    std::string b(0x400000, '\0');
    for (auto _ : state)
        benchmark::DoNotOptimize(s.FormatBuffer_4_0(&b[0], static_cast<unsigned>(b.size())));
}

// Reads four bytes, lowest first, whatever the host's byte order or the alignment. The uint8_t
// cast comes first because a signed char of 0x80 or more would otherwise smear ones over the
// higher bytes. The caller must ensure that at + 4 does not pass the end.
uint32_t le32(const std::string& b, std::size_t at)
{
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16
         | uint32_t(uint8_t(b[at + 3])) << 24;
}

uint16_t le16(const std::string& b, std::size_t at)
{
    return uint16_t(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}

// The members of a set's V4 archive, in archive order.
std::vector<std::pair<std::string, std::string>> archiveMembers(const StoreSet& which)
{
    std::string archive(0x400000, '\0');
    which.get().FormatBuffer_4_0(archive);
    std::vector<std::pair<std::string, std::string>> members;
    // A ZIP end record without a comment is 22 bytes long. This therefore depends on the string
    // having exactly the archive's length and on the archive carrying no comment.
    const std::size_t end = archive.size() - 22;
    // The end record holds the central directory's offset at byte 16 and its entry count at byte
    // 10. Sizes and offsets are then taken from the directory entries.
    std::size_t at = le32(archive, end + 16);
    for (unsigned i = 0, n = le16(archive, end + 10); i < n; ++i) {
        const std::string name = archive.substr(at + 46, le16(archive, at + 28));
        const std::size_t local = le32(archive, at + 42);
        // The local header is 30 bytes plus its own name and extra field. Those lengths are read
        // from the local header itself, since its extra field may differ in length from the
        // directory's.
        const std::size_t data = local + 30 + le16(archive, local + 26) + le16(archive, local + 28);
        std::string bytes(le32(archive, at + 24), '\0');
        // Method 0 means stored, so the bytes are copied as they are; any other method is treated
        // as deflate.
        if (le16(archive, at + 10) == 0) {
            bytes = archive.substr(data, bytes.size());
        } else {
            z_stream z{};
            // Negative window bits select raw deflate, because ZIP members carry no zlib header or
            // checksum.
            inflateInit2(&z, -MAX_WBITS);
            z.next_in = reinterpret_cast<Bytef*>(&archive[data]);
            z.avail_in = le32(archive, at + 20);
            z.next_out = reinterpret_cast<Bytef*>(&bytes[0]);
            z.avail_out = static_cast<uInt>(bytes.size());
            // The output buffer has exactly the size the directory states, so one call must reach
            // the end of the stream. Anything else ends the program instead of benchmarking
            // partial data.
            if (inflate(&z, Z_FINISH) != Z_STREAM_END)
                std::abort();
            inflateEnd(&z);
        }
        members.emplace_back(name, bytes);
        // Steps over the fixed 46 bytes and the three variable fields: an 8-byte name with no
        // extra field or comment advances by 54.
        at += 46 + le16(archive, at + 28) + le16(archive, at + 30) + le16(archive, at + 32);
    }
    const char* top = std::getenv("TAVENDRA_BENCH_DIR");
    // An unset or empty variable skips the export, and the members are returned either way.
    if (top && *top) {
        const std::string dir = std::string(top) + "/" + which.name;
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/archive.zip", std::ios::binary) << archive;
        std::ofstream list(dir + "/members.txt");
        for (std::size_t i = 0; i < members.size(); ++i) {
            char file[32];
            // The number is the member's position, so index 7 becomes member007.bin and belongs to
            // the eighth line of members.txt.
            std::snprintf(file, sizeof file, "/member%03zu.bin", i);
            std::ofstream(dir + file, std::ios::binary) << members[i].second;
            list << members[i].first << "\n";
        }
    }
    return members;
}

void BM_ArchiveStore(benchmark::State& state, const StoreSet& which)
{
    // Formatting and unpacking happen here, ahead of the timed loop.
    const auto members = archiveMembers(which);
    std::size_t bytes = 0;
    // Sums the uncompressed sizes, so the reported throughput is in input bytes, not archive
    // bytes.
    for (const auto& m : members)
        bytes += m.second.size();
    for (auto _ : state) {
        // A new writer per iteration, so its setup, the adding of all members and finalize() are
        // timed together.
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
        // Makes the compiler treat the copied bytes as observed; otherwise it could drop the copy,
        // as nothing reads out.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

} // namespace

BENCHMARK(BM_FormatV30);
BENCHMARK(BM_ParseV30);
BENCHMARK(BM_ParseV31);
// The second argument becomes part of the reported name, here BM_FormatV4/bench_set, and the third
// is passed on as which.
BENCHMARK_CAPTURE(BM_FormatV4, bench_set, kBenchSet);
BENCHMARK_CAPTURE(BM_FormatV4, full_size, kFullSize);
BENCHMARK_CAPTURE(BM_ArchiveStore, bench_set, kBenchSet);
BENCHMARK_CAPTURE(BM_ArchiveStore, full_size, kFullSize);
BENCHMARK(BM_CopyReference);
