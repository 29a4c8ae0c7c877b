#pragma once
// The requests of all connections, served one at a time in the order they arrived, and their
// replies, held until the group flush of their records and then released in order. The stop
// ends here too: past its deadline the requests still waiting are dropped.
#include "ServiceContext.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <deque>
#include <vector>

namespace translog { class PendingFlush; }

namespace netservice {

class ServiceConnection;
class ServicePorts;
class TKlient;

class ReplyBatch : public QObject {
    Q_OBJECT
public:
    ReplyBatch(ServiceContext &context, ServicePorts &ports, QObject *parent = nullptr);

    // A connection has input (or room for it again): it is queued and served.
    void take(ServiceConnection *conn);

    // The stop's deadline; the earliest asked for holds until clearStop().
    void setStopDeadline(QDeadlineTimer deadline);
    void clearStop() { m_stopDeadline = QDeadlineTimer(QDeadlineTimer::Forever); }
    // Asked between requests for a stop's deadline (Forever when no stop is asked for): a
    // long run of queued requests keeps the event loop, and so the stop itself, waiting.
    void setStopDeadlineSource(QDeadlineTimer (*source)()) { m_stopDeadlineSource = source; }
    // Closes the connections whose requests wait unanswered, traced with their number; how
    // many connections that closed.
    int dropWaiting();
    // The end of the stop's time: the replies of requests served go out (their records
    // flushed), the requests still waiting are dropped, every connection closes. False,
    // doing nothing, while a request or a flush is on the stack (a nested loop).
    bool finishStop();
    // Nothing is waiting to be served and no request is being served.
    bool idle() const;
    // Records whose replies can no longer go out (the service is going) are made durable.
    void syncUnanswered();

private:
    void pump();
    // True when the request was whole (it got no column error).
    bool serve(ServiceConnection *conn, const QByteArray &request);
    void readFrom(ServiceConnection *conn);
    void requestFlush();
    void syncAndRelease();
    void reply(ServiceConnection *conn, const QByteArray &bytes, const translog::PendingFlush &flush);
    void attach(TKlient &klient, ServiceConnection *conn);
    bool dropAfterDeadline();

    ServiceContext &m_context;
    ServicePorts &m_ports;
    // Connections with a waiting request, one entry per request, in arrival order.
    std::deque<QPointer<ServiceConnection>> m_queue;
    bool m_busy = false;
    // Connections with replies held for a flush, in the order they were first held.
    std::vector<QPointer<ServiceConnection>> m_holding;
    // A reply handed over since the last flush waits for its record's flush (held, or
    // dropped with its connection).
    bool m_flushDue = false;
    bool m_flushRequested = false;
    QDeadlineTimer m_stopDeadline{QDeadlineTimer::Forever};
    QDeadlineTimer (*m_stopDeadlineSource)() = nullptr;
};

} // namespace netservice
