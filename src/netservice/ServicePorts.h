#pragma once
// The three service listeners (V, O, VO): their settings (port numbers, listen address,
// backlog, allow-lists), the connections accepted on them and the cap on how many are open.
#include "AllowList.h"
#include "ServiceContext.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>

class QTcpServer;
class QTimer;

namespace netservice {

class ServiceConnection;

class ServicePorts : public QObject {
    Q_OBJECT
public:
    explicit ServicePorts(ServiceContext &context, QObject *parent = nullptr);

    // Closes the listeners, reads the port settings (writing defaults for missing or
    // unreadable values) and starts V, O and VO in that order. Raises xlib::Error with the
    // socket's text when a listener cannot start (those before it are listening), and for a
    // stored port outside 1..65535 or an allow-list entry that is no address or range (that
    // port is not opened, nor those after it).
    void start();
    // Closes the listeners and their connections.
    void closeAll();
    // No new connections: those the system has completed are accepted first (they may hold
    // requests already sent), then the listeners close; the open connections stay.
    void stop();
    // Accepts the connections waiting in the listeners' queues, within the cap.
    void acceptWaiting();
    // Reads the TLS certificate, key and client CA again for the TLS ports' new connections
    // (open ones keep theirs). False when no port is TLS; TlsSetupError, the old set staying
    // in use, when the new one cannot be used.
    bool reloadTls();

    // 0 V, 1 O, 2 VO.
    QTcpServer *server(int index) const { return m_servers[index]; }
    // The connections accepted, closing ones included (a copy: closing one removes it).
    QList<ServiceConnection *> connections() const;
    // Open connections, over all listeners and on one.
    int openCount() const { return m_open; }
    int openOn(int index) const { return m_openOn[index]; }

    // Most client connections served at once; at the cap accepting pauses until one closes.
    // Set from the open-files limit at construction.
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int cap);

    // At the cap, a connection waiting in a listener's queue takes the place of the open one
    // idle longest, provided that one has had no whole request for IdleCloseMs and is not in
    // use (ServiceConnection::inUse()). Looked at every CapCheckMs while at the cap.
    static constexpr qint64 IdleCloseMs = 60 * 1000;
    static constexpr int CapCheckMs = 1000;
    // How many connections were closed to make room.
    int makeRoom();

    // Monotonic milliseconds for the connections' idle time; tests put in a clock of their own.
    using Clock = qint64 (*)();
    void setClock(Clock clock);
    qint64 now() const { return m_clock(); }

signals:
    // A connection was accepted (the allow-list let it in); it is a child of the ports.
    void opened(ServiceConnection *conn);

private:
    void onNewConnection(int index);
    void onAcceptError(int index);
    void onClosed(ServiceConnection *conn);
    void closePort(int index);
    void updateAccepting();
    void traceRefused(const QString &peer);
    bool connectionWaiting(int index) const;
    ServiceConnection *longestIdle() const;
    // Open connections and TLS handshakes in progress: what the cap bounds.
    int inUse() const;

    ServiceContext &m_context;
    QTcpServer *m_servers[3] = {nullptr, nullptr, nullptr};
    AllowList m_allow[3];
    int m_openOn[3] = {0, 0, 0};
    int m_open = 0;
    int m_maxConnections = 1;
    bool m_atCap = false;
    bool m_stopping = false;
    QElapsedTimer m_capTraced;
    QElapsedTimer m_refusedTraced;
    int m_refusedUntraced = 0;
    Clock m_clock;
    QTimer *m_capCheck;
};

} // namespace netservice
