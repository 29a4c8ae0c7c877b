#include "netservice/ServiceConnection.h"

#include "xlib/Guard.h"
#include "xlib/Trace.h"

#include <QTcpSocket>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <utility>

namespace netservice {

ServiceConnection::ServiceConnection(QTcpSocket *socket, int port, const ServiceContext &context, QObject *parent)
    : QObject(parent), m_socket(socket), m_port(port), m_context(context)
{
    socket->setParent(this);
    // Replies go out in one write each; without this they wait on the delayed ACK.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(MaxPendingBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this] {
        InUse use(this);
        xlib::guard([&] { emit readable(this); });
    });
    connect(socket, &QTcpSocket::bytesWritten, this, [this] {
        InUse use(this);
        // Replies drained: pick up what was left unread meanwhile.
        if (!m_closing && m_socket->bytesToWrite() <= MaxPendingBytes && m_socket->bytesAvailable() > 0)
            xlib::guard([&] { emit readable(this); });
    });
    connect(socket, &QTcpSocket::disconnected, this, [this] {
        InUse use(this);
        markClosing();
    });
    connect(socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError err) {
        InUse use(this);
        // Not every error that ends a connection is followed by disconnected(): a connection
        // left counted as open would hold a place under the cap and keep the stop waiting.
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            markClosing();
        // A reset or a closed peer ends that connection only; it is worth a line in the data
        // trace, never a box.
        if (err != QAbstractSocket::RemoteHostClosedError && m_context.logFromToClient())
            xlib::guard([&] { xlib::xfTrace({QStringLiteral("Comm. error"), m_socket->errorString()}); });
    });
}

bool ServiceConnection::readRequest()
{
    if (m_closing)
        return false;
    const qint64 room = MaxPendingBytes - m_pendingBytes;
    const qint64 available = m_socket->bytesAvailable();
    // A client that does not read its replies is not read either, so neither side of its
    // connection can grow without bound; the socket's buffer is capped too.
    if (room <= 0 || available <= 0 || m_pending.size() >= size_t(MaxQueuedRequests)
        || m_socket->bytesToWrite() > MaxPendingBytes)
        return false;   // the rest waits in the socket until this connection catches up
    // What is there, not the whole room: read(n) allocates n bytes, and a request queued
    // would hold its connection's whole share (64 KiB) for a line of a few dozen bytes.
    QByteArray data = m_socket->read(qMin(room, available));
    if (data.isEmpty())
        return false;
    m_pendingBytes += data.size();
    m_pending.push_back(std::move(data));
    return true;
}

QByteArray ServiceConnection::takeRequest()
{
    QByteArray request = std::move(m_pending.front());
    m_pending.pop_front();
    m_pendingBytes -= request.size();
    return request;
}

int ServiceConnection::waiting() const
{
    int requests = int(m_pending.size());
    if (m_socket->state() != QAbstractSocket::ConnectedState)
        return requests;
    if (m_socket->bytesAvailable() > 0)
        return requests + 1;
    // Arrived since the event loop last looked.
    int queued = 0;
    if (::ioctl(int(m_socket->socketDescriptor()), FIONREAD, &queued) == 0 && queued > 0)
        ++requests;
    return requests;
}

std::vector<ServiceConnection::Held> ServiceConnection::takeHeld()
{
    return std::exchange(m_held, {});
}

void ServiceConnection::send(const QByteArray &bytes)
{
    if (m_closing || m_socket->state() != QAbstractSocket::ConnectedState)
        return;
    // One write per reply (see LowDelayOption on the socket). With nothing queued in the
    // socket's own buffer the reply goes straight to the system: the buffered path arms and
    // disarms the write notifier for every reply. What the system does not take now, and any
    // reply behind such a rest, goes through the buffer, flushed now because the next queued
    // request may block the loop on a register call.
    // Only a plain socket: a TLS one's bytes go through its encryption.
    qsizetype sent = 0;
    if (m_socket->bytesToWrite() == 0 && m_socket->metaObject() == &QTcpSocket::staticMetaObject) {
        const ssize_t n = ::send(int(m_socket->socketDescriptor()), bytes.constData(), size_t(bytes.size()),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n == bytes.size())
            return;
        sent = n > 0 ? n : 0;     // an error shows up again on the buffered write
    }
    m_socket->write(bytes.constData() + sent, bytes.size() - sent);
    m_socket->flush();
}

void ServiceConnection::markClosing()
{
    if (m_closing)
        return;
    m_closing = true;       // its queued requests are dropped with it
    m_pending.clear();
    m_pendingBytes = 0;
    m_held.clear();
    emit closed(this);
}

void ServiceConnection::close()
{
    markClosing();
    QObject::disconnect(m_socket, nullptr, this, nullptr);
    m_socket->abort();
    if (m_busy == 0)
        delete this;
    else
        setParent(nullptr);     // its last handler deletes it, even after its owner
}

} // namespace netservice
