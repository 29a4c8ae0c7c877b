// Access-token exchange and the logon controller, against a scripted client backend.
#include "dialogs/AccessToken.h"
#include "dialogs/LogonController.h"
#include "dialogs/LogonPrompt.h"
#include "oracle/AccessConf.h"
#include "oracle/BackendFactory.h"
#include "oracle/NetServiceNames.h"
#include "oracle/Session.h"
#include "support/StationSandbox.h"
#include "xlib/MsgBox.h"

#include <QDir>
#include <QLocale>
#include <QtTest>

using namespace dialogs;

namespace {

// Saved as the service password in initTestCase; the tests check that service logons use it and
// that it never stays in a session or shows up in a message box.
const QString ServicePassword = QStringLiteral("qwertyuiop");

// What the register saw and how it answers.
struct Script {
    // One entry is added for each client logon attempt, in order, including attempts that are then
    // refused.
    QStringList logons;                 // "user/password@database"
    QString refuseUser;                 // logon of this user fails with ORA-01017
    // Written into pToken by the get-token procedure. The default "123" converts to a token
    // response, so the exchange succeeds unless a test changes it.
    QString token = QStringLiteral("123");
    // When either string is non-empty, the matching procedure throws an OracleError with that text
    // before it reads any parameter.
    QString getTokenError, setTokenError;
    QStringList calls;
    // Filled only by a get-token call that succeeds, so both stay empty when that call fails.
    QString application, tokenUser;
    // The pToken value that the set-token call received.
    oracle::ParamValue response;
};
// Reset in init before each test function, so no test sees another test's script or records.
Script g;

// Answers only the two token procedures. Any other procedure name is recorded in g.calls and does
// nothing else.
class ScriptedBackend : public oracle::Backend {
public:
    void call(const QString &procedure, const oracle::CallShape &, oracle::ParamList &params) override
    {
        g.calls << procedure;
        // Returns a reference so that assigning to it writes back into the caller's params. Names
        // are matched without regard to case, and a missing name throws ClientError.
        auto value = [&](const QString &name) -> oracle::ParamValue & {
            for (auto &p : params)
                if (p.name.compare(name, Qt::CaseInsensitive) == 0)
                    return p.value;
            throw oracle::ClientError(QStringLiteral("no parameter ") + name);
        };
        // The procedure is recorded before this branch, so even a call that throws appears in
        // g.calls.
        if (procedure == GetTokenProcedure) {
            if (!g.getTokenError.isEmpty())
                throw oracle::OracleError(20002, g.getTokenError);
            g.application = value(QStringLiteral("pApplikation")).toString();
            g.tokenUser = value(QStringLiteral("pUserName")).toString();
            value(QStringLiteral("pToken")) = g.token;
        } else if (procedure == SetTokenProcedure) {
            if (!g.setTokenError.isEmpty())
                throw oracle::OracleError(20004, g.setTokenError);
            g.response = value(QStringLiteral("pToken"));
        }
    }
    // No-ops, because the script keeps no transactional state.
    void commit() override {}
    void rollback() override {}
};

// Pulls out just the message texts of the boxes the sink recorded, in the order they were shown.
QStringList boxTexts(const xlib::RecordingSink &sink)
{
    QStringList out;
    for (const auto &b : sink.boxes)
        out << b.text;
    return out;
}

} // namespace

// Exercises the token arithmetic, ExchangeAccessToken, LogonController and SilentLogonPrompt
// against the scripted client backend. Prompts go to a recording sink instead of the screen.
class DialogsTest : public QObject {
    Q_OBJECT

    StationSandbox m_sandbox;
    // Not owned. The sink itself is handed to setPromptSink in init, and this pointer is refreshed
    // there for each test.
    xlib::RecordingSink *m_sink = nullptr;
    QString m_conf;

private slots:
    void initTestCase()
    {
        QVERIFY(m_sandbox.isValid());
        // The Danish locale makes ',' the decimal separator. The "12,5" and "1.5" token rows
        // depend on that, and the expected message texts are in Danish.
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        // No register folder: no embedded register answers, every alias goes to the scripted
        // client, and the database list has nothing to offer.
        m_sandbox.enter();
        QDir(m_sandbox.regDir()).removeRecursively();
        // Removing these leaves no client network configuration. databaseListMissing and
        // logonStopsAfterFailedExchange rely on the message this produces.
        qunsetenv("TNS_ADMIN");
        qunsetenv("ORACLE_HOME");
        m_conf = m_sandbox.accessConf();
        oracle::AccessConf conf;
        conf.password = ServicePassword;
        conf.multiplier = 1234;
        conf.divisor = 56;
        conf.modulus = 654321;
        // tokenResponse loads this same file, so its expected values depend on these three numbers
        // and the password.
        conf.save(m_conf);
        // Every client-kind logon runs this lambda. It records the attempt first and then throws
        // ORA-01017 for g.refuseUser, so refused attempts are still counted.
        oracle::registerBackend({oracle::BackendKind::Client, [](const QString &user, const QString &password,
                                                                  const QString &database) {
            g.logons << user + QLatin1Char('/') + password + QLatin1Char('@') + database;
            if (user == g.refuseUser)
                throw oracle::OracleError(1017, QStringLiteral("ORA-01017: invalid username/password; logon denied"));
            return std::unique_ptr<oracle::Backend>(new ScriptedBackend);
        }, {}});
    }

    void init()
    {
        g = Script();
        auto sink = std::make_unique<xlib::RecordingSink>();
        m_sink = sink.get();
        // A fresh sink for each test function means m_sink->boxes starts empty.
        xlib::setPromptSink(std::move(sink));
    }

    // Rows with ok set to false expect no value, and their response column is ignored. For
    // example, under the saved configuration "123" gives 2710 and "12,5" gives 275.
    void tokenResponse_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<qint64>("response");
        QTest::newRow("integer") << "123" << true << qint64(2710);
        QTest::newRow("locale decimal") << "12,5" << true << qint64(275);
        QTest::newRow("negative keeps sign") << "-987654321" << true << qint64(-297649);
        QTest::newRow("positive large") << "987654321" << true << qint64(297649);
        QTest::newRow("above 32 bits") << "123456789012" << true << qint64(539699);
        QTest::newRow("negative fraction") << "-0,5" << true << qint64(-11);
        QTest::newRow("letters count as 1") << "12a" << true << qint64(22);
        QTest::newRow("empty counts as 1") << "" << true << qint64(22);
        QTest::newRow("two separators count as 1") << "1,2,3" << true << qint64(22);
        QTest::newRow("foreign separator counts as 1") << "1.5" << true << qint64(22);
        QTest::newRow("sign inside counts as 1") << "1-2" << true << qint64(22);
        QTest::newRow("minus alone") << "-" << false << qint64(0);
        QTest::newRow("separator alone") << "," << false << qint64(0);
        QTest::newRow("minus and separator") << "-," << false << qint64(0);
        QTest::newRow("beyond 64 bits") << "99999999999999999999999" << false << qint64(0);
    }
    void tokenResponse()
    {
        QFETCH(QString, token);
        QFETCH(bool, ok);
        QFETCH(qint64, response);
        const auto r = TokenResponse(token, oracle::AccessConf::loadFrom(m_conf));
        QCOMPARE(r.has_value(), ok);
        if (ok)
            QCOMPARE(*r, response);
    }

    void exchangeAnswersTokenAndLogsOff()
    {
        oracle::Session session;
        session.setLogonUsername(QStringLiteral("before"));
        session.setLogonPassword(QStringLiteral("pw-before"));
        session.setLogonDatabase(QStringLiteral("OLD"));
        // Per the tokenResponse table, "12,5" gives 275, which is the response expected further
        // down.
        g.token = QStringLiteral("12,5");

        // The surrounding blanks are passed through unchanged to pUserName, as the check on
        // g.tokenUser shows.
        QVERIFY(ExchangeAccessToken(QStringLiteral(" bob "), QStringLiteral("OVOTEST"), session));

        QCOMPARE(g.logons, QStringList{QStringLiteral("sa/") + ServicePassword + QStringLiteral("@OVOTEST")});
        // Get-token must come before set-token, and no other procedure may be called.
        QCOMPARE(g.calls, (QStringList{GetTokenProcedure, SetTokenProcedure}));
        QCOMPARE(g.application, QStringLiteral("MorvSmaApp"));
        QCOMPARE(g.tokenUser, QStringLiteral(" bob "));     // blanks kept
        QCOMPARE(g.response, oracle::ParamValue(275));
        QVERIFY(!session.connected());
        // The service account leaves nothing behind in the session.
        QCOMPARE(session.logonUsername(), QStringLiteral("before"));
        QCOMPARE(session.logonPassword(), QStringLiteral("pw-before"));
        QCOMPARE(session.logonDatabase(), QStringLiteral("OLD"));
        QVERIFY(m_sink->boxes.isEmpty());
    }

    // The token "-" has no digit, so it fails conversion just like the "minus alone" row. That
    // failure is reported with the get-token wording even though the get-token call itself
    // succeeded.
    void exchangeFailures_data()
    {
        QTest::addColumn<QString>("getError");
        QTest::addColumn<QString>("setError");
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("message");
        QTest::newRow("get-token") << "ORA-20002: boom" << "" << "1"
                                   << "Login fejl på databasen (get-token): ORA-20002: boom";
        QTest::newRow("set-token") << "" << "ORA-20004: nej" << "1"
                                   << "Login fejl (set-token): ORA-20004: nej";
        QTest::newRow("token without digit") << "" << "" << "-"
                                             << "Login fejl på databasen (get-token): token kan ikke omregnes";
    }
    void exchangeFailures()
    {
        QFETCH(QString, getError);
        QFETCH(QString, setError);
        QFETCH(QString, token);
        QFETCH(QString, message);
        g.getTokenError = getError;
        g.setTokenError = setError;
        g.token = token;
        oracle::Session session;
        QVERIFY(!ExchangeAccessToken(QStringLiteral("bob"), QStringLiteral("OVOTEST"), session));
        QVERIFY(!session.connected());
        QCOMPARE(boxTexts(*m_sink), QStringList{message});
        // A failed exchange must not leave the service password in the session either.
        QVERIFY(session.logonPassword() != ServicePassword);
    }

    void exchangeWithoutAccessConfNamesFile()
    {
        const QString missing = m_sandbox.path(QStringLiteral("nowhere/access.conf"));
        // Points the configuration path at a file that does not exist. The variable is restored
        // before any check, because a failing QVERIFY returns at once and would otherwise leave
        // later tests with the missing path.
        qputenv("TYRMO_ACCESS_CONF", QFile::encodeName(missing));
        oracle::Session session;
        const bool ok = ExchangeAccessToken(QStringLiteral("bob"), QStringLiteral("OVOTEST"), session);
        qputenv("TYRMO_ACCESS_CONF", QFile::encodeName(m_conf));
        QVERIFY(!ok);
        // The missing configuration stops the exchange before any logon is attempted.
        QVERIFY(g.logons.isEmpty());
        QCOMPARE(m_sink->boxes.size(), 1);
        QVERIFY2(m_sink->boxes[0].text.contains(QStringLiteral("access.conf")), qPrintable(m_sink->boxes[0].text));
    }

    void refusedServiceLogonRaises()
    {
        // A refused service logon is not turned into a box and a false result; the OracleError
        // reaches the caller.
        g.refuseUser = ServiceAccountUser;
        oracle::Session session;
        QVERIFY_THROWS_EXCEPTION(oracle::OracleError,
                                 ExchangeAccessToken(QStringLiteral("bob"), QStringLiteral("X"), session));
        QVERIFY(!session.connected());
        // The refusal comes before any procedure call.
        QVERIFY(g.calls.isEmpty());
        QVERIFY(session.logonPassword() != ServicePassword);
    }

    void logonToRegister()
    {
        oracle::Session session;
        // A live connection beforehand lets the test show that constructing the controller logs
        // off. g.logons is cleared so only the controller's own logons are compared.
        session.logon(QStringLiteral("old"), QStringLiteral("p"), QStringLiteral("OLD"));
        QVERIFY(session.connected());
        g.logons.clear();

        LogonController logon(session);
        QVERIFY(!session.connected());      // logged off at once
        logon.SetUserName(QStringLiteral("bob"));
        logon.SetPassword(QStringLiteral("hemmelig"));
        logon.SetDatabase(QStringLiteral("TYPED.BY.HAND"));
        QVERIFY(logon.LogonToRegister());
        QVERIFY(session.connected());
        // The service-account exchange comes first, then the user's own logon to the same
        // hand-typed database.
        QCOMPARE(g.logons, (QStringList{QStringLiteral("sa/") + ServicePassword + QStringLiteral("@TYPED.BY.HAND"),
                                        QStringLiteral("bob/hemmelig@TYPED.BY.HAND")}));
        QCOMPARE(session.logonUsername(), QStringLiteral("bob"));
        QCOMPARE(session.logonPassword(), QStringLiteral("hemmelig"));
    }

    void logonStopsAfterFailedExchange()
    {
        g.setTokenError = QStringLiteral("ORA-20004: nej");
        oracle::Session session;
        SilentLogonPrompt prompt;
        QVERIFY(!prompt.run(session, QStringLiteral("bob"), QStringLiteral("pw"), QStringLiteral("DB")));
        // Once the exchange fails, the user's own logon is never attempted.
        QCOMPARE(g.logons.size(), 1);       // the service account only
        // After the database-list message of this setup (no client configuration).
        QCOMPARE(boxTexts(*m_sink).mid(m_sink->boxes.size() - 2),
                 (QStringList{QStringLiteral("Login fejl (set-token): ORA-20004: nej"),
                                                 QStringLiteral("Kan ikke udføre logon")}));
        QVERIFY(!session.connected());
    }

    void wrongUserPasswordRaises()
    {
        // Only the user name is set. The refusal is keyed on user name alone, so the password and
        // database are irrelevant here.
        g.refuseUser = QStringLiteral("bob");
        oracle::Session session;
        LogonController logon(session);
        logon.SetUserName(QStringLiteral("bob"));
        QVERIFY_THROWS_EXCEPTION(oracle::OracleError, logon.LogonToRegister());
        QVERIFY(!session.connected());
    }

    // Runs one get-token failure and one set-token failure on the same session. The sink is not
    // reset between them, so the boxes from both runs are checked together.
    void noSecretInAnyMessage()
    {
        g.getTokenError = QStringLiteral("ORA-20002: x");
        oracle::Session session;
        ExchangeAccessToken(QStringLiteral("bob"), QStringLiteral("DB"), session);
        // Resetting g clears getTokenError, so the second run gets past get-token and fails at
        // set-token.
        g = Script();
        g.setTokenError = QStringLiteral("ORA-20004: y");
        ExchangeAccessToken(QStringLiteral("bob"), QStringLiteral("DB"), session);
        QVERIFY(!m_sink->boxes.isEmpty());
        for (const QString &text : boxTexts(*m_sink)) {
            QVERIFY(!text.contains(ServicePassword));
            // The multiplier and modulus saved in initTestCase must not appear in any message
            // either.
            QVERIFY(!text.contains(QStringLiteral("1234")));
            QVERIFY(!text.contains(QStringLiteral("654321")));
        }
    }

    void databaseListMissing()
    {
        // No client configuration and no register folder: no list at all.
        oracle::resetNetServiceNames();
        oracle::Session session;
        LogonController logon(session);
        QVERIFY(logon.databaseList().isEmpty());
        QCOMPARE(boxTexts(*m_sink), QStringList{QStringLiteral("Kan ikke finde Oracle filen= TnsNames.ora")});
    }
};

// Runs DialogsTest without a GUI application object; all prompts go to the recording sink.
QTEST_GUILESS_MAIN(DialogsTest)
#include "tst_dialogs.moc"
