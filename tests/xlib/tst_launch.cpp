/*
 * Tests the launch helpers by installing a fake process starter and a recording prompt sink before
 * each test. Starting programs, files and addresses then only records the target, parameters and
 * folder, and every message box is captured instead of shown. Scripted return codes on the fake
 * decide whether each start counts as done or failed, and an empty script means success. Later
 * tests put the real desktop or windowed starter back and narrow PATH to a temporary folder, to
 * see which messages name the missing programs.
 */
#include "tests.h"

#include "xlib/Launch.h"
#include "xlib/MsgBox.h"
#include "xlib/gui/GuiStarter.h"

#include <QDesktopServices>
#include <QUrl>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace xlib;

namespace {

// Records what would be started; answers each call with the next scripted code.
class FakeStarter : public ProcessStarter {
public:
    // One recorded start request, holding the strings exactly as the launch code passed them after
    // its own trimming and quoting.
    struct Call { QString target, parameters, folder; };
    int open(const QString &target, const QString &parameters, const QString &folder) override
    {
        calls.append({target, parameters, folder});
        // Each call consumes the next scripted code. Once the list runs out, every further start
        // reports success through StartedCode.
        return codes.isEmpty() ? StartedCode : codes.takeFirst();
    }
    QList<Call> calls;
    // Set by a test before the call under test and consumed in call order, so {2, 3} fails the
    // first try with 2 and the second with 3.
    QList<int> codes;
};

// Takes the URLs QDesktopServices would hand to the desktop.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    // Named by string in setUrlHandler, so it must stay a slot with exactly this signature.
    void take(const QUrl &url) { urls.append(url); }
};

} // namespace

class TestLaunch : public QObject {
    Q_OBJECT

    FakeStarter *m_starter = nullptr;
    // Both pointers are non-owning: the library owns the objects once init hands them over, and
    // the pointers go stale when cleanup replaces them.
    RecordingSink *m_sink = nullptr;
    // Created once for the whole test object, so files written by one test stay for the later
    // ones; each test uses its own file name.
    QTemporaryDir m_dir;

private slots:
    void init()
    {
        // The raw pointer is taken before the move, because after setProcessStarter the unique_ptr
        // is empty and the library owns the fake.
        auto s = std::make_unique<FakeStarter>();
        m_starter = s.get();
        setProcessStarter(std::move(s));
        auto sink = std::make_unique<RecordingSink>();
        m_sink = sink.get();
        setPromptSink(std::move(sink));
    }
    void cleanup()
    {
        // Passing null drops this test's hooks, which also undoes the real starters that some
        // tests install.
        setProcessStarter(nullptr);
        setPromptSink(nullptr);
    }

    void shellCheck_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("reason");
        QTest::newRow("33 started") << 33 << true << QString();
        QTest::newRow("negative started") << -1 << true << QString();
        QTest::newRow("0") << 0 << false << "???";
        QTest::newRow("1") << 1 << false << "???";
        QTest::newRow("2") << 2 << false << "File not found";
        QTest::newRow("25") << 25 << false << "???";
        QTest::newRow("31") << 31 << false << "There is no application associated with the given filename extension.";
        QTest::newRow("32") << 32 << false << "The specified dynamic-link library was not found.";
    }
    void shellCheck()
    {
        QFETCH(int, code);
        QFETCH(bool, ok);
        QFETCH(QString, reason);
        // The name "it's" comes back wrapped in apostrophes with its own apostrophe doubled,
        // 'it''s', inside the Danish failure text.
        QCOMPARE(xfShellCheck(code, true, QStringLiteral("it's")), ok);
        if (ok) {
            QVERIFY(m_sink->boxes.isEmpty());
            return;
        }
        QCOMPARE(m_sink->boxes.size(), 1);
        QCOMPARE(m_sink->boxes[0].kind, QLatin1Char('e'));
        QCOMPARE(m_sink->boxes[0].text, QStringLiteral("Kunne ikke starte job:\r\n\r\n'it''s'\r\n\r\nÅrsag: ")
                                            + reason + QStringLiteral(" (%1)").arg(code));
        // With the second argument false, the same failure returns false without adding a box, so
        // the count stays one.
        QVERIFY(!xfShellCheck(code, false, QString()));
        QCOMPARE(m_sink->boxes.size(), 1);
    }

    // The program name ' prog ' is trimmed in every row. Parameters are trimmed and wrapped in
    // double quotes when they hold a blank, left as given when already quoted, and passed
    // untouched under roNoQuoting.
    void runProgramQuoting_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("params");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("wantParams");
        QTest::addColumn<QString>("wantFolder");
        QTest::newRow("blank quoted") << int(roNone) << " c:\\my logs\\a.txt " << "c:\\my dir" << "\"c:\\my logs\\a.txt\"" << "\"c:\\my dir\"";
        QTest::newRow("no blank") << int(roNone) << "a.txt" << "" << "a.txt" << "";
        QTest::newRow("already quoted") << int(roNone) << "\"a b\" c" << "" << "\"a b\" c" << "";
        QTest::newRow("no-quoting") << int(roNoQuoting) << "a b" << "x y" << "a b" << "x y";
    }
    void runProgramQuoting()
    {
        QFETCH(int, options);
        QFETCH(QString, params);
        QFETCH(QString, folder);
        QFETCH(QString, wantParams);
        QFETCH(QString, wantFolder);
        QVERIFY(xfRunProgram(options, QStringLiteral(" prog "), params, folder));
        QCOMPARE(m_starter->calls.size(), 1);
        QCOMPARE(m_starter->calls[0].target, QStringLiteral("prog"));
        QCOMPARE(m_starter->calls[0].parameters, wantParams);
        QCOMPARE(m_starter->calls[0].folder, wantFolder);
    }

    void runProgramFailure()
    {
        // One failing code for each xfRunProgram call below, so both calls fail with 2.
        m_starter->codes = {2, 2};
        QVERIFY(!xfRunProgram(roNone, QStringLiteral("notepad.exe"), QStringLiteral("c:\\Temp\\a.log"), QString()));
        QCOMPARE(m_sink->boxes.size(), 1);
        // The job text is 'notepad.exe' Parm=[c:\Temp\a.log] Dir=[] with every apostrophe doubled
        // and the whole wrapped in apostrophes, followed by the reason and the code.
        QCOMPARE(m_sink->boxes[0].text, QStringLiteral("Kunne ikke starte job:\r\n\r\n'''notepad.exe'' Parm=[c:\\Temp\\a.log] Dir=[]'"
                                                       "\r\n\r\nÅrsag: File not found (2)"));
        // roQuiet fails the same way but shows nothing, so the box count stays one.
        QVERIFY(!xfRunProgram(roQuiet, QStringLiteral("notepad.exe"), QString(), QString()));
        QCOMPARE(m_sink->boxes.size(), 1);
    }

    void openAddress_data()
    {
        QTest::addColumn<int>("options");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("opened");
        QTest::newRow("web bare") << int(uaWeb) << "pelk.example" << "http://pelk.example";
        QTest::newRow("web https") << int(uaWeb) << "https://x.example" << "https://x.example";
        QTest::newRow("web upper") << int(uaWeb) << "HTTP://X" << "HTTP://X";
        QTest::newRow("host bare") << int(uaWebHost) << "pelk.example" << "http://www.pelk.example";
        QTest::newRow("host www") << int(uaWebHost) << "www.x.example" << "www.x.example";
        QTest::newRow("host WWW") << int(uaWebHost) << "WWW.x.example" << "WWW.x.example";
        QTest::newRow("host http") << int(uaWebHost) << "http://x.example" << "http://www.http://x.example";
        QTest::newRow("mailto") << int(uaNone) << "mailto:a@b.example" << "mailto:a@b.example";
    }
    void openAddress()
    {
        QFETCH(int, options);
        QFETCH(QString, address);
        QFETCH(QString, opened);
        QVERIFY(xfOpenAddress(options, address));
        QCOMPARE(m_starter->calls.size(), 1);
        QCOMPARE(m_starter->calls[0].target, opened);
        // Addresses are passed whole as the target, never split into parameters.
        QVERIFY(m_starter->calls[0].parameters.isEmpty());
        QVERIFY(m_sink->boxes.isEmpty());
    }

    void openAddressFailures()
    {
        // An empty address is refused before any start, with its own box.
        QVERIFY(!xfOpenAddress(uaWeb, QString()));
        QVERIFY(m_starter->calls.isEmpty());
        QCOMPARE(m_sink->boxes[0].text, QStringLiteral("No URL / file"));
        // Code 31 makes the start fail, and the box quotes the address as expanded by uaWebHost,
        // not as typed.
        m_starter->codes = {31};
        QVERIFY(!xfOpenAddress(uaWebHost, QStringLiteral("x.example")));
        QVERIFY(m_sink->boxes[1].text.contains(QStringLiteral("'http://www.x.example'")));
    }

    // Which editors are tried, in which order, and which failure is shown.
    void viewFile_data()
    {
        // Order 0 tries wordpad.exe first and notepad.exe second, and 1 reverses that. A second
        // program is tried only when the first fails, and one box is shown only when both fail.
        QTest::addColumn<int>("order");
        QTest::addColumn<QList<int>>("codes");
        QTest::addColumn<QStringList>("tried");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("boxes");
        QTest::newRow("wordpad starts") << 0 << QList<int>{} << QStringList{"wordpad.exe"} << true << 0;
        QTest::newRow("wordpad fails, notepad starts") << 0 << QList<int>{2} << QStringList{"wordpad.exe", "notepad.exe"} << true << 0;
        QTest::newRow("notepad first") << 1 << QList<int>{} << QStringList{"notepad.exe"} << true << 0;
        // Codes 2 and 3 fail both tries in turn; the box names wordpad.exe, the last program tried
        // in this row.
        QTest::newRow("both fail") << 1 << QList<int>{2, 3} << QStringList{"notepad.exe", "wordpad.exe"} << false << 1;
    }
    void viewFile()
    {
        QFETCH(int, order);
        QFETCH(QList<int>, codes);
        QFETCH(QStringList, tried);
        QFETCH(bool, ok);
        QFETCH(int, boxes);
        // A real file is needed because a missing file is refused before any start; the blank in
        // the name forces quoting.
        const QString name = m_dir.path() + QStringLiteral("/my logs.txt");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        m_starter->codes = codes;
        // The leading blank shows that the name is trimmed before the existence check and the
        // quoting.
        QCOMPARE(xfViewFile(order, QStringLiteral(" ") + name), ok);
        QStringList seen;
        for (const auto &c : m_starter->calls) {
            seen << c.target;
            // Every program tried gets the same quoted path and no working folder.
            QCOMPARE(c.parameters, QLatin1Char('"') + name + QLatin1Char('"'));
            QVERIFY(c.folder.isEmpty());
        }
        QCOMPARE(seen, tried);
        QCOMPARE(m_sink->boxes.size(), boxes);
        if (boxes)
            QVERIFY(m_sink->boxes[0].text.contains(QStringLiteral("wordpad.exe")));
    }

    void viewFileRefused()
    {
        // A name of only blanks counts as no name and gives the File name missing box.
        QVERIFY(!xfViewWithNotepad(QStringLiteral("  ")));
        const QString missing = m_dir.path() + QStringLiteral("/none.txt");
        QVERIFY(!xfViewWithWordPad(missing));
        // Neither refusal reaches the starter.
        QVERIFY(m_starter->calls.isEmpty());
        QCOMPARE(m_sink->boxes.size(), 2);
        QCOMPARE(m_sink->boxes[0].text, QStringLiteral("File name missing"));
        QCOMPARE(m_sink->boxes[1].text, QStringLiteral("File not found\r\n\r\n") + missing);
    }

    // The desktop starter itself: a program that does not exist is "File not found".
    void desktopStarterCodes()
    {
        DesktopStarter desktop;
        // A program that cannot be found gives 2.
        QCOMPARE(desktop.open(QStringLiteral("no-such-program-tyrmo"), QString(), QString()), 2);
        // A working folder that does not exist gives 3, even when the program exists.
        QCOMPARE(desktop.open(QStringLiteral("true"), QString(), m_dir.path() + QStringLiteral("/missing")), 3);
        // A successful start answers with a code above 32, and a quoted parameter with a blank
        // does not stop it.
        QVERIFY(desktop.open(QStringLiteral("true"), QStringLiteral("\"a b\""), m_dir.path()) > 32);
        // The editor variable is split on blanks into the program and its arguments.
        qputenv("TYRMO_TEXT_EDITOR", "no-such-editor-tyrmo --new");
        QCOMPARE(DesktopStarter::textEditorCommand(), (QStringList{"no-such-editor-tyrmo", "--new"}));
        // With the editor set to a program that does not exist, a NOTEPAD.EXE request reports 2.
        QCOMPARE(desktop.open(QStringLiteral("NOTEPAD.EXE"), QStringLiteral("a.txt"), QString()), 2);
        qunsetenv("TYRMO_TEXT_EDITOR");
    }

    // Nothing to open a log file with: the one box names what is missing on this desktop (no
    // Windows program) and how to get it.
    void missingProgramsNamed_data()
    {
        QTest::addColumn<QByteArray>("editor");     // $TYRMO_TEXT_EDITOR
        QTest::addColumn<QStringList>("said");
        // With no editor set, the box names the desktop's default program, shows how to set the
        // variable and suggests an editor to install.
        QTest::newRow("no editor installed") << QByteArray()
            << QStringList{"'skrivebordets standardprogram'", "TYRMO_TEXT_EDITOR=", "mousepad",
                           "standardprogram, der kan åbne det"};
        // With a missing editor set, the box quotes the whole value and says to correct the
        // variable.
        QTest::newRow("the chosen editor missing") << QByteArray("no-such-editor-tyrmo --new")
            << QStringList{"\"no-such-editor-tyrmo --new\"", "Ret TYRMO_TEXT_EDITOR"};
    }
    void missingProgramsNamed()
    {
        QFETCH(QByteArray, editor);
        QFETCH(QStringList, said);
        // Replaces the fake from init with the real desktop starter; cleanup still clears it.
        setProcessStarter(std::make_unique<DesktopStarter>());
        // PATH is restored right after the call under test, before any assertion that could end
        // the test early.
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()));   // neither an editor nor xdg-open
        if (editor.isEmpty())
            qunsetenv("TYRMO_TEXT_EDITOR");
        else
            qputenv("TYRMO_TEXT_EDITOR", editor);
        const QString name = m_dir.path() + QStringLiteral("/20261213.txt");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        // The call fails because nothing can open the file, leaving a single box.
        QVERIFY(!xfViewWithNotepad(name));
        qputenv("PATH", path);
        qunsetenv("TYRMO_TEXT_EDITOR");
        QCOMPARE(m_sink->boxes.size(), 1);
        const QString text = m_sink->boxes[0].text;
        QVERIFY2(!text.contains(QStringLiteral(".exe"), Qt::CaseInsensitive), qPrintable(text));
        for (const QString &s : said)
            QVERIFY2(text.contains(s), qPrintable(s + QStringLiteral(" not in: ") + text));
    }

    // No browser for the maker's address: the box says what to set, not a Windows program.
    void missingBrowserNamed()
    {
        // The address goes through the real desktop starter with an empty PATH, so no opener can
        // be found.
        setProcessStarter(std::make_unique<DesktopStarter>());
        const QByteArray path = qgetenv("PATH");
        qputenv("PATH", QFile::encodeName(m_dir.path()));
        QVERIFY(!xfOpenAddress(uaWebHost, QStringLiteral("pelk.example")));
        qputenv("PATH", path);
        QCOMPARE(m_sink->boxes.size(), 1);
        const QString text = m_sink->boxes[0].text;
        QVERIFY2(text.contains(QStringLiteral("'http://www.pelk.example'")), qPrintable(text));
        QVERIFY2(text.contains(QStringLiteral("standardprogram")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral(".exe"), Qt::CaseInsensitive), qPrintable(text));
    }

    // The windowed program's starter: documents, "WordPad" and addresses go to the desktop's
    // associations; programs are started as before.
    void guiStarter()
    {
        UrlCatcher catcher;
        // Routes these schemes to the catcher, so the requests GuiStarter makes through
        // QDesktopServices are recorded instead of reaching the real desktop.
        for (const char *scheme : {"file", "mailto", "http"})
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &catcher, "take");
        const QString name = m_dir.path() + QStringLiteral("/a b.txt");
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        GuiStarter gui;
        // The wordpad.exe request with a quoted path becomes a file URL for the unquoted path.
        QVERIFY(gui.open(QStringLiteral("wordpad.exe"), QLatin1Char('"') + name + QLatin1Char('"'), QString()) > 32);
        QVERIFY(gui.open(QStringLiteral("mailto:a@b.example"), QString(), QString()) > 32);
        QVERIFY(gui.open(QStringLiteral("http://www.pelk.example"), QString(), QString()) > 32);
        // A name that is neither a document, wordpad.exe nor an address is started as a program,
        // and a missing one still gives 2.
        QCOMPARE(gui.open(QStringLiteral("no-such-program-tyrmo"), QString(), QString()), 2);
        // The handlers are removed before the comparison, so a failing check cannot leave them
        // installed.
        for (const char *scheme : {"file", "mailto", "http"})
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        // One URL per successful open, in call order.
        QCOMPARE(catcher.urls, (QList<QUrl>{QUrl::fromLocalFile(name), QUrl(QStringLiteral("mailto:a@b.example")),
                                            QUrl(QStringLiteral("http://www.pelk.example"))}));
    }
};

// Creates the launch test object; the .moc include below supplies the meta-object code for the
// Q_OBJECT classes defined in this .cpp.
QObject *newLaunchTest() { return new TestLaunch; }

#include "tst_launch.moc"
