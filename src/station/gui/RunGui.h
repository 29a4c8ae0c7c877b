#pragma once
// The operator's station: logon dialog, main window and the event loop.
#include <QStringList>

class QApplication;

namespace station {

// Creates the main window over a new station core, runs the start-up logon (the dialog
// unless the command line holds credentials) and the event loop. The program's exit code.
int runGui(QApplication &app, const QStringList &args);

} // namespace station
