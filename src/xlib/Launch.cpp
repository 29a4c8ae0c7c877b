#include "xlib/Launch.h"

#include "xlib/Helpers.h"
#include "xlib/MsgBox.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

namespace xlib {

namespace {

std::unique_ptr<ProcessStarter> &currentStarter()
{
    static std::unique_ptr<ProcessStarter> starter = std::make_unique<DesktopStarter>();
    return starter;
}

// "mailto:x", "http://x", "file:///x": a scheme of two or more letters (one letter would be
// a Windows drive).
bool isAddress(const QString &target)
{
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

int startDetached(const QStringList &command, const QStringList &arguments, const QString &folder)
{
    if (command.isEmpty())
        return 2;
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        return 2;
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        return 3;
    if (!QProcess::startDetached(program, command.mid(1) + arguments, folder))
        return 5;
    return StartedCode;
}

} // namespace

QStringList DesktopStarter::textEditorCommand()
{
    const QString own = qEnvironmentVariable("TYRMO_TEXT_EDITOR").trimmed();
    if (!own.isEmpty())
        return QProcess::splitCommand(own);
    for (const char *name : {"gnome-text-editor", "gedit", "mousepad", "kate", "kwrite", "xed", "pluma",
                             "featherpad", "leafpad", "xedit"}) {
        const QString n = QString::fromLatin1(name);
        if (!QStandardPaths::findExecutable(n).isEmpty())
            return {n};
    }
    return {};
}

int DesktopStarter::open(const QString &target, const QString &parameters, const QString &folder)
{
    // The parameter text is one command-line tail: double quotes group blanks.
    const QStringList args = QProcess::splitCommand(parameters);
    const QString name = target.trimmed().toLower();
    const QString dir = folder.trimmed().remove(QLatin1Char('"'));
    if (name == QLatin1String("notepad.exe"))
        return startDetached(textEditorCommand(), args, dir);
    if (name == QLatin1String("wordpad.exe"))
        return startDetached({QStringLiteral("xdg-open")}, args.mid(0, 1), dir);
    if (isAddress(target) || QFileInfo(target).isFile())
        return startDetached({QStringLiteral("xdg-open")}, {target}, dir);
    return startDetached({target}, args, dir);
}

std::unique_ptr<ProcessStarter> setProcessStarter(std::unique_ptr<ProcessStarter> starter)
{
    std::unique_ptr<ProcessStarter> previous = std::move(currentStarter());
    currentStarter() = starter ? std::move(starter) : std::make_unique<DesktopStarter>();
    return previous;
}

ProcessStarter &processStarter() { return *currentStarter(); }

QString xfShellReason(int code)
{
    switch (code) {
    case 2: return QStringLiteral("File not found");
    case 3: return QStringLiteral("Path not found");
    case 5: return QStringLiteral("The operating system denied access to the specified file");
    case 8: return QStringLiteral("There was not enough memory to complete the operation.");
    case 11: return QStringLiteral("The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)");
    case 26: return QStringLiteral("A sharing violation occurred.");
    case 27: return QStringLiteral("The filename association is incomplete or invalid");
    case 28: return QStringLiteral("The DDE transaction could not be completed because the request timed out.");
    case 29: return QStringLiteral("The DDE transaction failed.");
    case 30: return QStringLiteral("The DDE transaction could not be completed because other DDE transactions were being processed");
    case 31: return QStringLiteral("There is no application associated with the given filename extension.");
    case 32: return QStringLiteral("The specified dynamic-link library was not found.");
    default: return QStringLiteral("???");
    }
}

bool xfShellCheck(int code, bool show, const QString &description)
{
    if (code < 0 || code > 32)
        return true;
    if (show)
        xfMsgError(QStringLiteral("Kunne ikke starte job:\r\n\r\n") + xfQuote(description)
                   + QStringLiteral("\r\n\r\nÅrsag: ") + xfShellReason(code) + QStringLiteral(" (")
                   + QString::number(code) + QLatin1Char(')'));
    return false;
}

bool xfRunProgram(int options, const QString &program, const QString &parameters, const QString &folder)
{
    const QString p = program.trimmed();
    QString a = parameters.trimmed();
    QString f = folder.trimmed();
    if (!(options & roNoQuoting)) {
        auto quote = [](QString &s) {
            if (!s.isEmpty() && s.contains(QLatin1Char(' ')) && !s.startsWith(QLatin1Char('"')))
                s = xfDoubleQuote(s);
        };
        quote(a);
        quote(f);
    }
    const int code = processStarter().open(p, a, f);
    return xfShellCheck(code, !(options & roQuiet),
                        xfQuote(p) + QStringLiteral(" Parm=[") + a + QStringLiteral("] Dir=[") + f + QLatin1Char(']'));
}

bool xfOpenAddress(int options, const QString &address)
{
    if (address.isEmpty()) {
        xfMsgError(QStringLiteral("No URL / file"));
        return false;
    }
    QString u = address;
    const QString head = u.left(4).toUpper();
    if (options & uaWeb) {
        if (head != QLatin1String("HTTP"))
            u = QStringLiteral("http://") + u;
    } else if (options & uaWebHost) {
        if (head != QLatin1String("WWW."))
            u = QStringLiteral("http://www.") + u;
    }
    return xfShellCheck(processStarter().open(u, QString(), QString()), true, u);
}

bool xfViewFile(int order, const QString &fileName)
{
    const QString name = fileName.trimmed();
    if (name.isEmpty()) {
        xfMsgError(QStringLiteral("File name missing"));
        return false;
    }
    if (!QFileInfo(name).isFile()) {
        xfMsgError(QStringLiteral("File not found\r\n\r\n") + fileName);
        return false;
    }
    const QString wordpad = QStringLiteral("wordpad.exe");
    const QString notepad = QStringLiteral("notepad.exe");
    const QString &first = order == 0 ? wordpad : notepad;
    const QString &second = order == 0 ? notepad : wordpad;
    if (xfRunProgram(roQuiet, first, name, QString()))
        return true;
    return xfRunProgram(roNone, second, name, QString());
}

bool xfViewWithWordPad(const QString &fileName) { return xfViewFile(0, fileName); }
bool xfViewWithNotepad(const QString &fileName) { return xfViewFile(1, fileName); }

} // namespace xlib
