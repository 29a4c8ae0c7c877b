/*
 * Passes the holder's calls on to its ServicePorts, which listens and accepts, and its ReplyBatch,
 * which serves the requests. The constructor connects each accepted connection's readable signal
 * to the batch, so data flows from the ports to the batch. A start clears the batch's earlier stop
 * before the listeners open. A stop sets the batch's deadline before the listeners stop accepting.
 */
#include "netservice/TcpIpForm.h"

#include "netservice/ReplyBatch.h"
#include "netservice/ServiceConnection.h"
#include "netservice/ServicePorts.h"

namespace netservice {

TTcpIpForm::TTcpIpForm(ServiceContext &context, QObject *parent)
    : QObject(parent), m_context(context), m_ports(new ServicePorts(context, this)),
      m_batch(new ReplyBatch(context, *m_ports, this))
{
    // Each connection is wired as soon as the ports announce it, so from then on its readable
    // signal reaches the batch's take.
    connect(m_ports, &ServicePorts::opened, this, [this](ServiceConnection *conn) {
        connect(conn, &ServiceConnection::readable, m_batch, &ReplyBatch::take);
    });
}

TTcpIpForm::~TTcpIpForm()
{
    // Before the connections close: records whose replies can no longer go out are still made durable.
    m_batch->syncUnanswered();
    closeAll();
}

void TTcpIpForm::StartServicePorts()
{
    // Ends any stop the batch still holds from an earlier stopListening before the listeners open
    // again.
    m_batch->clearStop();
    m_ports->start();
}

void TTcpIpForm::closeAll()
{
    m_ports->closeAll();
}

bool TTcpIpForm::reloadTls()
{
    return m_ports->reloadTls();
}

void TTcpIpForm::stopListening(QDeadlineTimer deadline)
{
    // The deadline is set first because stop() still accepts the connections the system has
    // completed, and their requests must already see it.
    m_batch->setStopDeadline(deadline);
    m_ports->stop();
}

void TTcpIpForm::setStopDeadlineSource(QDeadlineTimer (*source)())
{
    m_batch->setStopDeadlineSource(source);
}

int TTcpIpForm::dropWaiting()
{
    return m_batch->dropWaiting();
}

bool TTcpIpForm::finishStop()
{
    return m_batch->finishStop();
}

bool TTcpIpForm::idle() const
{
    return m_batch->idle();
}

QTcpServer *TTcpIpForm::ValiderPort() const
{
    // Index 0 is V, 1 O and 2 VO, as ServicePorts::server numbers them.
    return m_ports->server(0);
}

QTcpServer *TTcpIpForm::OmsaetPort() const
{
    return m_ports->server(1);
}

QTcpServer *TTcpIpForm::ValOmsPort() const
{
    return m_ports->server(2);
}

int TTcpIpForm::connectionCount() const
{
    return m_ports->openCount();
}

int TTcpIpForm::maxConnections() const
{
    return m_ports->maxConnections();
}

void TTcpIpForm::setMaxConnections(int cap)
{
    m_ports->setMaxConnections(cap);
}

} // namespace netservice
