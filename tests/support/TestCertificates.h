#pragma once
// Certificates for the TLS tests, made by openssl at test time in the test's own folder.
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Runs openssl; the test fails on its error output.
inline bool openssl(const QString &dir, const QStringList &args)
{
    QProcess p;
    p.setWorkingDirectory(dir);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("openssl"), args);
    if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("openssl %s: %s", qPrintable(args.join(QLatin1Char(' '))), p.readAll().constData());
        return false;
    }
    return true;
}

// name.key and name.crt in dir: an EC key, and a certificate for `subject` signed by `ca`
// (name of a pair in dir; empty: self-signed, a CA), valid for `days` (negative: expired).
inline bool makeCert(const QString &dir, const QString &name, const QString &subject, const QString &ca, int days,
              const QString &extensions = QString())
{
    const QString key = name + QStringLiteral(".key"), crt = name + QStringLiteral(".crt");
    if (ca.isEmpty())
        return openssl(dir, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                             QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                             QStringLiteral("-keyout"), key, QStringLiteral("-out"), crt, QStringLiteral("-days"),
                             QString::number(days), QStringLiteral("-subj"), subject});
    const QString csr = name + QStringLiteral(".csr");
    QStringList sign = {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                        ca + QStringLiteral(".crt"), QStringLiteral("-CAkey"), ca + QStringLiteral(".key"),
                        QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), crt, QStringLiteral("-days"),
                        QString::number(days)};
    if (!extensions.isEmpty()) {
        QFile ext(dir + QLatin1Char('/') + name + QStringLiteral(".ext"));
        if (!ext.open(QIODevice::WriteOnly) || ext.write(extensions.toUtf8() + '\n') < 0)
            return false;
        sign << QStringLiteral("-extfile") << ext.fileName();
    }
    return openssl(dir, {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"), QStringLiteral("-keyout"),
                         key, QStringLiteral("-out"), csr, QStringLiteral("-subj"), subject})
           && openssl(dir, sign) && QFile::setPermissions(dir + QLatin1Char('/') + key, QFile::ReadOwner | QFile::WriteOwner);
}
