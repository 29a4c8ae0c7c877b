// tyrmo-monitor: listens where the stations of this user hand over their register statements
// and prints each one as it comes.
#include "oracle/StatementMonitor.h"
#include "xlib/DateTime.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QTextStream>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Self-pipe that turns SIGINT and SIGTERM into an event-loop wakeup: the handler writes to index 1
// and the notifier in main watches index 0. Both ends stay -1 until pipe2 succeeds, and the
// handlers are installed only after that.
int quitPipe[2] = {-1, -1};

// Only writes one byte, because write is async-signal-safe and calling into Qt from a handler is
// not. The byte's value is never read; only its arrival matters. The result is ignored: the pipe
// is non-blocking, and a full pipe already means a quit is pending.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] const ssize_t n = ::write(quitPipe[1], &c, 1);
}

// One stdout stream, created on first use and shared by every print, so text keeps call order;
// callers flush themselves because statements arrive one at a time.
QTextStream &out()
{
    static QTextStream s(stdout);
    return s;
}

// Null or missing becomes null. A nonzero number in a datetime bind is converted with
// xlib::fromTDateTime and shown to the second. Other numbers print with up to 15 significant
// digits, so 42 prints as 42. Anything else is quoted. A datetime of exactly 0 falls through and
// prints as the number 0.
QString valueText(const QJsonValue &v, bool date)
{
    if (v.isNull() || v.isUndefined())
        return QStringLiteral("null");
    if (date && v.isDouble() && v.toDouble() != 0.0)
        return xlib::fromTDateTime(v.toDouble()).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (v.isDouble())
        return QString::number(v.toDouble(), 'g', 15);
    return QLatin1Char('\'') + v.toString() + QLatin1Char('\'');
}

// With raw, the line is echoed unchanged. Otherwise it is read as a JSON object and printed as a
// header of time, backend, procedure, milliseconds and outcome, then one indented line per bind. A
// line that is not a non-empty object is dropped without a message.
void printStatement(const QByteArray &line, bool raw)
{
    if (raw) {
        out() << QString::fromUtf8(line) << Qt::endl;
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(line).object();
    if (o.isEmpty())
        return;
    // Keeps what follows the first 'T', the time of day; a value without 'T' yields an empty
    // string.
    const QString time = o.value(QStringLiteral("time")).toString().section(QLatin1Char('T'), 1);
    // elapsed_us is in microseconds: 12345 becomes 12.345, printed with three decimals.
    const double ms = o.value(QStringLiteral("elapsed_us")).toDouble() / 1000.0;
    QString outcome = o.value(QStringLiteral("outcome")).toString();
    // Code 20001 and text "x" print as "error 20001: x"; other outcomes print as they arrive.
    if (outcome == QLatin1String("error"))
        outcome = QStringLiteral("error %1: %2").arg(o.value(QStringLiteral("code")).toInt())
                      .arg(o.value(QStringLiteral("error")).toString());
    out() << time << ' ' << o.value(QStringLiteral("backend")).toString() << ' '
          << o.value(QStringLiteral("procedure")).toString() << ' '
          << QString::number(ms, 'f', 3) << " ms " << outcome << '\n';
    for (const QJsonValue &bv : o.value(QStringLiteral("binds")).toArray()) {
        const QJsonObject b = bv.toObject();
        const bool date = b.value(QStringLiteral("type")).toString() == QLatin1String("datetime");
        out() << "    " << b.value(QStringLiteral("name")).toString() << " ("
              << b.value(QStringLiteral("type")).toString() << ") = "
              << valueText(b.value(QStringLiteral("in")), date);
        // The arrow and out value appear only when the bind carries an "out" key, so in-only binds
        // show a single value.
        if (b.contains(QStringLiteral("out")))
            out() << " -> " << valueText(b.value(QStringLiteral("out")), date);
        out() << '\n';
    }
    // Flushed per statement so each one shows at once, even when stdout is a pipe.
    out().flush();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tyrmo-monitor"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TYRMO_VERSION));
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Prints the register statements of the running stations of this user."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption socketOption(QStringLiteral("socket"),
        QStringLiteral("Listen here instead of $XDG_RUNTIME_DIR/tyrmo-kontrol/monitor.sock."),
        QStringLiteral("path"));
    const QCommandLineOption serviceOption(QStringLiteral("service"),
        QStringLiteral("Watch the tyrmo-kontrol service: listen in its folder %1 (run as root or "
                       "as tyrmo; the service must have run since boot).")
            .arg(QFileInfo(oracle::StatementMonitor::serviceSocketPath()).absolutePath()));
    const QCommandLineOption jsonOption(QStringLiteral("json"),
        QStringLiteral("Print each statement as the JSON line it arrives as."));
    parser.addOption(socketOption);
    parser.addOption(serviceOption);
    parser.addOption(jsonOption);
    parser.process(app);

    // --service wins over --socket, and --socket wins over the default path.
    const bool service = parser.isSet(serviceOption);
    const QString path = service ? oracle::StatementMonitor::serviceSocketPath()
                         : parser.isSet(socketOption) ? parser.value(socketOption)
                                                      : oracle::StatementMonitor::defaultSocketPath();
    // An empty path can only come from the default, so the message blames XDG_RUNTIME_DIR.
    if (path.isEmpty()) {
        std::fprintf(stderr, "tyrmo-monitor: XDG_RUNTIME_DIR is not set; give --socket PATH, or "
                             "--service to watch the service\n");
        return 1;
    }
    const QString dir = QFileInfo(path).absolutePath();
    // Filled only in the service branch; its uid and gid are read below only when service is set.
    struct stat dirStat = {};
    if (service) {
        // The service's own folder (tyrmo:tyrmo 0750): used as it is, never made or changed.
        if (::stat(QFile::encodeName(dir).constData(), &dirStat) != 0) {
            std::fprintf(stderr, "tyrmo-monitor: %s: %s; start the service once "
                                 "(systemctl start tyrmo-kontrol), then run this again\n",
                         qPrintable(dir), std::strerror(errno));
            return 1;
        }
    } else if (!QFileInfo::exists(dir)) {
        // The statements are the user's own: a folder made here is private.
        if (!QDir().mkpath(dir)
            || !QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
            std::fprintf(stderr, "tyrmo-monitor: cannot create %s\n", qPrintable(dir));
            return 1;
        }
    }
    // Root watching the service listens as the service's user: the station talks only to a
    // listener of its own user, as the system reports it, and the folder keeps others out.
    if (service && ::geteuid() == 0
        && (::setgroups(0, nullptr) != 0 || ::setgid(dirStat.st_gid) != 0 || ::setuid(dirStat.st_uid) != 0)) {
        std::fprintf(stderr, "tyrmo-monitor: cannot take the service's user (uid %u): %s\n",
                     unsigned(dirStat.st_uid), std::strerror(errno));
        return 1;
    }
    QLocalServer server;
    // Limits the socket file to the effective user, which after the switch above is the folder's
    // owner.
    server.setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);   // a file left by a monitor that did not end cleanly
    if (!server.listen(path)) {
        std::fprintf(stderr, "tyrmo-monitor: cannot listen on %s: %s\n", qPrintable(path),
                     qPrintable(server.errorString()));
        return 1;
    }
    // Raw mode also suppresses the connect and disconnect markers, so the output is only the
    // statement lines.
    const bool raw = parser.isSet(jsonOption);
    std::fprintf(stderr, "tyrmo-monitor: listening on %s\n", qPrintable(path));

    QObject::connect(&server, &QLocalServer::newConnection, [&] {
        // Drains every pending connection, since one newConnection signal can stand for several.
        while (QLocalSocket *s = server.nextPendingConnection()) {
            if (!raw)
                out() << "-- a station connected\n" << Qt::flush;
            // The socket is the context object, so the connection goes away when the socket is
            // deleted.
            QObject::connect(s, &QLocalSocket::readyRead, s, [s, raw] {
                // Only complete lines are handled; a partial line stays buffered until the next
                // readyRead. trimmed drops the line end.
                while (s->canReadLine())
                    printStatement(s->readLine().trimmed(), raw);
                if (s->bytesAvailable() > (1 << 20))
                    s->abort();   // no line end in a megabyte: not a station
            });
            QObject::connect(s, &QLocalSocket::disconnected, s, [s, raw] {
                if (!raw)
                    out() << "-- a station disconnected\n" << Qt::flush;
                // deleteLater rather than delete, because the socket is still emitting this
                // signal.
                s->deleteLater();
            });
        }
    });

    // Ctrl-C ends the loop, so the socket file is removed on the way out.
    if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return 1;
    // The read end wakes the loop, and quit returns from exec so that server.close still runs
    // below.
    QSocketNotifier quitNotifier(quitPipe[0], QSocketNotifier::Read);
    QObject::connect(&quitNotifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
    for (int sig : {SIGINT, SIGTERM})
        std::signal(sig, onSignal);
    const int rc = app.exec();
    server.close();
    return rc;
}
