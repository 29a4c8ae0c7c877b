#pragma once
// A service listener that is plain (exactly a QTcpServer) until it is given a TLS
// configuration; then each connection it accepts shakes hands first and is handed on only
// once encrypted. A handshake never holds the port: it runs on the event loop like any
// socket, ends after a time limit, and those in progress are counted so the connection cap
// can include them.
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QSslConfiguration>
#include <QTcpServer>
#include <functional>
#include <optional>

class QSslSocket;

namespace netservice {

class TlsServer : public QTcpServer {
    Q_OBJECT
public:
    explicit TlsServer(QObject *parent = nullptr);

    // The configuration of new connections (none: plain). Connections already open, and
    // handshakes already begun, keep the one they started with.
    void setTls(const std::optional<QSslConfiguration> &config) { m_config = config; }
    bool isTls() const { return m_config.has_value(); }

    static constexpr int DefaultHandshakeTimeoutMs = 10 * 1000;
    void setHandshakeTimeout(int ms) { m_handshakeTimeoutMs = ms; }

    // Peers allowed to begin a handshake; the others are closed at once (refused()).
    void setAdmit(std::function<bool(const QHostAddress &)> admit) { m_admit = std::move(admit); }
    // Places left under the connection cap. Qt's accept goes on after the cap paused it until
    // the system's queue is empty; a plain listener then holds at most maxPendingConnections()
    // more, and so does this: connections beyond that are closed unanswered.
    void setRoom(std::function<int()> room) { m_room = std::move(room); }

    // Handshakes in progress.
    int handshakes() const { return int(m_shaking.size()); }
    // Closes the handshakes in progress (the listener closing or stopping).
    void abortHandshakes();

    // A failed handshake is traced once per this time per address; the others are counted.
    static constexpr qint64 FailureTraceIntervalMs = 10 * 1000;

signals:
    // A handshake began or ended (the number in progress changed).
    void handshakesChanged();
    // A peer outside the allow-list was closed before its handshake.
    void refused(const QString &peer);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    struct Shaking {
        QString peer;
        QString failure;    // what the TLS layer reported, when it did
    };
    void fail(QSslSocket *socket, const QString &reason);
    void forget(QSslSocket *socket);
    void traceFailure(const QString &peer, const QString &reason);

    std::optional<QSslConfiguration> m_config;
    int m_handshakeTimeoutMs = DefaultHandshakeTimeoutMs;
    std::function<bool(const QHostAddress &)> m_admit;
    std::function<int()> m_room;
    QHash<QSslSocket *, Shaking> m_shaking;
    struct Traced {
        QElapsedTimer at;
        int untraced = 0;
    };
    QHash<QString, Traced> m_traced;    // by address, bounded
};

} // namespace netservice
