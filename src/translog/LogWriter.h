#pragma once
// The V and VO log writers: each appends records to its own file of the day
// (folder + "yyyymmdd" + ".txt" / ".vot"), Windows-1252 text with CR LF line ends.
//
// Each writer keeps its day's file open (it is looked up by name for every record, so a new
// day, a new folder or a file moved away is followed). A record is flushed to stable
// storage (fdatasync) before the writer returns, or, with Flush::Deferred, by the next
// SyncLogs(): the network service writes the records of several requests and flushes them
// once before any of their replies goes out. A file the writer creates gets the header line
// when its header switch is 1, and its folder is synced too. Failures raise xlib::IoError with the
// system's text; a day's file that exists but cannot be opened is never emptied.
// A folder that does not exist gives one error box per writer ("Biblioteket <folder>
// findes ikke.") and the writer then uses the program's folder (xlib::programDir())
// until its folder is set again.
//
// A record is one write() of its whole line. When the write or the flush fails, the file is
// cut back to its length before it (a file just created is removed), so a full disk never
// leaves part of a record. A day's file found ending without CR LF gets that unfinished tail
// moved to <file>.torn beside it before the next record is appended. New files are 0640.
#include "Records.h"
#include <QByteArray>
#include <QString>

namespace translog {

enum class Flush { Now, Deferred };

void WriteVLog(const reg::ValideringsResultat &result, bool logFromToClient, Flush flush = Flush::Now);
void WriteVOLog(const reg::ValOmsResultat &result, bool logFromToClient, Flush flush = Flush::Now);
// The same with the record already built and encoded in Windows-1252 (by BuildVRecord /
// BuildVORecord for the reply, whose bytes these are), when the data trace is off and
// building it again would only repeat the work.
void WriteVLogRecord(const reg::ValideringsResultat &result, const QByteArray &record,
                     Flush flush = Flush::Now);
void WriteVOLogRecord(const reg::ValOmsResultat &result, const QByteArray &record,
                      Flush flush = Flush::Now);

// Records written with Flush::Deferred wait for SyncLogs().
bool LogsAwaitSync();
// Flushes the waiting records. A writer whose flush failed has had them cut from its file
// (each is an error line in the trace); its failure text is set, empty when none was lost.
struct SyncResult {
    QString vLost;
    QString voLost;
};
SyncResult SyncLogs();

// Free space a folder must have before a movement may be made.
constexpr quint64 MinFreeBytes = 1024 * 1024;

// Checks, before a movement is made in the register, that today's VO and V records could be
// appended: the files (or their folders) are writable and have MinFreeBytes free. Raises
// xlib::IoError with the reason otherwise. A disk may still fill between this check and
// the write; that write then fails as any other.
void CheckLogsWritable();

void SetVLogFolder(const QString &folder);
void SetVOLogFolder(const QString &folder);
void SetVLogHeader(qint32 value);
void SetVOLogHeader(qint32 value);

// The writers' current state (the folder may have fallen back to the program's folder).
QString VLogFolder();
QString VOLogFolder();
qint32 VLogHeader();
qint32 VOLogHeader();

// The file a record dated `when` goes to: trimmed folder, a separator ensured (none for a
// blank folder), the date ("yyyymmdd"; the current date when `when` is not later than
// 1901-01-01) and the extension (".txt" or ".vot").
QString logFileName(const QString &folder, TDateTime when, const QString &extension);

} // namespace translog
