#pragma once
// Movements whose outcome is unknown: the session was lost, or the call's bound ran out,
// during the movement call or its commit, so the register may or may not have made it.
// They are never retried; each is named in an error line when it happens, and looked up
// with the validation call (which moves nothing) once the register is back.
#include <QList>
#include <QString>
#include <QStringList>

namespace check {

struct UnknownMovement {
    QString where;          // "O port", "VO port", "desk (Godkend)", ...
    double animal = 0;
    qint32 herd = 0;        // the delivering herd
    qint32 target = 0;      // the herd it was to be moved into (or out of, for "DEL")
    QString hndType;        // "INS" or "DEL"
};

class UnknownMovements {
public:
    // The station's one list.
    static UnknownMovements &instance();

    // Writes the error line that names it and keeps it for the look-up.
    void record(const UnknownMovement &movement);
    const QList<UnknownMovement> &pending() const { return m_pending; }
    void clear() { m_pending.clear(); }

    // Looks each kept movement up with the validation call and says, one error line each,
    // whether the animal now stands in its target herd; returns those lines (for the
    // desk's one box). A look-up that finds the register down again stops there and
    // keeps the rest for the next return.
    QStringList lookUp();

    // "VO port, animal 1234500001, herd 12345, target herd 99999"
    static QString describe(const UnknownMovement &m);

private:
    QList<UnknownMovement> m_pending;
};

} // namespace check
