#pragma once
// A client connection of the service ports: its socket, the requests it has sent that wait
// to be served, the replies it holds for their records' flush, and its lifetime.
#include "ServiceContext.h"
#include "translog/PendingFlush.h"

#include <QByteArray>
#include <QObject>
#include <deque>
#include <vector>

class QTcpSocket;

namespace netservice {

// It owns its socket, and it is deleted only when none of its handlers and no request of it
// is on the stack: a nested loop (a trace line, a message box, a register call) can deliver
// the peer's disconnect at any time, and the socket's own signal emission is often further
// up the stack.
class ServiceConnection : public QObject {
    Q_OBJECT
public:
    // Takes the socket; `port` is the listener's index (0 V, 1 O, 2 VO).
    ServiceConnection(QTcpSocket *socket, int port, const ServiceContext &context, QObject *parent);

    // Most bytes held per connection that wait to be served.
    static constexpr qint64 MaxPendingBytes = 64 * 1024;
    // Most requests queued per connection. Reading stops there and resumes as they are served:
    // a queued request costs far more than its bytes, and many small reads from many busy
    // clients otherwise queue without bound while one request is being served.
    static constexpr int MaxQueuedRequests = 4;

    QTcpSocket *socket() const { return m_socket; }
    int port() const { return m_port; }
    // Closed by the peer or the station; nothing of it is served or sent any more.
    bool closing() const { return m_closing; }

    // Moves what the socket holds into a queued request, within the caps above. True when a
    // request was queued.
    bool readRequest();
    bool hasRequest() const { return !m_pending.empty(); }
    int queued() const { return int(m_pending.size()); }
    QByteArray takeRequest();
    // Requests waiting to be served: those queued, and one for input not taken yet (in the
    // socket's buffer or still in the system's).
    int waiting() const;

    // Replies that wait for the flush of their records (and those behind them, in order).
    struct Held {
        QByteArray bytes;
        translog::PendingFlush flush;
    };
    bool holdsReplies() const { return !m_held.empty(); }
    void hold(const QByteArray &bytes, const translog::PendingFlush &flush) { m_held.push_back({bytes, flush}); }
    std::vector<Held> takeHeld();

    // When its last whole request (one that reached the register, not a column error) was
    // served, or when it was accepted: milliseconds on the ports' clock.
    qint64 lastRequestAt() const { return m_lastRequestAt; }
    void setLastRequestAt(qint64 ms) { m_lastRequestAt = ms; }
    // A request of it is being served or waits to be, or replies wait for their flush: the
    // station never closes it to make room then.
    bool inUse() const { return m_busy > 0 || !m_pending.empty() || !m_held.empty(); }

    // Writes a reply at once, unless the connection is closing or no longer connected.
    void send(const QByteArray &bytes);

    // Drops what it holds and emits closed() once; deleted when its last handler ends.
    void markClosing();
    // The station closes it: marked closing, its socket aborted, and deleted now or, when a
    // handler of it is on the stack, by that handler (it then leaves its parent, so it can
    // outlive it).
    void close();

    // Keeps the connection alive while one of its handlers or requests is on the stack.
    class InUse {
    public:
        explicit InUse(ServiceConnection *conn) : m_conn(conn) { ++conn->m_busy; }
        ~InUse()
        {
            // Nothing of a closing connection runs again, so a deferred delete is safe here
            // even if a later nested loop processes it.
            if (--m_conn->m_busy == 0 && m_conn->m_closing)
                m_conn->deleteLater();
        }
        InUse(const InUse &) = delete;
        InUse &operator=(const InUse &) = delete;

    private:
        ServiceConnection *m_conn;
    };

signals:
    // Input arrived, or replies drained while input was left unread.
    void readable(ServiceConnection *conn);
    void closed(ServiceConnection *conn);

private:
    QTcpSocket *const m_socket;
    const int m_port;
    const ServiceContext &m_context;
    std::deque<QByteArray> m_pending;
    qint64 m_pendingBytes = 0;
    std::vector<Held> m_held;          // a deque would allocate for every empty one taken
    int m_busy = 0;           // handlers of this connection (or its request) on the stack
    qint64 m_lastRequestAt = 0;
    bool m_closing = false;
};

} // namespace netservice
