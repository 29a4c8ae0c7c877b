#pragma once
// Lines of a day file that stand for no movement: a movement taken back after its record was
// written, when cutting the record from the file failed too (its file system had turned
// read-only). The day file keeps its format, as peers and the day list read it; instead each
// such line gets an entry "receipt;animal;herd" (CR LF) in a side file beside it,
// <day file>.taken-back, which the day list reads to mark the line.
//
// An entry whose side file cannot be written yet (the folder is still read-only) waits here,
// and also in a pending file outside the data folder (the first of the pending files that can
// be written), so a station killed before it could write the entry writes it at its next
// start. Entries are retried after every flush that loses nothing and at start. Writing one
// twice (a kill between the side file and the pending file) adds no second entry: an entry
// already in its side file is not appended again.
#include "translog/LogDisk.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace translog {

// The side file of a day file: its name + ".taken-back".
QString takenBackFileName(const QString &dayFile);

// The movement a VO record stands for (receipt 0: none).
struct TakenBackKey {
    qint32 receipt = 0;
    double animal = 0;
    qint32 herd = 0;
};

// Its entry: "receipt;animal;herd", as the day file's VO fields 32, 3 and 4.
QByteArray takenBackEntry(const TakenBackKey &key);

// The entries of a side file, as "receipt;animal;herd" texts. A missing file has none; one
// that cannot be read raises xlib::IoError.
QSet<QString> readTakenBack(const QString &dayFile);

class TakenBackLines {
public:
    explicit TakenBackLines(const LogDisk &disk) : m_disk(disk) {}
    TakenBackLines(const TakenBackLines &) = delete;
    TakenBackLines &operator=(const TakenBackLines &) = delete;

    // The pending files, first choice first. Entries a previous run left in any of them are
    // taken over and written to their side files where that is possible now.
    void setPendingFiles(const QStringList &files);
    // A line of dayFile whose movement was taken back.
    void add(const QString &dayFile, const QByteArray &entry);
    // Writes the waiting entries to their side files; those written are forgotten. Cheap when
    // none waits.
    void retry()
    {
        if (!m_entries.isEmpty())
            retryWaiting();
    }
    qsizetype waiting() const { return m_entries.size(); }

private:
    struct Entry {
        QString dayFile;
        QByteArray entry;
        bool operator==(const Entry &) const = default;
    };
    void retryWaiting();
    bool writeSide(const Entry &e, QString &failure) const;
    void savePending();
    int refused(const QString &path) const { return m_disk.refuse ? m_disk.refuse(path) : 0; }

    const LogDisk &m_disk;
    QStringList m_pendingFiles;
    QList<Entry> m_entries;
    bool m_retrying = false;
};

} // namespace translog
