#pragma once
// Internals of the embedded register: connections, schema, SQL helpers, password hashes.
#include "oracle/Errors.h"
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace oracle::embedded::detail {

// The rows of a statement run from a connection's cache. The statement is reset when
// this dies, so no read snapshot or lock outlives the caller's use of the rows.
class Rows {
public:
    explicit Rows(QSqlQuery &q) : m_q(q) {}
    ~Rows() { m_q.finish(); }
    Rows(const Rows &) = delete;
    Rows &operator=(const Rows &) = delete;
    bool next() { return m_q.next(); }
    QVariant value(int i) const { return m_q.value(i); }
private:
    QSqlQuery &m_q;
};

// One named QSqlDatabase connection, removed when this object dies. Statements run
// through run() are prepared once and kept for the connection's life.
class Connection {
public:
    explicit Connection(const QString &file);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    QSqlDatabase db() const { return m_db; }
    const QString &file() const { return m_file; }

    // Runs a cached statement with these binds; an SQL failure becomes an OracleError.
    [[nodiscard]] Rows run(const QString &sql, std::initializer_list<QVariant> binds = {});
    // The same for a statement whose rows are not wanted.
    void execute(const QString &sql, std::initializer_list<QVariant> binds = {});
private:
    QSqlQuery &prepared(const QString &sql, std::initializer_list<QVariant> binds);
    QString m_name;
    QString m_file;
    QSqlDatabase m_db;
    QHash<QString, QSqlQuery> m_statements;
};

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
