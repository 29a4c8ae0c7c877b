// A connection's lifetime: closing, deletion once nothing of it is on the stack, and the
// bytes it holds waiting to be served.
#include "netservice/ServiceConnection.h"
#include "netservice/TcpIpForm.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <utility>

namespace netservice {

void TTcpIpForm::markClosing(Connection *conn)
{
    if (conn->closing)
        return;
    conn->closing = true;       // its queued requests are dropped with it
    conn->pending.clear();
    conn->pendingBytes = 0;
    conn->held.clear();
    --m_open;
    --m_openOnPort[conn->port];
    updateAccepting();
}

void TTcpIpForm::closeConnection(Connection *conn)
{
    markClosing(conn);
    QObject::disconnect(conn->socket, nullptr, conn, nullptr);
    conn->socket->abort();
    if (conn->busy == 0)
        delete conn;
    else
        conn->setParent(nullptr);   // its last handler deletes it, even after this holder
}

void TTcpIpForm::closePort(int index)
{
    QTcpServer *server = m_ports[index];
    server->close();
    const QObjectList connections = children();     // a copy: the loop deletes and detaches
    for (QObject *child : connections) {
        auto *conn = dynamic_cast<Connection *>(child);
        if (conn && conn->port == index)
            closeConnection(conn);
    }
}

void TTcpIpForm::takeBytes(Connection *conn)
{
    if (conn->closing)
        return;
    const qint64 room = MaxPendingBytes - conn->pendingBytes;
    const qint64 available = conn->socket->bytesAvailable();
    // A client that does not read its replies is not read either, so neither side of
    // its connection can grow without bound; the socket's buffer is capped too.
    if (room <= 0 || available <= 0 || conn->pending.size() >= size_t(MaxQueuedRequests)
        || conn->socket->bytesToWrite() > MaxPendingBytes)
        return;     // the rest waits in the socket until this connection catches up
    // What is there, not the whole room: read(n) allocates n bytes, and a request queued
    // would hold its connection's whole share (64 KiB) for a line of a few dozen bytes.
    QByteArray data = conn->socket->read(qMin(room, available));
    if (data.isEmpty())
        return;
    conn->pendingBytes += data.size();
    conn->pending.push_back(std::move(data));
    m_queue.emplace_back(conn);
}

void TTcpIpForm::onReadyRead(Connection *conn)
{
    takeBytes(conn);
    pump();
}

} // namespace netservice
