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

} // namespace station
