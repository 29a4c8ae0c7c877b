#pragma once
// Internals of the embedded register: connections, schema, SQL helpers, password hashes.
#include "oracle/Errors.h"
#include <QHash>
#include <QList>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <array>
#include <cstdint>
#include <initializer_list>

struct sqlite3;

namespace oracle::embedded::detail {

struct Statement;

// The statements a connection ran last, by where their text's characters live: the texts
// are mostly literals, whose characters never move, so no text is hashed. A hit is only a
// candidate, confirmed by comparing the text.
class RecentStatements {
public:
    int candidate(const QString &sql) const
    {
        const QChar *chars = sql.constData();
        for (std::size_t i = slot(chars);; i = (i + 1) % slotCount) {
            const Entry &e = m_entries[i];
            if (e.chars == chars)
                return e.index;
            if (!e.chars)
                return -1;
        }
    }
    void remember(const QString &sql, int index)
    {
        const QChar *chars = sql.constData();
        if (m_used >= slotCount * 3 / 4)
            clear();                // many texts came and went: start again
        for (std::size_t i = slot(chars);; i = (i + 1) % slotCount) {
            Entry &e = m_entries[i];
            if (e.chars == chars) {
                e.index = index;
                return;
            }
            if (!e.chars) {
                e = {chars, index};
                ++m_used;
                return;
            }
        }
    }
    void clear()
    {
        m_entries.fill(Entry());
        m_used = 0;
    }

private:
    static constexpr std::size_t slotCount = 256;
    struct Entry {
        const QChar *chars = nullptr;
        int index = -1;
    };
    static std::size_t slot(const QChar *chars)
    {
        const auto a = std::uint64_t(reinterpret_cast<std::uintptr_t>(chars));
        return std::size_t((a * 0x9E3779B97F4A7C15ull) >> 56);     // the top 8 bits
    }
    std::array<Entry, slotCount> m_entries{};
    std::size_t m_used = 0;
};

// The rows of a statement run from a connection's cache. The statement is reset when
// this dies, so no read snapshot or lock outlives the caller's use of the rows.
class Rows {
public:
    ~Rows();
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    bool next();
    // INTEGER reads as qlonglong, REAL as double, TEXT as QString, BLOB as QByteArray and
    // NULL as an invalid QVariant.
    QVariant value(int i) const;
    // As value(i).toString(), .toLongLong(), .toDouble() and .isNull(), without a QVariant.
    QString text(int i) const;
    qint64 integer(int i) const;
    double real(int i) const;
    bool isNull(int i) const;
private:
    friend class Connection;
    Rows(Statement &s, bool hasRow);
    Statement &m_s;
    int m_columns;          // the statement's, read once
    bool m_hasRow;          // the row of the last step is there to be read
    bool m_first = true;    // run() stepped once already: next() hands out that row first
};

// How a connection sleeps while it waits (5 s in all) for a lock another connection holds;
// a test counts the time instead (null: really sleeps).
void setLockWaitSleep(void (*sleep)(int microseconds));

// One named QSqlDatabase connection, removed when this object dies. Statements run
// through run() go straight to the SQLite handle under the driver (the same connection,
// so its transactions and busy timeout hold for them), prepared once and kept for the
// connection's life.
class Connection {
public:
    explicit Connection(const QString &file);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    QSqlDatabase db() const { return m_db; }
    const QString &file() const { return m_file; }
    sqlite3 *handle() const { return m_handle; }

    // Runs a cached statement with these binds; an SQL failure becomes an OracleError.
    [[nodiscard]] Rows run(const QString &sql, std::initializer_list<QVariant> binds = {});
    // The same for a statement whose rows are not wanted.
    void execute(const QString &sql, std::initializer_list<QVariant> binds = {});
    void execute(const QString &sql, const QList<QVariant> &binds);
    // Flushes the write-ahead log to the disk: every commit made so far, by any connection
    // to this file, survives a power cut. An OracleError when the disk refuses.
    void syncLog();
    // Runs fn inside BEGIN IMMEDIATE ... COMMIT. On an OracleError the transaction is rolled
    // back and that error raised again.
    template <typename Fn>
    void inTransaction(Fn fn);
private:
    Statement &start(const QString &sql, const QVariant *binds, qsizetype count, bool &hasRow);
    void execute(const QString &sql, const QVariant *binds, qsizetype count);
    void finalizeAll();
    QString m_name;
    QString m_file;
    QSqlDatabase m_db;
    sqlite3 *m_handle = nullptr;
    QList<Statement *> m_statements;        // prepared once, finalized when this dies
    QHash<QString, int> m_bySql;            // index into m_statements
    RecentStatements m_recent;              // the same, without hashing a literal's text
};

template <typename Fn>
void Connection::inTransaction(Fn fn)
{
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        fn();
        execute(QStringLiteral("COMMIT"));
    } catch (const OracleError &) {
        try {
            execute(QStringLiteral("ROLLBACK"));
        } catch (const OracleError &) {
            // The first error is the one to report.
        }
        throw;
    }
}

// The side file: what the register commits on its own (journal, grants, faults, receipts).
QString sideFile(const QString &mainFile);

// Runs a statement; an SQL failure becomes an OracleError (ORA-00600 with the text).
QSqlQuery exec(const QSqlDatabase &db, const QString &sql,
               std::initializer_list<QVariant> binds = {});
// First column of the first row, or an invalid QVariant when there is no row.
QVariant scalar(const QSqlDatabase &db, const QString &sql,
                std::initializer_list<QVariant> binds = {});

void createMainSchema(const QSqlDatabase &db);
void createSideSchema(const QSqlDatabase &db);

QString config(const QSqlDatabase &db, const QString &key, const QString &def = QString());
void setConfig(const QSqlDatabase &db, const QString &key, const QString &value);

// Users: names are matched trimmed and upper-cased; passwords are case-sensitive.
QString userKey(const QString &user);
void storeUser(const QSqlDatabase &db, const QString &user, const QString &password);
bool checkPassword(const QSqlDatabase &db, const QString &user, const QString &password);

// Runs fn inside BEGIN IMMEDIATE ... COMMIT (rolled back on an exception).
template <typename Fn>
void inTransaction(const QSqlDatabase &db, Fn fn)
{
    exec(db, QStringLiteral("BEGIN IMMEDIATE"));
    try {
        fn();
    } catch (...) {
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
    exec(db, QStringLiteral("COMMIT"));
}

inline constexpr const char *serviceAccount = "SA";
// About 15-45 ms per check with Qt's PBKDF2 here (idle/loaded); stored per user, so it can grow.
inline constexpr int pbkdf2Iterations = 4000;

} // namespace oracle::embedded::detail
