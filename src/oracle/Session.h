#pragma once
// The one register session of the station, and the backend interface behind it.
#include "CallShape.h"
#include "Errors.h"
#include "xlib/DateTime.h"
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QList>
#include <cmath>
#include <functional>
#include <memory>

class QTimer;

namespace oracle {

// std::llround, without a call into the maths library for the numbers parameters carry
// (below 2^53, where the cast and the subtraction are exact); anything else goes there.
inline qint64 roundedNumber(double d)
{
    if (!(std::fabs(d) < 9007199254740992.0))
        return std::llround(d);
    qint64 whole = qint64(d);           // toward zero
    const double rest = d - double(whole);  // exact
    if (rest >= 0.5)
        ++whole;
    else if (rest <= -0.5)
        --whole;
    return whole;
}

// The kinds of backend, in the order they are asked for an alias.
enum class BackendKind { Embedded, Client, Other };

// What a backend does for the session: one connection, one transaction.
class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind kind() const { return BackendKind::Other; }
    // Calls the procedure in named notation; params, one per parameter of the shape and in
    // its order, hold the values after the call. A backend may keep what it resolved for a
    // shape under the shape's id.
    virtual void call(const QString &procedure, const CallShape &shape, ParamList &params) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
    // Makes what was committed survive a power cut. A production register's commit is
    // durable already; the embedded one flushes its commits here, many at once.
    virtual void sync() {}
    // Bounds every later call, commit and rollback to ms milliseconds (0: no bound). A call
    // that runs out is broken off and fails with an OracleError: ORA-03156 when the bound
    // itself ended it.
    virtual void setCallTimeout(int ms) { m_callTimeoutMs = ms; }
    int callTimeout() const { return m_callTimeoutMs; }

protected:
    int m_callTimeoutMs = 0;
};

// The errors after which the session is gone (the connection broke, the database went down
// or ended the session, the call's bound ran out), as opposed to the register's own
// refusals: see SessionLoss.cpp for the list and why.
bool isSessionLost(int oracleCode);
// A logon refused for its credentials: trying again cannot help and may lock the account.
bool isLogonDenied(int oracleCode);
// What a call gets, without reaching the register, while the session is down.
OracleError notConnectedError();

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // Logs on (an open session is logged off first); raises OracleError on failure.
    void logon();
    void logon(const QString &user, const QString &password, const QString &database);
    // Also ends the supervision of a lost session.
    void logoff();
    // Logged on: up, or down and being logged on again.
    bool connected() const;
    // Logged on and the connection is there: calls reach the register.
    bool isUp() const { return m_backend != nullptr; }
    // The session was lost and is being logged on again in the background; every call
    // fails at once with notConnectedError().
    bool isDown() const { return m_down; }

    QString logonUsername() const { return m_user; }
    QString logonPassword() const { return m_password; }
    QString logonDatabase() const { return m_database; }
    void setLogonUsername(const QString &v) { m_user = v; }
    void setLogonPassword(const QString &v) { m_password = v; }
    void setLogonDatabase(const QString &v) { m_database = v; }

    void commit();      // ClientError when not logged on
    void rollback();
    // Runs one procedure call on the backend (Call::execute's way in). A session-lost error
    // takes the session down before it passes on.
    void execute(const QString &procedure, const CallShape &shape, ParamList &params);
    // The commits made so far reach the disk (see Backend::sync); nothing when not logged on.
    void sync();

    Backend &backend(); // ClientError when not logged on

    // Tests may log a session on to a backend of their own (a counting session).
    void attachBackend(std::unique_ptr<Backend> backend, const QString &user,
                       const QString &database);

    // The bound on every call, in milliseconds (0: none), handed to the open backend and to
    // every backend opened later.
    void setCallTimeout(int ms);
    int callTimeout() const { return m_callTimeoutMs; }

    // --- A lost session ---
    // Opens a new backend for the logon fields, on a thread of its own (it must not touch
    // the session); the bound is passed for its own calls. Default: openBackend().
    using Relogon = std::function<std::unique_ptr<Backend>(
        const QString &user, const QString &password, const QString &database, int callTimeoutMs)>;
    void setRelogon(Relogon relogon) { m_relogon = std::move(relogon); }
    // The waits before each try, in milliseconds; the last one repeats. Default 1, 2, 5,
    // 10, then every 30 seconds.
    void setRetrySchedule(const QList<int> &ms);
    static QList<int> defaultRetrySchedule();
    // Whole seconds until the next try (0 while one runs or is due).
    int secondsToRetry() const;
    // Counts a request answered with the register-down answer during this outage.
    void countDownAnswer() { ++m_downAnswers; }
    int downAnswers() const { return m_downAnswers; }
    // The session is taken down as if the register had said so (a service that met a
    // session-lost error outside execute(), and tests).
    void loseSession(const OracleError &error);

signals:
    void afterLogOn();
    // The session was lost (error: what the call met); logging on again starts.
    void sessionLost(const QString &error);
    // Each second while down: whole seconds until the next try.
    void retryCountdown(int seconds);
    // A try failed (the next follows the schedule); gaveUp: the logon was refused for its
    // credentials and no further try is made.
    void relogonFailed(const QString &error, bool gaveUp);
    // Logged on again (after afterLogOn): how long the session was down, and how many
    // requests got the register-down answer meanwhile.
    void sessionRestored(qint64 outageMs, int downAnswers);

private:
    template <typename F> void guarded(F run);
    void scheduleTry();
    void startTry();
    void tryEnded(quint64 generation, std::unique_ptr<Backend> backend, int code, const QString &error);
    void stopSupervision();

    struct Shared;
    std::unique_ptr<Backend> m_backend;
    QString m_user, m_password, m_database;
    int m_callTimeoutMs = 0;
    bool m_down = false;
    Relogon m_relogon;
    QList<int> m_schedule = defaultRetrySchedule();
    int m_tries = 0;                // failed tries of this outage
    quint64 m_generation = 0;       // of the latest try started
    bool m_tryRunning = false;
    int m_downAnswers = 0;
    QElapsedTimer m_downSince;
    QElapsedTimer m_nextTry;        // started when the wait began
    int m_nextTryWait = 0;
    QTimer *m_tryTimer = nullptr;
    QTimer *m_tickTimer = nullptr;
    QTimer *m_boundTimer = nullptr;
    std::shared_ptr<Shared> m_shared;   // what a logon thread reports through
};

// A procedure-call object: created without a session, bound after each logon.
class Call {
public:
    Call() = default;
    explicit Call(Session *session) : m_session(session) {}

    void setSession(Session *session) { m_session = session; }
    Session *session() const { return m_session; }

    // Runs the procedure with these values, one per parameter of the shape and in its order
    // (the shape's nulls() filled in); OracleError when the register refuses, ClientError
    // when there is no session or it is not logged on.
    void execute(const QString &procedure, const CallShape &shape, ParamList params);
    // A list given name by name: the shape of the last call while the names are the same.
    void execute(const QString &procedure, ParamList params);
    // The call's own list in this shape, every value null, for the caller to fill in by
    // position and then run with execute(procedure): the list is reused from call to call.
    ParamList &prepare(const CallShape &shape);
    void execute(const QString &procedure);

    // Read-back by position in the last call's shape; null reads as 0, 0.0, 0 or empty text.
    int integerAt(int i) const
    {
        const Param &p = m_params.at(i);
        // Null, or a whole number that fits, is read as it is: most answers are.
        if (p.value.isNull())
            return 0;
        if (p.value.kind() == ParamValue::Kind::Whole && p.value.whole() >= -2147483648LL
            && p.value.whole() <= 2147483647LL)
            return int(p.value.whole());
        return integerOf(p);
    }
    double floatAt(int i) const;
    TDateTime dateTimeAt(int i) const;
    QString stringAt(int i) const
    {
        const Param &p = m_params.at(i);
        // A text is read as it is (a Float's as the number it spells).
        if (p.value.kind() == ParamValue::Kind::Text && p.type != ParamType::Float)
            return p.value.text();
        return stringOf(p);
    }
    bool isNullAt(int i) const;

    // Read-back by name, case ignored. ClientError for a name the last call did not pass.
    int asInteger(const QString &name) const { return integerAt(m_shape.require(name)); }
    double asFloat(const QString &name) const { return floatAt(m_shape.require(name)); }
    TDateTime asDateTime(const QString &name) const { return dateTimeAt(m_shape.require(name)); }
    QString asString(const QString &name) const { return stringAt(m_shape.require(name)); }
    bool isNull(const QString &name) const { return isNullAt(m_shape.require(name)); }

private:
    void checkSession() const;
    static int integerOf(const Param &p);
    static QString stringOf(const Param &p);
    Session *m_session = nullptr;
    CallShape m_shape;
    ParamList m_params;
};

} // namespace oracle
