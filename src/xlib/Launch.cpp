/*
 * Starts programs, documents and web addresses for the operator and turns the result into an error
 * message. Every start goes through one replaceable ProcessStarter kept in a function-local
 * static, a DesktopStarter by default. It maps the Windows names notepad.exe and wordpad.exe to a
 * desktop text editor and xdg-open and returns the codes 2, 3 or 5 on failure. xfShellCheck treats
 * codes 0 to 32 as failures and names the reason, the program and the starter's missingHint.
 * xfViewFile tries one program quietly, then the other, carrying the first one's hint into the
 * message.
 */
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

// A function-local static, so a DesktopStarter exists on first use whatever the
// static-initialization order; setProcessStarter replaces it in place.
std::unique_ptr<ProcessStarter> &currentStarter()
{
    static std::unique_ptr<ProcessStarter> starter = std::make_unique<DesktopStarter>();
    return starter;
}

// "mailto:x", "http://x", "file:///x": a scheme of two or more letters (one letter would be
// a Windows drive).
bool isAddress(const QString &target)
{
    // Two or more characters: a letter, then letters, digits, '+', '.' or '-', then ':'. So "C:\x"
    // has a one-letter scheme and fails.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    return scheme.match(target).hasMatch();
}

// Returns 2 when there is no command or its first word is not found as an executable. It returns 3
// when a given folder is not a folder and 5 when the start fails. The command's further words go
// before arguments.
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

QStringList DesktopStarter::knownTextEditors()
{
    return {QStringLiteral("gnome-text-editor"), QStringLiteral("gedit"), QStringLiteral("mousepad"),
            QStringLiteral("kate"), QStringLiteral("kwrite"), QStringLiteral("xed"), QStringLiteral("pluma"),
            QStringLiteral("featherpad"), QStringLiteral("leafpad"), QStringLiteral("xedit")};
}

QStringList DesktopStarter::textEditorCommand()
{
    // When set, the variable is split like a command line and used as it is, even if its program
    // is absent. Otherwise the first known editor found as an executable is used, in the order
    // listed, and the result is empty when none is found.
    const QString own = qEnvironmentVariable("TYRMO_TEXT_EDITOR").trimmed();
    if (!own.isEmpty())
        return QProcess::splitCommand(own);
    for (const QString &name : knownTextEditors()) {
        if (!QStandardPaths::findExecutable(name).isEmpty())
            return {name};
    }
    return {};
}

// The Windows editors' names are the station's own words for "a text editor" and "the
// desktop's default program"; a message on this desktop names what stands in for them.
QString DesktopStarter::programName(const QString &target) const
{
    const QString name = target.trimmed().toLower();
    if (name == QLatin1String("notepad.exe")) {
        const QStringList editor = textEditorCommand();
        return editor.isEmpty() ? QStringLiteral("teksteditor") : editor.first();
    }
    if (name == QLatin1String("wordpad.exe"))
        return QStringLiteral("skrivebordets standardprogram");
    return target;
}

// Chooses the hint by target. For notepad.exe it says whether the environment variable names a
// missing editor or no editor is installed. wordpad.exe, an address, an existing file or code 31
// get the default-program hint, and anything else gets none. Callers compute it after every start,
// even a successful one, and xfShellCheck shows it only on failure.
QString DesktopStarter::missingHint(const QString &target, int code) const
{
    const QString name = target.trimmed().toLower();
    if (name == QLatin1String("notepad.exe")) {
        const QString own = qEnvironmentVariable("TYRMO_TEXT_EDITOR").trimmed();
        if (!own.isEmpty())
            return QStringLiteral("Teksteditoren i TYRMO_TEXT_EDITOR (\"%1\") kan ikke startes. "
                                  "Ret TYRMO_TEXT_EDITOR til en editor, der er installeret.")
                .arg(own);
        return QStringLiteral("Der er ingen teksteditor. Installér en af %1, eller angiv en i "
                              "miljøvariablen TYRMO_TEXT_EDITOR (f.eks. TYRMO_TEXT_EDITOR=\"mousepad\").")
            .arg(knownTextEditors().join(QStringLiteral(", ")));
    }
    // A document or an address goes to the desktop's default program for its kind.
    if (name == QLatin1String("wordpad.exe") || isAddress(target) || QFileInfo(target).isFile()
        || code == 31) {
        return QStringLiteral("Skrivebordet har intet standardprogram, der kan åbne det. Vælg et under "
                              "skrivebordets standardprogrammer (eller med xdg-mime default), og prøv igen.");
    }
    return QString();
}

int DesktopStarter::open(const QString &target, const QString &parameters, const QString &folder)
{
    // The parameter text is one command-line tail: double quotes group blanks.
    const QStringList args = QProcess::splitCommand(parameters);
    const QString name = target.trimmed().toLower();
    // Quotes are removed from the folder because runProgram wraps a folder with blanks in double
    // quotes, while QProcess takes the bare path.
    const QString dir = folder.trimmed().remove(QLatin1Char('"'));
    if (name == QLatin1String("notepad.exe"))
        return startDetached(textEditorCommand(), args, dir);
    if (name == QLatin1String("wordpad.exe"))
        return startDetached({QStringLiteral("xdg-open")}, args.mid(0, 1), dir);
    // An address or existing file goes to xdg-open and its parameters are dropped; any other
    // target is started as a program with the parameters.
    if (isAddress(target) || QFileInfo(target).isFile())
        return startDetached({QStringLiteral("xdg-open")}, {target}, dir);
    return startDetached({target}, args, dir);
}

// Returns the previous starter, so a caller can put it back. A null starter installs a fresh
// DesktopStarter, so processStarter() always has an object to dereference.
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

bool xfShellCheck(int code, bool show, const QString &description, const QString &hint)
{
    // A code below 0 or above 32 counts as started and returns true with no message. Codes 0 to 32
    // return false, with the message only when show is set.
    if (code < 0 || code > 32)
        return true;
    if (show)
        xfMsgError(QStringLiteral("Kunne ikke starte job:\r\n\r\n") + xfQuote(description)
                   + QStringLiteral("\r\n\r\nÅrsag: ") + xfShellReason(code) + QStringLiteral(" (")
                   + QString::number(code) + QLatin1Char(')')
                   + (hint.isEmpty() ? QString() : QStringLiteral("\r\n\r\n") + hint));
    return false;
}

namespace {

// xfRunProgram; earlierHint is what an editor tried before this one lacked.
bool runProgram(int options, const QString &program, const QString &parameters, const QString &folder,
                const QString &earlierHint)
{
    const QString p = program.trimmed();
    QString a = parameters.trimmed();
    QString f = folder.trimmed();
    // Unless roNoQuoting is set, parameters and folder holding a blank, and not already starting
    // with a double quote, are wrapped in double quotes. The parameters then stay one argument
    // when DesktopStarter::open splits them.
    if (!(options & roNoQuoting)) {
        auto quote = [](QString &s) {
            if (!s.isEmpty() && s.contains(QLatin1Char(' ')) && !s.startsWith(QLatin1Char('"')))
                s = xfDoubleQuote(s);
        };
        quote(a);
        quote(f);
    }
    ProcessStarter &starter = processStarter();
    const int code = starter.open(p, a, f);
    QString hint = starter.missingHint(p, code);
    // The earlier hint comes first, and a hint equal to it is not repeated.
    if (!earlierHint.isEmpty() && earlierHint != hint)
        hint = hint.isEmpty() ? earlierHint : earlierHint + QStringLiteral("\r\n\r\n") + hint;
    return xfShellCheck(code, !(options & roQuiet),
                        xfQuote(starter.programName(p)) + QStringLiteral(" Parm=[") + a + QStringLiteral("] Dir=[") + f
                            + QLatin1Char(']'),
                        hint);
}

} // namespace

bool xfRunProgram(int options, const QString &program, const QString &parameters, const QString &folder)
{
    return runProgram(options, program, parameters, folder, QString());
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
    ProcessStarter &starter = processStarter();
    const int code = starter.open(u, QString(), QString());
    return xfShellCheck(code, true, u, starter.missingHint(u, code));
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
    // Order 0 tries wordpad.exe first and any other order notepad.exe first. The first try is
    // quiet, so only a failure of the second one shows a message.
    const QString &first = order == 0 ? wordpad : notepad;
    const QString &second = order == 0 ? notepad : wordpad;
    if (xfRunProgram(roQuiet, first, name, QString()))
        return true;
    // The one message names the second program; the hint also says how to get the first.
    return runProgram(roNone, second, name, QString(), processStarter().missingHint(first, 2));
}

bool xfViewWithWordPad(const QString &fileName) { return xfViewFile(0, fileName); }
bool xfViewWithNotepad(const QString &fileName) { return xfViewFile(1, fileName); }

} // namespace xlib
