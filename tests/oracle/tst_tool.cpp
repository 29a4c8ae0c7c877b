// The admin command against a fresh folder, and its effect on a running session.
#include "Fixture.h"

#include <QFile>
#include <QProcess>
#include <QTest>

using namespace oracle;

namespace {

// Outcome of one tool run. exitCode stays -1 when the tool did not finish within the wait or did
// not exit normally, so a hang or a crash never compares equal to a real exit code; out and err
// stay empty after a timeout.
struct Run {
    int exitCode = -1;
    QString out, err;
};

} // namespace

// One temporary folder serves every test function, and Qt runs them in declaration order, so
// registers made by one test function still exist for the later ones; each init therefore uses its
// own alias.
class ToolTest : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

    // Starts the tool as a child process with its register folder and config home pointed into the
    // temporary folder, so it never touches the user's real files. It waits up to 60 s and reads
    // both streams as UTF-8 only after the tool has ended.
    Run run(const QStringList &args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TYRMO_REGISTER_DIR"), m_dir.filePath(QStringLiteral("reg")));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("cfg")));
        // Removing it keeps a value from the test's own environment from reaching the tool.
        env.remove(QStringLiteral("TYRMO_ACCESS_CONF"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TYRMO_REGISTER_TOOL), args);
        Run r;
        if (!p.waitForFinished(60000))
            return r;
        // A crash reports CrashExit, whose exit code means nothing, so it maps to -1 like a
        // timeout.
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private slots:
    // The demo test sets TYRMO_REGISTER_DIR in this process for its in-process sessions; clearing
    // both variables after every test function keeps them out of the next one.
    void cleanup()
    {
        qunsetenv("TYRMO_REGISTER_DIR");
        qunsetenv("XDG_CONFIG_HOME");
    }
    void demoInitAndAdministration();
    void usageErrors_data();
    void usageErrors();
    void syntheticInit();
};

void ToolTest::demoInitAndAdministration()
{
    Run r = run({QStringLiteral("init"), QStringLiteral("--demo")});
    QVERIFY2(r.exitCode == 0, qPrintable(r.err));

    // The user-level access.conf was written, private, and matches the register.
    const QString confFile = m_dir.filePath(QStringLiteral("cfg/Pelk/access.conf"));
    // Owner read and write only: ReadUser and WriteUser are the same bits seen as the current
    // user, who owns the file.
    QCOMPARE(QFile::permissions(confFile),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);
    const AccessConf conf = AccessConf::loadFrom(confFile);
    // The generated sa password must not be echoed on stdout.
    QVERIFY(!r.out.contains(conf.password));
    // Points this process's Session at the register the tool just wrote, so the sa logon below
    // checks the password against that register.
    qputenv("TYRMO_REGISTER_DIR", m_dir.filePath(QStringLiteral("reg")).toUtf8());
    Session sa;
    sa.logon(QStringLiteral("sa"), conf.password, QStringLiteral("DEMO"));
    QVERIFY(sa.connected());

    // A second init keeps the register and says why.
    r = run({QStringLiteral("init"), QStringLiteral("--demo")});
    // Exit code 1 marks a refusal at run time, unlike the 2 of the usage errors in usageErrors.
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QLatin1String("findes allerede")), qPrintable(r.err));

    QCOMPARE(run({QStringLiteral("add-user"), QStringLiteral("demo"), QStringLiteral("ole"),
                  QStringLiteral("hemmelig1")}).exitCode, 0);
    // Logon is granted directly on the register in this process; the logon as ole below depends on
    // it.
    embedded::Register(QStringLiteral("DEMO")).grantLogon(QStringLiteral("ole"));
    Session ole;
    ole.logon(QStringLiteral("ole"), QStringLiteral("hemmelig1"), QStringLiteral("DEMO"));

    // A fault set from outside reaches the open session's next call.
    QCOMPARE(run({QStringLiteral("fault"), QStringLiteral("DEMO"), QStringLiteral("s4720.k_ovoslagtning_2.test"),
                  QStringLiteral("1"), QStringLiteral("4068"), QStringLiteral("existing state of packages has been discarded")})
                 .exitCode, 0);
    // The fault was set with the procedure name in lower case and is called in upper case, and it
    // still fires. N was 1, so only this first call fails and the repeat below is answered
    // normally.
    Call call(&ole);
    try {
        call.execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), fixture::testParams(1234500678, 12345));
        QFAIL("no fault");
    } catch (const OracleError &e) {
        // The code is written with five digits: 4068 becomes ORA-04068.
        QCOMPARE(e.text(), QStringLiteral("ORA-04068: existing state of packages has been discarded"));
    }
    call.execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
    // N 0 removes a fault: the next call answers.
    QCOMPARE(run({"fault", "DEMO", "S4720.K_OVOSLAGTNING_2.TEST", "2", "3113", "end-of-file"}).exitCode, 0);
    // N 0 with CODE 0 and empty TEXT removes the fault set just before with N 2, before either of
    // its failures was used; the tool confirms it on stdout.
    r = run({"fault", "DEMO", "S4720.K_OVOSLAGTNING_2.TEST", "0", "0", ""});
    QCOMPARE(r.out, QStringLiteral("Fault removed: S4720.K_OVOSLAGTNING_2.TEST\n"));
    call.execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"), fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));

    // The delay set through the tool is read back from the register in this process.
    QCOMPARE(run({QStringLiteral("delay"), QStringLiteral("DEMO"), QStringLiteral("30")}).exitCode, 0);
    QCOMPARE(embedded::Register(QStringLiteral("DEMO")).delay(), 30);

    // show looks up one animal in the demo data; its output must contain the text "12345 ->
    // 90003".
    r = run({QStringLiteral("show"), QStringLiteral("1234500681")});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QLatin1String("12345 -> 90003")), qPrintable(r.out));
}

// Each row holds the arguments, the expected exit code (2 usage error, 1 refusal at run time, 0
// help) and a text the answer must contain.
void ToolTest::usageErrors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");      // on stderr, or on stdout for exit code 0
    QTest::newRow("no command") << QStringList{} << 2 << "Commands:";
    QTest::newRow("overview help") << QStringList{"--help"} << 0 << "Commands:";
    QTest::newRow("init without alias") << QStringList{"init"} << 2 << "give either ALIAS or --demo";
    QTest::newRow("init with both") << QStringList{"init", "X", "--demo"} << 2 << "give either ALIAS or --demo";
    QTest::newRow("delay not a number") << QStringList{"delay", "DEMO", "abc"} << 2
                                        << "MS must be a whole number from 0 to 600000, not \"abc\"";
    QTest::newRow("delay negative") << QStringList{"delay", "DEMO", "-5"} << 2 << "-5: no negative numbers here";
    QTest::newRow("delay too long") << QStringList{"delay", "DEMO", "600001"} << 2 << "from 0 to 600000";
    QTest::newRow("fault short") << QStringList{"fault", "DEMO", "P", "1"} << 2 << "expected ALIAS PROCEDURE N CODE TEXT";
    QTest::newRow("fault unknown procedure") << QStringList{"fault", "DEMO", "NOPE.X", "1", "3113", "t"} << 2
                                             << "unknown procedure \"NOPE.X\"";
    QTest::newRow("fault code 0") << QStringList{"fault", "DEMO", "LOGON", "1", "0", "t"} << 2
                                  << "CODE must be a whole number from 1 to 99999";
    QTest::newRow("fault without text") << QStringList{"fault", "DEMO", "LOGON", "1", "12541", " "} << 2
                                        << "TEXT must not be empty";
    QTest::newRow("fault help lists LOGON") << QStringList{"fault", "--help"} << 0 << "\n  LOGON\n";
    QTest::newRow("unknown register") << QStringList{"delay", "NOSUCH", "5"} << 1 << "NOSUCH";
    QTest::newRow("unknown command") << QStringList{"frobnicate"} << 2 << "unknown command: frobnicate";
    QTest::newRow("unknown option") << QStringList{"show", "--bogus", "1"} << 2 << "Unknown option 'bogus'";
    QTest::newRow("help") << QStringList{"show", "--help"} << 0 << "[--db ALIAS] ANIMAL";
    QTest::newRow("synthetic of none") << QStringList{"init", "S0", "--synthetic", "0"} << 2 << "--synthetic";
    QTest::newRow("synthetic not a number") << QStringList{"init", "S1", "--synthetic", "many"} << 2 << "--synthetic";
    QTest::newRow("synthetic with demo") << QStringList{"init", "--demo", "--synthetic", "5"} << 2 << "--synthetic";
    QTest::newRow("seed without synthetic") << QStringList{"init", "S2", "--seed", "5"} << 2 << "--seed";
}

void ToolTest::usageErrors()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    const Run r = run(args);
    QCOMPARE(r.exitCode, exitCode);
    const QString text = exitCode == 0 ? r.out : r.err;
    QVERIFY2(text.contains(says), qPrintable(text));
}

void ToolTest::syntheticInit()
{
    // init builds a register of 500 generated animals with seed 9; its report gives the animal
    // count and a size in MiB.
    const Run r = run({"init", "SYN", "--synthetic", "500", "--seed", "9"});
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("500 animals in")), qPrintable(r.out));
    QVERIFY(r.out.contains(QStringLiteral("MiB")));
    // A synthetic register is administered like any other.
    QCOMPARE(run({"add-user", "SYN", "demo", "demo1234"}).exitCode, 0);
    QCOMPARE(run({"delay", "SYN", "0"}).exitCode, 0);
}

// Returns a new ToolTest that the caller owns.
QObject *newToolTest() { return new ToolTest; }

#include "tst_tool.moc"
