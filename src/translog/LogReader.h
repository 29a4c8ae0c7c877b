#pragma once
// Reading the day log files back: splitting a line into its fields, loading a file into
// the list the report prints, and finding the newest V log file of the data folder.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace translog {

// Cuts a line at every ';'. Each ';' ends a field (which may be empty); text after the last
// ';' is one more field only when it is not empty. An empty line gives no field.
QStringList SplitLogLine(const QString &line);

// The loaded lines of one log file. The file's bytes are kept as read and a line is decoded
// and split when it is asked for, so a long day costs about its file size in memory.
class LogLines {
public:
    qsizetype count() const { return m_starts.size(); }
    bool isEmpty() const { return m_starts.isEmpty(); }
    // The text of line `index` (0-based), without its line end.
    QString line(qsizetype index) const;
    // The fields of line `index`, as SplitLogLine gives them.
    QStringList fields(qsizetype index) const { return SplitLogLine(line(index)); }
    // Line `index` stands for a movement that was taken back: it is noted in the file's
    // side file (<file>.taken-back) by its receipt, animal and herd (fields 32, 3 and 4).
    bool takenBack(qsizetype index) const { return m_takenBack.contains(index); }
    void clear();

private:
    friend void LoadLogFile(const QString &fileName, LogLines &lines);
    QByteArray m_bytes;
    QList<qsizetype> m_starts;
    QList<qsizetype> m_ends;
    QSet<qsizetype> m_takenBack;
};

// Empties `lines`, then reads the file (Windows-1252, lines ending in CR LF or LF; a last
// line without an end counts), and marks the lines its side file of movements taken back
// names. A file (or side file) that cannot be opened or read raises xlib::IoError with the
// system's text and leaves `lines` empty.
void LoadLogFile(const QString &fileName, LogLines &lines);

// Empties `lines`, freeing what they hold.
void ClearLogLines(LogLines &lines);

// The full name of the newest V log file ("*.txt", any case) in the data folder, or empty.
// Modification times are compared at two-second resolution, as the packed file time of the
// operators' file systems; of files with equal times the first by name wins. Only regular
// files count, so VO files (".vot") and folders never do. A folder without a final
// separator gets one; a blank folder is the current directory.
QString FindNewestLogFile(const QString &dataFolder);

} // namespace translog
