// Reading log files back and the printed day list: splitting, loading, the newest file,
// and the report's PDF read back with pdftotext -bbox.
#include "translog/LogReader.h"
#include "translog/Records.h"
#include "translog/gui/LogPrint.h"
#include "support/StationSandbox.h"
#include "translog/gui/LogReport.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/gui/Dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <utime.h>

using namespace translog;
using xlib::Dialogs;

namespace {

// Points per millimetre. pdftotext -bbox gives coordinates in PDF points (1/72 inch), so dividing
// by 72 / 25.4 ≈ 2.835 turns them into mm; for example, 56.7 pt becomes 20 mm.
constexpr double PtPerMm = 72.0 / 25.4;
// The page's left margin in mm. The expected left edges below are measured from it, so a word at
// 23.7 mm from the page's corner is 3.7 mm from the margin.
constexpr double LeftMarginMm = 20.0;

// A V line of 49 fields (each followed by ';') with the given fields (1-based) set.
QString vLine(const QMap<int, QString> &set, int count = 49, bool finalSemicolon = true)
{
    // Field i goes at list position i - 1, and set.value gives an empty string for every field not
    // in the map. For example, count 3 with {2: "x"} gives "", "x", "", which joins to ";x;" and
    // becomes ";x;;" with the final ';'.
    QStringList fields;
    for (int i = 1; i <= count; ++i)
        fields << set.value(i);
    // Without the final ';' the line ends in its last field's text, as the VO lines built below do
    // with 53 fields.
    return fields.join(QLatin1Char(';')) + (finalSemicolon ? QStringLiteral(";") : QString());
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    // In a void helper, QVERIFY and QCOMPARE only return from the helper on failure. QTest still
    // records the failure, and the calling test goes on.
    QFile f(name);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // write returns the number of bytes written, so a short write fails here. An empty array
    // compares 0 with 0 and passes.
    QCOMPARE(f.write(bytes), bytes.size());
}

QByteArray crlf(const QStringList &lines)
{
    // Each line is encoded as Windows-1252 and ends in CR LF, the form the day files take. An
    // empty list gives an empty array.
    QByteArray out;
    for (const QString &l : lines)
        out += xlib::toCp1252(l) + "\r\n";
    return out;
}

void setMTime(const QString &file, qint64 secs)
{
    // Both the access time and the modification time are set to secs since the epoch; the
    // newest-file search goes by the modification time.
    struct utimbuf t;
    t.actime = time_t(secs);
    t.modtime = time_t(secs);
    // QFile::encodeName gives the local 8-bit bytes of the file name that utime takes; utime
    // returns 0 on success.
    QCOMPARE(utime(QFile::encodeName(file).constData(), &t), 0);
}

// One word of pdftotext -bbox: its page (1-based), left and top in mm from the page's corner.
struct Word {
    // Counted from 1, because the page counter in pdfWords is raised at each page tag before that
    // page's words.
    int page;
    double x;
    double y;
    QString text;
};

QList<Word> pdfWords(const QString &pdf)
{
    // The output file "-" sends pdftotext's HTML to stdout. On a timeout or a non-zero exit the
    // list is empty, which the tests then see as zero pages.
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    QList<Word> words;
    // Either a page's opening tag or a word element, with its xMin, yMin and text captured. The
    // matches come in document order, so each word gets the count of page tags seen before it. The
    // expression is static, so it is compiled once.
    static const QRegularExpression re(
        QStringLiteral("<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>([^<]*)</word>"));
    int page = 0;
    for (auto it = re.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        // A page tag has no captures; its whole match is the literal text.
        if (m.captured(0) == QLatin1String("<page ")) {
            ++page;
            continue;
        }
        QString text = m.captured(3);
        // pdftotext writes these characters as HTML entities; turning them back lets the tests
        // compare the printed text.
        text.replace(QLatin1String("&amp;"), QLatin1String("&"))
            .replace(QLatin1String("&lt;"), QLatin1String("<"))
            .replace(QLatin1String("&gt;"), QLatin1String(">"))
            .replace(QLatin1String("&quot;"), QLatin1String("\""));
        // xMin and yMin are the word's left and top edges in points from the page's top-left
        // corner; dividing by PtPerMm gives mm.
        words.append({page, m.captured(1).toDouble() / PtPerMm, m.captured(2).toDouble() / PtPerMm, text});
    }
    return words;
}

int pageCount(const QList<Word> &words)
{
    // The highest page number any word has. An empty list gives 0, and blank pages after the last
    // page with words are not counted.
    int n = 0;
    for (const Word &w : words)
        n = std::max(n, w.page);
    return n;
}

QList<Word> find(const QList<Word> &words, const QString &text, int page = 0)
{
    // Page 0 means any page. The match is on the whole word, so "fri" does not find "Frilinje".
    QList<Word> found;
    for (const Word &w : words)
        if (w.text == text && (page == 0 || w.page == page))
            found.append(w);
    return found;
}

// "Side n / N" of a page, read from the footer's words; pdftotext joins the number and the
// '/' (1.3 mm apart), so the words are compared without their spacing.
QString sideText(const QList<Word> &words, int page)
{
    // Exactly one "Side" must be on the page. Otherwise a marker text is returned, so the caller's
    // comparison fails and shows it.
    const QList<Word> side = find(words, QStringLiteral("Side"), page);
    if (side.size() != 1)
        return QStringLiteral("no Side");
    // The footer row is the words on the same page whose top is within 1 mm of "Side" and that
    // start at or to the right of it. They are sorted left to right and joined without spaces, so
    // "Side 1 / 2" reads "Side1/2" however pdftotext splits it.
    QList<Word> row;
    for (const Word &w : words)
        if (w.page == page && qAbs(w.y - side[0].y) < 1.0 && w.x >= side[0].x)
            row.append(w);
    std::sort(row.begin(), row.end(), [](const Word &a, const Word &b) { return a.x < b.x; });
    QString t;
    for (const Word &w : row)
        t += w.text;
    return t;
}

} // namespace

// QTest runs each slot in turn, calling init before it and cleanup after it, and repeats a slot
// once per row of its _data function.
class TestLogReport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void splitLogLine_data();
    void splitLogLine();
    void loadLogFile();
    void unreadableFile_data();
    void unreadableFile();
    void newestLogFile_data();
    void newestLogFile();
    void rowMapping_data();
    void rowMapping();

    void pdfOfVFile();
    void pdfOfVOFile();
    void takenBackLinesAreMarked();
    void pageTotalIsCounted_data();
    void pageTotalIsCounted();
    void shortLinesPrint();
    void unreadableFileGivesNoPdf();
    void cancelledPdfLeavesEarlierFile();

    void commandLine_data();
    void commandLine();
    void printWithoutPrinterWritesPdfBesideLog();
    void printWithPrinterOpensPreview();
    void chooseFileProposesNewest();

private:
    QString path(const QString &name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // The default name makes the input a V day file; the tests pass a .vot name for the VO list.
    QList<Word> pdfOf(const QStringList &lines, const QString &name = QStringLiteral("20261213.txt"));

    // A new folder is made for each test in init and removed in cleanup, so each test starts
    // empty.
    std::unique_ptr<QTemporaryDir> m_dir;
    StationSandbox m_sandbox;       // the world of the program the command line test starts
    // The sink itself is owned by the prompt sink set in init. This pointer is only valid between
    // init and cleanup.
    xlib::RecordingSink *m_sink = nullptr;
};

void TestLogReport::initTestCase()
{
    // The fixed clock fixes the footer's print time, so the date and time words ("13.12.2026",
    // "16:45:30") can be compared exactly.
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 13), QTime(16, 45, 30)));
    // A failure in initTestCase stops every test in the class.
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QFAIL("pdftotext (poppler-utils) is needed; scripts/install-deps.sh installs it");
}

void TestLogReport::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // The recording sink keeps every message box shown. setPromptSink takes ownership, so only a
    // raw pointer is kept for reading the boxes.
    auto sink = std::make_unique<xlib::RecordingSink>();
    m_sink = sink.get();
    xlib::setPromptSink(std::move(sink));
}

void TestLogReport::cleanup()
{
    // The sink is removed before the pointer is cleared, so no test reads boxes from a sink that
    // is gone.
    xlib::setPromptSink(nullptr);
    m_sink = nullptr;
    m_dir.reset();
}

QList<Word> TestLogReport::pdfOf(const QStringList &lines, const QString &name)
{
    // The lines are written as a CR LF, Windows-1252 file, rendered to "<name>.out.pdf" and read
    // back as words.
    const QString log = path(name);
    writeFile(log, crlf(lines));
    const QString pdf = path(name + QStringLiteral(".out.pdf"));
    WriteLogReportPdf(log, pdf);
    return pdfWords(pdf);
}

void TestLogReport::splitLogLine_data()
{
    // An empty expected field list means only the count is checked, as for the generated records,
    // whose fields are not spelled out.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("fields");
    QTest::addColumn<int>("count");
    const QStringList none;
    QTest::newRow("empty line") << QString() << none << 0;
    QTest::newRow("one field, no ';'") << QStringLiteral("abc") << QStringList{QStringLiteral("abc")} << 1;
    // A final ';' ends the last field and does not start a new one: "a;b;" has two fields, and so
    // does "a;b".
    QTest::newRow("final ';' adds nothing") << QStringLiteral("a;b;") << QStringList{"a", "b"} << 2;
    QTest::newRow("text after the last ';'") << QStringLiteral("a;b") << QStringList{"a", "b"} << 2;
    QTest::newRow("empty fields kept") << QStringLiteral(";;x;") << QStringList{"", "", "x"} << 3;
    QTest::newRow("lone ';'") << QStringLiteral(";") << QStringList{""} << 1;
    // A blank after the last ';' is text and makes a field of its own.
    QTest::newRow("blank after last ';' is text") << QStringLiteral("a; ") << QStringList{"a", " "} << 2;
    // A record of default values still splits into its 49 fields.
    QTest::newRow("V record") << BuildVRecord(reg::ValideringsResultat{}, RecordMode::Values, false)
                              << QStringList() << 49;
    reg::ValOmsResultat vo;
    vo.PraksisAdr = QStringLiteral("Vej 2");
    QTest::newRow("VO record") << BuildVORecord(vo, false) << QStringList() << 53;
    // With the last field empty the line ends in ';', which by the rule above adds nothing, so the
    // count is one less than with PraksisAdr set.
    QTest::newRow("VO record, empty last field") << BuildVORecord(reg::ValOmsResultat{}, false)
                                                 << QStringList() << 52;
    QTest::newRow("V caption line") << VCaptionLine() << QStringList() << 49;
    QTest::newRow("VO header line") << VOHeaderLine() << QStringList() << 53;
}

void TestLogReport::splitLogLine()
{
    QFETCH(QString, line);
    QFETCH(QStringList, fields);
    QFETCH(int, count);
    // The count is always compared; the fields themselves only when the row lists them.
    const QStringList got = SplitLogLine(line);
    QCOMPARE(got.size(), count);
    if (!fields.isEmpty())
        QCOMPARE(got, fields);
}

void TestLogReport::loadLogFile()
{
    // CR LF and LF mixed, an empty line, Windows-1252 letters, a last line without an end.
    const QByteArray bytes = "20261213;101500;Gr\xe6s;\r\n"
                             "\r\n"
                             "x;\x80 5;\n"
                             "last;line";
    // other.txt holds five lines and is loaded first, so the second load must show that it
    // replaces what was there rather than appending.
    const QString name = path(QStringLiteral("mixed.txt"));
    writeFile(name, bytes);
    LogLines lines;
    writeFile(path(QStringLiteral("other.txt")), "old;\r\nold;\r\nold;\r\nold;\r\nold;\r\n");
    LoadLogFile(path(QStringLiteral("other.txt")), lines);
    QCOMPARE(lines.count(), 5);

    LoadLogFile(name, lines);   // replaces what was loaded
    QCOMPARE(lines.count(), 4);
    // The Windows-1252 bytes come back as the letters given here, and the trailing ';' adds no
    // field.
    QCOMPARE(lines.fields(0), (QStringList{"20261213", "101500", QStringLiteral("Græs")}));
    // The empty line is kept as a line with no fields, so the count is 4, not 3.
    QCOMPARE(lines.fields(1), QStringList());
    QCOMPARE(lines.fields(2), (QStringList{"x", QStringLiteral("€ 5")}));
    // The last line counts even without a line end.
    QCOMPARE(lines.fields(3), (QStringList{"last", "line"}));

    ClearLogLines(lines);
    QCOMPARE(lines.count(), 0);

    // An empty file loads as zero lines.
    writeFile(name, QByteArray());
    LoadLogFile(name, lines);
    QCOMPARE(lines.count(), 0);
}

void TestLogReport::unreadableFile_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("missing") << QStringLiteral("nowhere/20261213.txt");
    QTest::newRow("a folder") << QStringLiteral("folder.txt");
}

void TestLogReport::unreadableFile()
{
    QFETCH(QString, name);
    // The folder is made for every row. The "a folder" row then opens a directory, and the
    // "missing" row names a file in a folder that does not exist.
    QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt"));
    const QString good = path(QStringLiteral("good.txt"));
    writeFile(good, "a;\r\n");
    LogLines lines;
    // A good file is loaded first, so the check at the end shows that a failed load clears the
    // lines rather than keeping the old ones.
    LoadLogFile(good, lines);
    try {
        LoadLogFile(path(name), lines);
        QFAIL("no IoError");
    } catch (const xlib::IoError &e) {
        // The message starts with "Cannot " and names the file with native separators.
        QVERIFY2(e.text().startsWith(QStringLiteral("Cannot ")), qPrintable(e.text()));
        QVERIFY2(e.text().contains(QDir::toNativeSeparators(path(name))), qPrintable(e.text()));
    }
    QCOMPARE(lines.count(), 0);
}

void TestLogReport::newestLogFile_data()
{
    // Files as "name@seconds" (seconds after a fixed even instant); "name/" is a folder.
    QTest::addColumn<QStringList>("files");
    // When set, the folder is passed with a trailing '/'; the result must be the same path either
    // way.
    QTest::addColumn<bool>("withSeparator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("latest wins") << QStringList{"20261211.txt@0", "20261213.txt@100", "20261212.txt@50"}
                                 << true << "20261213.txt";
    // These rows show that modification times are compared in two-second steps. Times 0 and 1 tie
    // and the first name in order wins; times 1 and 2 differ, so b.txt is newer.
    QTest::newRow("same two seconds: first by name") << QStringList{"b.txt@0", "a.txt@1"} << true << "a.txt";
    QTest::newRow("same two seconds, other order") << QStringList{"a.txt@0", "b.txt@1"} << true << "a.txt";
    QTest::newRow("next two seconds is newer") << QStringList{"a.txt@1", "b.txt@2"} << true << "b.txt";
    // Only .txt files count, in any case; .vot files and folders never do.
    QTest::newRow("VO files never count") << QStringList{"20261212.txt@0", "20261213.vot@100"} << true
                                          << "20261212.txt";
    QTest::newRow("only VO files") << QStringList{"20261213.vot@0"} << true << "";
    QTest::newRow("folders never count") << QStringList{"a.txt@0", "z.txt/@100"} << true << "a.txt";
    QTest::newRow("upper-case extension") << QStringList{"a.txt@0", "B.TXT@10"} << true << "B.TXT";
    QTest::newRow("folder without separator") << QStringList{"a.txt@0", "c.txt@10"} << false << "c.txt";
    // An empty folder, like one holding only VO files, gives an empty QString.
    QTest::newRow("empty folder") << QStringList{} << false << "";
}

void TestLogReport::newestLogFile()
{
    QFETCH(QStringList, files);
    QFETCH(bool, withSeparator);
    QFETCH(QString, expected);
    const QString folder = path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    // base is even, so base + 0 and base + 1 share base / 2 = 882810000 two-second steps, and base
    // + 2 starts the next one.
    const qint64 base = 1765620000;   // even
    for (const QString &f : files) {
        // The text before '@' is the entry's name, and the text after it is the offset in seconds
        // added to base.
        const QString name = f.section(QLatin1Char('@'), 0, 0);
        const qint64 at = base + f.section(QLatin1Char('@'), 1).toLongLong();
        const QString full = folder + QLatin1Char('/') + name;
        if (name.endsWith(QLatin1Char('/')))
            QVERIFY(QDir().mkpath(full));
        else
            writeFile(full, "x;\r\n");
        // For a folder the trailing '/' is cut off, so utime gets the directory's own path.
        setMTime(full.endsWith(QLatin1Char('/')) ? full.chopped(1) : full, at);
    }
    const QString got = FindNewestLogFile(withSeparator ? folder + QLatin1Char('/') : folder);
    // An empty expected value means the null QString; otherwise the full path is joined with a
    // single '/', also when the folder was given with one.
    QCOMPARE(got, expected.isEmpty() ? QString() : folder + QLatin1Char('/') + expected);
}

void TestLogReport::rowMapping_data()
{
    // cells[5] is the printed sex and cells[4] the supplier. The note joins field 13 and, when it
    // is not empty, field 27 with a newline.
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("sex");
    QTest::addColumn<QString>("note");
    QTest::addColumn<QString>("supplier");
    // Field 17 holds the sex code: "1" prints "Han", "2" prints "Hun", and any other code prints
    // nothing. Field 20 is the supplier.
    QTest::newRow("male") << vLine({{17, "1"}, {13, "OK"}, {20, "777"}}) << "Han" << "OK" << "777";
    QTest::newRow("female") << vLine({{17, "2"}}) << "Hun" << "" << "";
    QTest::newRow("sex 3 prints none") << vLine({{17, "3"}}) << "" << "" << "";
    QTest::newRow("free text second note line") << vLine({{13, "Meddelelse"}, {27, "fri tekst"}}) << ""
                                                << "Meddelelse\nfri tekst" << "";
    QTest::newRow("empty free text, one note line") << vLine({{13, "Meddelelse"}}) << ""
                                                    << "Meddelelse" << "";
    QTest::newRow("VO line") << vLine({{17, "1"}, {13, "N"}, {27, "F"}}, 53, false) << "Han" << "N\nF" << "";
    // A line of 26 fields has no field 27, so its note is a single line.
    QTest::newRow("26 fields, no free text") << vLine({{13, "N"}}, 26) << "" << "N" << "";
    // A line of one field maps to empty cells and an empty note, with no failure.
    QTest::newRow("short line") << QStringLiteral("hello") << "" << "" << "";
}

void TestLogReport::rowMapping()
{
    QFETCH(QString, line);
    QFETCH(QString, sex);
    QFETCH(QString, note);
    QFETCH(QString, supplier);
    const TqrLogReport::Row row = TqrLogReport::rowOf(SplitLogLine(line));
    QCOMPARE(row.cells[5], sex);
    QCOMPARE(row.note, note);
    QCOMPARE(row.cells[4], supplier);
}

void TestLogReport::pdfOfVFile()
{
    QStringList lines;
    lines << VCaptionLine();   // a header line prints as a row like any other
    // Fourteen data rows plus the caption row make 15 rows, two pages at 11 rows a page. Row i has
    // the time "10" followed by i in four digits, so row 0 is "100000", and the animal number
    // "12345" followed by i in five digits, so row 0 is "1234500000". Row 0 is male, row 1 female,
    // the rest "3", and only row 2 has a second note line.
    for (int i = 0; i < 14; ++i)
        lines << vLine({{1, "20261213"}, {2, QStringLiteral("10%1").arg(i, 4, 10, QLatin1Char('0'))},
                        {3, QStringLiteral("12345%1").arg(i, 5, 10, QLatin1Char('0'))}, {4, "12345"},
                        {20, "90001"}, {17, i == 0 ? "1" : i == 1 ? "2" : "3"}, {6, "20240131"},
                        {7, "Gul"}, {12, "TD"}, {11, "TB"}, {14, "S"},
                        {13, QStringLiteral("Note%1").arg(i)}, {27, i == 2 ? "Frilinje" : ""}});
    const QList<Word> words = pdfOf(lines);
    const int pages = pageCount(words);
    QCOMPARE(pages, 2);

    // Headers and footer on every page; the counted total.
    const QStringList captions{"Dato", "Tid", "MVO-dyrnr", "Indb.", "bes.", "Leve-", QStringLiteral("randør"),
                               QStringLiteral("Køn"), "Fødsels-", "dato", QStringLiteral("Mærke"), "farve",
                               "Tilsyn", "dyr", "Afvist/", "Slagtes"};
    for (int page = 1; page <= pages; ++page) {
        for (const QString &c : captions)
            QVERIFY2(!find(words, c, page).isEmpty(), qPrintable(c + QStringLiteral(" on page ") + QString::number(page)));
        // The footer appears once on each page, with the fixed clock's date and time.
        QCOMPARE(find(words, QStringLiteral("Udskrevet"), page).size(), 1);
        QCOMPARE(find(words, QStringLiteral("13.12.2026"), page).size(), 1);
        QCOMPARE(find(words, QStringLiteral("16:45:30"), page).size(), 1);
        QCOMPARE(sideText(words, page), QStringLiteral("Side%1/%2").arg(page).arg(pages));
    }

    // The column headers' and the values' left edges (mm from the margin).
    const QList<QPair<QString, double>> edges{
        {"Dato", 3.7}, {"Tid", 29.9}, {"MVO-dyrnr", 48.2}, {"Indb.", 82.0}, {"Leve-", 106.4},
        {QStringLiteral("Køn"), 127.0}, {"Fødsels-", 145.0}, {QStringLiteral("Mærke"), 170.9},
        {"Afvist/", 232.8}, {"20261213", 3.7}, {"100000", 29.9}, {"1234500000", 48.2}, {"90001", 106.4},
        {"Han", 127.0}, {"20240131", 145.0}, {"Gul", 170.9}, {"TD", 189.4}, {"TB", 210.6},
        {"Note0", 3.7}, {"Udskrevet", 3.7}, {"13.12.2026", 32.8}, {"Side", 202.7}, {"2", 230.7}};
    for (const auto &[text, left] : edges) {
        const QList<Word> w = find(words, text, 1);
        QVERIFY2(!w.isEmpty(), qPrintable(text));
        QVERIFY2(qAbs(w[0].x - LeftMarginMm - left) <= 1.0,
                 qPrintable(QStringLiteral("%1 at %2 mm, expected %3").arg(text).arg(w[0].x - LeftMarginMm).arg(left)));
    }
    // "Tilsyn" heads two columns, the ones at TD's and TB's edges. Their order in the word list is
    // not fixed, so min and max are taken.
    const QList<Word> tilsyn = find(words, QStringLiteral("Tilsyn"), 1);
    QCOMPARE(tilsyn.size(), 2);
    QVERIFY(qAbs(std::min(tilsyn[0].x, tilsyn[1].x) - LeftMarginMm - 189.4) <= 1.0);
    QVERIFY(qAbs(std::max(tilsyn[0].x, tilsyn[1].x) - LeftMarginMm - 210.6) <= 1.0);

    // Sex: one "Han", one "Hun" (plus the caption row's raw field), nothing for "3".
    QCOMPARE(find(words, QStringLiteral("Han")).size(), 1);
    QCOMPARE(find(words, QStringLiteral("Hun")).size(), 1);
    // Sex code "3" prints nothing, and no other cell is exactly "3", so the word never appears.
    QCOMPARE(find(words, QStringLiteral("3")).size(), 0);

    // The second note line sits under the first, at the note's edge.
    const QList<Word> note = find(words, QStringLiteral("Note2"));
    const QList<Word> second = find(words, QStringLiteral("Frilinje"));
    QCOMPARE(second.size(), 1);
    QCOMPARE(second[0].page, note[0].page);
    // The second note line lies 3 to 7 mm below the first and starts within 0.2 mm of the first's
    // left edge.
    QVERIFY(second[0].y > note[0].y + 3.0 && second[0].y < note[0].y + 7.0);
    QVERIFY(qAbs(second[0].x - note[0].x) < 0.2);
    // The note starts 5.3 mm below its row's values.
    const QList<Word> value = find(words, QStringLiteral("1234500002"));
    QVERIFY2(qAbs(note[0].y - value[0].y - 5.3) < 0.5, qPrintable(QString::number(note[0].y - value[0].y)));
}

void TestLogReport::pdfOfVOFile()
{
    QStringList lines;
    // Three VO lines of 53 fields without a final ';'. The "x" in field 50 is expected nowhere in
    // the list, and "fri" from field 27 on every row.
    for (int i = 0; i < 3; ++i)
        lines << vLine({{1, "20261213"}, {3, QStringLiteral("555%1").arg(i)}, {17, "2"}, {20, "90002"},
                        {13, "VO note"}, {27, "VO fri"}, {50, "x"}}, 53, false);
    const QList<Word> words = pdfOf(lines, QStringLiteral("20261213.vot"));
    QCOMPARE(pageCount(words), 1);
    QCOMPARE(find(words, QStringLiteral("Hun")).size(), 3);
    QCOMPARE(find(words, QStringLiteral("90002")).size(), 3);
    QCOMPARE(find(words, QStringLiteral("fri")).size(), 3);
    QCOMPARE(find(words, QStringLiteral("x")).size(), 0);
    const QList<Word> animal = find(words, QStringLiteral("5551"));
    QCOMPARE(animal.size(), 1);
    // The animal number column is at the same edge as in the V list.
    QVERIFY(qAbs(animal[0].x - LeftMarginMm - 48.2) <= 1.0);
    QCOMPARE(sideText(words, 1), QStringLiteral("Side1/1"));
}

// Lines noted in the side file as movements taken back say so in their note; a line that
// matches only in part (same receipt, another herd) is a movement like any other.
void TestLogReport::takenBackLinesAreMarked()
{
    // The three lines carry receipts 700000 to 700002 in field 32, animals 5550 to 5552 and herd
    // 12345.
    QStringList lines;
    for (int i = 0; i < 3; ++i)
        lines << vLine({{1, "20261213"}, {3, QStringLiteral("555%1").arg(i)}, {4, "12345"}, {13, "Dyret kan modtages"},
                        {32, QStringLiteral("70000%1").arg(i)}}, 53, false);
    // The side file is named after the log with ".taken-back" and holds receipt;animal;herd lines.
    // Only 700001;5551;12345 matches a line in every field; 700002 has another herd, so exactly
    // one TAGET is expected.
    writeFile(path(QStringLiteral("20261213.vot.taken-back")), "700001;5551;12345\r\n700002;5552;23456\r\n");
    const QList<Word> words = pdfOf(lines, QStringLiteral("20261213.vot"));
    const QList<Word> mark = find(words, QStringLiteral("TAGET"));
    QCOMPARE(mark.size(), 1);
    QCOMPARE(find(words, QStringLiteral("700001")).size(), 1);
    const QList<Word> animal = find(words, QStringLiteral("5551"));
    QCOMPARE(animal.size(), 1);
    // In its row's note, above the register's message.
    QVERIFY(mark[0].y > animal[0].y && mark[0].y - animal[0].y < 8.0);
    // The mark starts at the report's NoteLeft edge, measured from the margin like the column
    // edges.
    QVERIFY(qAbs(mark[0].x - LeftMarginMm - TqrLogReport::NoteLeft) <= 1.0);
    const QList<Word> message = find(words, QStringLiteral("modtages"));
    QCOMPARE(message.size(), 3);
    // In the second row, the register's message is printed below the mark.
    QVERIFY(message[1].y > mark[0].y);
}

void TestLogReport::pageTotalIsCounted_data()
{
    // The old formula, ceil((n - 1) / 10), gave 0 for one line and 1 for 11 lines.
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("noteLines");
    QTest::addColumn<int>("pages");
    // Eleven one-line rows fit on page one, and the twelfth starts page two.
    QTest::newRow("empty file: one page") << 0 << 1 << 1;
    QTest::newRow("one line") << 1 << 1 << 1;
    QTest::newRow("11 lines fill page one") << 11 << 1 << 1;
    QTest::newRow("12 lines") << 12 << 1 << 2;
    QTest::newRow("23 lines") << 23 << 1 << 3;
    // Notes wrapping to about four lines make 11 rows too tall for one page.
    QTest::newRow("wrapped notes grow rows") << 11 << 4 << 2;
    // A note of about 300 lines is cut at the footer instead of pushing the page count up with it.
    QTest::newRow("a note taller than a page is cut at the footer") << 2 << 300 << 2;
}

void TestLogReport::pageTotalIsCounted()
{
    QFETCH(int, lines);
    QFETCH(int, noteLines);
    QFETCH(int, pages);
    // A note of several wrapped lines: words to fill about noteLines lines of the row.
    QString note = QStringLiteral("kort");
    // Each "ord " is four characters. For example, noteLines 4 repeats it 100 times, 400
    // characters, which wraps to about four lines.
    if (noteLines > 1)
        note = QStringLiteral("ord ").repeated(noteLines * 25);
    QStringList text;
    for (int i = 0; i < lines; ++i)
        text << vLine({{3, QStringLiteral("R%1").arg(i)}, {13, note}});
    const QList<Word> words = pdfOf(text);
    QCOMPARE(pageCount(words), pages);
    for (int page = 1; page <= pages; ++page) {
        QCOMPARE(sideText(words, page), QStringLiteral("Side%1/%2").arg(page).arg(pages));
        QCOMPARE(find(words, QStringLiteral("MVO-dyrnr"), page).size(), 1);
    }
    for (int i = 0; i < lines; ++i)
        QCOMPARE(find(words, QStringLiteral("R%1").arg(i)).size(), 1);
    // Nothing of the rows reaches into the footer (it starts 10 + 5.3 mm above the page's end).
    for (const Word &w : words)
        QVERIFY2(w.y < 210.0 - 15.3 || w.text != QLatin1String("ord"), qPrintable(QString::number(w.y)));
}

void TestLogReport::shortLinesPrint()
{
    // An empty line, a line without ';', a three-field line and a V line. All of them print, on
    // one page.
    const QList<Word> words = pdfOf({QString(), QStringLiteral("ikke en logfil"), QStringLiteral("a;b;c"),
                                     vLine({{3, "1234500678"}})});
    QCOMPARE(pageCount(words), 1);
    QCOMPARE(find(words, QStringLiteral("1234500678")).size(), 1);
    QCOMPARE(find(words, QStringLiteral("c")).size(), 1);   // what a short line has, it shows
    QCOMPARE(sideText(words, 1), QStringLiteral("Side1/1"));
}

void TestLogReport::unreadableFileGivesNoPdf()
{
    const QString pdf = path(QStringLiteral("out.pdf"));
    // A missing log throws IoError before any PDF is written.
    QVERIFY_THROWS_EXCEPTION(xlib::IoError, WriteLogReportPdf(path(QStringLiteral("missing.txt")), pdf));
    QVERIFY(!QFile::exists(pdf));

    // The operator's path: the error box, no PDF beside the log, nothing opened.
    QDir(m_dir->path()).mkdir(QStringLiteral("20261213.txt"));
    LogLines lines;
    QVERIFY_THROWS_EXCEPTION(xlib::IoError, LoadLogFile(path(QStringLiteral("20261213.txt")), lines));
    QVERIFY(!QFile::exists(path(QStringLiteral("20261213.pdf"))));
}

void TestLogReport::cancelledPdfLeavesEarlierFile()
{
    QStringList text;
    // Forty rows at 11 a page make four pages, the total the callback is given.
    for (int i = 0; i < 40; ++i)
        text << vLine({{3, QStringLiteral("R%1").arg(i)}});
    writeFile(path(QStringLiteral("day.txt")), crlf(text));
    const QString pdf = path(QStringLiteral("day.pdf"));
    writeFile(pdf, "earlier");
    LogLines lines;
    LoadLogFile(path(QStringLiteral("day.txt")), lines);
    TqrLogReport report(lines, QDateTime::currentDateTime());
    QList<int> seen;
    // The callback gets the page being written and the page total; returning false stops the
    // write. It answers true for page 1 and false for page 2, so it is called twice, giving {1, 4,
    // 2, 4}.
    const auto outcome = report::writePdf(report, pdf, [&](int page, int pageCount) {
        seen << page << pageCount;
        return page < 2;
    });
    QCOMPARE(int(outcome), int(report::Outcome::Cancelled));
    QCOMPARE(seen, (QList<int>{1, 4, 2, 4}));
    // The file that was there before is unchanged after the cancel.
    QFile f(pdf);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("earlier"));
}

void TestLogReport::commandLine_data()
{
    // A log name that starts with '/' is used as it is. The --pdf value and the expected PDF are
    // relative to the test folder, and %1 in the error text stands for the log's full path.
    QTest::addColumn<QString>("log");
    QTest::addColumn<QString>("pdfOption");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");     // on stderr; %1 is the log file
    QTest::newRow("beside the log") << "20261213.txt" << "" << "20261213.pdf" << 0 << "";
    QTest::newRow("VO file, --pdf") << "20261213.vot" << "out/list.pdf" << "out/list.pdf" << 0 << "";
    QTest::newRow("unreadable") << "missing.txt" << "" << "missing.pdf" << 1 << "Cannot open file \"%1\"";
    // Never read: one would wait for ever, the other never end.
    QTest::newRow("FIFO") << "fifo.txt" << "" << "fifo.pdf" << 1 << "Cannot print \"%1\": it is not a regular file";
    QTest::newRow("device") << "/dev/zero" << "" << "/dev/zero.pdf" << 1 << "it is not a regular file";
    // The file is 129 MiB, one MiB over the program's limit.
    QTest::newRow("larger than a day list") << "huge.txt" << "" << "huge.pdf" << 1 << "it holds 129 MiB, more than the 128 MiB";
    // The day file is kept.
    QTest::newRow("PDF over the log") << "20261213.txt" << "20261213.txt" << "20261213.txt" << 1
                                      << "it is the log file itself";
}

void TestLogReport::commandLine()
{
#ifndef TYRMO_KONTROL_BIN
    // TYRMO_KONTROL_BIN is the path of the station program given at build time; without it this
    // test is skipped.
    QSKIP("built without the station program");
#else
    QFETCH(QString, log);
    QFETCH(QString, pdfOption);
    QFETCH(QString, pdf);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    // The day file is written for every row and its bytes are kept, so a failing row can be shown
    // to leave it as it was.
    writeFile(path(QStringLiteral("20261213.txt")), crlf({vLine({{3, "1234500678"}, {17, "1"}})}));
    const auto readBytes = [](const QString &name) {
        QFile f(name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Absolute names such as /dev/zero are used as they are; other names are taken in the test
    // folder.
    const auto at = [&](const QString &name) { return name.startsWith(QLatin1Char('/')) ? name : path(name); };
    const QByteArray dayFile = readBytes(path(QStringLiteral("20261213.txt")));
    // An existing FIFO is accepted.
    QVERIFY(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.txt"))).constData(), 0600) == 0 || errno == EEXIST);
    {
        QFile huge(path(QStringLiteral("huge.txt")));     // sparse: no disk used
        // 129 shifted left by 20 is 135266304 bytes, that is 129 MiB.
        QVERIFY(huge.open(QIODevice::WriteOnly) && huge.resize(qint64(129) << 20));
    }
    writeFile(path(QStringLiteral("20261213.vot")), crlf({vLine({{3, "1234500679"}, {17, "2"}}, 53, false)}));
    QDir(m_dir->path()).mkdir(QStringLiteral("out"));
    // The program is run as "--print-log <log>", with "--pdf <path>" added when the row gives one.
    QStringList args{QStringLiteral("--print-log"), at(log)};
    if (!pdfOption.isEmpty())
        args << QStringLiteral("--pdf") << path(pdfOption);
    // Without a display, as from cron.
    QProcessEnvironment env = m_sandbox.environment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TYRMO_KONTROL_BIN), args);
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(p.exitCode() == exitCode, qPrintable(err));
    if (exitCode == 0) {
        // On success the program prints the PDF's path on stdout.
        QCOMPARE(QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed(), path(pdf));
        QCOMPARE(err, QString());   // nothing for cron to mail
        // Like the day files (0640 less the umask): others may not read it, the group not write it.
        const QFileDevice::Permissions mode = QFile::permissions(path(pdf));
        QVERIFY(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        QVERIFY(!(mode & (QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                          | QFileDevice::WriteOther | QFileDevice::ExeOther)));
        // The PDF must hold the line's sex: "Hun" for the VO file (code 2), "Han" for the V file
        // (code 1).
        QCOMPARE(find(pdfWords(path(pdf)), log.endsWith(QLatin1String(".vot")) ? QStringLiteral("Hun")
                                                                               : QStringLiteral("Han")).size(), 1);
    } else {
        QVERIFY2(err.contains(error.arg(at(log))), qPrintable(err));
        // On failure no PDF exists. The exception is the row where the PDF is the log itself;
        // there the log's bytes are checked on the next line.
        QVERIFY(pdf == log || !QFile::exists(at(pdf)));
        QCOMPARE(readBytes(path(QStringLiteral("20261213.txt"))), dayFile);
    }
#endif
}

void TestLogReport::printWithoutPrinterWritesPdfBesideLog()
{
    const QString log = path(QStringLiteral("20261213.txt"));
    writeFile(log, crlf({vLine({{3, "1234500678"}, {17, "1"}})}));
    QStringList opened;
    // The dialog hooks are saved and restored after the call, so no real printer check or document
    // viewer is used.
    const auto hasPrinter = Dialogs::hasPrinter;
    const auto openDocument = Dialogs::openDocument;
    Dialogs::hasPrinter = [] { return false; };
    Dialogs::openDocument = [&](const QString &f) { opened << f; };
    LogLines lines;
    LoadLogFile(log, lines);
    // With no printer, the list is written as a PDF beside the log, that PDF is opened, and one
    // information box names it.
    PrintLogReport(nullptr, lines, log);
    Dialogs::hasPrinter = hasPrinter;
    Dialogs::openDocument = openDocument;

    const QString pdf = path(QStringLiteral("20261213.pdf"));
    QCOMPARE(opened, QStringList{pdf});
    QCOMPARE(m_sink->boxes.size(), 1);
    QCOMPARE(m_sink->boxes[0].kind, QChar('i'));
    QCOMPARE(m_sink->boxes[0].text, QStringLiteral("Der er ingen printer. Listen er gemt som ") + pdf);
    const QList<Word> words = pdfWords(pdf);
    QCOMPARE(find(words, QStringLiteral("Han")).size(), 1);

    // A .txt name, in any case, has its extension replaced by .pdf; a .vot name keeps its
    // extension and gets .pdf added.
    QCOMPARE(pdfFileFor(path(QStringLiteral("20261213.vot"))), path(QStringLiteral("20261213.vot.pdf")));
    QCOMPARE(pdfFileFor(path(QStringLiteral("20261213.TXT"))), path(QStringLiteral("20261213.pdf")));
}

void TestLogReport::printWithPrinterOpensPreview()
{
    const QString log = path(QStringLiteral("20261213.txt"));
    writeFile(log, crlf({vLine({{3, "1234500678"}})}));
    const auto hasPrinter = Dialogs::hasPrinter;
    const auto printPreview = Dialogs::printPreview;
    QString shown;
    Dialogs::hasPrinter = [] { return true; };
    // The fake preview records the dialog's object name and returns 0 without showing anything. No
    // PDF and no box are expected then.
    Dialogs::printPreview = [&](QDialog &d) { shown = d.objectName(); return 0; };
    LogLines lines;
    LoadLogFile(log, lines);
    PrintLogReport(nullptr, lines, log);
    Dialogs::hasPrinter = hasPrinter;
    Dialogs::printPreview = printPreview;
    QCOMPARE(shown, QStringLiteral("dlgPrintPreview"));
    QVERIFY(!QFile::exists(path(QStringLiteral("20261213.pdf"))));
    QVERIFY(m_sink->boxes.isEmpty());
}

void TestLogReport::chooseFileProposesNewest()
{
    const QString folder = path(QStringLiteral("data"));
    QVERIFY(QDir().mkpath(folder));
    // The .vot file is the newest, but VO files never count, so 20261213.txt is proposed, by name
    // alone.
    writeFile(folder + QStringLiteral("/20261212.txt"), "a;\r\n");
    writeFile(folder + QStringLiteral("/20261213.txt"), "a;\r\n");
    writeFile(folder + QStringLiteral("/20261214.vot"), "a;\r\n");
    setMTime(folder + QStringLiteral("/20261212.txt"), 1765620000);
    setMTime(folder + QStringLiteral("/20261213.txt"), 1765620100);
    setMTime(folder + QStringLiteral("/20261214.vot"), 1765620200);
    const auto openFile = Dialogs::openFile;
    QStringList asked;
    Dialogs::openFile = [&](QWidget *, const QString &title, const QString &dir, const QString &proposed,
                            const QString &filter) {
        asked << title << dir << proposed << filter;
        // An empty answer stands for a cancelled dialog, so ChooseLogFileToPrint returns an empty
        // path.
        return QString();
    };
    const QString chosen = ChooseLogFileToPrint(nullptr, folder);
    Dialogs::openFile = openFile;
    QCOMPARE(chosen, QString());
    // The dialog is given its title, the folder, the proposed file name and the filter.
    QCOMPARE(asked, (QStringList{"Udskriv", folder, "20261213.txt",
                                 "Tekst filer(*.vot,*.txt) (*.VOT *.TXT *.vot *.txt)"}));
}

int main(int argc, char **argv)
{
    // A QApplication, not a core application, since the dialogs used by the tests are widgets.
    QApplication app(argc, argv);
    TestLogReport t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_logreport.moc"
