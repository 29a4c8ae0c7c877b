#include "netservice/TlsServer.h"

#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QPointer>
#include <QSslSocket>
#include <QTimer>
#include <unistd.h>

namespace netservice {

namespace {
// Addresses whose failures are remembered for their trace interval.
constexpr int MaxTracedAddresses = 1024;
} // namespace

TlsServer::TlsServer(QObject *parent) : QTcpServer(parent) {}

void TlsServer::incomingConnection(qintptr descriptor)
{
    if (!m_config) {
        QTcpServer::incomingConnection(descriptor);
        return;
    }
    if (m_room && m_room() <= -maxPendingConnections()) {
        ::close(int(descriptor));
        return;
    }
    auto *socket = new QSslSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    const QString peer = socket->peerAddress().toString();
    if (m_admit && !m_admit(socket->peerAddress())) {
        socket->abort();
        delete socket;      // no handler of it exists yet
        // A trace line runs a nested loop: not inside the listener's accept.
        QTimer::singleShot(0, this, [this, peer] { xlib::guard([&] { emit refused(peer); }); });
        return;
    }
    socket->setSslConfiguration(*m_config);
    m_shaking.insert(socket, {peer, QString()});

    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, [this, socket, ms = m_handshakeTimeoutMs] {
        fail(socket, QStringLiteral("no handshake within %1 ms").arg(ms));
    });
    timer->start(m_handshakeTimeoutMs);

    connect(socket, &QSslSocket::sslErrors, this, [this, socket](const QList<QSslError> &errors) {
        // Not ignored: the handshake ends with an error next; this says why.
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        const auto it = m_shaking.find(socket);
        if (it != m_shaking.end())
            it->failure = texts.join(QStringLiteral("; "));
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this, socket] {
        const auto it = m_shaking.constFind(socket);
        if (it != m_shaking.constEnd())
            fail(socket, it->failure.isEmpty() ? socket->errorString() : it->failure);
    });
    connect(socket, &QAbstractSocket::disconnected, this, [this, socket] {
        fail(socket, QStringLiteral("the peer closed the connection during the handshake"));
    });
    connect(socket, &QSslSocket::encrypted, this, [this, socket, timer] {
        if (!m_shaking.contains(socket))
            return;
        delete timer;
        forget(socket);
        // The connection's owner takes it from here, as a plain one from the listener.
        addPendingConnection(socket);
        emit handshakesChanged();
        // Qt 6.4 emits it only for connections its own accept added. At once: the request
        // that came with the handshake's last flight is decrypted in this same turn, and its
        // readyRead must find the connection's owner connected. (The owner's allow-list
        // refusal, which deletes a socket, cannot meet this one: it was asked at the accept.)
        emit newConnection();
    });
    emit handshakesChanged();
    socket->startServerEncryption();
}

void TlsServer::forget(QSslSocket *socket)
{
    m_shaking.remove(socket);
    QObject::disconnect(socket, nullptr, this, nullptr);
}

void TlsServer::fail(QSslSocket *socket, const QString &reason)
{
    const auto it = m_shaking.constFind(socket);
    if (it == m_shaking.constEnd())
        return;
    const QString peer = it->peer;
    forget(socket);
    socket->abort();
    // A handler of it may be on the stack (this one is one).
    socket->deleteLater();
    QPointer<TlsServer> self(this);
    emit handshakesChanged();
    if (self)
        QTimer::singleShot(0, this, [this, peer, reason] { xlib::guard([&] { traceFailure(peer, reason); }); });
}

void TlsServer::abortHandshakes()
{
    const QList<QSslSocket *> sockets = m_shaking.keys();
    for (QSslSocket *socket : sockets) {
        forget(socket);
        socket->abort();
        socket->deleteLater();
    }
    if (!sockets.isEmpty())
        emit handshakesChanged();
}

void TlsServer::traceFailure(const QString &peer, const QString &reason)
{
    auto it = m_traced.find(peer);
    if (it != m_traced.end() && it->at.elapsed() < FailureTraceIntervalMs) {
        ++it->untraced;
        return;
    }
    if (it == m_traced.end()) {
        if (m_traced.size() >= MaxTracedAddresses) {
            // Those past their interval need no memory; if none is, a flood of addresses
            // costs its lines their rate, never the memory.
            m_traced.removeIf([](const auto &e) { return e.value().at.elapsed() >= FailureTraceIntervalMs; });
            if (m_traced.size() >= MaxTracedAddresses)
                m_traced.clear();
        }
        it = m_traced.insert(peer, {});
    }
    QString line = QStringLiteral("TLS handshake with %1 on port %2 failed: %3").arg(peer).arg(serverPort()).arg(reason);
    if (it->untraced > 0)
        line += QStringLiteral(" (%1 more from that address since the last such line)").arg(it->untraced);
    it->untraced = 0;
    it->at.start();
    xlib::xfTraceError(line);
}

} // namespace netservice
