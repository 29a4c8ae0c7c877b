#include "oracle/embedded/EmbeddedBackend.h"

#include "oracle/BackendFactory.h"

#include "oracle/embedded/LogCheckpointer.h"
#include "oracle/embedded/Procedures.h"
#include "oracle/embedded/Register.h"
#include "xlib/Clock.h"
#include "xlib/Guard.h"

#include <QAbstractEventDispatcher>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>

namespace oracle::embedded {

using namespace detail;

namespace {
void raiseFault(const QSqlDatabase &side, const QString &procedure);

// The sessions of this thread that hold rows of their own not yet committed.
thread_local QList<EmbeddedBackend *> withOwnRows;

// Raised by every change of the delay or the faults made in this process.
std::atomic<quint64> drillsGeneration{1};
constexpr qint64 drillsRecheckMs = 50;

// A batch is committed when the event loop next turns, after the reply of the call that
// filled it is sent; a partial batch 20 ms after its first row. A commit of 16 rows takes
// some 70 us, of 64 rows some 220 us: small batches keep the next request's wait short.
constexpr int ownRowsBatch = 16;
constexpr int ownRowsBatchMs = 20;
// Without a turn of the loop for this many rows, the call commits them itself.
constexpr int ownRowsLimit = 1024;

// "INSERT ... VALUES (?, ?)" for `rows` rows: the values' group repeated. Built once for
// each statement and count.
const QString &rowsInsert(const QString &sql, int rows)
{
    thread_local QHash<QPair<QString, int>, QString> built;
    const QPair<QString, int> key(sql, rows);
    const auto it = std::as_const(built).constFind(key);
    if (it != built.cend())
        return *it;
    QString text = sql;
    const qsizetype values = sql.lastIndexOf(QLatin1String(" VALUES "));
    Q_ASSERT(values > 0);
    const QString group = sql.mid(values + 8);
    for (int i = 1; i < rows; ++i)
        text += QLatin1String(", ") + group;
    return *built.insert(key, text);
}
}

std::unique_ptr<Backend> openEmbeddedBackend(const QString &user, const QString &password,
                                             const QString &database)
{
    const QString file = registerFile(database);
    if (file.isEmpty())
        return nullptr;
    return std::make_unique<EmbeddedBackend>(file, user, password);
}
} // namespace oracle::embedded

namespace oracle {
BackendRegistration embeddedBackendRegistration()
{
    return {BackendKind::Embedded, &embedded::openEmbeddedBackend,
            []() -> std::optional<QStringList> {
                const QString registers = embedded::registerFolder();
                if (!QFileInfo(registers).isDir())
                    return std::nullopt;
                return embedded::registerAliases(registers);
            }};
}
} // namespace oracle

namespace oracle::embedded {

EmbeddedBackend::EmbeddedBackend(const QString &file, const QString &user, const QString &password)
    : m_main(std::make_unique<Connection>(file))
    , m_side(std::make_unique<Connection>(sideFile(file)))
    , m_user(userKey(user))
{
    createSideSchema(m_side->db());
    // Under load a commit that fills the log would copy it back itself, and every request
    // in flight would wait for that: the copies run beside the requests instead.
    m_checkpointer = std::make_unique<LogCheckpointer>(QList<Connection *>{m_main.get(), m_side.get()});
    raiseFault(m_side->db(), QStringLiteral("LOGON"));     // drills: a refused connection
    if (outageActive(m_side->db()))
        throw OracleError(1033, QStringLiteral("ORA-01033: ORACLE initialization or shutdown in progress"));
    if (user.trimmed().isEmpty() || !checkPassword(m_main->db(), user, password))
        throw OracleError(1017, QStringLiteral("ORA-01017: invalid username/password; logon denied"));
    m_databaseName = config(m_main->db(), QStringLiteral("database_name"));
    if (isServiceAccount() || config(m_main->db(), QStringLiteral("require_token"), QStringLiteral("1")) == QLatin1String("0"))
        return;
    // The access control admits a user only shortly after a token exchange for that user.
    const TDateTime now = xlib::Clock::nowValue();
    const QVariant last = scalar(m_side->db(), QStringLiteral("SELECT MAX(time) FROM grants WHERE user = ?"),
                                 {m_user});
    const double age = last.isNull() ? 1e9 : (now - last.toDouble()) * 86400.0;
    if (age < -1.0 || age > 60.0)
        throw OracleError(20001, QStringLiteral(
            "ORA-20001: Logon afvist: ingen gyldig adgangstoken for brugeren %1").arg(m_user));
}

EmbeddedBackend::~EmbeddedBackend()
{
    m_ownRowsTimer.reset();
    tryFlushOwnRows();
    try {
        sync();
    } catch (const OracleError &e) {
        qWarning("Register commits not flushed at logoff: %s", qPrintable(e.text()));
    }
    withOwnRows.removeOne(this);
    if (m_inTransaction)
        QSqlQuery(m_main->db()).exec(QStringLiteral("ROLLBACK"));
}

bool EmbeddedBackend::isServiceAccount() const
{
    return m_user == QLatin1String(serviceAccount);
}

void EmbeddedBackend::beginWrite()
{
    m_wrote = true;
    if (m_inTransaction)
        return;
    m_main->execute(QStringLiteral("BEGIN IMMEDIATE"));
    m_inTransaction = true;
}

void EmbeddedBackend::commit()
{
    if (!m_inTransaction)
        return;
    m_main->execute(QStringLiteral("COMMIT"));
    m_inTransaction = false;
    m_unsynced = m_unsynced || m_wrote;
    m_wrote = false;
}

// Commits are not flushed one by one (synchronous=NORMAL): the station calls this once for
// all the requests it served together, before their replies leave.
void EmbeddedBackend::sync()
{
    if (!m_unsynced)
        return;
    m_main->syncLog();
    m_unsynced = false;
}

void EmbeddedBackend::rollback()
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    m_wrote = false;
    m_main->execute(QStringLiteral("ROLLBACK"));
}

void EmbeddedBackend::insertOnItsOwn(const QString &sql, std::initializer_list<QVariant> binds)
{
    // Made where the rows are written, not where the session was opened: a session logged
    // on again in the background is opened on a thread of its own and used on the loop's.
    if (!m_ownRowsTimer && QAbstractEventDispatcher::instance()) {
        // A commit of the side file per logged call was a fifth of a validation's time.
        m_ownRowsTimer = std::make_unique<QTimer>();
        m_ownRowsTimer->setSingleShot(true);
        QObject::connect(m_ownRowsTimer.get(), &QTimer::timeout, xlib::guarded([this] { tryFlushOwnRows(); }));
    }
    if (m_ownRows.isEmpty())         // listed exactly while it holds rows
        withOwnRows.append(this);
    // Rows of one statement that follow each other go in together, as one insert of several
    // rows: one statement finds the table's end once instead of once a row.
    if (m_ownRows.isEmpty() || m_ownRows.last().rows == ownRowsBatch || m_ownRows.last().sql != sql) {
        m_ownRows.append({sql, 0, {}});
        m_ownRows.last().binds.reserve(qsizetype(binds.size()) * ownRowsBatch);
    }
    OwnRows &last = m_ownRows.last();
    for (const QVariant &v : binds)
        last.binds.append(v);
    ++last.rows;
    ++m_ownRowCount;
    if (!m_ownRowsTimer || m_ownRowsFailed || m_ownRowCount >= ownRowsLimit)
        flushOwnRows();
    else if (m_ownRowCount == ownRowsBatch)
        m_ownRowsTimer->start(0);
    else if (!m_ownRowsTimer->isActive())
        m_ownRowsTimer->start(ownRowsBatchMs);
}

void EmbeddedBackend::flushOwnRows()
{
    if (m_ownRows.isEmpty())
        return;
    // One transaction for the batch; on a failure every row stays for the next try.
    m_side->inTransaction([this] {
        for (const OwnRows &group : std::as_const(m_ownRows))
            m_side->execute(rowsInsert(group.sql, group.rows), group.binds);
    });
    m_ownRows.clear();
    m_ownRowCount = 0;
    m_ownRowsFailed = false;
    if (m_ownRowsTimer)
        m_ownRowsTimer->stop();
    withOwnRows.removeOne(this);
}

void EmbeddedBackend::tryFlushOwnRows() noexcept
{
    try {
        flushOwnRows();
    } catch (const OracleError &e) {
        m_ownRowsFailed = true;
        qWarning("Register rows not committed (kept for the next try): %s", qPrintable(e.text()));
    }
}

void EmbeddedBackend::flushAllOwnRows()
{
    for (EmbeddedBackend *b : QList<EmbeddedBackend *>(withOwnRows))
        b->tryFlushOwnRows();
}

namespace {

// Raises the fault set for this name, counting it down (committed on its own).
void raiseFault(const QSqlDatabase &side, const QString &procedure)
{
    // Read first: most calls have no fault and need no write lock.
    if (!scalar(side, QStringLiteral("SELECT 1 FROM faults WHERE procedure = ? AND remaining > 0"),
                {procedure}).isValid())
        return;
    int code = 0;
    QString text;
    inTransaction(side, [&] {
        QSqlQuery q = exec(side, QStringLiteral("SELECT remaining, code, text FROM faults"
                                                " WHERE procedure = ? AND remaining > 0"), {procedure});
        if (!q.next())
            return;
        code = q.value(1).toInt();
        text = q.value(2).toString();
        exec(side, QStringLiteral("UPDATE faults SET remaining = remaining - 1 WHERE procedure = ?"),
             {procedure});
    });
    if (!text.isEmpty())
        throw OracleError(code, text);
}

} // namespace

void EmbeddedBackend::drillsChanged()
{
    ++drillsGeneration;
}

namespace {

qint64 wallClockMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch()).count();
}

OracleError timedOut()
{
    return OracleError(OracleError::CallTimedOut, QStringLiteral("ORA-03156: OCI call timed out"));
}

} // namespace

bool EmbeddedBackend::outageActive(const QSqlDatabase &side)
{
    const qint64 until = scalar(side, QStringLiteral("SELECT value FROM settings WHERE key = 'outage_until'"))
                             .toLongLong();
    return until > 0 && wallClockMs() < until;
}

void EmbeddedBackend::readDrills()
{
    Rows r = m_side->run(QStringLiteral(
        "SELECT (SELECT value FROM settings WHERE key = 'delay_ms'),"
        " EXISTS (SELECT 1 FROM faults WHERE remaining > 0),"
        " (SELECT value FROM settings WHERE key = 'outage_until')"));
    if (r.next()) {
        m_delayMs = r.value(0).toInt();
        m_anyFault = r.value(1).toInt() != 0;
        m_outageUntil = r.value(2).toLongLong();
    }
}

void EmbeddedBackend::waitOutDelay()
{
    // A delay stands for a register that does not answer: it ends when the drill does, or
    // when the call's bound runs out.
    const int bound = callTimeout();
    QElapsedTimer waited;
    waited.start();
    for (bool first = true;; first = false) {
        if (!first)
            readDrills();
        const qint64 so = waited.elapsed();
        if (so >= m_delayMs)
            return;
        if (bound > 0 && so >= bound)
            throw timedOut();
        qint64 step = qMin<qint64>(m_delayMs - so, 50);
        if (bound > 0)
            step = qMin<qint64>(step, bound - so);
        QThread::msleep(ulong(step));
    }
}

void EmbeddedBackend::applyDelayAndFaults(const QString &procedure)
{
    // A connection the outage drill broke stays broken.
    if (m_lost)
        throw OracleError(3114, QStringLiteral("ORA-03114: not connected to ORACLE"));
    // Delay and faults are set by the admin command while a station runs. Without a fault
    // set, what was read is used for 50 ms: a read of the side file was a twentieth of a
    // validation's time. While any fault is set, every call reads them again.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    const quint64 generation = drillsGeneration.load();
    if (m_anyFault || generation != m_drillsGeneration || now - m_drillsReadAt >= drillsRecheckMs) {
        readDrills();
        m_drillsReadAt = now;
        m_drillsGeneration = generation;
    }
    if (m_outageUntil > 0 && wallClockMs() < m_outageUntil) {
        m_lost = true;
        throw OracleError(3113, QStringLiteral("ORA-03113: end-of-file on communication channel"));
    }
    if (m_delayMs > 0)
        waitOutDelay();
    if (m_anyFault)
        raiseFault(m_side->db(), procedure);
}

void EmbeddedBackend::call(const QString &procedure, const CallShape &shape, ParamList &params)
{
    // The services ask for the same few names on every call.
    if (procedure.constData() != m_procedure.constData() && procedure != m_procedure) {
        m_procedure = procedure;
        m_procedureName = procedure.trimmed().toUpper();
        m_procedureMayWrite = mayWrite(m_procedureName);
    }
    const QString name = m_procedureName;
    applyDelayAndFaults(name);
    if (m_inTransaction) {
        runProcedure(*this, name, shape, params);
        return;
    }
    // The call's reads share one transaction: one lock instead of one per statement. A call
    // that may move an animal takes the write lock at once (a read snapshot cannot always be
    // turned into a write); when it ends without a change the lock is given back at once, so
    // only a call that changed the register leaves the session's transaction open.
    if (m_procedureMayWrite) {
        m_main->execute(QStringLiteral("BEGIN IMMEDIATE"));
        m_inTransaction = true;
        m_wrote = false;
        try {
            runProcedure(*this, name, shape, params);
        } catch (...) {
            if (!m_wrote) {
                try {
                    rollback();
                } catch (const OracleError &) {
                    // The call's own error is the one to report.
                }
            }
            throw;
        }
        if (!m_wrote)
            rollback();
        return;
    }
    m_main->execute(QStringLiteral("BEGIN"));
    try {
        runProcedure(*this, name, shape, params);
    } catch (...) {
        try {
            m_main->execute(QStringLiteral("ROLLBACK"));
        } catch (const OracleError &) {
        }
        throw;
    }
    m_main->execute(QStringLiteral("COMMIT"));
}

} // namespace oracle::embedded
