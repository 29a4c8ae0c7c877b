#include "oracle/embedded/Store.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QStringList>

namespace oracle::embedded::detail {

namespace {

QAtomicInt connectionCounter;

const char *mainSchema[] = {
    "CREATE TABLE IF NOT EXISTS config (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS users (name TEXT PRIMARY KEY, salt BLOB NOT NULL,"
    " hash BLOB NOT NULL, iterations INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS practices (nr INTEGER PRIMARY KEY, name TEXT NOT NULL,"
    " address TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS herds (nr INTEGER PRIMARY KEY, kind TEXT NOT NULL,"
    " name TEXT NOT NULL, address TEXT NOT NULL, address2 TEXT NOT NULL,"
    " postcode INTEGER NOT NULL, town TEXT NOT NULL, municipality INTEGER NOT NULL,"
    " practice INTEGER NOT NULL, supervision TEXT NOT NULL, salmonella_level INTEGER NOT NULL,"
    " salmonella_text TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS animals (nr INTEGER PRIMARY KEY, birth_date REAL NOT NULL,"
    " sex INTEGER NOT NULL, breed TEXT NOT NULL, tag_colour TEXT NOT NULL,"
    " supervision TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS nationalities (animal INTEGER NOT NULL, idx INTEGER NOT NULL,"
    " code INTEGER NOT NULL, name TEXT NOT NULL, PRIMARY KEY (animal, idx))",
    "CREATE TABLE IF NOT EXISTS warnings (animal INTEGER NOT NULL, slot INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (animal, slot))",
    "CREATE TABLE IF NOT EXISTS movements (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " animal INTEGER NOT NULL, from_herd INTEGER NOT NULL, to_herd INTEGER NOT NULL,"
    " code TEXT NOT NULL, date REAL NOT NULL, slaughter_date REAL NOT NULL,"
    " receipt INTEGER NOT NULL, mass INTEGER NOT NULL, registered REAL NOT NULL,"
    " user TEXT NOT NULL)",
    "CREATE INDEX IF NOT EXISTS movements_animal ON movements (animal, date, id)",
};

const char *sideSchema[] = {
    "CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS faults (procedure TEXT PRIMARY KEY, remaining INTEGER NOT NULL,"
    " code INTEGER NOT NULL, text TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS grants (user TEXT NOT NULL, time REAL NOT NULL)",
    "CREATE TABLE IF NOT EXISTS sequences (name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS journal (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time REAL NOT NULL, user TEXT NOT NULL, procedure TEXT NOT NULL, animal INTEGER NOT NULL,"
    " herd INTEGER NOT NULL, outcome TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS movement_errors (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " time REAL NOT NULL, user TEXT NOT NULL, animal INTEGER NOT NULL, herd INTEGER NOT NULL,"
    " to_herd INTEGER NOT NULL, code INTEGER NOT NULL, text TEXT NOT NULL)",
};

OracleError sqlFailure(const QString &text)
{
    return OracleError(600, QStringLiteral("ORA-00600: internal error code, arguments: [register], [%1]")
                                .arg(text));
}

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(),
                                              salt, iterations, 32);
}

} // namespace

Connection::Connection(const QString &file)
    : m_name(QStringLiteral("tyrmo-register-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_file(file)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(file);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open()) {
        const QString text = m_db.lastError().text();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw sqlFailure(text);
    }
    exec(m_db, QStringLiteral("PRAGMA journal_mode=WAL"));
    exec(m_db, QStringLiteral("PRAGMA synchronous=NORMAL"));
}

Connection::~Connection()
{
    // Statements first: a connection with live queries is not removed cleanly.
    m_statements.clear();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlQuery &Connection::prepared(const QString &sql, std::initializer_list<QVariant> binds)
{
    auto it = m_statements.find(sql);
    if (it == m_statements.end()) {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            throw sqlFailure(q.lastError().text());
        it = m_statements.insert(sql, q);
    }
    QSqlQuery &q = *it;
    int i = 0;
    for (const QVariant &v : binds)
        q.bindValue(i++, v);
    if (!q.exec()) {
        const QString text = q.lastError().text();
        q.finish();
        throw sqlFailure(text);
    }
    return q;
}

Rows Connection::run(const QString &sql, std::initializer_list<QVariant> binds)
{
    return Rows(prepared(sql, binds));
}

void Connection::execute(const QString &sql, std::initializer_list<QVariant> binds)
{
    prepared(sql, binds).finish();
}

QString sideFile(const QString &mainFile)
{
    QString base = mainFile;
    if (base.endsWith(QLatin1String(".db")))
        base.chop(3);
    return base + QStringLiteral(".auto");
}

QSqlQuery exec(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds)
{
    QSqlQuery q(db);
    if (!q.prepare(sql))
        throw sqlFailure(q.lastError().text());
    for (const QVariant &v : binds)
        q.addBindValue(v);
    if (!q.exec())
        throw sqlFailure(q.lastError().text());
    return q;
}

QVariant scalar(const QSqlDatabase &db, const QString &sql, std::initializer_list<QVariant> binds)
{
    QSqlQuery q = exec(db, sql, binds);
    if (q.next())
        return q.value(0);
    return QVariant();
}

void createMainSchema(const QSqlDatabase &db)
{
    for (const char *sql : mainSchema)
        exec(db, QString::fromLatin1(sql));
}

void createSideSchema(const QSqlDatabase &db)
{
    for (const char *sql : sideSchema)
        exec(db, QString::fromLatin1(sql));
}

QString config(const QSqlDatabase &db, const QString &key, const QString &def)
{
    const QVariant v = scalar(db, QStringLiteral("SELECT value FROM config WHERE key = ?"), {key});
    return v.isValid() ? v.toString() : def;
}

void setConfig(const QSqlDatabase &db, const QString &key, const QString &value)
{
    exec(db, QStringLiteral("INSERT OR REPLACE INTO config (key, value) VALUES (?, ?)"), {key, value});
}

QString userKey(const QString &user)
{
    return user.trimmed().toUpper();
}

void storeUser(const QSqlDatabase &db, const QString &user, const QString &password)
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), 4);
    exec(db, QStringLiteral("INSERT OR REPLACE INTO users (name, salt, hash, iterations)"
                            " VALUES (?, ?, ?, ?)"),
         {userKey(user), salt, derive(password, salt, pbkdf2Iterations), pbkdf2Iterations});
}

bool checkPassword(const QSqlDatabase &db, const QString &user, const QString &password)
{
    QSqlQuery q = exec(db, QStringLiteral("SELECT salt, hash, iterations FROM users WHERE name = ?"),
                       {userKey(user)});
    if (!q.next())
        return false;
    const QByteArray expected = q.value(1).toByteArray();
    const QByteArray actual = derive(password, q.value(0).toByteArray(), q.value(2).toInt());
    // Constant-time comparison.
    if (expected.size() != actual.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < expected.size(); ++i)
        diff |= static_cast<unsigned char>(expected[i] ^ actual[i]);
    return diff == 0;
}

} // namespace oracle::embedded::detail
