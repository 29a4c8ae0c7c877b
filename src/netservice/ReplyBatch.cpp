#include "netservice/ReplyBatch.h"

#include "netservice/Klient.h"
#include "netservice/ServiceConnection.h"
#include "netservice/ServicePorts.h"
#include "translog/DayLogs.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <utility>

namespace netservice {

ReplyBatch::ReplyBatch(ServiceContext &context, ServicePorts &ports, QObject *parent)
    : QObject(parent), m_context(context), m_ports(ports)
{
}

void ReplyBatch::take(ServiceConnection *conn)
{
    readFrom(conn);
    pump();
}

void ReplyBatch::readFrom(ServiceConnection *conn)
{
    if (conn->readRequest())
        m_queue.emplace_back(conn);
}

// Serves the waiting requests one at a time. A read that arrives while a request is being
// served (a modal box runs a nested loop) is only queued here and served afterwards, so the
// replies of each connection keep the order of its requests.
//
// The records of the requests served are flushed to disk together before their replies go
// out. With other logging connections open the flush waits for the next turn of the event
// loop, so that the requests that arrived meanwhile on those connections share it.
void ReplyBatch::pump()
{
    if (m_busy)
        return;
    m_busy = true;
    QPointer<ReplyBatch> self(this);
    for (;;) {
        while (self && !m_queue.empty()) {
            if (dropAfterDeadline())
                break;
            QPointer<ServiceConnection> conn = m_queue.front();
            m_queue.pop_front();
            if (!conn || conn->closing() || !conn->hasRequest())
                continue;
            ServiceConnection::InUse use(conn);
            const QByteArray request = conn->takeRequest();
            const bool whole = serve(conn, request);
            // Bytes left in the socket while this connection's share was full. The service
            // may have gone in a nested loop; the connection is then closing.
            if (self) {
                // Only a whole request keeps the connection from counting as idle: a client
                // trickling bytes gets a column error for each and holds its place for nothing.
                if (whole)
                    conn->setLastRequestAt(m_ports.now());
                readFrom(conn);
            }
        }
        if (!self)
            return;
        if (!m_flushDue && m_holding.empty())
            break;
        // Other connections may have requests that share the flush.
        if (m_ports.openOn(0) + m_ports.openOn(1) + m_ports.openOn(2) > 1) {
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

bool ReplyBatch::serve(ServiceConnection *conn, const QByteArray &request)
{
    TKlient klient(conn->socket(), request, m_context);
    attach(klient, conn);
    xlib::guard([&] {
        switch (conn->port()) {
        case 0: klient.VServicer(); break;
        case 1: klient.OServicer(); break;
        default: klient.VOServicer(); break;
        }
    });
    return !klient.columnErrorSent();
}

void ReplyBatch::requestFlush()
{
    if (m_flushRequested)
        return;
    m_flushRequested = true;
    QMetaObject::invokeMethod(this, [this] {
        m_flushRequested = false;
        if (m_busy)
            return;     // the pump flushes when it ends
        m_busy = true;
        QPointer<ReplyBatch> self(this);
        syncAndRelease();
        if (!self)
            return;
        m_busy = false;
        pump();
    }, Qt::QueuedConnection);
}

// Runs with m_busy set: requests that arrive in a nested loop here are only queued.
void ReplyBatch::syncAndRelease()
{
    QPointer<ReplyBatch> self(this);
    std::vector<std::pair<QPointer<ServiceConnection>, std::vector<ServiceConnection::Held>>> batch;
    for (const QPointer<ServiceConnection> &conn : m_holding)
        if (conn)
            batch.emplace_back(conn, conn->takeHeld());
    m_holding.clear();
    m_flushDue = false;
    translog::SyncResult lost;
    xlib::guard([&] { lost = m_context.dayLogs().sync(); });
    if (!self)
        return;
    for (auto &[conn, replies] : batch) {
        for (const ServiceConnection::Held &h : replies) {
            // A request whose record was lost gets no reply, as when its own write fails.
            if (h.flush.lost())
                continue;
            if (conn)
                conn->send(h.bytes);
        }
    }
    for (const QString *text : {&lost.voLost, &lost.vLost})
        if (!text->isEmpty())
            xlib::guard([&] { throw xlib::IoError(*text); });
}

void ReplyBatch::reply(ServiceConnection *conn, const QByteArray &bytes, const translog::PendingFlush &flush)
{
    // The record is flushed with the batch even when its reply cannot go out. One already
    // lost (a flush that another write ran in a nested loop cut it) gets no reply; the
    // batch's sync reports it and undoes its movement.
    if (flush.waiting() || flush.lost())
        m_flushDue = true;
    if (flush.lost())
        return;
    if (conn->closing())
        return;
    if (flush.waiting() || conn->holdsReplies()) {
        if (!conn->holdsReplies())
            m_holding.emplace_back(conn);
        conn->hold(bytes, flush);
        return;
    }
    conn->send(bytes);
}

// Every reply goes through reply(): it may have to wait for its record's flush.
void ReplyBatch::attach(TKlient &klient, ServiceConnection *conn)
{
    klient.setReplySink([self = QPointer<ReplyBatch>(this), c = QPointer<ServiceConnection>(conn),
                         logs = &m_context.dayLogs()](const QByteArray &bytes, const translog::PendingFlush &flush) {
        if (self && c) {
            self->reply(c, bytes, flush);
            return;
        }
        // The service went in a nested loop and closed its connections: no reply, but the
        // request's record, waiting for the service's flush, is flushed now (a lost one's
        // movement taken back).
        if (flush.waiting() || flush.lost())
            logs->sync();
    });
}

void ReplyBatch::syncUnanswered()
{
    // A lost record's movement is taken back here too (DayLog::sync()).
    try {
        m_context.dayLogs().sync();
    } catch (...) {
    }
}

void ReplyBatch::setStopDeadline(QDeadlineTimer deadline)
{
    if (deadline < m_stopDeadline)
        m_stopDeadline = deadline;
}

// At the stop's deadline: the connections with requests still waiting are closed unanswered
// (their clients see the close and may ask again elsewhere). True when any was.
bool ReplyBatch::dropAfterDeadline()
{
    if (m_stopDeadlineSource)
        setStopDeadline(m_stopDeadlineSource());
    if (m_stopDeadline.isForever() || !m_stopDeadline.hasExpired())
        return false;
    return dropWaiting() > 0;
}

int ReplyBatch::dropWaiting()
{
    // Connections still in the listeners' queues hold requests too: counted with the rest.
    m_ports.acceptWaiting();
    int requests = 0, connections = 0;
    for (ServiceConnection *conn : m_ports.connections()) {
        if (conn->closing())
            continue;
        const int waiting = conn->waiting();
        if (waiting == 0)
            continue;
        requests += waiting;
        ++connections;
        conn->close();
    }
    m_queue.clear();
    if (connections > 0)
        xlib::xfTraceError(QStringLiteral("Stopping: %1 request(s) on %2 connection(s) not answered within the "
                                          "stop's time limit; those connections were closed")
                               .arg(requests)
                               .arg(connections));
    return connections;
}

bool ReplyBatch::finishStop()
{
    // Not inside a nested loop of a request or a flush: the replies it holds would be lost.
    if (m_busy)
        return false;
    QPointer<ReplyBatch> self(this);
    // Requests already served whose replies wait for their records' flush are answered.
    if (!m_holding.empty() || m_flushDue) {
        m_busy = true;
        syncAndRelease();
        if (!self)
            return true;
        m_busy = false;
    }
    dropWaiting();
    if (self)
        m_ports.closeAll();
    return true;
}

bool ReplyBatch::idle() const
{
    if (m_busy || !m_holding.empty() || m_flushDue)
        return false;
    for (ServiceConnection *conn : m_ports.connections())
        if (!conn->closing() && conn->waiting() > 0)
            return false;
    return true;
}

} // namespace netservice
