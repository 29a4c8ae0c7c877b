#pragma once
// The holder of the three service listeners (V, O, VO). Created by the run-mode logic in
// the server modes, destroyed in the client mode; destroying it closes the listeners and
// every client connection. It wires the listeners, whose connections it hands to the reply
// batch that serves their requests.
#include "ServiceContext.h"

#include <QDeadlineTimer>
#include <QObject>

class QTcpServer;

namespace netservice {

class ReplyBatch;
class ServicePorts;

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

    // Reads the TLS certificate, key and client CA again (SIGHUP); see ServicePorts::reloadTls.
    bool reloadTls();

    // The clean stop: no new connections; the requests that have arrived are still served
    // until `deadline`. A request is not begun after it: the connections still waiting are
    // closed without a reply, and how many requests that left unanswered is traced.
    void stopListening(QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // Asked between requests for a stop's deadline (Forever when no stop is asked for): a
    // long run of queued requests keeps the event loop, and so the stop itself, waiting.
    void setStopDeadlineSource(QDeadlineTimer (*source)());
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

    QTcpServer *ValiderPort() const;
    QTcpServer *OmsaetPort() const;
    QTcpServer *ValOmsPort() const;

    // Open client connections over all listeners (for tests and the status display).
    int connectionCount() const;

    // Most client connections served at once; at the cap accepting pauses until one closes.
    // Set from the open-files limit at construction.
    int maxConnections() const;
    void setMaxConnections(int cap);

    ServiceContext &context() const { return m_context; }

private:
    ServiceContext &m_context;
    // Children of this holder, so a holder deleted in a nested loop takes both with it.
    ServicePorts *const m_ports;
    ReplyBatch *const m_batch;
};

} // namespace netservice
