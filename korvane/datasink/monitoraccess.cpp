/*
 * Decides whether a peer is let in by matching its dotted address text against a deny and an allow
 * list. isAccepted splits each list at the commas, matchAddressList normalises the entries and
 * stops at the first hit, and matchAddressEntry compares part by part.
 */
#include "datasink/monitoraccess.h"

namespace {

// A decimal number 0..255 of digits only (leading zeros allowed).
bool byteValue(const QStringRef& text, int* value)
{
    if (text.isEmpty())
        return false;
    int v = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        v = v * 10 + (c.unicode() - '0');
        // Tested after each digit, so v never exceeds 2559 and a long run of digits cannot
        // overflow.
        if (v > 255)
            return false;
    }
    *value = v;
    return true;
}

QStringList entriesOf(const QString& list)
{
    return list.split(QLatin1Char(','), Qt::SkipEmptyParts);
}

} // namespace

namespace MonitorAccess {

bool matchAddressEntry(const QString& entry, const QString& peer)
{
    if (entry == QLatin1String("ALL"))
        return true;
    const QVector<QStringRef> parts = entry.splitRef(QLatin1Char('.'), Qt::KeepEmptyParts);
    const QVector<QStringRef> fields = peer.splitRef(QLatin1Char('.'), Qt::KeepEmptyParts);
    for (int i = 0; i < parts.size(); ++i) {
        int want = 0;
        int have = 0;
        // An entry with more parts than the peer fails on the size test, before at(i) could go out
        // of range.
        if (!byteValue(parts.at(i), &want) || i >= fields.size() || !byteValue(fields.at(i), &have) || want != have)
            return false;
    }
    return true;
}

bool matchAddressList(const QStringList& entries, const QString& peer, const DebugSink& debug)
{
    for (const QString& raw : entries) {
        const QString entry = raw.simplified().toUpper();
        if (debug)
            debug(QStringLiteral("checking '") + entry + QLatin1Char('\''));
        if (matchAddressEntry(entry, peer))
            return true;
    }
    return false;
}

bool isAccepted(const QString& denyList, const QString& allowList, bool denyFirst, const QString& peer,
                const DebugSink& debug)
{
    const bool deny = matchAddressList(entriesOf(denyList), peer, debug);
    if (deny && debug)
        debug(QStringLiteral("DENY match"));
    const bool allow = matchAddressList(entriesOf(allowList), peer, debug);
    if (allow && debug)
        debug(QStringLiteral("ALLOW match"));
    // When both lists match, or neither does, the result equals denyFirst; otherwise the one list
    // that matched decides.
    return denyFirst ? (allow || !deny) : (allow && !deny);
}

} // namespace MonitorAccess
