// tyrmo-floor: the floor of what a request can cost here. Per read it does what the station
// must do at least: read the socket, append one line to a day file (open, write, fdatasync,
// close) and write a fixed reply. No parsing, no register.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QNetworkProxy>
#include <QTcpServer>
#include <QTcpSocket>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port."), QStringLiteral("port"));
    const QCommandLineOption fileOpt(QStringLiteral("log"), QStringLiteral("Log file to append to."),
                                     QStringLiteral("file"));
    parser.addOption(portOpt);
    parser.addOption(fileOpt);
    parser.process(app);

    const QByteArray logFile = parser.value(fileOpt).toLocal8Bit();
    // A reply of the size of a V-record.
    const QByteArray reply = QByteArray(380, 'x') + ';';
    const QByteArray line = QByteArray(380, 'y') + ";\r\n";

    QTcpServer server;
    server.setProxy(QNetworkProxy::NoProxy);
    server.setListenBacklogSize(5);
    if (!server.listen(QHostAddress(QStringLiteral("127.0.0.1")), quint16(parser.value(portOpt).toUInt()))) {
        std::fprintf(stderr, "tyrmo-floor: %s\n", qPrintable(server.errorString()));
        return 1;
    }
    QObject::connect(&server, &QTcpServer::newConnection, &app, [&] {
        while (QTcpSocket *s = server.nextPendingConnection()) {
            s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
            QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            QObject::connect(s, &QTcpSocket::readyRead, s, [&, s] {
                s->readAll();
                const int fd = ::open(logFile.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
                if (fd >= 0) {
                    [[maybe_unused]] auto n = ::write(fd, line.constData(), size_t(line.size()));
                    ::fdatasync(fd);
                    ::close(fd);
                }
                s->write(reply);
                s->flush();
            });
        }
    });
    std::fprintf(stderr, "tyrmo-floor: listening on %u\n", server.serverPort());
    return app.exec();
}
