#pragma once
// Built-in folders and the program's folder, mapped to this platform.
#include <QString>

namespace xlib {

// The folder with a trailing separator: as given when it ends in '/' or '\\', else with '/'.
QString withSeparator(const QString &path);

// The program's folder with a trailing separator; $TYRMO_PROGRAM_DIR overrides it (tests).
QString programDir();
// The program's own file name with extension (e.g. "tyrmo-kontrol").
QString programFileName();
// "C:\Duraravurere\Data\" on this platform: $XDG_DATA_HOME/Duraravurere/Data/.
QString builtinDataDir();
// "c:\Temp\" on this platform: QDir::tempPath() with a trailing separator.
QString tempDir();
// Maps the built-in Windows folders at the start of a path ("c:\Temp\",
// "C:\Duraravurere\Data\", any case) to the folders above; other paths are returned as given.
QString mapBuiltinPath(const QString &path);

// Creates the folder and any missing parents with mode 0750 (the data folders hold farmers'
// names and addresses). True when the folder exists afterwards.
bool makePrivateFolder(const QString &path);

} // namespace xlib
