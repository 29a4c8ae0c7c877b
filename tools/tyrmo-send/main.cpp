// tyrmo-send: sends one request to a service port of the station and prints the reply.
#include "TlsClient.h"
#include "netservice/ReplyEnd.h"
#include "xlib/Codec.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <cstdio>
#include <optional>

namespace {

// The most the station reads of a connection at once: a longer request reaches it as two
// requests with two replies, and every reply after them would answer the wrong line.
constexpr qsizetype MaxRequestBytes = 64 * 1024;

const char TooLong[] = "is longer than 65536 bytes: the station would read it as more than one request "
                       "and answer each part, so it was not sent";

// The next line of standard input, without its end: CR, LF and CR LF each end a line. False
// at the end of input with nothing read. A line longer than `limit` bytes stops being read at
// limit + 1 bytes (the rest is left unread), so a line without an end cannot fill the memory.
bool readLine(std::FILE *in, QByteArray &line, qsizetype limit)
{
    static bool afterCr = false;
    line.clear();
    bool any = false;
    for (;;) {
        const int c = std::getc(in);
        if (c == EOF)
            return any;
        if (afterCr) {
            afterCr = false;
            if (c == '\n')
                continue;       // the LF of a CR LF
        }
        if (c == '\r' || c == '\n') {
            afterCr = c == '\r';
            return true;
        }
        any = true;
        line += char(c);
        if (line.size() > limit)
            return true;
    }
}

// One reply. With the port's kind it is read to its end; without, until the line has been
// quiet for 200 ms (there is no framing). Empty when nothing came within `timeout`.
QByteArray readReply(QTcpSocket &socket, int timeout, std::optional<netservice::ReplyKind> kind)
{
    if (!socket.waitForReadyRead(timeout))
        return {};
    QByteArray reply = socket.readAll();
    if (!kind) {
        while (socket.waitForReadyRead(200))
            reply += socket.readAll();
        return reply;
    }
    QElapsedTimer waited;
    waited.start();
    while (!netservice::replyWhole(reply, *kind) && waited.elapsed() < timeout
           && socket.waitForReadyRead(int(timeout - waited.elapsed())))
        reply += socket.readAll();
    return reply;
}

// "-": every line of standard input is a request on the one connection; each reply is
// printed on its own line as it comes. A request is sent when the previous reply has come.
// A line longer than the station reads at once ends the run before it is sent (exit 2).
int sendLines(QTcpSocket &socket, int timeout, std::optional<netservice::ReplyKind> kind)
{
    QByteArray line;
    // Trimming and the text's encoding change the length only a little: what is read is
    // bounded a little above the limit, and the request itself is measured below.
    for (qint64 number = 1; readLine(stdin, line, 4 * MaxRequestBytes); ++number) {
        const QString request = QString::fromLocal8Bit(line).trimmed();
        if (request.isEmpty())
            continue;       // no bytes, no reply
        const QByteArray bytes = xlib::toCp1252(request);
        if (bytes.size() > MaxRequestBytes || line.size() > 4 * MaxRequestBytes) {
            std::fprintf(stderr, "tyrmo-send: line %lld %s\n", static_cast<long long>(number), TooLong);
            return 2;
        }
        socket.write(bytes);
        QByteArray reply;
        if (kind) {
            reply = readReply(socket, timeout, kind);
        } else if (socket.waitForReadyRead(timeout)) {
            // The station writes a reply in one piece, so what arrives is this request's
            // reply; one larger than a segment may come in more than one piece.
            reply = socket.readAll();
            while (socket.waitForReadyRead(0))
                reply += socket.readAll();
        }
        if (reply.isEmpty()) {
            std::fprintf(stderr, "tyrmo-send: no reply to '%s': %s\n", qPrintable(request),
                         qPrintable(socket.errorString()));
            return 2;
        }
        const QByteArray out = xlib::fromCp1252(reply).toLocal8Bit() + '\n';
        std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
        std::fflush(stdout);
    }
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tyrmo-send"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TYRMO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Sends one request to a station port (2000 V, 2001 O, 2002 VO) and prints the reply."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption hostOpt(QStringLiteral("host"), QStringLiteral("Host (default 127.0.0.1)."),
                                     QStringLiteral("host"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption timeoutOpt(QStringLiteral("timeout"),
                                        QStringLiteral("Milliseconds to wait for the reply (default 10000)."),
                                        QStringLiteral("ms"), QStringLiteral("10000"));
    const QCommandLineOption kindOpt(QStringLiteral("kind"),
                                     QStringLiteral("The port's kind, V, O or VO: each reply is read to its end "
                                                    "instead of until the line is quiet for 200 ms."),
                                     QStringLiteral("kind"));
    parser.addOption(hostOpt);
    parser.addOption(timeoutOpt);
    parser.addOption(kindOpt);
    const QCommandLineOption tlsOpt(QStringLiteral("tls"), QStringLiteral("Speak TLS (1.2 or later) to a TLS port."));
    const QCommandLineOption certOpt(QStringLiteral("cert"),
                                     QStringLiteral("With --tls: the line system's certificate (PEM), for a station "
                                                    "that admits only certificates of its CA."),
                                     QStringLiteral("file"));
    const QCommandLineOption keyOpt(QStringLiteral("key"), QStringLiteral("With --cert: its private key (PEM)."),
                                    QStringLiteral("file"));
    const QCommandLineOption caOpt(QStringLiteral("ca"),
                                   QStringLiteral("With --tls: trust only this CA (PEM) for the station's certificate "
                                                  "instead of the system's."),
                                   QStringLiteral("file"));
    parser.addOption(tlsOpt);
    parser.addOption(certOpt);
    parser.addOption(keyOpt);
    parser.addOption(caOpt);
    parser.addPositionalArgument(QStringLiteral("port"), QStringLiteral("Service port."));
    parser.addPositionalArgument(QStringLiteral("request"),
                                 QStringLiteral("Comma-separated columns, e.g. 1234500678,12345,1,0,0; "
                                                "- reads one request a line from standard input (CR, LF or "
                                                "CR LF ends a line; a line over 65536 bytes is not sent and "
                                                "ends the run with exit code 2)."));
    parser.process(app);

    const QStringList pos = parser.positionalArguments();
    bool portOk = false;
    const uint port = pos.value(0).toUInt(&portOk);
    if (pos.size() != 2 || !portOk || port == 0 || port > 65535) {
        std::fprintf(stderr, "usage: tyrmo-send [--host H] [--timeout MS] [--kind V|O|VO] [--tls [--cert F --key F] "
                             "[--ca F]] PORT REQUEST\n");
        return 64;
    }
    if (pos.at(1).isEmpty()) {
        // No bytes, no read event: the station would have nothing to answer.
        std::fprintf(stderr, "tyrmo-send: an empty request sends nothing; send a blank (\" \") instead\n");
        return 64;
    }
    const QByteArray request = xlib::toCp1252(pos.at(1));
    if (request.size() > MaxRequestBytes) {
        std::fprintf(stderr, "tyrmo-send: the request %s\n", TooLong);
        return 2;
    }
    bool timeoutOk = false;
    const int timeout = parser.value(timeoutOpt).toInt(&timeoutOk);
    if (!timeoutOk || timeout <= 0) {
        std::fprintf(stderr, "tyrmo-send: --timeout takes a number of milliseconds above 0\n");
        return 64;
    }

    std::optional<netservice::ReplyKind> kind;
    if (parser.isSet(kindOpt)) {
        const QString k = parser.value(kindOpt).toUpper();
        if (k == QLatin1String("V"))
            kind = netservice::ReplyKind::V;
        else if (k == QLatin1String("O"))
            kind = netservice::ReplyKind::O;
        else if (k == QLatin1String("VO"))
            kind = netservice::ReplyKind::VO;
        else {
            std::fprintf(stderr, "tyrmo-send: --kind takes V, O or VO\n");
            return 64;
        }
    }

    const bool tls = parser.isSet(tlsOpt);
    if (!tls && (parser.isSet(certOpt) || parser.isSet(keyOpt) || parser.isSet(caOpt))) {
        std::fprintf(stderr, "tyrmo-send: --cert, --key and --ca go with --tls\n");
        return 64;
    }
    if (parser.isSet(certOpt) != parser.isSet(keyOpt)) {
        std::fprintf(stderr, "tyrmo-send: --cert and --key go together\n");
        return 64;
    }
    std::unique_ptr<QTcpSocket> connection;
    if (tls) {
        QString error;
        std::unique_ptr<QSslSocket> ssl =
            makeTlsSocket({parser.value(certOpt), parser.value(keyOpt), parser.value(caOpt)}, error);
        if (!ssl) {
            std::fprintf(stderr, "tyrmo-send: %s\n", qPrintable(error));
            return 64;
        }
        ssl->connectToHostEncrypted(parser.value(hostOpt), quint16(port));
        if (!ssl->waitForEncrypted(timeout)) {
            QStringList why;
            for (const QSslError &e : ssl->sslHandshakeErrors())
                why << e.errorString();
            if (why.isEmpty())
                why << ssl->errorString();
            std::fprintf(stderr, "tyrmo-send: no TLS session with %s:%u: %s\n", qPrintable(parser.value(hostOpt)),
                         port, qPrintable(why.join(QStringLiteral("; "))));
            return 1;
        }
        connection = std::move(ssl);
    } else {
        connection = std::make_unique<QTcpSocket>();
        connection->setProxy(QNetworkProxy::NoProxy);
        connection->connectToHost(parser.value(hostOpt), quint16(port));
        if (!connection->waitForConnected(timeout)) {
            std::fprintf(stderr, "tyrmo-send: %s\n", qPrintable(connection->errorString()));
            return 1;
        }
    }
    QTcpSocket &socket = *connection;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (pos.at(1) == QLatin1String("-"))
        return sendLines(socket, timeout, kind);
    socket.write(request);
    socket.flush();
    const QByteArray reply = readReply(socket, timeout, kind);
    if (reply.isEmpty()) {
        std::fprintf(stderr, "tyrmo-send: no reply: %s\n", qPrintable(socket.errorString()));
        return 2;
    }
    const QByteArray out = xlib::fromCp1252(reply).toLocal8Bit();
    std::fwrite(out.constData(), 1, size_t(out.size()), stdout);
    std::fputc('\n', stdout);
    if (kind && !netservice::replyWhole(reply, *kind)) {
        std::fprintf(stderr, "tyrmo-send: the reply did not end within %d ms\n", timeout);
        return 2;
    }
    return 0;
}
