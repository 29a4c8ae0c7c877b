// The main window's two print actions: which file they print, what the operator is told,
// and that an unreadable file prints nothing. The machine has no printer here, so the
// day list goes to a PDF beside the log file.
#include "netservice/TcpIpForm.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "station/gui/MainF.h"
#include "support/WindowFixture.h"
#include "translog/gui/LogPrint.h"
#include "xlib/MsgBox.h"
#include "xlib/Trace.h"
#include "xlib/gui/Dialogs.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QProcess>
#include <QMenu>
#include <QTest>

#include <utime.h>

using xlib::Dialogs;

// Besides its own hooks, each test relies on what WindowFixture supplies: m_sandbox, m_sink,
// m_station, m_w, m_storeFile, enterSandbox and closeWindow. init builds a fresh station and main
// window for every test, and cleanup closes it again.
class TestPrintActions : public QObject, private WindowFixture {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void actionsEnabled();
    void newestWithoutLogFilesDoesNothing();
    void newestPrintsNewestVFile();
    void printChosenFile();
    void printCancelledDoesNothing();
    void unreadableFileShowsErrorAndPrintsNothing();

private:
    // The name is appended directly to m_dataDir, which must already end in a separator. init
    // passes the folder with one character chopped, so "<data>/" plus "20261212.txt" gives the
    // full path.
    QString data(const QString &name) const { return m_dataDir + name; }
    // Writes the file, then sets both its access time and its modification time to mtime. Which
    // file counts as newest then follows the given seconds rather than the order of writing:
    // 1765620100 beats 1765620000.
    void writeLog(const QString &name, const QByteArray &bytes, qint64 mtime);
    // Runs pdftotext with "-" so the text comes back on stdout, waiting at most 60 s. If the tool
    // is missing or fails, the result is empty, and every contains() check on it fails.
    QString pdfText(const QString &pdf) const;

    QString m_dataDir;
    // Each path given to Dialogs::openDocument, in call order.
    QStringList m_opened;
    // Three entries per open-dialog call: the title, the folder and the proposed name.
    QStringList m_asked;
    // Returned by the open-dialog hook. init clears it to empty, which the tests treat as the
    // operator cancelling.
    QString m_answer;
};

void TestPrintActions::initTestCase()
{
    QVERIFY(m_sandbox.isValid());
    enterSandbox();
    // With no printer reported, a print becomes a PDF next to the log, and the operator is told
    // the PDF's path. The hooks are set once for the whole run and capture this, which outlives
    // every test.
    Dialogs::hasPrinter = [] { return false; };
    Dialogs::openDocument = [this](const QString &f) { m_opened << f; };
    Dialogs::openFile = [this](QWidget *, const QString &title, const QString &folder,
                               const QString &proposed, const QString &) {
        m_asked << title << folder << proposed;
        return m_answer;
    };
    // Returns at once, so no preview dialog waits for input during an offscreen run.
    Dialogs::printPreview = [](QDialog &) { return 0; };
}

void TestPrintActions::init()
{
    m_dataDir = m_sandbox.dataDir();
    // Wiped before each test, so files left by an earlier test cannot change which log is newest.
    QDir(m_dataDir).removeRecursively();
    QVERIFY(QDir().mkpath(m_dataDir));
    auto sink = std::make_unique<xlib::RecordingSink>();
    // The raw pointer is taken before setPromptSink takes ownership; the tests read recorded boxes
    // through it.
    m_sink = sink.get();
    xlib::setPromptSink(std::move(sink));
    m_station = std::make_unique<station::Station>(
        std::make_unique<station::JsonSettingsStore>(m_storeFile));
    // The factory returns a null holder, so these tests open no network service.
    m_station->setServiceFactory([](station::Station &) { return std::unique_ptr<netservice::TTcpIpForm>(); });
    m_w = std::make_unique<TMainF>(*m_station);
    // The settings dialog's way of setting the folder; no final separator on purpose.
    m_station->ChangeDataFolder(m_dataDir.chopped(1));
    // Boxes raised while the window is built or the folder changes are dropped, so each test
    // counts only its own.
    m_sink->boxes.clear();
    m_opened.clear();
    m_asked.clear();
    m_answer.clear();
}

void TestPrintActions::cleanup()
{
    closeWindow();
}

void TestPrintActions::writeLog(const QString &name, const QByteArray &bytes, qint64 mtime)
{
    QFile f(data(name));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    struct utimbuf t{time_t(mtime), time_t(mtime)};
    // utime needs the path in the local 8-bit file name encoding; it returns 0 on success.
    QCOMPARE(utime(QFile::encodeName(data(name)).constData(), &t), 0);
}

QString TestPrintActions::pdfText(const QString &pdf) const
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

void TestPrintActions::actionsEnabled()
{
    QVERIFY(m_w->acPrintNewest->isEnabled());
    QVERIFY(m_w->mnUdskriv->isEnabled());
    QCOMPARE(m_w->acPrintNewest->toolTip(), QStringLiteral("Udskriv nyeste logfil"));
    QCOMPARE(m_w->mnUdskriv->text(), QStringLiteral("&Udskriv"));
    // The print button is a menu item as well, with the button's own state.
    QVERIFY(m_w->menuFunktioner->actions().contains(m_w->acPrintNewest));
    QVERIFY(m_w->menuFunktioner->actions().contains(m_w->acShowLog));
}

void TestPrintActions::newestWithoutLogFilesDoesNothing()
{
    // Only a .vot file exists, which the newest-print action does not pick up: no box, no opened
    // document, and no PDF in the folder afterwards.
    writeLog(QStringLiteral("20261213.vot"), "VO;\r\n", 1765620000);
    m_w->acPrintNewest->trigger();
    QVERIFY(m_sink->boxes.isEmpty());
    QVERIFY(m_opened.isEmpty());
    QCOMPARE(QDir(m_dataDir).entryList(QDir::Files), QStringList{"20261213.vot"});
}

void TestPrintActions::newestPrintsNewestVFile()
{
    writeLog(QStringLiteral("20261211.txt"), "20261211;;OLD1;\r\n", 1765620000);
    // The newest by time among the .txt files; the .vot file is even newer but is passed over.
    writeLog(QStringLiteral("20261212.txt"), "20261212;;NEW2;\r\n", 1765620100);
    writeLog(QStringLiteral("20261213.vot"), "20261213;;VO3;\r\n", 1765620200);
    m_w->acPrintNewest->trigger();
    // The newest print swaps ".txt" for ".pdf", while a chosen file keeps its full name and gets
    // ".pdf" appended (see printChosenFile).
    const QString pdf = data(QStringLiteral("20261212.pdf"));
    QCOMPARE(m_opened, QStringList{pdf});
    QCOMPARE(m_sink->boxes.size(), 1);
    QCOMPARE(m_sink->boxes[0].text, QStringLiteral("Der er ingen printer. Listen er gemt som ") + pdf);
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("NEW2")));
    QVERIFY(!text.contains(QStringLiteral("OLD1")));
    // LogLines ends up with the printed file's records: one here, two in printChosenFile.
    QCOMPARE(m_w->LogLines.count(), 1);
}

void TestPrintActions::printChosenFile()
{
    writeLog(QStringLiteral("20261212.txt"), "20261212;;V1;\r\n", 1765620100);
    writeLog(QStringLiteral("20261213.vot"), "20261213;;VO1;\r\n20261213;;VO2;\r\n", 1765620200);
    m_answer = data(QStringLiteral("20261213.vot"));
    m_w->mnUdskriv->trigger();
    // The dialog is titled "Udskriv", opens in the data folder without the final separator, and
    // proposes the newest .txt file as its name.
    QCOMPARE(m_asked, (QStringList{"Udskriv", m_dataDir.chopped(1), "20261212.txt"}));
    const QString pdf = data(QStringLiteral("20261213.vot.pdf"));
    QCOMPARE(m_opened, QStringList{pdf});
    const QString text = pdfText(pdf);
    QVERIFY(text.contains(QStringLiteral("VO1")) && text.contains(QStringLiteral("VO2")));
    QCOMPARE(m_w->LogLines.count(), 2);
}

void TestPrintActions::printCancelledDoesNothing()
{
    writeLog(QStringLiteral("20261212.txt"), "20261212;;V1;\r\n", 1765620100);
    m_w->mnUdskriv->trigger();
    // Three entries mean the dialog was asked exactly once. The empty answer then stops the print
    // before any PDF or box is made.
    QCOMPARE(m_asked.size(), 3);
    QVERIFY(m_opened.isEmpty());
    QVERIFY(m_sink->boxes.isEmpty());
    QVERIFY(!QFile::exists(data(QStringLiteral("20261212.pdf"))));
}

void TestPrintActions::unreadableFileShowsErrorAndPrintsNothing()
{
    // The newest "log file" is a folder that cannot be read: through the open dialog.
    QVERIFY(QDir().mkpath(data(QStringLiteral("20261213.txt"))));
    m_answer = data(QStringLiteral("20261213.txt"));
    m_w->mnUdskriv->trigger();
    QCOMPARE(m_sink->boxes.size(), 1);
    // The recorded box kind must be 'e', and its text must name the folder the operator chose.
    QCOMPARE(m_sink->boxes[0].kind, QChar('e'));
    QVERIFY2(m_sink->boxes[0].text.startsWith(QStringLiteral("Cannot ")), qPrintable(m_sink->boxes[0].text));
    QVERIFY(m_sink->boxes[0].text.contains(QStringLiteral("20261213.txt")));
    QVERIFY(m_opened.isEmpty());
    // No PDF is written for the failed read, and no lines are loaded.
    QVERIFY(!QFile::exists(data(QStringLiteral("20261213.pdf"))));
    QCOMPARE(m_w->LogLines.count(), 0);
}

int main(int argc, char **argv)
{
    // A QApplication rather than a core application, because the main window and its actions are
    // widgets.
    QApplication app(argc, argv);
    TestPrintActions t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_printactions.moc"
