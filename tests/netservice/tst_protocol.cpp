// The integrators' page against the program: every "$ " command of docs/protocol.md is run as
// written (ports mapped to a headless station's) against a fresh demo register with the clock
// fixed, and its output compared with the lines the page shows under it, once on the embedded
// register and once through the client library's stand-in; the page's field tables are
// compared with the record captions. The TLS examples run against the same station with its
// ports switched to TLS, in a folder holding the certificates they name (made by openssl at
// test time).
#include "netservice/TcpIpForm.h"
#include "netservice/TlsSettings.h"
#include "oracle/oci/OciBackend.h"
#include "station/Headless.h"
#include "station/Station.h"
#include "support/StationSandbox.h"
#include "support/TestCertificates.h"
#include "translog/Records.h"
#include "xlib/Clock.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString pagePath = QStringLiteral(TYRMO_SOURCE_DIR "/docs/protocol.md");

struct Example {
    int line = 0;               // of the command in the page
    QStringList words;          // the command, split as the shell would
    QString expected;           // the lines under it, joined with '\n'
};

// Splits a command line as the shell does for the page's commands: blanks separate words,
// "..." and '...' quote, an unquoted # starts a comment.
QStringList shellWords(const QString &line)
{
    QStringList words;
    QString word;
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c == QLatin1Char(' ')) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else if (c == QLatin1Char('#') && !inWord) {
            break;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

// The "$ " lines of the page's fenced blocks, each with the lines that follow it.
QList<Example> examples(const QStringList &page)
{
    QList<Example> list;
    bool inBlock = false;
    bool afterCommand = false;      // in a block, below one of its commands
    for (int i = 0; i < page.size(); ++i) {
        const QString &line = page.at(i);
        if (line.startsWith(QLatin1String("```"))) {
            inBlock = !inBlock;
            afterCommand = false;
        } else if (inBlock && line.startsWith(QLatin1String("$ "))) {
            list.append({i + 1, shellWords(line.mid(2)), QString()});
            afterCommand = true;
        } else if (afterCommand) {
            Example &e = list.last();
            e.expected += (e.expected.isEmpty() ? QString() : QStringLiteral("\n")) + line;
        }
    }
    return list;
}

// Rows "| n | caption | ..." of the table under a heading, as number -> caption.
QMap<int, QString> captionTable(const QStringList &page, const QString &heading)
{
    QMap<int, QString> rows;
    int i = int(page.indexOf(heading));
    if (i < 0)
        return rows;
    for (++i; i < page.size() && !page.at(i).startsWith(QLatin1String("#")); ++i) {
        const QStringList cells = page.at(i).split(QLatin1Char('|'));
        bool ok = false;
        const int n = cells.value(1).trimmed().toInt(&ok);
        if (cells.size() > 3 && ok)
            rows.insert(n, cells.at(2).trimmed());
    }
    return rows;
}

// The certificates the page's TLS examples name, in tls/ of `home`.
bool makeCertificates(const QTemporaryDir &home)
{
    const QString dir = home.filePath(QStringLiteral("tls"));
    const QString station = QStringLiteral("subjectAltName=IP:127.0.0.1");
    return home.isValid() && QDir().mkpath(dir)
           && makeCert(dir, QStringLiteral("ca"), QStringLiteral("/CN=Plant line CA"), QString(), 30)
           && makeCert(dir, QStringLiteral("station"), QStringLiteral("/CN=station"), QStringLiteral("ca"), 30, station)
           && makeCert(dir, QStringLiteral("line-1"), QStringLiteral("/CN=line-1/O=Plant"), QStringLiteral("ca"), 30);
}

// The three ports as the page's TLS section sets them up, on the same port numbers.
bool switchToTls(station::Headless &headless, const QTemporaryDir &home)
{
    station::SettingsStore &store = headless.station()->store();
    const QString dir = home.filePath(QStringLiteral("tls/"));
    store.writeText(netservice::ServerTlsCertificateName, dir + QStringLiteral("station.crt"));
    store.writeText(netservice::ServerTlsKeyName, dir + QStringLiteral("station.key"));
    store.writeText(netservice::ServerTlsClientCAName, dir + QStringLiteral("ca.crt"));
    for (const QString &name : {netservice::ServerVportTlsName, netservice::ServerOportTlsName,
                                netservice::ServerVOportTlsName})
        store.writeInteger(name, 1);
    try {
        headless.station()->networkService()->StartServicePorts();
    } catch (const std::exception &e) {
        qWarning("%s", e.what());
        return false;
    }
    return true;
}

} // namespace

class TestProtocolPage : public QObject {
    Q_OBJECT

    QStringList m_page;
    // The day files of the first backend's run, by name.
    QMap<QString, QByteArray> m_firstDayFiles;
    QString m_firstBackend;

private slots:
    void initTestCase();
    void examplesAnswerAsShown_data();
    void examplesAnswerAsShown();
    void fieldTablesMatchRecords();
};

void TestProtocolPage::initTestCase()
{
    QFile page(pagePath);
    QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(pagePath));
    m_page = QString::fromUtf8(page.readAll()).split(QLatin1Char('\n'));
    QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
    oracle::oci::installOciBackend();
}

void TestProtocolPage::examplesAnswerAsShown_data()
{
    // The same page through both backends: the embedded register, and the client library
    // (its stand-in) carrying the same register. Replies and day files are the same bytes.
    QTest::addColumn<bool>("clientLibrary");
    QTest::newRow("embedded") << false;
    QTest::newRow("client library") << true;
}

void TestProtocolPage::examplesAnswerAsShown()
{
    QFETCH(bool, clientLibrary);
    // The station's whole world in the temporary folder; the commands the test runs
    // inherit it.
    StationSandbox sandbox;
    QVERIFY(sandbox.isValid());
    if (clientLibrary)
        sandbox.useClientLibrary(QStringLiteral(FAKE_OCI_LIB));
    sandbox.enter();
    sandbox.makeRegister();
    sandbox.writeSettings({{QStringLiteral("DataFilPlacering"), sandbox.dataDir()}});

    // The moment the page's replies were taken.
    xlib::Clock::setFixed(QDateTime(QDate(2026, 12, 14), QTime(10, 15, 0)));
    const auto restore = qScopeGuard([] { xlib::Clock::clearFixed(); });
    auto station = std::make_unique<station::Headless>();
    QVERIFY(station->start({QStringLiteral("demo/demo1234@DEMO")}));
    QCOMPARE(station->station()->osOVO().backend().kind(),
             clientLibrary ? oracle::BackendKind::Client : oracle::BackendKind::Embedded);

    const QList<Example> list = examples(m_page);
    QMap<QString, int> sentTo;
    QStringList differences;
    QTemporaryDir tlsHome;
    bool tls = false;
    for (const Example &e : list) {
        const QString where = QStringLiteral("docs/protocol.md:%1: %2").arg(e.line).arg(e.words.join(QLatin1Char(' ')));
        QStringList args = e.words.mid(1);
        QString program;
        bool registerTool = false;
        // Options, then the port and the request.
        if (e.words.value(0) == QLatin1String("build/bin/tyrmo-send") && args.size() >= 2) {
            program = QStringLiteral(TYRMO_SEND_EXE);
            if (args.contains(QStringLiteral("--tls")) && !tls) {
                QVERIFY(makeCertificates(tlsHome));
                QVERIFY(switchToTls(*station, tlsHome));
                tls = true;
            }
            QVERIFY2(args.contains(QStringLiteral("--tls")) == tls, qPrintable(where + QStringLiteral(": plain after TLS")));
            const qsizetype at = args.size() - 2;
            const int index = QStringList{QStringLiteral("2000"), QStringLiteral("2001"), QStringLiteral("2002")}.indexOf(args[at]);
            QVERIFY2(index >= 0, qPrintable(where + QStringLiteral(": not a default port")));
            ++sentTo[args[at]];
            args[at] = QString::number(sandbox.ports()[index]);
            // The reply read to its end, not waited out.
            args.prepend(QStringList{QStringLiteral("V"), QStringLiteral("O"), QStringLiteral("VO")}[index]);
            args.prepend(QStringLiteral("--kind"));
        } else if (e.words.value(0) == QLatin1String("build/bin/tyrmo-register")) {
            program = QStringLiteral(TYRMO_REGISTER_EXE);
            registerTool = true;
        } else {
            QFAIL(qPrintable(where + QStringLiteral(": a command this test does not know")));
        }

        // The station serves on this thread while the command runs.
        QProcess p;
        if (registerTool)
            p.setProcessEnvironment(sandbox.toolEnvironment());
        if (tls)
            p.setWorkingDirectory(tlsHome.path());
        p.start(program, args);
        QVERIFY2(p.waitForStarted(), qPrintable(where));
        QVERIFY2(QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 30000), qPrintable(where));
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        const QString err = QString::fromUtf8(p.readAllStandardError());
        QVERIFY2(p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0, qPrintable(where + QLatin1Char('\n') + err));
        if (registerTool)
            QTest::qWait(100);      // a running session reads faults again within 50 ms
        // Every example is run, so one failure lists all that differ.
        if (out != e.expected + QLatin1Char('\n') || (e.expected.isEmpty() && !registerTool))
            differences << where + QStringLiteral("\nshown:  ") + e.expected + QStringLiteral("\nanswer: ") + out;
    }
    station.reset();
    // A failure message is cut short; the warnings carry the whole texts.
    for (const QString &d : std::as_const(differences))
        qWarning("%s", qPrintable(d));
    QVERIFY2(differences.isEmpty(), qPrintable(QStringLiteral("%1 examples differ from the page").arg(differences.size())));
    // Each port has its examples (the parse found the page's blocks).
    QVERIFY2(sentTo.size() == 3, qPrintable(QStringList(sentTo.keys()).join(QLatin1Char(' '))));
    QVERIFY2(tls, "no TLS example found");

    // The day files, byte for byte the same through either backend.
    QMap<QString, QByteArray> dayFiles;
    const QDir data(sandbox.dataDir());
    for (const QString &name : data.entryList(QDir::Files, QDir::Name)) {
        QFile f(data.filePath(name));
        QVERIFY(f.open(QIODevice::ReadOnly));
        dayFiles.insert(name, f.readAll());
    }
    QVERIFY(!dayFiles.isEmpty());
    const QString backend = QString::fromLatin1(QTest::currentDataTag());
    if (m_firstBackend.isEmpty()) {
        m_firstBackend = backend;
        m_firstDayFiles = dayFiles;
        return;
    }
    QCOMPARE(dayFiles.keys(), m_firstDayFiles.keys());
    for (auto it = dayFiles.cbegin(); it != dayFiles.cend(); ++it)
        QVERIFY2(it.value() == m_firstDayFiles.value(it.key()),
                 qPrintable(QStringLiteral("%1 differs between %2 and %3").arg(it.key(), m_firstBackend, backend)));
}

void TestProtocolPage::fieldTablesMatchRecords()
{
    const QString v = translog::VCaptionLine();
    const QString vo = translog::VOHeaderLine();
    const QString o = translog::OCaptionLine();
    const auto caption = [](const QString &line, int n) { return line.section(QLatin1Char(';'), n - 1, n - 1); };

    const QMap<int, QString> vRows = captionTable(m_page, QStringLiteral("### The V record"));
    QCOMPARE(vRows.keys().size(), 49);
    for (auto it = vRows.cbegin(); it != vRows.cend(); ++it)
        QCOMPARE(it.value(), caption(v, it.key()));
    const QMap<int, QString> oRows = captionTable(m_page, QStringLiteral("### The O record"));
    QCOMPARE(oRows.keys(), (QList<int>{1, 2, 3, 4, 5, 6, 7}));
    for (auto it = oRows.cbegin(); it != oRows.cend(); ++it)
        QCOMPARE(it.value(), caption(o, it.key()));
    const QMap<int, QString> voRows = captionTable(m_page, QStringLiteral("### The VO record"));
    QCOMPARE(voRows.keys(), (QList<int>{28, 29, 30, 31, 32, 33, 34}));
    for (auto it = voRows.cbegin(); it != voRows.cend(); ++it)
        QCOMPARE(it.value(), caption(vo, it.key()));
    // The page's words for the rest: VO 1-27 are V 1-27, VO 35-53 are V 31-49.
    for (int n = 1; n <= 27; ++n)
        QCOMPARE(caption(vo, n), caption(v, n));
    for (int n = 35; n <= 53; ++n)
        QCOMPARE(caption(vo, n), caption(v, n - 4));
}

QTEST_GUILESS_MAIN(TestProtocolPage)
#include "tst_protocol.moc"
