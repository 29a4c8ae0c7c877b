// A truckload read from scanned lines and from transport documents' files.
#include "check/Load.h"

#include <QTest>

using check::Load;
using check::LoadProblem;

namespace {

// "animal/herd@line" per row, space-separated.
QString rowsText(const Load &load)
{
    QStringList out;
    for (const check::LoadRow &r : load.rows())
        out << QStringLiteral("%1/%2@%3").arg(r.animalText()).arg(r.BesNr).arg(r.line);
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

class TestLoad : public QObject {
    Q_OBJECT
private slots:
    void file_data();
    void file();
    void scan_data();
    void scan();
    void coloursAndOrder();
};

void TestLoad::file_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("defaultHerd");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("problems");

    QTest::newRow("header, ';', CR LF") << QByteArray("Dyrnummer;Besætning\r\n1234500678;12345\r\n3456700200;34567\r\n")
                                       << 0 << "1234500678/12345@2 3456700200/34567@3" << "";
    QTest::newRow("',' and tab, blank lines, quotes, CR alone")
        << QByteArray("1234500678,12345\n\n\"2345600101\"\t\"23456\"\r\r3456700200;34567;;\n") << 0
        << "1234500678/12345@1 2345600101/23456@3 3456700200/34567@5" << "";
    QTest::newRow("one herd for all, a line's own herd wins")
        << QByteArray("1234500678\nAfl. besætning;12345\n3456700200;34567\n1234500679\n") << 0
        << "1234500678/12345@1 3456700200/34567@3 1234500679/12345@4" << "";
    QTest::newRow("the window's herd when the file gives none") << QByteArray("1234500678\n") << 12345
                                                              << "1234500678/12345@1" << "";
    QTest::newRow("the file's herd line before the window's")
        << QByteArray("Besætning;23456\n2345600101\n") << 12345 << "2345600101/23456@2" << "";
    QTest::newRow("herd-serial as the two fields") << QByteArray("12345-678;12345\n") << 0
                                                   << "1234500678/12345@1" << "";
    QTest::newRow("Windows-1252") << QByteArray("Bes\xe6tning;12345\n1234500678\n") << 0
                                  << "1234500678/12345@2" << "";
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF" "Besætning;12345\n1234500678\n") << 0
                                    << "1234500678/12345@2" << "";
    QTest::newRow("UTF-8 header with BOM") << QByteArray("\xEF\xBB\xBF" "Dyrnr;Besætning\n1234500678;12345\n") << 0
                                           << "1234500678/12345@2" << "";
    QTest::newRow("every bad line with its number")
        << QByteArray("1234500678;12345\nabc;12345\n678;12345\n1234500679;12x\n"
                      "1234500680;12345;9\n1234500681\n1234567890123456;1\n99999-123456;1\n")
        << 0 << "1234500678/12345@1"
        << "2: 'abc' er ikke et dyrnummer"
           "|3: '678' er for kort til et dyrnummer (besætning og 5 cifre løbenummer)"
           "|4: '12x' er ikke et besætningsnummer"
           "|5: for mange felter (3); ventet dyrnummer og besætning"
           "|6: besætningen mangler"
           "|7: '1234567890123456' er for langt til et dyrnummer"
           "|8: '99999-123456' er ikke et dyrnummer";
    QTest::newRow("herd beyond 32 bits") << QByteArray("1234500678;2147483648\n") << 0 << ""
                                         << "1: '2147483648' er ikke et besætningsnummer";
    QTest::newRow("a header only on the first line")
        << QByteArray("1234500678;12345\nDyrnummer;Besætning\n") << 0 << "1234500678/12345@1"
        << "2: 'Dyrnummer' er ikke et dyrnummer";
    QTest::newRow("a typo is no header") << QByteArray("x1234500678\n1234500679;12345\n") << 0
                                         << "1234500679/12345@2" << "1: 'x1234500678' er ikke et dyrnummer";
    QTest::newRow("the herd given twice") << QByteArray("Besætning;12345\nBesætning;23456\n1234500678\n") << 0
                                          << "1234500678/12345@3"
                                          << "2: besætningen er allerede angivet i linje 1";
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
    QCOMPARE(problemsText(load.addFile(bytes, defaultHerd)), problems);
    QCOMPARE(rowsText(load), rows);
}

void TestLoad::scan_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<QString>("problems");

    QTest::newRow("scanned numbers take the load's herd")
        << QStringList{QStringLiteral("1234500678"), QStringLiteral(" 3456700200 ")}
        << "1234500678/12345@0 3456700200/12345@0" << "";
    QTest::newRow("a typed herd after the number")
        << QStringList{QStringLiteral("2345600101;23456"), QStringLiteral("3456700200\t34567")}
        << "2345600101/23456@0 3456700200/34567@0" << "";
    QTest::newRow("serial's leading zeros in the two-field form")
        << QStringList{QStringLiteral("12345-00678")} << "1234500678/12345@0" << "";
    QTest::newRow("the same animal scanned twice")
        << QStringList{QStringLiteral("1234500678"), QStringLiteral("12345-678")} << "1234500678/12345@0"
        << "0: dyr 1234500678 er allerede i vognlæsset";
    QTest::newRow("refused scans")
        << QStringList{QString(), QStringLiteral("12345"), QStringLiteral("1234500678x"), QStringLiteral("-5")}
        << ""
        << "0: dyrnummeret mangler|0: '12345' er for kort til et dyrnummer (besætning og 5 cifre løbenummer)"
           "|0: '1234500678x' er ikke et dyrnummer|0: '-5' er ikke et dyrnummer";
}

void TestLoad::scan()
{
    QFETCH(QStringList, lines);
    QFETCH(QString, rows);
    QFETCH(QString, problems);
    Load load;
    QList<LoadProblem> found;
    for (const QString &line : lines) {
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
    QVERIFY(load.addFile("1;1\n", 0).size() == 1);     // too short: nothing added
    QCOMPARE(load.addFile("1000001;1\n1000002;2\n1000003;1\n1000004;3\n1000005;2\n", 0).size(), 0);
    // An animal of an earlier file is named as such, not by a line of this one.
    QCOMPARE(problemsText(load.addFile("\n1000003;1\n", 0)), QStringLiteral("2: dyr 1000003 er allerede i vognlæsset"));
    const char *colours[] = {"GREEN", "RED", "", "YELLOW", "RED"};
    for (int i = 0; i < 5; ++i) {
        if (*colours[i]) {
            load.row(i).state = check::LoadRow::State::Validated;
            load.row(i).validation.FarveKode = QLatin1String(colours[i]);
        }
    }
    QCOMPARE(load.count(QStringLiteral("RED")), 2);
    QCOMPARE(load.count(QStringLiteral("GREEN")), 1);
    QCOMPARE(load.count(QString()), 1);
    QCOMPARE(load.deliveringHerds(), (QList<qint32>{1, 2, 3}));
    load.sortByColour();
    QCOMPARE(rowsText(load), QStringLiteral("1000002/2@2 1000005/2@5 1000004/3@4 1000003/1@3 1000001/1@1"));
}

QTEST_GUILESS_MAIN(TestLoad)
#include "tst_load.moc"
