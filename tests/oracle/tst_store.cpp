// The embedded register's statement layer: values in and out, errors, and that finished
// rows hold no snapshot.
#include "Fixture.h"

#include "oracle/embedded/Store.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

using namespace oracle;
using oracle::embedded::detail::Connection;
using oracle::embedded::detail::Rows;

// Each test works on a fresh database file in its own temporary directory: init makes it before
// each test function (and each data row), and cleanup drops it, so no rows carry over between
// tests.
class StoreTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void valuesKeepTheirTypes_data();
    void valuesKeepTheirTypes();
    void sqlFailuresBecomeOracleErrors();
    void finishedRowsHoldNoSnapshot();
    void statementRunInsideItsOwnRows();
    void textsOfOneRunAndRerunWithFewerValues();
    void lockWaitLastsFiveSeconds_data();
    void lockWaitLastsFiveSeconds();

private:
    // Owning the directory means resetting it removes the directory together with the database
    // file inside it.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_file;
};

void StoreTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_file = m_dir->filePath(QStringLiteral("t.db"));
    // This connection lives only until init returns. Column v has no declared type, so SQLite
    // keeps each value in the storage class it was bound with, and typeof(v) reports that class.
    Connection c(m_file);
    c.execute(QStringLiteral("CREATE TABLE t (k INTEGER PRIMARY KEY, v)"));
}

void StoreTest::cleanup()
{
    m_dir.reset();
}

void StoreTest::valuesKeepTheirTypes_data()
{
    QTest::addColumn<QVariant>("in");
    QTest::addColumn<QString>("storedAs");
    QTest::addColumn<QVariant>("out");
    // Integers come back as qlonglong whatever their width going in, and a bool is stored as the
    // integer 1.
    QTest::newRow("int") << QVariant(42) << "integer" << QVariant(qlonglong(42));
    QTest::newRow("bool") << QVariant(true) << "integer" << QVariant(qlonglong(1));
    QTest::newRow("long long") << QVariant(qlonglong(9000000000123LL)) << "integer"
                               << QVariant(qlonglong(9000000000123LL));
    // A date-time keeps every bit (not only the 15 digits of its text).
    QTest::newRow("double") << QVariant(45000.123456789012) << "real" << QVariant(45000.123456789012);
    QTest::newRow("text") << QVariant(QStringLiteral("Øster Bjerregrav æ€")) << "text"
                          << QVariant(QStringLiteral("Øster Bjerregrav æ€"));
    // An empty string is stored as text, while a null QString (next row) is stored as null; typeof
    // is what tells the two apart, since both read back as QStrings that compare equal.
    QTest::newRow("empty text") << QVariant(QString(QLatin1String(""))) << "text" << QVariant(QString());
    QTest::newRow("null text") << QVariant(QString()) << "null" << QVariant();
    QTest::newRow("no value") << QVariant() << "null" << QVariant();
    // The three bytes include a zero and 0xff; all of them must survive as a blob of length 3.
    QTest::newRow("bytes") << QVariant(QByteArray("a\0\xff", 3)) << "blob" << QVariant(QByteArray("a\0\xff", 3));
}

void StoreTest::valuesKeepTheirTypes()
{
    QFETCH(QVariant, in);
    QFETCH(QString, storedAs);
    QFETCH(QVariant, out);
    Connection c(m_file);
    c.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"), {1, in});
    Rows r = c.run(QStringLiteral("SELECT v, typeof(v) FROM t WHERE k = ?"), {1});
    QVERIFY(r.next());
    QCOMPARE(r.value(1).toString(), storedAs);
    const QVariant v = r.value(0);
    // A null column reads back as an invalid QVariant, so type and value are compared only when a
    // value is expected.
    QCOMPARE(v.isValid(), out.isValid());
    if (out.isValid()) {
        QCOMPARE(v.typeId(), out.typeId());
        QCOMPARE(v, out);
    }
    QVERIFY(!r.next());
}

void StoreTest::sqlFailuresBecomeOracleErrors()
{
    Connection c(m_file);
    // SQLite failures surface as OracleError code 600, with SQLite's own message after this
    // prefix.
    const QString prefix = QStringLiteral("ORA-00600: internal error code, arguments: [register], [");
    try {
        c.execute(QStringLiteral("SELECT * FROM nosuch"));
        QFAIL("no error");
    } catch (const OracleError &e) {
        QCOMPARE(e.code(), 600);
        QVERIFY2(e.text().startsWith(prefix) && e.text().contains(QLatin1String("no such table")),
                 qPrintable(e.text()));
    }
    // A failure while stepping leaves the statement ready for the next run.
    const QString insert = QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)");
    c.execute(insert, {1, QStringLiteral("a")});
    try {
        // Key 1 already exists, so the primary key rejects this and SQLite's message names UNIQUE.
        c.execute(insert, {1, QStringLiteral("b")});
        QFAIL("no error");
    } catch (const OracleError &e) {
        QCOMPARE(e.code(), 600);
        QVERIFY2(e.text().contains(QLatin1String("UNIQUE")), qPrintable(e.text()));
    }
    // The same statement text runs again right after the failure; the count of 2 also shows the
    // failed insert added no row.
    c.execute(insert, {2, QStringLiteral("b")});
    Rows r = c.run(QStringLiteral("SELECT count(*) FROM t"));
    QVERIFY(r.next());
    QCOMPARE(r.value(0).toInt(), 2);
}

void StoreTest::finishedRowsHoldNoSnapshot()
{
    Connection reader(m_file);
    Connection writer(m_file);
    for (int k = 1; k <= 3; ++k)
        writer.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"), {k, k});
    {
        // Only the first of three rows read.
        Rows r = reader.run(QStringLiteral("SELECT k FROM t ORDER BY k"));
        QVERIFY(r.next());
        QCOMPARE(r.value(0).toInt(), 1);
    }
    writer.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (4, 4)"));
    // The reader sees the writer's fourth row, so a Rows left partly read keeps no old view of the
    // database.
    Rows count = reader.run(QStringLiteral("SELECT count(*) FROM t"));
    QVERIFY(count.next());
    QCOMPARE(count.value(0).toInt(), 4);
}

void StoreTest::statementRunInsideItsOwnRows()
{
    Connection c(m_file);
    for (int k = 1; k <= 3; ++k)
        c.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (?, ?)"), {k, k * 10});
    const QString sql = QStringLiteral("SELECT k, v FROM t WHERE k >= ? ORDER BY k");
    QStringList seen;
    for (int round = 0; round < 2; ++round) {       // the second round reuses what the first made
        Rows outer = c.run(sql, {2});
        while (outer.next()) {
            // The same SQL runs while outer is still stepping, so each run needs its own
            // statement. Trace: outer k=2 gives inner k>=3, i.e. v=30, so "20:30"; outer k=3 gives
            // inner k>=4, no rows, so "30:".
            Rows inner = c.run(sql, {outer.value(0).toInt() + 1});
            QStringList after;
            while (inner.next())
                after << inner.value(1).toString();
            seen << QStringLiteral("%1:%2").arg(outer.value(1).toString(), after.join(QLatin1Char(',')));
        }
    }
    QCOMPARE(seen, QStringList({"20:30", "30:", "20:30", "30:"}));
}

// Several texts in one run each keep their own bytes (plain, accented, empty); a later run of
// the same statement with fewer values leaves the rest null, not the last run's texts.
void StoreTest::textsOfOneRunAndRerunWithFewerValues()
{
    Connection c(m_file);
    c.execute(QStringLiteral("CREATE TABLE m (a, b, c, d, e)"));
    const QString insert = QStringLiteral("INSERT INTO m (a, b, c, d, e) VALUES (?, ?, ?, ?, ?)");
    c.execute(insert, {QStringLiteral("DEMO"), QStringLiteral("Øster æ€"), QString(QLatin1String("")),
                       7, QStringLiteral("GREEN D00")});
    // Only two values are bound here; c, d and e must come back NULL rather than the first run's
    // texts.
    c.execute(insert, {QStringLiteral("x"), QStringLiteral("yz")});
    // quote() shows text in single quotes, integers bare and nulls as NULL, so each cell's stored
    // type is visible in the text.
    Rows r = c.run(QStringLiteral("SELECT quote(a), quote(b), quote(c), quote(d), quote(e) FROM m ORDER BY rowid"));
    QStringList rows;
    while (r.next()) {
        QStringList row;
        for (int i = 0; i < 5; ++i)
            row << r.text(i);
        rows << row.join(QLatin1Char('|'));
    }
    QCOMPARE(rows, QStringList({QStringLiteral("'DEMO'|'Øster æ€'|''|7|'GREEN D00'"),
                                QStringLiteral("'x'|'yz'|NULL|NULL|NULL")}));
}

namespace {

// The lock wait's sleeps, counted instead of slept; the holder lets go once they reach
// releaseAtUs.
qint64 sleptUs = 0;
// A value of -1 means the holder never lets go.
qint64 releaseAtUs = -1;
// Points at a connection on the running test's stack; the scope guard clears it before that
// connection goes away.
Connection *lockHolder = nullptr;

// Stands in for the lock wait's sleep: it adds up the requested microseconds instead of sleeping.
// Once the total reaches releaseAtUs it commits the holder's transaction, then clears lockHolder
// so the commit happens only once.
void countSleep(int us)
{
    sleptUs += us;
    if (lockHolder && releaseAtUs >= 0 && sleptUs >= releaseAtUs) {
        lockHolder->execute(QStringLiteral("COMMIT"));
        lockHolder = nullptr;
    }
}

} // namespace

void StoreTest::lockWaitLastsFiveSeconds_data()
{
    QTest::addColumn<int>("releaseAfterMs");
    // Another session's commit, or the log copy's restart with its flushes on a slow disk.
    QTest::newRow("released after 4.5 s") << 4500;
    QTest::newRow("never released") << -1;
}

void StoreTest::lockWaitLastsFiveSeconds()
{
    QFETCH(int, releaseAfterMs);
    Connection waiter(m_file);
    Connection holder(m_file);
    // BEGIN IMMEDIATE takes the write lock at once, and the uncommitted insert keeps it held.
    holder.execute(QStringLiteral("BEGIN IMMEDIATE"));
    holder.execute(QStringLiteral("INSERT INTO t (k, v) VALUES (1, 1)"));
    sleptUs = 0;
    // Milliseconds to microseconds: 4500 becomes 4,500,000.
    releaseAtUs = releaseAfterMs < 0 ? -1 : qint64(releaseAfterMs) * 1000;
    lockHolder = &holder;
    oracle::embedded::detail::setLockWaitSleep(countSleep);
    // The guard also runs when a QFAIL returns early, so later tests get the real sleep back and
    // no dangling holder.
    const auto restore = qScopeGuard([] {
        oracle::embedded::detail::setLockWaitSleep(nullptr);
        lockHolder = nullptr;
    });
    const QString insert = QStringLiteral("INSERT INTO t (k, v) VALUES (2, 2)");
    if (releaseAfterMs >= 0) {
        try {
            waiter.execute(insert);
        } catch (const OracleError &e) {
            QFAIL(qPrintable(QStringLiteral("gave up after %1 ms: %2").arg(sleptUs / 1000).arg(e.text())));
        }
        // The insert succeeded only after the counted sleeps reached the release point, that is,
        // after the commit.
        QVERIFY(sleptUs >= releaseAtUs);
        Rows r = waiter.run(QStringLiteral("SELECT count(*) FROM t"));
        QVERIFY(r.next());
        // Two rows: the holder's committed row 1 and the waiter's row 2.
        QCOMPARE(r.value(0).toInt(), 2);
    } else {
        // Bounded: the request gets the register's error, not a hang.
        QVERIFY_THROWS_EXCEPTION(OracleError, waiter.execute(insert));
        // The counted wait lies between 4.9 and 5.0 seconds: it gives up near five seconds and
        // never goes past that.
        QVERIFY2(sleptUs >= 4900 * 1000 && sleptUs <= 5000 * 1000, qPrintable(QString::number(sleptUs)));
        // Rolling back releases the holder's lock and discards its row.
        holder.execute(QStringLiteral("ROLLBACK"));
    }
}

QObject *newStoreTest() { return new StoreTest; }

#include "tst_store.moc"
