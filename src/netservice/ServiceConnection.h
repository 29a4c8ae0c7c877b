#pragma once
// A client connection of the service listeners and the guard that keeps it alive while any
// of its handlers runs. Private to the listener holder's implementation.
#include "netservice/TcpIpForm.h"
#include "translog/PendingFlush.h"

#include <QByteArray>
#include <QObject>
#include <QTcpSocket>
#include <deque>

namespace netservice {

// One client connection. It owns its socket, and it is deleted only when none of its
// handlers and no request of it is on the stack: a nested loop (a trace line, a message
// box, a register call) can deliver the peer's disconnect at any time, and the socket's own
// signal emission is often further up the stack.
class TTcpIpForm::Connection : public QObject {
public:
    Connection(QTcpSocket *socket, int port, QObject *parent)
        : QObject(parent), socket(socket), port(port)
    {
        socket->setParent(this);
    }
    QTcpSocket *const socket;
    const int port;
    std::deque<QByteArray> pending;
    qint64 pendingBytes = 0;
    // Replies that wait for the flush of their records (and those behind them, in order).
    struct Held {
        QByteArray bytes;
        translog::PendingFlush flush;
    };
    std::deque<Held> held;
    int busy = 0;           // handlers of this connection (or its request) on the stack
    bool closing = false;   // closed by the peer or the station; deleted once busy is 0
};

class TTcpIpForm::InUse {
public:
    explicit InUse(Connection *conn) : m_conn(conn) { ++conn->busy; }
    ~InUse()
    {
        // Nothing of a closing connection runs again, so a deferred delete is safe here
        // even if a later nested loop processes it.
        if (--m_conn->busy == 0 && m_conn->closing)
            m_conn->deleteLater();
    }
    InUse(const InUse &) = delete;
    InUse &operator=(const InUse &) = delete;

private:
    Connection *m_conn;
};

} // namespace netservice
