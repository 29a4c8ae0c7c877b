// The OCI backend against a fake client library of our own (fakeoci/FakeOci.cpp), which
// records every call and bind and plays back out values and errors.
#include "Fixture.h"
#include "oracle/BackendFactory.h"
#include "oracle/Session.h"
#include "oracle/StatementMonitor.h"
#include <QScopeGuard>
#include "xlib/Clock.h"
#include <functional>
#include <thread>
#include <unistd.h>
#include "oracle/oci/OciBackend.h"
#include "oracle/oci/OciLibrary.h"
#include "register/Omsaet.h"
#include "register/ProcedureNames.h"
#include "register/RegisterServices.h"
#include "register/ValOms.h"
#include "register/Validering.h"
#include "xlib/DateTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLocale>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>

using oracle::Param;
using oracle::ParamList;
using oracle::ParamType;
using oracle::oci::Library;
using oracle::oci::OciBackend;

namespace {

// The fake's controls, from the same loaded library the backend uses.
struct Fake {
    // Each pointer is filled by resolve in initTestCase from the library the backend also uses, so
    // the controls act on the same state as the backend's calls; none may be used before then.
    void (*reset)() = nullptr;
    const char *(*logText)() = nullptr;
    // Sets the value the fake answers for an out parameter by name; a null value makes the answer
    // null.
    void (*setOut)(const char *, const char *) = nullptr;
    // fail makes the named entry point fail with an ORA code and text; failStatus also chooses the
    // return status, which executeErrors sets to -1, 100 or 1.
    void (*fail)(const char *, int, const char *) = nullptr;
    void (*failStatus)(const char *, int, int, const char *) = nullptr;
    int (*liveHandles)() = nullptr;
    // Takes the drill text, one drill per line or separated by semicolons as the tests write it;
    // null clears all drills.
    void (*setDrills)(const char *) = nullptr;
    // Text describing each breach of the library's contract seen so far; empty when there is none.
    const char *(*violations)() = nullptr;
    // Reads one of the fake's named counters, such as "executes", "parses", "cachehits", "breaks",
    // "resets" or "timeouts".
    int (*count)(const char *) = nullptr;

    QStringList log() const
    {
        // The fake's log is one record per line; empty lines are dropped.
        return QString::fromUtf8(logText()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList lines(const QString &prefix) const
    {
        // Keeps only the records that start with prefix; "in :" selects the per-bind input
        // records, for example.
        QStringList out;
        for (const QString &l : log())
            if (l.startsWith(prefix))
                out << l;
        return out;
    }
    // The temporary UTF-8 bytes live until the end of this full expression, so the pointer is
    // valid for the whole setOut call.
    void out(const char *name, const QString &value) { setOut(name, value.toUtf8().constData()); }
    void outNull(const char *name) { setOut(name, nullptr); }
};

template <typename T>
void resolve(void *handle, const char *name, T &fn)
{
    // Looks the symbol up by name and casts it to the pointer's type; a missing symbol fails with
    // the symbol's name as message.
    fn = reinterpret_cast<T>(dlsym(handle, name));
    QVERIFY2(fn, name);
}

// The data type code the backend must pass to OCIBindByName for each ParamType, as it appears in
// the fake's bind log; -1 is reached only for a value outside the switch.
int expectedType(ParamType t)
{
    switch (t) {
    case ParamType::Integer: return 3;
    case ParamType::Float: return 22;
    case ParamType::DateTime: return 12;
    case ParamType::String: return 1;
    }
    return -1;
}

// The bind buffer size expected per type; the 4000 for strings is the byte limit longAndDanishText
// tests, where 2000 two-byte characters fit and one byte more is refused.
int expectedSize(ParamType t)
{
    switch (t) {
    case ParamType::Integer: return 4;
    case ParamType::Float: return 8;
    case ParamType::DateTime: return 7;
    case ParamType::String: return 4000;
    }
    return -1;
}

} // namespace

// Loads the fake client library once, registers an OciBackend factory for the Client kind, and
// checks after every test that no contract breach was recorded.
class TstOci : public QObject {
    Q_OBJECT

    std::shared_ptr<Library> m_lib;
    Fake m_fake;
    QTemporaryDir m_registers;   // no embedded register: every alias goes to the client
    std::unique_ptr<oracle::Session> m_session;

    // Makes a fresh Session and only then logs on; any earlier session is destroyed when the new
    // one is assigned.
    oracle::Session &logon(const QString &user = QStringLiteral("SLAGTERI"),
                           const QString &password = QStringLiteral("hemmeligt"),
                           const QString &alias = QStringLiteral("PROD"))
    {
        m_session = std::make_unique<oracle::Session>();
        m_session->logon(user, password, alias);
        return *m_session;
    }

    // One call over a fresh session; returns the call object for read-back.
    oracle::Call call(const QString &procedure, const ParamList &params)
    {
        // Logs on only when there is no connected session, so consecutive calls in one test share
        // a session and its statement cache.
        if (!m_session || !m_session->connected())
            logon();
        // The returned Call points at m_session, so it is usable only until the next logon or
        // reset.
        oracle::Call c(m_session.get());
        c.execute(procedure, params);
        return c;
    }

    // The executing stand-in: DEMO_OCI in a tnsnames.ora names the service DEMO, which the
    // stand-in finds in the demo register's folder.
    struct Executing {
        fixture::DemoRegister demo;
        QTemporaryDir tns;
        QTemporaryDir registers;    // the station's own register folder: empty
        Executing()
        {
            QFile f(tns.filePath(QStringLiteral("tnsnames.ora")));
            // When the file cannot be written there is no tnsnames.ora, and logons to DEMO_OCI
            // fail later instead of here.
            if (f.open(QIODevice::WriteOnly))
                f.write("# the stand-in's register\nDEMO_OCI =\n  (DESCRIPTION =\n    (ADDRESS = (PROTOCOL = TCP)"
                        "(HOST = 127.0.0.1)(PORT = 1521))\n    (CONNECT_DATA = (SERVICE_NAME = DEMO)))\n");
            qputenv("FAKEOCI_REGISTER_DIR", demo.folder().toUtf8());
            qputenv("TNS_ADMIN", tns.path().toUtf8());
        }
        // DemoRegister's constructor pointed TYRMO_REGISTER_DIR at its own folder; moving it to
        // the empty folder here keeps DEMO_OCI from being served by the embedded register, so the
        // session must go through the client library.
        std::unique_ptr<oracle::Session> session(const QString &alias = QStringLiteral("DEMO_OCI"))
        {
            demo.reg().grantLogon(QStringLiteral("demo"));
            // The station's register folder holds no DEMO_OCI: the client library serves it.
            qputenv("TYRMO_REGISTER_DIR", registers.path().toUtf8());
            auto s = std::make_unique<oracle::Session>();
            s->logon(QStringLiteral("demo"), QStringLiteral("demo1234"), alias);
            return s;
        }
    };

    // The ORA number of what the step raised; 0 when it succeeded.
    static int codeOf(const std::function<void()> &step, QString *text = nullptr)
    {
        try {
            step();
        } catch (const oracle::OracleError &e) {
            if (text)
                *text = e.text();
            // An Oracle error without a code is returned as -1 so it cannot be mistaken for the 0
            // of success; other exceptions such as ClientError pass through uncaught.
            return e.code() ? e.code() : -1;
        }
        return 0;
    }

private slots:
    // Runs once before all tests; missingLibraryNamed calls it again to put the test's own factory
    // back.
    void initTestCase()
    {
        qputenv("TYRMO_REGISTER_DIR", m_registers.path().toUtf8());
        QVERIFY(QFile::exists(QStringLiteral(FAKE_OCI_LIB)));
        m_lib = Library::open(QStringLiteral(FAKE_OCI_LIB));
        // RTLD_NOLOAD returns a handle only if the library is already loaded, so the controls come
        // from the copy Library::open loaded and no second copy with separate state is made.
        void *h = dlopen(FAKE_OCI_LIB, RTLD_NOW | RTLD_NOLOAD);
        QVERIFY(h);
        resolve(h, "fakeoci_reset", m_fake.reset);
        resolve(h, "fakeoci_log", m_fake.logText);
        resolve(h, "fakeoci_set_out", m_fake.setOut);
        resolve(h, "fakeoci_fail", m_fake.fail);
        resolve(h, "fakeoci_fail_status", m_fake.failStatus);
        resolve(h, "fakeoci_live_handles", m_fake.liveHandles);
        resolve(h, "fakeoci_set_drills", m_fake.setDrills);
        resolve(h, "fakeoci_violations", m_fake.violations);
        resolve(h, "fakeoci_count", m_fake.count);
        // Drops only the extra reference taken by dlopen; the library stays loaded through m_lib.
        dlclose(h);
        auto lib = m_lib;
        // Every logon through the Client kind builds an OciBackend on the same loaded library, so
        // the fake's log and controls see its calls.
        oracle::registerBackend({oracle::BackendKind::Client,
                                 [lib](const QString &u, const QString &p, const QString &d) {
                                     return std::make_unique<OciBackend>(lib, u, p, d);
                                 },
                                 {}});
    }

    // Clears the log, out values, failures and drills a previous test may have left.
    void init()
    {
        m_session.reset();
        m_fake.reset();
        m_fake.setDrills(nullptr);
    }

    // Puts back the environment tests change, then fails the test if the backend broke the
    // library's contract at any point during it.
    void cleanup()
    {
        m_session.reset();
        m_fake.setDrills(nullptr);
        qunsetenv("FAKEOCI_REGISTER_DIR");
        qunsetenv("TNS_ADMIN");
        // Executing and DemoRegister point the register folder elsewhere; restoring it keeps later
        // tests' aliases going to the client.
        qputenv("TYRMO_REGISTER_DIR", m_registers.path().toUtf8());
        // Whatever a test did, the backend kept the library's contract.
        QCOMPARE(QString::fromUtf8(m_fake.violations()), QString());
    }

    void cleanupTestCase()
    {
        m_session.reset();
        // An empty factory takes the test's registration out, so no factory holding m_lib stays
        // behind.
        oracle::registerBackend({oracle::BackendKind::Client, {}, {}});
    }

    // --- loading the library ---

    void missingLibraryNamed()
    {
        // The variable names a library that does not exist; installOciBackend replaces the test's
        // factory with the real one, and the error is expected by the time of the logon.
        qputenv("TYRMO_OCI_LIB", "/nonexistent/oracle/libclntsh.so");
        try {
            oracle::oci::installOciBackend();
            oracle::Session s;
            s.logon(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("SOMEALIAS"));
            QFAIL("logon without a client library succeeded");
        } catch (const oracle::ClientError &e) {
            // The message must name both the path and the variable and fit on one line.
            QVERIFY2(e.text().contains(QLatin1String("/nonexistent/oracle/libclntsh.so"))
                         && e.text().contains(QLatin1String("TYRMO_OCI_LIB"))
                         && !e.text().contains(QLatin1Char('\n')),
                     qPrintable(e.text()));
        }
        qunsetenv("TYRMO_OCI_LIB");
        // installOciBackend replaced the test's factory; running initTestCase again restores it
        // and resolves the controls anew.
        initTestCase();   // the test's own factory again
    }

    void missingLibrarySearched()
    {
        QTemporaryDir empty;
        // The environment is saved so it can be restored before any check, since a failing check
        // returns from the test at once.
        const QByteArray ld = qgetenv("LD_LIBRARY_PATH"), home = qgetenv("ORACLE_HOME");
        qunsetenv("TYRMO_OCI_LIB");
        // Both search places are subfolders that do not exist, so only the system library paths
        // can still supply a library.
        qputenv("LD_LIBRARY_PATH", empty.filePath(QStringLiteral("a")).toUtf8());
        qputenv("ORACLE_HOME", empty.filePath(QStringLiteral("home")).toUtf8());
        QString text;
        try {
            Library::find();
        } catch (const oracle::ClientError &e) {
            text = e.text();
        }
        qputenv("LD_LIBRARY_PATH", ld);
        if (home.isEmpty())
            qunsetenv("ORACLE_HOME");
        else
            qputenv("ORACLE_HOME", home);
        // No exception means Library::find found a library on the system paths, and the message
        // cannot be checked here.
        if (text.isEmpty())
            QSKIP("this machine has an Oracle client in its system library paths");
        // The message must list every place searched: the variable's name, the LD_LIBRARY_PATH
        // folder, $ORACLE_HOME/lib and the system paths.
        for (const QString &part : {QStringLiteral("TYRMO_OCI_LIB"), empty.filePath(QStringLiteral("a")),
                                    empty.filePath(QStringLiteral("home")) + QStringLiteral("/lib"),
                                    QStringLiteral("system library paths")})
            QVERIFY2(text.contains(part), qPrintable(text));
    }

    void searchOrder()
    {
        // A copy under LD_LIBRARY_PATH wins over one under $ORACLE_HOME/lib.
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("ld"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("home/lib"))));
        const QString inLd = dir.filePath(QStringLiteral("ld/libclntsh.so"));
        const QString inHome = dir.filePath(QStringLiteral("home/lib/libclntsh.so"));
        // At first only the copy under $ORACLE_HOME/lib exists, so find must return that one.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_OCI_LIB), inHome));
        const QByteArray ld = qgetenv("LD_LIBRARY_PATH"), home = qgetenv("ORACLE_HOME");
        qputenv("ORACLE_HOME", dir.filePath(QStringLiteral("home")).toUtf8());
        qputenv("LD_LIBRARY_PATH", dir.filePath(QStringLiteral("ld")).toUtf8());
        const QString first = Library::find()->path();
        // With a second copy under LD_LIBRARY_PATH, the next find must prefer it.
        QVERIFY(QFile::copy(QStringLiteral(FAKE_OCI_LIB), inLd));
        const QString second = Library::find()->path();
        // Restored before the comparisons so a failing check cannot leave the paths changed.
        qputenv("LD_LIBRARY_PATH", ld);
        if (home.isEmpty())
            qunsetenv("ORACLE_HOME");
        else
            qputenv("ORACLE_HOME", home);
        QCOMPARE(first, inHome);
        QCOMPARE(second, inLd);
    }

    void missingSymbol()
    {
        try {
            // FAKE_OCI_LIB_INCOMPLETE lacks one entry point; open must fail at once, naming the
            // missing symbol and the file.
            Library::open(QStringLiteral(FAKE_OCI_LIB_INCOMPLETE));
            QFAIL("a library without OCITransRollback was accepted");
        } catch (const oracle::ClientError &e) {
            QVERIFY2(e.text().contains(QLatin1String("OCITransRollback"))
                         && e.text().contains(QLatin1String(FAKE_OCI_LIB_INCOMPLETE)),
                     qPrintable(e.text()));
        }
    }

    // --- logon, logoff, re-establish ---

    void logonAndLogoff()
    {
        oracle::Session s;
        QSignalSpy after(&s, &oracle::Session::afterLogOn);
        s.logon(QStringLiteral("SLAGTERI"), QStringLiteral("Grøn1"), QStringLiteral("PROD"));
        QVERIFY(s.connected());
        QCOMPARE(after.count(), 1);
        // The whole log is compared, so any extra client call made during logon breaks this test.
        QCOMPARE(m_fake.log(), (QStringList{
            QStringLiteral("OCIEnvNlsCreate mode=1 charset=873 ncharset=873"),
            QStringLiteral("OCIHandleAlloc type=2"),
            QStringLiteral("OCILogon2 user=SLAGTERI password=Grøn1 db=PROD mode=4")}));
        s.logoff();
        QVERIFY(!s.connected());
        QCOMPARE(m_fake.lines(QStringLiteral("OCILogoff")).size(), 1);
        // Logoff must free every handle the logon allocated.
        QCOMPARE(m_fake.liveHandles(), 0);
    }

    void logonRefused()
    {
        // Makes the next OCILogon2 fail with this code and text.
        m_fake.fail("OCILogon2", 1017, "ORA-01017: invalid username/password; logon denied");
        oracle::Session s;
        QSignalSpy after(&s, &oracle::Session::afterLogOn);
        try {
            s.logon(QStringLiteral("SLAGTERI"), QStringLiteral("forkert"), QStringLiteral("PROD"));
            QFAIL("a refused logon succeeded");
        } catch (const oracle::OracleError &e) {
            QCOMPARE(e.code(), 1017);
            QCOMPARE(e.text(), QStringLiteral("ORA-01017: invalid username/password; logon denied"));
        }
        QVERIFY(!s.connected());
        QCOMPARE(after.count(), 0);
        // The environment and error handle allocated before the refused logon must be freed too.
        QCOMPARE(m_fake.liveHandles(), 0);
    }

    void reestablishAfterLostConnection()
    {
        oracle::Session &s = logon();
        QSignalSpy after(&s, &oracle::Session::afterLogOn);
        // One call first, so the old session has a statement in use when it is replaced.
        call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), {{QStringLiteral("pBesNr"), ParamType::Integer, 1}});
        // The server is gone: the logoff of the old session fails, the new one starts anyway.
        m_fake.fail("OCILogoff", 3113, "ORA-03113: end-of-file on communication channel");
        s.logon();
        QVERIFY(s.connected());
        // The spy was attached after the first logon, so 1 counts only this re-logon.
        QCOMPARE(after.count(), 1);
        QCOMPARE(m_fake.lines(QStringLiteral("OCILogon2")).size(), 2);
        QCOMPARE(m_fake.liveHandles(), 3);   // environment, error handle, session
        s.logoff();
        QCOMPARE(m_fake.liveHandles(), 0);
    }

    void aliasResolution()
    {
        // An alias with an embedded register file stays embedded; any other goes to the client.
        {
            // DemoRegister points the register folder at one holding the demo register, so its
            // alias is served embedded and no OCILogon2 appears.
            fixture::DemoRegister demo;
            auto embedded = demo.demoSession();
            QVERIFY(embedded->connected());
            QVERIFY(m_fake.lines(QStringLiteral("OCILogon2")).isEmpty());
            // OVOPROD has no register file in that folder, so it goes to the client.
            logon(QStringLiteral("SLAGTERI"), QStringLiteral("x"), QStringLiteral("OVOPROD"));
            QCOMPARE(m_fake.lines(QStringLiteral("OCILogon2")),
                     QStringList{QStringLiteral("OCILogon2 user=SLAGTERI password=x db=OVOPROD mode=4")});
        }
        // DemoRegister changed the register folder; restoring it keeps later tests' aliases going
        // to the client.
        qputenv("TYRMO_REGISTER_DIR", m_registers.path().toUtf8());
    }

    // --- the statement ---

    void blockText()
    {
        // The block names each parameter in list order with "name => :name"; a null input is bound
        // like any other, and the block is prepared once and executed once.
        call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"),
             {{QStringLiteral("pMvodyrnr"), ParamType::Float, 1234500678.0},
              {QStringLiteral("pBesNr"), ParamType::Integer, 12345},
              {QStringLiteral("pFarveKode"), ParamType::String, oracle::ParamValue()}});
        const QStringList prepared = m_fake.lines(QStringLiteral("OCIStmtPrepare2"));
        QCOMPARE(prepared.size(), 1);
        QCOMPARE(prepared[0], QStringLiteral(
            "OCIStmtPrepare2 parsed language=1 mode=0 key= text=BEGIN S4720.K_OVOSLAGTNING_2.TEST("
            "pMvodyrnr => :pMvodyrnr, pBesNr => :pBesNr, pFarveKode => :pFarveKode); END;"));
        QCOMPARE(m_fake.lines(QStringLiteral("OCIStmtExecute")),
                 QStringList{QStringLiteral("OCIStmtExecute iters=1 rowoff=0 mode=0")});
    }

    // Rows with a procedure or parameter name that is not a plain identifier: a second statement,
    // an empty name, a space, an arrow and a quote.
    void namesThatAreNotIdentifiers_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<QString>("parameter");
        QTest::newRow("statement in procedure") << "S4720.X; DELETE FROM T" << "pA";
        QTest::newRow("empty procedure") << "" << "pA";
        QTest::newRow("space in parameter") << "S4720.P.X" << "p A";
        QTest::newRow("arrow in parameter") << "S4720.P.X" << "pA=>1,pB";
        QTest::newRow("quote in parameter") << "S4720.P.X" << "pA'";
    }
    void namesThatAreNotIdentifiers()
    {
        QFETCH(QString, procedure);
        QFETCH(QString, parameter);
        QVERIFY_THROWS_EXCEPTION(oracle::ClientError,
                                 call(procedure, {{parameter, ParamType::Integer, 1}}));
        // The refusal comes before anything is prepared, so no such text ever reaches the server.
        QVERIFY(m_fake.lines(QStringLiteral("OCIStmtPrepare2")).isEmpty());
    }

    void serviceBinds_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<ParamList>("params");
        QTest::addColumn<int>("count");
        // The services are set up before the parameter builders are used; the counts are the sizes
        // the builders must produce, checked in the test against params.size().
        reg::initRegisterServices();
        QTest::newRow("TEST") << QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST")
                              << reg::Validering::testParams(12345, 1, 1234500678.0, 1, 0, 0, 45000.5) << 52;
        QTest::newRow("OMSAET") << QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET")
                                << reg::Omsaet::omsaetParams(12345, 0, 54321, 1234500678.0, 45000.0, 0, 1,
                                                             QStringLiteral("INS"))
                                << 11;
        QTest::newRow("VALOMS") << QStringLiteral("S4720.K_OVOSLAGTNING_2.VALOMS")
                                << reg::ValOms::valOmsParams(12345, 1, 1234500678.0, 54321, 0, 45000.0, 0, 1,
                                                             1, 0, 0, 45000.25)
                                << 61;
    }
    void serviceBinds()
    {
        QFETCH(QString, procedure);
        QFETCH(ParamList, params);
        QFETCH(int, count);
        // Guards the expected counts: the builder must give exactly this many parameters.
        QCOMPARE(params.size(), count);
        call(procedure, params);
        const QStringList binds = m_fake.lines(QStringLiteral("OCIBindByName"));
        QCOMPARE(binds.size(), count);
        // One bind per parameter, in list order, each with an indicator; only strings carry a
        // length, shown as alen=yes.
        for (int i = 0; i < count; ++i) {
            const Param &p = params[i];
            QCOMPARE(binds[i], QStringLiteral("OCIBindByName name=:%1 dty=%2 size=%3 ind=yes alen=%4 maxarr=0 mode=0")
                                   .arg(p.name).arg(expectedType(p.type)).arg(expectedSize(p.type))
                                   .arg(p.type == ParamType::String ? "yes" : "no"));
        }
        // Every parameter is also bound as an input, out parameters included, one "in :" record
        // each.
        QCOMPARE(m_fake.lines(QStringLiteral("in :")).size(), count);
    }

    void validationOverOci()
    {
        // The real service over the client: out values land in the result.
        logon();
        // Binds the register services to the test's session, so Valider goes through the OCI
        // backend.
        reg::initRegisterServices();
        reg::bindRegisterServices(m_session.get());
        // Out values are set as text; pSlagteri's "4711" must arrive as the integer 4711 and
        // pFoedDato's text as the encoded date.
        m_fake.out("pFarveKode", QStringLiteral("GRØN"));
        m_fake.out("pSlagteri", QStringLiteral("4711"));
        m_fake.out("pPraksisNavn", QStringLiteral("Dyrlægerne i Ærøskøbing"));
        m_fake.out("pFoedDato", QStringLiteral("2021-04-01 00:00:00"));
        reg::ValideringsResultat r;
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("GRØN"));
        QCOMPARE(r.Slagteri, 4711);
        QCOMPARE(r.PraksisNavn, QStringLiteral("Dyrlægerne i Ærøskøbing"));
        QCOMPARE(r.FoedDato, xlib::encodeDate(2021, 4, 1));

        // The register finds no data: the backup procedure answers.
        m_fake.reset();
        // The first execute answers no data; the second prepared statement is the backup
        // procedure, and its out value is the one used.
        m_fake.failStatus("OCIStmtExecute", 100, 1403, "ORA-01403: no data found");
        m_fake.out("pFarveKode", QStringLiteral("GUL"));
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("GUL"));
        const QStringList prepared = m_fake.lines(QStringLiteral("OCIStmtPrepare2"));
        QCOMPARE(prepared.size(), 2);
        QVERIFY2(prepared[1].contains(QLatin1String("S4720.K_OVOSLAGTNING_BU_2.TEST(")), qPrintable(prepared[1]));
        // Takes the services' session away again so later tests start unbound.
        reg::bindRegisterServices(nullptr);
    }

    void nullsBothWays()
    {
        // pSvar is sent as null but answered "ja"; pVaek is sent as 5 but answered null.
        m_fake.out("pSvar", QStringLiteral("ja"));
        m_fake.outNull("pVaek");
        oracle::Call c = call(QStringLiteral("S4720.P.X"),
                              {{QStringLiteral("pIngen"), ParamType::Integer, oracle::ParamValue()},
                               {QStringLiteral("pSvar"), ParamType::String, oracle::ParamValue()},
                               {QStringLiteral("pVaek"), ParamType::Integer, 5},
                               {QStringLiteral("pTom"), ParamType::String, QString()},
                               {QStringLiteral("pTal"), ParamType::Float, 0.0}});
        // A null value and an empty string are both sent with indicator -1, while 5 and 0.0 go
        // with indicator 0, so a zero is never sent as null.
        QCOMPARE(m_fake.lines(QStringLiteral("in :")),
                 (QStringList{QStringLiteral("in :pIngen ind=-1"), QStringLiteral("in :pSvar ind=-1"),
                              QStringLiteral("in :pVaek ind=0 value=5"), QStringLiteral("in :pTom ind=-1"),
                              QStringLiteral("in :pTal ind=0 value=0")}));
        QVERIFY(c.isNull(QStringLiteral("PINGEN")));
        QCOMPARE(c.asString(QStringLiteral("psvar")), QStringLiteral("ja"));
        QVERIFY(c.isNull(QStringLiteral("pVaek")));
        // A null answer reads as 0 even though 5 was sent in.
        QCOMPARE(c.asInteger(QStringLiteral("pVaek")), 0);
        QVERIFY(!c.isNull(QStringLiteral("pTal")));
    }

    // Values are days from 1899-12-30 with the time of day as fraction: 0.5 is noon on the epoch
    // day, and -1.5 is noon on the day before, so the fraction counts forward from midnight even
    // for negative values.
    void dates_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");      // as the client sees it
        QTest::addColumn<bool>("nullBack");     // the register answers a null
        QTest::newRow("ordinary") << xlib::encodeDateTime(QDate(2024, 2, 29), QTime(23, 59, 59))
                                  << "2024-02-29 23:59:59" << false;
        QTest::newRow("before 1900") << xlib::encodeDateTime(QDate(1850, 6, 15), QTime(6, 30, 0))
                                     << "1850-06-15 06:30:00" << false;
        QTest::newRow("day before the epoch, noon") << -1.5 << "1899-12-29 12:00:00" << false;
        QTest::newRow("epoch noon") << 0.5 << "1899-12-30 12:00:00" << false;
        QTest::newRow("year 2000") << xlib::encodeDate(2000, 1, 1) << "2000-01-01 00:00:00" << false;
        // 0 is a date like any other, not a null.
        QTest::newRow("zero") << 0.0 << "1899-12-30 00:00:00" << false;
        QTest::newRow("null answered") << xlib::encodeDate(2000, 1, 1) << "2000-01-01 00:00:00" << true;
    }
    void dates()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QFETCH(bool, nullBack);
        if (nullBack)
            m_fake.outNull("pD");
        else
            m_fake.out("pD", text);
        oracle::Call c = call(QStringLiteral("S4720.P.X"), {{QStringLiteral("pD"), ParamType::DateTime, value}});
        // The input goes out as the row's date text, and the read-back is either the value sent or
        // 0 when the fake answers null.
        QCOMPARE(m_fake.lines(QStringLiteral("in :")), QStringList{QStringLiteral("in :pD ind=0 value=") + text});
        QCOMPARE(c.isNull(QStringLiteral("pD")), nullBack);
        QCOMPARE(c.asDateTime(QStringLiteral("pD")), nullBack ? 0.0 : value);
    }

    void longAndDanishText()
    {
        // The two-byte character makes the text exactly 4000 bytes, the string bind size, and both
        // directions must carry it whole.
        const QString full = QString(2000, QChar(0x00F8));   // "ø" is two bytes: 4000 in all
        const QString danish = QStringLiteral("Æblegård på Øster Ålum");
        m_fake.out("pLang", full);
        m_fake.out("pDansk", danish);
        oracle::Call c = call(QStringLiteral("S4720.P.X"),
                              {{QStringLiteral("pLang"), ParamType::String, full},
                               {QStringLiteral("pDansk"), ParamType::String, QStringLiteral("Søren Ærø")}});
        const QStringList in = m_fake.lines(QStringLiteral("in :"));
        QCOMPARE(in.size(), 2);
        QCOMPARE(in[0], QStringLiteral("in :pLang ind=0 value=") + full);
        // Danish letters must arrive in the same form in the input record and come back unchanged
        // in the out value.
        QCOMPARE(in[1], QStringLiteral("in :pDansk ind=0 value=Søren Ærø"));
        QCOMPARE(c.asString(QStringLiteral("pLang")), full);
        QCOMPARE(c.asString(QStringLiteral("pDansk")), danish);

        // One byte more is refused before anything reaches the server, not cut short.
        m_fake.reset();
        // The 4001st byte gets a ClientError before the statement is executed.
        QVERIFY_THROWS_EXCEPTION(oracle::ClientError,
                                 call(QStringLiteral("S4720.P.X"),
                                      {{QStringLiteral("pLang"), ParamType::String, full + QLatin1Char('x')}}));
        QVERIFY(m_fake.lines(QStringLiteral("OCIStmtExecute")).isEmpty());
    }

    void executeErrors_data()
    {
        // -1 stands for failure, 100 for no data and 1 for success with information, as the rows
        // name them.
        QTest::addColumn<int>("status");   // the client's return value
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("application error") << -1 << 20001 << "ORA-20001: Dyret findes ikke i registret";
        // A message over two lines must reach OracleError::text whole, newline included.
        QTest::newRow("two lines") << -1 << 6550
            << "ORA-06550: line 1, column 7:\nPLS-00306: wrong number or types of arguments in call to 'TEST'";
        QTest::newRow("Danish letters") << -1 << 20002 << "ORA-20002: Besætning 12345 er spærret";
        // NO_DATA_FOUND raised in the procedure: a database error like any other.
        QTest::newRow("no data found") << 100 << 1403 << "ORA-01403: no data found";
        // A warning only: the call succeeded and its out values count.
        QTest::newRow("success with info") << 1 << 24344 << "ORA-24344: success with compilation error";
    }
    void executeErrors()
    {
        QFETCH(int, status);
        QFETCH(int, code);
        QFETCH(QString, message);
        logon();
        // The handle count after logon is the baseline for the count after the call.
        const int handles = m_fake.liveHandles();
        // Only the execute is made to fail, with the row's status, code and message.
        m_fake.failStatus("OCIStmtExecute", status, code, message.toUtf8().constData());
        m_fake.out("pBesNr", QStringLiteral("7"));
        try {
            const oracle::Call c = call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"),
                                        {{QStringLiteral("pBesNr"), ParamType::Integer, 1}});
            // Getting here is right only for status 1, where the call succeeded and the out value
            // 7 counts.
            QVERIFY2(status == 1, "the failed call succeeded");
            QCOMPARE(c.asInteger(QStringLiteral("pBesNr")), 7);
        } catch (const oracle::OracleError &e) {
            QVERIFY2(status != 1, qPrintable(e.text()));
            QCOMPARE(e.code(), code);
            QCOMPARE(e.text(), message);
        }
        // The statement went back to the cache; nothing is left open.
        QCOMPARE(m_fake.lines(QStringLiteral("OCIStmtRelease")).size(), 1);
        QCOMPARE(m_fake.liveHandles(), handles + 1);
        // An error from the procedure does not take the session down.
        QVERIFY(m_session->connected());
    }

    void commitAndRollback()
    {
        logon();
        // Clears the logon's records, so the log holds the two transaction calls only.
        m_fake.reset();
        m_session->commit();
        m_session->rollback();
        QCOMPARE(m_fake.log(), (QStringList{QStringLiteral("OCITransCommit flags=0"),
                                            QStringLiteral("OCITransRollback flags=0")}));
        // Makes the next commit fail; its code must reach the caller as an OracleError.
        m_fake.fail("OCITransCommit", 2091, "ORA-02091: transaction rolled back");
        try {
            m_session->commit();
            QFAIL("a failed commit succeeded");
        } catch (const oracle::OracleError &e) {
            QCOMPARE(e.code(), 2091);
        }
    }

    void statementReuse()
    {
        const ParamList params = reg::Validering::testParams(12345, 1, 1234500678.0, 1, 0, 0, 45000.5);
        call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), params);
        call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), params);
        call(QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.TEST"), params);
        QStringList kinds;
        for (const QString &l : m_fake.lines(QStringLiteral("OCIStmtPrepare2")))
            kinds << l.section(QLatin1Char(' '), 1, 1);
        // The same text is found in the cache the second time; another procedure is parsed again.
        QCOMPARE(kinds, (QStringList{QStringLiteral("parsed"), QStringLiteral("cached"), QStringLiteral("parsed")}));
        // Each call binds its own buffers again.
        QCOMPARE(m_fake.lines(QStringLiteral("OCIBindByName")).size(), 3 * 52);
    }

    // --- the executing stand-in ---

    void executingMatchesEmbedded_data()
    {
        QTest::addColumn<QString>("procedure");
        QTest::addColumn<ParamList>("params");
        // Whole seconds: a DATE carries no fraction.
        xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0)));
        const auto restore = qScopeGuard([] { xlib::Clock::clearFixed(); });
        const QString test = QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST");
        QTest::newRow("green") << test << fixture::testParams(1234500678.0, 12345);
        QTest::newRow("not in herd") << test << fixture::testParams(1234500678.0, 23456);
        QTest::newRow("warning") << test << fixture::testParams(1234500679.0, 12345);
        QTest::newRow("unknown animal") << test << fixture::testParams(9999900001.0, 99999);
        QTest::newRow("misspelt parameter")
            << test << fixture::renamed(fixture::testParams(1234500678.0, 12345), QStringLiteral("pBesNr"),
                                        QStringLiteral("pBesNo"));
        QTest::newRow("VALOMS into a slaughterhouse")
            << QStringLiteral("S4720.K_OVOSLAGTNING_2.VALOMS") << fixture::valomsParams(1234500678.0, 12345, 90001, 0);
        QTest::newRow("OMSAET INS") << QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET")
                                    << fixture::omsaetParams(1234500678.0, 12345, 90001, 0, QStringLiteral("INS"));
        QTest::newRow("OMSAET unknown kind") << QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET")
                                             << fixture::omsaetParams(1234500678.0, 12345, 90001, 0, QStringLiteral("XYZ"));
    }
    void executingMatchesEmbedded()
    {
        // The same call on two copies of the demo register, one through each backend: the
        // same values back, or the same error.
        QFETCH(QString, procedure);
        QFETCH(ParamList, params);
        // The data function's fixed time ended with it, so the clock is fixed again for the two
        // runs.
        xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0)));
        const auto restore = qScopeGuard([] { xlib::Clock::clearFixed(); });
        struct Answer {
            int code = 0;
            QString text;
            QStringList values;
        };
        // Executes once and, on success, records every parameter by index as text or "null"; the
        // commit follows either way, and the code and text come from codeOf.
        const auto run = [&](oracle::Session &s) {
            Answer a;
            oracle::Call c(&s);
            a.code = codeOf([&] { c.execute(procedure, params); }, &a.text);
            if (a.code == 0)
                for (int i = 0; i < params.size(); ++i)
                    a.values << (c.isNullAt(i) ? QStringLiteral("null") : c.stringAt(i));
            s.commit();
            return a;
        };
        Answer embedded, client;
        {
            // The embedded copy is used and destroyed inside this block, before Executing makes
            // its own copy.
            fixture::DemoRegister demo;
            embedded = run(*demo.demoSession());
        }
        {
            Executing ex;
            auto s = ex.session();
            // Makes sure the second session really went through the client backend and the fake
            // executed something.
            QCOMPARE(s->backend().kind(), oracle::BackendKind::Client);
            client = run(*s);
            QVERIFY(m_fake.count("executes") >= 1);
        }
        QCOMPARE(client.code, embedded.code);
        QCOMPARE(client.text, embedded.text);
        QCOMPARE(client.values, embedded.values);
        // Guards against a pass where both sides returned nothing and no error.
        QVERIFY(!embedded.values.isEmpty() || embedded.code != 0);
    }

    void executingLogon_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("code");
        // Both a tnsnames.ora alias and a host:port/service string reach the demo register; an
        // alias the file lacks and a service without a register fail with their own codes.
        QTest::newRow("through tnsnames.ora") << "demo" << "demo1234" << "DEMO_OCI" << 0;
        QTest::newRow("connect string") << "demo" << "demo1234" << "127.0.0.1:1521/DEMO" << 0;
        QTest::newRow("wrong password") << "demo" << "forkert" << "DEMO_OCI" << 1017;
        QTest::newRow("alias not in tnsnames.ora") << "demo" << "demo1234" << "NOWHERE" << 12154;
        QTest::newRow("service without a register") << "demo" << "demo1234" << "127.0.0.1/NOSUCH" << 12514;
    }
    void executingLogon()
    {
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, alias);
        QFETCH(int, code);
        Executing ex;
        ex.demo.reg().grantLogon(user);
        // ex.session() is not used here, so the register folder is moved to the empty one by hand,
        // keeping the alias with the client.
        qputenv("TYRMO_REGISTER_DIR", ex.registers.path().toUtf8());
        oracle::Session s;
        QCOMPARE(codeOf([&] { s.logon(user, password, alias); }), code);
        QCOMPARE(s.connected(), code == 0);
    }

    void drills_data()
    {
        // Steps after a logon: "call" or "logon" with the ORA number it must end with (0:
        // none), "set <drill>" and "clear".
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("connection lost")
            << QStringList{"set lost", "call 3113", "call 3114", "logon 12541", "clear", "logon 0", "call 0"};
        QTest::newRow("lost after the work") << QStringList{"set lost after", "call 3113", "clear", "logon 0", "call 0"};
        QTest::newRow("database starting up")
            << QStringList{"set startup 600", "call 1089", "call 3114", "logon 1033", "clear", "logon 0", "call 0"};
        QTest::newRow("logon refused: no listener") << QStringList{"set refuse 12541", "logon 12541", "clear", "logon 0"};
        QTest::newRow("logon refused: password") << QStringList{"set refuse 1017", "logon 1017"};
        QTest::newRow("logon refused: locked") << QStringList{"set refuse 28000", "logon 28000"};
        // The record cannot be read: still a register error (code 0, here -1).
        QTest::newRow("unreadable error record") << QStringList{"set errorget broken", "bad -1", "clear", "bad 6550"};
    }
    // Each step is split into a verb and the rest; "set" and "clear" change the drills, and every
    // other step runs a logon or a call whose ORA number must equal rest.toInt().
    void drills()
    {
        QFETCH(QStringList, steps);
        Executing ex;
        auto s = ex.session();
        for (const QString &step : steps) {
            const QString verb = step.section(QLatin1Char(' '), 0, 0);
            const QString rest = step.section(QLatin1Char(' '), 1);
            if (verb == QLatin1String("set")) {
                m_fake.setDrills(rest.toUtf8().constData());
                continue;
            }
            if (verb == QLatin1String("clear")) {
                m_fake.setDrills(nullptr);
                continue;
            }
            ParamList params = fixture::testParams(1234500678.0, 12345);
            // The misspelt parameter makes the procedure fail; with readable error records that
            // gives 6550, while with "errorget broken" the code is 0, which codeOf reports as -1.
            if (verb == QLatin1String("bad"))
                params = fixture::renamed(params, QStringLiteral("pBesNr"), QStringLiteral("pBesNo"));
            QString text;
            const int code = codeOf([&] {
                if (verb == QLatin1String("logon")) {
                    // Granted again before each logon, since a step may run after drills that
                    // refused one.
                    ex.demo.reg().grantLogon(QStringLiteral("demo"));
                    s->logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO_OCI"));
                } else {
                    oracle::Call(s.get()).execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), params);
                }
            }, &text);
            QVERIFY2(code == rest.toInt(), qPrintable(step + QStringLiteral(": ") + text));
            // An unreadable record must still produce a message that says so.
            if (code == -1)
                QVERIFY2(text.contains(QLatin1String("could not be read")), qPrintable(text));
        }
    }

    void controlFileReadWhileRunning()
    {
        // A bench changes the drills in the control file while the station runs.
        Executing ex;
        QTemporaryDir dir;
        const QString control = dir.filePath(QStringLiteral("control"));
        // The fake reads its drills from this file; the scope guard unsets the variable even when
        // a check fails.
        qputenv("FAKEOCI_CONTROL", control.toUtf8());
        const auto unset = qScopeGuard([] { qunsetenv("FAKEOCI_CONTROL"); });
        // Truncates and rewrites the whole file; a failed open returns from the lambda only.
        const auto write = [&](const QByteArray &text) {
            QFile f(control);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(text);
        };
        auto s = ex.session();
        const auto logon = [&] {
            ex.demo.reg().grantLogon(QStringLiteral("demo"));
            s->logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("DEMO_OCI"));
        };
        write("# a comment, then a drill\nrefuse 28000\n");
        QCOMPARE(codeOf(logon), 28000);
        // Same length, written at once: read again all the same.
        write("# a comment, then a drill\nrefuse 12541\n");
        // The pause gives the fake time to see the new contents, which have the same length as
        // before and must still be read again.
        QTest::qWait(60);
        QCOMPARE(codeOf(logon), 12541);
        // An empty file means no drills, and so does a removed file.
        write("");
        QTest::qWait(60);
        QCOMPARE(codeOf(logon), 0);
        QFile::remove(control);
        QTest::qWait(60);
        QCOMPARE(codeOf(logon), 0);
    }

    void lostAfterTheWorkIsDone()
    {
        // The movement is made and committed; only its answer is lost.
        Executing ex;
        auto s = ex.session();
        // Movements are counted before, so the check after can show exactly one more.
        const qsizetype before = ex.demo.reg().movements(1234500678).size();
        m_fake.setDrills("lost after");
        QCOMPARE(codeOf([&] {
                     oracle::Call(s.get()).execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET"),
                                                   fixture::omsaetParams(1234500678.0, 12345, 90001, 0, QStringLiteral("INS")));
                 }),
                 3113);
        QCOMPARE(ex.demo.reg().movements(1234500678).size(), before + 1);
    }

    void lostDuringAHungCall()
    {
        // The register hangs, then the connection goes while the call waits: that call ends
        // with ORA-03113, the next with ORA-03114.
        Executing ex;
        auto s = ex.session();
        m_fake.setDrills("hang");
        const int before = m_fake.count("executes");
        // Waits until the executes counter moves, that is until the call is under way, then adds
        // "lost" to the hang while the call waits.
        std::thread cut([&] {
            while (m_fake.count("executes") == before)
                std::this_thread::yield();
            m_fake.setDrills("hang\nlost");
        });
        const auto call = [&] {
            oracle::Call(s.get()).execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"),
                                          fixture::testParams(1234500678.0, 12345));
        };
        const int first = codeOf(call);
        // The thread is joined before any check, so it never outlives the variables it uses when a
        // check returns early.
        cut.join();
        QCOMPARE(first, 3113);
        // The next call on the lost connection ends with 3114.
        QCOMPARE(codeOf(call), 3114);
    }

    void callTimeout_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("native");
        // The client version drill decides whether the library's own call timeout is used (true)
        // or a watchdog (false).
        QTest::newRow("the library's own (19c)") << "client 19.16" << true;
        QTest::newRow("the library's own, answered ORA-03136") << "client 18.3; timeout-error 3136" << true;
        QTest::newRow("watchdog (12c)") << "client 12.2" << false;
    }
    void callTimeout()
    {
        QFETCH(QString, client);
        QFETCH(bool, native);
        Executing ex;
        m_fake.setDrills(client.toUtf8().constData());
        auto s = ex.session();
        // Throws std::bad_cast if the session's backend is not an OciBackend, which a session
        // through the client factory must have.
        auto &backend = dynamic_cast<OciBackend &>(s->backend());
        QCOMPARE(backend.nativeCallTimeout(), native);
        s->setCallTimeout(100);
        QCOMPARE(backend.callTimeout(), 100);
        // The same client version with a hang added: every call now waits until the bound.
        m_fake.setDrills((client + QStringLiteral("; hang")).toUtf8().constData());
        // A hung register: the backend's call and commit end at the bound.
        QString text;
        oracle::ParamList params = fixture::testParams(1234500678.0, 12345);
        QCOMPARE(codeOf([&] {
                     // Calls the backend directly, past the session, so the timeout error reaches
                     // the test unchanged.
                     backend.call(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), oracle::CallShape(params), params);
                 }, &text),
                 oracle::OracleError::CallTimedOut);
        // Even where the library answers 3136, the backend's text is the one for 03156.
        QCOMPARE(text, QStringLiteral("ORA-03156: OCI call timed out"));
        QCOMPARE(codeOf([&] { backend.commit(); }), oracle::OracleError::CallTimedOut);
        // Through the services: the fixed values, and the session taken down (a register that
        // answers nothing within the bound is as good as gone); it is logged on again.
        reg::initRegisterServices();
        reg::bindRegisterServices(s.get());
        const auto unbind = qScopeGuard([] { reg::bindRegisterServices(nullptr); });
        // One retry step; after the timeouts Valider must give the fixed values and leave the
        // session down.
        s->setRetrySchedule({20});
        reg::ValideringsResultat r;
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("RED"));   // the fixed values
        QVERIFY(s->isDown());
        // The library's own timeout needs no breaks; the watchdog breaks each hung call and resets
        // once per break.
        if (native) {
            QCOMPARE(m_fake.count("breaks"), 0);
            QVERIFY(m_fake.count("timeouts") >= 3);
        } else {
            QVERIFY(m_fake.count("breaks") >= 3);
            QCOMPARE(m_fake.count("resets"), m_fake.count("breaks"));
        }
        // The register answers again: the session is back, with its bound.
        m_fake.setDrills(client.toUtf8().constData());
        // Waits for the re-logon once the hang is gone; the bound of 100 must survive it.
        QTRY_VERIFY(s->isUp());
        QCOMPARE(s->backend().callTimeout(), 100);
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("GREEN"));
        // No bound: the setting 0 takes it away.
        s->setCallTimeout(0);
        QCOMPARE(s->backend().callTimeout(), 0);
    }

    void unreadableErrorGoesToBackup()
    {
        // TEST fails and its record cannot be read: the backup answers; both fail: the fixed
        // values.
        Executing ex;
        auto s = ex.session();
        reg::initRegisterServices();
        reg::bindRegisterServices(s.get());
        const auto unbind = qScopeGuard([] { reg::bindRegisterServices(nullptr); });
        // Error records cannot be read, and the TEST procedure is given a fault; Valider must
        // still reach the backup procedure, which answers GREEN.
        m_fake.setDrills("errorget broken");
        ex.demo.reg().setFault(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), 1, 20001, QStringLiteral("Fejl"));
        reg::ValideringsResultat r;
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("GREEN"));
        ex.demo.reg().setFault(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), 1, 20001, QStringLiteral("Fejl"));
        // With both procedures faulted, Valider falls back to the fixed values, RED.
        ex.demo.reg().setFault(QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.TEST"), 1, 20001, QStringLiteral("Fejl"));
        reg::Validering::Valider(12345, 1, QString(), 1234500678.0, 1, 0, 0, r);
        QCOMPARE(r.FarveKode, QStringLiteral("RED"));
    }

    void standInKeepsTheContract_data()
    {
        // A breach the stand-in must see, made by hand through the library's entry points.
        QTest::addColumn<QString>("breach");
        QTest::addColumn<QString>("seen");      // part of the violation's text; empty: none
        QTest::newRow("kept") << "none" << "";
        QTest::newRow("environment freed before its handles") << "env first" << "children";
        QTest::newRow("statement freed, not released") << "free stmt" << "OCIStmtRelease";
        QTest::newRow("session freed, not logged off") << "free svc" << "not logged off";
        QTest::newRow("bind without an indicator") << "no indicator" << "does not fit";
    }
    void standInKeepsTheContract()
    {
        QFETCH(QString, breach);
        QFETCH(QString, seen);
        // Uses the library's entry points directly, past the backend, so each breach can be made
        // on purpose.
        const oracle::oci::Api &oci = m_lib->api();
        using namespace oracle::oci;
        OCIEnv *env = nullptr;
        OCIError *err = nullptr;
        OCISvcCtx *svc = nullptr;
        QCOMPARE(oci.OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                     OCI_AL32UTF8, OCI_AL32UTF8), OCI_SUCCESS);
        QCOMPARE(oci.OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr), OCI_SUCCESS);
        // Frees the environment while its error handle is still allocated, the breach the first
        // row expects.
        if (breach == QLatin1String("env first")) {
            oci.OCIHandleFree(env, OCI_HTYPE_ENV);
            oci.OCIHandleFree(err, OCI_HTYPE_ERROR);
        } else {
            const QByteArray u = "u", p = "p", d = "PROD";
            // The lengths 1, 1 and 4 are the byte lengths of the three texts.
            QCOMPARE(oci.OCILogon2(env, err, &svc, reinterpret_cast<const OraText *>(u.data()), 1,
                                   reinterpret_cast<const OraText *>(p.data()), 1,
                                   reinterpret_cast<const OraText *>(d.data()), 4, OCI_LOGON2_STMTCACHE),
                     OCI_SUCCESS);
            const QByteArray text = "BEGIN P(pA => :pA); END;";
            OCIStmt *stmt = nullptr;
            QCOMPARE(oci.OCIStmtPrepare2(svc, &stmt, err, reinterpret_cast<const OraText *>(text.data()),
                                         ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
                     OCI_SUCCESS);
            int value = 1;
            sb2 ind = 0;
            OCIBind *bind = nullptr;
            const QByteArray name = ":pA";
            // 3 is the byte length of ":pA"; the "no indicator" row binds without one.
            QCOMPARE(oci.OCIBindByName(stmt, &bind, err, reinterpret_cast<const OraText *>(name.data()), 3,
                                       &value, sizeof value, SQLT_INT,
                                       breach == QLatin1String("no indicator") ? nullptr : &ind, nullptr,
                                       nullptr, 0, nullptr, OCI_DEFAULT),
                     OCI_SUCCESS);
            if (breach == QLatin1String("free stmt"))
                oci.OCIHandleFree(stmt, OCI_HTYPE_STMT);
            else
                QCOMPARE(oci.OCIStmtRelease(stmt, err, nullptr, 0, OCI_DEFAULT), OCI_SUCCESS);
            if (breach == QLatin1String("free svc"))
                oci.OCIHandleFree(svc, OCI_HTYPE_SVCCTX);
            else
                QCOMPARE(oci.OCILogoff(svc, err), OCI_SUCCESS);
            oci.OCIHandleFree(err, OCI_HTYPE_ERROR);
            oci.OCIHandleFree(env, OCI_HTYPE_ENV);
        }
        // Reads the violations before the reset below clears them.
        const QString violations = QString::fromUtf8(m_fake.violations());
        if (seen.isEmpty())
            QCOMPARE(violations, QString());
        else
            QVERIFY2(violations.contains(seen), qPrintable(violations));
        // Cleanup fails any test with violations, so the reset must come after the check above.
        m_fake.reset();     // the breach was the test's own
        QCOMPARE(m_fake.liveHandles(), 0);
    }

    void statementCacheKeepsTwenty()
    {
        // The least recently used block leaves the cache when a 21st comes.
        logon();
        const auto callOf = [&](int i) {
            call(QStringLiteral("S4720.P.X%1").arg(i), {{QStringLiteral("pA"), ParamType::Integer, i}});
        };
        // 21 different procedures fill the cache and push out the least recently used block.
        for (int i = 0; i < 21; ++i)
            callOf(i);
        QCOMPARE(m_fake.count("parses"), 21);
        // Procedure 20 was the last one used, so it is still cached: one hit.
        callOf(20);
        QCOMPARE(m_fake.count("cachehits"), 1);
        // Procedure 0 was pushed out when the 21st came, so it is parsed again: 22 parses.
        callOf(0);
        QCOMPARE(m_fake.count("parses"), 22);
    }

    void invalidDateBytesRefused()
    {
        // The server checks a DATE's bytes: month 13 is refused with its own error.
        Executing ex;
        auto s = ex.session();
        const oracle::oci::Api &oci = m_lib->api();
        using namespace oracle::oci;
        OCIEnv *env = nullptr;
        OCIError *err = nullptr;
        OCISvcCtx *svc = nullptr;
        // The whole exchange uses the entry points directly so the bad DATE bytes reach the server
        // without the backend's conversion.
        oci.OCIEnvNlsCreate(&env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr, 0, nullptr, OCI_AL32UTF8, OCI_AL32UTF8);
        oci.OCIHandleAlloc(env, reinterpret_cast<void **>(&err), OCI_HTYPE_ERROR, 0, nullptr);
        ex.demo.reg().grantLogon(QStringLiteral("demo"));
        const QByteArray u = "demo", p = "demo1234", d = "DEMO_OCI";
        QCOMPARE(oci.OCILogon2(env, err, &svc, reinterpret_cast<const OraText *>(u.data()), ub4(u.size()),
                               reinterpret_cast<const OraText *>(p.data()), ub4(p.size()),
                               reinterpret_cast<const OraText *>(d.data()), ub4(d.size()), OCI_LOGON2_STMTCACHE),
                 OCI_SUCCESS);
        const QByteArray text = "BEGIN S4720.K_OVOSLAGTNING_2.TEST(pTestDato => :pTestDato); END;";
        OCIStmt *stmt = nullptr;
        oci.OCIStmtPrepare2(svc, &stmt, err, reinterpret_cast<const OraText *>(text.data()), ub4(text.size()),
                            nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT);
        ub1 date[7] = {120, 126, 13, 1, 1, 1, 1};
        sb2 ind = 0;
        OCIBind *bind = nullptr;
        const QByteArray name = ":pTestDato";
        oci.OCIBindByName(stmt, &bind, err, reinterpret_cast<const OraText *>(name.data()), sb4(name.size()), date,
                          7, SQLT_DAT, &ind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
        // The execute fails and the error handle holds the first record, read with OCIErrorGet.
        QCOMPARE(oci.OCIStmtExecute(svc, stmt, err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
        sb4 code = 0;
        OraText buf[512] = {};
        QCOMPARE(oci.OCIErrorGet(err, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ERROR), OCI_SUCCESS);
        QCOMPARE(code, 1843);
        // The message comes with a trailing newline.
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(buf)), QStringLiteral("ORA-01843: not a valid month\n"));
        // Released and freed in this order, environment last, so cleanup finds no violation.
        oci.OCIStmtRelease(stmt, err, nullptr, 0, OCI_DEFAULT);
        oci.OCILogoff(svc, err);
        oci.OCIHandleFree(err, OCI_HTYPE_ERROR);
        oci.OCIHandleFree(env, OCI_HTYPE_ENV);
    }

    // --- the statement monitor ---

    void monitorGetsEachStatement()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("monitor.sock"));
        QLocalServer server;
        // The test's server listens first, and the monitor is pointed at it; listening() turns
        // true once it has connected.
        QVERIFY(server.listen(path));
        oracle::StatementMonitor &monitor = oracle::StatementMonitor::instance();
        monitor.setSocketPath(path);
        QTRY_VERIFY_WITH_TIMEOUT(monitor.listening(), 10000);
        QVERIFY(server.waitForNewConnection(5000));
        QLocalSocket *peer = server.nextPendingConnection();
        QVERIFY(peer);

        logon();
        // The token value is answered as an out value; it and the password are the values the
        // monitor must hide.
        m_fake.out("pToken", QStringLiteral("734211"));
        m_fake.out("pSvar", QStringLiteral("ja"));
        oracle::Call c = call(QStringLiteral("S4720.P_ADGANGSRUROVOD.GET_TOKEN"),
                              {{QStringLiteral("pApplikation"), ParamType::String, QStringLiteral("MorvSmaApp")},
                               {QStringLiteral("pUserName"), ParamType::String, QStringLiteral("SLAGTERI")},
                               {QStringLiteral("pPassword"), ParamType::String, QStringLiteral("hemmeligt")},
                               {QStringLiteral("pToken"), ParamType::String, oracle::ParamValue()},
                               {QStringLiteral("pSvar"), ParamType::String, oracle::ParamValue()}});
        QCOMPARE(c.asString(QStringLiteral("pToken")), QStringLiteral("734211"));
        // The second call fails, so its line must carry the error's code and text.
        m_fake.fail("OCIStmtExecute", 20001, "ORA-20001: Ukendt bruger");
        QVERIFY_THROWS_EXCEPTION(oracle::OracleError,
                                 call(QStringLiteral("S4720.P_ADGANGSRUROVOD.SET_TOKEN"),
                                      {{QStringLiteral("pToken"), ParamType::Integer, 734211}}));
        m_session->commit();

        QByteArray received;
        // Reads up to 100 times 100 ms until three lines have arrived.
        for (int i = 0; i < 100 && received.count('\n') < 3; ++i) {
            peer->waitForReadyRead(100);
            received += peer->readAll();
        }
        // Nothing more than one line per statement follows.
        if (peer->waitForReadyRead(300))
            received += peer->readAll();
        QCOMPARE(received.count('\n'), qsizetype(3));
        // Neither the password nor the token may appear anywhere in the raw bytes.
        QVERIFY2(!received.contains("hemmeligt") && !received.contains("734211"), received.constData());
        const QList<QByteArray> lines = received.trimmed().split('\n');
        const QJsonObject get = QJsonDocument::fromJson(lines[0]).object();
        const QJsonObject set = QJsonDocument::fromJson(lines[1]).object();
        const QJsonObject commit = QJsonDocument::fromJson(lines[2]).object();
        QCOMPARE(get.value("backend").toString(), QStringLiteral("oci"));
        QCOMPARE(get.value("procedure").toString(), QStringLiteral("S4720.P_ADGANGSRUROVOD.GET_TOKEN"));
        QCOMPARE(get.value("outcome").toString(), QStringLiteral("ok"));
        const QJsonArray binds = get.value("binds").toArray();
        QCOMPARE(binds.size(), 5);
        QCOMPARE(binds[1].toObject().value("in").toString(), QStringLiteral("SLAGTERI"));
        // The password's input and the token's output show as five asterisks; the other values are
        // shown as they are.
        QCOMPARE(binds[2].toObject().value("in").toString(), QStringLiteral("*****"));
        QCOMPARE(binds[3].toObject().value("out").toString(), QStringLiteral("*****"));
        QCOMPARE(binds[4].toObject().value("out").toString(), QStringLiteral("ja"));
        // An out parameter that was sent null has a JSON null as its input.
        QVERIFY(binds[4].toObject().value("in").isNull());
        QCOMPARE(set.value("outcome").toString(), QStringLiteral("error"));
        QCOMPARE(set.value("code").toInt(), 20001);
        QCOMPARE(set.value("error").toString(), QStringLiteral("ORA-20001: Ukendt bruger"));
        QCOMPARE(commit.value("procedure").toString(), QStringLiteral("COMMIT"));

        // The tool leaves: the session goes on without it.
        delete peer;
        server.close();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.listening(), 10000);
        call(QStringLiteral("S4720.P.X"), {{QStringLiteral("pA"), ParamType::Integer, 1}});
        // Points the monitor back at its default path so later tests are not affected.
        monitor.setSocketPath(oracle::StatementMonitor::defaultSocketPath());
    }

    void monitorTellsOnlyItsOwnUser()
    {
        // A listener of another user (as the system reports its owner) is never told
        // anything; the station's own user's is.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("monitor.sock"));
        QLocalServer server;
        QVERIFY(server.listen(path));
        oracle::StatementMonitor &monitor = oracle::StatementMonitor::instance();
        // Restores the expected owner and the socket path even when a check returns early.
        const auto restore = qScopeGuard([&] {
            monitor.setExpectedOwner(::geteuid());
            monitor.setSocketPath(oracle::StatementMonitor::defaultSocketPath());
        });
        // Expects an owner other than this user, so the monitor must not connect within 1.5 s.
        monitor.setExpectedOwner(::geteuid() + 1);
        monitor.setSocketPath(path);
        QVERIFY(!server.waitForNewConnection(1500));
        QVERIFY(!monitor.listening());
        // With the right owner expected again, the monitor connects to the server already
        // listening.
        monitor.setExpectedOwner(::geteuid());
        QVERIFY(server.waitForNewConnection(5000));
        QTRY_VERIFY_WITH_TIMEOUT(monitor.listening(), 10000);
        delete server.nextPendingConnection();
        server.close();
        QTRY_VERIFY_WITH_TIMEOUT(!monitor.listening(), 10000);

        // The socket file is this user's, but the program listening on it is another
        // user's: the monitor connects only to ask who listens, and leaves at once.
        monitor.setListenerUidForTest(::geteuid() + 1);
        const auto restoreUid = qScopeGuard([&] { monitor.setListenerUidForTest(-1); });
        const QString other = dir.filePath(QStringLiteral("other.sock"));
        QLocalServer foreign;
        QVERIFY(foreign.listen(other));
        monitor.setSocketPath(other);
        QVERIFY(foreign.waitForNewConnection(5000));
        QLocalSocket *asked = foreign.nextPendingConnection();
        QVERIFY(asked);
        // The asked connection is already closed or closes within 5 s, and the monitor does not
        // count itself as listening.
        QVERIFY(asked->state() == QLocalSocket::UnconnectedState || asked->waitForDisconnected(5000));
        QVERIFY(!monitor.listening());
    }
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // All tests run with Danish as the default locale, under which the log lines and read-back
    // values must still match the texts written in the tests.
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    TstOci test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_oci.moc"
