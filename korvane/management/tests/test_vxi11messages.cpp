// The discovery's call messages, byte for byte, and the checks of the
// replies it reads.
#include "management/qtinstrumentscan.h"
#include "management/vxi11messages.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <initializer_list>

namespace {

// Builds the expected wire data by hand, each word most significant byte first, so that the tests
// don't lean on the encoder they check. 395183 is 0x000607AF and gives the bytes 00 06 07 AF.
QByteArray words(std::initializer_list<uint32_t> list)
{
    QByteArray out;
    for (uint32_t w : list) {
        out.append(char(w >> 24));
        out.append(char(w >> 16));
        out.append(char(w >> 8));
        out.append(char(w));
    }
    return out;
}

// Header of a call with empty credential and verifier.
QByteArray callHeader(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure)
{
    // Ten words, 40 bytes: the 0 after the id marks a call, the 2 is the RPC version, and the last
    // four are flavour and length of credential and verifier.
    return words({xid, 0, 2, program, version, procedure, 0, 0, 0, 0});
}

// A successful reply record: mark, header with empty verifier, results.
QByteArray replyRecord(uint32_t xid, const QByteArray& results, uint32_t replyState = 0, uint32_t acceptState = 0)
{
    // The header is six words, so the results start at byte 24 of the message and at byte 28 of
    // the record.
    const QByteArray message = words({xid, 1, replyState, 0, 0, acceptState}) + results;
    // The top bit marks the last fragment; the other bits hold the length without the mark itself.
    // Empty results give 0x80000018, for 24 bytes.
    return words({0x80000000u | uint32_t(message.size())}) + message;
}

TEST(Vxi11Messages, CallMessagesHaveTheLayoutsOfTheDiscovery)
{
    QtInstrumentScan scan;
    // Each build moves the counter on before using it, so the first message carries 1001. The
    // order of the five builds below fixes the ids in the table.
    scan.setTransactionCounter(1000);
    QByteArray getPort, createLink, write, read, destroy;
    scan.buildPmapGetPortMsg(getPort);
    scan.buildCreateLinkMsg(createLink);
    scan.buildDeviceWriteMsg(7, write, QStringLiteral("*IDN?"));
    scan.buildDeviceReadMsg(7, read);
    scan.buildDestroyLinkMsg(7, destroy);

    const struct {
        const char* name;
        QByteArray actual;
        QByteArray expected;
    } cases[] = {
        {"GETPORT", getPort, callHeader(1001, 100000, 2, 3) + words({395183, 1, 6, 0})},
        {"create_link", createLink,
         words({0x80000040}) + callHeader(1002, 395183, 1, 10) + words({0, 0, 2000, 5}) + QByteArray("inst0\0\0\0", 8)},
        {"device_write", write,
         words({0x80000044}) + callHeader(1003, 395183, 1, 11) + words({7, 2000, 2000, 8, 6})
             + QByteArray("*IDN?\n\0\0", 8)},
        {"device_read", read, words({0x80000040}) + callHeader(1004, 395183, 1, 12) + words({7, 1024, 2000, 0, 0, 0})},
        {"destroy_link", destroy, words({0x8000002C}) + callHeader(1005, 395183, 1, 23) + words({7})},
    };
    // Written out as numbers, as a check on the helpers too. GETPORT has no record mark: 40 + 16 =
    // 56. device_write is 4 + 40 + 20 + 8 = 72, its six data bytes filled up to eight.
    const int sizes[] = {56, 68, 72, 68, 48};
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        EXPECT_EQ(cases[i].actual.size(), sizes[i]) << cases[i].name;
        EXPECT_EQ(cases[i].actual.toHex(), cases[i].expected.toHex()) << cases[i].name;
    }
    EXPECT_EQ(scan.transactionCounter(), 1005u);
}

TEST(Vxi11Messages, TransactionIdsRunFrom1001To1999AndWrapTo1000)
{
    EXPECT_EQ(vxi11msg::nextTransactionId(1000), 1001u);
    EXPECT_EQ(vxi11msg::nextTransactionId(1998), 1999u);
    // 1999 + 1 leaves remainder 0, and adding 1000 gives 1000; this is the one step that reaches
    // the lower end from within the range.
    EXPECT_EQ(vxi11msg::nextTransactionId(1999), 1000u);
    // Any value it may hold comes back into the range.
    EXPECT_EQ(vxi11msg::nextTransactionId(0xFFFFFFFFu), 1000u);
    QtInstrumentScan scan;
    scan.setTransactionCounter(1999);
    QByteArray msg;
    scan.buildDestroyLinkMsg(1, msg);
    // The id follows the four bytes of the record mark.
    EXPECT_EQ(msg.mid(4, 4).toHex(), words({1000}).toHex());
    // The write's data are the command's UTF-8 bytes and a line feed.
    scan.buildDeviceWriteMsg(1, msg, QStringLiteral("SYST:SENS:NAME \"Ä\""));
    // Mark and header take 44 bytes, then link, two time-outs and flags 16 more, so the data
    // length is at 60 and the data at 64. The umlaut takes two bytes: 19 characters with the line
    // feed, but 20 bytes.
    EXPECT_EQ(msg.mid(60, 4).toHex(), words({20}).toHex());
    EXPECT_EQ(msg.mid(64, 20), QByteArray("SYST:SENS:NAME \"\xC3\x84\"\n"));
    EXPECT_EQ(msg.size() % 4, 0);
}

TEST(Vxi11Messages, RepliesAreCheckedAndRead)
{
    const uint32_t xid = 1234;
    // Error code, link id, abort port and largest receive size.
    const QByteArray link = words({0, 42, 0, 1024});
    struct Case {
        const char* what;
        QByteArray reply;
        bool header;
        bool createLink;
    };
    // The denied reply is spelled out because a rejection carries no verifier, which replyRecord
    // would always add.
    const Case cases[] = {
        {"success", replyRecord(xid, link), true, true},
        {"other transaction", replyRecord(xid - 1, link), false, false},
        {"denied", words({0x80000018, xid, 1, 1, 0, 2, 2}), false, false},
        {"program unavailable", replyRecord(xid, QByteArray(), 0, 1), false, false},
        {"version mismatch", replyRecord(xid, words({1, 1}), 0, 2), false, false},
        {"procedure unavailable", replyRecord(xid, QByteArray(), 0, 3), false, false},
        {"garbage arguments", replyRecord(xid, QByteArray(), 0, 4), false, false},
        {"device not accessible", replyRecord(xid, words({3, 0, 0, 0})), true, false},
        {"a call, not a reply", words({0x80000018, xid, 0, 0, 0, 0, 0}), false, false},
        {"cut in the header", replyRecord(xid, link).left(20), false, false},
        {"only the mark", words({0x80000000}), false, false},
        {"nothing", QByteArray(), false, false},
        // Result fields beyond the bytes read 0: error 0, link 0.
        {"header only", replyRecord(xid, QByteArray()), true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(vxi11msg::checkTcpReply(c.reply, xid), c.header) << c.what;
        // The result parsers expect a reply that passed the check, so createLink has no meaning
        // for the others.
        if (!c.header)
            continue;
        // Neither of the expected ids, so a parser that returns true without writing the link is
        // noticed.
        int32_t lid = -1;
        EXPECT_EQ(vxi11msg::parseCreateLinkReply(&lid, c.reply), c.createLink) << c.what;
        if (c.createLink) {
            EXPECT_EQ(lid, QByteArray(c.what) == "success" ? 42 : 0) << c.what;
        }
    }

    // Write and destroy_link answer an error code first.
    EXPECT_TRUE(vxi11msg::parseDeviceWriteReply(replyRecord(xid, words({0, 6}))));
    EXPECT_FALSE(vxi11msg::parseDeviceWriteReply(replyRecord(xid, words({17, 0}))));
    EXPECT_TRUE(vxi11msg::parseDestroyLinkReply(replyRecord(xid, words({0}))));
    EXPECT_FALSE(vxi11msg::parseDestroyLinkReply(replyRecord(xid, words({4}))));
}

TEST(Vxi11Messages, DeviceReadYieldsTheTextWithoutLineFeedAndFill)
{
    const uint32_t xid = 1004;
    const QByteArray idn("Velda&Kornish,WMX-Z56N,1234.5678k02/101234,01.20\n");
    QByteArray data = idn;
    // The text is 49 bytes and gets three zeros, making 52. The length word below still says 49,
    // but the parser ends the text at the first zero.
    while (data.size() % 4)
        data.append('\0');
    QString text;
    ASSERT_TRUE(vxi11msg::parseDeviceReadReply(&text, replyRecord(xid, words({0, 4, uint32_t(idn.size())}) + data)));
    EXPECT_EQ(text, QStringLiteral("Velda&Kornish,WMX-Z56N,1234.5678k02/101234,01.20"));
    // No data at all: an empty text.
    ASSERT_TRUE(vxi11msg::parseDeviceReadReply(&text, replyRecord(xid, words({0, 4, 0}))));
    // text still held the identification from above, so this also shows that an empty reply
    // overwrites it.
    EXPECT_TRUE(text.isEmpty());
    EXPECT_FALSE(vxi11msg::parseDeviceReadReply(&text, replyRecord(xid, words({15, 0, 0}))));
}

TEST(Vxi11Messages, PortmapperReplyPortsOutsideTheRangeCountAsNone)
{
    const uint32_t xid = 1001;
    // A datagram has no record mark, so the mark is taken off and the message starts with its id.
    auto reply = [&](uint32_t port) { return replyRecord(xid, words({port})).mid(4); };
    EXPECT_TRUE(vxi11msg::checkUdpReply(reply(1024), xid));
    EXPECT_FALSE(vxi11msg::checkUdpReply(reply(1024), xid + 1));
    // 22 bytes end inside the accept state, the last word of the 24-byte header.
    EXPECT_FALSE(vxi11msg::checkUdpReply(reply(1024).left(22), xid));
    const struct {
        uint32_t port;
        uint32_t read;
    } ports[] = {{1024, 1024}, {1, 1}, {65535, 65535}, {0, 0}, {65536, 0}, {0xFFFFFFFFu, 0}};
    // Both ends of the range and the values just beyond them. Cut to 16 bits, 0xFFFFFFFF would
    // pass for port 65535.
    for (const auto& p : ports)
        EXPECT_EQ(vxi11msg::udpReplyPort(reply(p.port)), p.read) << p.port;
    // A reply without its port word names none.
    EXPECT_EQ(vxi11msg::udpReplyPort(reply(1024).left(24)), 0u);
    QtInstrumentScan scan;
    // The reply must match the counter as it stands, since it holds the id of the call built last.
    scan.setTransactionCounter(xid);
    EXPECT_TRUE(scan.checkUdpRpcReplyMsg(reply(111)));
}

} // namespace
