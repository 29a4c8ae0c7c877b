// The embedded register's procedures: verdicts, warnings, movements, transactions, faults.
#include "Fixture.h"

#include "oracle/embedded/EmbeddedBackend.h"
#include "oracle/embedded/LogCheckpointer.h"
#include "xlib/Clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <sqlite3.h>
#include <thread>

using namespace oracle;
using fixture::DemoRegister;

namespace {

// Procedure names passed to Call::execute. The tests call them in this upper-case form, while
// validationReturnsAnimalAndHerd calls the backup name in lower case and gets the same answer.
const QString kTest = QStringLiteral("S4720.K_OVOSLAGTNING_2.TEST");
const QString kTestBackup = QStringLiteral("S4720.K_OVOSLAGTNING_BU_2.TEST");
const QString kOmsaet = QStringLiteral("S4720.K_OVOSLAGTNING_2.OMSAET");
const QString kValOms = QStringLiteral("S4720.K_OVOSLAGTNING_2.VALOMS");

// Turns a thrown OracleError into its code so a test can compare numbers. It returns 0 when fn
// returns normally, so a test that expects a failure sees 0 on success. Exceptions of any other
// type pass through. For example, a call refused with the ORA-06550 text yields 6550.
int oracleCode(const std::function<void()> &fn, QString *text = nullptr)
{
    try {
        fn();
    } catch (const OracleError &e) {
        // The optional text is written only when an error is caught, so on success the caller's
        // string keeps whatever it held before.
        if (text)
            *text = e.text();
        return e.code();
    }
    return 0;
}

// Runs fn on a connection of its own to this file, as another process would; fn does not
// run when the file does not open.
template <typename Fn>
void onOwnConnection(const QString &file, const QString &options, Fn fn)
{
    // The name is fixed, so one such connection exists at a time. The inner block ends the
    // QSqlDatabase handle's life before removeDatabase, which Qt needs to drop the connection
    // while no handle still uses it.
    const QString name = QStringLiteral("own-connection");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Options are passed through to the driver; for example, otherWriterGetsLock passes
        // QSQLITE_BUSY_TIMEOUT=0 so a locked file fails at once instead of waiting.
        db.setConnectOptions(options);
        if (db.open())
            fn(db);
        // Closing runs whether or not the open succeeded, and fn has already returned by then.
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Qt Test runs the private slots in declaration order. A slot ending in _data supplies the rows
// for the slot of the same name without that suffix. Every test builds its own DemoRegister, so no
// register state carries from one test to the next.
class ProceduresTest : public QObject {
    Q_OBJECT
private slots:
    // Runs after each test function. Tests such as movementInsertAndUndo fix the clock so that
    // dates come out predictable, and this keeps a fixed time from leaking into the next test.
    void cleanup() { xlib::Clock::clearFixed(); }
    void parameterListsHaveTheirSize();
    void verdicts_data();
    void verdicts();
    void validationReturnsAnimalAndHerd();
    void wrongParameterNames_data();
    void wrongParameterNames();
    void unknownProcedure();
    void movementInsertAndUndo();
    void refusedMovements_data();
    void refusedMovements();
    void marketThenSlaughterhouse();
    void validateAndMove();
    void rollbackUndoesCommitKeeps();
    void journalSurvivesRollback();
    void journalCommittedInBatchesAndKeptOnFailure();
    void journalBatchKeepsCallOrder();
    void receiptsNeverGivenTwice();
    void faultFromAnotherProcessSeenSoon();
    void faultsFailNextCallsThenPass();
    void delayIsApplied();
    void onlyAMovementKeepsTheWriteLock();
    void movementWaitsForAnotherWriter();
    void parameterOrderAndNamesCheckedOnEveryCall();
    void logsCopiedBackAtRest();
    void logsCopiedBackBesideTheCalls();
    void syntheticRegister();
};

// Pins the length of each fixture list (52, 11 and 61 parameters). The wrong-name and reordering
// tests below build on these lists, so a change in their length shows up here first.
void ProceduresTest::parameterListsHaveTheirSize()
{
    QCOMPARE(fixture::testParams(1, 1).size(), 52);
    QCOMPARE(fixture::omsaetParams(1, 1, 1, 0, QStringLiteral("INS")).size(), 11);
    QCOMPARE(fixture::valomsParams(1, 1, 1, 0).size(), 61);
}

// Each row gives the inputs for one TEST call, followed by the outputs expected from it. Animal
// numbers are doubles because fixture::testParams takes the animal as a double.
void ProceduresTest::verdicts_data()
{
    QTest::addColumn<double>("animal");
    QTest::addColumn<int>("herd");
    QTest::addColumn<int>("blood");
    QTest::addColumn<int>("adv1");
    QTest::addColumn<int>("adv2");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("outAdv1");
    QTest::addColumn<int>("outAdv2");
    QTest::addColumn<int>("bloodSample");

    QTest::newRow("green") << 1234500678.0 << 12345 << 1 << 0 << 0 << "GREEN" << "G" << "D00" << 0 << 0 << 0;
    // The same animal with herd 0 still comes out green, so herd 0 skips the delivering-herd check
    // that the last row fails with D03.
    QTest::newRow("herd 0 is not checked") << 1234500678.0 << 0 << 0 << 0 << 0 << "GREEN" << "G" << "D00" << 0 << 0 << 0;
    // Animal ...679 carries a kind-1 warning. It stays YELLOW/B/D04 with outAdv1 1 when adv1 is 0
    // or 3; only adv1 2 turns it GREEN, and that value is echoed back as outAdv1 2.
    QTest::newRow("kind 1 unanswered") << 1234500679.0 << 12345 << 0 << 0 << 0 << "YELLOW" << "B" << "D04" << 1 << 0 << 0;
    QTest::newRow("kind 1 answered 3") << 1234500679.0 << 12345 << 0 << 3 << 0 << "YELLOW" << "B" << "D04" << 1 << 0 << 0;
    QTest::newRow("kind 1 confirmed") << 1234500679.0 << 12345 << 0 << 2 << 0 << "GREEN" << "G" << "D00" << 2 << 0 << 0;
    // Animal ...680 has a kind-3 warning that never changes the verdict: GREEN either way, with
    // pAdvFlag2 reported as 3 whether adv2 is 0 or 3.
    QTest::newRow("kind 3 information") << 1234500680.0 << 12345 << 0 << 0 << 0 << "GREEN" << "G" << "D00" << 0 << 3 << 0;
    QTest::newRow("kind 3 answered") << 1234500680.0 << 12345 << 0 << 0 << 3 << "GREEN" << "G" << "D00" << 0 << 3 << 0;
    // For animal ...101 in herd 23456, pBlodproeve follows the blood input: 1 only when asked, 0
    // otherwise, while the verdict stays green.
    QTest::newRow("salmonella, blood asked") << 2345600101.0 << 23456 << 1 << 0 << 0 << "GREEN" << "G" << "D00" << 0 << 0 << 1;
    QTest::newRow("salmonella, blood not asked") << 2345600101.0 << 23456 << 0 << 0 << 0 << "GREEN" << "G" << "D00" << 0 << 0 << 0;
    QTest::newRow("supervised herd") << 3456700200.0 << 34567 << 0 << 0 << 0 << "YELLOW" << "B" << "D05" << 0 << 0 << 0;
    QTest::newRow("slaughtered") << 1234500681.0 << 12345 << 1 << 0 << 0 << "RED" << "A" << "D02" << 0 << 0 << 0;
    QTest::newRow("not in register") << 9999900001.0 << 99999 << 0 << 0 << 0 << "RED" << "A" << "D01" << 0 << 0 << 0;
    QTest::newRow("other delivering herd") << 1234500678.0 << 23456 << 0 << 0 << 0 << "RED" << "A" << "D03" << 0 << 0 << 0;
}

// QTEST compares against the named column of the current row without a QFETCH. outAdv1 and outAdv2
// are fetched afterwards only because they are needed to check the warning texts.
void ProceduresTest::verdicts()
{
    QFETCH(double, animal);
    QFETCH(int, herd);
    QFETCH(int, blood);
    QFETCH(int, adv1);
    QFETCH(int, adv2);
    DemoRegister demo;
    auto session = demo.demoSession();
    // Call keeps a raw pointer to the session. Declaring it after the session means it is
    // destroyed first, so it never points at a freed session.
    Call call(session.get());
    call.execute(kTest, fixture::testParams(animal, herd, blood, adv1, adv2));

    QTEST(call.asString(QStringLiteral("pFarveKode")), "colour");
    QTEST(call.asString(QStringLiteral("pSvarStatus")), "status");
    QTEST(call.asString(QStringLiteral("pMeddelelsesKode")), "code");
    // Every verdict carries a message text, whatever its colour.
    QVERIFY(!call.asString(QStringLiteral("pMeddelelsesTekst")).isEmpty());
    QTEST(call.asInteger(QStringLiteral("pAdvFlag1")), "outAdv1");
    QTEST(call.asInteger(QStringLiteral("pAdvFlag2")), "outAdv2");
    QTEST(call.asInteger(QStringLiteral("pBlodproeve")), "bloodSample");
    QFETCH(int, outAdv1);
    QFETCH(int, outAdv2);
    // A warning text is present exactly when its flag is nonzero. Row "kind 1 confirmed" has
    // outAdv1 2, so pAdvTekst1 must be non-empty there even though the verdict is green.
    QCOMPARE(call.asString(QStringLiteral("pAdvTekst1")).isEmpty(), outAdv1 == 0);
    QCOMPARE(call.asString(QStringLiteral("pAdvTekst2")).isEmpty(), outAdv2 == 0);
}

// The clock is fixed so that outputs derived from the current time come out the same on every run.
void ProceduresTest::validationReturnsAnimalAndHerd()
{
    DemoRegister demo;
    xlib::Clock::setFixed(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    auto session = demo.demoSession();
    Call call(session.get());
    ParamList params = fixture::testParams(1234500678, 12345, 1);
    // pTestDato is sent half an hour before the fixed clock. The check at 173 then shows the
    // procedure returns the value it was given, not the clock's time.
    const TDateTime sent = xlib::encodeDateTime(QDate(2026, 3, 15), QTime(9, 30));
    for (Param &p : params)
        if (p.name == QLatin1String("pTestDato"))
            p.value = sent;
    // The backup procedure answers the same, and the name's case does not matter.
    call.execute(kTestBackup.toLower(), params);

    QCOMPARE(call.asDateTime(QStringLiteral("pTestDato")), sent);
    QCOMPARE(call.asInteger(QStringLiteral("pKon")), 2);
    QCOMPARE(call.asString(QStringLiteral("pRace")), QStringLiteral("SDM"));
    QCOMPARE(call.asDateTime(QStringLiteral("pFoedDato")), xlib::encodeDate(2024, 3, 15));
    // The age comes back as a float and is truncated with int() before the comparison.
    QCOMPARE(int(call.asFloat(QStringLiteral("pAlderMdr"))), 23);
    QCOMPARE(call.asString(QStringLiteral("pAktBes")), QStringLiteral("12345"));
    QCOMPARE(call.asInteger(QStringLiteral("pSenesteBes")), 12345);
    QCOMPARE(call.asString(QStringLiteral("pBesNavn")), QStringLiteral("Jens Hansen"));
    QCOMPARE(call.asString(QStringLiteral("pBesAdr2")), QStringLiteral("Øster Bjerregrav"));
    QCOMPARE(call.asInteger(QStringLiteral("pBesPostNr")), 8920);
    QCOMPARE(call.asString(QStringLiteral("pBesBy")), QStringLiteral("Randers NV"));
    QCOMPARE(call.asInteger(QStringLiteral("pBesKommunenr")), 730);
    QCOMPARE(call.asInteger(QStringLiteral("pSalmonellaNiveau")), 0);
    QCOMPARE(call.asInteger(QStringLiteral("pPraksisNr")), 4101);
    QCOMPARE(call.asString(QStringLiteral("pPraksisAdr")), QStringLiteral("Hovedgaden 1##8920 Randers NV#"));
    QCOMPARE(call.asInteger(QStringLiteral("pNatKode1")), 208);
    QCOMPARE(call.asString(QStringLiteral("pNation1")), QStringLiteral("Danmark"));
    // isNull separates "no value" from an empty string. The second nationality and the bull and
    // slaughterhouse outputs are absent for this animal, not blank.
    QVERIFY(call.isNull(QStringLiteral("pNatKode2")));
    QCOMPARE(call.asString(QStringLiteral("pOmsKode")), QStringLiteral("F"));
    QCOMPARE(call.asString(QStringLiteral("pDatabase")), QStringLiteral("DEMO"));
    QCOMPARE(call.asInteger(QStringLiteral("pDyrStatusKode")), 1);
    QVERIFY(call.isNull(QStringLiteral("pTyrmonr")));
    QVERIFY(call.isNull(QStringLiteral("pSlagteri")));
}

// Each row breaks the expected signature in one way: a misspelt name, a missing parameter, an
// extra one, a near spelling, or a wrong name on another package's procedure. shortName is the
// part after the last dot that the error message must quote.
void ProceduresTest::wrongParameterNames_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<ParamList>("params");
    QTest::addColumn<QString>("shortName");

    const ParamList test = fixture::testParams(1234500678, 12345);
    const ParamList oms = fixture::omsaetParams(1234500678, 12345, 90001, 0, QStringLiteral("INS"));
    const ParamList valoms = fixture::valomsParams(1234500678, 12345, 90001, 0);
    QTest::newRow("TEST misspelt") << kTest << fixture::renamed(test, "pBesNr", "pBesNmr") << "TEST";
    QTest::newRow("TEST missing") << kTest << fixture::renamed(test, "pPraksisAdr", "") << "TEST";
    // The extra parameter repeats pBesNr in upper case, so the list holds one parameter more than
    // TEST takes.
    ParamList doubled = test;
    doubled << Param{QStringLiteral("PBESNR"), ParamType::Integer, 1};
    QTest::newRow("TEST twice") << kTest << doubled << "TEST";
    QTest::newRow("OMSAET misspelt") << kOmsaet << fixture::renamed(oms, "pHndType", "pHandType") << "OMSAET";
    // The procedure accepts only the spelling with æ; the ASCII transliteration is refused like
    // any misspelling.
    QTest::newRow("VALOMS with TEST's date name") << kValOms
        << fixture::renamed(valoms, "pOmsætningsdato", "pOmsaetningsdato") << "VALOMS";
    QTest::newRow("SET_TOKEN misspelt") << "S4720.P_ADGANGSRUROVOD.SET_TOKEN"
        << ParamList{{QStringLiteral("pTokn"), ParamType::Integer, 1}} << "SET_TOKEN";
}

// A signature error must give code 6550 with the exact two-line text naming the short procedure
// name. The register must be left untouched: the animal still has only its one starting movement,
// read through the register's own connection.
void ProceduresTest::wrongParameterNames()
{
    QFETCH(QString, procedure);
    QFETCH(ParamList, params);
    QFETCH(QString, shortName);
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    QString text;
    QCOMPARE(oracleCode([&] { call.execute(procedure, params); }, &text), 6550);
    QCOMPARE(text, QStringLiteral("ORA-06550: line 1, column 7:\n"
                                  "PLS-00306: wrong number or types of arguments in call to '%1'").arg(shortName));
    QVERIFY(demo.reg().movements(1234500678).size() == 1);
}

// An unknown package reports the same code, 6550, as a wrong signature. The text differs: it
// carries PLS-00201 and quotes the full identifier as given.
void ProceduresTest::unknownProcedure()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    QString text;
    QCOMPARE(oracleCode([&] { call.execute(QStringLiteral("S4720.K_OVOSLAGTNING_3.TEST"),
                                           fixture::testParams(1234500678, 12345)); }, &text), 6550);
    QVERIFY(text.contains(QLatin1String("PLS-00201: identifier 'S4720.K_OVOSLAGTNING_3.TEST' must be declared")));
}

// Covers a full insert/undo cycle. INS gives a positive receipt dated by the fixed clock. After
// the commit, the register shows a second movement to slaughterhouse 90001 carrying that receipt.
// DEL then returns the same receipt and removes the movement, so the animal validates green again.
void ProceduresTest::movementInsertAndUndo()
{
    DemoRegister demo;
    xlib::Clock::setFixed(QDateTime(QDate(2026, 3, 15), QTime(10, 0)));
    auto session = demo.demoSession();
    Call call(session.get());
    call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0, QStringLiteral("INS")));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    QCOMPARE(call.asString(QStringLiteral("pFejltekst")), QString());
    const int receipt = call.asInteger(QStringLiteral("pOmsKvit"));
    QVERIFY(receipt > 0);
    QCOMPARE(call.asDateTime(QStringLiteral("pOmsdato")), xlib::encodeDate(2026, 3, 15));
    QCOMPARE(call.asInteger(QStringLiteral("pSlagteri")), 90001);
    QVERIFY(call.isNull(QStringLiteral("pMarked")));
    // The commit is needed before demo.reg() can count the movement, because the register reads
    // through another connection that cannot see an open transaction (see
    // rollbackUndoesCommitKeeps).
    session->commit();

    const auto moves = demo.reg().movements(1234500678);
    QCOMPARE(moves.size(), 2);
    QCOMPARE(moves.last().toHerd, 90001);
    QCOMPARE(moves.last().receipt, receipt);

    // Moved to the slaughterhouse: the animal now validates red.
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("RED"));

    call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0, QStringLiteral("DEL")));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    // An undo reports the receipt of the movement it removes, not a new number.
    QCOMPARE(call.asInteger(QStringLiteral("pOmsKvit")), receipt);
    session->commit();
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
}

// Maps each refusal to its pFejlkode. 1: unknown animal. 2: slaughtered. 3: wrong delivering herd.
// 11: a target of the wrong kind or one that does not exist. 10: no target or both targets. 5 and
// 6: undo refusals. 9: a handling type other than INS or DEL.
void ProceduresTest::refusedMovements_data()
{
    QTest::addColumn<double>("animal");
    QTest::addColumn<int>("herd");
    QTest::addColumn<int>("slaughterhouse");
    QTest::addColumn<int>("market");
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("code");

    QTest::newRow("unknown animal") << 9999900001.0 << 99999 << 90001 << 0 << "INS" << 1;
    QTest::newRow("already slaughtered") << 1234500681.0 << 12345 << 90001 << 0 << "INS" << 2;
    QTest::newRow("other delivering herd") << 1234500678.0 << 23456 << 90001 << 0 << "INS" << 3;
    QTest::newRow("market as slaughterhouse") << 1234500678.0 << 12345 << 90002 << 0 << "INS" << 11;
    QTest::newRow("farm as market") << 1234500678.0 << 12345 << 0 << 23456 << "INS" << 11;
    QTest::newRow("no such slaughterhouse") << 1234500678.0 << 12345 << 90999 << 0 << "INS" << 11;
    QTest::newRow("no such market") << 1234500678.0 << 12345 << 0 << 90999 << "INS" << 11;
    QTest::newRow("no target") << 1234500678.0 << 12345 << 0 << 0 << "INS" << 10;
    QTest::newRow("both targets") << 1234500678.0 << 12345 << 90001 << 90002 << "INS" << 10;
    QTest::newRow("nothing to undo") << 1234500678.0 << 12345 << 90001 << 0 << "DEL" << 5;
    QTest::newRow("undo other slaughterhouse") << 1234500681.0 << 12345 << 90001 << 0 << "DEL" << 6;
    QTest::newRow("unknown handling") << 1234500678.0 << 12345 << 90001 << 0 << "UPD" << 9;
}

// For every row, a refusal must give its code, a non-empty text and receipt 0. Even after a
// commit, the animal's movement count must equal the count taken before the call. qint64(animal)
// turns the double back into the register's animal number.
void ProceduresTest::refusedMovements()
{
    QFETCH(double, animal);
    QFETCH(int, herd);
    QFETCH(int, slaughterhouse);
    QFETCH(int, market);
    QFETCH(QString, type);
    DemoRegister demo;
    auto session = demo.demoSession();
    const int before = demo.reg().movements(qint64(animal)).size();
    Call call(session.get());
    call.execute(kOmsaet, fixture::omsaetParams(animal, herd, slaughterhouse, market, type));
    QTEST(call.asInteger(QStringLiteral("pFejlkode")), "code");
    QVERIFY(!call.asString(QStringLiteral("pFejltekst")).isEmpty());
    QCOMPARE(call.asInteger(QStringLiteral("pOmsKvit")), 0);
    session->commit();
    QCOMPARE(demo.reg().movements(qint64(animal)).size(), before);
}

// Sending the animal to market 90002 returns the market number as a string and no slaughterhouse.
// Afterwards the market counts as the delivering herd: validating with the farmer's herd turns
// red, validating with the market's turns green, and the farm stays in pSenesteBes. A movement
// from the market to slaughterhouse 90001 is then accepted.
void ProceduresTest::marketThenSlaughterhouse()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    call.execute(kValOms, fixture::valomsParams(1234500678, 12345, 0, 90002));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    QCOMPARE(call.asString(QStringLiteral("pMarkedsnummer")), QStringLiteral("90002"));
    QVERIFY(call.isNull(QStringLiteral("pSlagteribesaetning")));
    session->commit();

    // From the market the market is the delivering herd; the farmer's herd stays.
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("RED"));
    call.execute(kTest, fixture::testParams(1234500678, 90002));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
    QCOMPARE(call.asString(QStringLiteral("pAktBes")), QStringLiteral("90002"));
    QCOMPARE(call.asInteger(QStringLiteral("pSenesteBes")), 12345);
    call.execute(kOmsaet, fixture::omsaetParams(1234500678, 90002, 90001, 0, QStringLiteral("INS")));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
}

// VALOMS validates and moves in one call. pFejlkode 7 means the warning was not confirmed: the
// validation outputs are filled in, but no receipt is given. Passing adv1 2 confirms the warning
// and the movement is made. A red verdict gives code 2, and its pFejlTekst equals the verdict's
// message text.
void ProceduresTest::validateAndMove()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());

    // An unconfirmed warning stops the movement, with all validation data returned.
    call.execute(kValOms, fixture::valomsParams(1234500679, 12345, 90001, 0));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("YELLOW"));
    QCOMPARE(call.asInteger(QStringLiteral("pAdvFlag1")), 1);
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 7);
    QVERIFY(!call.asString(QStringLiteral("pFejlTekst")).isEmpty());
    QCOMPARE(call.asString(QStringLiteral("pBesnavn")), QStringLiteral("Jens Hansen"));
    QCOMPARE(call.asInteger(QStringLiteral("pOmsKvit")), 0);

    // Confirmed: moved.
    call.execute(kValOms, fixture::valomsParams(1234500679, 12345, 90001, 0, 2, 0));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    QCOMPARE(call.asInteger(QStringLiteral("pSlagteribesaetning")), 90001);
    QVERIFY(call.asInteger(QStringLiteral("pOmsKvit")) > 0);
    QCOMPARE(call.asString(QStringLiteral("pMarkedsnummer")), QString());
    QVERIFY(call.asDateTime(QStringLiteral("pOmsætningsdato")) > 0);
    QVERIFY(call.asDateTime(QStringLiteral("pSlagtedato")) > 0);
    // The movement's date comes back in pOmsætningsdato; pOmsDato is left at the 0.0 that was
    // passed in.
    QCOMPARE(call.asDateTime(QStringLiteral("pOmsDato")), 0.0);     // the in value, unchanged
    session->commit();

    // A red verdict refuses with the verdict's text.
    call.execute(kValOms, fixture::valomsParams(1234500681, 12345, 90001, 0));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("RED"));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 2);
    QCOMPARE(call.asString(QStringLiteral("pFejlTekst")), call.asString(QStringLiteral("pMeddelelsesTekst")));
}

// A movement is visible to other connections only after commit. Rollback removes it from the
// session's own view too, since TEST turns green again. Rollback with nothing open does nothing,
// and logoff with an open transaction drops the movement rather than committing it.
void ProceduresTest::rollbackUndoesCommitKeeps()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    call.execute(kValOms, fixture::valomsParams(1234500678, 12345, 90001, 0));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    // Another connection does not see the open transaction.
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);
    session->rollback();
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));

    call.execute(kValOms, fixture::valomsParams(1234500678, 12345, 90001, 0));
    session->commit();
    QCOMPARE(demo.reg().movements(1234500678).size(), 2);
    session->rollback();        // nothing open: no effect
    QCOMPARE(demo.reg().movements(1234500678).size(), 2);

    // Logging off with an open transaction discards it.
    call.execute(kValOms, fixture::valomsParams(1234500680, 12345, 90001, 0));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    session->logoff();
    QCOMPARE(demo.reg().movements(1234500680).size(), 1);
}

// The last argument of testParams and valomsParams decides whether a journal row is written: 0
// writes none, 1 writes one. The row lives in the side file, so the rollback that drops the
// movement still leaves one journal row for VALOMS.
void ProceduresTest::journalSurvivesRollback()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    call.execute(kTest, fixture::testParams(1234500678, 12345, 0, 0, 0, 0));
    QCOMPARE(demo.reg().journal().size(), 0);
    call.execute(kValOms, fixture::valomsParams(1234500678, 12345, 90001, 0, 0, 0, 1));
    session->rollback();
    const auto journal = demo.reg().journal();
    QCOMPARE(journal.size(), 1);
    QCOMPARE(journal[0].procedure, kValOms);
    QCOMPARE(journal[0].animal, 1234500678);
    QCOMPARE(journal[0].user, QStringLiteral("DEMO"));
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);
}

namespace {

// Runs one statement on the side file through a connection of its own, as another
// process would; -1 when it fails.
int onSideFile(const QString &mainFile, const QString &sql)
{
    // Returns -1 when the connection or statement fails, 0 for a statement that returns no row
    // (CREATE, INSERT, DROP), and otherwise the first column of the first row.
    int result = -1;
    // The side file's name is the main file's name with its last three characters replaced by
    // ".auto".
    onOwnConnection(mainFile.chopped(3) + QStringLiteral(".auto"), QString(), [&](const QSqlDatabase &db) {
        QSqlQuery q(db);
        if (q.exec(sql))
            result = q.next() ? q.value(0).toInt() : 0;
    });
    return result;
}

} // namespace

// Tracks the journal row count on the side file through each way a batch is committed. 3 rows are
// committed by a timer within 2 s. 16 more wait for the next event loop turn: 3 + 16 = 19. 1024
// more are committed by the call that reaches 1024 pending rows: 19 + 1024 = 1043. Three more
// calls around the refusal then give 1046.
void ProceduresTest::journalCommittedInBatchesAndKeptOnFailure()
{
    DemoRegister demo;
    const QString file = demo.reg().fileName();
    const QString count = QStringLiteral("SELECT COUNT(*) FROM journal");
    auto session = demo.demoSession();
    Call call(session.get());
    const ParamList logged = fixture::testParams(1234500678, 12345, 0, 0, 0, 1);

    // Committed by the event loop shortly after the calls, seen by another connection.
    for (int i = 0; i < 3; ++i)
        call.execute(kTest, logged);
    // QTRY_COMPARE_WITH_TIMEOUT repeats the comparison while processing events, giving the timer
    // up to 2000 ms to fire.
    QTRY_COMPARE_WITH_TIMEOUT(onSideFile(file, count), 3, 2000);
    // A full batch is committed at the next turn of the loop, without waiting for the timer.
    for (int i = 0; i < 16; ++i)
        call.execute(kTest, logged);
    // Before the loop turns, the 16 rows are only pending, so another connection still counts 3.
    QCOMPARE(onSideFile(file, count), 3);
    QCoreApplication::processEvents();
    QCOMPARE(onSideFile(file, count), 19);
    // When the loop does not turn, the call that piles up 1024 rows commits them.
    for (int i = 0; i < 1024; ++i)
        call.execute(kTest, logged);
    QCOMPARE(onSideFile(file, count), 1043);

    // A batch the side file refuses stays; the next logged call gets the error.
    QCOMPARE(onSideFile(file, QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON journal"
                                             " BEGIN SELECT RAISE(ABORT, 'disk full'); END")), 0);
    // This call queues a row. The wait then lets the loop try to commit it into the refusing
    // trigger, and that failure is reported by the next call at 468.
    call.execute(kTest, logged);
    QTest::qWait(100);
    QString text;
    QCOMPARE(oracleCode([&] { call.execute(kTest, logged); }, &text), 600);
    QVERIFY2(text.contains(QLatin1String("disk full")), qPrintable(text));
    QCOMPARE(onSideFile(file, QStringLiteral("DROP TRIGGER refuse")), 0);
    call.execute(kTest, logged);
    // Nothing lost: the rows wait for a commit that works, and the end of the session commits.
    session.reset();
    // Ending the session commits everything still pending. 1046 = 1043 plus the rows of calls 465,
    // 468 and 471, so the call that threw the error kept its row too.
    QCOMPARE(onSideFile(file, count), 1046);
}

// move returns the receipt, or -1 when pFejlkode is nonzero. The first part shows a rolled-back
// receipt is skipped: the next movement gets first + 1.
void ProceduresTest::receiptsNeverGivenTwice()
{
    DemoRegister demo;
    const QString file = demo.reg().fileName();
    auto session = demo.demoSession();
    Call call(session.get());
    // The receipt of a movement made, -1 when it was refused.
    const auto move = [&](qint64 animal) {
        call.execute(kOmsaet, fixture::omsaetParams(animal, 12345, 90001, 0, QStringLiteral("INS")));
        return call.asInteger(QStringLiteral("pFejlkode")) == 0 ? call.asInteger(QStringLiteral("pOmsKvit")) : -1;
    };

    // A movement rolled back does not give its receipt back.
    const int first = move(1234500678);
    QVERIFY(first > 0);
    session->rollback();
    const int second = move(1234500678);
    QCOMPARE(second, first + 1);
    session->commit();
    QCOMPARE(demo.reg().movements(1234500678).last().receipt, second);

    // Numbers are taken from the side file a block at a time, so a side file that refuses
    // them fails a call once the numbers in hand are used up, and is left without a
    // transaction: once it takes numbers again, the next one follows on.
    QCOMPARE(onSideFile(file, QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON sequences"
                                             " BEGIN SELECT RAISE(ABORT, 'disk full'); END")), 0);
    int last = second;
    int code = 0;
    QString text;
    // Each iteration moves animal ...680 and rolls back, so the animal never piles up movements.
    // Receipts run on by one while the block in hand lasts. The loop stops at the first error,
    // which must be 600 carrying the trigger's text, or after 100 calls.
    for (int i = 0; i < 100 && code == 0; ++i) {
        int receipt = 0;
        code = oracleCode([&] { receipt = move(1234500680); }, &text);
        session->rollback();
        if (code == 0) {
            QCOMPARE(receipt, last + 1);
            last = receipt;
        }
    }
    QCOMPARE(code, 600);
    QVERIFY2(text.contains(QLatin1String("disk full")), qPrintable(text));
    QCOMPARE(onSideFile(file, QStringLiteral("DROP TRIGGER refuse")), 0);
    // The failed call consumed no number, so once the trigger is gone the sequence resumes at last
    // + 1.
    QCOMPARE(move(1234500680), last + 1);
    session->commit();
    QCOMPARE(demo.reg().movements(1234500680).size(), 2);

    // Another session takes numbers of its own, none of those the first one holds.
    auto other = demo.demoSession();
    Call otherCall(other.get());
    // Each call of otherMove commits at once. The DEL, INS, DEL order undoes the movement
    // committed at 519, makes one, and undoes it again, so the animal is back to a single movement
    // and the first session's INS at 534 is accepted.
    const auto otherMove = [&](const char *type) {
        otherCall.execute(kOmsaet, fixture::omsaetParams(1234500680, 12345, 90001, 0, QLatin1String(type)));
        QCOMPARE(otherCall.asInteger(QStringLiteral("pFejlkode")), 0);
        other->commit();
    };
    otherMove("DEL");
    otherMove("INS");
    const int others = otherCall.asInteger(QStringLiteral("pOmsKvit"));
    otherMove("DEL");
    // The first session still draws from its own block: last + 1 went at 518, so this is last + 2.
    // The other session's receipt comes from a separate block, beyond anything the first holds.
    QCOMPARE(move(1234500680), last + 2);
    session->commit();
    QVERIFY2(others > last + 2, qPrintable(QStringLiteral("%1 after %2").arg(others).arg(last)));
}

// The animal and herd numbers differ on every call, so each journal row can be matched to its call
// by index. flushAllOwnRows writes the pending rows at once, without waiting for the event loop.
void ProceduresTest::journalBatchKeepsCallOrder()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    // More rows than one insert takes, and a count that leaves a short last insert.
    const int calls = 37;
    for (int i = 0; i < calls; ++i)
        call.execute(kTest, fixture::testParams(1234500000 + i, 12000 + i, 0, 0, 0, 1));
    embedded::EmbeddedBackend::flushAllOwnRows();
    const auto journal = demo.reg().journal();
    QCOMPARE(journal.size(), calls);
    for (int i = 0; i < calls; ++i) {
        QCOMPARE(journal[i].animal, 1234500000 + i);
        QCOMPARE(journal[i].herd, 12000 + i);
        QCOMPARE(journal[i].procedure, kTest);
        QCOMPARE(journal[i].user, QStringLiteral("DEMO"));
    }
}

// The fault row names the procedure in upper case and has one remaining failure. After a short
// wait, the session must notice the new row: the next call fails with 4068, and the call after
// that passes again.
void ProceduresTest::faultFromAnotherProcessSeenSoon()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    const ParamList params = fixture::testParams(1234500678, 12345);
    call.execute(kTest, params);
    // Written past this process's admin object, as the admin command of another process does.
    QCOMPARE(onSideFile(demo.reg().fileName(),
                        QStringLiteral("INSERT INTO faults (procedure, remaining, code, text)"
                                       " VALUES ('%1', 1, 4068, 'ORA-04068: lost')").arg(kTest.toUpper())), 0);
    QTest::qWait(60);
    QCOMPARE(oracleCode([&] { call.execute(kTest, params); }), 4068);
    call.execute(kTest, params);
}

// A fault with a count fails that many calls to that procedure only, then calls pass. When the
// given text lacks the code, it comes back prefixed: "existing state..." becomes "ORA-04068:
// existing state...". A text that already starts "ORA-20999:" comes back unchanged. The refused
// movement changes nothing.
void ProceduresTest::faultsFailNextCallsThenPass()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    // Set through another connection while the session is open, as the admin command does.
    // A register error: a lost connection would take the session down (see tst_sessionloss).
    demo.reg().setFault(kTest.toLower(), 2, 4068, QStringLiteral("existing state of packages has been discarded"));
    const ParamList params = fixture::testParams(1234500678, 12345);
    for (int i = 0; i < 2; ++i) {
        QString text;
        QCOMPARE(oracleCode([&] { call.execute(kTest, params); }, &text), 4068);
        QCOMPARE(text, QStringLiteral("ORA-04068: existing state of packages has been discarded"));
        // The backup is not affected.
        call.execute(kTestBackup, params);
        QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
    }
    call.execute(kTest, params);
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));

    demo.reg().setFault(kOmsaet, 1, 20999, QStringLiteral("ORA-20999: Registret er lukket"));
    QString text;
    QCOMPARE(oracleCode([&] { call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0,
                                                                          QStringLiteral("INS"))); }, &text),
             20999);
    QCOMPARE(text, QStringLiteral("ORA-20999: Registret er lukket"));
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);

    // A logon fault refuses the next logon only.
    demo.reg().setFault(QStringLiteral("logon"), 1, 12541, QStringLiteral("TNS:no listener"));
    QCOMPARE(oracleCode([&] { session->logon(); }, &text), 12541);
    QCOMPARE(text, QStringLiteral("ORA-12541: TNS:no listener"));
    QVERIFY(!session->connected());
    session->logon();
    QVERIFY(session->connected());
}

// The delay is in milliseconds: after setDelay(120), one TEST call takes at least 120 ms of wall
// time. Setting it back to 0 is read back through delay().
void ProceduresTest::delayIsApplied()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    demo.reg().setDelay(120);
    QCOMPARE(demo.reg().delay(), 120);
    QElapsedTimer timer;
    timer.start();
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QVERIFY(timer.elapsed() >= 120);
    demo.reg().setDelay(0);
    QCOMPARE(demo.reg().delay(), 0);
}

namespace {

// Whether another connection gets the register's write lock at once.
bool otherWriterGetsLock(const QString &file)
{
    // With a busy timeout of 0, BEGIN IMMEDIATE fails at once while another connection holds the
    // write lock. On success the transaction is rolled back straight away, so probing never holds
    // the lock itself.
    bool got = false;
    onOwnConnection(file, QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"), [&](const QSqlDatabase &db) {
        QSqlQuery q(db);
        got = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        if (got)
            q.exec(QStringLiteral("ROLLBACK"));
    });
    return got;
}

} // namespace

// Validations and refused movements must release the write lock before returning. A successful
// movement keeps it until commit. A TEST inside that open transaction sees the new movement
// (pOmsBes is 90001) and leaves the transaction open.
void ProceduresTest::onlyAMovementKeepsTheWriteLock()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    const QString file = demo.reg().fileName();

    call.execute(kTest, fixture::testParams(1234500678, 12345, 1, 0, 0, 1));
    QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
    QVERIFY(otherWriterGetsLock(file));
    // Refused movements change nothing and hold nothing.
    call.execute(kOmsaet, fixture::omsaetParams(1234500681, 12345, 90001, 0, QStringLiteral("INS")));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 2);
    QVERIFY(otherWriterGetsLock(file));
    call.execute(kValOms, fixture::valomsParams(1234500679, 12345, 90001, 0));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 7);
    QVERIFY(otherWriterGetsLock(file));
    // A movement holds the transaction until the session ends it.
    call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0, QStringLiteral("INS")));
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    QVERIFY(!otherWriterGetsLock(file));
    // A validation inside that transaction sees the movement and leaves it open.
    call.execute(kTest, fixture::testParams(1234500678, 12345));
    QCOMPARE(call.asString(QStringLiteral("pOmsBes")), QStringLiteral("90001"));
    QVERIFY(!otherWriterGetsLock(file));
    session->commit();
    QVERIFY(otherWriterGetsLock(file));
    QCOMPARE(demo.reg().movements(1234500678).size(), 2);
}

// Parameters are matched by name, not by position: the reversed list gives the same outputs as the
// original. The renamed list fails every time it comes, even right after a list that worked.
// Pointer comparison tells the lists apart because params, backwards and renamed are distinct
// objects.
void ProceduresTest::parameterOrderAndNamesCheckedOnEveryCall()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    const ParamList params = fixture::testParams(1234500680, 12345);
    ParamList reversed = params;
    std::reverse(reversed.begin(), reversed.end());
    const ParamList &backwards = reversed;
    const ParamList renamed = fixture::renamed(params, "pBesNr", "pBesNummer");
    // Each list after the others: what one call learnt of a list must not serve the next.
    for (const ParamList *list : {&params, &backwards, &renamed, &params, &renamed, &backwards}) {
        if (list == &renamed) {
            QCOMPARE(oracleCode([&] { call.execute(kTest, *list); }), 6550);
            continue;
        }
        call.execute(kTest, *list);
        QCOMPARE(call.asString(QStringLiteral("pFarveKode")), QStringLiteral("GREEN"));
        // Animal ...680 carries the kind-3 warning, so pAdvFlag2 is 3 even though the verdict is
        // green.
        QCOMPARE(call.asInteger(QStringLiteral("pAdvFlag2")), 3);
        QCOMPARE(call.asString(QStringLiteral("pNation2")), QStringLiteral("Tyskland"));
        QCOMPARE(call.asInteger(QStringLiteral("pBesPostNr")), 8920);
    }
}

namespace {

qint64 fileSize(const QString &file)
{
    // QFileInfo reports 0 for a file that does not exist, so a log not yet created reads as empty.
    return QFileInfo(file).size();
}

// The write-ahead log's checkpoint sequence number: raised each time the log starts over.
quint32 logGeneration(const QString &wal)
{
    QFile f(wal);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // In SQLite's write-ahead log header, the big-endian 32-bit checkpoint sequence sits at byte
    // offset 12 of the 16 bytes read. A missing or short file gives 0.
    const QByteArray head = f.read(16);
    return head.size() == 16 ? qFromBigEndian<quint32>(head.constData() + 12) : 0;
}

} // namespace

void ProceduresTest::logsCopiedBackAtRest()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    // This is the log of the side file that holds the journal, not the log of the main register
    // file.
    const QString wal = demo.reg().fileName().chopped(3) + QStringLiteral(".auto-wal");
    const ParamList logged = fixture::testParams(1234500678, 12345, 0, 0, 0, 1);
    // Journal rows until the side file's log holds some 300 pages (SQLite's own bound is 1000);
    // each committed on its own, as a batch would be under load.
    int calls = 0;
    // The log grows until it holds 300 pages of 4096 bytes, which is 1,228,800 bytes. The cap of
    // 3000 calls stops the loop if it never gets there.
    while (fileSize(wal) < 300 * 4096 && calls < 3000) {
        call.execute(kTest, logged);
        embedded::EmbeddedBackend::flushAllOwnRows();
        ++calls;
    }
    const qint64 first = fileSize(wal);
    QVERIFY(first >= 300 * 4096);
    // This pause is the rest during which the log is expected to be copied back and started over.
    QTest::qWait(600);
    // Copied back at the rest: the same number of rows again starts the log over.
    for (int i = 0; i < calls; ++i) {
        call.execute(kTest, logged);
        embedded::EmbeddedBackend::flushAllOwnRows();
    }
    // If the log had not restarted, the same number of rows again would roughly double it. Staying
    // under 1.5 times the first size shows it started over.
    QVERIFY2(fileSize(wal) < first * 3 / 2, qPrintable(QStringLiteral("%1 -> %2").arg(first).arg(fileSize(wal))));
    QCOMPARE(demo.reg().journal().size(), 2 * calls);
}

void ProceduresTest::logsCopiedBackBesideTheCalls()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    // The check reaches into the embedded backend to read both connections' settings. The
    // dynamic_cast to a reference throws std::bad_cast if the session runs another backend.
    auto &backend = dynamic_cast<embedded::EmbeddedBackend &>(session->backend());
    // A commit never copies its log back itself.
    for (const QSqlDatabase &db : {backend.mainDb(), backend.sideDb()}) {
        QSqlQuery q(db);
        // wal_autocheckpoint 0 turns off SQLite's checkpoint on commit, so any copying back has to
        // come from elsewhere.
        QVERIFY(q.exec(QStringLiteral("PRAGMA wal_autocheckpoint")) && q.next());
        QCOMPARE(q.value(0).toInt(), 0);
    }
    // Movements a millisecond apart, as a busy station makes them, never resting: the log is
    // still copied back and started over, and stays near its bound.
    Call call(session.get());
    const QString wal = demo.reg().fileName() + QStringLiteral("-wal");
    // Each log frame is a 24-byte frame header plus one 4096-byte page, so the bound is the size
    // of copyPages frames.
    const qint64 bound = qint64(embedded::detail::LogCheckpointer::copyPages) * (4096 + 24);
    const quint32 first = logGeneration(wal);
    qint64 largest = 0;
    int pairs = 0;
    QElapsedTimer elapsed;
    elapsed.start();
    // Each pair inserts and undoes a movement, committing after each step, with a 1 ms pause and
    // never resting. The loop ends once the log's generation changes, or after 60 s. largest
    // records the biggest log seen, which must stay under twice the bound.
    while (logGeneration(wal) == first && elapsed.elapsed() < 60000) {
        for (const char *type : {"INS", "DEL"}) {
            call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0, QLatin1String(type)));
            QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
            session->commit();
        }
        largest = std::max(largest, fileSize(wal));
        ++pairs;
        QThread::usleep(1000);
    }
    QVERIFY2(logGeneration(wal) != first, qPrintable(QStringLiteral("%1 movements").arg(2 * pairs)));
    QVERIFY2(largest < 2 * bound, qPrintable(QStringLiteral("%1 bytes").arg(largest)));
    // Every pair undoes its own movement, so the animal ends with its single starting movement.
    QCOMPARE(demo.reg().movements(1234500678).size(), 1);
}

// Another connection (another station, the log's restart) holds the write lock for a while:
// a movement waits for it instead of failing.
void ProceduresTest::movementWaitsForAnotherWriter()
{
    DemoRegister demo;
    auto session = demo.demoSession();
    Call call(session.get());
    const QByteArray file = QFile::encodeName(demo.reg().fileName());
    // The main thread spins until the thread sets state. Reading 1 means the lock was taken;
    // reaching 2 without 1 means BEGIN IMMEDIATE failed.
    std::atomic<int> state{0};          // 1: the lock is held, 2: the other connection is done
    std::thread other([&] {
        sqlite3 *db = nullptr;
        sqlite3_open_v2(file.constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
        if (sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
            state = 1;
            // The lock is held for 40 ms from when state is set. Requiring at least 20 ms of
            // waiting leaves a margin for the time between setting state and the call starting.
            QThread::msleep(40);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        state = 2;
    });
    while (state == 0)
        std::this_thread::yield();
    QCOMPARE(state.load(), 1);
    QElapsedTimer waited;
    waited.start();
    call.execute(kOmsaet, fixture::omsaetParams(1234500678, 12345, 90001, 0, QStringLiteral("INS")));
    const qint64 ms = waited.elapsed();
    // The thread is joined before the checks that follow, so it has finished with the captured
    // file and state whatever they report.
    other.join();
    QCOMPARE(call.asInteger(QStringLiteral("pFejlkode")), 0);
    QVERIFY2(ms >= 20, qPrintable(QString::number(ms)));
    session->commit();
    QCOMPARE(demo.reg().movements(1234500678).size(), 2);
}

// Registers S1 and S2 share seed 42; S3 uses seed 43. Equal dumps for S1 and S2, and a different
// dump for S3, show the content follows from the seed. The summary counts are then held to wide
// ranges for 3000 animals.
void ProceduresTest::syntheticRegister()
{
    QTemporaryDir dir;
    const AccessConf conf = AccessConf::generate();
    embedded::SyntheticSummary a, b;
    embedded::createSyntheticRegister(QStringLiteral("S1"), dir.path(), conf, 3000, 42, &a);
    embedded::createSyntheticRegister(QStringLiteral("S2"), dir.path(), conf, 3000, 42, &b);
    embedded::createSyntheticRegister(QStringLiteral("S3"), dir.path(), conf, 3000, 43);

    // Everything but the users' salts and the registers' names follows from the seed.
    auto dump = [&](const QString &alias) {
        QStringList rows;
        onOwnConnection(embedded::registerFile(alias, dir.path()), QString(), [&](const QSqlDatabase &db) {
            for (const char *sql : {"SELECT * FROM animals ORDER BY nr", "SELECT * FROM herds ORDER BY nr",
                                    "SELECT * FROM practices ORDER BY nr",
                                    "SELECT * FROM nationalities ORDER BY animal, idx",
                                    "SELECT * FROM warnings ORDER BY animal, slot",
                                    "SELECT * FROM movements ORDER BY id"}) {
                QSqlQuery q(db);
                q.exec(QString::fromLatin1(sql));
                while (q.next()) {
                    QStringList f;
                    for (int i = 0; i < q.record().count(); ++i)
                        f << q.value(i).toString();
                    rows << f.join(QLatin1Char('|'));
                }
            }
        });
        return rows;
    };
    const QStringList s1 = dump(QStringLiteral("S1"));
    // With 3000 animals, more than 6000 rows across the six tables shows every table contributed.
    QVERIFY(s1.size() > 3000 * 2);
    QCOMPARE(dump(QStringLiteral("S2")), s1);
    QVERIFY(dump(QStringLiteral("S3")) != s1);

    // Realistic shares: a few per cent of each kind, herds of many sizes.
    QCOMPARE(a.animals, qint64(3000));
    QVERIFY(a.herds >= 5 && a.herds < 300);
    QVERIFY(a.movements > a.animals);
    QVERIFY(a.warnings > 30 && a.warnings < 600);
    QVERIFY(a.importedAnimals > 30 && a.importedAnimals < 300);
    QVERIFY(a.slaughtered > 20 && a.slaughtered < 300);
    QVERIFY(a.supervisedAnimals < 100);

    // The register answers as any other: animals are found in their current herd.
    embedded::Register reg(QStringLiteral("S1"), dir.path());
    reg.addUser(QStringLiteral("demo"), QStringLiteral("demo1234"));
    reg.grantLogon(QStringLiteral("demo"));
    // The session is pointed at the temporary directory through TYRMO_REGISTER_DIR. The previous
    // value is saved here and put back at the end of the test.
    const QString saved = qEnvironmentVariable("TYRMO_REGISTER_DIR");
    qputenv("TYRMO_REGISTER_DIR", dir.path().toUtf8());
    Session session;
    session.logon(QStringLiteral("demo"), QStringLiteral("demo1234"), QStringLiteral("S1"));
    Call call(&session);
    QStringList seen;
    int checked = 0;
    for (const QString &row : s1) {
        const QStringList f = row.split(QLatin1Char('|'));
        // Field 4 equal to "F" in an 11-field row selects the birth movements, and f[1] is the
        // animal. Only the first 40 such rows are checked.
        if (f.size() != 11 || f[4] != QLatin1String("F") || checked >= 40)
            continue;       // birth movements: animal and herd of birth
        const qint64 animal = f[1].toLongLong();
        const QList<embedded::Movement> moves = reg.movements(animal);
        call.execute(kTest, fixture::testParams(double(animal), moves.last().toHerd));
        const QString colour = call.asString(QStringLiteral("pFarveKode"));
        const QString code = call.asString(QStringLiteral("pMeddelelsesKode"));
        // The verdict is red exactly when the animal's last movement has code "S", and pAktBes is
        // always the herd of that last movement.
        const bool slaughtered = moves.last().code == QLatin1String("S");
        QCOMPARE(colour == QLatin1String("RED"), slaughtered);
        QCOMPARE(call.asString(QStringLiteral("pAktBes")), QString::number(moves.last().toHerd));
        QVERIFY(!call.asString(QStringLiteral("pNation1")).isEmpty());
        seen << code;
        ++checked;
    }
    QCOMPARE(checked, 40);
    // Among the 40 animals checked, at least one must come out with the plain D00 code.
    QVERIFY(seen.contains(QStringLiteral("D00")));
    session.logoff();
    if (saved.isEmpty())
        qunsetenv("TYRMO_REGISTER_DIR");
    else
        qputenv("TYRMO_REGISTER_DIR", saved.toUtf8());
}

// Returns a new test object on the heap; the caller owns it.
QObject *newProceduresTest() { return new ProceduresTest; }

#include "tst_procedures.moc"
