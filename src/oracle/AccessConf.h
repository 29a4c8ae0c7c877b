#pragma once
// The installation's access-control secrets: the service account's password and the three
// constants of the token response. Read from access.conf; never trace, log or show them.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

class QFile;

namespace oracle {

// Why an open file is not private enough to hold secrets, as "<what> "<file>" is <why>; make
// it private: chmod ..."; empty when it is. Others may never read it, its group only when
// root owns it; nobody but its owner may write it.
QString secretFileProblem(const QFile &f, const QString &what, const QString &file);

struct AccessConf {
    QString password;       // service account "sa": 10 lowercase letters
    int multiplier = 0;     // four digits
    int divisor = 0;        // two digits
    int modulus = 0;        // six digits

    // Lookup order: $TYRMO_ACCESS_CONF, $XDG_CONFIG_HOME/Pelk/access.conf,
    // /etc/tyrmo-kontrol/access.conf. Empty variables are skipped.
    static QStringList candidates();
    // The file load() reads: the first candidate that exists, else the first candidate.
    static QString path();
    // The user-level file ($XDG_CONFIG_HOME/Pelk/access.conf).
    static QString userPath();

    // Reads path(); xlib::IoError naming the file when it is missing, unreadable,
    // incomplete, readable by others, or readable by its group without root owning it.
    // The message never holds the values.
    static AccessConf load();
    static AccessConf loadFrom(const QString &file);
    // The values of an access.conf text; empty when it is incomplete.
    static std::optional<AccessConf> parse(const QByteArray &text);

    // Fresh random secrets of the right shape (for new registers and tests).
    static AccessConf generate();
    // Writes key=value lines with mode 0600 (folders created); xlib::IoError on failure.
    void save(const QString &file) const;

    bool isComplete() const;

    // The token response: value * multiplier / divisor in extended precision, truncated
    // toward zero to 64 bits, remainder by modulus (sign of the dividend). Empty when the
    // quotient is not finite or does not fit in 64 bits.
    std::optional<qint64> response(long double tokenValue) const;
};

} // namespace oracle
