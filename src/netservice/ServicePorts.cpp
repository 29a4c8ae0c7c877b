// The listening ports: their settings (port numbers, listen address, backlog, allow-lists),
// the connection cap and accepting new connections.
#include "netservice/DescriptorLimit.h"
#include "netservice/ServiceConnection.h"
#include "netservice/TcpIpForm.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

void TTcpIpForm::setMaxConnections(int cap)
{
    m_maxConnections = qMax(1, cap);
    updateAccepting();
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

} // namespace netservice
