/*
 * Builds a TLS client socket from PEM files. It checks for a TLS backend, starts from Qt's default
 * configuration limited to TLS 1.2 or later, replaces the trusted CAs when a CA file is given, and
 * adds a client certificate chain and private key when a certificate file is given. Every failure
 * sets `error` and returns null, so the caller gets either a configured socket or a message.
 */
#include "TlsClient.h"

#include <QFile>
#include <QNetworkProxy>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>

std::unique_ptr<QSslSocket> makeTlsSocket(const TlsClientFiles &files, QString &error)
{
    if (!QSslSocket::supportsSsl()) {
        error = QStringLiteral("Qt Network has no TLS backend here; install libssl3");
        return nullptr;
    }
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setProtocol(QSsl::TlsV1_2OrLater);
    // An empty CA path keeps the default configuration's CA list.
    if (!files.ca.isEmpty()) {
        const QList<QSslCertificate> ca = QSslCertificate::fromPath(files.ca, QSsl::Pem);
        if (ca.isEmpty()) {
            error = QStringLiteral("--ca %1: no PEM certificate there").arg(files.ca);
            return nullptr;
        }
        config.setCaCertificates(ca);
    }
    if (!files.cert.isEmpty()) {
        const QList<QSslCertificate> chain = QSslCertificate::fromPath(files.cert, QSsl::Pem);
        if (chain.isEmpty()) {
            error = QStringLiteral("--cert %1: no PEM certificate there").arg(files.cert);
            return nullptr;
        }
        // The key file is read only when a certificate is given.
        QFile f(files.key);
        if (!f.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("--key %1: %2").arg(files.key, f.errorString());
            return nullptr;
        }
        const QByteArray pem = f.readAll();
        QSslKey key;
        // The PEM does not say the key's algorithm, so each is tried in turn and the first
        // non-null key is kept.
        for (QSsl::KeyAlgorithm algorithm : {QSsl::Rsa, QSsl::Ec, QSsl::Dsa}) {
            key = QSslKey(pem, algorithm, QSsl::Pem, QSsl::PrivateKey);
            if (!key.isNull())
                break;
        }
        if (key.isNull()) {
            error = QStringLiteral("--key %1: no private key there (PEM, RSA or EC, without a passphrase)").arg(files.key);
            return nullptr;
        }
        config.setLocalCertificateChain(chain);
        config.setPrivateKey(key);
    }
    auto socket = std::make_unique<QSslSocket>();
    // Connects directly, ignoring any application-wide proxy.
    socket->setProxy(QNetworkProxy::NoProxy);
    socket->setSslConfiguration(config);
    return socket;
}
