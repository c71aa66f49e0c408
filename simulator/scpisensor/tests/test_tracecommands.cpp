// The simulated sensor's trace mode, firmware block with its reboot, and
// network settings.
#include "scpisim/simulatedsensor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using scpisim::ManualSimClock;
using scpisim::SimulatedScpiSensor;

namespace {

// Runs a message and takes one line feed off the end of its answer. A message without output gives
// an empty string.
std::string reply(SimulatedScpiSensor& s, const std::string& message)
{
    std::string bytes = s.execute(message).bytes;
    if (!bytes.empty() && bytes.back() == '\n')
        bytes.pop_back();
    return bytes;
}

} // namespace

TEST(SimTraceCommands, OptionalNodesMatchInTheirLongForm)
{
    SimulatedScpiSensor s;
    // The value is set with the SENSe node and read back without it: both headers must lead to the
    // same setting.
    s.execute("SENSe:TRAC:MEAS:TIME 0.002");
    s.execute("SENSE:FREQ 2e9");
    EXPECT_EQ(reply(s, "SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(reply(s, "TRAC:MEAS:TIME?"), "0.002");
}

TEST(SimTraceCommands, AcquisitionAndDataBlocks)
{
    SimulatedScpiSensor s;
    s.execute("SENS:TRAC:POIN 8");
    // With the trigger held, INIT:IMM arms the trace but completes nothing, so the event register
    // stays 0 until TRIG:IMM comes.
    s.setTraceTriggerHeld(true);
    s.execute("INIT:IMM");
    EXPECT_EQ(reply(s, "STAT:OPER:MEAS:EVEN?"), "0");
    s.execute("TRIG:IMM");
    EXPECT_EQ(reply(s, "STAT:OPER:MEAS:EVEN?"), "2");
    EXPECT_EQ(reply(s, "STAT:OPER:MEAS:EVEN?"), "0") << "reading clears the event";

    std::string data = reply(s, "SENS:TRAC:DATA?");
    ASSERT_EQ(data.substr(0, 8), "#238AVGf");   // 6 header bytes + 32 value bytes in one block
    EXPECT_EQ(data.size(), 4u + 6 + 32);
    s.execute("SENS:AUX RNDMAX");
    data = reply(s, "SENS:TRAC:DATA?");
    // Three blocks of 38 bytes make 114, which takes three length digits.
    EXPECT_EQ(data.substr(0, 5), "#3114");
    EXPECT_NE(data.find("MAXf18"), std::string::npos);
    EXPECT_NE(data.find("RNDf18"), std::string::npos);
    s.execute("SENS:CHAN2:ENAB ON");
    data = reply(s, "SENS:TRAC:DATA?");
    // With a second channel on, the blocks are per antenna and reach up to C3A.
    EXPECT_NE(data.find("C3Af18"), std::string::npos);
    // Value 2 of the first block lies in the pulse: 1 mW.
    float v = 0;
    // Skips the outer header "#3114" (5 bytes), the inner "C1Af18" style header (6) and two values
    // of 4 bytes each. The outer length is still 114, as there are again three blocks.
    std::memcpy(&v, data.data() + 5 + 6 + 4 * 2, 4);
    EXPECT_FLOAT_EQ(v, 1e-3f);
}

TEST(SimTraceCommands, FirmwareBlockMakesTheSensorReboot)
{
    auto clock = std::make_shared<ManualSimClock>();
    SimulatedScpiSensor s(scpisim::SimSensorIdentity(), clock);
    // 1000 ms of flashing, during which the sensor is still present, then 5000 ms away. The checks
    // below stand right at both borders: gone at 1000, still gone at 5999, back at 6000.
    s.setFirmwareTiming(1000, 5000);
    s.execute("SYST:FWUP #15hello");
    EXPECT_EQ(s.firmwareImage(), "hello");
    EXPECT_TRUE(s.isPresent());
    clock->advanceMs(1000);
    EXPECT_FALSE(s.isPresent());
    clock->advanceMs(4999);
    EXPECT_FALSE(s.isPresent());
    clock->advanceMs(1);
    EXPECT_TRUE(s.isPresent());

    // Without a block there is no image to flash; the command leaves an error instead.
    s.execute("SYST:FWUP");
    EXPECT_EQ(reply(s, "SYST:ERR?"), "-161,\"Invalid block data\"");
}

TEST(SimTraceCommands, ImageWithABuildLineReportsItAfterTheReboot)
{
    auto clock = std::make_shared<ManualSimClock>();
    SimulatedScpiSensor s(scpisim::SimSensorIdentity(), clock);
    s.setFirmwareTiming(1000, 5000);
    const std::string image = "SWBUILD=3.21.24010203\nimage";
    // The image has 27 bytes, so the header becomes "#227". The fixed "2" holds for images of 10
    // to 99 bytes.
    s.execute("SYST:FWUP #2" + std::to_string(image.size()) + image);
    EXPECT_EQ(s.softwareBuild(), "3.20.21070102") << "the old build runs until the reboot";
    EXPECT_NE(reply(s, "SYST:INFO?").find("SW Build:3.20.21070102\n"), std::string::npos);
    // One step over both times, 1000 + 5000 ms. The new build is reported although nobody asked
    // the sensor in between.
    clock->advanceMs(6000);
    EXPECT_EQ(s.softwareBuild(), "3.21.24010203");
    EXPECT_NE(reply(s, "SYST:INFO?").find("SW Build:3.21.24010203\n"), std::string::npos);

    // An image without the line keeps the build.
    SimulatedScpiSensor plain(scpisim::SimSensorIdentity(), clock);
    // With both times at 0 the reboot is over at once, and the shared clock need not move.
    plain.setFirmwareTiming(0, 0);
    plain.execute("SYST:FWUP #15hello");
    EXPECT_EQ(plain.softwareBuild(), "3.20.21070102");
}

TEST(SimTraceCommands, NetworkSettingsReadBack)
{
    SimulatedScpiSensor s;
    // The blank after the semicolon must not become part of the second header.
    s.execute("SYST:SENS:NAME \"lab\"; SYST:COMM:NETW:IPAD:MODE STAT");
    EXPECT_EQ(reply(s, "SYST:SENS:NAME?"), "\"lab\"");
    EXPECT_EQ(reply(s, "SYST:COMM:NETW:IPAD:MODE?"), "STAT");
    EXPECT_EQ(reply(s, "SYST:COMM:NETW:IPAD:SUBN:MASK?"), "\"255.255.255.0\"");
}
