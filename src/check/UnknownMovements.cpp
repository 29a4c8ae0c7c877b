/*
 * Keeps the station's one list of movements whose outcome is unknown and resolves them later. Each
 * movement is traced as an error when recorded. lookUp drains the list from its front, asking the
 * validation call which herd each animal now stands in. It goes on only while the register session
 * is up, so movements stay queued across outages until a look-up comes back.
 */
#include "check/UnknownMovements.h"

#include "register/Validering.h"
#include "xlib/Trace.h"

namespace check {

UnknownMovements &UnknownMovements::instance()
{
    // A function-local static, built on first use and shared by every caller, so record and lookUp
    // work on the same list.
    static UnknownMovements list;
    return list;
}

QString UnknownMovements::describe(const UnknownMovement &m)
{
    // The animal number is printed with no decimals ('f', 0), so 1234500001 shows as whole digits;
    // only "DEL" adds the undo mark.
    return QStringLiteral("%1, animal %2, herd %3, target herd %4%5")
        .arg(m.where, QString::number(m.animal, 'f', 0))
        .arg(m.herd)
        .arg(m.target)
        .arg(m.hndType == QLatin1String("DEL") ? QStringLiteral(" (undo)") : QString());
}

void UnknownMovements::record(const UnknownMovement &movement)
{
    m_pending.append(movement);
    xlib::xfTraceError(QStringLiteral("Movement with unknown outcome (the register connection was lost during "
                                      "the call): %1; not retried, looked up when the register is back")
                           .arg(describe(movement)));
}

QStringList UnknownMovements::lookUp()
{
    QStringList lines;
    while (!m_pending.isEmpty()) {
        // A copy is taken because the entry is removed only after a look-up during which the
        // session stayed up.
        const UnknownMovement m = m_pending.first();
        oracle::Session *session = reg::Validering::session();
        // With no session, or a dropped one, the loop stops before calling and the rest stay for
        // the next look-up.
        if (!session || !session->isUp())
            break;
        reg::ValideringsResultat r;
        // Logging 0: a look-up, not a check of the animal.
        reg::Validering::Valider(m.herd, 0, QString(), m.animal, 0, 0, 0, r);
        if (!session->isUp())
            break;          // lost again: kept for the next return
        // Removed only now, so a movement whose look-up lost the session is asked about again next
        // time.
        m_pending.removeFirst();
        const QString now = r.AktBes.trimmed();
        // A target of 0 never matches. Example: target 99999 and AktBes " 99999 " trim to equal
        // texts, so inTarget is true.
        const bool inTarget = m.target != 0 && now == QString::number(m.target);
        QString verdict;
        if (now.isEmpty())
            verdict = QStringLiteral("the register gave no current herd for it");
        else if (m.hndType == QLatin1String("DEL"))
            verdict = inTarget ? QStringLiteral("it still stands in herd %1 (the undo was not made)").arg(m.target)
                               : QStringLiteral("it no longer stands in herd %1 (it stands in herd %2)")
                                     .arg(m.target).arg(now);
        else
            verdict = inTarget ? QStringLiteral("it now stands in the target herd %1 (the movement was made)")
                                     .arg(m.target)
                               : QStringLiteral("it does not stand in the target herd %1 (it stands in herd %2)")
                                     .arg(m.target).arg(now);
        const QString line = QStringLiteral("Movement with unknown outcome, looked up: %1: %2")
                                 .arg(describe(m), verdict);
        xlib::xfTraceError(line);
        lines << line;
    }
    return lines;
}

} // namespace check
