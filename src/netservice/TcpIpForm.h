#pragma once
// The holder of the three service listeners (V, O, VO). Created by the run-mode logic in
// the server modes, destroyed in the client mode; destroying it closes the listeners and
// every client connection.
#include "AllowList.h"
#include "ServiceContext.h"
#include <QByteArray>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace translog { class PendingFlush; }

namespace netservice {

class TKlient;

enum class RequestKind { V, O, VO };

class TTcpIpForm : public QObject {
    Q_OBJECT
public:
    explicit TTcpIpForm(ServiceContext &context, QObject *parent = nullptr);
    ~TTcpIpForm() override;     // FormDestroy

    // Closes the three listeners, reads the port settings (writing defaults for missing or
    // unreadable values) and starts V, O and VO in that order. Raises xlib::Error with the
    // socket's text when a listener cannot start (those before it are listening), and for a
    // stored port outside 1..65535 or an allow-list entry that is no address or range
    // (that port is not opened, nor those after it).
    void StartServicePorts();

    // Closes the three listeners and their client connections.
    void closeAll();

    // The clean stop: no new connections; the requests that have arrived are still served
    // until `deadline`. A request is not begun after it: the connections still waiting are
    // closed without a reply, and how many requests that left unanswered is traced.
    void stopListening(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Asked between requests for a stop's deadline (Forever when no stop is asked for): a
    // long run of queued requests keeps the event loop, and so the stop itself, waiting.
    void setStopDeadlineSource(QDeadlineTimer (*source)()) { m_stopDeadlineSource = source; }
    // Closes the connections whose requests wait unanswered, traced with their number; how
    // many connections that closed.
    int dropWaiting();
    // The end of the stop's time: the replies of requests served go out (their records
    // flushed), the requests still waiting are dropped as above, every connection closes.
    // False, doing nothing, while a request or a flush is on the stack (a nested loop):
    // ask again once it has returned.
    bool finishStop();
    // Nothing is waiting to be served and no request is being served.
    bool idle() const;

    QTcpServer *ValiderPort() const { return m_ports[0]; }
    QTcpServer *OmsaetPort() const { return m_ports[1]; }
    QTcpServer *ValOmsPort() const { return m_ports[2]; }

    // Open client connections over all listeners (for tests and the status display).
    int connectionCount() const { return m_open; }

    // Most client connections served at once; at the cap accepting pauses until one closes.
    // Set from the open-files limit at construction.
    int maxConnections() const { return m_maxConnections; }
    void setMaxConnections(int cap);

    ServiceContext &context() const { return m_context; }

    // Most bytes held per connection that wait to be served.
    static constexpr qint64 MaxPendingBytes = 64 * 1024;
    // Most requests queued per connection. Reading stops there and resumes as they are served:
    // a queued request costs far more than its bytes, and many small reads from many busy
    // clients otherwise queue without bound while one request is being served.
    static constexpr int MaxQueuedRequests = 4;

private:
    class Connection;
    class InUse;
    void onNewConnection(int index);
    void onAcceptError(int index);
    void onReadyRead(Connection *conn);
    void markClosing(Connection *conn);
    void takeBytes(Connection *conn);
    void pump();
    void serve(Connection *conn, const QByteArray &request);
    void requestFlush();
    void syncAndRelease();
    void reply(Connection *conn, const QByteArray &bytes, const translog::PendingFlush &flush);
    void flushRecords() noexcept;
    void writeReply(Connection *conn, const QByteArray &bytes);
    void attach(TKlient &klient, Connection *conn);

    // Read handlers: one request of one connection.
    void ValiderPortClientRead(Connection *conn, const QByteArray &request);
    void OmsaetPortClientRead(Connection *conn, const QByteArray &request);
    void ValOmsPortClientRead(Connection *conn, const QByteArray &request);
    void closePort(int index);
    void closeConnection(Connection *conn);
    void acceptWaiting();
    bool dropAfterDeadline();
    void updateAccepting();
    void traceRefused(const QString &peer);

    ServiceContext &m_context;
    QTcpServer *m_ports[3] = {nullptr, nullptr, nullptr};
    AllowList m_allow[3];
    // Connections with a waiting request, one entry per request, in arrival order.
    std::deque<QPointer<Connection>> m_queue;
    bool m_busy = false;
    // Connections with replies held for a flush, in the order they were first held.
    std::vector<QPointer<Connection>> m_holding;
    // A reply handed over since the last flush waits for its record's flush (held, or
    // dropped with its connection).
    bool m_flushDue = false;
    bool m_flushRequested = false;
    int m_openOnPort[3] = {0, 0, 0};
    bool m_stopping = false;
    QDeadlineTimer m_stopDeadline{QDeadlineTimer::Forever};
    QDeadlineTimer (*m_stopDeadlineSource)() = nullptr;
    int m_open = 0;
    int m_maxConnections = 1;
    bool m_atCap = false;
    QElapsedTimer m_capTraced;
    QElapsedTimer m_refusedTraced;
    int m_refusedUntraced = 0;
};

} // namespace netservice
