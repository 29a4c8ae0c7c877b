// A truckload read from scanned lines and from transport documents' files.
#include "check/Load.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using check::Load;
using check::LoadProblem;

namespace {

// "animal/herd@line" per row, space-separated.
QString rowsText(const Load &load)
{
    // Each row prints as "animal/herd@line", followed by its extra fields in brackets joined by
    // '|'. For example, a fifth line "1234500680;12345;9" prints as "1234500680/12345@5[9]".
    QStringList out;
    for (const check::LoadRow &r : load.rows())
        out << QStringLiteral("%1/%2@%3").arg(r.animalText()).arg(r.BesNr).arg(r.line)
                   + (r.extra.isEmpty() ? QString() : QLatin1Char('[') + r.extra.join(u'|') + QLatin1Char(']'));
    return out.join(u' ');
}

QString problemsText(const QList<LoadProblem> &problems)
{
    QStringList out;
    for (const LoadProblem &p : problems)
        out << QString::number(p.line) + QStringLiteral(": ") + p.text;
    return out.join(u'|');
}

} // namespace

// Checks how a truckload is built from file bytes, from scanned lines, and from saved JSON, and
// how its rows are counted, sorted and looked up by animal number.
class TestLoad : public QObject {
    Q_OBJECT
private slots:
    void file_data();
    void file();
    void scan_data();
    void scan();
    void coloursAndOrder();
    void readFile_data();
    void readFile();
    void bigFiles();
    void savedLoad();
};

void TestLoad::file_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("defaultHerd");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("problems");

    QTest::newRow("header, ';', CR LF") << QByteArray("Dyrnummer;Besætning\r\n1234500678;12345\r\n3456700200;34567\r\n")
                                       << 0 << "1234500678/12345@2 3456700200/34567@3" << "";
    QTest::newRow("',', blank lines, quotes, CR alone")
        << QByteArray("1234500678,12345\n\n\"2345600101\",\"23456\"\r\r3456700200,34567,,\n") << 0
        << "1234500678/12345@1 2345600101/23456@3 3456700200/34567@5" << "";
    QTest::newRow("one herd for all, a line's own herd wins")
        << QByteArray("1234500678\nAfl. besætning;12345\n3456700200;34567\n1234500679\n") << 0
        << "1234500678/12345@1 3456700200/34567@3 1234500679/12345@4" << "";
    QTest::newRow("the window's herd when the file gives none") << QByteArray("1234500678\n") << 12345
                                                              << "1234500678/12345@1" << "";
    QTest::newRow("the file's herd line before the window's")
        << QByteArray("Besætning;23456\n2345600101\n") << 12345 << "2345600101/23456@2" << "";
    // In the "herd-serial" form, the serial is padded to five digits: "12345-678" becomes
    // 1234500678.
    QTest::newRow("herd-serial as the two fields") << QByteArray("12345-678;12345\n") << 0
                                                   << "1234500678/12345@1" << "";
    // The byte 0xE6 only reads as 'æ' under Windows-1252, and that is what lets the header be
    // found.
    QTest::newRow("Windows-1252") << QByteArray("Bes\xe6tning;12345\n1234500678\n") << 0
                                  << "1234500678/12345@2" << "";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" "Besætning;12345\n1234500678\n") << 0
                                    << "1234500678/12345@2" << "";
    QTest::newRow("UTF-8 header with BOM") << QByteArray("\xEF\xBB\xBF" "Dyrnr;Besætning\n1234500678;12345\n") << 0
                                           << "1234500678/12345@2" << "";
    QTest::newRow("every bad line with its number")
        << QByteArray("1234500678;12345\nabc;12345\n678;12345\n1234500679;12x\n"
                      "1234500680;12345;9\n1234500681\n1234567890123456;1\n99999-123456;1\n"
                      "3456703150;0\n0000000000;1\n10000000000;1\n9999999999;1\n100000-00000;1\n-1234500678;1\n"
                      "1234500.5;1\n")
        << 0 << "1234500678/12345@1 1234500680/12345@5[9] 9999999999/1@12"
        << "2: 'abc' er ikke et dyrnummer"
           "|3: '678' er for kort til et dyrnummer (besætning og 5 cifre løbenummer)"
           "|4: '12x' er ikke et besætningsnummer"
           "|6: besætningen mangler"
           "|7: '1234567890123456' er for langt til et dyrnummer"
           "|8: '99999-123456' er ikke et dyrnummer"
           "|9: '0' er ikke et besætningsnummer"
           "|10: '0000000000' er ikke et dyrnummer"
           "|11: '10000000000' er for langt til et dyrnummer"
           "|13: '100000-00000' er for langt til et dyrnummer"
           "|14: '-1234500678' er ikke et dyrnummer"
           "|15: '1234500.5' er ikke et dyrnummer";
    // Real exports: more columns, kept; one separator per file; the columns found by name.
    QTest::newRow("tab, Windows-1252, a remark with commas")
        << QByteArray("Dyrnummer\tBes\xe6tning\tBem\xe6rkning\r\n1234500678\t12345\tHalter, venstre bag\r\n"
                      "1234500679\t12345\t\r\n1234500681\t12345\tSkal, til, dyrl\xe6ge\r\n")
        << 0 << "1234500678/12345@2[Bemærkning: Halter, venstre bag] 1234500679/12345@3 "
                "1234500681/12345@4[Bemærkning: Skal, til, dyrlæge]" << "";
    // "CHR" is taken as the herd column and "Dyr" as the animal column. The other columns are kept
    // as "name: value". A quoted field may hold the separator, and a doubled quote becomes one
    // quote.
    QTest::newRow("columns found by the header's names")
        << QByteArray("Vægt;CHR;Dyr;Note\n512;12345;1234500678;\"a; b\"\n498;23456;2345600101;\"sagde \"\"ok\"\"\"\n")
        << 0 << "1234500678/12345@2[Vægt: 512|Note: a; b] 2345600101/23456@3[Vægt: 498|Note: sagde \"ok\"]" << "";
    // The separator is fixed by the first line. A later ';' line is therefore one whole field and
    // fails as an animal number. Without a header, an extra has no name before it.
    QTest::newRow("',' file: the first line's separator, no header")
        << QByteArray("1234500678,12345,\"fed, stor\"\n1234500679;12345\n") << 0
        << "1234500678/12345@1[fed, stor]" << "2: '1234500679;12345' er ikke et dyrnummer";
    QTest::newRow("the herd named first, no animal name")
        << QByteArray("Bes;Nummer\n12345;1234500678\n") << 0 << "1234500678/12345@2" << "";
    // 2147483648 is one more than the largest signed 32-bit value, so the line is refused and
    // nothing is added.
    QTest::newRow("herd beyond 32 bits") << QByteArray("1234500678;2147483648\n") << 0 << ""
                                         << "1: '2147483648' er ikke et besætningsnummer";
    QTest::newRow("a header only on the first line")
        << QByteArray("1234500678;12345\nDyrnummer;Besætning\n") << 0 << "1234500678/12345@1"
        << "2: 'Dyrnummer' er ikke et dyrnummer";
    // A bad first line is not taken for a header. It is reported, and the next line still reads
    // normally.
    QTest::newRow("a typo is no header") << QByteArray("x1234500678\n1234500679;12345\n") << 0
                                         << "1234500679/12345@2" << "1: 'x1234500678' er ikke et dyrnummer";
    QTest::newRow("the herd given twice") << QByteArray("Besætning;12345\nBesætning;23456\n1234500678\n") << 0
                                          << "1234500678/12345@3"
                                          << "2: besætningen er allerede angivet i linje 1";
    // "12345-678" is the same animal as "1234500678". A duplicate in one file is reported with the
    // line of its first appearance.
    QTest::newRow("the same animal twice")
        << QByteArray("1234500678;12345\n1234500679;12345\n12345-678;12345\n") << 0
        << "1234500678/12345@1 1234500679/12345@2" << "3: dyr 1234500678 står også i linje 1";
}

void TestLoad::file()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, defaultHerd);
    QFETCH(QString, rows);
    QFETCH(QString, problems);
    Load load;
    // addFile returns the problems and fills the load with the accepted rows.
    QCOMPARE(problemsText(load.addFile(bytes, defaultHerd)), problems);
    QCOMPARE(rowsText(load), rows);

    // Read a line per turn, as the window reads a big file, the load is the same.
    Load sliced;
    // LoadImport is the stepwise reader. Each call to step(n) goes on with the same bytes and
    // returns true once the whole import is done.
    check::LoadImport import(sliced, bytes, defaultHerd);
    int turns = 0;
    while (!import.step(1))
        ++turns;
    // At one line per step, the test expects exactly two unfinished turns per line before step
    // returns true.
    QCOMPARE(turns, 2 * import.lineCount());
    QCOMPARE(problemsText(import.problems()), problems);
    // problemCount() counts every problem. This row set stays under the kept cap, so the count
    // equals the kept list.
    QCOMPARE(import.problemCount(), import.problems().size());
    QCOMPARE(rowsText(sliced), rows);
}

void TestLoad::scan_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("problems");

    // Surrounding blanks are trimmed. A lone number takes the herd passed to addLine, 12345 here.
    QTest::newRow("scanned numbers take the load's herd")
        << QStringList{QStringLiteral("1234500678"), QStringLiteral(" 3456700200 ")}
        << "1234500678/12345@0 3456700200/12345@0" << "";
    QTest::newRow("a typed herd after the number")
        << QStringList{QStringLiteral("2345600101;23456"), QStringLiteral("3456700200\t34567")}
        << "2345600101/23456@0 3456700200/34567@0" << "";
    // Leading zeros of the serial are accepted as written: "00678" gives the same number as a
    // padded "678".
    QTest::newRow("serial's leading zeros in the two-field form")
        << QStringList{QStringLiteral("12345-00678")} << "1234500678/12345@0" << "";
    // A duplicate scan is named as already in the load, since scans have no line to refer to.
    QTest::newRow("the same animal scanned twice")
        << QStringList{QStringLiteral("1234500678"), QStringLiteral("12345-678")} << "1234500678/12345@0"
        << "0: dyr 1234500678 er allerede i vognlæsset";
    // An empty scan reports the missing number. Three fields are refused with their count.
    QTest::newRow("refused scans")
        << QStringList{QString(), QStringLiteral("12345"), QStringLiteral("1234500678x"), QStringLiteral("-5"),
                       QStringLiteral("1234500678;0"), QStringLiteral("1234500678;12345;x")}
        << ""
        << "0: dyrnummeret mangler|0: '12345' er for kort til et dyrnummer (besætning og 5 cifre løbenummer)"
           "|0: '1234500678x' er ikke et dyrnummer|0: '-5' er ikke et dyrnummer|0: '0' er ikke et besætningsnummer"
           "|0: for mange felter (3); ventet dyrnummer og besætning";
}

void TestLoad::scan()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, rows);
    QFETCH(QString, problems);
    Load load;
    QList<LoadProblem> found;
    for (const QString &line : lines) {
        // An empty problem text means the line was accepted. Only non-empty problems are
        // collected.
        const LoadProblem p = load.addLine(line, 12345);
        if (!p.text.isEmpty())
            found << p;
    }
    QCOMPARE(problemsText(found), problems);
    QCOMPARE(rowsText(load), rows);
}

void TestLoad::coloursAndOrder()
{
    Load load;
    // A too-short number produces one problem and adds no row.
    QVERIFY(load.addFile("1;1\n", 0).size() == 1);     // too short: nothing added
    QCOMPARE(load.addFile("1000001;1\n1000002;2\n1000003;1\n1000004;3\n1000005;2\n", 0).size(), 0);
    // An animal of an earlier file is named as such, not by a line of this one.
    QCOMPARE(problemsText(load.addFile("\n1000003;1\n", 0)), QStringLiteral("2: dyr 1000003 er allerede i vognlæsset"));
    // The third entry is empty, so row 2 stays unvalidated with no colour.
    const char *colours[] = {"GREEN", "RED", "", "YELLOW", "RED"};
    for (int i = 0; i < 5; ++i) {
        if (*colours[i]) {
            load.row(i).state = check::LoadRow::State::Validated;
            load.row(i).validation.FarveKode = QLatin1String(colours[i]);
        }
    }
    QCOMPARE(load.count(QStringLiteral("RED")), 2);
    QCOMPARE(load.count(QStringLiteral("GREEN")), 1);
    // Counting by an empty colour finds the one row without a colour.
    QCOMPARE(load.count(QString()), 1);
    // Each herd appears once, in ascending order, even though herds 1 and 2 each deliver two rows.
    QCOMPARE(load.deliveringHerds(), (QList<qint32>{1, 2, 3}));
    load.sortByColour();
    // The sorted order is RED, then YELLOW, then no colour, then GREEN. Rows of equal colour keep
    // their load order: 1000002 stays before 1000005.
    QCOMPARE(rowsText(load), QStringLiteral("1000002/2@2 1000005/2@5 1000004/3@4 1000003/1@3 1000001/1@1"));
}

void TestLoad::readFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("error");       // a regular expression; empty when read
    // "bytes" is the buffer size expected after readFile: the file's length on success, and 0 on
    // failure.
    QTest::addColumn<int>("bytes");

    QTest::newRow("a small file") << "file:40" << "" << 40;
    // 4194304 bytes is exactly 4 MiB, which is still accepted. One byte more is refused.
    QTest::newRow("exactly the limit") << "file:4194304" << "" << 4194304;
    QTest::newRow("one byte beyond") << "file:4194305" << "for stor til et vognlæs \\(over 4 MiB\\)$" << 0;
    // Without a writer, a blocking open would never return: the test would hang.
    QTest::newRow("a FIFO without a writer") << "fifo" << "ikke en almindelig fil" << 0;
    // A device reports no size; read, it never ends.
    QTest::newRow("/dev/zero") << "/dev/zero" << "^/dev/zero er ikke en almindelig fil" << 0;
    QTest::newRow("a folder") << "dir" << "ikke en almindelig fil" << 0;
    QTest::newRow("missing") << "missing" << "kan ikke læses: No such file" << 0;
}

void TestLoad::readFile()
{
    QFETCH(QString, kind);
    QFETCH(QString, error);
    QFETCH(int, bytes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QString path = dir.filePath(QStringLiteral("load.csv"));
    if (kind.startsWith(QLatin1String("file:"))) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The number after "file:" is the file's length, filled with '7' bytes.
        f.write(QByteArray(kind.mid(5).toInt(), '7'));
    } else if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else if (kind == QLatin1String("dir")) {
        path = dir.path();
    } else if (kind != QLatin1String("missing")) {
        // Any other kind, here "/dev/zero", is used as the path itself.
        path = kind;
    }
    // The buffer starts non-empty, to check that readFile replaces its contents rather than
    // appending and leaves it empty on failure.
    QByteArray read("left over");
    QString said;
    const bool ok = Load::readFile(path, read, said);
    QCOMPARE(ok, error.isEmpty());
    QCOMPARE(read.size(), bytes);
    if (!ok)
        QVERIFY2(said.contains(QRegularExpression(error)), qPrintable(said));
}

void TestLoad::bigFiles()
{
    // A megabyte line of NULs is quoted by its first 80 characters, not whole.
    Load load;
    // The NUL line has no digits, so it becomes one problem. The first line's animal is still
    // added.
    QList<LoadProblem> problems = load.addFile("1234500678;12345\n" + QByteArray(1 << 20, '\0') + "\n", 0);
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().text, QStringLiteral("'") + QString(80, u'?') + QStringLiteral("…' er ikke et dyrnummer"));
    QCOMPARE(load.size(), 1);

    // Many animals: a duplicate found and named by its first line; past the cap each other
    // animal is refused; the problems past the first thousand only counted.
    QByteArray bytes;
    const int animals = int(Load::MaxAnimals) + 1500;
    for (int i = 0; i < animals; ++i)
        bytes += QByteArray::number(1000000000LL + i) + ";7\n";
    bytes.insert(0, "1000000002;7\n");
    Load big;
    check::LoadImport import(big, bytes, 0);
    // A step size of 1 << 30 covers every line, so the import finishes in one call.
    QVERIFY(import.step(1 << 30));
    QCOMPARE(big.size(), Load::MaxAnimals);
    QCOMPARE(import.added(), Load::MaxAnimals);
    // There are 1501 problems: the duplicate plus 1500 lines past the cap. Only MaxKeptProblems of
    // them are kept in the list.
    QCOMPARE(import.problemCount(), 1501);
    problems = import.problems();
    QCOMPARE(problems.size(), check::LoadImport::MaxKeptProblems);
    QCOMPARE(problemsText(problems.mid(0, 2)), QStringLiteral("4: dyr 1000000002 står også i linje 1"
                                                              "|10002: vognlæsset har allerede 10000 dyr, det højeste antal"));
    QCOMPARE(big.indexOf(1000000002), 0);
    // The rows run 1000000002, 1000000000, 1000000001, 1000000003, so 1000000003 sits at index 3.
    QCOMPARE(big.indexOf(1000000003), 3);
    QCOMPARE(big.addLine(QStringLiteral("1000000002;7"), 0).text, QStringLiteral("dyr 1000000002 er allerede i vognlæsset"));
    // At the cap, a new animal is refused even when it is valid.
    QCOMPARE(big.addLine(QStringLiteral("2000000002;7"), 0).text, QStringLiteral("vognlæsset har allerede 10000 dyr, det højeste antal"));
    // The index follows a removed row and a sort.
    big.removeAt(0);
    QCOMPARE(big.indexOf(1000000002), -1);
    QCOMPARE(big.indexOf(1000000003), 2);
    // After the removal the load is one below the cap, so the earlier duplicate is accepted and
    // appended last.
    QVERIFY(big.addLine(QStringLiteral("1000000002;7"), 0).text.isEmpty());
    QCOMPARE(big.indexOf(1000000002), Load::MaxAnimals - 1);
    big.row(5).state = check::LoadRow::State::Validated;
    big.row(5).validation.FarveKode = QStringLiteral("RED");
    // After removeAt(0), row 5 is 1000000006.
    QCOMPARE(big.rows().at(5).animalText(), QStringLiteral("1000000006"));
    big.sortByColour();
    QCOMPARE(big.indexOf(1000000006), 0);
    // RED moves 1000000006 to the front, which pushes 1000000003 from index 2 back to 3.
    QCOMPARE(big.indexOf(1000000003), 3);
}

void TestLoad::savedLoad()
{
    Load load;
    QCOMPARE(load.addFile("1234500678;12345\n1234500679;12345\n1234500681;12345\n2345600101;23456\n", 0).size(), 0);
    check::LoadRow &approved = load.row(0);
    approved.state = check::LoadRow::State::Approved;
    approved.validation.FarveKode = QStringLiteral("GREEN");
    approved.validation.MeddelelsesTekst = QStringLiteral("Dyret kan modtages");
    approved.resultText = QStringLiteral("Godkendt");
    approved.valOms.OmsKvit = 4711;
    approved.intoSlagteri = 90001;
    check::LoadRow &warned = load.row(1);
    warned.state = check::LoadRow::State::Validated;
    warned.validation.FarveKode = QStringLiteral("YELLOW");
    warned.validation.AdvFlag1 = 1;
    warned.validation.AdvTekst1 = QStringLiteral("Dyret er behandlet med medicin; \"tilbageholdelse\" æøå");
    warned.confirmed1 = true;
    warned.validation.Blodproeve = 1;
    load.row(2).state = check::LoadRow::State::Refused;
    load.row(2).resultText = QStringLiteral("Afvist: (7) x");
    // Three of the four rows are unapproved: the validated, refused and untouched ones.
    QCOMPARE(load.unapprovedCount(), 3);
    // The surrounding blanks are trimmed, as the later id check shows.
    load.setId(QStringLiteral(" TD-2026-0117 "));

    Load back;
    QString error;
    QVERIFY2(back.fromJson(load.toJson(), error), qPrintable(error));
    // A load read back from JSON writes the same JSON again.
    QCOMPARE(back.toJson(), load.toJson());
    QCOMPARE(rowsText(back), rowsText(load));
    for (int i = 0; i < 4; ++i) {
        const check::LoadRow &a = load.rows().at(i), &b = back.rows().at(i);
        QCOMPARE(b.state, a.state);
        QCOMPARE(b.colourText(), a.colourText());
        QCOMPARE(b.warningsText(), a.warningsText());
        QCOMPARE(b.bloodText(), a.bloodText());
        QCOMPARE(b.resultText, a.resultText);
        QCOMPARE(b.valOms.OmsKvit, a.valOms.OmsKvit);
        QCOMPARE(b.awaitsConfirmation(), a.awaitsConfirmation());
    }
    QCOMPARE(back.approvable(), load.approvable());
    QCOMPARE(back.indexOf(2345600101), 3);
    QCOMPARE(back.id(), QStringLiteral("TD-2026-0117"));

    // Not a saved load: refused, and the load stays as it was.
    for (const QByteArray &bad : {QByteArray("{\"version\": 1, \"rows\": [{\"animal\": \"x\"}]}"),
                                  QByteArray("{\"version\": 2}"), QByteArray("\0\0\0")}) {
        error.clear();
        QVERIFY(!back.fromJson(bad, error));
        QVERIFY(!error.isEmpty());
        QCOMPARE(back.size(), 4);
    }
    back.clear();
    // clear() empties the id and the rows, and also the number index, so lookups return -1.
    QVERIFY(back.id().isEmpty() && back.size() == 0 && back.indexOf(2345600101) == -1);
}

// The tests run without a GUI, since Load needs no window.
QTEST_GUILESS_MAIN(TestLoad)
#include "tst_load.moc"
