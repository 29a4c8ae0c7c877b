// The load window driven by the keyboard offscreen on a demo register: what it writes to the
// day files is what the main window's single checks write, and its printed list reads back.
#include "netservice/ServiceContext.h"
#include "netservice/TcpIpForm.h"
#include "support/FreePorts.h"
#include "oracle/AccessConf.h"
#include "oracle/embedded/Register.h"
#include "register/RegisterServices.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "station/gui/VognlaesF.h"
#include "translog/gui/LogPrint.h"
#include "xlib/Clock.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/Dialogs.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QHeaderView>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpSocket>
#include "support/WindowFixture.h"

#include <QTest>

using station::Station;

namespace {

QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

} // namespace

class TestVognlaes : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keyboardRunWritesWhatSingleChecksWrite();
    void fileProblemsAndStop();
    void printedLoad();
    void fileThatWouldFreeze();
    void scansDuringTheRun();
    void nothingDroppedWithoutQuestion();
    void newLoad();
    void realExport();
    void whatTheOperatorSees();

private:
    // vPort: 0 for no listeners, else the V port the station serves.
    void makeWindows(quint16 vPort = 0);
    TVognlaesF *openLoadWindow();
    void single(qint64 animal, const QString &herd, void (TMainF::*action)(), bool tick = false);
};

void TestVognlaes::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    enterSandbox();
    // One instant for both runs, so their records can be compared whole.
    xlib::Clock::setFixed(QDateTime(QDate(2026, 3, 2), QTime(9, 15, 0)));
}

void TestVognlaes::init()
{
    freshWorld();
}

void TestVognlaes::cleanup()
{
    closeWindow();
}

void TestVognlaes::makeWindows(quint16 vPort)
{
    QMap<QString, int> settings{{station::setting::Slagtebesnr, 90001}};
    if (vPort) {
        const QList<quint16> others = freePorts(2, QHostAddress(QHostAddress::AnyIPv4));
        settings.insert(netservice::ServerVportName, vPort);
        settings.insert(netservice::ServerOportName, others[0]);
        settings.insert(netservice::ServerVOportName, others[1]);
    }
    QVERIFY(openWindow(settings, vPort != 0));
    m_station->LogFromToClient = true;
}

TVognlaesF *TestVognlaes::openLoadWindow()
{
    m_w->show();
    if (!QTest::qWaitForWindowActive(m_w.get()))
        return nullptr;
    QTest::keyClick(m_w.get(), Qt::Key_L, Qt::ControlModifier);
    TVognlaesF *load = m_w->VognlaesF;
    // The widgets' active window follows the platform's focus window one event later.
    if (!load || !QTest::qWaitFor([load] { return load->isActiveWindow(); }))
        return nullptr;
    return load;
}

// One check in the main window: the animal typed, the warning box ticked when asked.
void TestVognlaes::single(qint64 animal, const QString &herd, void (TMainF::*action)(), bool tick)
{
    if (tick) {
        m_w->CheckBox1->setChecked(true);
    } else {
        m_w->neBesnr->setText(QString::number(animal / 100000));
        m_w->neLoebeNr->setText(QString::number(animal % 100000));
        m_w->neAflBesnr->setText(herd);
    }
    ((*m_w).*action)();
}

void TestVognlaes::keyboardRunWritesWhatSingleChecksWrite()
{
    // The main window first: each animal validated, the warning confirmed, then the three
    // approvals in the order the sorted load will make them. 1234500679 needs one more
    // validation there: a confirmed warning is forgotten when the animal is typed again.
    makeWindows();
    const auto V = &TMainF::acValiderExecute;
    const auto A = &TMainF::acGodkendExecute;
    single(1234500678, QStringLiteral("12345"), V);
    single(1234500679, QStringLiteral("12345"), V);
    single(1234500679, QString(), V, true);
    single(1234500681, QStringLiteral("12345"), V);
    single(2345600101, QStringLiteral("23456"), V);
    single(1234500679, QStringLiteral("12345"), V);
    const QString extraYellow = vLines().constLast();
    single(1234500679, QString(), A, true);
    single(1234500678, QStringLiteral("12345"), A);
    single(2345600101, QStringLiteral("23456"), A);
    QCOMPARE(m_sink->boxes.size(), 0);
    QStringList expectedV = vLines();
    QVERIFY(expectedV.removeOne(extraYellow));
    const QStringList expectedVO = voLines();
    QCOMPARE(expectedVO.size(), 3);
    cleanup();
    init();

    // The same animals through the load window, by keyboard only.
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    // The transport document's number first, then the herd, then the animals.
    QCOMPARE(QApplication::focusWidget(), load->eVognlaesId);
    QTest::keyClicks(load->eVognlaesId, QStringLiteral("TD-7"));
    QTest::keyClick(load->eVognlaesId, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), load->neAflBesnr);
    QCOMPARE(load->windowTitle(), QStringLiteral("Vognlæs TD-7"));
    QTest::keyClicks(load->neAflBesnr, QStringLiteral("12345"));
    QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), load->eScan);
    for (const char *scan : {"1234500678", "1234500679", "1234500681", "2345600101;23456", "1234500678"}) {
        QTest::keyClicks(load->eScan, QLatin1String(scan));
        QTest::keyClick(load->eScan, Qt::Key_Return);
    }
    QCOMPARE(load->labBesked->text(), QStringLiteral("Ikke tilføjet: dyr 1234500678 er allerede i vognlæsset"));
    QCOMPARE(load->tblDyr->rowCount(), 4);
    QCOMPARE(load->tblDyr->item(3, TVognlaesF::ColBes)->text(), QStringLiteral("23456"));

    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    QTest::keyClick(load->eScan, Qt::Key_F5);
    QVERIFY(load->running());
    QVERIFY(!load->btnValiderAlle->isEnabled());
    QVERIFY(finished.wait(10000));
    QCOMPARE(load->labAntal->text(), QStringLiteral("Grøn: 2   Gul: 1   Rød: 1   Ikke valideret: 0   I alt: 4"));
    // The keyboard waits on the row whose warning is to be confirmed.
    QCOMPARE(QApplication::focusWidget(), load->tblDyr);
    QCOMPARE(load->tblDyr->currentRow(), 1);

    // Sorted by colour; the keyboard confirms the yellow row's warning.
    // (A button's Alt letter clicks it a moment later, as a click that shows.)
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_S, Qt::AltModifier);
    auto order = [load] {
        QStringList out;
        for (int r = 0; r < load->tblDyr->rowCount(); ++r)
            out << load->tblDyr->item(r, TVognlaesF::ColDyr)->text() + QLatin1Char('/')
                       + load->tblDyr->item(r, TVognlaesF::ColFarve)->text();
        return out;
    };
    QTRY_COMPARE(order(), (QStringList{"1234500681/Rød", "1234500679/Gul", "1234500678/Grøn", "2345600101/Grøn"}));
    QVERIFY(load->tblDyr->item(1, TVognlaesF::ColAdvarsler)->text().startsWith(QStringLiteral("Skal bekræftes: ")));
    QCOMPARE(load->tblDyr->currentRow(), 1);
    QVERIFY(load->btnBekraeft->isEnabled());
    QTest::keyClick(load->tblDyr, Qt::Key_Space);
    QCOMPARE(load->tblDyr->item(1, TVognlaesF::ColFarve)->text(), QStringLiteral("Grøn"));
    QVERIFY(load->tblDyr->item(1, TVognlaesF::ColAdvarsler)->text().startsWith(QStringLiteral("Bekræftet: ")));

    // The greens approved after the question, in table order.
    QTest::keyClick(load->tblDyr, Qt::Key_G, Qt::AltModifier);
    QVERIFY(finished.wait(10000));
    QCOMPARE(boxes(QLatin1Char('q')),
             QStringList{QStringLiteral("Godkend 3 grønne dyr og flyt dem ind i besætning 90001?")});
    QCOMPARE(sorted(vLines()), sorted(expectedV));
    QCOMPARE(voLines(), expectedVO);
    for (int r = 1; r < 4; ++r)
        QCOMPARE(load->tblDyr->item(r, TVognlaesF::ColResultat)->text(), QStringLiteral("Godkendt"));
    QVERIFY(!load->btnGodkendGroenne->isEnabled());
    const QString trace = xlib::TraceLog::instance()->text();
    QCOMPARE(trace.count(QStringLiteral("Sendt til Oracle (Valider):")), 5);
    QCOMPARE(trace.count(QStringLiteral("Sendt til Oracle (ValOms):")), 3);
    QCOMPARE(trace.count(QStringLiteral("| - Adv1 | 2 |")), 2);

    // One row's movement undone: the animal is back in its herd.
    QTest::keyClick(load->tblDyr, Qt::Key_Down);
    QTest::keyClick(load->tblDyr, Qt::Key_F, Qt::AltModifier);
    QTRY_COMPARE(load->tblDyr->item(2, TVognlaesF::ColResultat)->text(), QStringLiteral("Fortryd gik godt"));
    QVERIFY(!load->btnFortryd->isEnabled());
    QCOMPARE(m_sink->boxes.size(), 1);
    QCOMPARE(voLines().size(), 3);
    single(1234500678, QStringLiteral("12345"), &TMainF::acValiderExecute);
    QCOMPARE(m_w->lastValidation.FarveKode, QStringLiteral("GREEN"));
}

void TestVognlaes::fileProblemsAndStop()
{
    const quint16 vPort = freePorts(1, QHostAddress(QHostAddress::AnyIPv4)).constFirst();
    makeWindows(vPort);
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    // A herd field that holds no herd refuses the scan and takes the keyboard back.
    QTest::keyClicks(load->neAflBesnr, QStringLiteral("12a45"));
    QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
    QTest::keyClicks(load->eScan, QStringLiteral("1234500678"));
    QTest::keyClick(load->eScan, Qt::Key_Return);
    QCOMPARE(load->tblDyr->rowCount(), 0);
    QCOMPARE(load->labBesked->text(), QStringLiteral("Besætning/ejd.: '12a45' er ikke et besætningsnummer"));
    QCOMPARE(QApplication::focusWidget(), load->neAflBesnr);
    load->neAflBesnr->clear();
    load->eScan->clear();

    QByteArray text("Dyrnummer;Besætning\r\n");
    for (int i = 0; i < 40; ++i)
        text += QByteArray::number(1234500700LL + i) + ";12345\r\n";
    text += "12345x;12345\r\n";
    const QString file = m_sandbox.path(QStringLiteral("load.csv"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    xlib::Dialogs::openFile = [&](QWidget *, const QString &, const QString &, const QString &, const QString &) {
        return file;
    };
    QTest::keyClick(load->eScan, Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(load->tblDyr->rowCount(), 40);
    QCOMPARE(boxes(QLatin1Char('w')),
             QStringList{QStringLiteral("1 linjer i load.csv er ikke indlæst:\nLinje 42: '12345x' er ikke et dyrnummer")});

    // Each register call takes a while: a line system's request is answered between two
    // animals, while the run goes on; Esc stops it.
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(20);
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    QTest::keyClick(load->tblDyr, Qt::Key_F5);
    QVERIFY(load->running());
    QTcpSocket line;
    line.connectToHost(QStringLiteral("127.0.0.1"), vPort);
    QVERIFY(line.waitForConnected(3000));
    line.write("1234500678,12345,1,0,0");
    QVERIFY(QTest::qWaitFor([&] { return line.bytesAvailable() > 0; }, 10000));
    QVERIFY(load->running());
    QVERIFY(load->load().count(QString()) > 0);
    QTest::keyClick(load->btnStop, Qt::Key_Escape);
    QVERIFY(finished.wait(10000));
    oracle::embedded::Register(QStringLiteral("DEMO"), m_regDir).setDelay(0);
    const int unchecked = load->load().count(QString());
    QVERIFY2(unchecked > 0 && unchecked < 40, qPrintable(QString::number(unchecked)));
    QCOMPARE(int(vLines().size()), 40 - unchecked + 1);
    QCOMPARE(load->labBesked->text(), QStringLiteral("Stoppet efter %1 af 40").arg(40 - unchecked));
    QVERIFY(load->btnValiderAlle->isEnabled());

    // "Valider alle" again goes on from the first row not validated: each animal once.
    const int firstUnchecked = int(std::find_if(load->load().rows().cbegin(), load->load().rows().cend(),
                                                [](const check::LoadRow &r) { return r.colour().isEmpty(); })
                                   - load->load().rows().cbegin());
    QCOMPARE(firstUnchecked, 40 - unchecked);
    QTest::keyClick(load->tblDyr, Qt::Key_F5);
    QVERIFY(finished.wait(10000));
    QCOMPARE(load->labBesked->text(), QStringLiteral("%1 dyr valideret").arg(unchecked));
    QCOMPARE(load->load().count(QString()), 0);
    QCOMPARE(int(vLines().size()), 41);
    // With every row answered, it checks the load again (the approved rows left out).
    QTest::keyClick(load->tblDyr, Qt::Key_F5);
    QVERIFY(finished.wait(10000));
    QCOMPARE(int(vLines().size()), 81);
}

void TestVognlaes::printedLoad()
{
    // A load to file with its papers: its number, who checked it against which register,
    // the animals moved with their receipts apart from those only GREEN, an undone and a
    // refused one marked as such.
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    QStringList opened;
    xlib::Dialogs::hasPrinter = [] { return false; };
    xlib::Dialogs::openDocument = [&](const QString &f) { opened << f; };
    QTest::keyClicks(load->eVognlaesId, QStringLiteral("TD 9"));
    for (const char *line : {"1234500678;12345", "1234500679;12345", "1234500681;12345", "3456700200;34567",
                             "2345600101;23456"})
        QVERIFY(load->load().addLine(QLatin1String(line), 0).text.isEmpty());
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    load->btnValiderAlleClick();
    QVERIFY(finished.wait(10000));
    load->btnGodkendGroenneClick();
    QVERIFY(finished.wait(10000));
    QCOMPARE(boxes(QLatin1Char('q')),
             QStringList{QStringLiteral("Godkend 2 grønne og 1 gule dyr og flyt dem ind i besætning 90001?")});
    QCOMPARE(load->load().rows().at(3).state, check::LoadRow::State::Approved);
    load->tblDyr->selectRow(4);
    load->btnFortrydClick();
    QCOMPARE(load->load().rows().at(4).state, check::LoadRow::State::Undone);
    // A refusal as an approval's RED answer leaves it.
    check::LoadRow &refused = load->load().row(1);
    refused.state = check::LoadRow::State::Refused;
    refused.resultText = QStringLiteral("Afvist: (7) Advarsel skal bekræftes");
    const QString receipt = QString::number(load->load().rows().at(0).valOms.OmsKvit);
    const QString undoneReceipt = QString::number(load->load().rows().at(4).valOms.OmsKvit);
    QTest::keyClick(load->tblDyr, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(opened.size(), 1);
    QCOMPARE(opened.first(), QDir(m_station->dataFolder()).filePath(QStringLiteral("Vognlaes-20260302-091500.pdf")));

    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), opened.first(), QStringLiteral("-")});
    QVERIFY(p.waitForFinished(20000));
    const QString pdf = QString::fromUtf8(p.readAllStandardOutput());
    for (const QString &expected : {
             QStringLiteral("Vognlæs TD 9 ") + QLocale().toString(QDate(2026, 3, 2), QLocale::ShortFormat) + QStringLiteral(" 09:15:00"),
             QStringLiteral("Bruger demo, register DEMO Modtaget i besætning 90001 Leverandører: 12345, 34567, 23456"),
             QStringLiteral("Godkendt og flyttet: 2 Grøn, ikke godkendt: 0 Gul: 0 Rød: 1 Afvist: 1 Fortrudt: 1 "
                            "Ikke valideret: 0 I alt: 5"),
             QStringLiteral("1234500678 12345 Grøn Dyret kan modtages ") + receipt + QStringLiteral(" Godkendt, flyttet til 90001"),
             QStringLiteral("1234500679 12345 Gul"),
             QStringLiteral("AFVIST: (7) Advarsel skal bekræftes"),
             QStringLiteral("1234500681 12345 Rød Dyret er meldt slagtet"),
             // YELLOW for a herd under supervision, approved as the desk approves it.
             QStringLiteral("3456700200 34567 Gul Under offentligt tilsyn: Offentligt tilsyn"),
             QStringLiteral("Skal bekræftes:"),
             QStringLiteral("2345600101 23456 Grøn Dyret kan modtages Blodprøves Salmonella niveau ") + undoneReceipt
                 + QStringLiteral(" FORTRUDT: flytningen er taget tilbage"),
             QStringLiteral("Side 1 / 1")}) {
        const QString simplified = pdf.simplified();
        QVERIFY2(simplified.contains(expected), qPrintable(expected + QStringLiteral("\n---\n") + pdf));
    }
}

void TestVognlaes::fileThatWouldFreeze()
{
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    // Neither waits: a FIFO without a writer and a device are refused before a byte is read.
    const QString fifo = m_sandbox.path(QStringLiteral("load.fifo"));
    QVERIFY(QProcess::execute(QStringLiteral("mkfifo"), {fifo}) == 0);
    load->addFile(fifo);
    load->addFile(QStringLiteral("/dev/zero"));
    QCOMPARE(boxes(QLatin1Char('e')),
             (QStringList{QDir::toNativeSeparators(fifo) + QStringLiteral(" er ikke en almindelig fil og kan ikke indlæses som et vognlæs"),
                          QStringLiteral("/dev/zero er ikke en almindelig fil og kan ikke indlæses som et vognlæs")}));
    QVERIFY(!load->running());

    // A big file is read a slice per turn of the event loop: the call returns at once with
    // the run going, and its animals and problems come when it ends.
    QByteArray text;
    for (int i = 0; i < 9000; ++i)
        text += QByteArray::number(2000000000LL + i) + ";20000\n";
    text += QByteArray(100000, 'x') + "\n";
    const QString file = m_sandbox.path(QStringLiteral("big.csv"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
    f.close();
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    load->addFile(file);
    QVERIFY(load->running());
    QVERIFY(load->load().size() < 9000);
    QVERIFY(finished.wait(20000));
    QCOMPARE(load->tblDyr->rowCount(), 9000);
    QCOMPARE(load->labBesked->text(), QStringLiteral("9000 dyr indlæst fra big.csv, 1 linjer afvist"));
    const QStringList warned = boxes(QLatin1Char('w'));
    QCOMPARE(warned.size(), 1);
    QCOMPARE(warned.first(), QStringLiteral("1 linjer i big.csv er ikke indlæst:\nLinje 9001: '") + QString(80, u'x')
                                 + QStringLiteral("…' er ikke et dyrnummer"));
}

void TestVognlaes::scansDuringTheRun()
{
    // A thousand animals scanned while their own run goes on: ten, F5, then the other 990
    // typed wherever the keyboard is, the run taking a turn between two scans. None is
    // lost, each is checked by the run, and every refusal stays in sight.
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    QTest::keyClicks(load->neAflBesnr, QStringLiteral("12345"));
    QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
    auto scan = [&](const QString &number) {
        QWidget *keyboard = QApplication::focusWidget();
        QTest::keyClicks(keyboard, number);
        QTest::keyClick(keyboard, Qt::Key_Return);
    };
    for (int i = 0; i < 10; ++i)
        scan(QString::number(1000000000LL + i));
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    QTest::keyClick(load->eScan, Qt::Key_F5);
    QVERIFY(load->running());
    int duringRun = 0;
    for (int i = 10; i < 1000; ++i) {
        if (i == 500) {
            // The keyboard on the table: the scanner's digits and Enter reach "Dyrnummer".
            load->tblDyr->setFocus();
            scan(QStringLiteral("1000000003"));
            QCOMPARE(QApplication::focusWidget(), load->eScan);
        }
        duringRun += load->running();
        scan(QString::number(1000000000LL + i));
        if (i % 3 == 0)
            QCoreApplication::processEvents();
    }
    scan(QStringLiteral("12345x"));
    QVERIFY(duringRun > 900);
    QVERIFY(finished.wait(60000) || !load->running());
    QTRY_VERIFY(!load->running());
    QCOMPARE(load->load().size(), 1000);
    QCOMPARE(load->load().count(QString()), 0);
    QCOMPARE(load->tblDyr->rowCount(), 1000);
    QCOMPARE(int(vLines().size()), 1000);
    QVERIFY(load->labAntal->text().endsWith(QStringLiteral("Ikke valideret: 0   I alt: 1000")));
    // The refusals stay when later scans are taken.
    scan(QStringLiteral("1000000500"));
    scan(QStringLiteral("2000000001"));
    QCOMPARE(load->labBesked->text(), QStringLiteral("Tilføjet: 2000000001"));
    const QStringList refused = load->labAfvist->text().split(u'\n');
    QCOMPARE(refused.size(), 3);
    QVERIFY(refused.at(0).endsWith(QStringLiteral("Ikke tilføjet: dyr 1000000500 er allerede i vognlæsset")));
    QVERIFY(refused.at(1).endsWith(QStringLiteral("Ikke tilføjet: '12345x' er ikke et dyrnummer")));
    QVERIFY(refused.at(2).endsWith(QStringLiteral("Ikke tilføjet: dyr 1000000003 er allerede i vognlæsset")));
    QCOMPARE(m_sink->boxes.size(), 0);
}

void TestVognlaes::nothingDroppedWithoutQuestion()
{
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    for (const char *line : {"1234500678;12345", "1234500681;12345", "2345600101;23456"})
        QVERIFY(load->load().addLine(QLatin1String(line), 0).text.isEmpty());
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    load->btnValiderAlleClick();
    QVERIFY(finished.wait(10000));
    load->btnGodkendGroenneClick();
    QVERIFY(finished.wait(10000));
    QCOMPARE(load->load().unapprovedCount(), 1);
    m_sink->boxes.clear();

    // An approved row is not removed: its movement would stay without a trace in the load.
    load->tblDyr->selectRow(0);
    load->tblDyr->setFocus();
    QTest::keyClick(load->tblDyr, Qt::Key_Delete);
    QCOMPARE(boxes(QLatin1Char('w')),
             QStringList{QStringLiteral("Dyr 1234500678 er godkendt og flyttet ind i besætning 90001. Det kan ikke "
                                        "fjernes fra vognlæsset; fortryd godkendelsen først (Alt+F).")});
    // An unapproved one only after a yes.
    load->tblDyr->selectRow(1);
    m_sink->answer = false;
    QTest::keyClick(load->tblDyr, Qt::Key_Delete);
    QCOMPARE(boxes(QLatin1Char('q')), QStringList{QStringLiteral("Fjern dyr 1234500681 fra vognlæsset?")});
    QCOMPARE(load->load().size(), 3);

    // Esc and "Afslut" ask while a row is not approved; No keeps everything open.
    QTest::keyClick(load->tblDyr, Qt::Key_Escape);
    QVERIFY(load->isVisible());
    QVERIFY(!m_w->close());
    QVERIFY(m_w->isVisible());
    QCOMPARE(boxes(QLatin1Char('q')).mid(1),
             (QStringList{QStringLiteral("1 dyr i vognlæsset er ikke godkendt. Luk vinduet alligevel?\nVognlæsset bliver "
                                         "gemt og vises igen med Ctrl+L."),
                          QStringLiteral("1 dyr i vognlæsset er ikke godkendt. Afslut programmet alligevel?\n"
                                         "Vognlæsset bliver gemt og åbnes igen ved næste start.")}));
    m_sink->answer = true;
    QTest::keyClick(load->tblDyr, Qt::Key_Delete);
    QCOMPARE(load->load().size(), 2);

    // The program ends (a yes, or a power cut: the file is written as rows change) and
    // starts again: the load is back, shown at once, its approval and receipt with it.
    const QString receipt = QString::number(load->load().rows().at(0).valOms.OmsKvit);
    QVERIFY(receipt.toInt() > 0);
    m_w.reset();
    m_station.reset();
    m_sink->boxes.clear();
    QVERIFY(openWindow({{station::setting::Slagtebesnr, 90001}}));
    m_w->show();
    QTRY_VERIFY(m_w->VognlaesF && m_w->VognlaesF->isVisible());
    load = m_w->VognlaesF;
    QCOMPARE(load->tblDyr->rowCount(), 2);
    QCOMPARE(load->labBesked->text(), QStringLiteral("Det åbne vognlæs er hentet igen: 2 dyr"));
    QCOMPARE(load->tblDyr->item(0, TVognlaesF::ColResultat)->text(), QStringLiteral("Godkendt"));
    QCOMPARE(load->load().rows().at(0).state, check::LoadRow::State::Approved);
    QCOMPARE(QString::number(load->load().rows().at(0).valOms.OmsKvit), receipt);
    QCOMPARE(load->tblDyr->item(1, TVognlaesF::ColDyr)->text(), QStringLiteral("2345600101"));
    load->tblDyr->selectRow(0);
    QVERIFY(load->btnFortryd->isEnabled());
    // Its movement can still be undone from the window.
    load->btnFortrydClick();
    QCOMPARE(load->tblDyr->item(0, TVognlaesF::ColResultat)->text(), QStringLiteral("Fortryd gik godt"));
    QCOMPARE(m_sink->boxes.size(), 0);
}

void TestVognlaes::newLoad()
{
    // The next truck: Ctrl+N asks while a row is not approved, then starts an empty load
    // with the keyboard on its identification; the print names the load.
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    QTest::keyClicks(load->eVognlaesId, QStringLiteral("TD 1"));
    QTest::keyClick(load->eVognlaesId, Qt::Key_Return);
    QTest::keyClicks(load->neAflBesnr, QStringLiteral("12345"));
    QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
    for (const char *scan : {"1234500678", "1234500679"}) {
        QTest::keyClicks(load->eScan, QLatin1String(scan));
        QTest::keyClick(load->eScan, Qt::Key_Return);
    }
    QCOMPARE(load->load().id(), QStringLiteral("TD 1"));
    m_sink->answer = false;
    QTest::keyClick(load->eScan, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(boxes(QLatin1Char('q')), QStringList{QStringLiteral("2 dyr i vognlæsset er ikke godkendt. Start et nyt "
                                                                 "vognlæs alligevel?\nDe fjernes fra vinduet uden at "
                                                                 "blive godkendt.")});
    QCOMPARE(load->tblDyr->rowCount(), 2);
    m_sink->answer = true;
    QTest::keyClick(load->eScan, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(load->tblDyr->rowCount(), 0);
    QCOMPARE(load->load().id(), QString());
    QCOMPARE(load->windowTitle(), QStringLiteral("Vognlæs"));
    QVERIFY(load->eVognlaesId->text().isEmpty() && load->neAflBesnr->text().isEmpty());
    QCOMPARE(QApplication::focusWidget(), load->eVognlaesId);
    // An empty load is left without a question.
    QTest::keyClick(load->eVognlaesId, Qt::Key_N, Qt::ControlModifier);
    QCOMPARE(boxes(QLatin1Char('q')).size(), 2);

    // The next truck's animal and number; the old one's are gone from the kept load too.
    QTest::keyClicks(load->eVognlaesId, QStringLiteral("TD 2"));
    QTest::keyClick(load->eVognlaesId, Qt::Key_Return);
    QTest::keyClicks(load->neAflBesnr, QStringLiteral("34567"));
    QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
    QTest::keyClicks(load->eScan, QStringLiteral("3456700200"));
    QTest::keyClick(load->eScan, Qt::Key_Return);
    // An empty load kept does not open the window at the next start.
    {
        m_sink->answer = true;
        QTest::keyClick(load->eScan, Qt::Key_N, Qt::ControlModifier);
        QVERIFY(QFileInfo::exists(check::Load::savedFileName(m_station->dataFolder())));
        m_w.reset();
        m_station.reset();
        QVERIFY(openWindow({{station::setting::Slagtebesnr, 90001}}));
        m_w->show();
        QVERIFY(QTest::qWaitForWindowActive(m_w.get()));
        // The start's zero timer has had its turn.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        QVERIFY(!m_w->VognlaesF);
        load = openLoadWindow();
        QVERIFY(load);
        QTest::keyClicks(load->eVognlaesId, QStringLiteral("TD 2"));
        QTest::keyClick(load->eVognlaesId, Qt::Key_Return);
        QTest::keyClicks(load->neAflBesnr, QStringLiteral("34567"));
        QTest::keyClick(load->neAflBesnr, Qt::Key_Return);
        QTest::keyClicks(load->eScan, QStringLiteral("3456700200"));
        QTest::keyClick(load->eScan, Qt::Key_Return);
    }
    QFile kept(check::Load::savedFileName(m_station->dataFolder()));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    check::Load saved;
    QString error;
    QVERIFY(saved.fromJson(kept.readAll(), error));
    QCOMPARE(saved.id(), QStringLiteral("TD 2"));
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved.rows().at(0).animalText(), QStringLiteral("3456700200"));

    QStringList opened;
    xlib::Dialogs::hasPrinter = [] { return false; };
    xlib::Dialogs::openDocument = [&](const QString &f) { opened << f; };
    QTest::keyClick(load->eScan, Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(opened.size(), 1);
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), opened.first(), QStringLiteral("-")});
    QVERIFY(p.waitForFinished(20000));
    const QString pdf = QString::fromUtf8(p.readAllStandardOutput()).simplified();
    QVERIFY2(pdf.startsWith(QStringLiteral("Vognlæs TD 2 ")), qPrintable(pdf));
}

void TestVognlaes::realExport()
{
    // A tab-separated Windows-1252 export with a remark column: taken whole, the remark
    // shown with its animal; herd 0 refused.
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    const QString file = m_sandbox.path(QStringLiteral("export.txt"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Dyrnummer\tBes\xe6tning\tBem\xe6rkning\r\n1234500678\t12345\tHalter, venstre bag\r\n"
            "1234500679\t12345\t\r\n1234500681\t12345\tSe, ogs\xe5, papir\r\n3456703150\t0\t\r\n");
    f.close();
    load->addFile(file);
    QCOMPARE(load->tblDyr->rowCount(), 3);
    QCOMPARE(load->tblDyr->item(0, TVognlaesF::ColFil)->text(), QStringLiteral("Bemærkning: Halter, venstre bag"));
    QCOMPARE(load->tblDyr->item(1, TVognlaesF::ColFil)->text(), QString());
    QCOMPARE(load->tblDyr->item(2, TVognlaesF::ColFil)->text(), QStringLiteral("Bemærkning: Se, også, papir"));
    QCOMPARE(boxes(QLatin1Char('w')),
             QStringList{QStringLiteral("1 linjer i export.txt er ikke indlæst:\nLinje 5: '0' er ikke et besætningsnummer")});
}

void TestVognlaes::whatTheOperatorSees()
{
    makeWindows();
    TVognlaesF *load = openLoadWindow();
    QVERIFY(load);
    for (const char *line : {"1234500679;12345", "1234500681;12345", "1234500678;12345"})
        QVERIFY(load->load().addLine(QLatin1String(line), 0).text.isEmpty());
    QSignalSpy finished(load, &TVognlaesF::jobFinished);
    load->btnValiderAlleClick();
    QVERIFY(load->labFremdrift->isVisibleTo(load));
    QVERIFY(!load->pbFremdrift->isTextVisible());
    QVERIFY(finished.wait(10000));
    QCOMPARE(load->labFremdrift->text(), QStringLiteral("3 af 3"));

    // The row waiting for Space has its warning whole under the table.
    QCOMPARE(load->tblDyr->currentRow(), 0);
    const QString warning = load->load().rows().at(0).validation.AdvTekst1;
    QVERIFY(warning.size() > 40);
    QCOMPARE(load->labAdvarsler->text(), QStringLiteral("Dyr 1234500679: Advarsel skal bekræftes\nSkal bekræftes: ") + warning);
    load->tblDyr->selectRow(1);
    QVERIFY(load->labAdvarsler->text().startsWith(QStringLiteral("Dyr 1234500681: Dyret er meldt slagtet")));

    // Every column as wide as its texts, up to a third of the table for the long ones.
    auto fits = [load](int column) {
        const QFontMetrics fm(load->tblDyr->font());
        for (int r = 0; r < load->tblDyr->rowCount(); ++r) {
            const QTableWidgetItem *item = load->tblDyr->item(r, column);
            QFont f = load->tblDyr->font();
            if (item->font() != QFont())
                f = item->font();
            if (QFontMetrics(f).horizontalAdvance(item->text()) > load->tblDyr->columnWidth(column))
                return false;
        }
        return true;
    };
    check::LoadRow &refused = load->load().row(1);
    refused.state = check::LoadRow::State::Refused;
    refused.resultText = QStringLiteral("Afvist: (10) Dyret er meldt slagtet i en anden besætning");
    load->btnSorterClick();
    for (int c : {int(TVognlaesF::ColDyr), int(TVognlaesF::ColFarve), int(TVognlaesF::ColResultat)})
        QVERIFY2(fits(c), qPrintable(QString::number(c)));

    // "Skift font" in the main window: the load window follows.
    QFont big(QStringLiteral("Liberation Sans"), 20);
    xlib::Dialogs::font = [&](QWidget *, const QFont &, const std::function<void(const QFont &)> &apply) {
        apply(big);
        return true;
    };
    const int rowHeight = load->tblDyr->verticalHeader()->defaultSectionSize();
    m_w->acFontChangeExecute();
    QCOMPARE(load->font().pointSize(), 20);
    QCOMPARE(load->tblDyr->font().pointSize(), 20);
    QVERIFY(load->tblDyr->verticalHeader()->defaultSectionSize() > rowHeight);
    QVERIFY(fits(TVognlaesF::ColResultat));
}

QTEST_MAIN(TestVognlaes)
#include "tst_vognlaes.moc"
