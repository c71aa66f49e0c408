// Parse throughput on generated databases of about 10 MB in four shapes:
// rich entries (about 2 KB per sensor, most sections), small entries (a few
// dozen keys, the usual case), minimal entries (a name only, where the fixed
// cost per record shows) and, at about 12 MB, full entries mixed with
// minimal ones (one rich entry in 32). With MARLOWAN_BENCH_DIR set the files are
// written there as sensordb_<shape>.xml and kept, so that a reference
// program can read the same bytes (bench/line_split_reference.py).
#include "marlowan/csensordb.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

enum class Shape { Rich, Small, Minimal, Mixed };

// The index goes into the name and the last property, so the entries differ, while stock number
// and attribute are the same in each. A selection by those two alone would therefore keep every
// rich entry; only the name singles one out.
std::string richSensorText(int i)
{
    const std::string n = std::to_string(i);
    return "    <sensor type=\"diode\">\n"
           "      <identity><name>WMX-" + n + "</name><stocknumber>1424.6015.02</stocknumber>"
           "<attribute>std</attribute></identity>\n"
           "      <hardware>\n"
           "        <connector>N</connector> <imp>50</imp> <paths>2</paths>\n"
           "        <fullscale>1e-2 2.5</fullscale> <rfgain>1 1</rfgain> <rdiv>10 20</rdiv>\n"
           "        <diodes>1 2</diodes> <rload>inf</rload> <lfgain>100 1</lfgain>\n"
           "        <dgain>-1.5 2</dgain> <td_trig>1.25e-7</td_trig> <hwfbits>0x8000000F</hwfbits>\n"
           "        <version>012345678</version> <det_assy>1424.6100.00</det_assy>\n"
           "      </hardware>\n"
           "      <usb><pid>0x00A3</pid><ddt>tmc</ddt></usb>\n"
           "      <calibration>\n"
           "        <channels>4</channels> <spdev>Model 7</spdev> <intpolytype>1</intpolytype>\n"
           "        <intpolydegree>1</intpolydegree> <intpolydata>0.5 -1 2e-3</intpolydata>\n"
           "        <configurations>2</configurations> <zerodefault>0.1 -0.2</zerodefault>\n"
           "        <diodepar>1 2 3 -4 -5 -6 -7 8 1.5 2.5 3.5 -4.5 -5.5 -6.5 -7.5 8.5</diodepar>\n"
           "        <modelpar>1 2 3 4 5</modelpar> <gmodelpar>1 0.5 -2</gmodelpar>\n"
           "        <format>3</format> <revision>1</revision>\n"
           "        <properties>a.b \"x y\" c_d 5 serial " + n + "</properties>\n"
           "      </calibration>\n"
           "      <!-- performance test -->\n"
           "      <perftest>\n"
           "        <calfreqs>10e6 [50e6:50e6:1e9] 2e9 3e9</calfreqs>\n"
           "        <calfreqsclip>-inf 18e9</calfreqsclip> <callevels>-20 0</callevels>\n"
           "        <calerrlimits>1 2 3 4 1.5 2.5 3.5 4.5</calerrlimits>\n"
           "        <rederrlimits>1 2 3 4</rederrlimits> <path2path>1 2 3 4</path2path>\n"
           "        <linlevels>[-30:0.5:10] -3.25</linlevels>\n"
           "        <linerrlimits>-inf 0.5 3 0.25</linerrlimits> <maxzero>1e-9</maxzero>\n"
           "        <wmxcaper>0.5</wmxcaper> <splimits_s21>1e9 -0.5 0.5 2e9 -0.6 0.6</splimits_s21>\n"
           "      </perftest>\n"
           "      <limits><freq>1e6 18e9</freq><power>1e-10 0.1</power></limits>\n"
           "      <firmware><platform>m4</platform><features>trace stat</features>"
           "<application>1424.6200.00</application></firmware>\n"
           "      <service><exchangekit>1424.6300K02</exchangekit></service>\n"
           "      <selftest_limits><r_term>45 55</r_term></selftest_limits>\n"
           "    </sensor>\n";
}

// 27 keys in five sections, about 450 bytes.
std::string smallSensorText(int i)
{
    // Stock number and attribute repeat those of the rich entry, so BM_ParseOneSensorPlain can use
    // the same patterns for both shapes.
    return "<sensor>\n"
           "  <identity><name>WMX-" + std::to_string(i) + "</name><stocknumber>1424.6015.02</stocknumber>"
           "<attribute>std</attribute></identity>\n"
           "  <hardware><imp>50</imp><paths>1</paths><fullscale>2.5</fullscale><rfgain>1</rfgain>"
           "<rdiv>10</rdiv><diodes>1</diodes><lfgain>100</lfgain><dgain>2</dgain></hardware>\n"
           "  <usb><pid>0xA3</pid><ddt>tmc</ddt></usb>\n"
           "  <calibration><channels>1</channels><configurations>1</configurations>"
           "<zerodefault>0.1</zerodefault><format>3</format><revision>1</revision></calibration>\n"
           "  <limits><freq>1e6 18e9</freq><power>1e-10 0.1</power></limits>\n"
           "</sensor>\n";
}

std::string minimalSensorText(int i)
{
    // Without a stock number or an attribute in the entry, a search in this shape has to pass null
    // for both patterns.
    return "    <sensor><identity><name>WMX-" + std::to_string(i) + "</name></identity></sensor>\n";
}

const char* shapeName(Shape shape)
{
    switch (shape) {
    case Shape::Rich: return "rich";
    case Shape::Small: return "small";
    case Shape::Minimal: return "minimal";
    case Shape::Mixed: return "mixed";
    }
    // Reached only by a value outside the enumerators; it gives every path a return value.
    return "";
}

// Builds a database once per process and shape.
struct GeneratedDatabase {
    std::string path;
    // Set when the file lies in the directory the user named; the destructor then leaves it there.
    bool keep = false;
    std::size_t bytes = 0;
    int sensors = 0;

    // Builds the whole text in memory and writes it in one go, so that its size is known exactly
    // and the file is complete before a benchmark opens it.
    explicit GeneratedDatabase(Shape shape)
    {
        const char* dir = std::getenv("MARLOWAN_BENCH_DIR");
        // A variable that is set but empty counts as not set; otherwise the file would land in the
        // root directory.
        if (dir && *dir) {
            path = std::string(dir) + "/sensordb_" + shapeName(shape) + ".xml";
            keep = true;
        } else {
            // mkstemp overwrites the X characters in place, so this has to be a writable array and
            // not a pointer to a literal. It also creates the file, which is why the descriptor
            // can be closed and the file opened again by name below.
            char name[] = "/tmp/marlowan-bench-XXXXXX";
            const int fd = ::mkstemp(name);
            if (fd < 0)
                std::abort();
            ::close(fd);
            path = name;
        }
        // The one template defined here has the key "tmc", the name that the rich and small
        // entries give in their ddt element.
        std::string text = "<?xml version=\"1.0\"?>\n<sensordb>\n"
                           "  <version><format>4</format><date>2024-05-17</date></version>\n"
                           "  <ddtmap><ddtdef><key>tmc</key><val><usbtmc>true</usbtmc>"
                           "<cfg0>1 250</cfg0></val></ddtdef></ddtmap>\n  <sensorlist>\n";
        // The loop stops at the first text that is not shorter than this, so the result exceeds it
        // by less than one entry plus the closing tags. Whole entries are appended, which keeps
        // the XML well formed.
        const std::size_t size = shape == Shape::Mixed ? 12u * 1000u * 1000u : 10u * 1000u * 1000u;
        while (text.size() < size) {
            switch (shape) {
            case Shape::Rich: text += richSensorText(sensors++); break;
            case Shape::Small: text += smallSensorText(sensors++); break;
            case Shape::Minimal: text += minimalSensorText(sensors++); break;
            case Shape::Mixed:
                // Entries 0, 32, 64 and so on are rich and the 31 between them minimal. The
                // counter is raised afterwards, since both the test and the name need the same
                // number.
                text += sensors % 32 == 0 ? richSensorText(sensors) : minimalSensorText(sensors);
                ++sensors;
                break;
            }
        }
        text += "  </sensorlist>\n</sensordb>\n";
        // Counts the header and the closing tags too, since the parser is given the whole file.
        bytes = text.size();
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file.
        std::ofstream(path, std::ios::binary) << text;
    }
    ~GeneratedDatabase()
    {
        // Runs when the statics in database() are destroyed at normal program exit, so a temporary
        // file outlives all benchmarks that read it.
        if (!keep)
            std::remove(path.c_str());
    }
};

const GeneratedDatabase& database(Shape shape)
{
    // All four are built on the first call, whichever shape is asked for, so even a run filtered
    // to one benchmark generates every file. Later calls only pick a reference.
    static const GeneratedDatabase rich(Shape::Rich);
    static const GeneratedDatabase small(Shape::Small);
    static const GeneratedDatabase minimal(Shape::Minimal);
    static const GeneratedDatabase mixed(Shape::Mixed);
    switch (shape) {
    case Shape::Rich: return rich;
    case Shape::Small: return small;
    case Shape::Minimal: return minimal;
    // Leaves the switch for the return below, so that no path ends without a value.
    case Shape::Mixed: break;
    }
    return mixed;
}

void BM_ParseAllSensors(benchmark::State& state, Shape shape)
{
    // Fetched ahead of the loop to keep the generation of the files out of the measured time.
    const GeneratedDatabase& db = database(shape);
    for (auto _ : state) {
        // Each iteration opens, reads and parses the file anew and destroys the result, so the
        // time covers all of that. The three null patterns keep every sensor.
        CSensorDB parsed(db.path.c_str(), nullptr, nullptr, nullptr, false);
        // Uses the result, so that the compiler can't treat it as dead.
        benchmark::DoNotOptimize(parsed.GetSensorDataVector().size());
    }
    // The total over all iterations: 10 passes over a file of 10 MB count as 100 MB, from which
    // the library derives bytes per second.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.bytes));
    // A plain counter, reported as the number of entries in the file and not divided by time or
    // iterations.
    state.counters["sensors"] = db.sensors;
}
// The second argument becomes the suffix of the reported name, as in BM_ParseAllSensors/rich; the
// third is passed on as the shape.
BENCHMARK_CAPTURE(BM_ParseAllSensors, rich, Shape::Rich)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAllSensors, small, Shape::Small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAllSensors, minimal, Shape::Minimal)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseAllSensors, mixed, Shape::Mixed)->Unit(benchmark::kMillisecond);

// Selects by name, with stock number and attribute as well where the shape has them. Entry 17
// exists in each shape used here, as numbering starts at 0 and the files hold far more entries.
void BM_ParseOneSensorPlain(benchmark::State& state, Shape shape)
{
    const GeneratedDatabase& db = database(shape);
    for (auto _ : state) {
        CSensorDB parsed(db.path.c_str(), "WMX-17", shape == Shape::Minimal ? nullptr : "1424.6015.02",
                         shape == Shape::Minimal ? nullptr : "std", false);
        // GetSensorData() throws when nothing was selected, so a pattern that no longer fits the
        // generated text ends the run instead of timing an empty result.
        benchmark::DoNotOptimize(parsed.GetSensorData().hardware.paths);
    }
    // Counts the full file although one sensor is asked for, which makes the rate comparable with
    // that of BM_ParseAllSensors.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.bytes));
}
BENCHMARK_CAPTURE(BM_ParseOneSensorPlain, rich, Shape::Rich)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOneSensorPlain, small, Shape::Small)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOneSensorPlain, minimal, Shape::Minimal)->Unit(benchmark::kMillisecond);

void BM_ParseOneSensorRegex(benchmark::State& state, Shape shape)
{
    const GeneratedDatabase& db = database(shape);
    for (auto _ : state) {
        // The name holds no special characters of a regular expression, so it is the same text as
        // in the plain search and the difference lies in how it is matched. The other two patterns
        // are null and match anything.
        CSensorDB parsed(db.path.c_str(), "WMX-17", nullptr, nullptr, true);
        benchmark::DoNotOptimize(parsed.GetSensorData().hardware.paths);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * db.bytes));
}
BENCHMARK_CAPTURE(BM_ParseOneSensorRegex, rich, Shape::Rich)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ParseOneSensorRegex, small, Shape::Small)->Unit(benchmark::kMillisecond);

} // namespace
