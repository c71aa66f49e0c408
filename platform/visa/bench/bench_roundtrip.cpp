// Query/reply round trips per second to the simulated sensor on loopback,
// through the library's C functions: VXI-11 beside the raw SCPI socket (and
// the framed link of simulated instruments) in the same run.
#include "kvnvisa/kvnvisa.h"
#include "vxi11link.h"

#include <scpisim/simserver.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

extern "C" {
// With C linkage a wrong parameter list still links without an error, so these declarations must
// match the library's definitions exactly.
ViStatus viOpenDefaultRM(ViSession* rm);
ViStatus viOpen(ViSession rm, const ViChar* name, ViAccessMode mode, ViUInt32 timeout, ViSession* vi);
ViStatus viClose(ViObject vi);
ViStatus viRead(ViSession vi, unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viWrite(ViSession vi, const unsigned char* buf, ViUInt32 count, ViUInt32* retCount);
ViStatus viSetAttribute(ViObject vi, ViAttr attr, ViAttrState value);
}

namespace {

// Shared setup of the benchmarks: the simulated server, the settings that lead the library to it,
// and one resource manager session. The environment and the resource file are complete before
// viOpenDefaultRM() is called, so they are in place whenever the library reads them.
struct Bench {
    Bench()
    {
        sensor = std::make_shared<scpisim::SimulatedScpiSensor>();
        // All three endpoints serve the same sensor object, so the runs differ in transport and
        // not in instrument.
        const uint16_t raw = server.addEndpoint(sensor, scpisim::SimTransport::RawSocket);
        const uint16_t framed = server.addEndpoint(sensor, scpisim::SimTransport::Framed);
        const scpisim::Vxi11Ports vxi = server.addVxi11Service("127.0.0.1", {sensor}, 0);
        server.start();
        setenv(kvnvisa::kPortmapperPortVariable, std::to_string(vxi.portmapper).c_str(), 1);
        // The process id keeps two runs at the same time from overwriting each other's file.
        resourceFile = "/tmp/kvn-bench-" + std::to_string(getpid()) + ".rsrc";
        // Ties this resource name to the framed port. BM_QueryFramedSimulated opens the same name,
        // so the two strings must stay equal.
        const std::string line = scpisim::resourceFileLine("USB0::0x1F2E::0x0140::101234::INSTR", framed);
        FILE* f = std::fopen(resourceFile.c_str(), "w");
        if (f) {
            std::fputs(line.c_str(), f);
            std::fclose(f);
        }
        setenv("KVN_VISA_RESOURCES", resourceFile.c_str(), 1);
        socketName = "TCPIP0::127.0.0.1::" + std::to_string(raw) + "::SOCKET";
        viOpenDefaultRM(&rm);
    }
    ~Bench() { std::remove(resourceFile.c_str()); }

    scpisim::ScpiSimServer server;
    std::shared_ptr<scpisim::SimulatedScpiSensor> sensor;
    std::string resourceFile;
    std::string socketName;
    ViSession rm = 0;
};

// Built on first use and kept until the program ends, so the benchmarks share one server and one
// rm.
Bench& bench()
{
    static Bench b;
    return b;
}

// Opens and closes the session outside the timed loop, so only the write and read pairs are
// measured. termChar is needed for the raw socket, where nothing but the newline marks the end of
// a reply.
void roundTrips(benchmark::State& state, const std::string& resource, bool termChar)
{
    Bench& b = bench();
    ViSession vi = 0;
    if (viOpen(b.rm, resource.c_str(), 0, 0, &vi) != VI_SUCCESS) {
        state.SkipWithError("cannot open the resource");
        return;
    }
    viSetAttribute(vi, VI_ATTR_TERMCHAR_EN, termChar ? VI_TRUE : VI_FALSE);
    const std::string query = "*OPC?\n";
    unsigned char reply[256];
    for (auto _ : state) {
        ViUInt32 n = 0;
        // Only negative statuses are errors; a read ended by the term character returns a positive
        // one.
        if (viWrite(vi, reinterpret_cast<const unsigned char*>(query.data()), ViUInt32(query.size()), &n) < 0
            || viRead(vi, reply, sizeof reply, &n) < 0) {
            state.SkipWithError("query failed");
            // SkipWithError() does not leave the loop by itself. After the break the session is
            // still closed below.
            break;
        }
        benchmark::DoNotOptimize(reply[0]);
    }
    state.SetItemsProcessed(state.iterations());
    viClose(vi);
}

void BM_QueryVxi11(benchmark::State& state)
{
    roundTrips(state, "TCPIP0::127.0.0.1::INSTR", false);
}

void BM_QueryRawSocket(benchmark::State& state)
{
    roundTrips(state, bench().socketName, true);
}

void BM_QueryFramedSimulated(benchmark::State& state)
{
    roundTrips(state, "USB0::0x1F2E::0x0140::101234::INSTR", false);
}

} // namespace

// Wall time is used because much of a round trip is spent waiting for the reply, which this
// thread's CPU time would leave out.
BENCHMARK(BM_QueryVxi11)->UseRealTime();
BENCHMARK(BM_QueryRawSocket)->UseRealTime();
BENCHMARK(BM_QueryFramedSimulated)->UseRealTime();
