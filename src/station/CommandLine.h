#pragma once
// Register credentials on the command line: "user/password@database" or keyword pairs
// User=, Psw=, DB=, P1= separated by ';', ',' or blanks.
#include <QString>
#include <QStringList>

namespace station {

struct CommandLineCredentials {
    bool found = false;     // User, Psw or DB not empty
    QString User, Psw, DB, P1;
};

// args: the program's parameters without its own name (what QCommandLineParser left).
// Traces "Parm=" with the joined text, the password masked.
CommandLineCredentials ParseCommandLine(const QStringList &args);

// The text shown in place of a password in the trace.
inline const QString MaskedPassword = QStringLiteral("*****");

// Overwrites in place, with 'x', every parameter of argv that is not an option (the
// credentials), so the process's visible command line (ps, /proc/<pid>/cmdline) no longer
// shows them; options such as --headless stay. Call it once the parameters have been
// copied. Returns how many were overwritten.
int WipeCredentialArguments(int argc, char **argv);

// The service manager's credential for a headless start: the file
// "$CREDENTIALS_DIRECTORY/tyrmo-kontrol", one line of command-line text, trimmed, as the
// one parameter. Empty when the variable is not set, the file is absent or blank;
// xlib::IoError naming the file when it cannot be read or holds more than one line.
QStringList CredentialsFileArguments();
inline const QString CredentialsFileName = QStringLiteral("tyrmo-kontrol");

} // namespace station
