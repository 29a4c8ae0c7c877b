#pragma once
// TLS on the service ports: the optional settings, and the certificate, key and client CA
// they name, read and checked into the configuration new TLS connections get. Missing
// settings mean plain ports, as before; nothing is written back.
#include "ServiceContext.h"
#include "xlib/Errors.h"

#include <QSslConfiguration>
#include <QString>
#include <array>

namespace netservice {

inline const QString ServerTlsCertificateName = QStringLiteral("ServerTlsCertificate");  // PEM, the chain after it
inline const QString ServerTlsKeyName = QStringLiteral("ServerTlsKey");                  // PEM, no passphrase
inline const QString ServerTlsClientCAName = QStringLiteral("ServerTlsClientCA");        // PEM; peers must present one of its certificates
// Per port: 0 plain, 1 TLS.
inline const QString ServerVportTlsName = QStringLiteral("ServerVportTls");
inline const QString ServerOportTlsName = QStringLiteral("ServerOportTls");
inline const QString ServerVOportTlsName = QStringLiteral("ServerVOportTls");

// A TLS setting or file that cannot be used. Its text is one line: the file (or setting),
// the cause and the fix.
class TlsSetupError : public xlib::Error {
public:
    using Error::Error;
};

class TlsSettings {
public:
    // Which of V, O and VO are TLS ports. TlsSetupError for a value other than 0 or 1.
    static std::array<bool, 3> readPorts(IntSettings &settings);

    // Reads the certificate, key and client CA the settings name and checks them: the key
    // private (as access.conf), the certificate in its validity period and matching the key,
    // Qt's TLS backend present. TLS 1.2 or later, the library's default ciphers. The result
    // is the configuration of new connections; TlsSetupError says what is wrong.
    static QSslConfiguration load(IntSettings &settings);
};

} // namespace netservice
