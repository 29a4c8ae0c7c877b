#include "station/CommandLine.h"

#include "xlib/Errors.h"
#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>

#include <cstring>

namespace station {

namespace {

const QString Separators = QStringLiteral(";, ");

// Text outside keyword values with the password of a "user/password@database" shape
// hidden, also where it was not taken as credentials (a one-character user, say): from the
// first '/' to the last '@', or to the next separator when no '@' follows.
QString maskedSlashShape(const QString &text)
{
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'));
    QString out;
    qsizetype from = 0;
    for (;;) {
        const qsizetype slash = text.indexOf(QLatin1Char('/'), from);
        if (slash < 0)
            return out + text.mid(from);
        out += text.mid(from, slash + 1 - from);
        if (at > slash)
            return out + MaskedPassword + text.mid(at);
        qsizetype end = slash + 1;
        while (end < text.size() && !Separators.contains(text.at(end)))
            ++end;
        if (end > slash + 1)
            out += MaskedPassword;
        from = end;
    }
}

// The joined text for the trace, with the password replaced. The keyword form is read the
// way the keyword finder reads it, so a quoted or bracketed value is hidden whole; every
// Psw value is hidden, not only the first.
QString maskedText(const QString &joined, int slash, int at)
{
    if (slash > 0)
        return joined.left(slash) + MaskedPassword + joined.mid(at - 1);
    QString out;
    QString run;            // text since the last value: keys, separators, free words
    QString name;
    QString beforeBlanks;   // "Psw =x" is no key to the finder, but it is meant as one
    qsizetype i = 0;
    while (i < joined.size()) {
        const QChar c = joined.at(i++);
        run += c;
        if (c != QLatin1Char('=')) {
            if (c == QLatin1Char(' ')) {
                if (!name.isEmpty())
                    beforeBlanks = name;
                name.clear();
            } else if (Separators.contains(c)) {
                beforeBlanks.clear();
                name.clear();
            } else {
                beforeBlanks.clear();
                name += c;
            }
            continue;
        }
        const QString key = name.isEmpty() ? beforeBlanks : name;
        name.clear();
        beforeBlanks.clear();
        while (i < joined.size() && joined.at(i) == QLatin1Char(' '))
            run += joined.at(i++);
        if (i >= joined.size() || Separators.contains(joined.at(i)))
            continue;           // an empty value
        out += maskedSlashShape(run);
        run.clear();
        const qsizetype end = xlib::xfKeyWordValueEnd(joined, i, Separators);
        out += xlib::xfSameText(key, QStringLiteral("Psw")) ? MaskedPassword : joined.mid(i, end - i);
        i = end;
    }
    return out + maskedSlashShape(run);
}

} // namespace

CommandLineCredentials ParseCommandLine(const QStringList &args)
{
    CommandLineCredentials c;
    const QString joined = args.join(QLatin1Char(' ')).trimmed();

    // Positions count from 1; 0 when absent.
    const int p = int(joined.indexOf(QLatin1Char('/'))) + 1;
    const int q = int(joined.indexOf(QLatin1Char('@'))) + 1;
    const int len = int(joined.size());
    const bool slashForm = p >= 3 && q >= p + 3 && q <= len - 2;

    // Traced before the keyword finder runs, so its messages follow the line.
    if (!args.isEmpty())
        xlib::xfTrace({QStringLiteral("Parm="), maskedText(joined, slashForm ? p : 0, q)});
    if (joined.isEmpty())
        return c;

    if (slashForm) {
        c.User = joined.left(p - 1);
        c.Psw = joined.mid(p, q - p - 1);
        c.DB = joined.mid(q);
    } else {
        xlib::xfKeyWordFind(xlib::kwNone, Separators, QStringLiteral("User"), joined, c.User);
        xlib::xfKeyWordFind(xlib::kwNone, Separators, QStringLiteral("Psw"), joined, c.Psw);
        xlib::xfKeyWordFind(xlib::kwNone, Separators, QStringLiteral("DB"), joined, c.DB);
        xlib::xfKeyWordFind(xlib::kwNone, Separators, QStringLiteral("P1"), joined, c.P1);
    }
    c.found = !c.User.isEmpty() || !c.Psw.isEmpty() || !c.DB.isEmpty();
    return c;
}

int WipeCredentialArguments(int argc, char **argv)
{
    int wiped = 0;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        char *a = argv[i];
        if (!a)
            continue;
        // What the option parser takes as an option; after "--" everything is a parameter.
        if (!optionsEnded && a[0] == '-' && a[1] != '\0') {
            optionsEnded = !std::strcmp(a, "--");
            continue;
        }
        std::memset(a, 'x', std::strlen(a));
        ++wiped;
    }
    return wiped;
}

QStringList CredentialsFileArguments()
{
    const QString dir = qEnvironmentVariable("CREDENTIALS_DIRECTORY");
    if (dir.isEmpty())
        return {};
    QFile f(QDir(dir).filePath(CredentialsFileName));
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly))
        throw xlib::IoError(QStringLiteral("Cannot read the credential file \"%1\": %2")
                                .arg(f.fileName(), f.errorString()));
    const QString text = QString::fromLocal8Bit(f.readAll()).trimmed();
    if (text.isEmpty())
        return {};
    // One line, as it would be typed: a second line is refused rather than guessed at.
    if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
        throw xlib::IoError(QStringLiteral("The credential file \"%1\" holds more than one line; "
                                           "put the credentials on one line").arg(f.fileName()));
    return {text};
}

} // namespace station
