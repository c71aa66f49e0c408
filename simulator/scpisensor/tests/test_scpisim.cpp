/*
 * Drives the simulated SCPI sensor from the text of a message up to a real socket. The first tests
 * parse program messages, match headers against patterns and split a byte stream. The next ones
 * call execute() directly and compare reply bytes, error queue entries and trace blocks. The
 * server tests put a sensor behind ScpiSimServer on a loopback port and talk to it through plain
 * sockets. Where time matters a ManualSimClock stands in for the sensor's clock, so simulated
 * seconds pass without waiting, while polls and sleeps bound the real time the server thread may
 * take.
 */
#include "scpisim/scpiparser.h"
#include "scpisim/simserver.h"
#include "scpisim/simulatedsensor.h"

#include "kvnvisa/simlink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace scpisim;

namespace {

// Parses a text that must hold exactly one command. A wrong count is reported with the text, and
// an empty result gives a default command, so that front() is not called on an empty vector.
ScpiCommand command(const std::string& text)
{
    ParseError e;
    const std::vector<ScpiCommand> c = parseProgramMessage(text, &e);
    EXPECT_EQ(c.size(), 1u) << text;
    return c.empty() ? ScpiCommand() : c.front();
}

TEST(HeaderPattern, LongShortOptionalAndNumbered)
{
    // suffixes is compared only where match is true; rows that must not match leave it empty.
    struct Case {
        const char* pattern;
        const char* header;
        bool match;
        std::vector<int> suffixes;
    };
    // A node matches in its short form (the capitals) or its full long form, in either case: SYST
    // and system fit, SYST:ERRO is neither. Nodes in brackets may be left out. The question mark
    // is part of the header, so SYST:ERR and *IDN do not match their query patterns. A # takes a
    // number, and a missing one counts as 1: CHAN3 gives {3}, CHAN gives {1}.
    const Case cases[] = {
        {"SYSTem:ERRor[:NEXT]?", "SYST:ERR?", true, {}},
        {"SYSTem:ERRor[:NEXT]?", ":system:error:next?", true, {}},
        {"SYSTem:ERRor[:NEXT]?", "SYST:ERRO?", false, {}},
        {"SYSTem:ERRor[:NEXT]?", "SYST:ERR", false, {}},
        {"[SENSe:]FREQuency", "FREQ 1e9", true, {}},
        {"[SENSe:]FREQuency", "SENS:FREQ 1e9", true, {}},
        {"SENSe:CHANnel#:ENABle", "SENS:CHAN3:ENAB ON", true, {3}},
        {"SENSe:CHANnel#:ENABle", "SENS:CHAN:ENAB ON", true, {1}},
        {"CONTrol#:APOWer:STATe", "CONTROL2:APOW:STAT ON", true, {2}},
        {"*IDN?", "*idn?", true, {}},
        {"*IDN?", "*IDN", false, {}},
    };
    for (const Case& c : cases) {
        // A fresh vector for each row, so that suffixes of an earlier match cannot leak into the
        // comparison.
        std::vector<int> suffixes;
        EXPECT_EQ(HeaderPattern(c.pattern).matches(command(c.header), &suffixes), c.match) << c.pattern << " / " << c.header;
        if (c.match) {
            EXPECT_EQ(suffixes, c.suffixes) << c.header;
        }
    }
}

TEST(ScpiParser, MessagesCommandsAndBlocks)
{
    ParseError e;
    // The length is given because the data holds a zero byte; without it the string would end
    // after "a\nb".
    const std::string data("a\nb\0c", 5);
    // "#15" reads as one length digit, then the length 5. The five bytes after it are data, line
    // feed and zero included, and the semicolon that follows them separates the next command.
    auto c = parseProgramMessage("CAL:USER:DATA #15" + data + ";*OPC?\n", &e);
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(e, ParseError::None);
    EXPECT_TRUE(c[0].hasBlock);
    EXPECT_EQ(c[0].block, data);
    // text() shows a block by its size, so that binary data stays out of messages and logs.
    EXPECT_EQ(c[0].text(), "CAL:USER:DATA #<5 bytes>");
    EXPECT_TRUE(c[1].query);

    // Block data may end in the byte that also terminates messages.
    c = parseProgramMessage(std::string("CAL:USER:DATA #12\0\n\n", 20), &e);
    // The 20 bytes are 14 up to the blank, 3 for "#12" and 3 more: two of block data and the line
    // feed that ends the message.
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].block, std::string("\0\n", 2));
    EXPECT_EQ(e, ParseError::None);

    c = parseProgramMessage("SYST:INFO? \"a;b\",'x' ; *CLS", &e);
    ASSERT_EQ(c.size(), 2u);
    // The semicolon inside the quotes does not split the message. Parameters keep their quotes,
    // double or single; unquote() takes them off.
    EXPECT_EQ(c[0].params, (std::vector<std::string>{"\"a;b\"", "'x'"}));
    EXPECT_EQ(unquote(c[0].params[0]), "a;b");

    // The first block announces 999 bytes and brings two; the second announces two length digits,
    // of which "x" is none.
    for (const char* bad : {"CAL:USER:DATA #3999ab", "CAL:USER:DATA #2x1"}) {
        parseProgramMessage(bad, &e);
        EXPECT_EQ(e, ParseError::Block) << bad;
    }
    // In turn: an empty node between two colons, a character after the question mark, a string
    // that is not closed, and a colon without a header.
    for (const char* bad : {"SYST::ERR?", "SYST:ERR?X", "\"open", ":"}) {
        parseProgramMessage(bad, &e);
        EXPECT_EQ(e, ParseError::Syntax) << bad;
    }
}

TEST(ScpiStreamSplitter, LineFeedsInsideBlocksDoNotEndMessages)
{
    ScpiStreamSplitter s;
    // 21 bytes: 17 up to the end of "#14" and four of data, three of which are line feeds. A
    // splitter that looked only for line feeds would cut this message at the first of them.
    const std::string block("CAL:USER:DATA #14\n\n\0\n", 21);
    // In the last message "#H" starts a hexadecimal number, not a block; the splitter must not
    // wait for block bytes there.
    const std::string stream = block + "\n*IDN?\nSYST:LED:COL #H0200FF00\n";
    // Byte by byte, the worst case of a socket.
    for (char ch : stream)
        s.feed(&ch, 1);
    std::vector<std::string> got;
    std::string m;
    // next() returns false when no complete message is left, which ends the loop. The messages
    // come without their closing line feed.
    while (s.next(m))
        got.push_back(m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0], block);
    EXPECT_EQ(got[1], "*IDN?");
    EXPECT_EQ(got[2], "SYST:LED:COL #H0200FF00");
    // Nothing may stay behind, or it would be put in front of the next message.
    EXPECT_EQ(s.buffered(), 0u);
}

TEST(SimulatedSensor, IdentityErrorsAndSettings)
{
    SimulatedScpiSensor s;
    EXPECT_EQ(s.execute("*IDN?").bytes, "Velda&Kornish,WMX-Z51,1234.5678k02/101234,01.20-21.07.0102 rel\n");
    // The answers of several queries in one message share one line, joined by semicolons, with a
    // single line feed at the end.
    EXPECT_EQ(s.execute("*OPC?;*OPT?").bytes, "1;WMX-K1, WMX-K7\n");
    EXPECT_FALSE(s.execute("*CLS").hasOutput);

    // Both commands fail without an answer. Their errors wait in the queue and come out oldest
    // first, each read taking one away, until "No error" shows that the queue is empty.
    s.execute("NOPE:NOT:HERE 1");
    s.execute("CAL:USER:DATA #3999x");
    EXPECT_EQ(s.execute(":SYST:ERR?").bytes, "-113,\"Undefined header\"\n");
    EXPECT_EQ(s.execute("SYSTEM:ERROR:NEXT?").bytes, "-160,\"Block data error\"\n");
    EXPECT_EQ(s.execute("SYST:ERR?").bytes, "0,\"No error\"\n");

    // A full queue keeps its oldest entries and says it overflowed.
    for (int i = 0; i < 40; ++i)
        s.pushError(-222, "Data out of range");
    // Of 40 errors 32 are held. The loop below reads all of them and keeps the last, which must be
    // the overflow entry in place of another -222.
    EXPECT_EQ(s.errorCount(), 32u);
    std::string last;
    for (int i = 0; i < 32; ++i)
        last = s.execute("SYST:ERR?").bytes;
    EXPECT_EQ(last, "-350,\"Queue overflow\"\n");
    // Queues an error first, so that the zero count after *CLS means something.
    s.execute("FOO");
    s.execute("*CLS");
    EXPECT_EQ(s.errorCount(), 0u);

    EXPECT_EQ(s.execute("FORM?").bytes, "ASC\n");
    s.execute("FORM:DATA REAL,32");
    // setting() is asked with the pattern of the command, not with the header as it was sent. It
    // gives the first parameter, REAL, without the 32.
    EXPECT_EQ(s.setting("FORMat[:DATA]"), "REAL");
    s.execute("*RST");
    EXPECT_EQ(s.execute("FORMAT?").bytes, "ASC\n");
    s.execute("FORM");
    EXPECT_EQ(s.execute("SYST:ERR?").bytes, "-109,\"Missing parameter\"\n");

    // The whole answer is one quoted string with an entry per line, so the entries are searched
    // for together with their line feeds. The build is written differently here than in *IDN?.
    const std::string info = s.execute("SYST:INFO?").bytes;
    EXPECT_EQ(info.front(), '"');
    EXPECT_NE(info.find("\nSW Build:3.20.21070102\n"), std::string::npos);
    EXPECT_NE(info.find("Serial:101234\n"), std::string::npos);
}

// READ? and MEAS? start a measurement and answer with its result once it is
// over; one that never ends leaves them unanswered, as on a real sensor.
TEST(SimulatedSensor, ReadAndMeasureAnswerAfterTheMeasurementTime)
{
    SimSensorIdentity id;
    id.measurementMs = 20;
    id.maxPowerW = 1.0;
    SimulatedScpiSensor s(id, std::make_shared<ManualSimClock>());
    // -30 dBm is 1e-6 W, the value expected from the queries below. The noise is set to 0 so that
    // the result is exact.
    s.setMeasuredPowerDbm(-30);
    s.setMeasurementNoise(0);
    for (const char* query : {"READ?", "READ:SCAL:POW:AVG?", "MEAS?", "MEAS:POW?"}) {
        const SimResponse r = s.execute(query);
        EXPECT_TRUE(r.hasOutput) << query;
        // The delay is handed back as a number along with the finished answer; execute() does not
        // wait for it, and the manual clock stands still.
        EXPECT_EQ(r.delayMs, 20) << query;
        EXPECT_DOUBLE_EQ(std::stod(r.bytes), 1e-6) << query;
    }
    // Each of the four queries has started one measurement of its own.
    EXPECT_EQ(s.initiateCount(), 4);
    // MEAS? sets up the average power, whatever function was chosen.
    s.execute("SENS:FUNC \"XPOW:CCDF\"");
    EXPECT_EQ(s.execute("MEAS?").bytes, "1e-06\n");
    // The function set to XPOW:CCDF above has been replaced by MEAS?, not just passed over for one
    // reading.
    EXPECT_EQ(s.execute("SENS:FUNC?").bytes, "\"POW:AVG\"\n");
    s.execute("SENS:CHAN2:ENAB 1");
    // One value per channel place: the second is half the first, and the third is 9.91e+37, the
    // number SCPI uses for "not a number".
    EXPECT_EQ(s.execute("READ:ALL?").bytes, "1e-06,5e-07,9.91e+37\n");
    // The limits it reports are its own.
    EXPECT_EQ(s.execute("SENS:FREQ? MAX").bytes, "1.8e+10\n");
    EXPECT_EQ(s.execute("SYST:ERR?").bytes, "0,\"No error\"\n");

    // From here on a measurement stays unfinished, so both queries give no output at all rather
    // than an error text.
    s.setMeasurementCompletes(false);
    EXPECT_FALSE(s.execute("READ?").hasOutput);
    EXPECT_FALSE(s.execute("MEAS?").hasOutput);
}

TEST(SimulatedSensor, AntennaTypesAreInformationEntries)
{
    SimSensorIdentity id;
    EXPECT_EQ(SimulatedScpiSensor(id).execute("SYST:INFO?").bytes.find("Antenna"), std::string::npos)
        << "a plain sensor has no antennas";
    // The numbers in the entries come from the position in this list: leaving out the empty second
    // text does not move the third one up.
    id.antennaTypes = {"Patch RX/TX 28G", "", "not fitted"};
    const std::string info = SimulatedScpiSensor(id).execute("SYST:INFO?").bytes;
    EXPECT_NE(info.find("\nAntenna 1 Type:Patch RX/TX 28G\n"), std::string::npos) << info;
    EXPECT_EQ(info.find("Antenna 2 Type"), std::string::npos) << "an empty text leaves the entry out";
    // The search text runs to the closing quote, which also shows that the antenna entries come
    // last.
    EXPECT_NE(info.find("\nAntenna 3 Type:not fitted\n\"\n"), std::string::npos) << info;

    EXPECT_EQ(defaultOtaAntennaTypes().size(), 3u);
    for (const std::string& text : defaultOtaAntennaTypes())
        EXPECT_TRUE(isValidAntennaType(text)) << text;
    // The text stands in a quoted answer with one entry per line. A quote or a line feed in it
    // would end the string or the entry too early.
    for (const char* bad : {"quote\"d", "line\nbreak", "tab\there"})
        EXPECT_FALSE(isValidAntennaType(bad)) << bad;
    // 64 characters are the longest text allowed; 65 are refused.
    EXPECT_TRUE(isValidAntennaType(std::string(64, 'x')));
    EXPECT_FALSE(isValidAntennaType(std::string(65, 'x')));
}

TEST(SimulatedSensor, OverridesAndTheClock)
{
    auto clock = std::make_shared<ManualSimClock>();
    SimulatedScpiSensor s(SimSensorIdentity(), clock);
    // The uptime is given in whole seconds, rounded down: 7500 ms read as 7, not 8.
    clock->advanceMs(7500);
    EXPECT_EQ(s.execute("SYST:INFO? \"UPTIME\"").bytes, "\"7\"\n");

    // The header is matched without regard to case. The reply goes out byte for byte, here without
    // a line feed, and stays in force since no count is given.
    s.setFixedReply("*idn?", "garbage");
    EXPECT_EQ(s.execute("*IDN?").bytes, "garbage");
    EXPECT_EQ(s.execute("*IDN?").bytes, "garbage");
    s.setFixedReply("*opt?", "twice\n", 2);
    EXPECT_EQ(s.execute("*OPT?").bytes, "twice\n");
    EXPECT_EQ(s.execute("*OPT?").bytes, "twice\n");
    EXPECT_EQ(s.execute("*OPT?").bytes, "WMX-K1, WMX-K7\n") << "then the sensor's own answer";
    s.setNoReply("*OPC?");
    EXPECT_FALSE(s.execute("*OPC?").hasOutput);
    // Delay and closing are set separately for the same query and both show in one response, next
    // to the sensor's own answer. The 250 ms are reported, not waited for.
    s.setReplyDelayMs("*OPT?", 250);
    s.setCloseAfterReply("*OPT?");
    const SimResponse r = s.execute("*OPT?");
    EXPECT_EQ(r.delayMs, 250);
    EXPECT_TRUE(r.closeAfter);
    s.clearOverrides();
    EXPECT_EQ(s.execute("*OPC?").bytes, "1\n");
    EXPECT_EQ(s.receivedCommands().back(), "*OPC?");
    // One length digit, the length 3, then the data: the same form the parser reads.
    EXPECT_EQ(SimulatedScpiSensor::formatBlock("abc"), "#13abc");
    // The serial number in the resource name is the part behind the slash in the *IDN? answer.
    EXPECT_EQ(usbResourceName(s.identity()), "USB0::0x1F2E::0x0051::101234::INSTR");
}

TEST(SimulatedSensor, MessageLogLines)
{
    SimulatedScpiSensor s;
    std::vector<std::string> seen;
    // The observer gets the message as a whole, before it is split into commands. It holds a
    // reference to seen, so it must not be called once that vector is gone.
    s.setMessageObserver([&seen](const std::string& m) { seen.push_back(SimulatedScpiSensor::logLine(m)); });
    s.execute("*RST;*OPC?\n");
    s.execute("SYST:INFO?");
    // An empty observer ends the reporting; *IDN? must therefore be missing from the list.
    s.setMessageObserver(nullptr);
    s.execute("*IDN?");
    EXPECT_EQ(seen, (std::vector<std::string>{"*RST;*OPC?", "SYST:INFO?"}));

    struct Case {
        std::string message;
        std::string line;
    };
    // Line ends at the close of a message are dropped, while those inside become \x0A like other
    // unprintable bytes. A backslash is written as \x5C, so that a real one cannot be taken for
    // such an escape. The last row is ten over the limit of 4096: the line is cut there and the
    // full size of 4106 added.
    const Case cases[] = {
        {"SENS:FREQ 1e+09\r\n", "SENS:FREQ 1e+09"},
        {std::string("CAL:DATA #14a\n\0\xff", 16), "CAL:DATA #14a\\x0A\\x00\\xFF"},
        {"PATH \"C:\\temp\"", "PATH \"C:\\x5Ctemp\""},
        {"\n", ""},
        {std::string(SimulatedScpiSensor::kLogLineLimit + 10, 'A'),
         std::string(SimulatedScpiSensor::kLogLineLimit, 'A') + " ... (4106 bytes)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SimulatedScpiSensor::logLine(c.message), c.line);
}

} // namespace

namespace {

int connectLoopback(uint16_t port)
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Collects bytes until a chunk ends in a line feed, the peer closes, or nothing arrives for ms
// milliseconds. The time counts anew for each chunk, so it is no limit for the whole call. An
// empty string means that no byte came.
std::string receiveFor(int fd, int ms)
{
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, ms) == 1) {
        char buf[256];
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0)
            break;
        got.append(buf, size_t(n));
        // Ends the wait as soon as the answer is complete; otherwise each good answer would cost
        // the full time.
        if (got.back() == '\n')
            break;
    }
    return got;
}

TEST(ScpiSimServer, ZeroingTakesTheSensorsTimeNotTheTests)
{
    auto clock = std::make_shared<ManualSimClock>();
    auto sensor = std::make_shared<SimulatedScpiSensor>(SimSensorIdentity(), clock);
    ScpiSimServer server;
    const uint16_t port = server.addEndpoint(sensor, SimTransport::RawSocket);
    ASSERT_NE(port, 0);
    ASSERT_TRUE(server.start());
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    // *OPC? is answered after the zeroing before it has ended, so its "1" marks that moment on the
    // sensor's clock.
    const std::string request = "CAL:ZERO:AUTO ONCE;*OPC?\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    EXPECT_EQ(receiveFor(fd, 100), "");
    // The clock moves only once the server has taken the request and the
    // zeroing runs: on a busy machine that can take longer than the 100 ms.
    for (int i = 0; i < 1000 && sensor->busyRemainingMs() == 0; ++i)
        usleep(10000);
    // The full time is still left, since the manual clock has not moved since the zeroing began.
    ASSERT_EQ(sensor->busyRemainingMs(), SimulatedScpiSensor::kZeroingMs);
    clock->advanceMs(SimulatedScpiSensor::kZeroingMs - 1);
    // One millisecond short of the end the server must still be silent; the next step of the clock
    // releases the answer.
    EXPECT_EQ(receiveFor(fd, 50), "");
    clock->advanceMs(1);
    EXPECT_EQ(receiveFor(fd, 5000), "1\n");
    close(fd);
}

TEST(ScpiSimServer, FramedMessagesKeepTheirBytesAndEnd)
{
    auto sensor = std::make_shared<SimulatedScpiSensor>();
    ScpiSimServer server;
    const uint16_t port = server.addEndpoint(sensor, SimTransport::Framed);
    ASSERT_TRUE(server.start());
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string data("\n\0\n", 3);
    // The message is spread over two frames: 17 bytes without the end flag, then the three data
    // bytes with it. The flag ends the message, so the line feeds in the data have no meaning. The
    // query follows as a third frame in the same send.
    std::string out = kvnlink::encodeFrame(kvnlink::Data, false, "CAL:USER:DATA #13", 17);
    out += kvnlink::encodeFrame(kvnlink::Data, true, data.data(), data.size());
    out += kvnlink::encodeFrame(kvnlink::Data, true, "CAL:USER:DATA?", 14);
    ASSERT_EQ(send(fd, out.data(), out.size(), 0), ssize_t(out.size()));
    kvnlink::FrameDecoder decoder;
    kvnlink::Frame frame;
    std::string reply;
    // The decoder is asked before each read, as a frame may arrive in pieces. With 100 rounds of
    // 50 ms the loop gives up after some five seconds.
    for (int i = 0; i < 100 && decoder.next(frame) != kvnlink::FrameDecoder::Got; ++i) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) == 1) {
            char buf[256];
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n > 0)
                decoder.feed(buf, size_t(n));
        }
    }
    EXPECT_EQ(frame.type, kvnlink::Data);
    EXPECT_TRUE(frame.end);
    // The answer repeats the data as a block: "#13", the three bytes, and a line feed of its own
    // after them.
    EXPECT_EQ(frame.payload, "#13" + data + "\n");
    EXPECT_EQ(sensor->calibrationData(), data);
    // A stream that is not ours ends the connection instead of being guessed at.
    const std::string junk = "GARBAGE!";
    // The server may close while this is being sent; MSG_NOSIGNAL turns the SIGPIPE that would end
    // the test program into an error return.
    send(fd, junk.data(), junk.size(), MSG_NOSIGNAL);
    char c;
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    // A return of 0 is the orderly end of the connection. It also makes the socket readable, which
    // is why the poll above reports it.
    EXPECT_EQ(recv(fd, &c, 1, 0), 0);
    close(fd);
}

// Waits (bounded) until a connection to the port succeeds or fails as asked.
bool portReachable(uint16_t port, bool reachable)
{
    // 500 tries with 10 ms between them give the server thread about five seconds to open or close
    // its port.
    for (int i = 0; i < 500; ++i) {
        const int fd = connectLoopback(port);
        if (fd >= 0)
            close(fd);
        if ((fd >= 0) == reachable)
            return true;
        usleep(10000);
    }
    return false;
}

TEST(ScpiSimServer, IdleServerSleepsAndPresenceStillWakesIt)
{
    auto sensor = std::make_shared<SimulatedScpiSensor>();
    ScpiSimServer server;
    const uint16_t port = server.addEndpoint(sensor, SimTransport::RawSocket);
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(portReachable(port, true));
    // The rounds of the probe's connections end (later on a loaded machine);
    // from then on the server sleeps: some 150 ms pass with one wake-up at
    // most. A server that polls would wake in every one of them.
    bool slept = false;
    for (int i = 0; i < 50 && !slept; ++i) {
        const uint64_t before = server.wakeUps();
        usleep(150000);
        // One wake-up in the 150 ms is forgiven, for the tail of an earlier connection. A round
        // with more is followed by another, up to 50 of them.
        slept = server.wakeUps() <= before + 1;
    }
    EXPECT_TRUE(slept) << "an idle server has nothing to wake up for";
    // Presence changes still reach the sleeping server at once.
    sensor->setPresent(false);
    EXPECT_TRUE(portReachable(port, false));
    sensor->setPresent(true);
    EXPECT_TRUE(portReachable(port, true));
    server.stop();
    sensor->setPresent(false);   // no listener of the stopped server is left
}

TEST(ScpiSimServer, RebootIsWatchedWithTheClock)
{
    auto clock = std::make_shared<ManualSimClock>();
    auto sensor = std::make_shared<SimulatedScpiSensor>(SimSensorIdentity(), clock);
    EXPECT_FALSE(sensor->presenceChangesWithTime());
    ScpiSimServer server;
    const uint16_t port = server.addEndpoint(sensor, SimTransport::RawSocket);
    ASSERT_TRUE(server.start());
    const int fd = connectLoopback(port);
    ASSERT_GE(fd, 0);
    const std::string request = "SYST:FWUP #15image\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    // send() returns before the server has read the request. The clock must not move until the
    // sensor has taken the image, or the flashing would start from the later time.
    for (int i = 0; i < 500 && !sensor->presenceChangesWithTime(); ++i)
        usleep(1000);
    ASSERT_TRUE(sensor->presenceChangesWithTime());
    close(fd);
    // Flashed: the sensor goes for its reboot with the clock alone.
    clock->advanceMs(15000);
    EXPECT_TRUE(portReachable(port, false));
    clock->advanceMs(20000);
    EXPECT_TRUE(portReachable(port, true));
    // After the restart no further change is pending, so the server has no reason left to watch
    // the clock.
    EXPECT_FALSE(sensor->presenceChangesWithTime());
}

} // namespace

namespace {

// The blocks of a "SENS:TRAC:DATA?" answer: type -> values (W).
std::map<std::string, std::vector<float>> traceBlocks(const std::string& reply)
{
    std::map<std::string, std::vector<float>> blocks;
    // "#<digits><length>" around the inner blocks, then a line feed.
    const size_t digits = size_t(reply.at(1) - '0');
    // With "#238" there are two length digits and 38 bytes, which start at offset 4.
    std::string data = reply.substr(2 + digits, size_t(std::stoul(reply.substr(2, digits))));
    // An inner block such as "AVGf18" has three letters of type, an "f", the number of count
    // digits and the count, here 8. Five bytes are fixed; values start at 5 + n, and the block
    // takes 5 + 1 + 4 * 8 = 38 bytes.
    while (data.size() >= 5) {
        const std::string type = data.substr(0, 3);
        const size_t n = size_t(data.at(4) - '0');
        const size_t count = size_t(std::stoul(data.substr(5, n)));
        std::vector<float>& values = blocks[type];
        for (size_t i = 0; i < count; ++i) {
            float v = 0;
            // The value may lie at an odd address inside the string, so it is copied out instead
            // of being read through a float pointer.
            std::memcpy(&v, data.data() + 5 + n + 4 * i, 4);
            values.push_back(v);
        }
        // Cuts the finished block off, so that the next one starts at offset 0 again.
        data.erase(0, 5 + n + 4 * count);
    }
    return blocks;
}

} // namespace

TEST(SimulatedSensor, TraceShapesPerAntenna)
{
    SimulatedScpiSensor s;
    // Eight points over 4 ms make 0.5 ms per point. RNDMAX adds the maximum and random blocks to
    // the averages.
    s.execute("SENS:TRAC:POIN 8;SENS:TRAC:TIME 0.004;SENS:AUX RNDMAX");
    // Without a shape: the built-in pulse over the second quarter.
    auto blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    ASSERT_EQ(blocks["AVG"].size(), 8u);
    EXPECT_FLOAT_EQ(blocks["AVG"][2], 1e-3f);
    EXPECT_FLOAT_EQ(blocks["MAX"][2], 1.5e-3f);
    // It follows the level offset as the trigger level does: pulse and floor.
    s.execute("SENS:CORR:OFFS 10;SENS:CORR:OFFS:STAT ON");
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    EXPECT_FLOAT_EQ(blocks["AVG"][2], 1e-2f);
    EXPECT_FLOAT_EQ(blocks["MAX"][2], 1.5e-2f);
    // Point 0 lies outside the pulse. The offset of 10 dB is a factor of ten in watts, for the
    // floor as for the pulse.
    EXPECT_FLOAT_EQ(blocks["AVG"][0], 1e-5f);
    s.execute("SENS:CORR:OFFS:STAT OFF");

    // 1 kHz, a quarter of each period at 0 dBm, the rest at -30 dBm: points
    // of 0.5 ms, so every other point holds a whole pulse.
    s.setTraceShape(1, pulseTrainTraceShape(1e-3, 0.25, 0, -30));
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    ASSERT_EQ(blocks.size(), 3u);
    for (int i = 0; i < 8; ++i) {
        const bool pulse = i % 2 == 0;
        // An even point starts with 0.25 ms at 1 mW and goes on with 0.25 ms at 1 uW: the average
        // is 0.5 mW + 0.5 uW, the maximum the full 1 mW. An odd point sees the floor alone.
        EXPECT_FLOAT_EQ(blocks["AVG"][size_t(i)], pulse ? float(0.5e-3 + 0.5e-6) : 1e-6f) << i;
        EXPECT_FLOAT_EQ(blocks["MAX"][size_t(i)], pulse ? 1e-3f : 1e-6f) << i;
        EXPECT_FLOAT_EQ(blocks["RND"][size_t(i)], blocks["AVG"][size_t(i)]) << i;
    }

    // The level offset applies; CW is flat.
    s.setTraceShape(1, cwTraceShape(-20));
    s.execute("SENS:CORR:OFFS 10;SENS:CORR:OFFS:STAT ON");
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    // -20 dBm is 1e-5 W, and the 10 dB of offset make it 1e-4 W in averages and maxima alike.
    for (float v : blocks["AVG"])
        EXPECT_FLOAT_EQ(v, 1e-4f);
    for (float v : blocks["MAX"])
        EXPECT_FLOAT_EQ(v, 1e-4f);
    s.execute("SENS:CORR:OFFS:STAT OFF");

    // Noise: each maximum at or above its average, up to 10 dB.
    s.setTraceShape(1, noiseTraceShape(-40, 5));
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_GE(blocks["MAX"][i], blocks["AVG"][i]);
        // 10 dB are a factor of ten; the little more allows for rounding in float.
        EXPECT_LE(blocks["MAX"][i], blocks["AVG"][i] * 10.0001f);
        EXPECT_NEAR(blocks["AVG"][i], 1e-7, 0.5e-7);
    }

    // Three antennas: each its own averages; an antenna without a shape
    // keeps the built-in one.
    s.setTraceShape(1, cwTraceShape(-10));
    s.setTraceShape(2, cwTraceShape(-20));
    // With a second channel on, the answer changes from AVG, MAX and RND to one block of averages
    // per antenna: C1A, C2A and C3A.
    s.execute("SENS:CHAN2:ENAB ON");
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FLOAT_EQ(blocks["C1A"][0], 1e-4f);
    EXPECT_FLOAT_EQ(blocks["C2A"][0], 1e-5f);
    // Point 2 lies in the built-in pulse, which stands at 3 mW for antenna 3 and, further down, at
    // 2 mW for antenna 2.
    EXPECT_FLOAT_EQ(blocks["C3A"][2], 3e-3f);

    // An empty shape brings the built-in one back; antennas outside 1..3 are ignored.
    s.setTraceShape(2, nullptr);
    s.setTraceShape(4, cwTraceShape(0));
    blocks = traceBlocks(s.execute("SENS:TRAC:DATA?").bytes);
    EXPECT_FLOAT_EQ(blocks["C2A"][2], 2e-3f);
}

TEST(SimulatedSensor, StatisticsReferenceLimitsFollowTheOffset)
{
    SimulatedScpiSensor s;
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV:MIN?").bytes, "-80\n");
    s.execute("SENS:CORR:OFFS 12.5");
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV:MAX?").bytes, "20\n") << "offset switched off";
    s.execute("SENS:CORR:OFFS:STAT ON");
    // -80 + 12.5 = -67.5 and 20 + 12.5 = 32.5. Setting the offset alone changed nothing above; it
    // counts once its state is ON.
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV:MIN?").bytes, "-67.5\n");
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV:MAX?").bytes, "32.5\n");
    // The setting takes what the limits state, and no more.
    s.execute("SENS:STAT:SCALE:X:RLEV 32.5");
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV?").bytes, "32.5\n");
    EXPECT_EQ(s.execute("SYST:ERR?").bytes, "0,\"No error\"\n");
    // -68 would have been allowed without the offset, but now lies below -67.5.
    s.execute("SENS:STAT:SCALE:X:RLEV -68");
    EXPECT_EQ(s.execute("SYST:ERR?").bytes, "-222,\"Data out of range\"\n");
    s.execute("SENS:STAT:SCALE:X:RLEV MIN");
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV?").bytes, "-67.5\n");
    // With MAX behind the question mark the query gives the limit, not the current setting, which
    // is at the minimum here.
    EXPECT_EQ(s.execute("SENS:STAT:SCALE:X:RLEV? MAX").bytes, "32.5\n");
}

// A limit stated with nine digits admits the stated value, however the
// unrounded limit lies beside it.
TEST(SimulatedSensor, LimitsAreComparedAsTheyAreStated)
{
    SimSensorIdentity id;
    id.minTriggerLevelW = std::pow(10.0, -40 / 10.0) / 1000.0; // 1.0000000000000001e-07
    id.maxTriggerLevelW = std::pow(10.0, 23 / 10.0) / 1000.0;
    SimulatedScpiSensor s(id);
    const std::string min = s.execute("TRIG:LEV? MIN").bytes;
    const std::string max = s.execute("TRIG:LEV? MAX").bytes;
    EXPECT_EQ(min, "1e-07\n");
    EXPECT_EQ(max, "0.199526231\n");
    struct Case {
        std::string value;
        const char* error;
    };
    // The answers are sent back without their line feed. The last value, 0.1995262311, is below
    // the unrounded limit of 0.19952623149... yet above the stated 0.199526231, and is refused:
    // the comparison uses the stated figure.
    const Case cases[] = {
        {min.substr(0, min.size() - 1), "0,\"No error\"\n"},
        {max.substr(0, max.size() - 1), "0,\"No error\"\n"},
        {"MIN", "0,\"No error\"\n"},
        {"MAX", "0,\"No error\"\n"},
        {"9.9999999e-08", "-222,\"Data out of range\"\n"},
        {"0.1995262311", "-222,\"Data out of range\"\n"},
    };
    for (const Case& c : cases) {
        s.execute("TRIG:LEV " + c.value);
        // Reading the error also empties the queue, so each row is judged by its own command.
        EXPECT_EQ(s.execute("SYST:ERR?").bytes, c.error) << c.value;
    }
    s.execute("TRIG:LEV MIN");
    EXPECT_EQ(s.execute("TRIG:LEV?").bytes, min);
}
