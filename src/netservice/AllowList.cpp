/*
 * Parses an allow list into address ranges, each an address with a prefix length, and answers
 * whether a peer falls into any of them.
 */
#include "netservice/AllowList.h"

#include "xlib/Errors.h"

#include <QRegularExpression>

namespace netservice {

AllowList AllowList::parse(const QString &text)
{
    AllowList list;
    list.m_text = text.trimmed();
    // Any run of commas, semicolons or whitespace separates entries, so "a,, b" gives two entries
    // and a blank text gives an empty list.
    static const QRegularExpression separators(QStringLiteral("[,;\\s]+"));
    const QStringList entries = text.split(separators, Qt::SkipEmptyParts);
    for (const QString &entry : entries) {
        QPair<QHostAddress, int> range;
        if (entry.contains(QLatin1Char('/'))) {
            // A malformed range comes back as a null address with prefix -1, which the check below
            // rejects.
            range = QHostAddress::parseSubnet(entry);
        } else {
            const QHostAddress address(entry);
            if (!address.isNull())
                range = {address, address.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32};
        }
        if (range.first.isNull() || range.second < 0)
            throw xlib::Error(QStringLiteral("\"%1\" is no address or address range (a.b.c.d or a.b.c.d/n)").arg(entry));
        list.m_ranges.append(range);
    }
    return list;
}

bool AllowList::allows(const QHostAddress &peer) const
{
    if (m_ranges.isEmpty())
        return true;
    // A peer on an IPv4 listener may be given in IPv4-mapped IPv6 form.
    bool isV4 = false;
    const quint32 v4 = peer.toIPv4Address(&isV4);
    const QHostAddress plain = isV4 ? QHostAddress(v4) : peer;
    for (const auto &range : m_ranges)
        if (plain.isInSubnet(range))
            return true;
    return false;
}

} // namespace netservice
