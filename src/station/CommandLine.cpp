#include "station/CommandLine.h"

#include "xlib/Helpers.h"
#include "xlib/Trace.h"

#include <QRegularExpression>

namespace station {

namespace {

// The joined text with the password replaced, so the trace never shows it.
QString maskedText(const QString &joined, const CommandLineCredentials &c, int slash, int at)
{
    if (slash > 0)
        return joined.left(slash) + MaskedPassword + joined.mid(at - 1);
    // Every Psw= value, quoted or not; then any copy of the password left elsewhere.
    static const QRegularExpression pswValue(
        QStringLiteral("((?:^|[;, ])psw *= *)(\"[^\"]*\"?|'[^']*'?|[^;, ]*)"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = joined;
    masked.replace(pswValue, QStringLiteral("\\1") + MaskedPassword);
    if (!c.Psw.isEmpty())
        masked.replace(c.Psw, MaskedPassword);
    return masked;
}

} // namespace

CommandLineCredentials ParseCommandLine(const QStringList &args)
{
    CommandLineCredentials c;
    const QString joined = args.join(QLatin1Char(' ')).trimmed();
    if (joined.isEmpty()) {
        if (!args.isEmpty())
            xlib::xfTrace({QStringLiteral("Parm="), joined});
        return c;
    }

    // Positions count from 1; 0 when absent.
    const int p = int(joined.indexOf(QLatin1Char('/'))) + 1;
    const int q = int(joined.indexOf(QLatin1Char('@'))) + 1;
    const int len = int(joined.size());
    int slash = 0, at = 0;
    if (p >= 3 && q >= p + 3 && q <= len - 2) {
        c.User = joined.left(p - 1);
        c.Psw = joined.mid(p, q - p - 1);
        c.DB = joined.mid(q);
        slash = p;
        at = q;
    } else {
        const QString seps = QStringLiteral(";, ");
        xlib::xfKeyWordFind(xlib::kwNone, seps, QStringLiteral("User"), joined, c.User);
        xlib::xfKeyWordFind(xlib::kwNone, seps, QStringLiteral("Psw"), joined, c.Psw);
        xlib::xfKeyWordFind(xlib::kwNone, seps, QStringLiteral("DB"), joined, c.DB);
        xlib::xfKeyWordFind(xlib::kwNone, seps, QStringLiteral("P1"), joined, c.P1);
    }
    xlib::xfTrace({QStringLiteral("Parm="), maskedText(joined, c, slash, at)});
    c.found = !c.User.isEmpty() || !c.Psw.isEmpty() || !c.DB.isEmpty();
    return c;
}

} // namespace station
