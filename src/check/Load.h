#pragma once
// A truckload: the animals of one transport document, each with its delivering herd, read
// from typed or scanned lines or from the document's exported file, and what the checks
// made of each animal. No widgets; the load window shows it and runs the checks.
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"

#include <QByteArray>
#include <QList>
#include <QString>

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
};

class Load {
public:
    // The operator's two fields for a whole animal number (herd x 100000 + serial): the
    // last five digits are the serial, the digits before them the herd part. Also takes
    // "herd-serial" as the two fields show it. False with the reason in `error`.
    static bool parseAnimalNumber(const QString &text, double &number, QString &error);
    // One line: the animal number, then optionally ';', ',' or tab and the delivering herd.
    // A line without a herd takes `defaultHerd` (0: none, which is an error).
    static bool parseLine(const QString &text, qint32 defaultHerd, LoadRow &row, QString &error);
    // A herd number: digits within 32 bits. False with the reason in `error`.
    static bool parseHerd(const QString &text, qint32 &herd, QString &error);
    // The text of a file: UTF-8 with or without its byte order mark, else Windows-1252.
    static QString decode(const QByteArray &bytes);

    // Adds one typed or scanned line; returns the problem (line 0), or empty text when added.
    LoadProblem addLine(const QString &text, qint32 defaultHerd);
    // Adds a file's animals. An optional header line (first line, no number in it) and one
    // herd line ("Besætning;12345": a text, then the herd for every line without one) are
    // taken; blank lines are skipped; every other line that is not an animal, and every
    // animal already in the load, is returned with its line number.
    QList<LoadProblem> addFile(const QByteArray &bytes, qint32 defaultHerd);

    const QList<LoadRow> &rows() const { return m_rows; }
    LoadRow &row(qsizetype i) { return m_rows[i]; }
    qsizetype size() const { return m_rows.size(); }
    void clear() { m_rows.clear(); }
    void removeAt(qsizetype i) { m_rows.removeAt(i); }

    // Rows per colour; key "" counts the unchecked ones.
    int count(const QString &colour) const;
    // The rows "Godkend grønne" takes: validated GREEN, not yet approved.
    QList<int> approvable() const;
    // The delivering herds in the order they first occur.
    QList<qint32> deliveringHerds() const;
    // "Grøn: 3   Gul: 1   Rød: 1   Ikke valideret: 2   I alt: 7"
    QString countsText() const;
    // RED first, then YELLOW, unchecked, GREEN; the load's order kept within a colour.
    void sortByColour();

private:
    // The rows from `sameFileFrom` on came from the file being read: a duplicate of one of
    // them names its line; an earlier one is "already in the load".
    QString duplicateOf(const LoadRow &row, qsizetype sameFileFrom) const;

    QList<LoadRow> m_rows;
};

} // namespace check
