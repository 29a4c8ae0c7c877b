#pragma once
// Copies the register's write-ahead logs back into their files from a thread and
// connections of its own, so that no commit of a request waits for it.
#include <QList>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct sqlite3;

namespace oracle::embedded::detail {

class Connection;

class LogCheckpointer {
public:
    using Clock = std::chrono::steady_clock;

    // The commits through these connections stop copying their logs back (no automatic
    // checkpoint); this object does it instead, from its own connections: once a log has
    // grown to copyPages, a passive copy and then a restart, and a passive copy after a
    // rest of `rest` without a commit. The connections must outlive this object.
    // OracleError when a connection of its own cannot be opened.
    explicit LogCheckpointer(const QList<Connection *> &writers);
    // Stops the thread; the connections get their automatic checkpoint back.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer &) = delete;
    LogCheckpointer &operator=(const LogCheckpointer &) = delete;

    // SQLite's usual bound. A log is kept short because each commit's pages are added to its
    // index by a search that grows with the pages already there (a page written by every
    // commit fills the index with copies of itself): at 16,000 pages it cost a movement some
    // 30,000 of its 214,000 instructions. A passive copy cannot start a log over while requests
    // keep writing it, so after it a restart holds the writers while it copies the few pages
    // written meanwhile and flushes the file, about a millisecond. A log copied whole at a
    // rest starts over with the next commit without one.
    static constexpr int copyPages = 1000;
    static constexpr std::chrono::milliseconds rest{250};

private:
    struct Log;
    static int committed(void *log, sqlite3 *, const char *, int pages);
    void wake();
    void run();
    Clock::time_point serve(Log &log);
    void copy(Log &log);

    std::vector<std::unique_ptr<Log>> m_logs;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;                    // guarded by m_mutex
    std::atomic<bool> m_pending{false};     // a commit asked for a look since the last one
    std::atomic<bool> m_asleep{false};      // waiting for a commit without a time limit
    std::thread m_thread;
};

} // namespace oracle::embedded::detail
