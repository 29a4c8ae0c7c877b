#include "netservice/ServicePorts.h"

#include "netservice/DescriptorLimit.h"
#include "netservice/ServiceConnection.h"
#include "netservice/TlsServer.h"
#include "netservice/TlsSettings.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QNetworkProxy>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <chrono>
#include <poll.h>

namespace netservice {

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

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch()).count();
}

const char *portName(int index)
{
    static const char *const names[3] = {"V", "O", "VO"};
    return names[index];
}

// Every listener is one; plain until start() gives it a TLS configuration.
TlsServer *tlsServer(QTcpServer *server)
{
    return static_cast<TlsServer *>(server);
}

} // namespace

ServicePorts::ServicePorts(ServiceContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_maxConnections(connectionCapFor(raiseOpenFilesLimit())),
      m_clock(steadyMs), m_capCheck(new QTimer(this))
{
    m_capCheck->setInterval(CapCheckMs);
    connect(m_capCheck, &QTimer::timeout, this, [this] {
        if (!m_atCap)
            m_capCheck->stop();
        else
            xlib::guard([&] { makeRoom(); });
    });
    for (int i = 0; i < 3; ++i) {
        auto *server = new TlsServer(this);
        server->setProxy(QNetworkProxy::NoProxy);
        server->setListenBacklogSize(5);
        server->setMaxPendingConnections(MaxPendingAccepted);
        connect(server, &QTcpServer::newConnection, this,
                [this, i] { xlib::guard([&] { onNewConnection(i); }); });
        connect(server, &QTcpServer::acceptError, this,
                [this, i] { xlib::guard([&] { onAcceptError(i); }); });
        // TLS: handshakes count against the cap, and the allow-list is asked before one.
        server->setAdmit([this, i](const QHostAddress &peer) { return m_allow[i].allows(peer); });
        server->setRoom([this] { return m_maxConnections - inUse(); });
        connect(server, &TlsServer::handshakesChanged, this, [this] { xlib::guard([&] { updateAccepting(); }); });
        connect(server, &TlsServer::refused, this, &ServicePorts::traceRefused);
        m_servers[i] = server;
    }
    m_servers[0]->setObjectName(QStringLiteral("ValiderPort"));
    m_servers[1]->setObjectName(QStringLiteral("OmsaetPort"));
    m_servers[2]->setObjectName(QStringLiteral("ValOmsPort"));
}

QList<ServiceConnection *> ServicePorts::connections() const
{
    QList<ServiceConnection *> all;
    for (QObject *child : children())
        if (auto *conn = qobject_cast<ServiceConnection *>(child))
            all.append(conn);
    return all;
}

void ServicePorts::closeAll()
{
    for (int i = 0; i < 3; ++i)
        closePort(i);
}

void ServicePorts::closePort(int index)
{
    m_servers[index]->close();
    tlsServer(m_servers[index])->abortHandshakes();
    for (ServiceConnection *conn : connections())
        if (conn->port() == index)
            conn->close();
}

void ServicePorts::stop()
{
    acceptWaiting();
    m_stopping = true;
    for (QTcpServer *server : m_servers) {
        server->close();
        tlsServer(server)->abortHandshakes();
    }
}

void ServicePorts::onClosed(ServiceConnection *conn)
{
    --m_open;
    --m_openOn[conn->port()];
    updateAccepting();
}

void ServicePorts::setMaxConnections(int cap)
{
    m_maxConnections = qMax(1, cap);
    updateAccepting();
}

void ServicePorts::setClock(Clock clock)
{
    m_clock = clock ? clock : steadyMs;
}

bool ServicePorts::connectionWaiting(int index) const
{
    QTcpServer *server = m_servers[index];
    if (!server->isListening())
        return false;
    if (server->hasPendingConnections())
        return true;
    // Paused at the cap, the listener is not watched: ask the system whether its queue holds
    // a connection.
    pollfd p{int(server->socketDescriptor()), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

ServiceConnection *ServicePorts::longestIdle() const
{
    const qint64 now = m_clock();
    ServiceConnection *found = nullptr;
    for (ServiceConnection *conn : connections()) {
        if (conn->closing() || conn->inUse() || now - conn->lastRequestAt() < IdleCloseMs)
            continue;
        if (!found || conn->lastRequestAt() < found->lastRequestAt())
            found = conn;
    }
    return found;
}

int ServicePorts::makeRoom()
{
    QPointer<ServicePorts> self(this);
    QStringList closed;
    for (int i = 0; i < 3; ++i) {
        // One idle connection closed for each one waiting, each taken at once, so the next
        // round sees the cap again. Bounded: every round closes one connection.
        for (int n = 0; n < m_maxConnections && m_atCap && !m_stopping && connectionWaiting(i); ++n) {
            ServiceConnection *idle = longestIdle();
            if (!idle)
                break;
            const qint64 idleMs = m_clock() - idle->lastRequestAt();
            QTcpSocket *socket = idle->socket();
            closed.append(QStringLiteral("Connection from %1:%2 on the %3 port closed to make room: no whole request "
                                         "for %4 s, all %5 places taken and a new connection waiting")
                              .arg(socket->peerAddress().toString())
                              .arg(socket->peerPort())
                              .arg(QLatin1String(portName(idle->port())))
                              .arg(idleMs / 1000)
                              .arg(m_maxConnections));
            // Not in use, so no handler of it is on the stack: it is deleted now.
            idle->close();
            if (m_servers[i]->hasPendingConnections())
                onNewConnection(i);
            else
                m_servers[i]->waitForNewConnection(0);
            if (!self)
                return int(closed.size());
        }
    }
    // Traced last: a trace line runs a nested loop.
    for (const QString &line : closed) {
        if (!self)
            break;
        xlib::xfTraceError(line);
    }
    return int(closed.size());
}

void ServicePorts::acceptWaiting()
{
    // Bounded: a listener that stays ready while accept fails (out of descriptors) would
    // otherwise keep this loop going.
    for (QTcpServer *server : m_servers)
        for (int n = 0; n < m_maxConnections && server->isListening() && !m_atCap
                        && server->waitForNewConnection(0);
             ++n) {
        }
}

void ServicePorts::start()
{
    closeAll();
    m_stopping = false;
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
    // Before any port opens: a TLS setting that cannot be used opens none.
    const std::array<bool, 3> tls = TlsSettings::readPorts(settings);
    std::optional<QSslConfiguration> tlsConfig;
    if (tls[0] || tls[1] || tls[2])
        tlsConfig = TlsSettings::load(settings);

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
        m_servers[i]->setListenBacklogSize(backlog);
        tlsServer(m_servers[i])->setTls(tls[i] ? tlsConfig : std::nullopt);
        // The socket's error names no port: say which one.
        if (!m_servers[i]->listen(address, quint16(ports[i])))
            throw xlib::Error(QStringLiteral("%1=%2: ").arg(def.setting).arg(ports[i]) + m_servers[i]->errorString());
    }
    updateAccepting();
}

void ServicePorts::updateAccepting()
{
    const bool full = inUse() >= m_maxConnections;
    if (full && !m_atCap) {
        m_atCap = true;
        for (QTcpServer *server : m_servers)
            if (server->isListening())
                server->pauseAccepting();
        // Not restarted when already running: a cap reached again and again must not put
        // the next look off each time.
        if (!m_capCheck->isActive())
            m_capCheck->start();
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
            if (!m_servers[i]->isListening())
                continue;
            m_servers[i]->resumeAccepting();
            // Connections accepted while paused wait in the listener.
            if (m_servers[i]->hasPendingConnections())
                QTimer::singleShot(0, this, [this, i] { xlib::guard([&] { onNewConnection(i); }); });
        }
    }
}

int ServicePorts::inUse() const
{
    int n = m_open;
    for (QTcpServer *server : m_servers)
        n += tlsServer(server)->handshakes();
    return n;
}

bool ServicePorts::reloadTls()
{
    IntSettings &settings = m_context.settings();
    bool any = false;
    for (QTcpServer *server : m_servers)
        any = any || tlsServer(server)->isTls();
    if (!any)
        return false;
    // All checked before any is used: a bad set leaves the old one in place.
    const QSslConfiguration config = TlsSettings::load(settings);
    for (QTcpServer *server : m_servers)
        if (tlsServer(server)->isTls())
            tlsServer(server)->setTls(config);
    return true;
}

void ServicePorts::onAcceptError(int index)
{
    // Qt pauses a listener after an accept error (e.g. out of descriptors); try again later
    // instead of spinning on the ready listener.
    QTcpServer *server = m_servers[index];
    const QString text = server->errorString();
    QTimer::singleShot(AcceptRetryMs, this, [this, index] {
        if (m_servers[index]->isListening() && !m_atCap && !m_stopping)
            m_servers[index]->resumeAccepting();
    });
    if (!m_capTraced.isValid() || m_capTraced.elapsed() >= CapTraceIntervalMs) {
        m_capTraced.start();
        xlib::xfTraceError(QStringLiteral("Cannot accept a connection on port %1: %2")
                               .arg(server->serverPort())
                               .arg(text));
    }
}

void ServicePorts::traceRefused(const QString &peer)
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

void ServicePorts::onNewConnection(int index)
{
    QPointer<ServicePorts> self(this);
    QTcpServer *server = m_servers[index];
    QStringList refused;
    while (inUse() < m_maxConnections) {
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
        ++m_openOn[index];
        auto *conn = new ServiceConnection(socket, index, m_context, this);
        conn->setLastRequestAt(m_clock());
        connect(conn, &ServiceConnection::closed, this, &ServicePorts::onClosed);
        emit opened(conn);
    }
    updateAccepting();
    // Traced last: a trace line runs a nested loop.
    for (const QString &peer : refused) {
        if (!self)
            return;
        traceRefused(peer);
    }
}

} // namespace netservice
