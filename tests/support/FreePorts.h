#pragma once
// Ports nobody listens on, for stations a test starts: all n are held at once so they
// differ, then released for the station to take.
#include <QHostAddress>
#include <QList>
#include <QTcpServer>

#include <memory>
#include <vector>

inline QList<quint16> freePorts(int n, const QHostAddress &on = QHostAddress(QHostAddress::LocalHost))
{
    std::vector<std::unique_ptr<QTcpServer>> held;
    QList<quint16> ports;
    for (int i = 0; i < n; ++i) {
        held.push_back(std::make_unique<QTcpServer>());
        held.back()->listen(on, 0);
        ports << held.back()->serverPort();
    }
    return ports;
}
