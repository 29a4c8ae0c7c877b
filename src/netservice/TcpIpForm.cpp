#include "netservice/TcpIpForm.h"

#include "netservice/DescriptorLimit.h"
#include "netservice/Klient.h"
#include "translog/LogWriter.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace netservice {

// One client connection. It owns its socket, and it is deleted only when none of its
// handlers and no request of it is on the stack: a nested loop (a trace line, a message
// box, a register call) can deliver the peer's disconnect at any time, and the socket's own
// signal emission is often further up the stack.
class TTcpIpForm::Connection : public QObject {
public:
    Connection(QTcpSocket *socket, int port, QObject *parent)
        : QObject(parent), socket(socket), port(port)
    {
        socket->setParent(this);
    }
    QTcpSocket *const socket;
    const int port;
    std::deque<QByteArray> pending;
    qint64 pendingBytes = 0;
    // Replies that wait for the flush of their records (and those behind them, in order).
    struct Held {
        QByteArray bytes;
        bool logged;
    };
    std::deque<Held> held;
    int busy = 0;           // handlers of this connection (or its request) on the stack
    bool closing = false;   // closed by the peer or the station; deleted once busy is 0
};

class TTcpIpForm::InUse {
public:
    explicit InUse(Connection *conn) : m_conn(conn) { ++conn->busy; }
    ~InUse()
    {
        // Nothing of a closing connection runs again, so a deferred delete is safe here
        // even if a later nested loop processes it.
        if (--m_conn->busy == 0 && m_conn->closing)
            m_conn->deleteLater();
    }
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

private:
    Connection *m_conn;
};

namespace {

struct PortDef {
    const QString &setting;
    int def;
    const QString &allowSetting;
};

const PortDef &portDef(int i)
{
    static const PortDef defs[3] = {{ServerVportName, DefaultVport, ServerVAllowFromName},
                                    {ServerOportName, DefaultOport, ServerOAllowFromName},
                                    {ServerVOportName, DefaultVOport, ServerVOAllowFromName}};
    return defs[i];
}

// Pending connections Qt may hold before the slot takes them; they use descriptors too.
constexpr int MaxPendingAccepted = 4;
constexpr qint64 CapTraceIntervalMs = 60 * 1000;
constexpr qint64 RefusedTraceIntervalMs = 10 * 1000;
constexpr int AcceptRetryMs = 1000;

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

TTcpIpForm::TTcpIpForm(ServiceContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_maxConnections(connectionCapFor(raiseOpenFilesLimit()))
{
    for (int i = 0; i < 3; ++i) {
        auto *server = new QTcpServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        server->setListenBacklogSize(5);
        server->setMaxPendingConnections(MaxPendingAccepted);
        connect(server, &QTcpServer::newConnection, this,
                [this, i] { xlib::guard([&] { onNewConnection(i); }); });
        connect(server, &QTcpServer::acceptError, this,
                [this, i] { xlib::guard([&] { onAcceptError(i); }); });
        m_ports[i] = server;
    }
    m_ports[0]->setObjectName(QStringLiteral("ValiderPort"));
    m_ports[1]->setObjectName(QStringLiteral("OmsaetPort"));
    m_ports[2]->setObjectName(QStringLiteral("ValOmsPort"));
}

TTcpIpForm::~TTcpIpForm()
{
    // Records whose replies can no longer go out are still made durable.
    if (translog::LogsAwaitSync()) {
        try {
            translog::SyncLogs();
        } catch (...) {
        }
    }
    closeAll();
}

void TTcpIpForm::setMaxConnections(int cap)
{
    m_maxConnections = qMax(1, cap);
    updateAccepting();
}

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
    if (!m_holding.empty() || translog::LogsAwaitSync()) {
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

void TTcpIpForm::acceptWaiting()
{
    // Bounded: a listener that stays ready while accept fails (out of descriptors) would
    // otherwise keep this loop going.
    for (QTcpServer *server : m_ports)
        for (int n = 0; n < m_maxConnections && server->isListening() && !m_atCap
                        && server->waitForNewConnection(0);
             ++n) {
        }
}

bool TTcpIpForm::idle() const
{
    if (m_busy || !m_holding.empty() || translog::LogsAwaitSync())
        return false;
    for (QObject *child : children()) {
        auto *conn = dynamic_cast<Connection *>(child);
        if (conn && !conn->closing
            && (!conn->pending.empty() || hasUnread(conn->socket)))
            return false;
    }
    return true;
}

void TTcpIpForm::StartServicePorts()
{
    closeAll();
    m_stopping = false;
    m_stopDeadline = QDeadlineTimer(QDeadlineTimer::Forever);
    IntSettings &settings = m_context.settings();
    int ports[3];
    for (int i = 0; i < 3; ++i)
        ports[i] = readPortSetting(settings, portDef(i).setting, portDef(i).def);

    QHostAddress address(QHostAddress::AnyIPv4);
    const QString addressText = settings.readText(ServerListenAddressName).trimmed();
    if (!addressText.isEmpty() && !address.setAddress(addressText))
        throw xlib::Error(QStringLiteral("%1=%2: ikke en gyldig adresse").arg(ServerListenAddressName, addressText));
    int backlog = 5;
    if (settings.readInteger(ServerListenBacklogName, backlog) && backlog < 1)
        throw xlib::Error(QStringLiteral("%1=%2: skal være mindst 1").arg(ServerListenBacklogName).arg(backlog));
    const QString common = settings.readText(ServerAllowFromName);

    for (int i = 0; i < 3; ++i) {
        const PortDef &def = portDef(i);
        // A stored number that is no TCP port is refused rather than truncated to 16 bits,
        // and 0 would open an arbitrary port nobody knows of.
        if (ports[i] < 1 || ports[i] > 65535)
            throw xlib::Error(QStringLiteral("%1=%2: ikke et gyldigt portnummer (1-65535)")
                                  .arg(def.setting)
                                  .arg(ports[i]));
        // A list that cannot be read must not open the port to everyone.
        const QString own = settings.readText(def.allowSetting);
        const QString &name = own.trimmed().isEmpty() ? ServerAllowFromName : def.allowSetting;
        try {
            m_allow[i] = AllowList::parse(own.trimmed().isEmpty() ? common : own);
        } catch (const xlib::Error &e) {
            throw xlib::Error(name + QStringLiteral(": ") + e.text());
        }
        m_ports[i]->setListenBacklogSize(backlog);
        // The socket's error names no port: say which one.
        if (!m_ports[i]->listen(address, quint16(ports[i])))
            throw xlib::Error(QStringLiteral("%1=%2: ").arg(def.setting).arg(ports[i]) + m_ports[i]->errorString());
    }
    updateAccepting();
}

void TTcpIpForm::updateAccepting()
{
    const bool full = m_open >= m_maxConnections;
    if (full && !m_atCap) {
        m_atCap = true;
        for (QTcpServer *server : m_ports)
            if (server->isListening())
                server->pauseAccepting();
        if (!m_capTraced.isValid() || m_capTraced.elapsed() >= CapTraceIntervalMs) {
            m_capTraced.start();
            QTimer::singleShot(0, this, [this, cap = m_maxConnections] {
                xlib::guard([&] {
                    xlib::xfTraceError(QStringLiteral("%1 client connections open (the most this station serves at "
                                                      "once); new connections wait until one closes")
                                           .arg(cap));
                });
            });
        }
    } else if (!full && m_atCap) {
        m_atCap = false;
        if (m_stopping)
            return;
        for (int i = 0; i < 3; ++i) {
            if (!m_ports[i]->isListening())
                continue;
            m_ports[i]->resumeAccepting();
            // Connections accepted while paused wait in the listener.
            if (m_ports[i]->hasPendingConnections())
                QTimer::singleShot(0, this, [this, i] { xlib::guard([&] { onNewConnection(i); }); });
        }
    }
}

void TTcpIpForm::onAcceptError(int index)
{
    // Qt pauses a listener after an accept error (e.g. out of descriptors); try again later
    // instead of spinning on the ready listener.
    QTcpServer *server = m_ports[index];
    const QString text = server->errorString();
    QTimer::singleShot(AcceptRetryMs, this, [this, index] {
        if (m_ports[index]->isListening() && !m_atCap && !m_stopping)
            m_ports[index]->resumeAccepting();
    });
    if (!m_capTraced.isValid() || m_capTraced.elapsed() >= CapTraceIntervalMs) {
        m_capTraced.start();
        xlib::xfTraceError(QStringLiteral("Cannot accept a connection on port %1: %2")
                               .arg(server->serverPort())
                               .arg(text));
    }
}

void TTcpIpForm::traceRefused(const QString &peer)
{
    if (m_refusedTraced.isValid() && m_refusedTraced.elapsed() < RefusedTraceIntervalMs) {
        ++m_refusedUntraced;
        return;
    }
    m_refusedTraced.start();
    QString line = QStringLiteral("Connection from %1 refused: not in the allow-list").arg(peer);
    if (m_refusedUntraced > 0)
        line += QStringLiteral(" (%1 more refused since the last such line)").arg(m_refusedUntraced);
    m_refusedUntraced = 0;
    xlib::xfTraceError(line);
}

void TTcpIpForm::onNewConnection(int index)
{
    QPointer<TTcpIpForm> self(this);
    QTcpServer *server = m_ports[index];
    QStringList refused;
    while (m_open < m_maxConnections) {
        QTcpSocket *socket = server->nextPendingConnection();
        if (!socket)
            break;
        if (!m_allow[index].allows(socket->peerAddress())) {
            refused.append(socket->peerAddress().toString());
            socket->abort();
            delete socket;      // no handler of it exists yet
            continue;
        }
        ++m_open;
        ++m_openOnPort[index];
        // Replies go out in one write each; without this they wait on the delayed ACK.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->setReadBufferSize(MaxPendingBytes);
        auto *conn = new Connection(socket, index, this);
        connect(socket, &QTcpSocket::readyRead, conn, [this, conn] {
            InUse use(conn);
            xlib::guard([&] { onReadyRead(conn); });
        });
        connect(socket, &QTcpSocket::bytesWritten, conn, [this, conn] {
            InUse use(conn);
            // Replies drained: pick up what was left unread meanwhile.
            if (!conn->closing && conn->socket->bytesToWrite() <= MaxPendingBytes
                && conn->socket->bytesAvailable() > 0)
                xlib::guard([&] { onReadyRead(conn); });
        });
        connect(socket, &QTcpSocket::disconnected, conn, [this, conn] {
            InUse use(conn);
            markClosing(conn);
        });
        connect(socket, &QAbstractSocket::errorOccurred, conn, [this, conn](QAbstractSocket::SocketError err) {
            InUse use(conn);
            // Not every error that ends a connection is followed by disconnected(): a
            // connection left counted as open would hold a place under the cap and keep the
            // stop waiting.
            if (conn->socket->state() == QAbstractSocket::UnconnectedState)
                markClosing(conn);
            // A reset or a closed peer ends that connection only; it is worth a line in the
            // data trace, never a box.
            if (err != QAbstractSocket::RemoteHostClosedError && m_context.logFromToClient())
                xlib::guard([&] { xlib::xfTrace({QStringLiteral("Comm. error"), conn->socket->errorString()}); });
        });
    }
    updateAccepting();
    // Traced last: a trace line runs a nested loop.
    for (const QString &peer : refused) {
        if (!self)
            return;
        traceRefused(peer);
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

// Serves the waiting requests one at a time. A read that arrives while a request is being
// served (a modal box runs a nested loop) is only queued here and served afterwards, so the
// replies of each connection keep the order of its requests.
//
// The records of the requests served are flushed to disk together before their replies go
// out. With other logging connections open the flush waits for the next turn of the event
// loop, so that the requests that arrived meanwhile on those connections share it.
void TTcpIpForm::pump()
{
    if (m_busy)
        return;
    m_busy = true;
    QPointer<TTcpIpForm> self(this);
    for (;;) {
        while (self && !m_queue.empty()) {
            if (dropAfterDeadline())
                break;
            QPointer<Connection> conn = m_queue.front();
            m_queue.pop_front();
            if (!conn || conn->closing || conn->pending.empty())
                continue;
            InUse use(conn);
            QByteArray request = std::move(conn->pending.front());
            conn->pending.pop_front();
            conn->pendingBytes -= request.size();
            serve(conn, request);
            // Bytes left in the socket while this connection's share was full. The holder may
            // have gone in a nested loop; the connection is then closing.
            if (self)
                takeBytes(conn);
        }
        if (!self)
            return;
        if (!translog::LogsAwaitSync() && m_holding.empty())
            break;
        if (m_openOnPort[0] + m_openOnPort[2] > 1) {
            requestFlush();
            break;
        }
        syncAndRelease();
        if (!self)
            return;
        if (m_queue.empty())
            break;
    }
    m_busy = false;
}

void TTcpIpForm::requestFlush()
{
    if (m_flushRequested)
        return;
    m_flushRequested = true;
    QMetaObject::invokeMethod(this, [this] {
        m_flushRequested = false;
        if (m_busy)
            return;     // the pump flushes when it ends
        m_busy = true;
        QPointer<TTcpIpForm> self(this);
        syncAndRelease();
        if (!self)
            return;
        m_busy = false;
        pump();
    }, Qt::QueuedConnection);
}

// Runs with m_busy set: requests that arrive in a nested loop here are only queued.
void TTcpIpForm::syncAndRelease()
{
    QPointer<TTcpIpForm> self(this);
    std::vector<std::pair<QPointer<Connection>, std::deque<Connection::Held>>> batch;
    for (const QPointer<Connection> &conn : m_holding)
        if (conn)
            batch.emplace_back(conn, std::exchange(conn->held, {}));
    m_holding.clear();
    translog::SyncResult lost;
    xlib::guard([&] { lost = translog::SyncLogs(); });
    if (!self)
        return;
    for (auto &[conn, replies] : batch) {
        const QString &lostText = conn && conn->port == 0 ? lost.vLost : lost.voLost;
        for (const Connection::Held &h : replies) {
            // A request whose record was lost gets no reply, as when its own write fails.
            if (h.logged && !lostText.isEmpty())
                continue;
            writeReply(conn, h.bytes);
        }
    }
    for (const QString *text : {&lost.voLost, &lost.vLost})
        if (!text->isEmpty())
            xlib::guard([&] { throw xlib::IoError(*text); });
}

void TTcpIpForm::reply(Connection *conn, const QByteArray &bytes, bool logged)
{
    if (conn->closing)
        return;
    if ((logged && translog::LogsAwaitSync()) || !conn->held.empty()) {
        if (conn->held.empty())
            m_holding.emplace_back(conn);
        conn->held.push_back({bytes, logged});
        return;
    }
    writeReply(conn, bytes);
}

void TTcpIpForm::writeReply(Connection *conn, const QByteArray &bytes)
{
    if (!conn || conn->closing || conn->socket->state() != QAbstractSocket::ConnectedState)
        return;
    // One write per reply (see LowDelayOption on the socket). With nothing queued in the
    // socket's own buffer the reply goes straight to the system: the buffered path arms and
    // disarms the write notifier for every reply. What the system does not take now, and any
    // reply behind such a rest, goes through the buffer, flushed now because the next queued
    // request may block the loop on a register call.
    qsizetype sent = 0;
    if (conn->socket->bytesToWrite() == 0) {
        const ssize_t n = ::send(int(conn->socket->socketDescriptor()), bytes.constData(),
                                 size_t(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == bytes.size())
            return;
        sent = n > 0 ? n : 0;     // an error shows up again on the buffered write
    }
    conn->socket->write(bytes.constData() + sent, bytes.size() - sent);
    conn->socket->flush();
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

// Every reply goes through reply(): it may have to wait for its record's flush.
void TTcpIpForm::attach(TKlient &klient, Connection *conn)
{
    klient.setReplySink([self = QPointer<TTcpIpForm>(this), c = QPointer<Connection>(conn)](
                            const QByteArray &bytes, bool logged) {
        if (self && c) {
            self->reply(c, bytes, logged);
            return;
        }
        // The holder went in a nested loop and closed its connections: no reply, but the
        // request's record, waiting for the holder's flush, is flushed now.
        if (logged && translog::LogsAwaitSync())
            translog::SyncLogs();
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
