#pragma once
// A truckload: the animals of one transport document, each with its delivering herd, read
// from typed or scanned lines or from the document's exported file, and what the checks
// made of each animal. No widgets; the load window shows it and runs the checks.
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace check {

// A line that did not become an animal of the load, and why. line 0: a typed line.
struct LoadProblem {
    int line = 0;
    QString text;
    bool operator==(const LoadProblem &) const = default;
};

struct LoadRow {
    enum class State { Unchecked, Validated, Approved, Refused, Undone };

    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    int line = 0;                           // the file's line, 0 when typed or scanned
    State state = State::Unchecked;
    reg::ValideringsResultat validation;    // the last answer (an approval's converted)
    reg::ValOmsResultat valOms;             // the last approval's answer
    QString resultText;                     // the approval's or undo's outcome
    QStringList extra;                      // the file's other columns ("Bemærkning: halter")
    qint32 intoSlagteri = 0;                // the herds the approval moved it into
    qint32 intoMarked = 0;
    bool confirmed1 = false;                // the operator confirmed warning 1 / 2
    bool confirmed2 = false;

    // "RED", "YELLOW", "GREEN", or empty before the first answer.
    QString colour() const { return state == State::Unchecked ? QString() : validation.FarveKode; }
    // A warning of kind 1 waits for the operator's confirmation.
    bool awaitsConfirmation() const;

    // The row's texts as the load window and the printed load show them.
    QString animalText() const;
    QString colourText() const;         // "Grøn", "Gul", "Rød", "" before the first answer
    QString warningsText() const;       // the warnings shown, one to confirm marked
    QString bloodText() const;          // "Blodprøves" when a blood sample is to be taken
    QString salmonellaText() const;
    // The approval as the printed load states it: moved, taken back, refused, or what an
    // undo that failed answered.
    QString approvalText() const;
};

class Load {
public:
    // The operator's two fields for a whole animal number (herd x 100000 + serial): the
    // last five digits are the serial, the digits before them the herd part. Also takes
    // "herd-serial" as the two fields show it. A whole number from 1 to 9,999,999,999 (the
    // register's range). False with the reason in `error`.
    static bool parseAnimalNumber(const QString &text, double &number, QString &error);
    // One line: the animal number, then optionally ';', ',' or tab and the delivering herd.
    // A line without a herd takes `defaultHerd` (0: none, which is an error).
    static bool parseLine(const QString &text, qint32 defaultHerd, LoadRow &row, QString &error);
    // A row of a file's columns: the animal and the herd from the columns given, the other
    // columns kept, named by `names` (the header's) where given.
    static bool makeRow(const QStringList &fields, int animalColumn, int herdColumn, const QStringList &names,
                        qint32 defaultHerd, LoadRow &row, QString &error);
    // A herd number: digits within 32 bits, not 0. False with the reason in `error`.
    static bool parseHerd(const QString &text, qint32 &herd, QString &error);
    // The text of a file: UTF-8 with or without its byte order mark, else Windows-1252.
    static QString decode(const QByteArray &bytes);

    // A truck carries tens of animals; a file of many thousands is the wrong file, and a
    // load beyond this is refused animal by animal.
    static constexpr qsizetype MaxAnimals = 10000;
    // A transport document is a few kilobytes; a file far beyond that is the wrong file.
    static constexpr qint64 MaxFileBytes = 4 * 1024 * 1024;
    // Reads a load's file: only a regular file, opened without blocking (a FIFO would hold
    // the one thread until a writer comes), and never more than MaxFileBytes (a device
    // reports no size). False with the operator's reason in `error`.
    static bool readFile(const QString &fileName, QByteArray &bytes, QString &error);

    // Adds one typed or scanned line; returns the problem (line 0), or empty text when added.
    LoadProblem addLine(const QString &text, qint32 defaultHerd);
    // Adds a file's animals. An optional header line (first line, no number in it) and one
    // herd line ("Besætning;12345": a text, then the herd for every line without one) are
    // taken; blank lines are skipped; every other line that is not an animal, and every
    // animal already in the load, is returned with its line number.
    // The whole file at once; the window reads big files a slice at a time (LoadImport).
    QList<LoadProblem> addFile(const QByteArray &bytes, qint32 defaultHerd);

    // The load's identification: the transport document's number, typed or scanned.
    QString id() const { return m_id; }
    void setId(const QString &id) { m_id = id.trimmed(); }

    const QList<LoadRow> &rows() const { return m_rows; }
    LoadRow &row(qsizetype i) { return m_rows[i]; }
    qsizetype size() const { return m_rows.size(); }
    // An empty load: no rows, no identification.
    void clear();
    void removeAt(qsizetype i);
    // The row of an animal, -1 when it is not in the load.
    qsizetype indexOf(double animal) const;

    // The rows not approved (moved) yet: what leaving the load would drop.
    int unapprovedCount() const;

    // The open load as kept in the data folder across a restart (a crash, a power cut).
    QByteArray toJson() const;
    // False, with the reason, when `bytes` is no saved load; the load is then unchanged.
    bool fromJson(const QByteArray &bytes, QString &error);
    // Written whole to a new file and renamed over the old one; false with the reason.
    bool save(const QString &fileName, QString &error) const;
    // The saved load's file name in a data folder.
    static QString savedFileName(const QString &dataFolder);

    // Rows per colour; key "" counts the unchecked ones.
    int count(const QString &colour) const;
    // The rows "Valider alle" takes: those not validated yet, from the first one on (a run
    // stopped goes on where it stopped); when every row has an answer, all not approved
    // (a load checked again).
    QList<int> toValidate() const;
    // The rows "Godkend grønne" takes: validated, not yet approved, GREEN, or YELLOW with no
    // warning waiting for its confirmation (a herd under supervision), as the desk approves.
    QList<int> approvable() const;
    // The delivering herds in the order they first occur.
    QList<qint32> deliveringHerds() const;
    // "Grøn: 3   Gul: 1   Rød: 1   Ikke valideret: 2   I alt: 7"
    QString countsText() const;
    // The printed load's count: the animals moved apart from those only GREEN, the undone
    // and refused apart. "Godkendt og flyttet: 2   Grøn, ikke godkendt: 1   Gul: 1   Rød: 1
    // Afvist: 1   Fortrudt: 1   Ikke valideret: 0   I alt: 7"
    QString approvalCountsText() const;
    // RED first, then YELLOW, unchecked, GREEN; the load's order kept within a colour.
    void sortByColour();

private:
    friend class LoadImport;
    // The rows from `sameFileFrom` on came from the file being read: a duplicate of one of
    // them names its line; an earlier one is "already in the load".
    QString duplicateOf(const LoadRow &row, qsizetype sameFileFrom) const;
    void append(const LoadRow &row);
    void reindex();
    static QString fullText();

    QString m_id;
    QList<LoadRow> m_rows;
    // Animal number -> row: a file of many thousand animals is checked for duplicates in
    // linear time.
    QHash<qint64, qsizetype> m_index;
};

// A file's lines taken into a load a slice at a time, so that a big file leaves the event
// loop free between two slices. The load must not be reordered or cleared until it is done.
class LoadImport {
public:
    LoadImport(Load &load, const QByteArray &bytes, qint32 defaultHerd);

    // Takes up to `budget` more lines; true when the whole file is taken.
    bool step(qsizetype budget);
    bool done() const { return m_pass == 2; }
    // Progress: two passes over the lines.
    qsizetype progress() const { return m_pass * lineCount() + m_next; }
    qsizetype progressEnd() const { return 2 * lineCount(); }
    qsizetype lineCount() const { return m_lineCount; }
    qsizetype added() const { return m_load.size() - m_before; }
    // The first MaxKeptProblems problems in line order, and how many there are in all.
    static constexpr int MaxKeptProblems = 1000;
    QList<LoadProblem> problems() const;
    qsizetype problemCount() const { return m_problemCount; }

private:
    enum class Kind : quint8 { Blank, Header, Herd, Animal };
    QStringView line(qsizetype i) const;
    void problem(int line, const QString &text);

    Load &m_load;
    const qsizetype m_before;
    QString m_text;
    QList<qsizetype> m_starts;      // each line's start and end in m_text
    QList<qsizetype> m_ends;
    QList<Kind> m_kinds;
    qsizetype m_lineCount = 0;
    int m_pass = 0;
    qsizetype m_next = 0;
    qint32 m_herd = 0;
    int m_herdLine = 0;
    bool m_seenData = false;
    QChar m_separator = u',';
    bool m_separatorFound = false;
    int m_animalColumn = 0;
    int m_herdColumn = 1;
    QStringList m_names;            // the header's column names
    QList<LoadProblem> m_problems;
    qsizetype m_problemCount = 0;
};

} // namespace check
