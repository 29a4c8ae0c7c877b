/*
 * Answers the register's access-control challenge. The service account fetches a token with
 * GET_TOKEN, TokenValue turns it into a number in the user's locale, AccessConf::response derives
 * the answer, and SET_TOKEN sends it back. ExchangeAccessToken does this on the shared Session,
 * restoring its logon fields and logging off on each path, and reports failures in message boxes.
 * LogonAgain does the same on backends it opens itself, then opens the user's own backend, and
 * raises its failures as exceptions.
 */
#include "dialogs/AccessToken.h"

#include "oracle/AccessConf.h"
#include "oracle/BackendFactory.h"
#include "oracle/Session.h"
#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"

#include <QLocale>
#include <charconv>

namespace dialogs {

std::optional<long double> TokenValue(const QString &token)
{
    // Text failing the numeric test gives 1, not nothing; only numeric-looking text without a
    // digit is refused.
    if (!xlib::xfIsNumeric(xlib::numDecimal | xlib::numSign, token))
        return 1.0L;
    QByteArray text;
    bool hasDigit = false;
    // Only the first character of the locale's separator is recognised, and each one is rewritten
    // to '.', which from_chars expects. Example: with a comma locale, "-12,5" becomes "-12.5".
    const QString sep = QLocale().decimalPoint();
    for (QChar c : token) {
        if (!sep.isEmpty() && c == sep.at(0)) {
            text += '.';
        } else {
            hasDigit = hasDigit || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
            text += char(c.unicode());
        }
    }
    if (!hasDigit)
        return std::nullopt;
    // Extended precision and no dependence on the C library's locale.
    long double value = 0;
    const auto r = std::from_chars(text.constData(), text.constData() + text.size(), value,
                                   std::chars_format::fixed);
    // A parse error or unconsumed characters reject the token. Example: "1.2.3" stops at the
    // second '.', so ptr is short of the end. With the fixed format, no exponent is taken.
    if (r.ec != std::errc() || r.ptr != text.constData() + text.size())
        return std::nullopt;
    return value;
}

std::optional<qint64> TokenResponse(const QString &token, const oracle::AccessConf &conf)
{
    const std::optional<long double> value = TokenValue(token);
    if (!value)
        return std::nullopt;
    return conf.response(*value);
}

namespace {

// Puts the session's logon fields back on every return, so the service account's password
// never stays behind in the session.
class LogonFieldsGuard {
public:
    // Captures the fields before the service account's credentials are written into the session;
    // the destructor writes them back on each exit, exceptions included.
    explicit LogonFieldsGuard(oracle::Session &s)
        : m_s(s), m_user(s.logonUsername()), m_password(s.logonPassword()),
          m_database(s.logonDatabase())
    {
    }
    ~LogonFieldsGuard()
    {
        m_s.setLogonUsername(m_user);
        m_s.setLogonPassword(m_password);
        m_s.setLogonDatabase(m_database);
    }

private:
    oracle::Session &m_s;
    QString m_user, m_password, m_database;
};

void logoffQuietly(oracle::Session &session)
{
    try {
        session.logoff();
    } catch (...) {
        // Logging off drops the connection; nothing is left to undo.
    }
}

} // namespace

bool ExchangeAccessToken(const QString &userName, const QString &database,
                         oracle::Session &session)
{
    // Declared first, so the fields come back after the logoffs below, on each return and on the
    // rethrow.
    LogonFieldsGuard restore(session);

    oracle::AccessConf conf;
    try {
        // A configuration that cannot be loaded ends in a box and false, not an exception.
        conf = oracle::AccessConf::load();
    } catch (const std::exception &e) {
        logoffQuietly(session);
        // The loader's text names the file and never its values.
        xlib::xfMsgError(QStringLiteral("Login fejl (adgangskontrol): ") + xlib::exceptionText(e));
        return false;
    }

    session.setLogonUsername(ServiceAccountUser);
    session.setLogonPassword(conf.password);
    session.setLogonDatabase(database);
    try {
        session.logon();
    } catch (...) {
        // A refused logon is not turned into a box: the session is logged off and the client
        // layer's exception is rethrown.
        logoffQuietly(session);
        throw;
    }

    QString token;
    try {
        oracle::Call call(&session);
        call.execute(GetTokenProcedure,
                     {{QStringLiteral("pApplikation"), oracle::ParamType::String, AccessApplication},
                      {QStringLiteral("pUserName"), oracle::ParamType::String, userName},
                      {QStringLiteral("pToken"), oracle::ParamType::String, oracle::ParamValue()}});
        token = call.asString(QStringLiteral("pToken"));
    } catch (const std::exception &e) {
        logoffQuietly(session);
        xlib::xfMsgError(QStringLiteral("Login fejl på databasen (get-token): ")
                         + xlib::exceptionText(e));
        return false;
    }

    // The remainder is smaller than the (32-bit) modulus, so it fits the integer parameter.
    const std::optional<qint64> response = TokenResponse(token, conf);
    if (!response) {
        logoffQuietly(session);
        xlib::xfMsgError(QStringLiteral("Login fejl på databasen (get-token): ")
                         + QStringLiteral("token kan ikke omregnes"));
        return false;
    }

    try {
        oracle::Call call(&session);
        call.execute(SetTokenProcedure, {{QStringLiteral("pToken"), oracle::ParamType::Integer,
                                          oracle::ParamValue(int(*response))}});
    } catch (const std::exception &e) {
        logoffQuietly(session);
        xlib::xfMsgError(QStringLiteral("Login fejl (set-token): ") + xlib::exceptionText(e));
        return false;
    }

    // Success also logs off, leaving the session disconnected for the user's own logon.
    logoffQuietly(session);
    return true;
}

std::unique_ptr<oracle::Backend> LogonAgain(const QString &userName, const QString &password,
                                            const QString &database, int callTimeoutMs)
{
    // Here a configuration that cannot be loaded propagates as an exception to the calling thread.
    const oracle::AccessConf conf = oracle::AccessConf::load();
    {
        std::unique_ptr<oracle::Backend> service = oracle::openBackend(ServiceAccountUser, conf.password, database);
        if (!service)
            throw oracle::unresolvedAliasError();
        service->setCallTimeout(callTimeoutMs);
        oracle::ParamList get = {
            {QStringLiteral("pApplikation"), oracle::ParamType::String, AccessApplication},
            {QStringLiteral("pUserName"), oracle::ParamType::String, userName},
            {QStringLiteral("pToken"), oracle::ParamType::String, oracle::ParamValue()}};
        service->call(GetTokenProcedure, oracle::CallShape(get), get);
        // A null pToken becomes an empty string and goes through TokenResponse like any other
        // token.
        const QString token = get.at(2).value.isNull() ? QString() : get.at(2).value.toString();
        const std::optional<qint64> response = TokenResponse(token, conf);
        if (!response)
            throw xlib::Error(QStringLiteral("Login fejl på databasen (get-token): token kan ikke omregnes"));
        oracle::ParamList set = {{QStringLiteral("pToken"), oracle::ParamType::Integer,
                                  oracle::ParamValue(int(*response))}};
        service->call(SetTokenProcedure, oracle::CallShape(set), set);
    }
    // The user's backend is opened only after SET_TOKEN returned, and gets the same call bound.
    std::unique_ptr<oracle::Backend> backend = oracle::openBackend(userName, password, database);
    if (!backend)
        throw oracle::unresolvedAliasError();
    backend->setCallTimeout(callTimeoutMs);
    return backend;
}

} // namespace dialogs
