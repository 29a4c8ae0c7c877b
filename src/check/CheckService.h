#pragma once
// The operator's check use cases: validate an animal, approve it (validate and move it into
// the receiving herd) and undo its movement, each with its register call, traces and log
// lines, in one place for every window that checks animals. No widgets: the window shows
// the answer through the `shown` callback, called between the register's answer and the
// log lines, so a log failure comes after the operator has seen the answer.
#include "register/OmsaetResultat.h"
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"
#include "translog/DayLogs.h"
#include "xlib/Errors.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace check {

// The station's switches a check runs with, copied from the station when the check starts.
struct DeskSwitches {
    bool LogFromToClient = false;
    bool AdvFlagUse = true;
    bool DanOmsaetning = true;
    bool medio = false;             // logged on to the medio database: no approvals
    qint32 validateLogging = 0;
    qint32 Blodproeve = 1;
    qint32 Masseoms = 1;
    qint32 Slagtebesnr = 0;
};

// One animal as the operator asks about it; AdvFlag1/2 are the answers to the warnings
// shown last (see warningAnswer).
struct DeskAnimal {
    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    qint32 Marked = 0;
    QString FriTekst;
    qint32 AdvFlag1 = 0;
    qint32 AdvFlag2 = 0;
};

// A slaughter-line request's values, read from its columns (V uses the animal, the herd,
// Blod and Adv1/2; O the animal, the herd, the receiving herds, the dates and Masseoms).
struct LineRequest {
    double Mvodyrnr = 0;
    qint32 BesNr = 0;
    qint32 Slagteri = 0;
    qint32 Marked = 0;
    TDateTime OmsDato = 0;
    TDateTime SlaDato = 0;
    qint32 Masseoms = 0;
    qint32 Blod = 0;
    qint32 Adv1 = 0;
    qint32 Adv2 = 0;
};

// The answer to a slaughter-line request: the record text and its Windows-1252 bytes, the
// reply as sent (the same bytes the day's log line holds), and what the reply waits for.
struct LineAnswer {
    QString record;
    QByteArray bytes;
    translog::PendingFlush flush;
};

// A movement's record could not be written, and the movement was taken back in the register:
// the animal is NOT moved. The text is the write's failure.
class MovementTakenBack : public xlib::IoError {
public:
    using xlib::IoError::IoError;
};

class CheckService {
public:
    // Runs the register call it is given; a window wraps it in a busy sign, since the call
    // holds the one thread for as long as the register takes.
    using RegisterCall = std::function<void(const std::function<void()> &)>;

    // logs: the station's day logs, which every check writes to.
    explicit CheckService(translog::DayLogs &logs, const DeskSwitches &switches = {}, RegisterCall around = {})
        : m_logs(logs), m_sw(switches), m_around(std::move(around)) {}

    const DeskSwitches &switches() const { return m_sw; }

    // The answer sent for a warning of kind `lastFlag` shown by the previous call: 2 when a
    // warning to confirm (1) was confirmed, 3 for an information warning, else 0; always 0
    // when the station does not use warnings.
    int warningAnswer(int lastFlag, bool confirmed) const;

    // Traces what is sent (while LogFromToClient), calls the validation service, then
    // `shown`, then writes the V line.
    void Validate(const DeskAnimal &animal, reg::ValideringsResultat &result,
                  const std::function<void()> &shown = {}) const;

    // False, after the operator's warning box, when this station may not approve.
    bool ApprovalAllowed() const;
    // No movement that cannot be logged: raises xlib::IoError (after an error trace line)
    // when a day file cannot be written, before anything is sent to the register.
    void CheckApprovalLoggable() const;
    // Traces what is sent, calls the validate-and-move service into Slagtebesnr and
    // animal.Marked, then `shown`, then the VO line (not for a RED answer) and the V line of
    // the converted answer, which is left in `validation`.
    void Approve(const DeskAnimal &animal, reg::ValOmsResultat &valOms,
                 reg::ValideringsResultat &validation, const std::function<void()> &shown = {}) const;

    // Takes the animal's movement into Slagtebesnr / animal.Marked back ("DEL").
    void Undo(const DeskAnimal &animal, reg::OmsaetResultat &result) const;
    // The operator's text for an undo's result: "Fortryd gik godt" or "(code) text".
    static QString undoText(const reg::OmsaetResultat &result);

    // The slaughter-line requests. `trace` is the data trace switch (LogFromToClient): the
    // record is built once, its trace painted for the reply and again for the log line.
    // Log failures raise xlib::IoError, after their error trace lines.
    //
    // V: validates and writes the V line with `flush` (Deferred: the answer's flush is what
    // the reply waits for).
    LineAnswer ServeV(const LineRequest &request, bool trace, translog::Flush flush) const;
    // O: moves the animal ("INS") as asked; its record is not logged.
    LineAnswer ServeO(const LineRequest &request, bool trace, translog::Flush flush = translog::Flush::Now) const;
    // VO: checks the day's VO log can be written before anything goes to the register, validates
    // and moves, and writes the VO line with `flush`. A movement whose line cannot be written
    // is taken back at once; with Deferred, one whose line the later flush loses is taken
    // back by that flush (the day log's sync()), before any reply waiting for it would go.
    LineAnswer ServeVO(const LineRequest &request, bool trace, translog::Flush flush) const;

private:
    // The take-back ("DEL") of the movement the register made for `result`, empty when it
    // made none. `request` ("… animal %1, herd %2, receipt %3") names it in the error line
    // that says how the take-back went. The take-back is told whether the record's line stayed
    // in the day's file, and returns true when it went through.
    static std::function<bool(bool)> MovementTakeBack(const reg::ValOmsResultat &result, const QString &request,
                                                  double animal, qint32 herd, qint32 slaughterhouse,
                                                  qint32 market, qint32 mass);
    // Runs `write`, the movement's record write. When it cannot be stored, `takeBack` runs
    // at once (unless the day log ran it already: a failed flush, RecordUndone), so no animal
    // stays moved without its line in the day's log, and the error goes on: as
    // MovementTakenBack when the take-back succeeded.
    static void StoreMovement(const std::function<bool(bool)> &takeBack, const std::function<void()> &write);
    static bool TakeBackMovement(const QString &request, double animal, qint32 herd, qint32 slaughterhouse,
                                 qint32 market, qint32 mass, bool lineStays);
    void callRegister(const std::function<void()> &call) const;
    // The desk's log lines: the record built (and traced while LogFromToClient) and written.
    void logV(const reg::ValideringsResultat &result) const;
    // A VO line whose flush fails has its movement taken back by `takeBack` in the day log.
    void logVO(const reg::ValOmsResultat &result, const std::function<bool(bool)> &takeBack) const;

    translog::DayLogs &m_logs;
    DeskSwitches m_sw;
    RegisterCall m_around;
};

} // namespace check
