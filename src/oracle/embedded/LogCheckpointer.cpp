#include "oracle/embedded/LogCheckpointer.h"

#include "oracle/Errors.h"
#include "oracle/embedded/Store.h"

#include <sqlite3.h>
#include <algorithm>
#include <unistd.h>

namespace oracle::embedded::detail {

namespace {

// SQLite's automatic checkpoint, given back to a connection when this object goes.
constexpr int automaticPages = 1000;

// A restart holds the writers while it waits: it waits in short steps, and not for long
// (a reader may keep the log for a while; the next pass tries again).
int briefWait(void *, int tries)
{
    if (tries >= 20)
        return 0;
    ::usleep(100);
    return 1;
}

} // namespace

struct LogCheckpointer::Log {
    LogCheckpointer *owner = nullptr;
    sqlite3 *writer = nullptr;
    sqlite3 *own = nullptr;
    int lastPages = 0;                  // the writer's thread alone
    std::atomic<int> pages{0};          // the log's length at the last commit
    std::atomic<int> copyAt{copyPages}; // the length that calls for a copy
    std::atomic<quint64> commits{0};
    // The thread's.
    quint64 commitsSeen = 0;
    Clock::time_point lastCommit;       // when the thread first saw the last commit
    bool restCopyDue = false;           // no copy since that commit's rest
};

LogCheckpointer::LogCheckpointer(const QList<Connection *> &writers)
{
    try {
        for (Connection *c : writers) {
            auto log = std::make_unique<Log>();
            log->owner = this;
            log->writer = c->handle();
            const char *file = sqlite3_db_filename(log->writer, "main");
            const int rc = sqlite3_open_v2(file, &log->own, SQLITE_OPEN_READWRITE, nullptr);
            if (rc != SQLITE_OK) {
                const QString text = QString::fromUtf8(log->own ? sqlite3_errmsg(log->own) : sqlite3_errstr(rc));
                sqlite3_close(log->own);
                throw OracleError(600, QStringLiteral("ORA-00600: internal error code, arguments: [register], [%1: %2]")
                                           .arg(text, QString::fromUtf8(file)));
            }
            sqlite3_busy_handler(log->own, briefWait, nullptr);
            // A read opens the log (a checkpoint on a connection that never read does
            // nothing); the copy is flushed as the writers' own checkpoint was.
            sqlite3_exec(log->own, "PRAGMA synchronous=NORMAL; SELECT 1 FROM sqlite_schema LIMIT 1",
                         nullptr, nullptr, nullptr);
            m_logs.push_back(std::move(log));
        }
    } catch (...) {
        for (const auto &log : m_logs)
            sqlite3_close(log->own);
        throw;
    }
    // Replaces the writer's automatic checkpoint, which would copy inside its commit.
    for (const auto &log : m_logs)
        sqlite3_wal_hook(log->writer, &LogCheckpointer::committed, log.get());
    m_thread = std::thread([this] { run(); });
}

LogCheckpointer::~LogCheckpointer()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    for (const auto &log : m_logs) {
        sqlite3_wal_autocheckpoint(log->writer, automaticPages);
        sqlite3_close(log->own);
    }
}

// Runs inside the writer's commit, after its write lock is given back: only notes the
// log's length, and wakes the thread when there is work.
int LogCheckpointer::committed(void *arg, sqlite3 *, const char *, int pages)
{
    Log &log = *static_cast<Log *>(arg);
    // A log shorter than at the last commit was started over.
    if (pages < log.lastPages)
        log.copyAt.store(copyPages, std::memory_order_relaxed);
    log.lastPages = pages;
    log.pages.store(pages, std::memory_order_relaxed);
    log.commits.fetch_add(1);           // ordered against m_asleep (see run)
    if (pages >= log.copyAt.load(std::memory_order_relaxed) || log.owner->m_asleep.load())
        log.owner->wake();
    return SQLITE_OK;
}

void LogCheckpointer::wake()
{
    if (m_pending.exchange(true))
        return;                         // asked already and not yet looked at
    {
        // So the wake cannot fall between the thread's look at m_pending and its wait.
        std::lock_guard<std::mutex> lock(m_mutex);
    }
    m_wake.notify_one();
}

void LogCheckpointer::run()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stop) {
        m_pending.store(false);
        lock.unlock();
        Clock::time_point next = Clock::time_point::max();
        for (const auto &log : m_logs)
            next = std::min(next, serve(*log));
        lock.lock();
        const auto woken = [this] { return m_stop || m_pending.load(); };
        if (woken())
            continue;
        if (next != Clock::time_point::max()) {
            m_wake.wait_until(lock, next, woken);
            continue;
        }
        // Nothing left to copy: sleep until a commit. A commit either comes before
        // m_asleep is set, and is seen here, or sees m_asleep and wakes the thread.
        m_asleep.store(true);
        bool unseen = false;
        for (const auto &log : m_logs)
            unseen |= log->commits.load() != log->commitsSeen;
        if (!unseen)
            m_wake.wait(lock, woken);
        m_asleep.store(false);
    }
}

// Copies the log when it is due; returns when its copy at rest is due (max: none).
LogCheckpointer::Clock::time_point LogCheckpointer::serve(Log &log)
{
    const Clock::time_point now = Clock::now();
    const quint64 commits = log.commits.load();
    if (commits != log.commitsSeen) {
        log.commitsSeen = commits;
        log.lastCommit = now;
        log.restCopyDue = true;
    }
    const bool resting = log.restCopyDue && now - log.lastCommit >= rest;
    if (resting || log.pages.load(std::memory_order_relaxed) >= log.copyAt.load(std::memory_order_relaxed)) {
        log.restCopyDue = false;
        copy(log);
    }
    return log.restCopyDue ? log.lastCommit + rest : Clock::time_point::max();
}

void LogCheckpointer::copy(Log &log)
{
    int logPages = 0;
    int copied = 0;
    // Passive: copies what no reader still needs, while writers and readers go on.
    const int rc = sqlite3_wal_checkpoint_v2(log.own, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    // Copied whole, a log starts over with the next commit that begins after the copy, which
    // a steady load seldom leaves time for. A restart holds the writers while it copies the
    // few pages written since the passive copy (none: no flush either) and waits for the
    // readers, and lets the next writer start the log over. When a reader keeps the log, it
    // is tried again later.
    if (rc == SQLITE_OK && logPages >= copyPages)
        sqlite3_wal_checkpoint_v2(log.own, nullptr, SQLITE_CHECKPOINT_RESTART, &logPages, &copied);
    // The next copy once the log has grown by as much again, or has started over (see
    // committed()): a copy after every commit would sort the whole log's index and flush the
    // file each time.
    const int now = log.pages.load(std::memory_order_relaxed);
    log.copyAt.store(now < logPages ? copyPages : std::max(logPages, now) + copyPages, std::memory_order_relaxed);
}

} // namespace oracle::embedded::detail
