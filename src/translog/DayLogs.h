#pragma once
// The station's day logs: the V records (".txt", headed by the V caption line) and the VO
// records (".vot", headed by the VO header line), each a DayLog in the same folder. The
// station owns the one instance and hands it to whoever writes or flushes records.
#include "translog/DayLog.h"
#include "translog/LogDisk.h"
#include "translog/PendingFlush.h"
#include "translog/TakenBack.h"
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace translog {

// The failures of a sync(), per log: empty when none of its records was lost.
struct SyncResult {
    QString vLost;
    QString voLost;
};

class DayLogs {
public:
    explicit DayLogs(LogDisk disk = {});
    DayLogs(const DayLogs &) = delete;
    DayLogs &operator=(const DayLogs &) = delete;

    DayLog &v() { return m_v; }
    DayLog &vo() { return m_vo; }
    const DayLog &v() const { return m_v; }
    const DayLog &vo() const { return m_vo; }

    // Both logs at once, as the station sets them.
    void setFolder(const QString &folder);
    void setHeader(qint32 value);

    // A result's record, built and encoded by the caller (the same bytes as the reply), on
    // the file of the result's test date. Deferred: the returned flush is what the reply
    // waits for, and `onLost` (see DayLog::write) what sync() runs when the record is lost.
    PendingFlush writeV(const reg::ValideringsResultat &result, const QByteArray &record,
                        Flush flush = Flush::Now);
    PendingFlush writeVO(const reg::ValOmsResultat &result, const QByteArray &record,
                         Flush flush = Flush::Now, DayLog::OnLost onLost = {});

    // Flushes the records that wait for it, in both logs (see DayLog::sync). The register's
    // commits are flushed first, so no line outlives its movement and no reply promises a
    // movement that a power cut takes back. When no record was lost, the taken-back lines
    // still waiting are noted beside their day files.
    SyncResult sync();

    // The register's commits reach the disk (reg::syncRegisterServices); run before every
    // record's flush. A failure is an error line: the records are flushed all the same.
    void syncRegister();
    // What a reply that writes no record (O) waits for when its movement's flush is
    // deferred: the next sync().
    PendingFlush awaitSync();

    // Lines of movements taken back that stay in a day file (see TakenBackLines). The station
    // sets the pending files at start, which also notes what an earlier run left waiting.
    TakenBackLines &takenBack() { return m_takenBack; }
    void setTakenBackPending(const QStringList &files) { m_takenBack.setPendingFiles(files); }

    // Free space a folder must have before a movement may be made.
    static constexpr quint64 MinFreeBytes = 1024 * 1024;

    // Checks, before a movement is made in the register, that today's VO and V records
    // could be appended: the files (or their folders) are writable and have MinFreeBytes
    // free. Raises xlib::IoError with the reason otherwise. A disk may still fill between
    // this check and the write; that write then fails as any other.
    void checkWritable();

private:
    const LogDisk m_disk;
    DayLog m_v;
    DayLog m_vo;
    std::shared_ptr<PendingFlush::State> m_awaiting;
    TakenBackLines m_takenBack;
};

} // namespace translog
