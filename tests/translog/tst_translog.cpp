#include "support/DiskFaults.h"
#include "support/StationSandbox.h"
#include "translog/DayLogs.h"
#include "translog/LogReader.h"
#include "translog/Records.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace translog;
using reg::OmsaetResultat;
using reg::ValideringsResultat;
using reg::ValOmsResultat;

namespace {

TDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0)
{
    return xlib::encodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

ValideringsResultat filledV()
{
    ValideringsResultat r;
    r.Mvodyrnr = 1234500678;
    r.BesNr = 12345;
    r.Slagteri = 99999;
    r.AdvFlag1 = 1;
    r.AdvTekst1 = QStringLiteral("Adv én");
    r.AdvFlag2 = 3;
    r.AdvTekst2 = QStringLiteral("Adv to");
    r.TestDato = at(2026, 3, 5, 14, 3, 7);
    r.AktBes = QStringLiteral("54321");
    r.FoedDato = at(2024, 1, 31);
    r.MaerkeFarve = QStringLiteral("Gul");
    r.OmsDato = at(2025, 6, 1);
    r.OmsKode = QStringLiteral("T");
    r.OmsBes = QStringLiteral("22222");
    r.TilsynsmarkBes = QStringLiteral("TB");
    r.TilsynsmarkDyr = QStringLiteral("TD");
    r.MeddelelsesTekst = QStringLiteral("Dyret må slagtes");
    r.MeddelelsesKode = QStringLiteral("M1");
    r.SvarStatus = QStringLiteral("S");
    r.FarveKode = QStringLiteral("GREEN");
    r.AlderMdr = 25;
    r.DyrStatusKode = 7;
    r.DyrStatusTekst = QStringLiteral("Levende");
    r.Kon = 2;
    r.FriTekst = QStringLiteral("fri");
    r.Database = QStringLiteral("DEMO");
    r.KonTekst = QStringLiteral("Hun");
    r.Race = QStringLiteral("Holstein");
    r.SenesteBes = 54321;
    r.BesNavn = QStringLiteral("Øster Gård");
    r.BesAdr = QStringLiteral("Vej 1");
    r.BesAdr2 = QStringLiteral("Postboks 2");
    r.BesPostNr = 8000;
    r.BesBy = QStringLiteral("Aarhus C");
    r.BesKommunenr = 751;
    r.SalmonellaNiveau = 2;
    r.SalmonellaTekst = QStringLiteral("Niveau 2");
    r.Blodproeve = 1;
    r.NatKode1 = 208;
    r.Nation1 = QStringLiteral("Danmark");
    r.PraksisNr = 4711;
    r.PraksisNavn = QStringLiteral("Dyrlægerne");
    r.PraksisAdr = QStringLiteral("Vej 3#8000 Aarhus");
    return r;
}

ValOmsResultat filledVO()
{
    ValOmsResultat r;
    r.TestDato = at(2026, 3, 5, 23, 59, 59);
    r.Mvodyrnr = 1234500678;
    r.BesNr = 12345;
    r.AktBes = QStringLiteral("54321");
    r.FoedDato = at(2024, 1, 31);
    r.MaerkeFarve = QStringLiteral("Gul");
    r.OmsDato = at(2026, 3, 5);
    r.OmsKode = QStringLiteral("S");
    r.OmsBes = QStringLiteral("90001");
    r.TilsynsmarkBes = QString();
    r.TilsynsmarkDyr = QStringLiteral("TD");
    r.MeddelelsesTekst = QStringLiteral("OK");
    r.MeddelelsesKode = QStringLiteral("M0");
    r.SvarStatus = QStringLiteral("S");
    r.FarveKode = QStringLiteral("GREEN");
    r.Database = QStringLiteral("DEMO");
    r.Slagteribesaetning = 90001;
    r.Markedsnummer = QStringLiteral("4711");
    r.Omsaetningsdato = at(2026, 3, 5);
    r.Slagtedato = at(2026, 3, 6);
    r.FriTekst = QString();
    r.Kon = 1;
    r.KonTekst = QStringLiteral("Han");
    r.Race = QStringLiteral("Jersey");
    r.AlderMdr = 0;
    r.SenesteBes = 54321;
    r.BesNavn = QStringLiteral("Navn");
    r.BesAdr = QStringLiteral("Adr");
    r.BesAdr2 = QString();
    r.BesPostNr = 7100;
    r.BesBy = QStringLiteral("Vejle");
    r.BesKommunenr = 630;
    r.SalmonellaNiveau = 0;
    r.SalmonellaTekst = QString();
    r.Blodproeve = 0;
    r.OmsKvit = 555;
    r.Fejlkode = 9;
    r.FejlTekst = QStringLiteral("not in record");
    r.AdvFlag1 = 0;
    r.AdvFlag2 = 2;
    r.AdvTekst2 = QStringLiteral("Adv");
    r.DyrStatusKode = 1;
    r.DyrStatusTekst = QStringLiteral("Levende");
    r.NatKode5 = 276;
    r.Nation5 = QStringLiteral("Tyskland");
    r.PraksisNavn = QStringLiteral("P");
    return r;
}

QByteArray readBytes(const QString &name)
{
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    return f.readAll();
}

QStringList readLines(const QString &name)
{
    QString text = xlib::fromCp1252(readBytes(name));
    if (text.endsWith(QLatin1String("\r\n")))
        text.chop(2);
    return text.split(QStringLiteral("\r\n"));
}

int fieldCount(const QString &line)
{
    return int(line.count(QLatin1Char(';'))) + (line.endsWith(QLatin1Char(';')) ? 0 : 1);
}

// Files may not grow past `bytes` while it lives: a write there fails as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit rl = m_saved;
        rl.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &rl);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
};

// A result logged as the station logs it: its record built (traced while `trace`) and its
// bytes written.
PendingFlush writeV(DayLogs &logs, const ValideringsResultat &r, bool trace = false, Flush flush = Flush::Now)
{
    return logs.writeV(r, xlib::toCp1252(BuildVRecord(r, RecordMode::Values, trace)), flush);
}

PendingFlush writeVO(DayLogs &logs, const ValOmsResultat &r, bool trace = false, Flush flush = Flush::Now)
{
    return logs.writeVO(r, xlib::toCp1252(BuildVORecord(r, trace)), flush);
}

class RecordingGuard {
public:
    RecordingGuard()
    {
        auto sink = std::make_unique<xlib::RecordingSink>();
        rec = sink.get();
        previous = xlib::setPromptSink(std::move(sink));
    }
    ~RecordingGuard() { xlib::setPromptSink(std::move(previous)); }
    xlib::RecordingSink *rec;
private:
    std::unique_ptr<xlib::PromptSink> previous;
};

} // namespace

class TestTranslog : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void vRecordGolden();
    void voRecordGolden();
    void oRecordGolden();
    void captionLines();
    void formats_data();
    void formats();
    void recordWithoutDateAndWithSemicolon();
    void dataTrace();

    void fileNamedByRecordDate_data();
    void fileNamedByRecordDate();
    void headerOnlyInNewFiles();
    void bytesAreCp1252WithCrLf();
    void folderSpellingsNameSameFile_data();
    void folderSpellingsNameSameFile();
    void blankFolderIsCurrentDirectory();
    void missingFolderFallsBackOncePerWriter();
    void unopenableDayFileIsKeptAndReported();
    void failedWriteIsReported();
    void nestedWriteDuringTrace();
    void nestedWriteDuringMissingFolderBox();
    void fullDiskLeavesWholeRecords();
    void tornTailMovedAside();
    void onlyBytesAfterTheLastLineEndAreTorn_data();
    void onlyBytesAfterTheLastLineEndAreTorn();
    void openFileFollowsNameAndContent();
    void deferredFlushCutsLostRecords();
    void dayFilesThemselvesAreFlushed();
    void readOnlyNotesTakenBackLines_data();
    void readOnlyNotesTakenBackLines();
    void pendingFileOthersMayWriteIsNotRead();

private:
    StationSandbox m_sandbox;      // the program folder, where traces and fallback day files go
    QTemporaryDir *m_data = nullptr;
    DiskFaults m_disk;
    std::unique_ptr<DayLogs> m_logs;
    std::unique_ptr<xlib::TraceLog> m_trace;
    QString m_originalCwd;
};

void TestTranslog::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    m_sandbox.enter();
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 12), QTime(10, 11, 12)));
    m_trace = std::make_unique<xlib::TraceLog>();
    m_originalCwd = QDir::currentPath();
}

void TestTranslog::init()
{
    delete m_data;
    m_data = new QTemporaryDir;
    QVERIFY(m_data->isValid());
    m_disk = DiskFaults();
    m_logs = std::make_unique<DayLogs>(m_disk.disk());
    m_logs->setFolder(m_data->path());
    m_trace->clear();
    QDir::setCurrent(m_originalCwd);
}

void TestTranslog::cleanupTestCase()
{
    m_logs.reset();
    delete m_data;
    m_data = nullptr;
    xlib::Clock::clearFixed();
}

void TestTranslog::vRecordGolden()
{
    const QString line = BuildVRecord(filledV(), RecordMode::Values, false);
    QCOMPARE(line, QStringLiteral(
        "20260305;140307;1234500678;12345;54321;20240131;Gul;20250601;T;22222;TB;TD;"
        "Dyret må slagtes;S;M1;DEMO;2;Holstein;25;54321;Øster Gård;Vej 1;Postboks 2;8000;"
        "Aarhus C;751;fri;2;1;;1;Adv én;3;Adv to;7;Levende;208;Danmark;;;;;;;;;4711;"
        "Dyrlægerne;Vej 3#8000 Aarhus;"));
    QCOMPARE(fieldCount(line), 49);
}

void TestTranslog::voRecordGolden()
{
    const QString line = BuildVORecord(filledVO(), false);
    QCOMPARE(line, QStringLiteral(
        "20260305;235959;1234500678;12345;54321;20240131;Gul;20260305;S;90001;;TD;OK;S;M0;"
        "DEMO;1;Jersey;0;54321;Navn;Adr;;7100;Vejle;630;;90001;4711;20260305;20260306;555;"
        "0;0;0;;2;Adv;1;Levende;;;;;;;;;276;Tyskland;;P;"));
    // 53 fields separated, not terminated: the empty PraksisAdr leaves the line ending in
    // the separator before it.
    QCOMPARE(line.count(QLatin1Char(';')), 52);
    ValOmsResultat r = filledVO();
    r.PraksisAdr = QStringLiteral("Adr#By");
    const QString withLast = BuildVORecord(r, false);
    QVERIFY(withLast.endsWith(QLatin1String(";P;Adr#By")));
    QCOMPARE(withLast.count(QLatin1Char(';')), 52);
}

void TestTranslog::oRecordGolden()
{
    OmsaetResultat r;
    r.Mvodyrnr = 1234500678;
    r.BesNr = 12345;
    r.Slagteri = 0;
    r.Marked = 4711;
    r.OmsDato = at(2026, 3, 5, 8, 0, 0);
    r.SlagteDato = 0;
    r.OmsKvit = 77;
    r.Fejlkode = 3;
    r.Fejltekst = QStringLiteral("not in record");
    const QString line = BuildORecord(r, false);
    QCOMPARE(line, QStringLiteral("1234500678;12345;0;4711;20260305;;77;"));
    QCOMPARE(fieldCount(line), 7);
}

void TestTranslog::captionLines()
{
    const QString v = QStringLiteral(
        "Dato;Klok;Dyr;Indb. bes.;Akt. bes.;Føds.dato;Mærkefarve;Oms.dato;Oms.kode;"
        "Oms.besætning;Tilsynsmark. Bes.;Tilsynsmark. Dyr;Meddelelsestekst;Svarstatus;"
        "Meddelelseskode;Database;Køn;Race;Alder, mdr.;Landmandsbesætning;Besætningsnavn;"
        "Adresse;Adresse2;Postnummer;Postby;Kommunenummer;Fri tekst til log;"
        "Salmonella niveau;Blodprøve;Markedsbesætning;AdvFlag1;AdvTekst1;AdvFlag2;AdvTekst2;"
        "DyrStatusKode;DyrStatusTekst;NatKode1;Nation1;NatKode2;Nation2;NatKode3;Nation3;"
        "NatKode4;Nation4;NatKode5;Nation5;PraksisNr;PraksisNavn;PraksisAdr;");
    // Captions mode ignores the result.
    QCOMPARE(BuildVRecord(filledV(), RecordMode::Captions, true), v);
    QCOMPARE(BuildVRecord(ValideringsResultat(), RecordMode::Captions, false), v);
    // The fixed VO header: V captions 1-27, the movement's seven, V captions 31-49.
    const QStringList vc = v.split(QLatin1Char(';'));
    const QStringList movement{"Slagteribesætning", "Markedsbesætning", "Omsætningsdato",
                               "Slagtedato", "Omsætningskvittering", "Salmonella niveau",
                               "Blodprøve"};
    QCOMPARE(VOHeaderLine(), (vc.mid(0, 27) + movement + vc.mid(30)).join(QLatin1Char(';')));
    QCOMPARE(fieldCount(VOHeaderLine()), 53);
    QCOMPARE(OCaptionLine(),
             QStringLiteral("MvoDyrNr;Afl.bes.;SlagteBes.;Marked;OmsDato;SlagteDato;Oms.kvit."));
    QVERIFY(m_trace->text().isEmpty()); // captions are never traced
}

void TestTranslog::formats_data()
{
    QTest::addColumn<QString>("actual");
    QTest::addColumn<QString>("expected");
    QTest::newRow("date 0") << formatDate(0) << QString();
    QTest::newRow("time 0") << formatTime(0) << QString();
    QTest::newRow("midnight date") << formatDate(at(2026, 3, 5)) << QStringLiteral("20260305");
    QTest::newRow("midnight time") << formatTime(at(2026, 3, 5)) << QStringLiteral("000000");
    QTest::newRow("last second") << formatTime(at(2026, 3, 5, 23, 59, 59)) << QStringLiteral("235959");
    QTest::newRow("whole animal") << formatAnimalNumber(1234500678) << QStringLiteral("1234500678");
    QTest::newRow("15 digits") << formatAnimalNumber(999999999999999.0) << QStringLiteral("999999999999999");
    QTest::newRow("10^14") << formatAnimalNumber(1e14) << QStringLiteral("100000000000000");
    QTest::newRow("fraction") << formatAnimalNumber(12345.5) << QStringLiteral("12345,5");
    QTest::newRow("zero animal") << formatAnimalNumber(0) << QStringLiteral("0");
    QTest::newRow("negative zero") << formatAnimalNumber(-0.0) << QStringLiteral("0");
    QTest::newRow("beyond 15 digits") << formatAnimalNumber(1.5e15) << QStringLiteral("1,5E15");
    // Fixed notation reaches down to 1e-5, an exponent only below that.
    QTest::newRow("1e-4") << formatAnimalNumber(0.0001) << QStringLiteral("0,0001");
    QTest::newRow("5e-5") << formatAnimalNumber(0.00005) << QStringLiteral("0,00005");
    QTest::newRow("1e-5") << formatAnimalNumber(0.00001) << QStringLiteral("0,00001");
    QTest::newRow("below 1e-5") << formatAnimalNumber(0.000009) << QStringLiteral("9E-6");
    QTest::newRow("negative 5e-5") << formatAnimalNumber(-0.00005) << QStringLiteral("-0,00005");
    QTest::newRow("1,5e-5") << formatAnimalNumber(0.000015) << QStringLiteral("0,000015");
    QTest::newRow("12345e-9") << formatAnimalNumber(0.000012345) << QStringLiteral("0,000012345");
    for (double v : {0.00005, 0.000099, 0.0000099})
        QTest::addRow("as the trace writes %g", v) << formatAnimalNumber(v) << xlib::xfValueText(xlib::TraceValue(v));
    QTest::newRow("integer 0") << formatInteger(0) << QStringLiteral("0");
    QTest::newRow("integer negative") << formatInteger(-42) << QStringLiteral("-42");
    QTest::newRow("code 0") << formatCode(0) << QString();
    QTest::newRow("code") << formatCode(208) << QStringLiteral("208");
}

void TestTranslog::formats()
{
    QFETCH(QString, actual);
    QFETCH(QString, expected);
    QCOMPARE(actual, expected);
}

void TestTranslog::recordWithoutDateAndWithSemicolon()
{
    ValideringsResultat r;
    r.MeddelelsesTekst = QStringLiteral("a;b");
    const QString line = BuildVRecord(r, RecordMode::Values, false);
    QVERIFY(line.startsWith(QLatin1String(";;0;0;;;;;;;;;a;b;")));
    QCOMPARE(fieldCount(line), 50); // the ';' in the text is written unchanged
    // Codes are empty, integers "0".
    QVERIFY(line.endsWith(QLatin1String(";0;;0;;0;;;;;;;;;;;;;;;")));
}

void TestTranslog::dataTrace()
{
    BuildVRecord(filledV(), RecordMode::Values, false);
    QVERIFY(m_trace->text().isEmpty());

    const QString line = BuildVRecord(filledV(), RecordMode::Values, true);
    const QString text = m_trace->text();
    QVERIFY(text.contains(QStringLiteral("| V-record dannet | ") + line + QStringLiteral(" |")));
    QCOMPARE(text.count(QStringLiteral("| - V | ")), 49);
    QVERIFY(text.contains(QStringLiteral("| - V | 1 | Dato | 20260305 |")));
    QVERIFY(text.contains(QStringLiteral("| - V | 30 | Markedsbesætning | |")));
    QVERIFY(text.contains(QStringLiteral("| - V | 49 | PraksisAdr | Vej 3#8000 Aarhus |")));

    m_trace->clear();
    BuildVORecord(filledVO(), true);
    QCOMPARE(m_trace->text().count(QStringLiteral("| - VO | ")), 53);
    QVERIFY(m_trace->text().contains(QStringLiteral("| - VO | 32 | Omsætningskvittering | 555 |")));

    m_trace->clear();
    BuildORecord(OmsaetResultat(), true);
    QVERIFY(m_trace->text().contains(QStringLiteral("| O-record dannet | 0;0;0;0;;;0; |")));
    QCOMPARE(m_trace->text().count(QStringLiteral("| - O | ")), 7);
    QVERIFY(m_trace->text().contains(QStringLiteral("| - O | 7 | Oms.kvit. | 0 |")));

    // A built record's trace painted again is the very lines its build painted; writing it
    // paints nothing.
    const auto sameTraceAgain = [&](const std::function<QString()> &build,
                                    const std::function<void(const QString &)> &traceAgain) {
        m_trace->clear();
        const QString record = build();
        const QString built = m_trace->text();
        m_trace->clear();
        traceAgain(record);
        QCOMPARE(m_trace->text(), built);
    };
    sameTraceAgain([] { return BuildVRecord(filledV(), RecordMode::Values, true); }, TraceVRecord);
    sameTraceAgain([] { return BuildVORecord(filledVO(), true); }, TraceVORecord);
    m_trace->clear();
    m_logs->writeV(filledV(), xlib::toCp1252(line));
    m_logs->writeVO(filledVO(), xlib::toCp1252(BuildVORecord(filledVO(), false)));
    QVERIFY(m_trace->text().isEmpty());
}

void TestTranslog::fileNamedByRecordDate_data()
{
    QTest::addColumn<double>("when");
    QTest::addColumn<QString>("file");
    QTest::newRow("own date") << at(2026, 3, 5, 14, 3, 7) << QStringLiteral("20260305.txt");
    QTest::newRow("no date") << 0.0 << QStringLiteral("20261212.txt");
    QTest::newRow("at the floor") << at(1901, 1, 1) << QStringLiteral("20261212.txt");
    QTest::newRow("just after the floor") << at(1901, 1, 1, 0, 0, 1) << QStringLiteral("19010101.txt");
}

void TestTranslog::fileNamedByRecordDate()
{
    QFETCH(double, when);
    QFETCH(QString, file);
    ValideringsResultat r = filledV();
    r.TestDato = when;
    writeV(*m_logs, r, false);
    const QStringList files = QDir(m_data->path()).entryList(QDir::Files);
    QCOMPARE(files, QStringList{file});
    // The record keeps its own (possibly empty) date fields.
    const QStringList lines = readLines(m_data->filePath(file));
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines.first(), BuildVRecord(r, RecordMode::Values, false));
}

void TestTranslog::headerOnlyInNewFiles()
{
    const ValideringsResultat v = filledV();
    ValideringsResultat nextDay = v;
    nextDay.TestDato += 1;
    const ValOmsResultat vo = filledVO();
    ValOmsResultat voNextDay = vo;
    voNextDay.TestDato += 1;

    writeV(*m_logs, v, false);                 // header off: record first
    writeVO(*m_logs, vo, false);
    m_logs->v().setHeader(1);                    // switched on during the day
    m_logs->vo().setHeader(1);
    writeV(*m_logs, v, false);
    writeVO(*m_logs, vo, false);
    writeV(*m_logs, nextDay, false);           // a new day's file gets the header
    writeV(*m_logs, nextDay, false);
    writeVO(*m_logs, voNextDay, false);

    const QString vLine = BuildVRecord(v, RecordMode::Values, false);
    const QString voLine = BuildVORecord(vo, false);
    QCOMPARE(readLines(m_data->filePath("20260305.txt")), (QStringList{vLine, vLine}));
    QCOMPARE(readLines(m_data->filePath("20260305.vot")), (QStringList{voLine, voLine}));
    QCOMPARE(readLines(m_data->filePath("20260306.txt")),
             (QStringList{VCaptionLine(), BuildVRecord(nextDay, RecordMode::Values, false),
                          BuildVRecord(nextDay, RecordMode::Values, false)}));
    QCOMPARE(readLines(m_data->filePath("20260306.vot")),
             (QStringList{VOHeaderLine(), BuildVORecord(voNextDay, false)}));

    // Only the value 1 switches the header on.
    m_logs->v().setHeader(2);
    ValideringsResultat third = v;
    third.TestDato += 2;
    writeV(*m_logs, third, false);
    QCOMPARE(readLines(m_data->filePath("20260307.txt")).size(), 1);
}

void TestTranslog::bytesAreCp1252WithCrLf()
{
    m_logs->v().setHeader(1);
    ValideringsResultat r;
    r.TestDato = at(2026, 3, 5);
    r.BesNavn = QStringLiteral("Ø€");
    writeV(*m_logs, r, false);
    const QByteArray bytes = readBytes(m_data->filePath("20260305.txt"));
    QVERIFY(bytes.startsWith("Dato;Klok;Dyr;Indb. bes.;Akt. bes.;F\xF8" "ds.dato;M\xE6rkefarve;"));
    QVERIFY(bytes.contains(";\xD8\x80;"));
    QCOMPARE(bytes.count("\r\n"), 2);
    QVERIFY(bytes.endsWith(";\r\n"));
    QVERIFY(!bytes.contains("\n\n") && !bytes.contains("\r\n\r\n"));
    QCOMPARE(bytes.count('\n'), 2);
}

void TestTranslog::folderSpellingsNameSameFile_data()
{
    QTest::addColumn<QString>("spelling");
    QTest::newRow("clean") << QStringLiteral("%1/");
    QTest::newRow("no separator") << QStringLiteral("%1");
    QTest::newRow("blanks around") << QStringLiteral("  %1  ");
    QTest::newRow("blanks, no separator") << QStringLiteral(" %1/ ");
}

void TestTranslog::folderSpellingsNameSameFile()
{
    QFETCH(QString, spelling);
    RecordingGuard boxes;
    const QString dir = m_data->filePath(QStringLiteral("with blank"));
    QVERIFY(QDir().mkpath(dir));
    m_logs->v().setFolder(spelling.arg(dir));
    m_logs->vo().setFolder(spelling.arg(dir));
    QCOMPARE(logFileName(spelling.arg(dir), at(2026, 3, 5), QStringLiteral(".txt")),
             dir + QStringLiteral("/20260305.txt"));
    writeV(*m_logs, filledV(), false);
    writeVO(*m_logs, filledVO(), false);
    QCOMPARE(QDir(dir).entryList(QDir::Files), (QStringList{"20260305.txt", "20260305.vot"}));
    QVERIFY(boxes.rec->boxes.isEmpty());
    QCOMPARE(m_logs->v().folder(), spelling.arg(dir)); // no fallback
}

void TestTranslog::blankFolderIsCurrentDirectory()
{
    RecordingGuard boxes;
    QVERIFY(QDir::setCurrent(m_data->path()));
    m_logs->v().setFolder(QStringLiteral("   "));
    QCOMPARE(logFileName(QStringLiteral("   "), at(2026, 3, 5), QStringLiteral(".txt")),
             QStringLiteral("20260305.txt"));
    writeV(*m_logs, filledV(), false);
    writeV(*m_logs, filledV(), false);
    QDir::setCurrent(m_originalCwd);
    QCOMPARE(readLines(m_data->filePath("20260305.txt")).size(), 2);
    QVERIFY(boxes.rec->boxes.isEmpty());
}

void TestTranslog::missingFolderFallsBackOncePerWriter()
{
    RecordingGuard boxes;
    const QString missing = m_data->filePath(QStringLiteral("nowhere"));
    const QString programDir = m_sandbox.programDir();
    m_logs->v().setFolder(missing);
    m_logs->vo().setFolder(missing);
    m_logs->v().setHeader(1);

    writeV(*m_logs, filledV(), false);
    writeV(*m_logs, filledV(), false);
    QCOMPARE(boxes.rec->boxes.size(), 1);
    QCOMPARE(boxes.rec->boxes[0].kind, QChar('e'));
    QCOMPARE(boxes.rec->boxes[0].text,
             QStringLiteral("Biblioteket ") + missing + QStringLiteral(" findes ikke."));
    QCOMPARE(m_logs->v().folder(), programDir);
    QCOMPARE(m_logs->vo().folder(), missing);        // the other writer is not affected

    writeVO(*m_logs, filledVO(), false);           // its own message, its own file
    QCOMPARE(boxes.rec->boxes.size(), 2);
    QVERIFY(QFile::exists(programDir + QStringLiteral("20260305.vot")));

    // As after a restart on the same day: the message again, records appended, no header.
    m_logs->v().setFolder(missing);
    writeV(*m_logs, filledV(), false);
    QCOMPARE(boxes.rec->boxes.size(), 3);
    const QStringList lines = readLines(programDir + QStringLiteral("20260305.txt"));
    QCOMPARE(lines.size(), 4);
    QCOMPARE(lines.first(), VCaptionLine());
    QCOMPARE(lines.count(VCaptionLine()), 1);
    QVERIFY(!QDir(missing).exists());

    QFile::remove(programDir + QStringLiteral("20260305.txt"));
    QFile::remove(programDir + QStringLiteral("20260305.vot"));
}

void TestTranslog::unopenableDayFileIsKeptAndReported()
{
    RecordingGuard boxes;
    const QString name = m_data->filePath(QStringLiteral("20260305.txt"));
    // A directory in the file's place cannot be opened for writing whoever we are.
    QVERIFY(QDir().mkdir(name));
    QVERIFY_THROWS_EXCEPTION(xlib::IoError, writeV(*m_logs, filledV(), false));
    QVERIFY(QFileInfo(name).isDir());

    if (::geteuid() == 0)
        QSKIP("root opens read-only files; the permission case needs an ordinary user");
    const QString vo = m_data->filePath(QStringLiteral("20260305.vot"));
    {
        QFile f(vo);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("earlier;record\r\n");
    }
    QFile::setPermissions(vo, QFile::ReadOwner);
    try {
        writeVO(*m_logs, filledVO(), false);
        QFAIL("no IoError");
    } catch (const xlib::IoError &e) {
        QVERIFY(e.text().contains(QStringLiteral("Permission denied")));
    }
    QFile::setPermissions(vo, QFile::ReadOwner | QFile::WriteOwner);
    QCOMPARE(readBytes(vo), QByteArray("earlier;record\r\n"));
    QVERIFY(boxes.rec->boxes.isEmpty());
}

void TestTranslog::failedWriteIsReported()
{
    // A day's file on a full device: the record cannot be stored and must not pass silently.
    const QString name = m_data->filePath(QStringLiteral("20260305.txt"));
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full");
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), name));
    try {
        writeV(*m_logs, filledV(), false);
        QFAIL("no IoError");
    } catch (const xlib::IoError &e) {
        QVERIFY2(e.text().contains(QStringLiteral("20260305.txt")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QString::fromLocal8Bit(strerror(ENOSPC))), qPrintable(e.text()));
    }
}

// A trace line runs the event loop, so another request may write while a record is being
// built. The header must still be the first line of a new day's file.
void TestTranslog::nestedWriteDuringTrace()
{
    struct NestedWriter : xlib::TraceView {
        DayLogs *logs = nullptr;
        ValideringsResultat other;
        bool busy = false;
        int writes = 0;
        bool isShown() const override { return true; }
        void showLogPage() override {}
        void raise() override {}
        void textChanged() override
        {
            if (busy || writes > 0)
                return;
            busy = true;
            ++writes;
            writeV(*logs, other);
            busy = false;
        }
    } view;
    view.logs = m_logs.get();
    view.other = filledV();
    view.other.FriTekst = QStringLiteral("nested");
    m_trace->setView(&view);
    m_logs->v().setHeader(1);
    const ValideringsResultat outer = filledV();
    writeV(*m_logs, outer, true);
    m_trace->setView(nullptr);

    QCOMPARE(view.writes, 1);
    QCOMPARE(readLines(m_data->filePath("20260305.txt")),
             (QStringList{VCaptionLine(), BuildVRecord(view.other, RecordMode::Values, false),
                          BuildVRecord(outer, RecordMode::Values, false)}));
}

// The missing-folder box runs the event loop too: a request served while it is open
// writes to the program's folder without a second message.
void TestTranslog::nestedWriteDuringMissingFolderBox()
{
    struct NestedSink : xlib::PromptSink {
        QStringList texts;
        DayLogs *logs = nullptr;
        ValideringsResultat other;
        void message(QChar, const QString &text) override
        {
            texts << text;
            if (texts.size() == 1)
                writeV(*logs, other);
        }
    };
    auto sink = std::make_unique<NestedSink>();
    NestedSink *boxes = sink.get();
    auto previous = xlib::setPromptSink(std::move(sink));
    boxes->logs = m_logs.get();
    boxes->other = filledV();
    boxes->other.FriTekst = QStringLiteral("nested");
    const QString missing = m_data->filePath(QStringLiteral("nowhere"));
    const QString programFile = m_sandbox.programDir() + QStringLiteral("20260305.txt");
    m_logs->v().setFolder(missing);
    m_logs->v().setHeader(1);
    const ValideringsResultat outer = filledV();
    writeV(*m_logs, outer, false);
    const auto ours = xlib::setPromptSink(std::move(previous));

    QCOMPARE(boxes->texts, QStringList{QStringLiteral("Biblioteket ") + missing
                                + QStringLiteral(" findes ikke.")});
    QCOMPARE(readLines(programFile),
             (QStringList{VCaptionLine(), BuildVRecord(boxes->other, RecordMode::Values, false),
                          BuildVRecord(outer, RecordMode::Values, false)}));
    QFile::remove(programFile);
}

void TestTranslog::fullDiskLeavesWholeRecords()
{
    m_logs->v().setHeader(1);
    const QString name = m_data->filePath(QStringLiteral("20260305.txt"));
    // A new file that cannot take its first record is not left behind, so the next try
    // creates it again with its header.
    {
        FileSizeLimit full(100);
        QVERIFY_THROWS_EXCEPTION(xlib::IoError, writeV(*m_logs, filledV(), false));
    }
    QVERIFY(!QFile::exists(name));
    writeV(*m_logs, filledV(), false);
    QCOMPARE(QFile::permissions(name) & (QFileDevice::ReadOther | QFileDevice::WriteOther
                                         | QFileDevice::WriteGroup), QFileDevice::Permissions());
    const QByteArray before = readBytes(name);

    // Room for part of the next record only: the file is cut back to what it held.
    // Room for none of it (nothing written, so nothing to cut) or for part of it.
    for (int room : {0, 1, 40, 200}) {
        FileSizeLimit full(rlim_t(before.size() + room));
        try {
            writeV(*m_logs, filledV(), false);
            QFAIL("no IoError");
        } catch (const xlib::IoError &e) {
            QVERIFY2(e.text().contains(QStringLiteral("20260305.txt")), qPrintable(e.text()));
        }
        QCOMPARE(readBytes(name), before);
    }
    QCOMPARE(m_trace->text().count(QStringLiteral("-> Fejl: V record not written (animal 1234500678, herd 12345): "
                                                  "Kan ikke skrive filen")), 5);
    QVERIFY(!m_trace->text().contains(QStringLiteral("Cannot cut")));
    // A write that takes none of the record without an error is a failure too (its
    // movement would be answered with no line), and one that takes part of it is cut back.
    for (qint64 takes : {0, 1, 40}) {
        m_disk.writeTakes = takes;
        QVERIFY_THROWS_EXCEPTION(xlib::IoError, writeV(*m_logs, filledV(), false));
        QCOMPARE(readBytes(name), before);
    }
    m_disk.writeTakes = -1;
    // Space again: the next record is a line of its own.
    writeV(*m_logs, filledV(), false);
    const QStringList lines = readLines(name);
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[1], lines[2]);
    QCOMPARE(fieldCount(lines[2]), 49);
    QVERIFY(!QFile::exists(name + QStringLiteral(".torn")));
}

void TestTranslog::tornTailMovedAside()
{
    // A file left ending in part of a record (a crash mid-write): that part goes to a .torn
    // file beside it, never lost, and the next record starts its own line.
    const QString name = m_data->filePath(QStringLiteral("20260305.vot"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("20260305;090000;whole\r\n20260305;0901;unfinis");
    }
    writeVO(*m_logs, filledVO(), false);
    QCOMPARE(readBytes(name + QStringLiteral(".torn")), QByteArray("20260305;0901;unfinis\r\n"));
    QStringList lines = readLines(name);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("20260305;090000;whole"));
    QCOMPARE(lines[1], BuildVORecord(filledVO(), false));
    QVERIFY(m_trace->text().contains(QStringLiteral(".vot.torn")));

    // No line end at all: the whole content is the torn tail, appended to an earlier one.
    const QString v = m_data->filePath(QStringLiteral("20260305.txt"));
    {
        QFile f(v);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("2026");
        QFile torn(v + QStringLiteral(".torn"));
        QVERIFY(torn.open(QIODevice::WriteOnly));
        torn.write("older\r\n");
    }
    writeV(*m_logs, filledV(), false);
    QCOMPARE(readBytes(v + QStringLiteral(".torn")), QByteArray("older\r\n2026\r\n"));
    QCOMPARE(readLines(v), QStringList{BuildVRecord(filledV(), RecordMode::Values, false)});

    // The check before a movement opens today's file and keeps it open for the records to
    // come: the first of them still moves a torn tail aside.
    const QString today = m_data->filePath(QStringLiteral("20261212.vot"));
    {
        QFile f(today);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("20261212;0901;unfinis");
    }
    m_logs->checkWritable();
    ValOmsResultat now = filledVO();
    now.TestDato = at(2026, 12, 12, 10, 11, 12);
    writeVO(*m_logs, now, false);
    QCOMPARE(readBytes(today + QStringLiteral(".torn")), QByteArray("20261212;0901;unfinis\r\n"));
    QCOMPARE(readLines(today), QStringList{BuildVORecord(now, false)});
}

void TestTranslog::onlyBytesAfterTheLastLineEndAreTorn_data()
{
    QTest::addColumn<QByteArray>("whole");      // the lines the file keeps
    QTest::addColumn<QByteArray>("tail");       // what goes to the .torn file
    QByteArray lfLines;
    for (int i = 0; i < 1000; ++i)
        lfLines += "20260305;" + QByteArray::number(i) + ";line\n";
    // Line ends changed to LF alone by a copy: every line is whole.
    QTest::newRow("LF line ends") << lfLines << QByteArray();
    QTest::newRow("LF lines, then part of one") << lfLines << QByteArray("20260305;0901;unfinis");
    QTest::newRow("mixed line ends") << QByteArray("a\r\nb\nc\r\n") << QByteArray();
    // Longer than one block read from the end.
    QTest::newRow("a tail of 200 KiB") << QByteArray("a\r\n") << QByteArray(200 * 1024, 'x');
}

void TestTranslog::onlyBytesAfterTheLastLineEndAreTorn()
{
    QFETCH(QByteArray, whole);
    QFETCH(QByteArray, tail);
    const QString name = m_data->filePath(QStringLiteral("20260305.vot"));
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(whole + tail);
    }
    writeVO(*m_logs, filledVO(), false);
    QCOMPARE(readBytes(name), whole + xlib::toCp1252(BuildVORecord(filledVO(), false)) + "\r\n");
    if (tail.isEmpty())
        QVERIFY(!QFile::exists(name + QStringLiteral(".torn")));
    else
        QCOMPARE(readBytes(name + QStringLiteral(".torn")), tail + "\r\n");
}

// The writer keeps its file open between records, yet every record goes to the file that
// bears the day's name, and a change made by someone else is seen.
void TestTranslog::openFileFollowsNameAndContent()
{
    m_logs->v().setHeader(1);
    const QString name = m_data->filePath(QStringLiteral("20260305.txt"));
    const QString record = BuildVRecord(filledV(), RecordMode::Values, false);
    writeV(*m_logs, filledV(), false);

    // Moved away or deleted: the next record starts a new file with its header.
    QVERIFY(QFile::rename(name, name + QStringLiteral(".old")));
    writeV(*m_logs, filledV(), false);
    QCOMPARE(readLines(name), (QStringList{VCaptionLine(), record}));
    QCOMPARE(readLines(name + QStringLiteral(".old")), (QStringList{VCaptionLine(), record}));
    QVERIFY(QFile::remove(name));
    writeV(*m_logs, filledV(), false);
    QCOMPARE(readLines(name), (QStringList{VCaptionLine(), record}));

    // Another program left part of a line at the end: it is moved aside as after a crash.
    {
        QFile f(name);
        QVERIFY(f.open(QIODevice::Append));
        f.write("2026;unfinis");
    }
    writeV(*m_logs, filledV(), false);
    QCOMPARE(readBytes(name + QStringLiteral(".torn")), QByteArray("2026;unfinis\r\n"));
    QCOMPARE(readLines(name), (QStringList{VCaptionLine(), record, record}));

    // The next day's record goes to the next day's file.
    ValideringsResultat next = filledV();
    next.TestDato += 1;
    writeV(*m_logs, next, false);
    QCOMPARE(readLines(m_data->filePath(QStringLiteral("20260306.txt"))),
             (QStringList{VCaptionLine(), BuildVRecord(next, RecordMode::Values, false)}));
    QCOMPARE(readLines(name).size(), 3);
}

void TestTranslog::deferredFlushCutsLostRecords()
{
    const QString v = m_data->filePath(QStringLiteral("20260305.txt"));
    const QString vo = m_data->filePath(QStringLiteral("20260305.vot"));
    QVERIFY(!writeV(*m_logs, filledV()).waiting());
    // A deferred record whose loss is to be undone: sync() runs that after its error line.
    int undone = 0;
    const auto undoable = [&](const ValideringsResultat &r) {
        return m_logs->v().write(r.TestDato, xlib::toCp1252(BuildVRecord(r, RecordMode::Values, false)),
                                 QStringLiteral("animal 1234500678, herd 12345"), Flush::Deferred, [&](bool) {
                                     const bool after =
                                         m_trace->text().count(QStringLiteral("V record not written")) > undone;
                                     ++undone;
                                     return QTest::qVerify(after, "after its error line", "", __FILE__, __LINE__);
                                 });
    };
    const int calls = m_disk.confirmed;
    QList<PendingFlush> waiting;
    for (int i = 0; i < 3; ++i)
        waiting << undoable(filledV());
    QCOMPARE(m_disk.confirmed, calls);
    for (const PendingFlush &p : waiting)
        QVERIFY(p.waiting());
    QCOMPARE(readLines(v).size(), 4);
    SyncResult ok = m_logs->sync();
    QVERIFY(ok.vLost.isEmpty() && ok.voLost.isEmpty());
    QCOMPARE(m_disk.confirmed, calls + 1);
    for (const PendingFlush &p : waiting)
        QVERIFY(!p.waiting() && !p.lost());
    QCOMPARE(undone, 0);

    // A failed flush cuts every record that waited for it, each an error line in the trace;
    // the other log's records are kept.
    const QByteArray synced = readBytes(v);
    m_trace->clear();
    const PendingFlush v1 = undoable(filledV());
    const PendingFlush vo1 = writeVO(*m_logs, filledVO(), false, Flush::Deferred);
    const PendingFlush v2 = undoable(filledV());
    m_disk.failNext(1, EIO);
    const SyncResult lost = m_logs->sync();
    QVERIFY2(lost.vLost.contains(QString::fromLocal8Bit(strerror(EIO))), qPrintable(lost.vLost));
    QVERIFY(lost.vLost.contains(QStringLiteral("20260305.txt")));
    QVERIFY(lost.voLost.isEmpty());
    QCOMPARE(readBytes(v), synced);
    QCOMPARE(readLines(vo), QStringList{BuildVORecord(filledVO(), false)});
    QCOMPARE(m_trace->text().count(QStringLiteral("-> Fejl: V record not written (animal 1234500678, herd 12345): ")), 2);
    QVERIFY(v1.lost() && v2.lost());
    QVERIFY(!vo1.waiting() && !vo1.lost());
    QCOMPARE(undone, 2);

    // A record flushed at once while others wait: its failure loses them too, and the next
    // sync() says so and undoes them, once.
    const PendingFlush cut = undoable(filledV());
    m_disk.failNext(1, EIO);
    QVERIFY_THROWS_EXCEPTION(xlib::IoError, writeV(*m_logs, filledV()));
    QCOMPARE(readBytes(v), synced);
    QVERIFY(cut.lost());
    QCOMPARE(undone, 2);
    QVERIFY(!m_logs->sync().vLost.isEmpty());
    QCOMPARE(undone, 3);
    QVERIFY(m_logs->sync().vLost.isEmpty());
    QCOMPARE(undone, 3);
    writeV(*m_logs, filledV());
    QCOMPARE(readLines(v).size(), 5);

    // Records of one flush lost when the log moves on to the next day's file: only they are
    // lost; the new day's records that waited with them are kept.
    const PendingFlush before = undoable(filledV());
    ValideringsResultat nextDay = filledV();
    nextDay.TestDato += 1;
    m_disk.failNext(1, EIO);
    const PendingFlush after = undoable(nextDay);
    QVERIFY(before.lost() && after.waiting());
    QVERIFY(!m_logs->sync().vLost.isEmpty());
    QVERIFY(!after.waiting() && !after.lost());
    QCOMPARE(undone, 4);
    QCOMPARE(readLines(v).size(), 5);
    QCOMPARE(readLines(m_data->filePath(QStringLiteral("20260306.txt"))).size(), 1);
}

namespace {
QList<ino_t> g_flushedFiles;
int recordingSync(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) == 0)
        g_flushedFiles.append(st.st_ino);
    return ::fdatasync(fd);
}
ino_t inodeOf(const QString &name)
{
    struct stat st {};
    return ::stat(QFile::encodeName(name).constData(), &st) == 0 ? st.st_ino : 0;
}
} // namespace

// The flush is the system's, on the day file itself: once per record flushed at once, once
// for all the records that waited.
void TestTranslog::dayFilesThemselvesAreFlushed()
{
    g_flushedFiles.clear();
    m_disk.call = recordingSync;
    const QString v = m_data->filePath(QStringLiteral("20260305.txt"));
    const QString vo = m_data->filePath(QStringLiteral("20260305.vot"));
    writeV(*m_logs, filledV(), false);
    writeV(*m_logs, filledV(), false);
    QCOMPARE(g_flushedFiles, (QList<ino_t>{inodeOf(v), inodeOf(v)}));
    const int confirmed = m_disk.confirmed;
    for (int i = 0; i < 3; ++i)
        writeVO(*m_logs, filledVO(), false, Flush::Deferred);
    QCOMPARE(g_flushedFiles.size(), 2);
    QVERIFY(m_logs->sync().voLost.isEmpty());
    QCOMPARE(g_flushedFiles, (QList<ino_t>{inodeOf(v), inodeOf(v), inodeOf(vo)}));
    QCOMPARE(m_disk.confirmed, confirmed + 1);
}

void TestTranslog::readOnlyNotesTakenBackLines_data()
{
    QTest::addColumn<bool>("newFile");          // the lost records created the day's file
    QTest::addColumn<bool>("takeBackWorks");
    QTest::addColumn<bool>("killed");           // the station ends before the folder is writable
    QTest::addColumn<bool>("atOnce");           // the second record is flushed at once (the desk)
    QTest::newRow("appended, writable again") << false << true << false << false;
    QTest::newRow("new file, writable again") << true << true << false << false;
    QTest::newRow("killed, noted at the next start") << false << true << true << false;
    QTest::newRow("take-back failed: a real movement") << false << false << false << false;
    QTest::newRow("flushed at once") << false << true << false << true;
}

// A shared flush fails on a file system turned read-only: its movements are taken back, but
// their lines cannot be cut. The error lines say where they stay, the side file notes them
// once the folder takes writes again (after a kill, at the next start), and the day list
// marks them; the day file itself keeps its lines as they are.
void TestTranslog::readOnlyNotesTakenBackLines()
{
    QFETCH(bool, newFile);
    QFETCH(bool, takeBackWorks);
    QFETCH(bool, killed);
    QFETCH(bool, atOnce);
    const QString vo = m_data->filePath(QStringLiteral("20260305.vot"));
    const QString side = vo + QStringLiteral(".taken-back");
    QTemporaryDir elsewhere;
    const QStringList pending{elsewhere.filePath(QStringLiteral("gone/taken-back.pending")),
                              elsewhere.filePath(QStringLiteral("taken-back.pending"))};
    m_logs->setTakenBackPending(pending);
    if (!newFile)
        writeVO(*m_logs, filledVO());
    const QStringList before = newFile ? QStringList() : readLines(vo);

    ValOmsResultat moved[2] = {filledVO(), filledVO()};
    moved[0].OmsKvit = 700001;
    moved[1].OmsKvit = 700002;
    moved[1].Mvodyrnr = 1234500679;
    int undone = 0;
    const auto write = [&](const ValOmsResultat &r, Flush flush) {
        m_logs->writeVO(r, xlib::toCp1252(BuildVORecord(r, false)), flush, [&](bool lineStays) {
            undone += lineStays ? 1 : 100;
            return takeBackWorks;
        });
    };
    m_trace->clear();
    write(moved[0], Flush::Deferred);
    if (!atOnce)
        write(moved[1], Flush::Deferred);
    m_disk.failNext(1, EROFS, ".vot");
    m_disk.readOnlyUnder = m_data->path();
    if (atOnce) {
        // Its own loss is dealt with at once; the caller must not take it back again.
        QVERIFY_THROWS_EXCEPTION(RecordUndone, write(moved[1], Flush::Now));
        QCOMPARE(undone, 1);
    }
    QVERIFY(!m_logs->sync().voLost.isEmpty());
    QCOMPARE(undone, 2);
    const QStringList stayed = before + QStringList{BuildVORecord(moved[0], false), BuildVORecord(moved[1], false)};
    QCOMPARE(readLines(vo), stayed);
    const QString trace = m_trace->text();
    const QString outcome = takeBackWorks ? QStringLiteral(": movement taken back")
                                          : QStringLiteral(": the movement stands (taking it back failed)");
    for (const ValOmsResultat &r : moved) {
        const QRegularExpression line(QStringLiteral("-> Fejl: VO record not written \\(animal %1, herd 12345\\): [^\\n]*; "
                                                     "stays in %2%3(\\n|$)")
                                          .arg(qint64(r.Mvodyrnr))
                                          .arg(QRegularExpression::escape(QDir::toNativeSeparators(vo)),
                                               QRegularExpression::escape(outcome)));
        QVERIFY2(trace.contains(line), qPrintable(trace));
    }
    QVERIFY(!QFile::exists(side));
    QCOMPARE(m_logs->takenBack().waiting(), takeBackWorks ? 2 : 0);
    if (takeBackWorks)      // the first pending file's folder is missing: the second holds them
        QCOMPARE(readBytes(pending[1]).count('\t'), 2);

    m_disk.readOnlyUnder.clear();
    if (killed) {
        m_logs = std::make_unique<DayLogs>(m_disk.disk());
        m_logs->setFolder(m_data->path());
        m_logs->setTakenBackPending(pending);
    } else {
        // The next flush that loses nothing notes them.
        writeV(*m_logs, filledV(), false, Flush::Deferred);
        QVERIFY(m_logs->sync().vLost.isEmpty());
    }
    QCOMPARE(m_logs->takenBack().waiting(), 0);
    QVERIFY(!QFile::exists(pending[0]) && !QFile::exists(pending[1]));
    const QSet<QString> noted = takeBackWorks ? QSet<QString>{QStringLiteral("700001;1234500678;12345"),
                                                              QStringLiteral("700002;1234500679;12345")}
                                              : QSet<QString>{};
    QCOMPARE(readTakenBack(vo), noted);
    QCOMPARE(readLines(vo), stayed);
    // Noted once: a pending list written again after a kill adds nothing.
    if (takeBackWorks) {
        m_logs->takenBack().add(vo, "700002;1234500679;12345");
        QCOMPARE(readLines(side).size(), 2);
    }

    // The day list tells them from the movements that stand.
    LogLines lines;
    LoadLogFile(vo, lines);
    QCOMPARE(lines.count(), stayed.size());
    for (qsizetype i = 0; i < lines.count(); ++i)
        QCOMPARE(lines.takenBack(i), takeBackWorks && i >= before.size());
}

// A pending file in a shared folder that others could have written would let them mark real
// movements as taken back: it is not read, and says so; the station's own is.
void TestTranslog::pendingFileOthersMayWriteIsNotRead()
{
    const QString vo = m_data->filePath(QStringLiteral("20260305.vot"));
    writeVO(*m_logs, filledVO());
    QTemporaryDir elsewhere;
    const QString pending = elsewhere.filePath(QStringLiteral("taken-back.pending"));
    QFile file(pending);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("555;1234500678;12345\t" + QFile::encodeName(vo) + '\n');
    file.close();
    QVERIFY(::chmod(QFile::encodeName(pending).constData(), 0666) == 0);
    m_trace->clear();
    m_logs->setTakenBackPending({pending});
    QVERIFY(!QFile::exists(vo + QStringLiteral(".taken-back")));
    QVERIFY2(m_trace->text().contains(QStringLiteral("not read: not a file of this user that only this user may write")),
             qPrintable(m_trace->text()));

    QVERIFY(::chmod(QFile::encodeName(pending).constData(), 0600) == 0);
    m_logs->setTakenBackPending({pending});
    QCOMPARE(readTakenBack(vo), QSet<QString>{QStringLiteral("555;1234500678;12345")});
    QVERIFY(!QFile::exists(pending));
}

QTEST_GUILESS_MAIN(TestTranslog)
#include "tst_translog.moc"
