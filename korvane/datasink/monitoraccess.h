#ifndef KVN_DATASINK_MONITORACCESS_H
#define KVN_DATASINK_MONITORACCESS_H

#include <QString>
#include <QStringList>

#include <functional>

// The monitor server's allow and deny lists: comma-separated entries, each
// "all" (any case) or a dotted prefix of decimal numbers 0..255 compared by
// value with the peer's dotted IPv4 text (so "192.168" matches 192.168.7.20
// and "010" equals "10"). A star, an empty part or anything else never
// matches, and an IPv6 peer only matches "all".
namespace MonitorAccess {

// Receives the checks as the trace log's debug lines.
using DebugSink = std::function<void(const QString&)>;

// One entry, already simplified and upper-cased.
bool matchAddressEntry(const QString& entry, const QString& peer);
// The first matching entry ends the search.
bool matchAddressList(const QStringList& entries, const QString& peer, const DebugSink& debug = nullptr);
// Both lists are always checked, deny first. "Deny, Allow" (denyFirst)
// accepts a peer that is allowed or not denied; "Allow, Deny" one that is
// allowed and not denied.
bool isAccepted(const QString& denyList, const QString& allowList, bool denyFirst, const QString& peer,
                const DebugSink& debug = nullptr);

} // namespace MonitorAccess

#endif
