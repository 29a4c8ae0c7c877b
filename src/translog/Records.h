#pragma once
// The record texts of the register's answers: one ';'-separated line per answer. The same
// text is a line of the day's log file (with CR LF) and the reply of the network service.
//
// logFromToClient is the main window's run-time switch LogFromToClient: while it is true,
// building a record (values mode) writes the data trace (the record, then one entry per
// caption with its field).
#include "register/OmsaetResultat.h"
#include "register/ValOmsResultat.h"
#include "register/ValideringsResultat.h"
#include <QString>

namespace translog {

enum class RecordMode { Values, Captions };

// V-record: 49 fields, each followed by ';'. Captions mode returns the V caption line and
// ignores the result (and writes no trace).
QString BuildVRecord(const reg::ValideringsResultat &result, RecordMode mode,
                     bool logFromToClient);
// VO-record: 53 fields separated by ';', no ';' after the last one.
QString BuildVORecord(const reg::ValOmsResultat &result, bool logFromToClient);
// O-record: 7 fields, each followed by ';'. Never written to a file.
QString BuildORecord(const reg::OmsaetResultat &result, bool logFromToClient);

// The data trace that building a V- or VO-record with logFromToClient paints, painted again
// for a record already built.
void TraceVRecord(const QString &record);
void TraceVORecord(const QString &record);

// The caption lines: V (49 captions, ends in ';'), the fixed VO header (53 captions, ends
// in ';'), the O captions used only by the trace (7 captions, no final ';').
QString VCaptionLine();
QString VOHeaderLine();
QString OCaptionLine();

// Field formats.
QString formatDate(TDateTime value);        // "yyyymmdd", empty for 0
QString formatTime(TDateTime value);        // "hhnnss", empty for 0
QString formatAnimalNumber(double value);   // 15 significant digits, locale's separator
QString formatInteger(qint32 value);        // "0" for 0
QString formatCode(qint32 value);           // empty for 0

} // namespace translog
