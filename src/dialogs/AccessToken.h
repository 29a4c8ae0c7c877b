#pragma once
// The register's access control: before a user's logon the session logs on as the service
// account, fetches a token for this application and user, answers it and logs off again.
#include <QString>
#include <optional>

#include <memory>

namespace oracle { class Session; class Backend; struct AccessConf; }

namespace dialogs {

inline const QString ServiceAccountUser = QStringLiteral("sa");
inline const QString AccessApplication = QStringLiteral("MorvSmaApp");
inline const QString GetTokenProcedure = QStringLiteral("S4720.P_ADGANGSRUROVOD.GET_TOKEN");
inline const QString SetTokenProcedure = QStringLiteral("S4720.P_ADGANGSRUROVOD.SET_TOKEN");

// The token as a number: a decimal number of the user's locale (digits, at most one decimal
// separator, at most one leading '-'); any other text, the empty one included, is 1.
// Nothing when the text passes that test but holds no digit ("-", ",", "-,").
std::optional<long double> TokenValue(const QString &token);

// token * multiplier / divisor in extended precision, truncated towards zero to 64 bits,
// remainder by the modulus with the dividend's sign. Nothing when the token cannot be
// converted or the product does not fit 64 bits.
std::optional<qint64> TokenResponse(const QString &token, const oracle::AccessConf &conf);

// Logs session on as the service account on database, runs GET_TOKEN and SET_TOKEN and logs
// off. True when the user's own logon may follow. The password and the constants come from
// oracle::AccessConf::load(); a missing or unreadable file fails the exchange (message
// naming the file, false). The session is logged off on return and
// its logon fields are back to what they were. A refused service-account logon raises the
// client layer's error. Neither the service password nor the constants reach any message
// or trace.
bool ExchangeAccessToken(const QString &userName, const QString &database,
                         oracle::Session &session);

// Logging on again after a lost session, on a thread of its own: the same token exchange
// and logon as the logon dialog's, straight on backends of its own (no session, no box),
// every call bounded by callTimeoutMs. Raises the error that stopped it.
std::unique_ptr<oracle::Backend> LogonAgain(const QString &userName, const QString &password,
                                            const QString &database, int callTimeoutMs);

} // namespace dialogs
