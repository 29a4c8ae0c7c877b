/*
 * Keeps a fixed table of backend registrations, opens a backend by asking each registered kind in
 * turn, and implements the Session and Call methods that reach it. Session::commit, rollback and
 * execute first refuse a down session, then run the statement inside guarded(), which takes the
 * session down on a session-lost error, around monitored(), which reports the statement to the
 * statement monitor when one listens. Call holds the last shape and parameter list, checks the
 * session, hands both to Session::execute, and converts the values the backend wrote back when
 * they are read by position or name.
 */
#include "oracle/Session.h"

#include "oracle/BackendFactory.h"
#include "oracle/StatementMonitor.h"

#include <QElapsedTimer>
#include <array>
#include <cmath>

namespace oracle {

namespace {

// One slot per kind, asked in the order of the kinds.
std::array<BackendRegistration, 3> &registry()
{
    // Built on first use with only the embedded slot filled; the Client and Other slots stay empty
    // (no open, no aliases) until registerBackend fills them, and registerBackend may replace the
    // embedded slot too.
    static std::array<BackendRegistration, 3> table = [] {
        std::array<BackendRegistration, 3> initial;
        initial[size_t(BackendKind::Embedded)] = embeddedBackendRegistration();
        return initial;
    }();
    return table;
}

QString backendKind(Backend *backend)
{
    switch (backend->kind()) {
    case BackendKind::Embedded: return QStringLiteral("embedded");
    case BackendKind::Client: return QStringLiteral("oci");
    case BackendKind::Other: break;
    }
    return QStringLiteral("other");
}

// Runs one statement of the session and hands it to the statement monitor, if one listens.
template <typename F>
void monitored(Backend &backend, const QString &what, const ParamList *in, ParamList *out, F run)
{
    if (!StatementMonitor::instance().listening()) {
        run();
        return;
    }
    // The inputs are copied before the run because execute passes the same list as in and out and
    // the backend writes its answers into it; without the copy the record's "in" values would show
    // the outputs.
    const ParamList before = in ? *in : ParamList();
    QElapsedTimer timer;
    timer.start();
    try {
        run();
    } catch (const OracleError &e) {
        // A failed statement is reported without outputs, with the elapsed time in microseconds,
        // and the error is rethrown unchanged.
        monitorStatement(backendKind(&backend), what, in ? &before : nullptr, nullptr,
                         timer.nsecsElapsed() / 1000, e.code(), e.text());
        throw;
    } catch (const std::exception &e) {
        monitorStatement(backendKind(&backend), what, in ? &before : nullptr, nullptr,
                         timer.nsecsElapsed() / 1000, 0, QString::fromLocal8Bit(e.what()));
        throw;
    }
    monitorStatement(backendKind(&backend), what, in ? &before : nullptr, out,
                     timer.nsecsElapsed() / 1000, 0, QString());
}

} // namespace

OracleError unresolvedAliasError()
{
    return OracleError(12154, QStringLiteral(
        "ORA-12154: TNS:could not resolve the connect identifier specified"));
}

void registerBackend(BackendRegistration registration)
{
    const BackendKind kind = registration.kind;
    registry()[size_t(kind)] = std::move(registration);
}

std::unique_ptr<Backend> openBackend(const QString &user, const QString &password,
                                     const QString &database)
{
    // Slots are asked in kind order; the first non-null backend wins, and an open that throws ends
    // the search with its own error.
    for (const BackendRegistration &r : registry()) {
        if (!r.open)
            continue;
        if (auto backend = r.open(user, password, database))
            return backend;
    }
    throw unresolvedAliasError();
}

// found must not be null; it turns true when any registration answers with a list, even an empty
// one, and the lists are joined in kind order without sorting or removing duplicates.
QStringList backendAliases(bool *found)
{
    QStringList names;
    *found = false;
    for (const BackendRegistration &r : registry()) {
        if (!r.aliases)
            continue;
        if (const std::optional<QStringList> some = r.aliases()) {
            *found = true;
            names << *some;
        }
    }
    return names;
}

// --- Session ---

void Session::logon()
{
    // Logging off first ends any earlier backend and any lost-session supervision; if openBackend
    // throws, the session stays logged off.
    logoff();
    m_backend = openBackend(m_user, m_password, m_database);
    m_backend->setCallTimeout(m_callTimeoutMs);
    emit afterLogOn();
}

void Session::logon(const QString &user, const QString &password, const QString &database)
{
    // The fields are kept even when the logon that follows fails.
    m_user = user;
    m_password = password;
    m_database = database;
    logon();
}

void Session::logoff()
{
    stopSupervision();
    // An open transaction ends with the connection, uncommitted.
    m_backend.reset();
}

bool Session::connected() const
{
    // A down session still counts as connected so Call::checkSession lets calls through to
    // Session::execute, which answers with notConnectedError (ORA-03114) rather than a
    // ClientError.
    return m_backend != nullptr || m_down;
}

template <typename F>
void Session::guarded(F run)
{
    try {
        run();
    } catch (const OracleError &e) {
        // Only a session-lost code takes the session down; every OracleError is rethrown either
        // way, and loseSession does nothing when already down.
        if (isSessionLost(e.code()))
            loseSession(e);
        throw;
    }
}

void Session::commit()
{
    // Checked before backend(): a down session has no backend and would otherwise give a
    // ClientError instead of ORA-03114.
    if (m_down)
        throw notConnectedError();
    Backend &b = backend();
    // guarded wraps monitored, so a failing statement is recorded before the session is taken
    // down.
    guarded([&] { monitored(b, QStringLiteral("COMMIT"), nullptr, nullptr, [&] { b.commit(); }); });
}

void Session::sync()
{
    if (m_backend)
        m_backend->sync();
}

void Session::rollback()
{
    if (m_down)
        throw notConnectedError();
    Backend &b = backend();
    guarded([&] { monitored(b, QStringLiteral("ROLLBACK"), nullptr, nullptr, [&] { b.rollback(); }); });
}

void Session::execute(const QString &procedure, const CallShape &shape, ParamList &params)
{
    if (m_down)
        throw notConnectedError();
    Backend &b = backend();
    guarded([&] { monitored(b, procedure, &params, &params, [&] { b.call(procedure, shape, params); }); });
}

Backend &Session::backend()
{
    if (!m_backend)
        throw ClientError(QStringLiteral("Ikke logget på databasen"));
    return *m_backend;
}

void Session::attachBackend(std::unique_ptr<Backend> backend, const QString &user,
                            const QString &database)
{
    logoff();
    m_user = user;
    m_database = database;
    m_backend = std::move(backend);
    // A null backend leaves the session logged off with the new fields set and no afterLogOn.
    if (m_backend) {
        m_backend->setCallTimeout(m_callTimeoutMs);
        emit afterLogOn();
    }
}

void Session::setCallTimeout(int ms)
{
    // A negative bound is treated as none: -5 becomes 0.
    m_callTimeoutMs = qMax(0, ms);
    if (m_backend)
        m_backend->setCallTimeout(m_callTimeoutMs);
}

// --- Call ---

void Call::checkSession() const
{
    if (!m_session)
        throw ClientError(QStringLiteral("Ingen forbindelse til databasen"));
    if (!m_session->connected())
        throw ClientError(QStringLiteral("Ikke logget på databasen"));
}

void Call::execute(const QString &procedure, const CallShape &shape, ParamList params)
{
    checkSession();
    // A list of 2 values for a shape of 3 parameters is refused here, before anything reaches the
    // backend.
    if (params.size() != shape.size())
        throw ClientError(QStringLiteral("Parameterlisten passer ikke til kaldet af %1").arg(procedure));
    m_shape = shape;
    // Taken over, not shared: the backend writes the answers into it.
    m_params = std::move(params);
    execute(procedure);
}

ParamList &Call::prepare(const CallShape &shape)
{
    // A different shape id or size rebuilds the list from shape.nulls(); the same shape keeps the
    // list's entries and only nulls their values.
    if (m_shape.id() != shape.id() || m_params.size() != shape.size()) {
        m_shape = shape;
        m_params = shape.nulls();
    } else {
        for (Param &p : m_params)
            p.value.clear();
    }
    return m_params;
}

void Call::execute(const QString &procedure)
{
    checkSession();
    // A null carries its type, so the backend sees a typed null.
    m_session->execute(procedure, m_shape, m_params);
}

void Call::execute(const QString &procedure, ParamList params)
{
    // The last shape is reused while it matches these parameters; otherwise a shape is built from
    // the list itself.
    if (!m_shape.matches(params))
        m_shape = CallShape(params);
    const CallShape shape = m_shape;
    execute(procedure, shape, std::move(params));
}

bool Call::isNullAt(int i) const
{
    return m_params.at(i).value.isNull();
}

namespace {

// Converts a parameter value to a number or throws ConvertError naming the value and the
// parameter.
double numberOf(const Param &p)
{
    const ParamValue &v = p.value;
    // A null reads as 0.
    if (v.isNull())
        return 0.0;
    bool ok = false;
    const double d = v.toDouble(&ok);
    if (!ok)
        throw xlib::ConvertError(QStringLiteral("'%1' er ikke et gyldigt tal (parameter %2)")
                                     .arg(v.toString(), p.name));
    return d;
}

} // namespace

int Call::integerOf(const Param &p)
{
    const double d = numberOf(p);
    // Checked before rounding: NaN, infinity and anything beyond the int range are refused, so
    // 2147483647.4 fails although it would round down; inside the range, roundedNumber rounds
    // halves away from zero, 2.5 to 3 and -2.5 to -3.
    if (!std::isfinite(d) || d > 2147483647.0 || d < -2147483648.0)
        throw xlib::ConvertError(QStringLiteral("Parameteren %1 er uden for heltalsområdet")
                                     .arg(p.name));
    return int(roundedNumber(d));
}

double Call::floatAt(int i) const
{
    return numberOf(m_params.at(i));
}

TDateTime Call::dateTimeAt(int i) const
{
    // The number, 0 for null, is handed to TDateTime as it is.
    return numberOf(m_params.at(i));
}

QString Call::stringOf(const Param &p)
{
    const ParamValue &v = p.value;
    if (v.isNull())
        return QString();
    // Float parameters and Number values are written with 15 significant digits, so a stored
    // 0.1+0.2 reads "0.3" where ParamValue::toString gives "0.30000000000000004"; a Float holding
    // text that spells no number reads "0".
    if (p.type == ParamType::Float || v.kind() == ParamValue::Kind::Number)
        return QString::number(v.toDouble(), 'g', 15);
    return v.toString();
}

} // namespace oracle
