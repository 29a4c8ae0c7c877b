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
    // checkpoint); this object does it instead, from its own connections: a passive copy
    // once a log has grown by copyPages since the last, one after a rest of `rest` without
    // a commit, and a restart of a log that reached restartPages. The connections must
    // outlive this object. OracleError when a connection of its own cannot be opened.
    explicit LogCheckpointer(const QList<Connection *> &writers);
    // Stops the thread; the connections get their automatic checkpoint back.
    ~LogCheckpointer();
    LogCheckpointer(const LogCheckpointer &) = delete;
    LogCheckpointer &operator=(const LogCheckpointer &) = delete;

    // Twice SQLite's usual bound: each copy flushes the register file, and on the disk the
    // requests' day files share that flush holds up the requests around it. At 500 pages a
    // single moving connection's p99 was some twice that at 2,000.
    static constexpr int copyPages = 2000;
    // A passive copy cannot start a log over while requests keep reading it. A restart holds
    // the writers for the last pages' copy and the file's flush, so under load it waits for
    // this length (64 MiB of 4 KiB pages): once in a long burst, not every few hundred
    // requests. A log copied whole at a rest starts over with the next commit.
    static constexpr int restartPages = 16000;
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
