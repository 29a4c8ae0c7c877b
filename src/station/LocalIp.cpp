/*
 * Looks up this host's own name with a blocking resolver call and picks one address from the
 * answer; both a failed lookup and an answer without IPv4 are reported through the error box.
 */
#include "station/LocalIp.h"

#include "xlib/MsgBox.h"

#include <QHostAddress>
#include <QHostInfo>

namespace station {

QString LocalIpAddress()
{
    const QString host = QHostInfo::localHostName();
    const QHostInfo info = QHostInfo::fromName(host);
    if (info.error() != QHostInfo::NoError) {
        xlib::xfMsgError(info.errorString());
        return QString();
    }
    // Addresses are taken in the resolver's order and IPv6 entries are skipped, so a host with
    // only IPv6 addresses reaches the second error.
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    }
    xlib::xfMsgError(QStringLiteral("Ingen IPv4-adresse fundet for værten ") + host);
    return QString();
}

} // namespace station
