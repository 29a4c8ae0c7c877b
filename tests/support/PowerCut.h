#pragma once
// A disk that keeps only what was flushed, as a power cut leaves it. SQLite's files go through
// a file system of this process (made the default, so every connection opened after install()
// uses it); the day files through the day logs' flush seam. For each file it keeps what the
// last flush made durable; image() writes those contents into another folder, where a register
// and day files can be opened as after the power cut.
//
// A file is taken as durable as it stands when it is first opened, and its first flush makes
// durable every write before it, whoever made it (a flush applies to the file, not the handle).
#include <QString>

namespace powercut {

// Makes the file system of this process SQLite's default; safe to call again.
void install();

// The day logs' flush (translog::LogDisk::syncData): the real one, then the file's content
// is what survives.
int syncData(int fd);

// Writes every file under `from` whose durable content is known into `to` (same relative
// names, folders made); files never flushed and not there when first opened are left out.
// Returns the number of files written.
int image(const QString &from, const QString &to);

} // namespace powercut
