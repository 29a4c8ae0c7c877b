#include "oracle/embedded/Store.h"

#include <QAtomicInt>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QStringList>
#include <QSqlDriver>
#include <QFile>
#include <QFileInfo>
#include <QVarLengthArray>

#include <sqlite3.h>
#include <atomic>
#include <dlfcn.h>
#include <cerrno>
#include <unistd.h>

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
    // Read by animal only: stored in their key's order, so a lookup is one search of one
    // tree instead of the key's index and then the table. Registers made before keep theirs.
    "CREATE TABLE IF NOT EXISTS nationalities (animal INTEGER NOT NULL, idx INTEGER NOT NULL,"
    " code INTEGER NOT NULL, name TEXT NOT NULL, PRIMARY KEY (animal, idx)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS warnings (animal INTEGER NOT NULL, slot INTEGER NOT NULL,"
    " kind INTEGER NOT NULL, text TEXT NOT NULL, PRIMARY KEY (animal, slot)) WITHOUT ROWID",
    "CREATE TABLE IF NOT EXISTS movements (id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " animal INTEGER NOT NULL, from_herd INTEGER NOT NULL, to_herd INTEGER NOT NULL,"
    " code TEXT NOT NULL, date REAL NOT NULL, slaughter_date REAL NOT NULL,"
    " receipt INTEGER NOT NULL, mass INTEGER NOT NULL, registered REAL NOT NULL,"
    " user TEXT NOT NULL)",
    // Holds every column an animal's movements are read for, so they come from the index
    // alone: the table's rows of one animal lie far apart, one page each.
    "CREATE INDEX IF NOT EXISTS movements_animal ON movements (animal, date, id, from_herd,"
    " to_herd, receipt, code, slaughter_date)",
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

// A prepared statement of a connection and the bytes bound to it: they are kept until
// the statement is reset, so SQLite can read them in place instead of copying them.
struct Statement {
    QString sql;
    sqlite3_stmt *stmt = nullptr;
    sqlite3 *handle = nullptr;
    bool active = false;        // rows of it are being read
    bool oneOff = false;        // prepared because the cached one was active: finalized after use
    // The bound texts in UTF-8, the register's encoding (SQLite would otherwise convert
    // each itself, a character at a time into memory of its own), and the bound blobs.
    QVarLengthArray<QByteArray, 8> bytes;
    // ASCII texts (nearly all) are copied here instead: one buffer, sized before the first
    // bind so it never moves, kept with its capacity from one run to the next.
    QByteArray ascii;

    OracleError failure() const { return sqlFailure(QString::fromUtf8(sqlite3_errmsg(handle))); }
    void bind(const QVariant *values, qsizetype count);
    int bindText(int pos, const QString &text);
    void reset();
};

namespace {

// Whether the driver's library reaches SQLite through the library linked here: its
// sqlite3_step must resolve to ours. Checked once; every driver comes from the same plugin.
bool driverUsesLinkedSqlite(const QSqlDriver *driver)
{
    static const bool same = [driver] {
        // The driver's class lives in the plugin: its virtual table names the plugin's file.
        const void *vtable = *reinterpret_cast<const void *const *>(driver);
        Dl_info info{};
        if (!dladdr(vtable, &info) || !info.dli_fname)
            return false;
        void *lib = dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD);
        if (!lib)
            return false;
        void *step = dlsym(lib, "sqlite3_step");
        dlclose(lib);
        return step == reinterpret_cast<void *>(&sqlite3_step);
    }();
    return same;
}

// The handle under the Qt driver, checked to be a connection of the SQLite library linked
// here: statements on it run through this library's functions, which would corrupt a
// connection made by another copy of the library.
sqlite3 *handleOf(const QSqlDatabase &db, const QString &file)
{
    const QSqlDriver *driver = db.driver();
    const QVariant v = driver ? driver->handle() : QVariant();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        throw sqlFailure(QStringLiteral("the database driver gives no SQLite handle"));
    sqlite3 *h = *static_cast<sqlite3 *const *>(v.constData());
    if (!h || !driverUsesLinkedSqlite(driver))
        throw sqlFailure(QStringLiteral("the database driver uses another SQLite library"));
    const char *opened = sqlite3_db_filename(h, "main");
    if (!opened || QFileInfo(QFile::decodeName(opened)).canonicalFilePath()
                       != QFileInfo(file).canonicalFilePath())
        throw sqlFailure(QStringLiteral("the SQLite handle is not the connection to %1").arg(file));
    return h;
}

// How a register connection waits for a lock another connection holds: 5 s in all, as
// SQLite's busy timeout, but in short steps for the first 20 ms. The busy timeout's first
// sleep is a whole millisecond and its next ones longer, while the lock is mostly held for
// a few (another session's commit, the log copy's restart with its two flushes): a request
// would sleep past its release.
void sleepMicroseconds(int us)
{
    ::usleep(useconds_t(us));
}

std::atomic<void (*)(int)> lockWaitSleep{sleepMicroseconds};

int waitForLock(void *, int tries)
{
    constexpr int shortTries = 200;                           // 100 us each: 20 ms
    constexpr int longTries = shortTries + (5000 - 20) / 10;  // then 10 ms each
    if (tries >= longTries)
        return 0;
    lockWaitSleep.load()(tries < shortTries ? 100 : 10000);
    return 1;
}

} // namespace

void setLockWaitSleep(void (*sleep)(int microseconds))
{
    lockWaitSleep = sleep ? sleep : sleepMicroseconds;
}

void Statement::bind(const QVariant *values, qsizetype count)
{
    if (!bytes.isEmpty())
        bytes.clear();      // clear() reallocates even an empty list, and most runs leave it empty
    qsizetype textSize = 0;
    for (qsizetype i = 0; i < count; ++i)
        if (values[i].typeId() == QMetaType::QString)
            textSize += static_cast<const QString *>(values[i].constData())->size();
    if (!ascii.isEmpty())
        ascii.resize(0);        // keeps the capacity
    if (textSize > ascii.capacity())
        ascii.reserve(textSize);
    int rc = SQLITE_OK;
    for (int i = 0; i < int(count) && rc == SQLITE_OK; ++i) {
        const QVariant &v = values[i];
        const int pos = i + 1;
        // Null as the Qt driver binds it: no value, or a null text or byte array.
        switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
        case QMetaType::UnknownType:
            rc = sqlite3_bind_null(stmt, pos);
            break;
        case QMetaType::Bool:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Short:
        case QMetaType::UShort:
        case QMetaType::Char:
        case QMetaType::SChar:
        case QMetaType::UChar:
        case QMetaType::Long:
        case QMetaType::ULong:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
            // The types parameters and binds nearly always hold, read without a conversion.
            if (v.typeId() == QMetaType::Int)
                rc = sqlite3_bind_int64(stmt, pos, *static_cast<const int *>(v.constData()));
            else if (v.typeId() == QMetaType::LongLong)
                rc = sqlite3_bind_int64(stmt, pos, *static_cast<const qlonglong *>(v.constData()));
            else
                rc = sqlite3_bind_int64(stmt, pos, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, pos, v.typeId() == QMetaType::Double
                                                    ? *static_cast<const double *>(v.constData())
                                                    : v.toDouble());
            break;
        case QMetaType::QByteArray: {
            const QByteArray &b = *static_cast<const QByteArray *>(v.constData());
            if (b.isNull()) {
                rc = sqlite3_bind_null(stmt, pos);
            } else {
                bytes.append(b);
                rc = sqlite3_bind_blob64(stmt, pos, bytes.last().constData(), sqlite3_uint64(b.size()),
                                         SQLITE_STATIC);
            }
            break;
        }
        case QMetaType::QString: {
            const QString &t = *static_cast<const QString *>(v.constData());
            if (t.isNull())
                rc = sqlite3_bind_null(stmt, pos);
            else
                rc = bindText(pos, t);
            break;
        }
        default:
            // Anything else as its text.
            rc = bindText(pos, v.toString());
            break;
        }
    }
    // Parameters beyond the values given are null, as after a reset that cleared them.
    const int params = sqlite3_bind_parameter_count(stmt);
    for (int pos = int(count) + 1; pos <= params && rc == SQLITE_OK; ++pos)
        rc = sqlite3_bind_null(stmt, pos);
    if (rc != SQLITE_OK)
        throw failure();
}

int Statement::bindText(int pos, const QString &text)
{
    const qsizetype size = text.size();
    if (size == 0)
        return sqlite3_bind_text(stmt, pos, "", 0, SQLITE_STATIC);     // empty, not null
    if (ascii.size() + size <= ascii.capacity() && QtPrivate::isAscii(QStringView(text))) {
        const qsizetype at = ascii.size();
        ascii.resize(at + size);
        char *out = ascii.data() + at;
        const QChar *in = text.constData();
        for (qsizetype i = 0; i < size; ++i)
            out[i] = char(in[i].unicode());
        return sqlite3_bind_text(stmt, pos, out, int(size), SQLITE_STATIC);
    }
    // Kept until the reset, so SQLite reads it in place (the characters stay where they are
    // when the list grows).
    bytes.append(text.toUtf8());
    const QByteArray &utf8 = bytes.last();
    return sqlite3_bind_text(stmt, pos, utf8.constData(), int(utf8.size()), SQLITE_STATIC);
}

void Statement::reset()
{
    // The bindings are left: they point into the bytes freed here, but the next run binds
    // every parameter before its first step.
    sqlite3_reset(stmt);
    if (!bytes.isEmpty())
        bytes.clear();
    if (!ascii.isEmpty())
        ascii.resize(0);
    active = false;
}

Rows::Rows(Statement &s, bool hasRow)
    : m_s(s), m_columns(sqlite3_column_count(s.stmt)), m_hasRow(hasRow)
{
}

Rows::~Rows()
{
    m_s.reset();
    if (m_s.oneOff) {
        sqlite3_finalize(m_s.stmt);
        delete &m_s;
    }
}

bool Rows::next()
{
    if (m_first) {
        m_first = false;
        return m_hasRow;
    }
    if (!m_hasRow)
        return false;
    const int rc = sqlite3_step(m_s.stmt);
    m_hasRow = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw m_s.failure();
    return m_hasRow;
}

QVariant Rows::value(int i) const
{
    if (!m_hasRow || i < 0 || i >= m_columns)
        return QVariant();
    sqlite3_stmt *st = m_s.stmt;
    switch (sqlite3_column_type(st, i)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(st, i)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(st, i));
    case SQLITE_TEXT: {
        const void *text = sqlite3_column_text16(st, i);
        return QVariant(QString(static_cast<const QChar *>(text), sqlite3_column_bytes16(st, i) / 2));
    }
    case SQLITE_BLOB: {
        const void *blob = sqlite3_column_blob(st, i);
        return QVariant(QByteArray(static_cast<const char *>(blob), sqlite3_column_bytes(st, i)));
    }
    default:
        return QVariant();
    }
}

QString Rows::text(int i) const
{
    if (!m_hasRow || i < 0 || i >= m_columns)
        return QString();
    sqlite3_stmt *st = m_s.stmt;
    if (sqlite3_column_type(st, i) != SQLITE_TEXT)
        return value(i).toString();
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, i));
    return QString::fromUtf8(text, sqlite3_column_bytes(st, i));
}

qint64 Rows::integer(int i) const
{
    if (m_hasRow && i >= 0 && i < m_columns
        && sqlite3_column_type(m_s.stmt, i) == SQLITE_INTEGER)
        return sqlite3_column_int64(m_s.stmt, i);
    return value(i).toLongLong();
}

double Rows::real(int i) const
{
    if (m_hasRow && i >= 0 && i < m_columns) {
        const int type = sqlite3_column_type(m_s.stmt, i);
        if (type == SQLITE_FLOAT || type == SQLITE_INTEGER)
            return sqlite3_column_double(m_s.stmt, i);
    }
    return value(i).toDouble();
}

bool Rows::isNull(int i) const
{
    return !m_hasRow || i < 0 || i >= m_columns
        || sqlite3_column_type(m_s.stmt, i) == SQLITE_NULL;
}

// SQLite's process-wide settings, before its first connection: without the memory
// statistics (nothing here reads them) an allocation takes no global lock.
void configureLibrary()
{
    static const bool once = [] {
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
        return true;
    }();
    (void)once;
}

Connection::Connection(const QString &file)
    : m_name(QStringLiteral("tyrmo-register-%1").arg(connectionCounter.fetchAndAddRelaxed(1)))
    , m_file(file)
{
    configureLibrary();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(file);
    if (!m_db.open()) {
        // SQLite says only "unable to open database file": name the file and the system's reason.
        QString text = m_db.lastError().text() + QStringLiteral(": ") + file;
        const QByteArray native = QFile::encodeName(file);
        if (::access(native.constData(), R_OK | W_OK) != 0)
            text += QStringLiteral(": ") + qt_error_string(errno);
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw sqlFailure(text);
    }
    try {
        m_handle = handleOf(m_db, file);
        // On the handle: the driver's statements on this connection wait the same way.
        sqlite3_busy_handler(m_handle, waitForLock, nullptr);
        execute(QStringLiteral("PRAGMA journal_mode=WAL"));
        execute(QStringLiteral("PRAGMA synchronous=NORMAL"));
        // No mapping of the file: through one, every page a statement touches, cached or
        // not, is first looked up in the write-ahead log's index, a search that grows with
        // the log (a third of a movement's instructions). A page in the connection's own
        // cache needs no look-up; a missed page costs one read call.
        execute(QStringLiteral("PRAGMA mmap_size=0"));
        execute(QStringLiteral("PRAGMA cache_size=-8192"));
    } catch (...) {
        finalizeAll();
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
        throw;
    }
}

void Connection::syncLog()
{
    // SQLite's own handle of the log: a flush applies to the file, whoever wrote it. No log
    // opened yet means nothing was written through it.
    sqlite3_file *log = nullptr;
    if (sqlite3_file_control(m_handle, "main", SQLITE_FCNTL_JOURNAL_POINTER, &log) != SQLITE_OK || !log
        || !log->pMethods)
        return;
    const int rc = log->pMethods->xSync(log, SQLITE_SYNC_NORMAL);
    if (rc != SQLITE_OK)
        throw sqlFailure(QStringLiteral("flush of %1-wal: %2").arg(m_file, QString::fromUtf8(sqlite3_errstr(rc))));
}

Connection::~Connection()
{
    // Statements first: SQLite does not close a connection with live statements.
    finalizeAll();
    if (m_db.isOpen())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

void Connection::finalizeAll()
{
    for (Statement *s : std::as_const(m_statements)) {
        sqlite3_finalize(s->stmt);
        delete s;
    }
    m_statements.clear();
    m_bySql.clear();
    m_recent.clear();
}

Statement &Connection::start(const QString &sql, const QVariant *binds, qsizetype count, bool &hasRow)
{
    Statement *s = nullptr;
    int index = m_recent.candidate(sql);
    // A candidate whose text has the same characters is the same text (a literal's copy).
    if (index >= 0) {
        const QString &known = m_statements[index]->sql;
        if ((known.constData() != sql.constData() || known.size() != sql.size()) && known != sql)
            index = -1;
    }
    if (index < 0) {
        index = m_bySql.value(sql, -1);
        if (index >= 0)
            m_recent.remember(sql, index);
    }
    if (index >= 0)
        s = m_statements[index];
    if (!s || s->active) {
        sqlite3_stmt *stmt = nullptr;
        // The characters as they are: utf16() would copy a literal to end it with a null,
        // and the copy kept below would then no longer share the literal's characters.
        if (sqlite3_prepare16_v3(m_handle, sql.constData(), int(sql.size() * 2),
                                 s ? 0 : SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK
            || !stmt) {
            sqlite3_finalize(stmt);
            throw sqlFailure(QString::fromUtf8(sqlite3_errmsg(m_handle)));
        }
        auto fresh = new Statement;
        fresh->sql = sql;
        fresh->stmt = stmt;
        fresh->handle = m_handle;
        // A statement already being read (the same text run again inside) gets a one-off twin.
        fresh->oneOff = s != nullptr;
        if (!s) {
            m_bySql.insert(sql, int(m_statements.size()));
            m_recent.remember(sql, int(m_statements.size()));
            m_statements.append(fresh);
        }
        s = fresh;
    }
    s->active = true;
    try {
        s->bind(binds, count);
        // The first step runs now, so a failure is raised here as the driver did.
        const int rc = sqlite3_step(s->stmt);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            throw s->failure();
        hasRow = rc == SQLITE_ROW;
    } catch (...) {
        s->reset();
        if (s->oneOff) {
            sqlite3_finalize(s->stmt);
            delete s;
        }
        throw;
    }
    return *s;
}

Rows Connection::run(const QString &sql, std::initializer_list<QVariant> binds)
{
    bool hasRow = false;
    Statement &s = start(sql, binds.begin(), qsizetype(binds.size()), hasRow);
    return Rows(s, hasRow);
}

void Connection::execute(const QString &sql, std::initializer_list<QVariant> binds)
{
    execute(sql, binds.begin(), qsizetype(binds.size()));
}

void Connection::execute(const QString &sql, const QList<QVariant> &binds)
{
    execute(sql, binds.constData(), binds.size());
}

void Connection::execute(const QString &sql, const QVariant *binds, qsizetype count)
{
    bool hasRow = false;
    Rows rows(start(sql, binds, count, hasRow), hasRow);
    while (rows.next()) {
    }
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
