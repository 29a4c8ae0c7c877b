#include "oracle/AccessConf.h"

#include "xlib/Errors.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTextStream>

#include <cerrno>
#include <cmath>
#include <sys/stat.h>

namespace oracle {

namespace {

QString configHome()
{
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base;
}

bool allLowerLetters(const QString &s)
{
    for (QChar c : s)
        if (c < QLatin1Char('a') || c > QLatin1Char('z'))
            return false;
    return true;
}

} // namespace

QStringList AccessConf::candidates()
{
    QStringList list;
    const QString env = qEnvironmentVariable("TYRMO_ACCESS_CONF");
    if (!env.isEmpty())
        list << env;
    list << userPath() << QStringLiteral("/etc/tyrmo-kontrol/access.conf");
    return list;
}

QString AccessConf::userPath()
{
    return configHome() + QStringLiteral("/Pelk/access.conf");
}

QString AccessConf::path()
{
    const QStringList list = candidates();
    for (const QString &p : list)
        if (QFileInfo::exists(p))
            return p;
    return list.first();
}

AccessConf AccessConf::load()
{
    return loadFrom(path());
}

namespace {

// A path as it can be pasted into a shell.
QString shellQuoted(const QString &path)
{
    static const QString safe = QStringLiteral("/._-+:,@%=");
    for (QChar c : path)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && !safe.contains(c))
            return QLatin1Char('\'') + QString(path).replace(QStringLiteral("'"), QStringLiteral("'\\''"))
                   + QLatin1Char('\'');
    return path;
}

} // namespace

// Why the open file is not private enough to hold secrets; empty when it is. Others may
// never read it; its group may only when root owns it, as a packaged root:<group> 0640
// file in /etc is meant for a service group. Nobody but its owner may write it: whoever
// can would choose the secrets the station answers with.
QString secretFileProblem(const QFile &f, const QString &what, const QString &file)
{
    struct stat st;
    if (::fstat(f.handle(), &st) != 0)
        return QStringLiteral("%1 \"%2\" cannot be checked: %3").arg(what, file, qt_error_string(errno));
    QString who;
    if (st.st_mode & S_IROTH)
        who = QStringLiteral("readable by other users");
    else if (st.st_mode & S_IWOTH)
        who = QStringLiteral("writable by other users");
    else if ((st.st_mode & S_IRGRP) && st.st_uid != 0)
        who = QStringLiteral("readable by its group");
    else if (st.st_mode & S_IWGRP)
        who = QStringLiteral("writable by its group");
    else
        return QString();
    // Root's file keeps its group (a service reads it through the group); anyone else's is private.
    return QStringLiteral("%1 \"%2\" is %3; make it private: chmod %4 %5")
        .arg(what, file, who, st.st_uid == 0 ? QStringLiteral("640") : QStringLiteral("600"), shellQuoted(file));
}

AccessConf AccessConf::loadFrom(const QString &file)
{
    QFile f(file);
    if (!f.exists())
        throw xlib::IoError(QStringLiteral("Adgangsfilen findes ikke: %1").arg(file));
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        throw xlib::IoError(QStringLiteral("Kan ikke læse adgangsfilen %1: %2").arg(file, f.errorString()));
    // Checked on the open file, so a file swapped in after the check is not read.
    const QString problem = secretFileProblem(f, QStringLiteral("access.conf"), file);
    if (!problem.isEmpty())
        throw xlib::IoError(problem);

    const std::optional<AccessConf> conf = parse(f.readAll());
    if (!conf)
        throw xlib::IoError(QStringLiteral("Adgangsfilen er ufuldstændig: %1").arg(file));
    return *conf;
}

std::optional<AccessConf> AccessConf::parse(const QByteArray &text)
{
    AccessConf conf;
    bool haveMultiplier = false, haveDivisor = false, haveModulus = false;
    // Text mode drops carriage returns, as reading the file in text mode does.
    QTextStream in(text, QIODevice::ReadOnly | QIODevice::Text);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq < 0)
            continue;
        const QString key = line.left(eq).trimmed().toLower();
        const QString value = line.mid(eq + 1).trimmed();
        bool ok = false;
        if (key == QLatin1String("password")) {
            conf.password = value;
        } else if (key == QLatin1String("multiplier")) {
            conf.multiplier = value.toInt(&ok);
            haveMultiplier = ok;
        } else if (key == QLatin1String("divisor")) {
            conf.divisor = value.toInt(&ok);
            haveDivisor = ok;
        } else if (key == QLatin1String("modulus")) {
            conf.modulus = value.toInt(&ok);
            haveModulus = ok;
        }
    }
    if (!haveMultiplier || !haveDivisor || !haveModulus || !conf.isComplete())
        return std::nullopt;
    return conf;
}

bool AccessConf::isComplete() const
{
    return !password.isEmpty() && allLowerLetters(password) && multiplier > 0
        && divisor > 0 && modulus > 0;
}

AccessConf AccessConf::generate()
{
    auto *rng = QRandomGenerator::system();
    AccessConf conf;
    for (int i = 0; i < 10; ++i)
        conf.password += QChar(char16_t(u'a' + rng->bounded(26)));
    conf.multiplier = int(rng->bounded(1000, 10000));
    conf.divisor = int(rng->bounded(10, 100));
    conf.modulus = int(rng->bounded(100000, 1000000));
    return conf;
}

void AccessConf::save(const QString &file) const
{
    const QFileInfo info(file);
    if (!QDir().mkpath(info.absolutePath()))
        throw xlib::IoError(QStringLiteral("Kan ikke oprette mappen %1").arg(info.absolutePath()));
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text))
        throw xlib::IoError(QStringLiteral("Kan ikke skrive adgangsfilen %1: %2").arg(file, out.errorString()));
    // Restrict before any secret is written.
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const QString text = QStringLiteral(
        "# Access-control secrets shared with the register. Keep this file private (0600).\n"
        "password=%1\nmultiplier=%2\ndivisor=%3\nmodulus=%4\n")
        .arg(password).arg(multiplier).arg(divisor).arg(modulus);
    out.write(text.toUtf8());
    if (!out.commit())
        throw xlib::IoError(QStringLiteral("Kan ikke skrive adgangsfilen %1: %2").arg(file, out.errorString()));
    QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

std::optional<qint64> AccessConf::response(long double tokenValue) const
{
    if (divisor == 0 || modulus == 0)
        return std::nullopt;
    const long double q = tokenValue * (long double)multiplier / (long double)divisor;
    // Range of qint64 as extended values: [-2^63, 2^63).
    constexpr long double limit = 9223372036854775808.0L;
    if (!std::isfinite(q) || std::trunc(q) >= limit || std::trunc(q) < -limit)
        return std::nullopt;
    const qint64 whole = qint64(std::trunc(q));
    return whole % qint64(modulus);
}

} // namespace oracle
