// access.conf and the access-token exchange of the embedded register.
#include "Fixture.h"

#include "xlib/Clock.h"
#include "xlib/Errors.h"

#include <QFile>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace oracle;
using fixture::DemoRegister;

namespace {

// The register procedures used for the token exchange.
const QString kGet = QStringLiteral("S4720.P_ADGANGSRUROVOD.GET_TOKEN");
const QString kSet = QStringLiteral("S4720.P_ADGANGSRUROVOD.SET_TOKEN");

// pToken goes in as null and is read back under the upper-case name PTOKEN.
QString getToken(Session &session, const QString &user)
{
    Call call(&session);
    call.execute(kGet, {{QStringLiteral("pApplikation"), ParamType::String, QStringLiteral("MorvSmaApp")},
                        {QStringLiteral("pUserName"), ParamType::String, user},
                        {QStringLiteral("pToken"), ParamType::String, ParamValue()}});
    return call.asString(QStringLiteral("PTOKEN"));
}

void setToken(Session &session, qint64 response)
{
    Call call(&session);
    call.execute(kSet, {{QStringLiteral("pToken"), ParamType::Integer, ParamValue(response)}});
}

// Returns the code of a thrown OracleError, or 0 when fn returns. Other exceptions propagate.
int oracleCode(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const OracleError &e) {
        return e.code();
    }
    return 0;
}

} // namespace

class AccessTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after every test function and data row, so a fixed clock or an environment override
    // never leaks into the next one.
    void cleanup()
    {
        xlib::Clock::clearFixed();
        qunsetenv("TYRMO_ACCESS_CONF");
        qunsetenv("XDG_CONFIG_HOME");
    }
    void response_data();
    void response();
    void confRoundTripAndLookupOrder();
    void confErrorsNameTheFile_data();
    void confErrorsNameTheFile();
    void confMustBePrivate_data();
    void confMustBePrivate();
    void exchangeAdmitsUserForAMinute();
    void wrongConstantsRefused();
    void exchangeOnlyForServiceAccount();
};

void AccessTest::response_data()
{
    QTest::addColumn<qint64>("token");
    QTest::addColumn<int>("multiplier");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<int>("modulus");
    QTest::addColumn<qint64>("expected");
    QTest::addColumn<bool>("valid");

    // 987654321 * 1234 / 56 = 21763668430.39..., truncated, mod 654321.
    QTest::newRow("plain") << qint64(987654321) << 1234 << 56 << 654321 << qint64(297649) << true;
    // Needs extended precision: in double the quotient truncates one higher (98605).
    QTest::newRow("extended") << qint64(123456789012345) << 9999 << 97 << 999983 << qint64(98604) << true;
    // Truncation toward zero, remainder with the dividend's sign.
    QTest::newRow("negative") << qint64(-5) << 1234 << 56 << 654321 << qint64(-110) << true;
    // 1 * 4321 / 12 = 360.08, truncated to 360, and 360 mod 100003 stays 360.
    QTest::newRow("token 1") << qint64(1) << 4321 << 12 << 100003 << qint64(360) << true;
    // 9e18 * 9999 / 10 is far beyond qint64, so response yields no value.
    QTest::newRow("beyond 64 bits") << qint64(9000000000000000000) << 9999 << 10 << 999983 << qint64(0) << false;
}

void AccessTest::response()
{
    QFETCH(qint64, token);
    AccessConf conf;
    conf.password = QStringLiteral("abcdefghij");
    QFETCH(int, multiplier);
    QFETCH(int, divisor);
    QFETCH(int, modulus);
    conf.multiplier = multiplier;
    conf.divisor = divisor;
    conf.modulus = modulus;
    // The token is passed as long double, which the "extended" row depends on.
    const auto r = conf.response((long double)token);
    QTEST(r.has_value(), "valid");
    if (r)
        QTEST(*r, "expected");
}

void AccessTest::confRoundTripAndLookupOrder()
{
    QTemporaryDir dir;
    // The user path lives under the temporary directory, so the real configuration is never read
    // or written.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("cfg")).toUtf8());
    const AccessConf user = AccessConf::generate();
    QVERIFY(user.isComplete());
    QCOMPARE(user.password.size(), 10);
    QVERIFY(user.multiplier >= 1000 && user.multiplier <= 9999);
    QVERIFY(user.divisor >= 10 && user.divisor <= 99);
    QVERIFY(user.modulus >= 100000 && user.modulus <= 999999);
    user.save(AccessConf::userPath());
    // save leaves the file owner-only. Qt also reports the owner bits as User bits when the
    // current user owns the file.
    QCOMPARE(QFile::permissions(AccessConf::userPath()),
             QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadUser | QFileDevice::WriteUser);

    // With TYRMO_ACCESS_CONF unset, path() falls back to the user path.
    QCOMPARE(AccessConf::path(), AccessConf::userPath());
    AccessConf loaded = AccessConf::load();
    QCOMPARE(loaded.password, user.password);
    QCOMPARE(loaded.multiplier, user.multiplier);
    QCOMPARE(loaded.divisor, user.divisor);
    QCOMPARE(loaded.modulus, user.modulus);

    // $TYRMO_ACCESS_CONF comes first when it exists.
    const QString own = dir.filePath(QStringLiteral("own.conf"));
    QFile f(own);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // Comment lines, spaces around keys and values, and blank lines are all expected to parse.
    f.write("# test\n password = qwertyuiop \nmultiplier=1234\ndivisor=56\n\nmodulus=654321\n");
    f.close();
    // The file must be private, or load refuses it, as confMustBePrivate checks.
    QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    qputenv("TYRMO_ACCESS_CONF", own.toUtf8());
    QCOMPARE(AccessConf::path(), own);
    loaded = AccessConf::load();
    QCOMPARE(loaded.password, QStringLiteral("qwertyuiop"));
    QCOMPARE(loaded.modulus, 654321);
}

void AccessTest::confErrorsNameTheFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("no modulus") << QByteArray("password=qwertyuiop\nmultiplier=1234\ndivisor=56\n");
    QTest::newRow("modulus not a number") << QByteArray("password=qwertyuiop\nmultiplier=1234\ndivisor=56\nmodulus=x\n");
    QTest::newRow("no password") << QByteArray("multiplier=1234\ndivisor=56\nmodulus=654321\n");
}

void AccessTest::confErrorsNameTheFile()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("access.conf"));
    // The "missing" row writes no file, so TYRMO_ACCESS_CONF names a file that does not exist.
    if (!content.isEmpty()) {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    qputenv("TYRMO_ACCESS_CONF", file.toUtf8());
    // Points the user directory at a location that does not exist, so no user file can satisfy the
    // load instead.
    qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("none")).toUtf8());
    try {
        AccessConf::load();
        QFAIL("loaded");
    } catch (const xlib::IoError &e) {
        QVERIFY2(e.text().contains(file), qPrintable(e.text()));
        // The error text must name the file but must never echo the password.
        QVERIFY(!e.text().contains(QLatin1String("qwertyuiop")));
    }
}

void AccessTest::confMustBePrivate_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("rootOwns");
    QTest::addColumn<QString>("refusal");      // empty: loaded
    QTest::newRow("0600") << 0600 << false << QString();
    QTest::newRow("0400") << 0400 << false << QString();
    QTest::newRow("0644") << 0644 << false << QStringLiteral("readable by other users");
    QTest::newRow("0604") << 0604 << false << QStringLiteral("readable by other users");
    QTest::newRow("0640") << 0640 << false << QStringLiteral("readable by its group");
    QTest::newRow("0640 root") << 0640 << true << QString();
    QTest::newRow("0644 root") << 0644 << true << QStringLiteral("readable by other users");
    // Whoever can write it chooses the secrets.
    QTest::newRow("0602") << 0602 << false << QStringLiteral("writable by other users");
    QTest::newRow("0620") << 0620 << false << QStringLiteral("writable by its group");
    QTest::newRow("0660 root") << 0660 << true << QStringLiteral("writable by its group");
}

// Secrets readable by other accounts are refused with the file and the fix named; a
// packaged root:<group> 0640 file is the one group-readable form that is taken.
void AccessTest::confMustBePrivate()
{
    QFETCH(int, mode);
    QFETCH(bool, rootOwns);
    QFETCH(QString, refusal);
    // Rows for a root-owned file need the process to be root, since only then is the new file
    // owned by root.
    if (rootOwns && ::geteuid() != 0)
        QSKIP("a root-owned file needs root");
    QTemporaryDir dir;
    // The space in the name checks that the refusal quotes the path in its chmod hint.
    const QString file = dir.filePath(QStringLiteral("access conf"));
    AccessConf::generate().save(file);
    QCOMPARE(::chmod(QFile::encodeName(file).constData(), mode_t(mode)), 0);
    // When running as root, a row that wants a non-root owner hands the file to another uid and
    // gid, so the root exception does not apply.
    if (!rootOwns && ::geteuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(file).constData(), 65534, 65534), 0);
    try {
        AccessConf::loadFrom(file);
        QVERIFY2(refusal.isEmpty(), "loaded");
    } catch (const xlib::IoError &e) {
        // The fix keeps a root-owned file readable by its group, as the service reads it.
        QCOMPARE(e.text(), QStringLiteral("access.conf \"%1\" is %2; make it private: chmod %3 '%1'")
                               .arg(file, refusal, rootOwns ? QStringLiteral("640") : QStringLiteral("600")));
    }
}

void AccessTest::exchangeAdmitsUserForAMinute()
{
    DemoRegister demo;
    const QDateTime start(QDate(2026, 3, 15), QTime(10, 0));
    // A fixed clock makes the one-minute admission window testable.
    xlib::Clock::setFixed(start);
    Session session;
    // Without an exchange the user is refused, even with the right password.
    QCOMPARE(oracleCode([&] { session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"),
                                            QStringLiteral("DEMO")); }), 20001);

    // Only the service account, logging on with the configuration's password, may run the
    // exchange.
    session.logon(QStringLiteral("sa"), demo.conf.password, QStringLiteral("DEMO"));
    // The padded lower-case name is expected to admit the later upper-case DEMO logon.
    const QString token = getToken(session, QStringLiteral(" demo "));
    bool ok = false;
    const qint64 value = token.toLongLong(&ok);
    QVERIFY2(ok && value > 0, qPrintable(token));
    // The right answer to the token admits demo. The service session ends before demo logs on.
    setToken(session, *demo.conf.response((long double)value));
    session.logoff();

    // Fifty-nine seconds after the exchange the logon is still inside the minute.
    xlib::Clock::setFixed(start.addSecs(59));
    session.logon(QStringLiteral("DEMO"), QStringLiteral("demo1234"), QStringLiteral("demo"));
    QVERIFY(session.connected());
    // At 61 seconds the logon is refused and the session is left disconnected.
    xlib::Clock::setFixed(start.addSecs(61));
    QCOMPARE(oracleCode([&] { session.logon(); }), 20001);
    QVERIFY(!session.connected());
}

void AccessTest::wrongConstantsRefused()
{
    DemoRegister demo;
    Session session;
    session.logon(QStringLiteral("sa"), demo.conf.password, QStringLiteral("DEMO"));
    const qint64 value = getToken(session, QStringLiteral("demo")).toLongLong();
    AccessConf wrong = demo.conf;
    // The multiplier always changes while staying inside 1000..9999, wrapping 9999 to 1000.
    wrong.multiplier = wrong.multiplier == 9999 ? 1000 : wrong.multiplier + 1;
    QCOMPARE(oracleCode([&] { setToken(session, *wrong.response((long double)value)); }), 20004);
    // The token is spent: the right answer afterwards is refused too.
    QCOMPARE(oracleCode([&] { setToken(session, *demo.conf.response((long double)value)); }), 20003);
    session.logoff();
    // A failed exchange leaves demo refused as before.
    QCOMPARE(oracleCode([&] { session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"),
                                            QStringLiteral("DEMO")); }), 20001);
}

void AccessTest::exchangeOnlyForServiceAccount()
{
    DemoRegister demo;
    // A wrong password for the service account is rejected with 1017 before any exchange.
    QCOMPARE(oracleCode([&] {
        Session s;
        s.logon(QStringLiteral("sa"), QStringLiteral("wrongpassw"), QStringLiteral("DEMO"));
    }), 1017);
    auto user = demo.demoSession();
    // An ordinary user session may run neither procedure, getting 1031 for both.
    QCOMPARE(oracleCode([&] { getToken(*user, QStringLiteral("demo")); }), 1031);
    QCOMPARE(oracleCode([&] { setToken(*user, 1); }), 1031);
}

// Factory that main uses to create and run this test class.
QObject *newAccessTest() { return new AccessTest; }

#include "tst_access.moc"
