#pragma once
// Where the daily log files go: the stored folder, else the first line of
// "DURARAVURERE.CFG" next to the program, else the built-in folder.
#include "SettingsStore.h"
#include <QString>

namespace station {

inline const QString DataFolderFileName = QStringLiteral("DURARAVURERE.CFG");

// Finds the data folder as at main window creation; a folder taken from the file or the
// built-in fallback is written to DataFilPlacering. Creates the file with the built-in
// folder only when it does not exist.
QString FindDataFolder(SettingsStore &store);

} // namespace station
