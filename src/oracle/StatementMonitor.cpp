/*
 * Streams one JSON line per database statement to a local Unix socket listener run by the same
 * user, from a single process-wide monitor. post() appends lines to a bounded queue under a mutex;
 * a worker thread wakes on new lines, a path change, stop, or every second, takes the whole queue,
 * drops a dead connection, connects when it has none, and sends the batch. listening() reads the
 * worker's connected flag so callers can skip building records when nobody listens, and lines
 * taken while no connection can be made are discarded. monitorStatement builds each record,
 * masking values of parameters whose names look secret.
 */
#include "oracle/StatementMonitor.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace oracle {

namespace {

// Lines posted while this many are waiting are dropped until the worker takes the queue.
constexpr size_t kQueueLimit = 10000;
// The same refused socket file (same inode and mtime) is tried again only after this wait.
constexpr auto kRetryAfterFailure = std::chrono::seconds(60);
// The worker looks for a listener at least this often even without lines, which is how listening()
// turns true before any statement is run.
constexpr auto kLookInterval = std::chrono::seconds(1);
constexpr int kSendTimeoutMs = 2000;

} // namespace

// queue, path, stop and pathChanged are shared under mutex; the atomics are read by other threads
// without it; fd and the failed* fields are touched only by the worker thread.
struct StatementMonitor::Worker {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<QByteArray> queue;
    std::string path;
    bool stop = false;
    bool pathChanged = false;
    std::atomic<bool> connected{false};
    // Both the socket file and the connected peer must belong to this user, by default the
    // process's effective user.
    std::atomic<uid_t> owner{::geteuid()};
    // -1 means the peer's real credentials are used.
    std::atomic<qint64> listenerUidForTest{-1};
    std::thread thread;

    // Owned by the thread.
    int fd = -1;
    bool failedBefore = false;
    std::chrono::steady_clock::time_point failedAt;
    ino_t failedInode = 0;
    time_t failedMtime = 0;

    void run();
    void tryConnect(const std::string &socketPath);
    void dropConnection();
    bool sendAll(const QByteArray &line);
    bool peerGone();
};

void StatementMonitor::Worker::dropConnection()
{
    // fd and connected are reset together, so listening() turns false as soon as the connection
    // goes.
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    connected = false;
}

void StatementMonitor::Worker::tryConnect(const std::string &socketPath)
{
    struct stat st {};
    // A missing or non-socket path records no failure, so the next look tries again.
    if (socketPath.empty() || ::stat(socketPath.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode))
        return;   // nobody has ever listened there: not even a connect
    if (st.st_uid != owner.load())
        return;   // another user's: not even a connect
    const auto now = std::chrono::steady_clock::now();
    // A new socket file is a new listener, worth a try at once; the same stale file is
    // tried again only once a minute.
    if (failedBefore && st.st_ino == failedInode && st.st_mtime == failedMtime
        && now - failedAt < kRetryAfterFailure)
        return;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // sun_path must hold the path and its terminating NUL; a longer path is never connected.
    if (socketPath.size() >= sizeof addr.sun_path)
        return;
    std::memcpy(addr.sun_path, socketPath.c_str(), socketPath.size() + 1);
    // Non-blocking, so a connect that cannot complete at once fails here instead of holding up the
    // worker.
    const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (s < 0)
        return;
    // The listener's own user, as the system saw it when it listened: another user's tool
    // would otherwise be sent every statement (farm names and addresses among them).
    ucred peer {};
    socklen_t peerSize = sizeof peer;
    // A failed connect or unreadable peer credentials count as refused, like a peer of another
    // user.
    bool refused = ::connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0
                   || ::getsockopt(s, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0;
    // The test override replaces the peer's uid only after a real connect.
    if (!refused && listenerUidForTest.load() >= 0)
        peer.uid = uid_t(listenerUidForTest.load());
    refused = refused || peer.uid != owner.load();
    if (refused) {
        ::close(s);
        // A refusal is remembered with the file's inode and mtime; a listener that recreates its
        // socket changes them and is tried at once.
        failedBefore = true;
        failedAt = now;
        failedInode = st.st_ino;
        failedMtime = st.st_mtime;
        return;
    }
    failedBefore = false;
    fd = s;
    connected = true;
}

bool StatementMonitor::Worker::peerGone()
{
    pollfd p {fd, POLLIN, 0};
    // A zero-timeout poll: nothing readable means the peer is still there.
    if (::poll(&p, 1, 0) <= 0)
        return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
        return true;
    char buf[256];
    // Whatever the tool sent is read and discarded; 0 bytes means it closed, and EAGAIN means
    // nothing was really waiting.
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
}

bool StatementMonitor::Worker::sendAll(const QByteArray &line)
{
    qsizetype done = 0;
    while (done < line.size()) {
        // MSG_NOSIGNAL makes a closed peer give an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, line.constData() + done, size_t(line.size() - done),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A tool that stops reading is let go rather than waited for.
            pollfd p {fd, POLLOUT, 0};
            // Waits up to kSendTimeoutMs for room before giving up; a send returning 0 or any
            // other error also fails.
            if (::poll(&p, 1, kSendTimeoutMs) > 0 && (p.revents & POLLOUT))
                continue;
        }
        return false;
    }
    return true;
}

void StatementMonitor::Worker::run()
{
    // The lock is held only while the shared fields are read and released during socket work, so
    // post() never waits on I/O.
    std::unique_lock lock(mutex);
    bool first = true;   // a tool already listening gets the statements of the first logon
    while (!stop) {
        if (!first)
            wake.wait_for(lock, kLookInterval, [this] { return stop || pathChanged || !queue.empty(); });
        first = false;
        if (stop)
            break;
        // A new path forgets the last refusal and drops the old connection, so the new path is
        // tried at once.
        if (pathChanged) {
            pathChanged = false;
            failedBefore = false;
            dropConnection();
        }
        std::deque<QByteArray> lines;
        // The whole batch is taken, leaving the queue empty for post(); it is discarded when no
        // connection is made, and the rest of it after a failed send.
        lines.swap(queue);
        const std::string socketPath = path;
        lock.unlock();

        if (fd >= 0 && peerGone())
            dropConnection();
        if (fd < 0)
            tryConnect(socketPath);
        if (fd >= 0) {
            for (const QByteArray &line : lines) {
                if (!sendAll(line)) {
                    dropConnection();
                    break;
                }
            }
        }
        lock.lock();
    }
    lock.unlock();
    dropConnection();
}

StatementMonitor::StatementMonitor() : d(std::make_unique<Worker>())
{
    // An empty path (no variable set) means no connect is tried until setSocketPath.
    d->path = QFile::encodeName(defaultSocketPath()).toStdString();
    // The raw Worker pointer stays valid because d lives until the destructor has joined the
    // thread.
    d->thread = std::thread([w = d.get()] { w->run(); });
}

StatementMonitor::~StatementMonitor()
{
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex so the worker's wait predicate cannot miss it.
        d->stop = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable())
        d->thread.join();
}

StatementMonitor &StatementMonitor::instance()
{
    // One monitor per process, built on the first instance() call; its thread runs until static
    // destruction.
    static StatementMonitor monitor;
    return monitor;
}

bool StatementMonitor::listening() const
{
    // Only a hint: a record built just as the connection drops is queued and then discarded by the
    // worker.
    return d->connected.load(std::memory_order_relaxed);
}

void StatementMonitor::post(QByteArray line)
{
    // One record per line; compact JSON holds no raw newlines.
    if (!line.endsWith('\n'))
        line.append('\n');
    {
        std::lock_guard lock(d->mutex);
        if (d->queue.size() >= kQueueLimit)
            return;
        d->queue.push_back(std::move(line));
    }
    d->wake.notify_one();
}

QString StatementMonitor::defaultSocketPath()
{
    // The service has no session, so no XDG_RUNTIME_DIR: its unit names the socket.
    const QString socket = qEnvironmentVariable("TYRMO_MONITOR_SOCKET");
    // The explicit socket variable wins; else a file under XDG_RUNTIME_DIR; with neither, the path
    // is empty.
    if (!socket.isEmpty())
        return socket;
    QString dir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (dir.isEmpty())
        return QString();
    return QDir(dir).filePath(QStringLiteral("tyrmo-kontrol/monitor.sock"));
}

void StatementMonitor::setSocketPath(const QString &path)
{
    {
        std::lock_guard lock(d->mutex);
        d->path = QFile::encodeName(path).toStdString();
        d->pathChanged = true;
        // Queued lines are dropped along with the old path.
        d->queue.clear();
    }
    d->wake.notify_one();
}

void StatementMonitor::setExpectedOwner(uid_t uid)
{
    d->owner = uid;
    // The current path is read under the lock, which is released before setSocketPath takes it
    // again, and set anew so pathChanged forces a reconnect under the new owner.
    setSocketPath(QFile::decodeName(QByteArray::fromStdString([&] {
        std::lock_guard lock(d->mutex);
        return d->path;
    }())));     // looked for again at once, under the new rule
}

void StatementMonitor::setListenerUidForTest(qint64 uid)
{
    d->listenerUidForTest = uid;
}

bool StatementMonitor::isSecret(const QString &name)
{
    // Case-insensitive substring test: "p_Password" contains "passw" and is masked; "p_userid" is
    // not.
    const QString n = name.toLower();
    return n.contains(QLatin1String("token")) || n.contains(QLatin1String("passw"))
           || n.contains(QLatin1String("psw")) || n.contains(QLatin1String("pwd"));
}

namespace {

QString typeName(ParamType t)
{
    switch (t) {
    case ParamType::Integer: return QStringLiteral("integer");
    case ParamType::Float: return QStringLiteral("float");
    case ParamType::DateTime: return QStringLiteral("datetime");
    case ParamType::String: return QStringLiteral("string");
    }
    return QString();
}

QJsonValue shown(const Param &p)
{
    // A null shows as JSON null even for a secret name, so only non-null secret values are masked.
    if (p.value.isNull())
        return QJsonValue(QJsonValue::Null);
    if (StatementMonitor::isSecret(p.name))
        return QStringLiteral("*****");
    switch (p.type) {
    case ParamType::Integer:
    case ParamType::Float:
    // Numeric types are shown as JSON numbers when they convert; a text that spells no number is
    // shown as text.
    case ParamType::DateTime: {
        bool ok = false;
        const double d = p.value.toDouble(&ok);
        if (ok)
            return d;
        break;
    }
    case ParamType::String:
        break;
    }
    return p.value.toString();
}

} // namespace

void monitorStatement(const QString &backend, const QString &procedure, const ParamList *in,
                      const ParamList *out, qint64 elapsedUs, int errorCode, const QString &error)
{
    StatementMonitor &monitor = StatementMonitor::instance();
    // Nothing is built when no listener is connected.
    if (!monitor.listening())
        return;
    QJsonObject o;
    o.insert(QStringLiteral("time"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs));
    o.insert(QStringLiteral("backend"), backend);
    o.insert(QStringLiteral("procedure"), procedure);
    if (in) {
        QJsonArray binds;
        for (qsizetype i = 0; i < in->size(); ++i) {
            const Param &p = in->at(i);
            QJsonObject b;
            b.insert(QStringLiteral("name"), p.name);
            b.insert(QStringLiteral("type"), typeName(p.type));
            b.insert(QStringLiteral("in"), shown(p));
            // Outputs are matched to inputs by position; failed statements pass no out list.
            if (out && i < out->size())
                b.insert(QStringLiteral("out"), shown(out->at(i)));
            binds.append(b);
        }
        o.insert(QStringLiteral("binds"), binds);
    }
    o.insert(QStringLiteral("elapsed_us"), elapsedUs);
    // The outcome follows the error text, not the code, so an error with code 0 still shows as an
    // error.
    o.insert(QStringLiteral("outcome"), error.isEmpty() ? QStringLiteral("ok") : QStringLiteral("error"));
    if (!error.isEmpty()) {
        o.insert(QStringLiteral("code"), errorCode);
        o.insert(QStringLiteral("error"), error);
    }
    monitor.post(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

} // namespace oracle
