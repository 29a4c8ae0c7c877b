#pragma once
// The holder of the three service listeners (V, O, VO). Created by the run-mode logic in
// the server modes, destroyed in the client mode; destroying it closes the listeners and
// every client connection.
#include "ServiceContext.h"
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>

class QTcpServer;
class QTcpSocket;

namespace netservice {

enum class RequestKind { V, O, VO };

class TTcpIpForm : public QObject {
    Q_OBJECT
public:
    explicit TTcpIpForm(ServiceContext &context, QObject *parent = nullptr);
    ~TTcpIpForm() override;     // FormDestroy

    // Closes the three listeners, reads the port settings (writing defaults for missing or
    // unreadable values) and starts V, O and VO in that order. Raises xlib::Error with the
    // socket's text when a listener cannot start (those before it are listening), and for a
    // stored port outside 1..65535 (that port is not opened, nor those after it).
    void StartServicePorts();

    // Closes the three listeners and their client connections.
    void closeAll();

    QTcpServer *ValiderPort() const { return m_ports[0]; }
    QTcpServer *OmsaetPort() const { return m_ports[1]; }
    QTcpServer *ValOmsPort() const { return m_ports[2]; }

    // Open client connections over all listeners (for tests and the status display).
    int connectionCount() const;

    ServiceContext &context() const { return m_context; }

    // Most bytes held per connection that wait to be served.
    static constexpr qint64 MaxPendingBytes = 64 * 1024;

private:
    class Connection;
    static Connection *connectionOf(QTcpSocket *socket);
    void onNewConnection(int index);
    void onReadyRead(Connection *conn);
    void takeBytes(Connection *conn);
    void pump();
    void serve(Connection *conn, const QByteArray &request);
    void closePort(int index);

    // Read handlers: one request of one connection.
    void ValiderPortClientRead(QTcpSocket *socket, const QByteArray &request);
    void OmsaetPortClientRead(QTcpSocket *socket, const QByteArray &request);
    void ValOmsPortClientRead(QTcpSocket *socket, const QByteArray &request);

    ServiceContext &m_context;
    QTcpServer *m_ports[3] = {nullptr, nullptr, nullptr};
    // Connections with a waiting request, one entry per request, in arrival order.
    std::deque<QPointer<Connection>> m_queue;
    bool m_busy = false;
};

} // namespace netservice
