// The client layer's contract: sessions, call objects, read-back, errors by kind.
#include "Fixture.h"

#include "oracle/BackendFactory.h"

#include <QSignalSpy>
#include <QTest>

using namespace oracle;

namespace {

// Answers every call by setting a few out values; counts commits and rollbacks.
class FakeBackend : public Backend {
public:
    // Counters that only grow; readBackIgnoresCaseAndNullsReadEmpty reads them to show that each
    // Session::commit and Session::rollback reaches the backend once per call, with two rollbacks
    // in a row counted twice rather than merged.
    int commits = 0, rollbacks = 0;
    // Keeps the procedure text exactly as the session passed it down, so a test can check that
    // Call hands the name through unchanged.
    QString lastProcedure;
    // Ignores the shape and touches only three parameters, matched by exact name; every other
    // entry keeps the value it came in with, so null inputs stay null and input values read back
    // as sent, which the null and read-back checks depend on.
    void call(const QString &procedure, const CallShape &, ParamList &params) override
    {
        lastProcedure = procedure;
        for (Param &p : params) {
            // This match is case-sensitive on purpose: callers send exactly these spellings, and
            // the case-insensitive part under test is the read-back in Call, not the backend.
            if (p.name == QLatin1String("pAnswer"))
                p.value = 42;
            else if (p.name == QLatin1String("pAge"))
                p.value = 17.9;
            else if (p.name == QLatin1String("pText"))
                p.value = QStringLiteral("Øst");
        }
    }
    void commit() override { ++commits; }
    void rollback() override { ++rollbacks; }
};

} // namespace

// Each private slot is one test; the object is created through newCallLayerTest, and the moc
// include at the end supplies the Q_OBJECT code.
class CallLayerTest : public QObject {
    Q_OBJECT
private slots:
    void callWithoutSessionOrLogon();
    void readBackIgnoresCaseAndNullsReadEmpty();
    void readBackFollowsTheLastList();
    void shapeMapResolvesCallersShapes();
    void namesMatchIgnoringCase();
    void logonErrors_data();
    void logonErrors();
    void logonNotifiesAndLogoffDisconnects();
    void clientFactorySeam();
};

// Two ways to call too early: a Call with no session at all and a Call whose session never logged
// on; both must end in ClientError before any backend is involved.
void CallLayerTest::callWithoutSessionOrLogon()
{
    Call noSession;
    // A default-constructed Call has no session, so execute has nothing to send to and must throw.
    QVERIFY_THROWS_EXCEPTION(ClientError, noSession.execute(QStringLiteral("X.Y"), {}));

    Session session;
    Call notLoggedOn(&session);
    try {
        notLoggedOn.execute(QStringLiteral("X.Y"), {});
        QFAIL("no error");
    } catch (const ClientError &e) {
        // The exact Danish message is compared, so rewording it in the client layer breaks this
        // test.
        QCOMPARE(e.text(), QStringLiteral("Ikke logget på databasen"));
    }
    // Commit and rollback also need a logon; they throw the same client error instead of doing
    // nothing.
    QVERIFY_THROWS_EXCEPTION(ClientError, session.commit());
    QVERIFY_THROWS_EXCEPTION(ClientError, session.rollback());
    // A client error is not an Oracle error: the services must not catch it as one.
    try {
        notLoggedOn.execute(QStringLiteral("X.Y"), {});
    } catch (const OracleError &) {
        QFAIL("client error reported as an Oracle error");
    } catch (const ClientError &) {
    }
}

// attachBackend puts a FakeBackend under the session without a logon, which is enough for
// Call::execute, commit and rollback to go through; the fake answers three names and leaves the
// rest alone.
void CallLayerTest::readBackIgnoresCaseAndNullsReadEmpty()
{
    Session session;
    auto fake = std::make_unique<FakeBackend>();
    // The raw pointer is taken before ownership moves into the session; it stays valid as long as
    // the session lives, which covers the whole test.
    FakeBackend *backend = fake.get();
    session.attachBackend(std::move(fake), QStringLiteral("u"), QStringLiteral("db"));

    Call call(&session);
    // Three parameters the fake answers, one null of each type the fake never touches, and one
    // DateTime input of 45000.25 that must come back as sent.
    call.execute(QStringLiteral("PKG.PROC"),
                 {{QStringLiteral("pAnswer"), ParamType::Integer, ParamValue()},
                  {QStringLiteral("pAge"), ParamType::Float, ParamValue()},
                  {QStringLiteral("pText"), ParamType::String, ParamValue()},
                  {QStringLiteral("pNullInt"), ParamType::Integer, ParamValue()},
                  {QStringLiteral("pNullFloat"), ParamType::Float, ParamValue()},
                  {QStringLiteral("pNullDate"), ParamType::DateTime, ParamValue()},
                  {QStringLiteral("pNullText"), ParamType::String, ParamValue()},
                  {QStringLiteral("pIn"), ParamType::DateTime, 45000.25}});
    QCOMPARE(backend->lastProcedure, QStringLiteral("PKG.PROC"));
    // Read-back finds names ignoring case: PANSWER, panswer and pAGE all reach the entries spelt
    // pAnswer and pAge.
    QCOMPARE(call.asInteger(QStringLiteral("PANSWER")), 42);
    // Reading across types converts: the integer 42 read as a string gives "42".
    QCOMPARE(call.asString(QStringLiteral("panswer")), QStringLiteral("42"));
    QCOMPARE(call.asFloat(QStringLiteral("pAGE")), 17.9);
    QCOMPARE(call.asString(QStringLiteral("ptext")), QStringLiteral("Øst"));
    // An input parameter is readable after the call too; 45000.25 comes back untouched because the
    // fake never writes pIn.
    QCOMPARE(call.asDateTime(QStringLiteral("pin")), 45000.25);

    // A null reads as the zero of whatever type is asked for: 0, 0.0 or an empty string, and
    // asking for an integer from a null string also gives 0.
    QVERIFY(call.isNull(QStringLiteral("pnullint")));
    QCOMPARE(call.asInteger(QStringLiteral("pNullInt")), 0);
    QCOMPARE(call.asFloat(QStringLiteral("pNullFloat")), 0.0);
    QCOMPARE(call.asDateTime(QStringLiteral("pNullDate")), 0.0);
    QCOMPARE(call.asString(QStringLiteral("pNullText")), QString());
    QCOMPARE(call.asInteger(QStringLiteral("pNullText")), 0);

    // A name not in the list is an error, not a zero, which separates "absent" from "null".
    QVERIFY_THROWS_EXCEPTION(ClientError, call.asInteger(QStringLiteral("pMissing")));

    // Two rollbacks after one commit: the backend's counters must show 1 and 2, so the session
    // forwards every request, including a rollback with nothing to undo.
    session.commit();
    session.rollback();
    session.rollback();
    QCOMPARE(backend->commits, 1);
    QCOMPARE(backend->rollbacks, 2);
}

// The same Call object is executed with lists that order the names differently or drop one; each
// read-back must follow the latest list, never a position remembered from an earlier one.
void CallLayerTest::readBackFollowsTheLastList()
{
    Session session;
    session.attachBackend(std::make_unique<FakeBackend>(), QStringLiteral("u"), QStringLiteral("db"));
    Call call(&session);
    const QString answer = QStringLiteral("pAnswer"), text = QStringLiteral("pText");
    const Param a{answer, ParamType::Integer, ParamValue()};
    const Param t{text, ParamType::String, ParamValue()};
    const Param age{QStringLiteral("pAge"), ParamType::Float, ParamValue()};
    // The same call object with the names at other places, and one name gone.
    const QList<ParamList> lists = {{a, t}, {t, age, a}, {a, t}, {age, t}};
    for (const ParamList &list : lists) {
        call.execute(QStringLiteral("PKG.PROC"), list);
        QCOMPARE(call.asString(text), QStringLiteral("Øst"));
        QCOMPARE(call.asString(QStringLiteral("PTEXT")), QStringLiteral("Øst"));
        // The two-element lists that start with pAnswer are the first and third; the other
        // two-element list is the fourth, with pAge; only the second list has three elements.
        if (list.size() == 2 && list[0].name == answer) {
            QCOMPARE(call.asInteger(answer), 42);
            // pAge was in the previous list but not in this one, so reading it must throw rather
            // than return the earlier value.
            QVERIFY_THROWS_EXCEPTION(ClientError, call.asFloat(QStringLiteral("pAge")));
        } else if (list.size() == 2) {
            QCOMPARE(call.asFloat(QStringLiteral("pAge")), 17.9);
            // In the fourth list pAnswer is gone, so the 42 from the third execute is no longer
            // readable.
            QVERIFY_THROWS_EXCEPTION(ClientError, call.asInteger(answer));
        } else {
            QCOMPARE(call.asInteger(answer), 42);
            QCOMPARE(call.asFloat(QStringLiteral("pAge")), 17.9);
        }
    }
}

// ShapeMap::resolve pairs each of the target's parameters with a position in the caller's shape,
// and the result is read back with map[i].
void CallLayerTest::shapeMapResolvesCallersShapes()
{
    // A procedure's positions in each caller's shape: names matched ignoring case and the
    // blanks around them, every name exactly once.
    const CallShape target = {{"pA", ParamType::Integer, ParamDir::In},
                              {"pB", ParamType::String, ParamDir::Out},
                              {"pÆble", ParamType::Float, ParamDir::Out}};
    // Builds a caller shape from bare names; every entry is an Integer with a null value, since
    // only the names matter to resolve.
    auto shape = [](const QStringList &names) {
        ParamList l;
        for (const QString &n : names)
            l.append({n, ParamType::Integer, ParamValue()});
        return CallShape(l);
    };
    struct Case {
        QStringList names;
        // positions[i] is the caller's position for the target's i-th parameter; for " pa " at
        // caller position 1 the target's pA gives map[0] == 1.
        QList<int> positions;       // empty: refused
    };
    // Traced in order: the same order gives 0, 1, 2; PÆBLE, " pa ", Pb gives 1, 2, 0 (blanks
    // trimmed, case ignored); a missing name, an extra name, pA twice in two cases, and pAeble for
    // pÆble are all refused.
    const QList<Case> cases = {
        {{QStringLiteral("pA"), QStringLiteral("pB"), QStringLiteral("pÆble")}, {0, 1, 2}},
        {{QStringLiteral("PÆBLE"), QStringLiteral(" pa "), QStringLiteral("Pb")}, {1, 2, 0}},
        {{QStringLiteral("pA"), QStringLiteral("pB")}, {}},
        {{QStringLiteral("pA"), QStringLiteral("pB"), QStringLiteral("pÆble"), QStringLiteral("pD")}, {}},
        {{QStringLiteral("pA"), QStringLiteral("PA"), QStringLiteral("pÆble")}, {}},
        {{QStringLiteral("pA"), QStringLiteral("pB"), QStringLiteral("pAeble")}, {}},
    };
    ShapeMap map;
    for (const Case &c : cases) {
        const CallShape caller = shape(c.names);
        // Twice: the second time from what was kept.
        for (int round = 0; round < 2; ++round) {
            // resolve returns true only when every target name is matched exactly once; an empty
            // positions list stands for a refusal.
            QCOMPARE(map.resolve(target, caller), !c.positions.isEmpty());
            for (int i = 0; i < c.positions.size(); ++i)
                QCOMPARE(map[i], c.positions[i]);
        }
    }
    // A shape refused after one was kept does not leave the old positions for it.
    const CallShape good = shape({QStringLiteral("pB"), QStringLiteral("pA"), QStringLiteral("pÆble")});
    QVERIFY(map.resolve(target, good));
    // A one-name shape is refused; the next resolve of good must then work out its positions again
    // rather than fail or reuse stale ones.
    QVERIFY(!map.resolve(target, shape({QStringLiteral("pB")})));
    QVERIFY(map.resolve(target, good));
    QCOMPARE(map[0], 1);

    // Shapes made alike are still told apart, and a list must fit its shape.
    QVERIFY(shape({QStringLiteral("pA")}).id() != shape({QStringLiteral("pA")}).id());
    // position ignores case and gives -1 for an absent name; require turns the absence into a
    // ClientError.
    QCOMPARE(target.position(u"PB"), 1);
    QCOMPARE(target.position(u"pC"), -1);
    QVERIFY_THROWS_EXCEPTION(ClientError, target.require(u"pC"));
    Session session;
    session.attachBackend(std::make_unique<FakeBackend>(), QStringLiteral("u"), QStringLiteral("db"));
    Call call(&session);
    // An explicit shape with a list that does not fit it, here an empty one, is refused before
    // anything reaches the backend.
    QVERIFY_THROWS_EXCEPTION(ClientError, call.execute(QStringLiteral("PKG.PROC"), target, ParamList()));
    // nulls() gives one null value per entry of the shape, in shape order, ready to fill by index.
    ParamList values = target.nulls();
    values[0].value = 7;
    call.execute(QStringLiteral("PKG.PROC"), target, values);
    // Index read-back and name read-back see the same value; 7 was set at index 0, which is pA.
    QCOMPARE(call.integerAt(0), 7);
    QCOMPARE(call.asInteger(QStringLiteral("PA")), 7);
    // pB is an out parameter the fake does not answer, so it comes back null.
    QVERIFY(call.isNullAt(1));

    // The call's own list, reused: the last call's answers are never sent as inputs.
    const CallShape answering = {{"pAnswer", ParamType::Integer, ParamDir::Out},
                                 {"pIn", ParamType::Integer, ParamDir::In}};
    // prepare returns a reference to the call's own list for this shape; the rounds prove that the
    // 42 written into pAnswer by one execute is cleared before the next.
    for (int round = 0; round < 2; ++round) {
        ParamList &list = call.prepare(answering);
        QCOMPARE(list.size(), 2);
        // Both values are null again in the second round even though the first execute left 42 in
        // index 0.
        QVERIFY(list[0].value.isNull() && list[1].value.isNull());
        list[1].value = round;
        // Execute with only a procedure name sends the list last handed out by prepare.
        call.execute(QStringLiteral("PKG.PROC"));
        QCOMPARE(call.integerAt(0), 42);
        QCOMPARE(call.asInteger(QStringLiteral("pin")), round);
    }
    // values was a separate list passed to execute, so the call's own list for target starts out
    // null and holds all three entries.
    QVERIFY(call.prepare(target).at(0).value.isNull());     // another shape: its own list
    QCOMPARE(call.prepare(target).size(), 3);
}

// sameNameIgnoringCase is checked against QString's case-insensitive compare for every ordered
// pair of names, each name against itself included.
void CallLayerTest::namesMatchIgnoringCase()
{
    // The same answers as QString's comparison without regard to case.
    const QStringList names = {QStringLiteral("pOmsKvit"), QStringLiteral("POMSKVIT"),
                               QStringLiteral("pOmsKvi"), QStringLiteral("pOmsKvix"),
                               QStringLiteral("p[x"), QStringLiteral("p{x"), QStringLiteral("p@x"),
                               QStringLiteral("p`x"), QStringLiteral("pOmsætningsdato"),
                               QStringLiteral("POMSÆTNINGSDATO"), QStringLiteral("pOmsatningsdato"),
                               QString()};
    for (const QString &a : names)
        for (const QString &b : names)
            QVERIFY2(sameNameIgnoringCase(a, b) == (a.compare(b, Qt::CaseInsensitive) == 0),
                     qPrintable(a + QLatin1Char('/') + b));

    // Read back again and again in another spelling: the remembered position still answers.
    Session session;
    session.attachBackend(std::make_unique<FakeBackend>(), QStringLiteral("u"), QStringLiteral("db"));
    Call call(&session);
    // The fake leaves both names alone, so each execute returns exactly the values sent.
    const ParamList list = {{QStringLiteral("pBesnavn"), ParamType::String, QStringLiteral("Hansen")},
                            {QStringLiteral("pOmsætningsdato"), ParamType::DateTime, 45000.5}};
    // Three executes, each read back in spellings that differ from the list's; every later lookup
    // must still find the same entries, including through the uppercase Æ.
    for (int i = 0; i < 3; ++i) {
        call.execute(QStringLiteral("PKG.PROC"), list);
        QCOMPARE(call.asString(QStringLiteral("pBesNavn")), QStringLiteral("Hansen"));
        QCOMPARE(call.asDateTime(QStringLiteral("POMSÆTNINGSDATO")), 45000.5);
    }
}

// Each row gives the logon's user, password and alias and the Oracle code and text the failure
// must carry.
void CallLayerTest::logonErrors_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("database");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("text");

    const QString tns = QStringLiteral("ORA-12154: TNS:could not resolve the connect identifier specified");
    const QString denied = QStringLiteral("ORA-01017: invalid username/password; logon denied");
    QTest::newRow("unknown alias") << "demo" << "demo1234" << "NOSUCH" << 12154 << tns;
    // A path-like alias must not reach a register outside the register folder; it fails like any
    // unknown alias, with 12154.
    QTest::newRow("alias escaping the folder") << "demo" << "demo1234" << "../demo" << 12154 << tns;
    QTest::newRow("empty alias") << "demo" << "demo1234" << "" << 12154 << tns;
    QTest::newRow("wrong password") << "demo" << "demo12345" << "DEMO" << 1017 << denied;
    // Only the password's case differs from the granted one, and the logon is still refused.
    QTest::newRow("password case matters") << "demo" << "DEMO1234" << "DEMO" << 1017 << denied;
    QTest::newRow("unknown user") << "nobody" << "demo1234" << "demo" << 1017 << denied;
    // With a valid alias, an empty user and password get the logon refusal, not the alias error.
    QTest::newRow("empty user") << "" << "" << "demo" << 1017 << denied;
}

// Every row must throw OracleError with its code and text, leave the session disconnected and emit
// no afterLogOn.
void CallLayerTest::logonErrors()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, database);
    QFETCH(int, code);
    QFETCH(QString, text);

    // The demo register fixture, with logon granted to demo, is what the rows' alias "demo"
    // resolves to.
    fixture::DemoRegister demo;
    demo.reg().grantLogon(QStringLiteral("demo"));
    Session session;
    // QSignalSpy counts afterLogOn emissions from here on.
    QSignalSpy spy(&session, &Session::afterLogOn);
    try {
        session.logon(user, password, database);
        QFAIL("logon accepted");
    } catch (const OracleError &e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.text(), text);
    }
    QVERIFY(!session.connected());
    QCOMPARE(spy.count(), 0);
}

void CallLayerTest::logonNotifiesAndLogoffDisconnects()
{
    fixture::DemoRegister demo;
    demo.reg().grantLogon(QStringLiteral("demo"));
    Session session;
    QSignalSpy spy(&session, &Session::afterLogOn);
    // Alias and user name ignore case; the password does not.
    session.logon(QStringLiteral("Demo"), QStringLiteral("demo1234"), QStringLiteral("demo"));
    QVERIFY(session.connected());
    QCOMPARE(spy.count(), 1);
    // logonDatabase returns the alias as it was given.
    QCOMPARE(session.logonDatabase(), QStringLiteral("demo"));

    // Logging on again logs off first and notifies again.
    session.logon();
    QCOMPARE(spy.count(), 2);

    session.logoff();
    QVERIFY(!session.connected());
    // After logoff the call fails as a client error, before any procedure or parameter is looked
    // at.
    Call call(&session);
    QVERIFY_THROWS_EXCEPTION(ClientError, call.execute(QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST"),
                                                       fixture::testParams(1234500678, 12345)));
}

// registerBackend replaces the factory for BackendKind::Client; the lambda records the alias it
// was given and returns a FakeBackend.
void CallLayerTest::clientFactorySeam()
{
    // An alias without an embedded register goes to the client backend.
    QString seen;
    // The factory receives user, password and database; the third member of the registration is
    // left empty.
    registerBackend({BackendKind::Client, [&](const QString &, const QString &, const QString &db) {
        seen = db;
        return std::unique_ptr<Backend>(std::make_unique<FakeBackend>());
    }, {}});
    Session session;
    session.logon(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("PROD"));
    QVERIFY(session.connected());
    QCOMPARE(seen, QStringLiteral("PROD"));
    // FakeBackend does not override kind(), and the session reports Other for it, not the Client
    // kind of the factory that made it.
    QCOMPARE(session.backend().kind(), BackendKind::Other);

    // A client that does not serve the alias, or none at all: nobody resolves it.
    for (const BackendFactory &client : {BackendFactory([](const QString &, const QString &, const QString &) {
                                             return std::unique_ptr<Backend>();
                                         }),
                                         BackendFactory()}) {
        registerBackend({BackendKind::Client, client, {}});
        try {
            session.logon(QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("PROD"));
            QFAIL("an alias nobody serves was opened");
        } catch (const OracleError &e) {
            QCOMPARE(e.code(), 12154);
        }
    }
}

// Lets a caller outside this file create the test object without seeing the class.
QObject *newCallLayerTest() { return new CallLayerTest; }

#include "tst_calllayer.moc"
