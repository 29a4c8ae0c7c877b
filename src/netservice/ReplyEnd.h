#pragma once
// Where a client knows that a reply is whole: there is no framing, but each kind of reply has
// a recognisable end. A column error ends with ')', a V record with its 49th ';', an O record
// with its 7th. A VO record's last field follows its 52nd ';' without an end mark of its own,
// and leaves with it in the same write. Header only: clients use it without the service.
#include <QByteArray>

namespace netservice {

enum class ReplyKind { V, O, VO };

inline bool replyWhole(const QByteArray &data, ReplyKind kind)
{
    if (data.startsWith("Fejl i data fra klient."))
        return data.endsWith(')');
    const qsizetype marks = data.count(';');
    switch (kind) {
    case ReplyKind::V: return marks >= 49;
    case ReplyKind::O: return marks >= 7;
    case ReplyKind::VO: return marks >= 52;
    }
    return false;
}

} // namespace netservice
