#pragma once
// The one register session of the station, and the backend interface behind it.
#include "CallShape.h"
#include "Errors.h"
#include "xlib/DateTime.h"
#include <QObject>
#include <QString>
#include <QList>
#include <cmath>
#include <memory>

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

class Session : public QObject {
    Q_OBJECT
public:
    explicit Session(QObject *parent = nullptr);
    ~Session() override;

    // Logs on (an open session is logged off first); raises OracleError on failure.
    void logon();
    void logon(const QString &user, const QString &password, const QString &database);
    void logoff();
    bool connected() const;

    QString logonUsername() const { return m_user; }
    QString logonPassword() const { return m_password; }
    QString logonDatabase() const { return m_database; }
    void setLogonUsername(const QString &v) { m_user = v; }
    void setLogonPassword(const QString &v) { m_password = v; }
    void setLogonDatabase(const QString &v) { m_database = v; }

    void commit();      // ClientError when not logged on
    void rollback();
    // The commits made so far reach the disk (see Backend::sync); nothing when not logged on.
    void sync();

    Backend &backend(); // ClientError when not logged on

    // Tests may log a session on to a backend of their own (a counting session).
    void attachBackend(std::unique_ptr<Backend> backend, const QString &user,
                       const QString &database);

signals:
    void afterLogOn();

private:
    std::unique_ptr<Backend> m_backend;
    QString m_user, m_password, m_database;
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
