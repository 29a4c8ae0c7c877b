/*
 * Turns the TLS settings into the QSslConfiguration that new TLS connections get, and stops at the
 * first problem with a one-line TlsSetupError. readPorts decides for each port whether it is plain
 * or TLS. load reads the certificate file into a chain and checks its dates against UTC now. It
 * then opens the key file, has oracle::secretFileProblem judge the open file, and parses the key.
 * OpenSSL confirms that the key matches the certificate. Last, it builds a TLS 1.2 or later
 * configuration whose client verification depends on whether a client CA file is set.
 */
#include "netservice/TlsSettings.h"

#include "oracle/AccessConf.h"

#include <QDateTime>
#include <QFile>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <memory>

namespace netservice {

namespace {

const QString &portTlsName(int i)
{
    // Holds pointers to the three inline name strings rather than copies; i must be 0, 1 or 2 (V,
    // O, VO), and nothing checks it.
    static const QString *names[3] = {&ServerVportTlsName, &ServerOportTlsName, &ServerVOportTlsName};
    return *names[i];
}

// "TLS certificate "/etc/x.crt" (ServerTlsCertificate)"
QString fileText(const QString &what, const QString &file, const QString &setting)
{
    return QStringLiteral("%1 \"%2\" (%3)").arg(what, file, setting);
}

// Reads a file the station's user must be able to read; the fix names the service's group.
QByteArray readFile(QFile &f, const QString &what, const QString &setting)
{
    // When the open fails, the message carries the system's error text; otherwise the whole file
    // is read at once.
    if (!f.open(QIODevice::ReadOnly))
        throw TlsSetupError(QStringLiteral("%1 cannot be read: %2; give the path of a file the station's user "
                                           "can read (for the service: under /etc/tyrmo-kontrol/tls/, group tyrmo)")
                                .arg(fileText(what, f.fileName(), setting), f.errorString()));
    return f.readAll();
}

QString dateText(const QDateTime &t)
{
    // Converted to UTC so that the message is the same whatever the machine's time zone.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm 'UTC'"));
}

// Whether the PEM key belongs to the PEM certificate (their public keys are the same).
// A key with a passphrase is never asked for one: it is not read.
bool keyMatches(const QByteArray &certPem, const QByteArray &keyPem)
{
    // With a password callback that returns 0, OpenSSL gets no passphrase, so an encrypted key is
    // not read and the match comes out false.
    const auto noPassphrase = [](char *, int, int, void *) { return 0; };
    // The memory BIOs read the PEM bytes in place, and the unique_ptrs free the BIOs, the
    // certificate and the key on every return.
    std::unique_ptr<BIO, decltype(&BIO_free)> certBio(BIO_new_mem_buf(certPem.constData(), int(certPem.size())), BIO_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> keyBio(BIO_new_mem_buf(keyPem.constData(), int(keyPem.size())), BIO_free);
    if (!certBio || !keyBio)
        return false;
    // Only the first certificate in the PEM is read, which is the station's own, as load requires
    // it to come first.
    std::unique_ptr<X509, decltype(&X509_free)> cert(PEM_read_bio_X509(certBio.get(), nullptr, noPassphrase, nullptr),
                                                     X509_free);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
        PEM_read_bio_PrivateKey(keyBio.get(), nullptr, noPassphrase, nullptr), EVP_PKEY_free);
    // X509_check_private_key returns 1 only when the key's public half equals the certificate's. A
    // null certificate or key gives false without the call.
    const bool match = cert && key && X509_check_private_key(cert.get(), key.get()) == 1;
    ERR_clear_error();      // the thread's error queue is Qt's TLS backend's too
    return match;
}

QSslKey parseKey(const QByteArray &pem)
{
    // QSslKey must be told the algorithm, so each one is tried in turn and the first non-null key
    // is returned. When none reads the PEM, the null key below is returned.
    for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
        QSslKey key(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
        if (!key.isNull())
            return key;
    }
    return QSslKey();
}

} // namespace

std::array<bool, 3> TlsSettings::readPorts(IntSettings &settings)
{
    // Every port starts plain; only a stored 1 turns TLS on.
    std::array<bool, 3> tls = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        int value = 0;
        // readInteger fails both for a missing value and for one that is no integer, so the text
        // is read to tell the two apart.
        if (!settings.readInteger(portTlsName(i), value)) {
            // Missing is plain; anything else there is a mistake, not a choice.
            bool present = true;
            // If readText throws, present stays true, so an unreadable value is rejected rather
            // than taken as plain.
            try {
                present = !settings.readText(portTlsName(i)).isEmpty();
            } catch (const std::exception &) {
            }
            if (present)
                throw TlsSetupError(QStringLiteral("%1 is not 0 or 1; store the integer 0 for a plain port or 1 for TLS")
                                        .arg(portTlsName(i)));
            // Empty text counts as missing, and the port stays plain. For example, "yes" fails
            // readInteger, has non-empty text and throws above, while a stored 2 passes
            // readInteger and throws below.
            continue;
        }
        if (value != 0 && value != 1)
            throw TlsSetupError(QStringLiteral("%1=%2: not 0 or 1; store 0 for a plain port or 1 for TLS")
                                    .arg(portTlsName(i))
                                    .arg(value));
        tls[i] = value == 1;
    }
    return tls;
}

QSslConfiguration TlsSettings::load(IntSettings &settings)
{
    // The paths are trimmed, so a path of only spaces counts as unset; the client CA path may stay
    // empty.
    const QString certFile = settings.readText(ServerTlsCertificateName).trimmed();
    const QString keyFile = settings.readText(ServerTlsKeyName).trimmed();
    const QString caFile = settings.readText(ServerTlsClientCAName).trimmed();
    if (certFile.isEmpty() || keyFile.isEmpty())
        throw TlsSetupError(QStringLiteral("a TLS port needs %1 and %2 (the station's certificate and its key, PEM "
                                           "files); set both, or set the ports' %3, %4 and %5 to 0")
                                .arg(ServerTlsCertificateName, ServerTlsKeyName, ServerVportTlsName,
                                     ServerOportTlsName, ServerVOportTlsName));
    // The backend is checked before any file is opened; the message lists Qt's available backends
    // and the OpenSSL version string, or "none" when that string is empty.
    if (!QSslSocket::supportsSsl())
        throw TlsSetupError(QStringLiteral("a TLS port is set, but Qt Network has no TLS backend here (%1; OpenSSL "
                                           "found: %2); install libssl3 and Qt Network's OpenSSL plugin "
                                           "(libqt6network6), or set the ports' TLS settings to 0")
                                .arg(QSslSocket::availableBackends().join(QStringLiteral(", ")),
                                     QSslSocket::sslLibraryVersionString().isEmpty()
                                         ? QStringLiteral("none")
                                         : QSslSocket::sslLibraryVersionString()));

    // The certificate: the station's first, then the chain up to the CA.
    QFile cf(certFile);
    const QByteArray certPem = readFile(cf, QStringLiteral("TLS certificate"), ServerTlsCertificateName);
    // fromData returns the file's PEM certificates in order. The first must be the station's own;
    // the rest are sent with it as its chain.
    const QList<QSslCertificate> chain = QSslCertificate::fromData(certPem, QSsl::Pem);
    const QString certText = fileText(QStringLiteral("TLS certificate"), certFile, ServerTlsCertificateName);
    if (chain.isEmpty() || chain.first().isNull())
        throw TlsSetupError(certText + QStringLiteral(" holds no PEM certificate; give the station's certificate "
                                                      "in PEM form (-----BEGIN CERTIFICATE-----)"));
    const QSslCertificate &cert = chain.first();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Only the station's certificate is checked against the current UTC time, and both bounds must
    // hold; the other certificates in the chain are not dated here.
    if (cert.expiryDate() < now)
        throw TlsSetupError(certText + QStringLiteral(" expired on %1; renew it, put the new one in its place and "
                                                      "start the station again")
                                           .arg(dateText(cert.expiryDate())));
    if (cert.effectiveDate() > now)
        throw TlsSetupError(certText + QStringLiteral(" is not valid before %1; check the machine's clock or give "
                                                      "a certificate valid now")
                                           .arg(dateText(cert.effectiveDate())));

    // The key: as private as access.conf, checked on the open file.
    QFile kf(keyFile);
    const QString keyText = fileText(QStringLiteral("TLS key"), keyFile, ServerTlsKeyName);
    if (!kf.open(QIODevice::ReadOnly))
        throw TlsSetupError(QStringLiteral("%1 cannot be read: %2; the service reads it as root:tyrmo 0640 "
                                           "(install -o root -g tyrmo -m 0640 KEY %3)")
                                .arg(keyText, kf.errorString(), keyFile));
    // An empty string means the open key file passes; any other text is the problem, and the
    // setting's name is added after it.
    const QString problem = oracle::secretFileProblem(kf, QStringLiteral("TLS key"), keyFile);
    if (!problem.isEmpty())
        throw TlsSetupError(problem + QStringLiteral(" (%1)").arg(ServerTlsKeyName));
    const QByteArray keyPem = kf.readAll();
    // Qt reads the key for the configuration, and the raw PEM goes to OpenSSL separately, so a key
    // Qt can use but made for another certificate is still caught below.
    const QSslKey key = parseKey(keyPem);
    if (key.isNull())
        throw TlsSetupError(keyText + QStringLiteral(" holds no private key that can be used (PEM, RSA or EC, "
                                                     "without a passphrase); write it without one: openssl pkey "
                                                     "-in KEY -out NEWKEY"));
    if (!keyMatches(certPem, keyPem))
        throw TlsSetupError(keyText + QStringLiteral(" does not belong to the certificate \"%1\"; give the key the "
                                                     "certificate was made for, or the certificate of this key")
                                          .arg(certFile));

    // Starts from Qt's default configuration, so its ciphers are kept; only the protocol floor,
    // the chain, the key and the peer verification are changed.
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // The whole chain is set, so clients receive the certificates after the station's along with
    // it.
    config.setLocalCertificateChain(chain);
    config.setPrivateKey(key);
    if (caFile.isEmpty()) {
        // Without a client CA, clients are not asked for a certificate.
        config.setPeerVerifyMode(QSslSocket::VerifyNone);
    } else {
        QFile af(caFile);
        const QList<QSslCertificate> cas =
            QSslCertificate::fromData(readFile(af, QStringLiteral("TLS client CA"), ServerTlsClientCAName), QSsl::Pem);
        if (cas.isEmpty() || cas.first().isNull())
            throw TlsSetupError(fileText(QStringLiteral("TLS client CA"), caFile, ServerTlsClientCAName)
                                + QStringLiteral(" holds no PEM certificate; give the certificate of the CA that "
                                                 "signs the line systems' certificates"));
        // Only this CA: the system's roots are not loaded on demand once a list is set.
        config.setCaCertificates(cas);
        // On the server side this asks each client for a certificate and fails the handshake when
        // none comes or it does not verify against cas.
        config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    }
    return config;
}

} // namespace netservice
