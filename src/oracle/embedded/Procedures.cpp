/*
 * Runs the register's stored procedures inside the embedded backend. runProcedure picks a
 * procedure by its name. Each procedure first binds the caller's parameters to its own positions
 * through Args, which throws before any work when the call does not match. It then reads the
 * animal, its herd and its notes with one statement each, and writes its answers back into the
 * caller's parameter list. TEST and VALOMS share validate(), which sets a colour verdict and fills
 * in the animal's and herd's details; VALOMS and OMSAET then record a movement, and OMSAET can
 * also undo one, taking receipt numbers in blocks from the side connection. GET_TOKEN leaves a
 * pending token on the backend, and the next SET_TOKEN must answer it.
 */
#include "oracle/embedded/Procedures.h"

#include "oracle/AccessConf.h"
#include "oracle/embedded/EmbeddedBackend.h"
#include "xlib/Clock.h"

#include <QRandomGenerator>
#include <QHash>
#include <QVarLengthArray>

#include <cmath>
#include <optional>

namespace oracle::embedded {

using namespace detail;

namespace {

// Below this value insertMovement replaces a movement date with today and a slaughter date with
// the movement's date, and validate leaves pAlderMdr unset.
constexpr TDateTime minDate = 367.0;    // 1901-01-01: below this a date counts as none

// Herd kinds as the herds table holds them; herdKindText maps kind numbers to them, and
// farmerHerd, slaughter and the movement checks compare a herd's kind against them.
const QString kFarm = QStringLiteral("FARM");
const QString kSlaughterhouse = QStringLiteral("SLAGTERI");
const QString kMarket = QStringLiteral("MARKED");

// --- parameter lists ---

// Each procedure's parameters by position in its signature. TEST and VALOMS share the
// validation's parameters at the same positions, so one validation serves both.
namespace tv {
// Positions follow validationNames exactly: pMvodyrnr is 0, pNatKode1 is 39 and pPraksisAdr is 51,
// so TestCount is 52. TestCount doubles as the first VALOMS-only position, which puts pMarked at
// 52 and gives ValOmsCount 61.
enum : int {
    pMvodyrnr, pBesNr, pTyrmonr, pSlagteri, pTestDato, pOmsDato,
    pAktBes, pFoedDato, pMaerkeFarve, pOmsKode, pOmsBes, pTilsynsmarkBes, pTilsynsmarkDyr,
    pMeddelelsesTekst, pMeddelelsesKode, pSvarStatus, pFarveKode, pAlderMdr, pDyrStatusKode,
    pDyrStatusTekst, pDatabase, pLogning, pKon, pRace, pSenesteBes, pBesNavn, pBesAdr,
    pBesAdr2, pBesPostNr, pBesBy, pBesKommunenr, pBlod, pAdvFlag1, pAdvTekst1, pAdvFlag2,
    pAdvTekst2, pSalmonellaNiveau, pSalmonellaTekst, pBlodproeve,
    pNatKode1, pNation1, pNatKode2, pNation2, pNatKode3, pNation3, pNatKode4, pNation4,
    pNatKode5, pNation5, pPraksisNr, pPraksisNavn, pPraksisAdr,
    TestCount,
    // VALOMS only; its pOmsdato (pOmsDato above) is the movement's date.
    pMarked = TestCount, pSlagtedato, pMasseOms, pSlagteribesaetning, pMarkedsnummer,
    pOmsaetningsdato, pOmsKvit, pFejlkode, pFejlTekst,
    ValOmsCount
};
} // namespace tv

namespace om {
// Positions in the order omsaetSignature lists the names; the two must be changed together.
enum : int {
    pMvodyrnr, pBesNr, pSlagteri, pMarked, pOmsdato, pSlagteDato, pMasseOms, pHndType,
    pOmsKvit, pFejlkode, pFejltekst
};
} // namespace om

namespace gt {
// GET_TOKEN's positions, in the order procGetToken lists its names.
enum : int { pApplikation, pUserName, pToken };
} // namespace gt

namespace st {
// SET_TOKEN's only position.
enum : int { pToken };
} // namespace st

// A procedure's own shape, from its names in the order of its positions. The values are
// read as the caller typed them, so the types here do not matter.
CallShape signatureOf(const QStringList &names)
{
    // Each entry has a name and an empty value; only the names and their order describe the
    // procedure.
    ParamList list;
    for (const QString &n : names)
        list.append({n, ParamType::String, ParamValue()});
    return CallShape(list);
}

// The name at position pOmsDato is passed in because TEST and VALOMS spell that one parameter
// differently; every other name is shared.
QStringList validationNames(const QString &omsDato)
{
    QStringList l = {
        QStringLiteral("pMvodyrnr"), QStringLiteral("pBesNr"), QStringLiteral("pTyrmonr"),
        QStringLiteral("pSlagteri"), QStringLiteral("pTestDato"), omsDato,
        QStringLiteral("pAktBes"), QStringLiteral("pFoedDato"), QStringLiteral("pMaerkeFarve"),
        QStringLiteral("pOmsKode"), QStringLiteral("pOmsBes"),
        QStringLiteral("pTilsynsmarkBes"), QStringLiteral("pTilsynsmarkDyr"),
        QStringLiteral("pMeddelelsesTekst"), QStringLiteral("pMeddelelsesKode"),
        QStringLiteral("pSvarStatus"), QStringLiteral("pFarveKode"), QStringLiteral("pAlderMdr"),
        QStringLiteral("pDyrStatusKode"), QStringLiteral("pDyrStatusTekst"),
        QStringLiteral("pDatabase"), QStringLiteral("pLogning"), QStringLiteral("pKon"),
        QStringLiteral("pRace"), QStringLiteral("pSenesteBes"), QStringLiteral("pBesNavn"),
        QStringLiteral("pBesAdr"), QStringLiteral("pBesAdr2"), QStringLiteral("pBesPostNr"),
        QStringLiteral("pBesBy"), QStringLiteral("pBesKommunenr"),
        QStringLiteral("pBlod"), QStringLiteral("pAdvFlag1"), QStringLiteral("pAdvTekst1"),
        QStringLiteral("pAdvFlag2"), QStringLiteral("pAdvTekst2"),
        QStringLiteral("pSalmonellaNiveau"), QStringLiteral("pSalmonellaTekst"),
        QStringLiteral("pBlodproeve"),
    };
    // The pairs are interleaved (pNatKode1, pNation1, pNatKode2, …), and validate's pNatKode1 + 2
    // * (idx - 1) relies on that order.
    for (int i = 1; i <= 5; ++i)
        l << QStringLiteral("pNatKode%1").arg(i) << QStringLiteral("pNation%1").arg(i);
    l << QStringLiteral("pPraksisNr") << QStringLiteral("pPraksisNavn") << QStringLiteral("pPraksisAdr");
    // Checked in debug builds only; it catches a list that has drifted from the tv enum.
    Q_ASSERT(l.size() == tv::TestCount);
    return l;
}

CallShape testSignature()
{
    return signatureOf(validationNames(QStringLiteral("pOmsDato")));
}

// Built on each call; procOmsaet keeps the result in a function-local static, so it is built once.
CallShape omsaetSignature()
{
    return signatureOf({QStringLiteral("pMvodyrnr"), QStringLiteral("pBesNr"), QStringLiteral("pSlagteri"),
                        QStringLiteral("pMarked"), QStringLiteral("pOmsdato"), QStringLiteral("pSlagteDato"),
                        QStringLiteral("pMasseOms"), QStringLiteral("pHndType"), QStringLiteral("pOmsKvit"),
                        QStringLiteral("pFejlkode"), QStringLiteral("pFejltekst")});
}

// The VALOMS-only names are appended after the 52 shared ones, in the order of the enum values
// from pMarked on.
CallShape valomsSignature()
{
    QStringList l = validationNames(QStringLiteral("pOmsdato"));
    l << QStringLiteral("pMarked") << QStringLiteral("pSlagtedato") << QStringLiteral("pMasseOms")
      << QStringLiteral("pSlagteribesaetning") << QStringLiteral("pMarkedsnummer")
      << QStringLiteral("pOmsætningsdato") << QStringLiteral("pOmsKvit")
      << QStringLiteral("pFejlkode") << QStringLiteral("pFejlTekst");
    Q_ASSERT(l.size() == tv::ValOmsCount);
    return signatureOf(l);
}

// Only the text after the last dot is reported, so a call to "A.B.TEST" names 'TEST'.
OracleError wrongArguments(const QString &procedure)
{
    const QString shortName = procedure.section(QLatin1Char('.'), -1);
    return OracleError(6550, QStringLiteral("ORA-06550: line 1, column 7:\n"
                                            "PLS-00306: wrong number or types of arguments in call to '%1'")
                                 .arg(shortName));
}

// The one error for any parameter that cannot be read as a number, or whose number does not fit
// the place it goes.
OracleError valueError()
{
    return OracleError(6502, QStringLiteral("ORA-06502: PL/SQL: numeric or value error"));
}

// The call's parameters by the procedure's positions, typed as the caller declared them.
// The call must name exactly the procedure's parameters, each once (case ignored); that is
// settled once for each shape a caller sends.
class Args {
public:
    // A call with another number of parameters fails before resolve is tried, and both failures
    // raise the same error. The map belongs to the backend's slot for this procedure, so it must
    // outlive Args.
    Args(const QString &procedure, const CallShape &signature, const CallShape &shape,
         ParamList &params, ShapeMap &map)
        : m_params(params), m_map(map)
    {
        if (params.size() != shape.size() || !map.resolve(signature, shape))
            throw wrongArguments(procedure);
    }

    // Every read and write below goes through here: procedure position i is looked up in the map
    // to find the caller's index.
    Param &at(int i) { return m_params[m_map[i]]; }
    bool isNull(int i) { return at(i).value.isNull(); }
    // Null gives nullopt. A value that does not convert, or that converts to infinity or NaN,
    // throws valueError.
    std::optional<double> number(int i)
    {
        if (isNull(i))
            return std::nullopt;
        bool ok = false;
        const double d = at(i).value.toDouble(&ok);
        if (!ok || !std::isfinite(d))
            throw valueError();
        return d;
    }
    // The 9e15 bound stays below 2^53 (about 9.007e15), so every whole number inside it is exact
    // in a double before it is rounded.
    std::optional<qint64> integer(int i)
    {
        const auto d = number(i);
        if (!d)
            return std::nullopt;
        if (std::fabs(*d) > 9e15)
            throw valueError();
        return qint64(roundedNumber(*d));
    }
    // A 32-bit whole number; null reads 0 (a herd of 0 means none).
    int whole(int i)
    {
        const auto v = integer(i);
        if (v && (*v > 2147483647 || *v < -2147483648LL))
            throw valueError();
        return v ? int(*v) : 0;
    }
    // Null reads as a null QString, which compares equal to an empty one.
    QString text(int i) { return isNull(i) ? QString() : at(i).value.toString(); }

    // A number, held as the parameter's type wants it.
    void set(int i, double value)
    {
        Param &p = at(i);
        switch (p.type) {
        case ParamType::Integer:
            if (std::fabs(value) > 2147483647.0)
                throw valueError();
            p.value = int(roundedNumber(value));
            break;
        case ParamType::Float:
        case ParamType::DateTime:
            p.value = value;
            break;
        case ParamType::String:
            p.value = QString::number(value, 'g', 15);
            break;
        }
    }
    // A text; empty is null. A number's parameter takes the number the text spells.
    void setText(int i, const QString &value)
    {
        Param &p = at(i);
        if (value.isEmpty()) {
            p.value.clear();
            return;
        }
        if (p.type == ParamType::String) {
            p.value = value;
            return;
        }
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok)
            throw valueError();
        set(i, d);
    }

private:
    // Writes go straight into the caller's list; Args holds references and must not outlive the
    // call.
    ParamList &m_params;
    const ShapeMap &m_map;      // the procedure's position -> the caller's
};

// --- register data ---

struct HerdRow {
    // found stays false when no herd row exists; every other field then keeps its default,
    // including salmonellaLevel 0.
    bool found = false;
    int nr = 0;
    QString kind, name, address, address2, town, supervision, salmonellaText;
    int postcode = 0, municipality = 0, practice = 0, salmonellaLevel = 0;
    bool practiceFound = false;
    QString practiceName, practiceAddress;
};

// The herd and, when it has one, its practice: one statement.
HerdRow loadHerd(Connection &db, int nr)
{
    HerdRow h;
    // Because of the join condition, practice 0 never joins. practiceFound is therefore false both
    // for a herd without a practice and for one whose practice number has no row.
    Rows q = db.run(QStringLiteral(
        "SELECT h.kind, h.name, h.address, h.address2, h.postcode, h.town, h.municipality,"
        " h.practice, h.supervision, h.salmonella_level, h.salmonella_text, p.name, p.address"
        " FROM herds h LEFT JOIN practices p ON p.nr = h.practice AND h.practice != 0"
        " WHERE h.nr = ?"), {nr});
    // An animal with no movement to a FARM herd asks here for herd 0, which finds nothing unless
    // such a herd row exists.
    if (!q.next())
        return h;
    h.found = true;
    h.nr = nr;
    h.kind = q.text(0);
    h.name = q.text(1);
    h.address = q.text(2);
    h.address2 = q.text(3);
    h.postcode = int(q.integer(4));
    h.town = q.text(5);
    h.municipality = int(q.integer(6));
    h.practice = int(q.integer(7));
    h.supervision = q.text(8);
    h.salmonellaLevel = int(q.integer(9));
    h.salmonellaText = q.text(10);
    // Column 11 is taken from the practices side of the join, so a null there means no practice
    // row matched.
    h.practiceFound = !q.isNull(11);
    h.practiceName = q.text(11);
    h.practiceAddress = q.text(12);
    return h;
}

// One movement of an animal. toKind is the receiving herd's kind, or empty when that herd has no
// row (the COALESCE in loadAnimal).
struct MoveRow {
    qint64 id = 0;
    int from = 0, to = 0, receipt = 0;
    QString code, toKind;
    TDateTime date = 0, slaughterDate = 0;
};

struct AnimalRow {
    bool found = false;
    qint64 nr = 0;
    TDateTime birthDate = 0;
    int sex = 0;
    QString breed, tagColour, supervision;
    QVarLengthArray<MoveRow, 4> moves;  // oldest first (an animal has a few)
    // This is the receiving herd of the newest movement: moves to 5 and then to 9 give 9, and an
    // animal without movements gives 0.
    int currentHerd() const { return moves.isEmpty() ? 0 : moves.last().to; }
    // Scans newest first for a FARM herd, so a move from farm 5 to market 9 gives 5 and a move to
    // a market only gives 0.
    int farmerHerd() const
    {
        for (auto it = moves.crbegin(); it != moves.crend(); ++it)
            if (it->toKind == kFarm)
                return it->to;
        return 0;
    }
    // The oldest movement into a slaughterhouse. The pointer points into moves and is valid only
    // while the AnimalRow lives unchanged.
    const MoveRow *slaughter() const
    {
        for (const MoveRow &m : moves)
            if (m.toKind == kSlaughterhouse)
                return &m;
        return nullptr;
    }
};

// The animal with its movements, oldest first: one statement.
AnimalRow loadAnimal(Connection &db, qint64 nr)
{
    AnimalRow a;
    // The LEFT JOIN gives one row per movement, or a single row with null movement columns when
    // there is none. ORDER BY m.date, m.id keeps movements of the same date in id order, so
    // moves.last() is stable.
    Rows q = db.run(QStringLiteral(
        "SELECT a.birth_date, a.sex, a.breed, a.tag_colour, a.supervision, m.id, m.from_herd,"
        " m.to_herd, m.receipt, m.code, COALESCE(h.kind, ''), m.date, m.slaughter_date"
        " FROM animals a LEFT JOIN movements m ON m.animal = a.nr"
        " LEFT JOIN herds h ON h.nr = m.to_herd WHERE a.nr = ? ORDER BY m.date, m.id"), {nr});
    // No row at all means no such animal, and found stays false.
    while (q.next()) {
        // The animal's columns repeat on every row; they are read from the first.
        if (!a.found) {
            a.found = true;
            a.nr = nr;
            a.birthDate = q.real(0);
            a.sex = int(q.integer(1));
            a.breed = q.text(2);
            a.tagColour = q.text(3);
            a.supervision = q.text(4);
        }
        // A null m.id can only come from the single row that an animal with no movement gives, so
        // stopping here adds no empty MoveRow.
        if (q.isNull(5))
            break;              // no movements
        MoveRow r;
        r.id = q.integer(5);
        r.from = int(q.integer(6));
        r.to = int(q.integer(7));
        r.receipt = int(q.integer(8));
        r.code = q.text(9);
        r.toKind = q.text(10);
        r.date = q.real(11);
        r.slaughterDate = q.real(12);
        a.moves << r;
    }
    return a;
}

// Warning slots and nationalities of an animal: one statement.
struct AnimalNotes {
    struct Warning { int slot = 0, kind = 0; QString text; };
    struct Nation { int idx = 0, code = 0; QString name; };
    QVarLengthArray<Warning, 2> warnings;
    QVarLengthArray<Nation, 5> nations;
};

// Warnings and nationalities come back mixed in one result and are told apart by the first column.
AnimalNotes loadNotes(Connection &db, qint64 nr)
{
    AnimalNotes n;
    // nr is bound twice, once for each placeholder. Only idx is limited; warning slots come back
    // as stored, and validate rejects any slot other than 1 or 2.
    Rows q = db.run(QStringLiteral(
        "SELECT 0, slot, kind, text FROM warnings WHERE animal = ?"
        " UNION ALL SELECT 1, idx, code, name FROM nationalities WHERE animal = ?"
        " AND idx BETWEEN 1 AND 5"), {nr, nr});
    while (q.next()) {
        if (int(q.integer(0)) == 0)
            n.warnings.append({int(q.integer(1)), int(q.integer(2)), q.text(3)});
        else
            n.nations.append({int(q.integer(1)), int(q.integer(2)), q.text(3)});
    }
    return n;
}

// pMvodyrnr is the first parameter of every procedure that has one.
static_assert(tv::pMvodyrnr == 0 && om::pMvodyrnr == 0);

// Null gives nullopt, which the callers treat as an animal not found. A negative number or one
// above 9e15 throws valueError.
std::optional<qint64> animalNumber(Args &args)
{
    const auto d = args.number(tv::pMvodyrnr);
    if (!d)
        return std::nullopt;
    if (*d < 0 || *d > 9e15)
        throw valueError();
    return qint64(roundedNumber(*d));
}

// floor drops the part of the day, so a clock value of 45000.75 gives 45000.
TDateTime today()
{
    return std::floor(xlib::Clock::nowValue());
}

// Adds one journal line with the current time and user. The outcome text is built by the caller: a
// colour and message code, plus an error code for VALOMS.
void writeJournal(EmbeddedBackend &b, const QString &procedure, qint64 animal, int herd,
                  const QString &outcome)
{
    b.insertOnItsOwn(QStringLiteral("INSERT INTO journal (time, user, procedure, animal, herd, outcome)"
                                    " VALUES (?, ?, ?, ?, ?, ?)"),
                     {xlib::Clock::nowValue(), b.user(), procedure, animal, herd, outcome});
}

// A sequence, cached as the database's sequences are: a session takes receiptBlock numbers
// at a time in a transaction of the side file of their own, committed at once, and hands
// them out in order. A number is never given twice nor back; those a session has not handed
// out when it ends are skipped, and so are those of a block whose movements a power cut
// lost. A commit of the side file for every movement cost it some
// 20,000 instructions. The numbers are read back by a SELECT, not RETURNING: that clause
// gathers its rows in a temporary table, whose page cache (some 90 KB) was allocated and
// freed again every time.
constexpr int receiptBlock = 20;

// The first block is 700001 to 700020: the INSERT stores 700020, so last is 700020 and next is
// 700001. Each later block adds 20, so the second is 700021 to 700040.
int nextReceipt(EmbeddedBackend &b)
{
    EmbeddedBackend::Receipts &taken = b.receipts;
    // next > last means the session's block is used up.
    if (taken.next > taken.last) {
        // The first number of a new sequence is 700001.
        static const QString takeBlock = QStringLiteral("INSERT INTO sequences (name, value) VALUES ('receipt', %1)"
                                                        " ON CONFLICT (name) DO UPDATE SET value = value + %2")
                                             .arg(700000 + receiptBlock)
                                             .arg(receiptBlock);
        Connection &side = b.side();
        int last = 0;
        // Taking the block and reading it back happen in one transaction, so the value read is the
        // one this increment produced.
        side.inTransaction([&] {
            side.execute(takeBlock);
            Rows r = side.run(QStringLiteral("SELECT value FROM sequences WHERE name = 'receipt'"));
            // The INSERT just ran, so a missing row raises an internal error instead of handing
            // out a number.
            if (!r.next())
                throw OracleError(600, QStringLiteral("ORA-00600: internal error code, arguments: [register], [receipt]"));
            last = int(r.integer(0));
        });
        // On disk before the first of them is handed out: after a power cut the sequence
        // must not give a number that a reply or a day-file line already holds.
        side.syncLog();
        // last is the top of the new block; next starts receiptBlock - 1 below it.
        taken.last = last;
        taken.next = last - receiptBlock + 1;
    }
    // Hands out next and then moves on; once next passes last, the following call takes a new
    // block.
    return taken.next++;
}

// --- validation ---

struct Validation {
    // The outcome of validate: the verdict, the animal and farmer's herd it read, and the refusal
    // VALOMS uses to stop a movement.
    AnimalRow animal;
    HerdRow herd;                   // the farmer's herd
    QString colour, status, message, messageCode;
    int refusal = 0;                // the movement's error code when the verdict stops it
    QString refusalText;
    bool unconfirmedWarning = false;
};

// The pBesNr, pBlod and pAdvFlag answers are read first because the same parameters are cleared or
// rewritten as outputs just below. The order of these reads and writes is what keeps the caller's
// answers.
Validation validate(EmbeddedBackend &b, Args &args, bool valOms)
{
    using namespace tv;
    Connection &db = b.main();
    Validation v;
    const auto nr = animalNumber(args);
    const int delivering = args.whole(pBesNr);
    const int blood = args.whole(pBlod);
    const int answer1 = args.whole(pAdvFlag1);
    const int answer2 = args.whole(pAdvFlag2);
    // A missing test date becomes the current time and is written back, so the dereference below
    // always finds a value.
    if (args.isNull(pTestDato))
        args.set(pTestDato, xlib::Clock::nowValue());
    const TDateTime testDate = *args.number(pTestDato);

    // Outputs are reset before the verdict, so a value the caller passed in is not sent back as if
    // it had been worked out.
    args.setText(pDatabase, b.databaseName());
    args.set(pAdvFlag1, 0);
    args.set(pAdvFlag2, 0);
    args.setText(pAdvTekst1, QString());
    args.setText(pAdvTekst2, QString());
    args.set(pBlodproeve, 0);

    // Literals, not texts made from C strings: those were three allocations a call.
    auto verdict = [&](const QString &colour, const QString &status, const QString &message,
                       const QString &code, int refusal) {
        v.colour = colour;
        v.status = status;
        v.message = message;
        v.messageCode = code;
        v.refusal = refusal;
        v.refusalText = message;
    };

    if (nr)
        v.animal = loadAnimal(db, *nr);
    AnimalNotes notes;
    // Also the case when pMvodyrnr is null, since no animal is then loaded.
    if (!v.animal.found) {
        verdict(QStringLiteral("RED"), QStringLiteral("A"),
                QStringLiteral("Dyret findes ikke i registret"), QStringLiteral("D01"), 1);
    } else {
        const AnimalRow &a = v.animal;
        // The herd is the animal's last FARM herd (farmerHerd), not the herd it stands in now.
        v.herd = loadHerd(db, a.farmerHerd());
        notes = loadNotes(db, a.nr);
        const MoveRow *slaughter = a.slaughter();
        // A slaughter outranks every other check: a slaughtered animal is RED with refusal 2,
        // whatever herd the caller gave.
        if (slaughter) {
            verdict(QStringLiteral("RED"), QStringLiteral("A"),
                    QStringLiteral("Dyret er meldt slagtet den %1 i besætning %2")
                        .arg(xlib::fromTDateTime(slaughter->slaughterDate).date()
                                 .toString(QStringLiteral("dd-MM-yyyy")))
                        .arg(slaughter->to),
                    QStringLiteral("D02"), 2);
        } else if (delivering != 0 && delivering != a.currentHerd()) {
            // A delivering herd of 0 (none given, or null) skips this check. Delivering 5 while
            // the animal stands in 9 gives refusal 3.
            verdict(QStringLiteral("RED"), QStringLiteral("A"),
                    QStringLiteral("Dyret står ikke i besætning %1").arg(delivering),
                    QStringLiteral("D03"), 3);
        } else {
            // Only kind 1 needs the operator's answer: answer 2 turns it into 2, and any other
            // answer leaves it unconfirmed. Every other kind is copied through unchanged. Example:
            // slot 1, kind 1, answer1 2 sets pAdvFlag1 to 2.
            for (const AnimalNotes::Warning &w : notes.warnings) {
                const int slot = w.slot;
                const int kind = w.kind;
                // A slot outside 1..2 fails the whole call, because there is no pair of parameters
                // to put it in.
                if (slot != 1 && slot != 2)
                    throw valueError();     // the procedure has two warning slots
                const int answer = slot == 1 ? answer1 : answer2;
                int out = kind;
                if (kind == 1 && answer == 2)
                    out = 2;                    // confirmed by the operator
                else if (kind == 1)
                    v.unconfirmedWarning = true;
                args.set(slot == 1 ? pAdvFlag1 : pAdvFlag2, out);
                args.setText(slot == 1 ? pAdvTekst1 : pAdvTekst2, w.text);
            }
            // The herd's supervision mark wins over the animal's, and either one alone is enough
            // for YELLOW.
            const QString mark = !v.herd.supervision.isEmpty() ? v.herd.supervision : a.supervision;
            // Precedence: an unconfirmed warning (refusal 7, which blocks VALOMS) comes before
            // supervision (refusal 0, which does not), and supervision comes before GREEN.
            if (v.unconfirmedWarning)
                verdict(QStringLiteral("YELLOW"), QStringLiteral("B"),
                        QStringLiteral("Advarsel skal bekræftes"), QStringLiteral("D04"), 7);
            else if (!mark.isEmpty())
                verdict(QStringLiteral("YELLOW"), QStringLiteral("B"),
                        QStringLiteral("Under offentligt tilsyn: %1").arg(mark),
                        QStringLiteral("D05"), 0);
            else
                verdict(QStringLiteral("GREEN"), QStringLiteral("G"),
                        QStringLiteral("Dyret kan modtages"), QStringLiteral("D00"), 0);
            // A blood sample is asked for only when the caller sent pBlod 1 and the herd has a
            // positive level; a herd that was not found has level 0.
            if (blood == 1 && v.herd.salmonellaLevel > 0)
                args.set(pBlodproeve, 1);
        }
    }

    // Written for every verdict, so the four verdict fields are always set, even when the animal
    // was not found.
    args.setText(pFarveKode, v.colour);
    args.setText(pSvarStatus, v.status);
    args.setText(pMeddelelsesTekst, v.message);
    args.setText(pMeddelelsesKode, v.messageCode);
    // When the animal is missing, the detail parameters keep whatever the caller sent, apart from
    // those reset above.
    if (!v.animal.found)
        return v;

    const AnimalRow &a = v.animal;
    const HerdRow &h = v.herd;
    args.setText(pAktBes, QString::number(a.currentHerd()));
    args.set(pFoedDato, a.birthDate);
    args.setText(pMaerkeFarve, a.tagColour);
    if (!a.moves.isEmpty()) {
        const MoveRow &last = a.moves.last();
        // TEST reports the last movement's date and slaughterhouse. In VALOMS, pOmsDato and
        // pSlagteri are the caller's input for the new movement, so they are left alone.
        if (!valOms)
            args.set(pOmsDato, last.date);
        args.setText(pOmsKode, last.code);
        args.setText(pOmsBes, QString::number(last.to));
    }
    if (!valOms && a.slaughter())
        args.set(pSlagteri, a.slaughter()->to);
    args.setText(pTilsynsmarkBes, h.supervision);
    args.setText(pTilsynsmarkDyr, a.supervision);
    // Months of 365.25 / 12 = 30.4375 days, cut down to one decimal. Born on day 45000 and tested
    // on day 45100 gives 3.285…, reported as 3.2.
    if (a.birthDate >= minDate) {
        const double months = (testDate - a.birthDate) / (365.25 / 12.0);
        args.set(pAlderMdr, std::floor(months * 10.0) / 10.0);
    }
    const bool slaughtered = a.slaughter() != nullptr;
    // Status 9 for a slaughtered animal and 1 otherwise, in step with the slaughter verdict above.
    args.set(pDyrStatusKode, slaughtered ? 9 : 1);
    args.setText(pDyrStatusTekst, slaughtered ? QStringLiteral("Slagtet")
                                                                : QStringLiteral("Levende"));
    args.set(pKon, a.sex);
    args.setText(pRace, a.breed);
    // Herd details only when the farmer's herd row exists; otherwise these parameters keep the
    // caller's values.
    if (h.found) {
        args.set(pSenesteBes, h.nr);
        args.setText(pBesNavn, h.name);
        args.setText(pBesAdr, h.address);
        args.setText(pBesAdr2, h.address2);
        args.set(pBesPostNr, h.postcode);
        args.setText(pBesBy, h.town);
        args.set(pBesKommunenr, h.municipality);
        args.set(pSalmonellaNiveau, h.salmonellaLevel);
        args.setText(pSalmonellaTekst, h.salmonellaText);
        // The practice is filled in only when the herd names one and it exists in practices, which
        // is what practiceFound shows.
        if (h.practice != 0 && h.practiceFound) {
            args.set(pPraksisNr, h.practice);
            args.setText(pPraksisNavn, h.practiceName);
            args.setText(pPraksisAdr, h.practiceAddress);
        }
    }
    // pNatKode1, pNation1 ... pNatKode5, pNation5 (the statement keeps idx within 1..5).
    for (const AnimalNotes::Nation &n : notes.nations) {
        // idx 3 writes pNatKode1 + 4, which is pNatKode3, and pNation1 + 4, which is pNation3.
        args.set(pNatKode1 + 2 * (n.idx - 1), n.code);
        args.setText(pNation1 + 2 * (n.idx - 1), n.name);
    }
    return v;
}

// --- movement ---

struct MoveResult {
    // code 0 means the movement was done; any other code is the refusal, and text says why.
    int code = 0;
    QString text;
    int receipt = 0;
    int toHerd = 0;
    bool toSlaughterhouse = false;
    TDateTime date = 0, slaughterDate = 0;
};

// Stores a refused movement with time, user, animal, delivering herd, target herd, code and text.
// Both procedures call this only for mass movements (pMasseOms 1).
void recordRefusal(EmbeddedBackend &b, qint64 animal, int herd, int toHerd, const MoveResult &r)
{
    b.insertOnItsOwn(QStringLiteral("INSERT INTO movement_errors (time, user, animal, herd, to_herd, code, text)"
                                    " VALUES (?, ?, ?, ?, ?, ?, ?)"),
                     {xlib::Clock::nowValue(), b.user(), animal, herd, toHerd, r.code, r.text});
}

// A result with only a code and text; receipt, herd and dates stay 0.
MoveResult refuse(int code, const QString &text)
{
    MoveResult r;
    r.code = code;
    r.text = text;
    return r;
}

// The checks run in a fixed order, and the first failure's code is returned. Giving both a
// slaughterhouse and a market gives 10 before the herd's kind is looked up, and a wrong kind (11)
// is reported before the animal's state (2, 3, 4).
MoveResult insertMovement(EmbeddedBackend &b, const AnimalRow &a, int delivering, int slaughterhouse,
                          int market, TDateTime date, TDateTime slaughterDate, int mass)
{
    Connection &db = b.main();
    if (!a.found)
        return refuse(1, QStringLiteral("Dyret findes ikke i registret"));
    if (slaughterhouse != 0 && market != 0)
        return refuse(10, QStringLiteral("Angiv enten slagteri eller marked, ikke begge"));
    if (slaughterhouse == 0 && market == 0)
        return refuse(10, QStringLiteral("Slagteri eller marked skal angives"));
    // Exactly one of the two is nonzero here, and it is the receiving herd.
    const int target = slaughterhouse != 0 ? slaughterhouse : market;
    // Only the kind of the receiving herd matters here (a missing herd: no kind).
    QString kind;
    {
        // An unknown herd leaves kind empty, which then fails the kind check with refusal 11.
        Rows q = db.run(QStringLiteral("SELECT kind FROM herds WHERE nr = ?"), {target});
        if (q.next())
            kind = q.text(0);
    }
    if (slaughterhouse != 0 && kind != kSlaughterhouse)
        return refuse(11, QStringLiteral("Besætning %1 er ikke et slagteri").arg(target));
    if (market != 0 && kind != kMarket)
        return refuse(11, QStringLiteral("Besætning %1 er ikke et marked").arg(target));
    if (a.slaughter())
        return refuse(2, QStringLiteral("Dyret er allerede meldt slagtet"));
    if (delivering != 0 && delivering != a.currentHerd())
        return refuse(3, QStringLiteral("Dyret står ikke i besætning %1").arg(delivering));
    // Moving an animal into the herd it already stands in is refused with 4.
    if (a.currentHerd() == target)
        return refuse(4, QStringLiteral("Dyret er allerede omsat til besætning %1").arg(target));

    MoveResult r;
    r.toHerd = target;
    r.toSlaughterhouse = slaughterhouse != 0;
    // A date below minDate, including a null one read as 0, becomes today. The slaughter date then
    // defaults to the movement's date.
    r.date = date >= minDate ? date : today();
    if (r.toSlaughterhouse)
        r.slaughterDate = slaughterDate >= minDate ? slaughterDate : r.date;
    // The receipt is taken before the write. A number that is taken is never reused, even if the
    // INSERT below fails.
    r.receipt = nextReceipt(b);
    b.beginWrite();
    // from_herd is the herd the animal stands in now. The code is "S" for a slaughterhouse and "M"
    // for a market.
    db.execute(QStringLiteral("INSERT INTO movements (animal, from_herd, to_herd, code, date,"
                              " slaughter_date, receipt, mass, registered, user)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
               {a.nr, a.currentHerd(), target, r.toSlaughterhouse ? QStringLiteral("S") : QStringLiteral("M"),
          r.date, r.slaughterDate, r.receipt, mass, xlib::Clock::nowValue(), b.user()});
    return r;
}

// Only the newest movement can be undone, and only when it went to a slaughterhouse or a market.
// Farm → market → farm gives refusal 5, because the market move is no longer the last.
MoveResult deleteMovement(EmbeddedBackend &b, const AnimalRow &a, int slaughterhouse, int market)
{
    if (!a.found)
        return refuse(1, QStringLiteral("Dyret findes ikke i registret"));
    const MoveRow *last = nullptr;
    for (const MoveRow &m : a.moves)
        if (m.toKind == kSlaughterhouse || m.toKind == kMarket)
            last = &m;
    if (!last || last != &a.moves.last())
        return refuse(5, QStringLiteral("Der er ingen omsætning at fortryde"));
    // With neither herd given, any such movement may be undone. Given a herd, it must be the
    // movement's receiving herd: a last move to 9 with slaughterhouse 7 gives refusal 6.
    if ((slaughterhouse != 0 || market != 0) && last->to != slaughterhouse && last->to != market)
        return refuse(6, QStringLiteral("Dyrets seneste omsætning er til besætning %1").arg(last->to));
    b.beginWrite();
    b.main().execute(QStringLiteral("DELETE FROM movements WHERE id = ?"), {last->id});
    // The result carries the deleted movement's receipt and dates, so OMSAET DEL reports the
    // receipt of what it removed.
    MoveResult r;
    r.receipt = last->receipt;
    r.toHerd = last->to;
    r.toSlaughterhouse = last->toKind == kSlaughterhouse;
    r.date = last->date;
    r.slaughterDate = last->slaughterDate;
    return r;
}

// --- procedures ---

void procTest(EmbeddedBackend &b, const QString &name, const CallShape &shape, ParamList &params)
{
    using namespace tv;
    // A function-local static, so the signature is built once and its first use is safely
    // initialized across threads.
    static const CallShape signature = testSignature();
    Args args(name, signature, shape, params, b.shapeMap(TestSlot));
    const Validation v = validate(b, args, false);
    // pBesNr is read here as the caller sent it, since validate does not write it. The journal
    // line is written only when pLogning is 1.
    if (args.whole(pLogning) == 1)
        writeJournal(b, name, animalNumber(args).value_or(0), args.whole(pBesNr),
                     v.colour + QLatin1Char(' ') + v.messageCode);
}

void procOmsaet(EmbeddedBackend &b, const QString &name, const CallShape &shape, ParamList &params)
{
    using namespace om;
    static const CallShape signature = omsaetSignature();
    Args args(name, signature, shape, params, b.shapeMap(OmsaetSlot));
    const auto nr = animalNumber(args);
    // The animal is loaded before the action type is checked, even for a type that will be refused
    // with 9.
    const AnimalRow a = nr ? loadAnimal(b.main(), *nr) : AnimalRow();
    const int delivering = args.whole(pBesNr);
    const int slaughterhouse = args.whole(pSlagteri);
    const int market = args.whole(pMarked);
    const int mass = args.whole(pMasseOms);
    // Trimmed and upper-cased, so " ins " counts as INS; a null parameter becomes empty and is
    // refused.
    const QString type = args.text(pHndType).trimmed().toUpper();

    MoveResult r;
    if (type == QLatin1String("INS"))
        r = insertMovement(b, a, delivering, slaughterhouse, market,
                           args.number(pOmsdato).value_or(0),
                           args.number(pSlagteDato).value_or(0), mass);
    else if (type == QLatin1String("DEL"))
        r = deleteMovement(b, a, slaughterhouse, market);
    else
        r = refuse(9, QStringLiteral("Ukendt handlingstype: %1").arg(type));

    args.set(pFejlkode, r.code);
    args.setText(pFejltekst, r.text);
    // A refusal returns before pOmsKvit and the dates are written, so those keep the caller's
    // values.
    if (r.code != 0) {
        if (mass == 1)
            recordRefusal(b, nr.value_or(0), delivering, slaughterhouse ? slaughterhouse : market, r);
        return;
    }
    // Both INS and DEL report a receipt. Only INS writes back the dates it settled, such as today
    // for a missing date.
    args.set(pOmsKvit, r.receipt);
    if (type == QLatin1String("INS")) {
        args.set(pOmsdato, r.date);
        if (r.toSlaughterhouse)
            args.set(pSlagteDato, r.slaughterDate);
    }
}

void procValOms(EmbeddedBackend &b, const QString &name, const CallShape &shape, ParamList &params)
{
    using namespace tv;
    static const CallShape signature = valomsSignature();
    Args args(name, signature, shape, params, b.shapeMap(ValOmsSlot));
    // A verdict refusal stops the movement before insertMovement: an unconfirmed warning (7)
    // blocks it, while a supervised YELLOW (0) lets it go ahead.
    const Validation v = validate(b, args, true);
    const int delivering = args.whole(pBesNr);
    const int slaughterhouse = args.whole(pSlagteri);
    const int market = args.whole(pMarked);
    const int mass = args.whole(pMasseOms);

    MoveResult r;
    if (v.refusal != 0)
        r = refuse(v.refusal, v.refusalText);
    else
        r = insertMovement(b, v.animal, delivering, slaughterhouse, market,
                           args.number(pOmsDato).value_or(0),
                           args.number(pSlagtedato).value_or(0), mass);

    args.set(pFejlkode, r.code);
    args.setText(pFejlTekst, r.text);
    // A movement refused after a GREEN verdict is no green light: the animal was not moved.
    if (r.code != 0 && v.colour == QLatin1String("GREEN")) {
        args.setText(pFarveKode, QStringLiteral("YELLOW"));
        args.setText(pSvarStatus, QStringLiteral("B"));
        args.setText(pMeddelelsesTekst, QStringLiteral("Dyret er ikke flyttet: ") + r.text);
        args.setText(pMeddelelsesKode, QStringLiteral("D06"));
    }
    // A success fills either the slaughterhouse fields or the market number, following which of
    // the two the movement went to.
    if (r.code == 0) {
        args.set(pOmsKvit, r.receipt);
        args.set(pOmsaetningsdato, r.date);
        if (r.toSlaughterhouse) {
            args.set(pSlagteribesaetning, r.toHerd);
            args.set(pSlagtedato, r.slaughterDate);
        } else {
            args.set(pMarkedsnummer, r.toHerd);
        }
    } else if (mass == 1) {
        // For an animal that was not found, v.animal.nr keeps its default of 0.
        recordRefusal(b, v.animal.nr, delivering, slaughterhouse ? slaughterhouse : market, r);
    }
    // The outcome line looks like "GREEN D00 fejlkode 0": the colour, the message code and the
    // movement's code.
    if (args.whole(pLogning) == 1)
        writeJournal(b, name, animalNumber(args).value_or(0), delivering,
                     QStringLiteral("%1 %2 fejlkode %3").arg(v.colour, v.messageCode).arg(r.code));
}

void requireServiceAccount(EmbeddedBackend &b)
{
    if (!b.isServiceAccount())
        throw OracleError(1031, QStringLiteral("ORA-01031: insufficient privileges"));
}

// Args is built before the privilege check, so a malformed call reports wrong arguments even from
// another account.
void procGetToken(EmbeddedBackend &b, const QString &name, const CallShape &shape, ParamList &params)
{
    using namespace gt;
    static const CallShape signature = signatureOf({QStringLiteral("pApplikation"),
                                                    QStringLiteral("pUserName"), QStringLiteral("pToken")});
    Args args(name, signature, shape, params, b.shapeMap(GetTokenSlot));
    requireServiceAccount(b);
    const QString app = args.text(pApplikation);
    // Only one application name is accepted; any other is refused with 20002.
    if (app != QLatin1String("MorvSmaApp"))
        throw OracleError(20002, QStringLiteral("ORA-20002: Ukendt applikation: %1").arg(app));
    const QString user = args.text(pUserName);
    if (user.trimmed().isEmpty())
        throw OracleError(20002, QStringLiteral("ORA-20002: Brugernavn mangler"));
    // bounded excludes its upper end, so the token always has nine digits, from 100000000 to
    // 999999999. A second GET_TOKEN replaces a token that has not been answered.
    b.pendingToken = qint64(QRandomGenerator::system()->bounded(100000000u, 1000000000u));
    b.pendingUser = userKey(user);
    args.setText(pToken, QString::number(b.pendingToken));
}

// The pending token is taken and cleared before any check, so a wrong or missing answer also uses
// it up.
void procSetToken(EmbeddedBackend &b, const QString &name, const CallShape &shape, ParamList &params)
{
    using namespace st;
    static const CallShape signature = signatureOf({QStringLiteral("pToken")});
    Args args(name, signature, shape, params, b.shapeMap(SetTokenSlot));
    requireServiceAccount(b);
    const auto answer = args.integer(pToken);
    const qint64 token = b.pendingToken;
    const QString user = b.pendingUser;
    b.pendingToken = 0;     // one answer per token
    b.pendingUser.clear();
    if (token == 0)
        throw OracleError(20003, QStringLiteral("ORA-20003: Der er ikke udstedt en adgangstoken"));

    // The three numbers for AccessConf are read from the main database's configuration on every
    // call.
    const QSqlDatabase db = b.mainDb();
    AccessConf conf;
    conf.multiplier = config(db, QStringLiteral("multiplier")).toInt();
    conf.divisor = config(db, QStringLiteral("divisor")).toInt();
    conf.modulus = config(db, QStringLiteral("modulus")).toInt();
    const auto expected = conf.response((long double)token);
    // A null answer, or no expected value from AccessConf, is refused like a wrong answer.
    if (!answer || !expected || *answer != *expected)
        throw OracleError(20004, QStringLiteral("ORA-20004: Forkert svar på adgangstoken"));
    // The grant goes to the side database under the user named in GET_TOKEN, not the caller of
    // SET_TOKEN.
    exec(b.sideDb(), QStringLiteral("INSERT INTO grants (user, time) VALUES (?, ?)"),
         {user, xlib::Clock::nowValue()});
}

} // namespace

// Kind 1 is a slaughterhouse and 2 a market; every other number, 0 included, is a farm.
QString herdKindText(int kind)
{
    switch (kind) {
    case 1: return kSlaughterhouse;
    case 2: return kMarket;
    default: return kFarm;
    }
}

namespace {

// The service part of a main or backup package procedure, or an empty view.
QStringView serviceOf(const QString &procedure)
{
    // Both prefixes end with a dot, so the main prefix followed by "TEST" gives "TEST". A name
    // with neither prefix gives an empty view, which matches none of the services.
    static const QString main = QStringLiteral("S4720.K_OVOSLAGTNING_2.");
    static const QString backup = QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.");
    if (procedure.startsWith(main))
        return QStringView(procedure).mid(main.size());
    if (procedure.startsWith(backup))
        return QStringView(procedure).mid(backup.size());
    return {};
}

} // namespace

// True only for OMSAET and VALOMS under either prefix, which are the procedures that can insert or
// delete movements.
bool mayWrite(const QString &procedure)
{
    const QStringView service = serviceOf(procedure);
    return service == QLatin1String("OMSAET") || service == QLatin1String("VALOMS");
}

// The service comparisons are exact and case-sensitive. The token procedures are matched by their
// full names, and any other name raises the "must be declared" error.
void runProcedure(EmbeddedBackend &backend, const QString &procedure, const CallShape &shape,
                  ParamList &params)
{
    const QStringView service = serviceOf(procedure);

    if (service == QLatin1String("TEST"))
        return procTest(backend, procedure, shape, params);
    if (service == QLatin1String("OMSAET"))
        return procOmsaet(backend, procedure, shape, params);
    if (service == QLatin1String("VALOMS"))
        return procValOms(backend, procedure, shape, params);
    if (procedure == QLatin1String("S4720.P_ADGANGSRUROVOD.GET_TOKEN"))
        return procGetToken(backend, procedure, shape, params);
    if (procedure == QLatin1String("S4720.P_ADGANGSRUROVOD.SET_TOKEN"))
        return procSetToken(backend, procedure, shape, params);
    throw OracleError(6550, QStringLiteral("ORA-06550: line 1, column 7:\n"
                                           "PLS-00201: identifier '%1' must be declared")
                                .arg(procedure));
}

} // namespace oracle::embedded
