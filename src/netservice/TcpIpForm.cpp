#include "netservice/TcpIpForm.h"

#include "netservice/Klient.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>

namespace netservice {

// Per-connection state, a child of its socket so it goes away with it. Holds the requests
// taken off the socket while another request was being served.
class TTcpIpForm::Connection : public QObject {
public:
    Connection(QTcpSocket *socket, int port) : QObject(socket), socket(socket), port(port) {}
    QTcpSocket *socket;
    int port;
    std::deque<QByteArray> pending;
    qint64 pendingBytes = 0;
    bool closed = false;
};

namespace {

struct PortDef {
    const QString &setting;
    int def;
};

} // namespace

TTcpIpForm::TTcpIpForm(ServiceContext &context, QObject *parent)
    : QObject(parent), m_context(context)
{
    for (int i = 0; i < 3; ++i) {
        auto *server = new QTcpServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        server->setListenBacklogSize(5);
        connect(server, &QTcpServer::newConnection, this,
                [this, i] { xlib::guard([&] { onNewConnection(i); }); });
        m_ports[i] = server;
    }
    m_ports[0]->setObjectName(QStringLiteral("ValiderPort"));
    m_ports[1]->setObjectName(QStringLiteral("OmsaetPort"));
    m_ports[2]->setObjectName(QStringLiteral("ValOmsPort"));
}

TTcpIpForm::~TTcpIpForm()
{
    closeAll();
}

TTcpIpForm::Connection *TTcpIpForm::connectionOf(QTcpSocket *socket)
{
    // Connection has no meta-object of its own, so findChild<> would match any child.
    for (QObject *child : socket->children())
        if (auto *conn = dynamic_cast<Connection *>(child))
            return conn;
    return nullptr;
}

void TTcpIpForm::closePort(int index)
{
    QTcpServer *server = m_ports[index];
    server->close();
    // Sockets are children of their listener until they are gone.
    const auto sockets = server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
    for (QTcpSocket *socket : sockets) {
        if (auto *conn = connectionOf(socket)) {
            conn->closed = true;     // its queued requests are dropped with it
            QObject::disconnect(socket, nullptr, conn, nullptr);
        }
        socket->abort();
        // Deferred: the socket may be the one whose request is being served further up the stack.
        socket->deleteLater();
        socket->setParent(nullptr);
    }
}

void TTcpIpForm::closeAll()
{
    for (int i = 0; i < 3; ++i)
        closePort(i);
}

void TTcpIpForm::StartServicePorts()
{
    closeAll();
    IntSettings &settings = m_context.settings();
    const PortDef defs[3] = {{ServerVportName, DefaultVport},
                             {ServerOportName, DefaultOport},
                             {ServerVOportName, DefaultVOport}};
    int ports[3];
    for (int i = 0; i < 3; ++i)
        ports[i] = readPortSetting(settings, defs[i].setting, defs[i].def);

    for (int i = 0; i < 3; ++i) {
        // A stored number that is no TCP port is refused rather than truncated to 16 bits,
        // and 0 would open an arbitrary port nobody knows of.
        if (ports[i] < 1 || ports[i] > 65535)
            throw xlib::Error(QStringLiteral("%1=%2: ikke et gyldigt portnummer (1-65535)")
                                  .arg(defs[i].setting)
                                  .arg(ports[i]));
        if (!m_ports[i]->listen(QHostAddress::AnyIPv4, quint16(ports[i])))
            throw xlib::Error(m_ports[i]->errorString());
    }
}

int TTcpIpForm::connectionCount() const
{
    int n = 0;
    for (QTcpServer *server : m_ports) {
        const auto sockets = server->findChildren<QTcpSocket *>(Qt::FindDirectChildrenOnly);
        for (QTcpSocket *socket : sockets)
            if (socket->state() == QAbstractSocket::ConnectedState)
                ++n;
    }
    return n;
}

void TTcpIpForm::onNewConnection(int index)
{
    QTcpServer *server = m_ports[index];
    while (QTcpSocket *socket = server->nextPendingConnection()) {
        // Replies go out in one write each; without this they wait on the delayed ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(MaxPendingBytes);
        auto *conn = new Connection(socket, index);
        connect(socket, &QTcpSocket::readyRead, conn,
                [this, conn] { xlib::guard([&] { onReadyRead(conn); }); });
        connect(socket, &QTcpSocket::bytesWritten, conn, [this, conn] {
            // Replies drained: pick up what was left unread meanwhile.
            if (conn->socket->bytesToWrite() <= MaxPendingBytes && conn->socket->bytesAvailable() > 0)
                xlib::guard([&] { onReadyRead(conn); });
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QAbstractSocket::errorOccurred, conn, [this, socket](QAbstractSocket::SocketError err) {
            // A reset or a closed peer ends that connection only; it is worth a line in the
            // data trace, never a box.
            if (err != QAbstractSocket::RemoteHostClosedError && m_context.logFromToClient())
                xlib::guard([&] { xlib::xfTrace({QStringLiteral("Comm. error"), socket->errorString()}); });
        });
    }
}

void TTcpIpForm::takeBytes(Connection *conn)
{
    const qint64 room = MaxPendingBytes - conn->pendingBytes;
    // A client that does not read its replies is not read either, so neither side of
    // its connection can grow without bound; the socket's buffer is capped too.
    if (room <= 0 || conn->socket->bytesAvailable() <= 0
        || conn->socket->bytesToWrite() > MaxPendingBytes)
        return;     // the rest waits in the socket until this connection catches up
    QByteArray data = conn->socket->read(room);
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

// Serves the waiting requests one at a time. A read that arrives while a request is being
// served (a modal box runs a nested loop) is only queued here and served afterwards, so the
// replies of each connection keep the order of its requests.
void TTcpIpForm::pump()
{
    if (m_busy)
        return;
    m_busy = true;
    QPointer<TTcpIpForm> self(this);
    while (self && !m_queue.empty()) {
        QPointer<Connection> conn = m_queue.front();
        m_queue.pop_front();
        if (!conn || conn->closed || conn->pending.empty())
            continue;
        QByteArray request = std::move(conn->pending.front());
        conn->pending.pop_front();
        conn->pendingBytes -= request.size();
        serve(conn, request);
        // Bytes left in the socket while this connection's share was full.
        if (self && conn && !conn->closed && conn->socket->state() == QAbstractSocket::ConnectedState)
            takeBytes(conn);
    }
    if (self)
        m_busy = false;
}

void TTcpIpForm::serve(Connection *conn, const QByteArray &request)
{
    QTcpSocket *socket = conn->socket;
    xlib::guard([&] {
        switch (conn->port) {
        case 0: ValiderPortClientRead(socket, request); break;
        case 1: OmsaetPortClientRead(socket, request); break;
        default: ValOmsPortClientRead(socket, request); break;
        }
    });
}

void TTcpIpForm::ValiderPortClientRead(QTcpSocket *socket, const QByteArray &request)
{
    TKlient klient(socket, request, m_context);
    klient.VServicer();
}

void TTcpIpForm::OmsaetPortClientRead(QTcpSocket *socket, const QByteArray &request)
{
    TKlient klient(socket, request, m_context);
    klient.OServicer();
}

void TTcpIpForm::ValOmsPortClientRead(QTcpSocket *socket, const QByteArray &request)
{
    TKlient klient(socket, request, m_context);
    klient.VOServicer();
}

} // namespace netservice
