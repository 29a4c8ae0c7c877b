// A lost session on the embedded register's drills: the error that takes it down, calls
// refused without reaching the register, logging on again on a thread of its own, and the
// new session used on this one.
#include "Fixture.h"

#include "oracle/embedded/Register.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

using namespace oracle;

namespace {
const QString Test = QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST");

// The error a call ends with; 0 when it succeeds.
int callError(Call &call)
{
    try {
        // Logged: the register writes its journal row on its own, through the session's
        // batch of rows (made on the thread that uses the session).
        call.execute(Test, fixture::testParams(1234500678, 12345, 1, 0, 0, 1));
        return 0;
    } catch (const OracleError &e) {
        return e.code();
    }
}
} // namespace

class SessionLossTest : public QObject {
    Q_OBJECT
private slots:
    void drills_data()
    {
        QTest::addColumn<QString>("drill");
        QTest::addColumn<int>("bound");
        QTest::addColumn<int>("code");          // what the call that meets it gets
        QTest::addColumn<bool>("logonRefused"); // tries fail while the drill is on
        QTest::newRow("outage") << "outage" << 0 << 3113 << true;
        QTest::newRow("outage, bounded") << "outage" << 10000 << 3113 << true;
        QTest::newRow("hang, bound runs out") << "hang" << 50 << int(OracleError::CallTimedOut) << false;
    }
    void drills()
    {
        QFETCH(QString, drill);
        QFETCH(int, bound);
        QFETCH(int, code);
        QFETCH(bool, logonRefused);
        // Nothing may complain: not SQLite's connection moving between threads, not a timer.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        fixture::DemoRegister demo;
        std::unique_ptr<Session> session = demo.demoSession();
        session->setCallTimeout(bound);
        session->setRetrySchedule({20});
        QSignalSpy lost(session.get(), &Session::sessionLost);
        QSignalSpy failed(session.get(), &Session::relogonFailed);
        QSignalSpy restored(session.get(), &Session::sessionRestored);
        QSignalSpy loggedOn(session.get(), &Session::afterLogOn);
        Call call(session.get());
        QCOMPARE(callError(call), 0);
        QTRY_COMPARE(demo.reg().journal().size(), 1);

        if (drill == QLatin1String("outage"))
            demo.reg().setOutage(3600);
        else
            demo.reg().setDelay(600000);
        QCOMPARE(callError(call), code);
        QVERIFY(session->isDown());
        QVERIFY(session->connected());
        QCOMPARE(lost.size(), 1);
        // Down: refused at once, without reaching the register.
        QCOMPARE(callError(call), 3114);
        QCOMPARE(lost.size(), 1);

        if (logonRefused) {
            QTRY_VERIFY(failed.size() >= 2);
            QVERIFY2(failed.at(0).at(0).toString().startsWith(QStringLiteral("ORA-01033")),
                     qPrintable(failed.at(0).at(0).toString()));
            QCOMPARE(failed.at(0).at(1).toBool(), false);
            QVERIFY(session->isDown());
            demo.reg().setOutage(0);
        } else {
            demo.reg().setDelay(0);
        }
        QTRY_VERIFY(session->isUp());
        QVERIFY(!session->isDown());
        QCOMPARE(restored.size(), 1);
        QCOMPARE(loggedOn.size(), 1);
        QCOMPARE(session->callTimeout(), bound);
        QCOMPARE(callError(call), 0);
        QCOMPARE(callError(call), 0);
        // The new session's own rows go in with the loop, as the first session's did.
        QTRY_COMPARE(demo.reg().journal().size(), 3);
    }

    // Logging off ends the supervision: no try brings the session back.
    void logoffEndsSupervision()
    {
        fixture::DemoRegister demo;
        std::unique_ptr<Session> session = demo.demoSession();
        session->setRetrySchedule({0});
        QSignalSpy restored(session.get(), &Session::sessionRestored);
        demo.reg().setOutage(3600);
        Call call(session.get());
        QCOMPARE(callError(call), 3113);
        QVERIFY(session->isDown());
        session->logoff();
        demo.reg().setOutage(0);
        QTest::qWait(100);
        QVERIFY(!session->connected());
        QCOMPARE(restored.size(), 0);
    }
};

QObject *newSessionLossTest() { return new SessionLossTest; }

#include "tst_sessionloss.moc"
