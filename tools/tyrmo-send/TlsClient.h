#pragma once
// tyrmo-send's TLS side: a client socket for a station's TLS port, with the client
// certificate and the CA to trust from PEM files.
#include <QSslSocket>
#include <QString>
#include <memory>

struct TlsClientFiles {
    QString cert;   // the line system's certificate (empty: none)
    QString key;    // its private key
    QString ca;     // the CA the station's certificate must chain to (empty: the system's)
};

// A socket set up for the files; nullptr and `error` when a file cannot be used.
std::unique_ptr<QSslSocket> makeTlsSocket(const TlsClientFiles &files, QString &error);
