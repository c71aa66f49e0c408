// The monitor server's allow and deny rules as one table.
#include "datasink/monitoraccess.h"

#include <gtest/gtest.h>

namespace {

TEST(MonitorAccess, RulesTable)
{
    const struct {
        const char* deny;
        const char* allow;
        bool denyFirst;
        const char* peer;
        bool accepted;
    } cases[] = {
        // The defaults: deny all, allow the local host, "Deny, Allow".
        {"all", "127.0.0.1", true, "127.0.0.1", true},
        {"all", "127.0.0.1", true, "10.0.0.5", false},
        // "Allow, Deny": the local host matches both lists and is refused too.
        {"all", "127.0.0.1", false, "127.0.0.1", false},
        {"all", "127.0.0.1", false, "10.0.0.5", false},
        {"10.0.0.5", "all", false, "10.0.0.6", true},
        {"10.0.0.5", "all", false, "10.0.0.5", false},
        // Prefix entries.
        {"all", "192.168", true, "192.168.1.9", true},
        {"all", "192.168", true, "192.169.0.1", false},
        {"all", "10", true, "10.200.3.4", true},
        {"all", "192.168.1.9.7", true, "192.168.1.9", false},
        // A trailing star or an empty part never matches.
        {"all", "192.168.1.*", true, "192.168.1.9", false},
        {"all", "192..1.9", true, "192.168.1.9", false},
        {"all", "192.168.1.", true, "192.168.1.9", false},
        // " all " with blanks around, any case.
        {"all", " all ", true, "10.0.0.5", true},
        {"  ALL", "nothing", false, "10.0.0.5", false},
        {"All ", "", true, "10.0.0.5", false},
        // Several entries, empty ones dropped.
        {"all", ",,10.1.1.1, 127.0.0.1 ,", true, "127.0.0.1", true},
        // An IPv6 peer matches only "all".
        {"all", "127.0.0.1", true, "::1", false},
        {"all", "0", true, "::ffff:1.2.3.4", false},
        {"all", "all", false, "::1", false},
        {"", "all", false, "fe80::1", true},
        {"", "", true, "::1", true},
        // Numbers compare by value: leading zeros.
        {"all", "010.000.000.001", true, "10.0.0.1", true},
        {"all", "10.0.0.1", true, "010.0.0.1", true},
        {"all", "0256.0.0.1", true, "0.0.0.1", false},
        {"all", "+10.0.0.1", true, "10.0.0.1", false},
        {"all", "127.0.0.1", true, "127.0.0.1 ", false},
        // No entry at all: nothing denied, nothing allowed.
        {"", "", true, "10.0.0.5", true},
        {"", "", false, "10.0.0.5", false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(std::string(k.deny) + " | " + k.allow + " | " + (k.denyFirst ? "deny first" : "allow first")
                     + " | " + k.peer);
        EXPECT_EQ(MonitorAccess::isAccepted(QLatin1String(k.deny), QLatin1String(k.allow), k.denyFirst,
                                            QLatin1String(k.peer)),
                  k.accepted);
    }
}

TEST(MonitorAccess, ChecksAreReportedEntryByEntryBothListsAlways)
{
    QStringList debug;
    const bool accepted = MonitorAccess::isAccepted(QStringLiteral("10.0.0.1, all"), QStringLiteral("127.0.0.1,x"),
                                                    true, QStringLiteral("127.0.0.1"),
                                                    [&](const QString& l) { debug << l; });
    EXPECT_TRUE(accepted);
    EXPECT_EQ(debug, (QStringList{"checking '10.0.0.1'", "checking 'ALL'", "DENY match", "checking '127.0.0.1'",
                                  "ALLOW match"}));
}

} // namespace
