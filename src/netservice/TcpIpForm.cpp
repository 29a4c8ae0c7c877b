#include "netservice/TcpIpForm.h"

#include "netservice/Klient.h"
#include "netservice/ServiceConnection.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <sys/ioctl.h>

namespace netservice {

namespace {

// Input of a connected peer not taken yet: in the socket's buffer, or still in the system's
// (arrived since the event loop last looked).
bool hasUnread(QTcpSocket *socket)
{
    if (socket->state() != QAbstractSocket::ConnectedState)
        return false;
    if (socket->bytesAvailable() > 0)
        return true;
    int queued = 0;
    return ::ioctl(int(socket->socketDescriptor()), FIONREAD, &queued) == 0 && queued > 0;
}

} // namespace

TTcpIpForm::~TTcpIpForm()
{
    flushRecords();
    closeAll();
}

// At the stop's deadline: the connections with requests still waiting are closed unanswered
// (their clients see the close and may ask again elsewhere). True when any was.
bool TTcpIpForm::dropAfterDeadline()
{
    if (m_stopDeadlineSource) {
        const QDeadlineTimer asked = m_stopDeadlineSource();
        if (asked < m_stopDeadline)
            m_stopDeadline = asked;
    }
    if (m_stopDeadline.isForever() || !m_stopDeadline.hasExpired())
        return false;
    return dropWaiting() > 0;
}

int TTcpIpForm::dropWaiting()
{
    // Connections still in the listeners' queues hold requests too: counted with the rest.
    acceptWaiting();
    int requests = 0, connections = 0;
    const QObjectList all = children();
    for (QObject *child : all) {
        auto *conn = dynamic_cast<Connection *>(child);
        if (!conn || conn->closing)
            continue;
        const int waiting = int(conn->pending.size()) + (hasUnread(conn->socket) ? 1 : 0);
        if (waiting == 0)
            continue;
        requests += waiting;
        ++connections;
        closeConnection(conn);
    }
    m_queue.clear();
    if (connections > 0)
        xlib::xfTraceError(QStringLiteral("Stopping: %1 request(s) on %2 connection(s) not answered within the "
                                          "stop's time limit; those connections were closed")
                               .arg(requests)
                               .arg(connections));
    return connections;
}

bool TTcpIpForm::finishStop()
{
    // Not inside a nested loop of a request or a flush: the replies it holds would be lost.
    if (m_busy)
        return false;
    QPointer<TTcpIpForm> self(this);
    // Requests already served whose replies wait for their records' flush are answered.
    if (!m_holding.empty() || m_flushDue) {
        m_busy = true;
        syncAndRelease();
        if (!self)
            return true;
        m_busy = false;
    }
    dropWaiting();
    if (self)
        closeAll();
    return true;
}

void TTcpIpForm::closeAll()
{
    for (int i = 0; i < 3; ++i)
        closePort(i);
}

void TTcpIpForm::stopListening(QDeadlineTimer deadline)
{
    if (deadline < m_stopDeadline)
        m_stopDeadline = deadline;
    // Connections the system has completed but nobody has accepted yet may hold requests
    // already sent: take them before the listeners close (closing would reset them).
    acceptWaiting();
    m_stopping = true;
    for (QTcpServer *server : m_ports)
        server->close();
}

bool TTcpIpForm::idle() const
{
    if (m_busy || !m_holding.empty() || m_flushDue)
        return false;
    for (QObject *child : children()) {
        auto *conn = dynamic_cast<Connection *>(child);
        if (conn && !conn->closing
            && (!conn->pending.empty() || hasUnread(conn->socket)))
            return false;
    }
    return true;
}

void TTcpIpForm::serve(Connection *conn, const QByteArray &request)
{
    xlib::guard([&] {
        switch (conn->port) {
        case 0: ValiderPortClientRead(conn, request); break;
        case 1: OmsaetPortClientRead(conn, request); break;
        default: ValOmsPortClientRead(conn, request); break;
        }
    });
}

void TTcpIpForm::ValiderPortClientRead(Connection *conn, const QByteArray &request)
{
    TKlient klient(conn->socket, request, m_context);
    attach(klient, conn);
    klient.VServicer();
}

void TTcpIpForm::OmsaetPortClientRead(Connection *conn, const QByteArray &request)
{
    TKlient klient(conn->socket, request, m_context);
    attach(klient, conn);
    klient.OServicer();
}

void TTcpIpForm::ValOmsPortClientRead(Connection *conn, const QByteArray &request)
{
    TKlient klient(conn->socket, request, m_context);
    attach(klient, conn);
    klient.VOServicer();
}

} // namespace netservice
