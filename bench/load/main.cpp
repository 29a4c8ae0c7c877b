// tyrmo-load: a load client. Opens N connections to one port; each sends a request, waits
// for its reply and sends the next, for a fixed time. Prints one result line:
//   requests=<n> seconds=<s> rps=<r> p50_ms=<a> p99_ms=<b> errors=<e> p999_ms=<c> max_ms=<d>
// With --payload the requests are the file's lines, taken in turn by all connections and
// started over at the end; with --once too, the run ends when every line has been sent once.
// With --latencies FILE every request's time (microseconds) is written there, in reply order,
// to see where the slow ones fall.
// With --tls the connections speak TLS (--ca, --cert and --key as tyrmo-send's); with
// --reconnect every request goes on a new connection, its time counted from the connect, and
// over TLS each new connection offers the session of the one before (resumption).
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Client {
    std::unique_ptr<QTcpSocket> socket;
    QElapsedTimer sent;
    bool waiting = false;
    QByteArray ticket;      // TLS: the last session, offered by the next connection
    QByteArray request;     // --reconnect: sent once the new connection is up
};

// The client side of a TLS port; empty files leave those parts out.
QSslConfiguration tlsConfig(const QString &ca, const QString &cert, const QString &key)
{
    QSslConfiguration c = QSslConfiguration::defaultConfiguration();
    c.setProtocol(QSsl::TlsV1_2OrLater);
    c.setSslOption(QSsl::SslOptionDisableSessionPersistence, false);
    if (!ca.isEmpty())
        c.setCaCertificates(QSslCertificate::fromPath(ca));
    if (!cert.isEmpty()) {
        c.setLocalCertificateChain(QSslCertificate::fromPath(cert));
        QFile f(key);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray pem = f.readAll();
            QSslKey k(pem, QSsl::Ec);
            c.setPrivateKey(k.isNull() ? QSslKey(pem, QSsl::Rsa) : k);
        }
    }
    return c;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption portOpt(QStringLiteral("port"), QStringLiteral("Port."), QStringLiteral("port"));
    const QCommandLineOption connOpt(QStringLiteral("connections"), QStringLiteral("Connections."),
                                     QStringLiteral("n"), QStringLiteral("1"));
    const QCommandLineOption durOpt(QStringLiteral("seconds"), QStringLiteral("Duration."),
                                    QStringLiteral("s"), QStringLiteral("3"));
    const QCommandLineOption reqOpt(QStringLiteral("request"), QStringLiteral("Request text."),
                                    QStringLiteral("text"));
    parser.addOption(portOpt);
    parser.addOption(connOpt);
    parser.addOption(durOpt);
    const QCommandLineOption payloadOpt(QStringLiteral("payload"), QStringLiteral("File of requests, one a line."),
                                        QStringLiteral("file"));
    const QCommandLineOption onceOpt(QStringLiteral("once"), QStringLiteral("Send each payload line once at most."));
    parser.addOption(reqOpt);
    parser.addOption(payloadOpt);
    parser.addOption(onceOpt);
    const QCommandLineOption latOpt(QStringLiteral("latencies"), QStringLiteral("File for every latency (us), in order."),
                                    QStringLiteral("file"));
    parser.addOption(latOpt);
    const QCommandLineOption tlsOpt(QStringLiteral("tls"), QStringLiteral("Speak TLS."));
    const QCommandLineOption caOpt(QStringLiteral("ca"), QStringLiteral("TLS: the CA to trust."), QStringLiteral("file"));
    const QCommandLineOption certOpt(QStringLiteral("cert"), QStringLiteral("TLS: client certificate."), QStringLiteral("file"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("TLS: its key."), QStringLiteral("file"));
    const QCommandLineOption reconnectOpt(QStringLiteral("reconnect"), QStringLiteral("A new connection per request."));
    parser.addOption(tlsOpt);
    parser.addOption(caOpt);
    parser.addOption(certOpt);
    parser.addOption(keyOpt);
    parser.addOption(reconnectOpt);
    parser.process(app);
    const bool tls = parser.isSet(tlsOpt);
    const bool reconnect = parser.isSet(reconnectOpt);
    const QSslConfiguration sslConfig =
        tls ? tlsConfig(parser.value(caOpt), parser.value(certOpt), parser.value(keyOpt)) : QSslConfiguration();

    const quint16 port = quint16(parser.value(portOpt).toUInt());
    const int n = std::max(1, parser.value(connOpt).toInt());
    const double seconds = std::max(0.2, parser.value(durOpt).toDouble());
    QList<QByteArray> requests;
    if (parser.isSet(payloadOpt)) {
        QFile f(parser.value(payloadOpt));
        if (!f.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tyrmo-load: cannot read %s\n", qPrintable(f.fileName()));
            return 2;
        }
        for (const QByteArray &line : f.readAll().split('\n'))
            if (!line.trimmed().isEmpty())
                requests << line.trimmed();
    } else {
        requests << parser.value(reqOpt).toLatin1();
    }
    if (requests.isEmpty())
        return 2;
    const bool once = parser.isSet(onceOpt);
    qsizetype nextRequest = 0;
    int inFlight = 0;

    std::vector<std::unique_ptr<Client>> clients;
    std::vector<qint64> latencies;      // nanoseconds
    latencies.reserve(100000);
    int errors = 0;
    bool running = true;
    QTimer stopTimer;
    stopTimer.setSingleShot(true);
    QObject::connect(&stopTimer, &QTimer::timeout, &app, [&] {
        running = false;
        QCoreApplication::quit();
    });
    QElapsedTimer clock;

    double elapsedAtEnd = -1;
    // One request: on the open connection, or (--reconnect) on a new one once it is up.
    std::function<void(Client *)> open;
    auto sendNext = [&](Client *c) {
        if (once && nextRequest >= requests.size())
            running = false;
        if (!running || (!reconnect && c->socket->state() != QAbstractSocket::ConnectedState)) {
            if (once && inFlight == 0 && elapsedAtEnd < 0) {
                elapsedAtEnd = clock.nsecsElapsed() / 1e9;
                QCoreApplication::quit();
            }
            return;
        }
        const QByteArray &request = requests.at(nextRequest++ % requests.size());
        ++inFlight;
        c->waiting = true;
        if (!reconnect) {
            c->sent.start();
            c->socket->write(request);
            return;
        }
        c->sent.start();
        c->request = request;
        open(c);
    };

    int connected = 0;
    bool started = false;
    // Up: encrypted for TLS, connected for plain.
    auto up = [&](Client *c) {
        c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        if (started) {
            c->socket->write(c->request);
            return;
        }
        if (++connected == n) {
            started = true;
            clock.start();
            stopTimer.start(int(seconds * 1000));
            for (auto &cl : clients)
                sendNext(cl.get());
        }
    };
    open = [&](Client *c) {
        if (c->socket) {
            if (auto *ssl = qobject_cast<QSslSocket *>(c->socket.get()))
                c->ticket = ssl->sslConfiguration().sessionTicket();
            c->socket->disconnect();
            c->socket->abort();
            c->socket.release()->deleteLater();
        }
        if (tls) {
            auto *ssl = new QSslSocket;
            QSslConfiguration config = sslConfig;
            if (!c->ticket.isEmpty())
                config.setSessionTicket(c->ticket);
            ssl->setSslConfiguration(config);
            c->socket.reset(ssl);
            QObject::connect(ssl, &QSslSocket::encrypted, &app, [&, c] { up(c); });
        } else {
            c->socket = std::make_unique<QTcpSocket>();
            QObject::connect(c->socket.get(), &QTcpSocket::connected, &app, [&, c] { up(c); });
        }
        c->socket->setProxy(QNetworkProxy::NoProxy);
        // One reply per request: the station writes each reply in one piece.
        QObject::connect(c->socket.get(), &QTcpSocket::readyRead, &app, [&, c] {
            c->socket->readAll();
            if (!c->waiting)
                return;
            c->waiting = false;
            --inFlight;
            latencies.push_back(c->sent.nsecsElapsed());
            sendNext(c);
        });
        QObject::connect(c->socket.get(), &QAbstractSocket::errorOccurred, &app,
                         [&](QAbstractSocket::SocketError e) {
                             // The station closing a connection the client left is no error.
                             if (!(reconnect && e == QAbstractSocket::RemoteHostClosedError))
                                 ++errors;
                         });
        if (auto *ssl = qobject_cast<QSslSocket *>(c->socket.get()))
            ssl->connectToHostEncrypted(QStringLiteral("127.0.0.1"), port);
        else
            c->socket->connectToHost(QStringLiteral("127.0.0.1"), port);
    };
    for (int i = 0; i < n; ++i)
        clients.push_back(std::make_unique<Client>());
    for (auto &c : clients)
        open(c.get());

    // The clock and the stop timer start once every connection is up: a connection whose
    // first SYN found the listen queue full is retried by the system only after a second.
    QTimer::singleShot(20000, &app, [&] { QCoreApplication::exit(3); });     // hard bound
    app.exec();
    const double elapsed = elapsedAtEnd >= 0 ? elapsedAtEnd : clock.isValid() ? clock.nsecsElapsed() / 1e9 : 0.0;

    if (parser.isSet(latOpt)) {
        QFile out(parser.value(latOpt));
        if (out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            QByteArray text;
            for (qint64 ns : latencies)
                text += QByteArray::number(ns / 1000) + '\n';
            out.write(text);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    auto pct = [&](double p) {
        if (latencies.empty())
            return 0.0;
        size_t idx = size_t(p * double(latencies.size() - 1) + 0.5);
        return latencies[std::min(idx, latencies.size() - 1)] / 1e6;
    };
    std::printf("requests=%zu seconds=%.2f rps=%.1f p50_ms=%.3f p99_ms=%.3f errors=%d"
                " p999_ms=%.3f max_ms=%.3f\n",
                latencies.size(), elapsed, elapsed > 0 ? latencies.size() / elapsed : 0.0,
                pct(0.50), pct(0.99), errors, pct(0.999), pct(1.0));
    return 0;
}
