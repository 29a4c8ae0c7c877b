#pragma once
// The one register session of the station, and the backend interface behind it.
#include "Errors.h"
#include "NameMemo.h"
#include "xlib/DateTime.h"
#include <QObject>
#include <QString>
#include <QVariant>
#include <QList>
#include <memory>

namespace oracle {

enum class ParamType { Integer, Float, DateTime, String };

// One named parameter; a null value (QVariant()) is bound as a null of its type.
struct Param {
    QString name;
    ParamType type;
    QVariant value;
};
using ParamList = QList<Param>;

// QVariant::toDouble, with the numbers parameters hold read directly instead of through
// QMetaType's conversion: every parameter read or written passes here.
inline double variantNumber(const QVariant &v, bool *ok)
{
    switch (v.typeId()) {
    case QMetaType::Double:
        *ok = true;
        return *static_cast<const double *>(v.constData());
    case QMetaType::Int:
        *ok = true;
        return *static_cast<const int *>(v.constData());
    case QMetaType::LongLong:
        *ok = true;
        return double(*static_cast<const qlonglong *>(v.constData()));
    default:
        return v.toDouble(ok);
    }
}

// A parameter's value read as a number: as variantNumber reads it, else its text with blanks
// around it. The one way both the call layer and the embedded procedures read numbers.
inline double paramNumber(const QVariant &v, bool *ok)
{
    const double d = variantNumber(v, ok);
    if (*ok)
        return d;
    return v.toString().trimmed().toDouble(ok);
}

// The kinds of backend, in the order they are asked for an alias.
enum class BackendKind { Embedded, Client, Other };

// What a backend does for the session: one connection, one transaction.
class Backend {
public:
    virtual ~Backend() = default;
    virtual BackendKind kind() const { return BackendKind::Other; }
    // Calls the procedure in named notation; params hold the values after the call.
    virtual void call(const QString &procedure, ParamList &params) = 0;
    virtual void commit() = 0;
    virtual void rollback() = 0;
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

    // Runs the procedure with these parameters; OracleError when the register refuses,
    // ClientError when there is no session or it is not logged on.
    void execute(const QString &procedure, ParamList params);

    // Read-back by name, case ignored; null reads as 0, 0.0, 0 or empty text.
    // ClientError for a name the last call did not pass.
    int asInteger(const QString &name) const;
    double asFloat(const QString &name) const;
    TDateTime asDateTime(const QString &name) const;
    QString asString(const QString &name) const;
    bool isNull(const QString &name) const;

private:
    const Param &find(const QString &name) const;
    Session *m_session = nullptr;
    ParamList m_params;
    mutable NameMemo m_found;       // read-backs ask for the same names after every call
};

} // namespace oracle
