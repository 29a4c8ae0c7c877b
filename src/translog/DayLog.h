#pragma once
// One day log: records of one kind, each appended to its file of the day (folder +
// "yyyymmdd" + extension), Windows-1252 text with CR LF line ends.
//
// The log keeps its day's file open (it is looked up by name for every record, so a new
// day, a new folder or a file moved away is followed). A record is flushed to stable
// storage (fdatasync) before write() returns, or, with Flush::Deferred, by the next sync():
// the network service writes the records of several requests and flushes them once before
// any of their replies goes out; write() then returns what the reply waits for. A file the
// log creates gets the header line when its header switch is 1, and its folder is synced
// too. Failures raise xlib::IoError with the system's text; a day's file that exists but
// cannot be opened is never emptied. A folder that does not exist gives one error box per
// log ("Biblioteket <folder> findes ikke.") and the log then uses the program's folder
// (xlib::programDir()) until its folder is set again.
//
// A record is one write() of its whole line. When the write or the flush fails, the file is
// cut back to its length before it (a file just created is removed), so a full disk never
// leaves part of a record. When a failed shared flush cannot cut its records either (the file
// system turned read-only), their lines stay: each error line says "stays in <file>", and the
// line of a movement that was taken back is noted in <file>.taken-back (TakenBackLines). A day's file found ending without CR LF gets that unfinished tail
// moved to <file>.torn beside it before the next record is appended. New files are 0640.
#include "translog/LogDisk.h"
#include "translog/PendingFlush.h"
#include "translog/TakenBack.h"
#include "xlib/DateTime.h"
#include "xlib/Errors.h"

#include <QByteArray>
#include <QDate>
#include <QString>
#include <QList>
#include <functional>
#include <memory>
#include <sys/types.h>

namespace translog {

enum class Flush { Now, Deferred };

// A record whose own flush failed and whose loss its log has dealt with as sync() does: its
// error line is written and its onLost has run. The caller must not undo it again.
class RecordUndone : public xlib::IoError { public: using xlib::IoError::IoError; };

class DayLog {
public:
    // kind names the records in error lines ("V", "VO"); headerLine heads a new file when
    // the header switch is 1. The disk operations are the owner's and outlive this log.
    DayLog(const char *kind, const QString &extension, const QString &headerLine, const LogDisk &disk);
    ~DayLog();
    DayLog(const DayLog &) = delete;
    DayLog &operator=(const DayLog &) = delete;

    // What a deferred record's loss must undo (the VO log's movement), run by sync() after
    // the record's error line (before it when the record stays in the file, so that the line
    // can say what became of the movement). `lineStays`: the record could not be cut from the
    // file. True when the movement was taken back.
    using OnLost = std::function<bool(bool lineStays)>;

    // Appends one record (its bytes, without the line end) to the file of the day `when`
    // (today when not later than 1901-01-01). `request` names the request it answers in the
    // error lines: a record that cannot be stored is an error line of its own, then raises
    // xlib::IoError. `onLost` is what the record's loss undoes: a deferred record keeps it for
    // sync(); a record flushed at once whose flush fails has it run here, as sync() would, and
    // raises RecordUndone; a record whose write fails is the caller's to undo. `takenBack` is
    // the record's movement, noted in the side file when its line stays though onLost took the
    // movement back.
    PendingFlush write(TDateTime when, const QByteArray &record, const QString &request, Flush flush,
                       OnLost onLost = {}, const TakenBackKey &takenBack = {});

    // Flushes the records that wait for it. Records lost (now, or in an earlier flush that
    // another write or a file change ran) have been cut from the file; each is an error line,
    // followed by its onLost. Returns the failure text, empty when none was lost. Error lines
    // and onLost can run nested event loops; a sync() from one of them goes on safely.
    QString sync();

    // Appending to today's file is possible: the file (or, for a new file, its folder) is
    // writable and its folder has `minFreeBytes` free. Raises xlib::IoError otherwise.
    void checkWritable(quint64 minFreeBytes);

    // The log's folder (it may have fallen back to the program's folder) and header switch.
    QString folder() const { return m_folder; }
    void setFolder(const QString &folder) { m_folder = folder; }
    qint32 header() const { return m_header; }
    void setHeader(qint32 value) { m_header = value; }

    // Where the lines of movements taken back are noted (none: not noted).
    void setTakenBack(TakenBackLines *lines) { m_takenBack = lines; }

    // The file a record dated `when` goes to.
    QString fileName(TDateTime when) const;

private:
    QString nameIn(const QString &folder, TDateTime when) const;
    int syncData(int fd);
    void moveTornTail(int fd, const QString &name);
    void forgetFile();
    struct Deferred {
        QString request;
        OnLost onLost;
        TakenBackKey takenBack;
        QString staysIn;    // the file its line stays in when cutting it failed
    };
    int cutBack(off_t length);
    int removeOpenFile();
    QString syncWaiting(QList<Deferred> *lost);
    void settleLost(const Deferred &record, const QString &text);
    void keepLost();
    void adoptFile(int fd, const QString &name);
    bool useFile(TDateTime date, off_t &size);
    PendingFlush writeRecord(TDateTime when, const QByteArray &record, const QString &request, Flush flush,
                             OnLost &onLost, const TakenBackKey &takenBack);
    void traceLost(const QString &request, const QString &text) const;

    const char *const m_kind;
    const QString m_extension;
    const QString m_headerLine;
    const LogDisk &m_disk;
    QString m_folder;
    qint32 m_header = 0;

    int m_fd = -1;
    QString m_openName;
    QByteArray m_openPath;          // m_openName encoded, for the check before every record
    dev_t m_dev = 0;
    ino_t m_ino = 0;
    off_t m_end = -1;               // where this log's last record ended
    // Records written but not yet flushed (a deferred flush): where the first began, whether
    // the file was created by them (then its folder needs a flush too), the requests they
    // answer with what their loss undoes, and what their replies wait for.
    bool m_unsynced = false;
    off_t m_syncFrom = 0;
    bool m_createdUnsynced = false;
    QList<Deferred> m_waiting;
    std::shared_ptr<PendingFlush::State> m_flush;
    // Records of a deferred flush lost before sync() ran, and why.
    QList<Deferred> m_lost;
    QString m_lostText;
    // The file whose records the last failed flush could not cut (empty: they were cut).
    QString m_stayedIn;
    TakenBackLines *m_takenBack = nullptr;

    // The last file name made: asked for several times a record, and the same all day.
    mutable QDate m_namedDay;
    mutable QString m_namedFolder;
    mutable QString m_name;
};

// The file a record dated `when` goes to: trimmed folder, a separator ensured (none for a
// blank folder), the date ("yyyymmdd"; the current date when `when` is not later than
// 1901-01-01) and the extension (".txt" or ".vot").
QString logFileName(const QString &folder, TDateTime when, const QString &extension);

} // namespace translog
