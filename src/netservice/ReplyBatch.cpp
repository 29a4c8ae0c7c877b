// The request queue and the reply batch: requests served one at a time, their replies held
// until the group flush of their records, then written.
#include "netservice/Klient.h"
#include "netservice/ServiceConnection.h"
#include "netservice/TcpIpForm.h"
#include "translog/DayLogs.h"
#include "xlib/Errors.h"
#include "xlib/Guard.h"

#include <QTcpSocket>
#include <sys/socket.h>
#include <utility>
#include <vector>

namespace netservice {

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
        if (!m_flushDue && m_holding.empty())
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
    m_flushDue = false;
    translog::SyncResult lost;
    xlib::guard([&] { lost = m_context.dayLogs().sync(); });
    if (!self)
        return;
    for (auto &[conn, replies] : batch) {
        for (const Connection::Held &h : replies) {
            // A request whose record was lost gets no reply, as when its own write fails.
            if (h.flush.lost())
                continue;
            writeReply(conn, h.bytes);
        }
    }
    for (const QString *text : {&lost.voLost, &lost.vLost})
        if (!text->isEmpty())
            xlib::guard([&] { throw xlib::IoError(*text); });
}

void TTcpIpForm::reply(Connection *conn, const QByteArray &bytes, const translog::PendingFlush &flush)
{
    // The record is flushed with the batch even when its reply cannot go out.
    if (flush.waiting())
        m_flushDue = true;
    if (conn->closing)
        return;
    if (flush.waiting() || !conn->held.empty()) {
        if (conn->held.empty())
            m_holding.emplace_back(conn);
        conn->held.push_back({bytes, flush});
        return;
    }
    writeReply(conn, bytes);
}

// Records whose replies can no longer go out are still made durable.
void TTcpIpForm::flushRecords() noexcept
{
    try {
        m_context.dayLogs().sync();
    } catch (...) {
    }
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

// Every reply goes through reply(): it may have to wait for its record's flush.
void TTcpIpForm::attach(TKlient &klient, Connection *conn)
{
    klient.setReplySink([self = QPointer<TTcpIpForm>(this), c = QPointer<Connection>(conn),
                         logs = &m_context.dayLogs()](const QByteArray &bytes, const translog::PendingFlush &flush) {
        if (self && c) {
            self->reply(c, bytes, flush);
            return;
        }
        // The holder went in a nested loop and closed its connections: no reply, but the
        // request's record, waiting for the holder's flush, is flushed now.
        if (flush.waiting())
            logs->sync();
    });
}

} // namespace netservice
