// The allow and deny lists come from a settings file a user may edit, the
// peer text from the network layer: any pair is decided without a crash,
// and "Allow, Deny" never lets in a peer that "Deny, Allow" keeps out.
// Input: deny list, a line feed, allow list, a line feed, peer.
#include "datasink/monitoraccess.h"

#include <QStringList>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 4096)
        return 0;
    const QStringList parts =
        QString::fromLatin1(reinterpret_cast<const char*>(data), int(size)).split(QLatin1Char('\n'));
    const QString deny = parts.value(0);
    const QString allow = parts.value(1);
    const QString peer = parts.value(2);
    int checks = 0;
    const auto count = [&checks](const QString&) { ++checks; };
    const bool denyFirst = MonitorAccess::isAccepted(deny, allow, true, peer, count);
    const bool allowFirst = MonitorAccess::isAccepted(deny, allow, false, peer, count);
    if (allowFirst && !denyFirst)
        std::abort();
    // "all" in the allow list lets everyone in under "Deny, Allow".
    if (!MonitorAccess::isAccepted(deny, allow + QStringLiteral(",all"), true, peer))
        std::abort();
    return 0;
}
