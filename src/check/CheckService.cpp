/*
 * Serves the desk's validation, approval and undo of one animal, and the port requests V, O and
 * VO, by calling the register and writing each result's record into the day's logs in m_logs. Desk
 * calls go through callRegister, which hands them to m_around when one is set; port requests call
 * the register directly. An INS or DEL whose session was lost during the call is recorded in
 * UnknownMovements. When a movement's VO record cannot be written, the movement is taken back with
 * a DEL. The take-back is a closure from MovementTakeBack, run either by StoreMovement or by the
 * log it is handed to. The file-scope lastTakeBackDone carries a take-back's result from
 * TakeBackMovement to StoreMovement.
 */
#include "check/CheckService.h"

#include "check/UnknownMovements.h"

#include "register/Omsaet.h"
#include "register/ValOms.h"
#include "register/Validering.h"
#include "translog/Records.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

namespace check {

namespace {

// The herd a movement goes into: the slaughterhouse's, else the market's.
qint32 targetHerd(qint32 slaughterhouse, qint32 market)
{
    // 0 means no slaughterhouse; e.g. slaughterhouse 0 and market 4711 give 4711.
    return slaughterhouse != 0 ? slaughterhouse : market;
}

// Records the last movement call when the session was lost during it.
void noteOutcome(bool unknown, const QString &where, double animal, qint32 herd, qint32 target,
                 const QString &hndType)
{
    // Only a call whose outcome is unknown is recorded, with the herd it would have moved into.
    if (unknown)
        UnknownMovements::instance().record({where, animal, herd, target, hndType});
}

// Whether the last take-back run by StoreMovement succeeded (one thread serves everything).
bool lastTakeBackDone = false;

} // namespace

// With AdvFlagUse off the answer is always 0. With it on, flag 1 gives 2 only when confirmed, flag
// 3 gives 3 whether confirmed or not, and every other case gives 0.
int CheckService::warningAnswer(int lastFlag, bool confirmed) const
{
    if (!m_sw.AdvFlagUse)
        return 0;
    if (lastFlag == 1 && confirmed)
        return 2;
    return lastFlag == 3 ? 3 : 0;
}

void CheckService::Validate(const DeskAnimal &a, reg::ValideringsResultat &result,
                            const std::function<void()> &shown) const
{
    // When LogFromToClient is set, the trace lists each value sent to Valider, in call order.
    if (m_sw.LogFromToClient) {
        xlib::xfTraceLine(QStringLiteral("Sendt til Oracle (Valider):"));
        xlib::xfTrace({QStringLiteral("- Mvo"), a.Mvodyrnr});
        xlib::xfTrace({QStringLiteral("- Bes"), a.BesNr});
        xlib::xfTrace({QStringLiteral("- Log"), m_sw.validateLogging});
        xlib::xfTrace({QStringLiteral("- Fritext"), a.FriTekst});
        xlib::xfTrace({QStringLiteral("- Blod"), m_sw.Blodproeve});
        xlib::xfTrace({QStringLiteral("- Adv1"), a.AdvFlag1});
        xlib::xfTrace({QStringLiteral("- Adv2"), a.AdvFlag2});
    }
    callRegister([&] {
        reg::Validering::Valider(a.BesNr, m_sw.validateLogging, a.FriTekst, a.Mvodyrnr, m_sw.Blodproeve,
                                 a.AdvFlag1, a.AdvFlag2, result);
    });
    // shown runs after the register answers but before the V record is written, so it has already
    // run if logging throws.
    if (shown)
        shown();
    logV(result);
}

bool CheckService::ApprovalAllowed() const
{
    // This check comes first, so when both conditions fail only its warning is shown.
    if (!m_sw.DanOmsaetning) {
        xlib::xfMsgWarning(QStringLiteral("Der mangler et 'fluebene' på 'Godkend-knap aktiv' under opsætning"));
        return false;
    }
    if (m_sw.medio) {
        xlib::xfMsgWarning(QStringLiteral("Du kan ikke godkende, når du er logget ind på medio-databasen"));
        return false;
    }
    return true;
}

void CheckService::CheckApprovalLoggable() const
{
    // A log that cannot be written is traced and the same IoError is rethrown to the caller.
    try {
        m_logs.checkWritable();
    } catch (const xlib::IoError &) {
        xlib::xfTraceError(QStringLiteral("Godkend: dyret er ikke sendt til registret, da logfilen ikke kan skrives"));
        throw;
    }
}

void CheckService::Approve(const DeskAnimal &a, reg::ValOmsResultat &valOms,
                           reg::ValideringsResultat &validation, const std::function<void()> &shown) const
{
    // Both dates go to ValOms as 0 and are traced that way.
    const TDateTime omsDato = 0, slagteDato = 0;
    if (m_sw.LogFromToClient) {
        xlib::xfTraceLine(QStringLiteral("Sendt til Oracle (ValOms):"));
        xlib::xfTrace({QStringLiteral("- Mvo"), a.Mvodyrnr});
        xlib::xfTrace({QStringLiteral("- Bes"), a.BesNr});
        xlib::xfTrace({QStringLiteral("- Fritext"), a.FriTekst});
        xlib::xfTrace({QStringLiteral("- SlagNr"), m_sw.Slagtebesnr});
        xlib::xfTrace({QStringLiteral("- Marked"), a.Marked});
        xlib::xfTrace({QStringLiteral("- OmsDato"), xlib::TraceValue::dateTime(omsDato)});
        xlib::xfTrace({QStringLiteral("- SlgDato"), xlib::TraceValue::dateTime(slagteDato)});
        xlib::xfTrace({QStringLiteral("- MasseOms"), m_sw.Masseoms});
        xlib::xfTrace({QStringLiteral("- Blod"), m_sw.Blodproeve});
        xlib::xfTrace({QStringLiteral("- Adv1"), a.AdvFlag1});
        xlib::xfTrace({QStringLiteral("- Adv2"), a.AdvFlag2});
    }
    callRegister([&] {
        reg::ValOms::ValOms(a.BesNr, 1, a.FriTekst, a.Mvodyrnr, m_sw.Slagtebesnr, a.Marked, omsDato, slagteDato,
                            m_sw.Masseoms, m_sw.Blodproeve, a.AdvFlag1, a.AdvFlag2, valOms);
        // Inside the wrapped call, the unknown outcome is read right after ValOms returns.
        noteOutcome(reg::ValOms::lastOutcomeUnknown(), QStringLiteral("desk (Godkend)"), a.Mvodyrnr, a.BesNr,
                    targetHerd(m_sw.Slagtebesnr, a.Marked), QStringLiteral("INS"));
    });
    if (shown)
        shown();
    // Only an answer that is not RED writes a VO record. It is written through StoreMovement, so a
    // failed write can take the movement back.
    if (valOms.FarveKode != QLatin1String("RED")) {
        const std::function<bool(bool)> takeBack =
            MovementTakeBack(valOms, QStringLiteral("Approval of animal %1, herd %2, receipt %3"), a.Mvodyrnr,
                             a.BesNr, m_sw.Slagtebesnr, a.Marked, m_sw.Masseoms);
        StoreMovement(takeBack, [&] { logVO(valOms, takeBack); });
    }
    // The validation is filled from valOms and logged as a V record whatever the colour.
    reg::ValOms::ValOmsTilValidering(valOms, validation);
    logV(validation);
}

void CheckService::logV(const reg::ValideringsResultat &result) const
{
    const QString record = translog::BuildVRecord(result, translog::RecordMode::Values, m_sw.LogFromToClient);
    m_logs.writeV(result, xlib::toCp1252(record));
}

void CheckService::logVO(const reg::ValOmsResultat &result, const std::function<bool(bool)> &takeBack) const
{
    // Flush::Now writes the record at once. The take-back goes along so the log can run it if it
    // loses the record.
    m_logs.writeVO(result, xlib::toCp1252(translog::BuildVORecord(result, m_sw.LogFromToClient)),
                   translog::Flush::Now, takeBack);
}

void CheckService::Undo(const DeskAnimal &a, reg::OmsaetResultat &result) const
{
    callRegister([&] {
        // The undo sends a DEL with both dates 0, then syncRegister runs after the wrapped call.
        reg::Omsaet::Omsaet(a.BesNr, m_sw.Slagtebesnr, a.Marked, a.Mvodyrnr, 0, 0, m_sw.Masseoms,
                            QStringLiteral("DEL"), result);
        noteOutcome(reg::Omsaet::lastOutcomeUnknown(), QStringLiteral("desk (Fortryd)"), a.Mvodyrnr, a.BesNr,
                    targetHerd(m_sw.Slagtebesnr, a.Marked), QStringLiteral("DEL"));
    });
    m_logs.syncRegister();
}

std::function<bool(bool)> CheckService::MovementTakeBack(const reg::ValOmsResultat &result, const QString &request,
                                                    double animal, qint32 herd, qint32 slaughterhouse,
                                                    qint32 market, qint32 mass)
{
    // With a register error or no receipt, there is nothing to take back. The empty function makes
    // StoreMovement rethrow the IoError as it is.
    if (result.Fejlkode != 0 || result.OmsKvit == 0)
        return {};
    // Only values: the take-back may run after this service and its caller are gone.
    return [request, animal, herd, slaughterhouse, market, mass, receipt = result.OmsKvit](bool lineStays) {
        // The request text fills in the animal without decimals; e.g. animal 1234567890, herd
        // 12345 and receipt 77 give "Approval of animal 1234567890, herd 12345, receipt 77".
        return TakeBackMovement(request.arg(QString::number(animal, 'f', 0)).arg(herd).arg(receipt), animal, herd,
                                slaughterhouse, market, mass, lineStays);
    };
}

void CheckService::StoreMovement(const std::function<bool(bool)> &takeBack, const std::function<void()> &write)
{
    // The flag is reset before the write, so a RecordUndone counts as taken back only if a
    // take-back succeeded during this write.
    lastTakeBackDone = false;
    try {
        write();
    } catch (const translog::RecordUndone &e) {
        // Its log has run the take-back already.
        if (!lastTakeBackDone)
            throw;
        // The log's take-back succeeded, so the error becomes MovementTakenBack; otherwise the
        // RecordUndone is rethrown as it is.
        throw MovementTakenBack(e.text());
    } catch (const xlib::IoError &e) {
        // No line stays in the log here, so the take-back runs with false. If there is no
        // take-back or it fails, the IoError is rethrown.
        if (!takeBack || !takeBack(false))
            throw;
        throw MovementTakenBack(e.text());
    }
}

bool CheckService::TakeBackMovement(const QString &request, double animal, qint32 herd, qint32 slaughterhouse,
                                    qint32 market, qint32 mass, bool lineStays)
{
    reg::OmsaetResultat undo;
    QString failure;
    try {
        // A failure can come as a Fejlkode or as an exception; both become failure text, and empty
        // text means the DEL succeeded.
        reg::Omsaet::Omsaet(herd, slaughterhouse, market, animal, 0, 0, mass, QStringLiteral("DEL"), undo);
        noteOutcome(reg::Omsaet::lastOutcomeUnknown(), QStringLiteral("take-back of a movement"), animal, herd,
                    targetHerd(slaughterhouse, market), QStringLiteral("DEL"));
        if (undo.Fejlkode != 0)
            failure = QString::number(undo.Fejlkode) + QStringLiteral(" ") + undo.Fejltekst;
    } catch (const std::exception &e) {
        failure = xlib::exceptionText(e);
    }
    // The flag is set before the trace so StoreMovement sees this result even if tracing throws.
    lastTakeBackDone = failure.isEmpty();
    if (failure.isEmpty())
        xlib::xfTraceError(request + QStringLiteral(": its record could not be written; the movement was taken "
                                                    "back in the register (DEL)"));
    else
        xlib::xfTraceError(request + QStringLiteral(": its record could not be written, and taking the movement "
                                                    "back (DEL) failed: ")
                           + failure
                           + (lineStays ? QStringLiteral("; the animal stays moved, and so does its line in the day's log")
                                        : QStringLiteral("; the animal stays moved without a line in the day's log")));
    return failure.isEmpty();
}

LineAnswer CheckService::ServeV(const LineRequest &r, bool trace, translog::Flush flush) const
{
    reg::ValideringsResultat result;
    // A port V always sends logging 1 and no free text; the other values come from the request.
    reg::Validering::Valider(r.BesNr, 1, QString(), r.Mvodyrnr, r.Blod, r.Adv1, r.Adv2, result);
    LineAnswer answer;
    answer.record = translog::BuildVRecord(result, translog::RecordMode::Values, trace);
    answer.bytes = xlib::toCp1252(answer.record);
    // The log line's own record trace, as the trace has always shown it.
    if (trace)
        translog::TraceVRecord(answer.record);
    // The write's flush result is handed back with the answer.
    answer.flush = m_logs.writeV(result, answer.bytes, flush);
    return answer;
}

LineAnswer CheckService::ServeO(const LineRequest &r, bool trace, translog::Flush flush) const
{
    reg::OmsaetResultat result;
    reg::Omsaet::Omsaet(r.BesNr, r.Slagteri, r.Marked, r.Mvodyrnr, r.OmsDato, r.SlaDato, r.Masseoms,
                        QStringLiteral("INS"), result);
    noteOutcome(reg::Omsaet::lastOutcomeUnknown(), QStringLiteral("O port"), r.Mvodyrnr, r.BesNr,
                targetHerd(r.Slagteri, r.Marked), QStringLiteral("INS"));
    LineAnswer answer;
    // No record, but the movement's commit must be on disk before the reply leaves.
    if (flush == translog::Flush::Deferred)
        answer.flush = m_logs.awaitSync();
    else
        m_logs.syncRegister();
    answer.record = translog::BuildORecord(result, trace);
    answer.bytes = xlib::toCp1252(answer.record);
    return answer;
}

LineAnswer CheckService::ServeVO(const LineRequest &r, bool trace, translog::Flush flush) const
{
    // A movement that could not be logged must not be made: the client would get no reply,
    // and its retry would find the animal already moved. A VO writes only the VO file, so a
    // V file that cannot be written does not stop it.
    try {
        // The VO log must have MinFreeBytes free before ValOms is called.
        m_logs.vo().checkWritable(translog::DayLogs::MinFreeBytes);
    } catch (const xlib::IoError &) {
        xlib::xfTraceError(QStringLiteral("VO request for animal %1, herd %2 not sent to the register: the "
                                          "day's VO log cannot be written")
                               .arg(QString::number(r.Mvodyrnr, 'f', 0))
                               .arg(r.BesNr));
        // Rethrown before any register call, so no movement was made.
        throw;
    }

    reg::ValOmsResultat result;
    reg::ValOms::ValOms(r.BesNr, 1, QString(), r.Mvodyrnr, r.Slagteri, r.Marked, r.OmsDato, r.SlaDato,
                        r.Masseoms, r.Blod, r.Adv1, r.Adv2, result);
    noteOutcome(reg::ValOms::lastOutcomeUnknown(), QStringLiteral("VO port"), r.Mvodyrnr, r.BesNr,
                targetHerd(r.Slagteri, r.Marked), QStringLiteral("INS"));
    LineAnswer answer;
    answer.record = translog::BuildVORecord(result, trace);
    answer.bytes = xlib::toCp1252(answer.record);
    // No animal stays moved in the register without its line in the day's log: a record that
    // cannot be written takes its movement back at once; one written for a shared flush
    // carries its take-back, which that flush runs when it loses the record.
    const std::function<bool(bool)> takeBack =
        MovementTakeBack(result, QStringLiteral("VO request for animal %1, herd %2, receipt %3"), r.Mvodyrnr,
                         r.BesNr, r.Slagteri, r.Marked, r.Masseoms);
    // Tracing and writing both run inside StoreMovement's guard, so an IoError from the write
    // leads to the take-back.
    StoreMovement(takeBack, [&] {
        if (trace)
            translog::TraceVORecord(answer.record);
        answer.flush = m_logs.writeVO(result, answer.bytes, flush, takeBack);
    });
    return answer;
}

void CheckService::callRegister(const std::function<void()> &call) const
{
    // With m_around set, the call is handed to it; otherwise it runs directly.
    if (m_around)
        m_around(call);
    else
        call();
}

QString CheckService::undoText(const reg::OmsaetResultat &result)
{
    // A failure reads as code and text; e.g. Fejlkode 12 with text "X" gives "(12) X".
    if (result.Fejlkode == 0)
        return QStringLiteral("Fortryd gik godt");
    return QStringLiteral("(") + QString::number(result.Fejlkode) + QStringLiteral(") ") + result.Fejltekst;
}

} // namespace check
