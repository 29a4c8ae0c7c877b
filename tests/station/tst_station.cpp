// The station core: settings store, data folder, command line, password wrapping, start and
// logon paths, run modes, and a start against the demo register.
#include "dialogs/LogonPrompt.h"
#include "netservice/TcpIpForm.h"
#include "oracle/AccessConf.h"
#include "oracle/embedded/Register.h"
#include "check/CheckService.h"
#include "check/UnknownMovements.h"
#include "register/Validering.h"
#include "station/CommandLine.h"
#include "station/DataFolder.h"
#include "station/Headless.h"
#include "station/Password.h"
#include "station/SettingsStore.h"
#include "station/Station.h"
#include "support/StationSandbox.h"
#include "translog/DayLogs.h"
#include "xlib/Clock.h"
#include "xlib/Codec.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/Paths.h"
#include "xlib/Trace.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

using namespace station;

namespace {

// Backend whose call, commit and rollback all do nothing, so a session attached to it reports a
// logon without any register behind it.
class NullBackend : public oracle::Backend {
public:
    // The parameter list is left exactly as the caller passed it; no output values are ever filled
    // in.
    void call(const QString &, const oracle::CallShape &, oracle::ParamList &) override {}
    void commit() override {}
    void rollback() override {}
};

// Stands in for the logon dialog: records what it was preset with and "logs on" as the
// operator would have typed.
class ScriptedPrompt : public dialogs::LogonPrompt {
public:
    // One entry per run, holding the values the station preset the dialog with, in call order;
    // tests read calls[0] or calls.last() to see what the station offered.
    struct Call { QString user, password, database; };
    QList<Call> calls;
    // Set to false to act as an operator who cancels: run then returns false without attaching a
    // backend, so the session stays without a logon.
    bool accept = true;
    // Empty means the operator kept the preset value; a non-empty value replaces it, as if typed
    // over the preset.
    QString typedUser, typedPassword;

    // Records the presets, then either refuses or attaches a NullBackend under the chosen user and
    // the preset database; the database can never be changed by the script.
    bool run(oracle::Session &session, const QString &user, const QString &password,
             const QString &database) override
    {
        calls.append({user, password, database});
        if (!accept)
            return false;
        // With nothing typed, the logon uses exactly the preset user, so a test can check what the
        // station itself supplied.
        const QString u = typedUser.isEmpty() ? user : typedUser;
        const QString p = typedPassword.isEmpty() ? password : typedPassword;
        // The user and database go with the backend, the password separately through
        // setLogonPassword; tests later read the stored password, so both steps are needed.
        session.attachBackend(std::make_unique<NullBackend>(), u, database);
        session.setLogonPassword(p);
        return true;
    }
};

} // namespace

// Each test gets a fresh sandbox, prompt sink and cleared trace from init; the trace log itself is
// made once in initTestCase and shared by all tests.
class StationTest : public QObject {
    Q_OBJECT

    std::unique_ptr<StationSandbox> m_sandbox;
    // Points into the sink that xlib owns after setPromptSink; tests that install another sink set
    // this to null so the old pointer is never used afterwards.
    xlib::RecordingSink *m_sink = nullptr;
    // Created once and never replaced, so its text only holds the current test's lines because
    // init clears it.
    xlib::TraceLog *m_trace = nullptr;

    QString path(const QString &name) const { return m_sandbox->path(name); }
    QString storePath() const { return m_sandbox->storeFile(); }

    // A missing or unreadable file gives an empty object, and so does text that is not valid JSON,
    // so value() and contains() checks then fail rather than crash.
    QJsonObject storeObject() const
    {
        QFile f(storePath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }
    // Writes raw bytes so tests can plant broken JSON or values of the wrong type; the folder is
    // made first because a fresh sandbox need not have it, and Truncate keeps no tail of older,
    // longer content.
    void writeStore(const QByteArray &json)
    {
        QDir().mkpath(QFileInfo(storePath()).absolutePath());
        QFile f(storePath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(json);
    }
    // The "<missing>" text lets a before/after comparison also catch a file that was created in
    // between.
    QByteArray storeBytes() const
    {
        QFile f(storePath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Only the texts of the recorded boxes; the kind of box is read straight from m_sink where a
    // test needs it.
    QStringList boxes() const
    {
        QStringList out;
        for (const auto &b : m_sink->boxes)
            out << b.text;
        return out;
    }

    // A station with a scripted logon prompt and no network service unless asked for.
    struct Fixture {
        std::unique_ptr<Station> station;
        ScriptedPrompt *prompt = nullptr;
        // Counts calls of the factory, not services made: with realService false the factory
        // returns null yet still counts, so tests can see when the station asked for a service.
        int servicesCreated = 0;
    };
    // By default no sockets are opened, which keeps most tests free of port clashes; pass true
    // only where listeners themselves are tested.
    std::unique_ptr<Fixture> makeStation(bool realService = false)
    {
        auto f = std::make_unique<Fixture>();
        f->station = std::make_unique<Station>();
        auto prompt = std::make_unique<ScriptedPrompt>();
        f->prompt = prompt.get();
        f->station->setLogonPrompt(std::move(prompt));
        // The station that holds the factory lives inside this fixture, so the captured pointer
        // refers to the fixture for as long as the station can call it.
        Fixture *raw = f.get();
        f->station->setServiceFactory([raw, realService](Station &s) {
            ++raw->servicesCreated;
            // A null pointer stands for "no network service"; the station is expected to cope with
            // it.
            return realService ? std::make_unique<netservice::TTcpIpForm>(s)
                               : std::unique_ptr<netservice::TTcpIpForm>();
        });
        return f;
    }

private slots:
    // The Danish locale makes formatted texts and numbers match the Danish strings the tests
    // expect; InitProgram runs once for the whole test run.
    void initTestCase()
    {
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        m_trace = new xlib::TraceLog;
        InitProgram();
    }

    // Each test gets a new sandbox and a new recording sink, and an empty trace so checks on its
    // text only see this test's lines.
    void init()
    {
        // The last test's world goes (and its variables with it) before the next one's comes.
        m_sandbox.reset();
        m_sandbox = std::make_unique<StationSandbox>();
        QVERIFY(m_sandbox->isValid());
        m_sandbox->enter();
        auto sink = std::make_unique<xlib::RecordingSink>();
        m_sink = sink.get();
        xlib::setPromptSink(std::move(sink));
        m_trace->clear();
    }

    // ------------------------------------------------------------ settings store

    void emptyStoreFirstStart()
    {
        auto f = makeStation();
        f->station->FormCreate();
        f->prompt->typedUser = QStringLiteral("bob");
        f->prompt->typedPassword = QStringLiteral("hemmeligt");
        QVERIFY(f->station->Startup({}));

        QCOMPARE(f->prompt->calls.size(), 1);
        QCOMPARE(f->prompt->calls[0].user, QString());
        QCOMPARE(f->prompt->calls[0].password, QString());
        // The database is preset to ProductionAlias even though the store names none.
        QCOMPARE(f->prompt->calls[0].database, ProductionAlias);

        const QJsonObject s = storeObject();
        QCOMPARE(s.value(QStringLiteral("Username")).toString(), QStringLiteral("bob"));
        // The stored password is the wrapped form; only DecodePassword gives the typed text back.
        QCOMPARE(DecodePassword(s.value(QStringLiteral("PassWord")).toString()), QStringLiteral("hemmeligt"));
        QCOMPARE(s.value(QStringLiteral("DanOmsaetning")), QJsonValue(1));
        QCOMPARE(s.value(QStringLiteral("Masseoms")), QJsonValue(1));
        QCOMPARE(s.value(QStringLiteral("Slagtebesnr")), QJsonValue(0));
        QCOMPARE(s.value(QStringLiteral("Blodproeve")), QJsonValue(1));
        QCOMPARE(s.value(QStringLiteral("LogfilHeader")), QJsonValue(0));
        // The timeout default is both written to the store and applied to the session.
        QCOMPARE(s.value(QStringLiteral("RegisterCallTimeout")), QJsonValue(10000));
        QCOMPARE(f->station->osOVO().callTimeout(), 10000);
        QCOMPARE(s.value(QStringLiteral("DataFilPlacering")).toString(), xlib::builtinDataDir());
        // The mode key is not written on first start, yet the mode reads as server and client:
        // that is what a missing key means.
        QVERIFY(!s.contains(QStringLiteral("ProgramRunAs")));
        QCOMPARE(f->station->modeCaption(), QStringLiteral("Server og Klient"));
        QCOMPARE(f->station->statusText(PanelMode), QStringLiteral(" Kører som: Server og Klient"));
        QCOMPARE(f->station->statusText(PanelLogon), QStringLiteral(" Logon: bob / OVOPROD (Produktion)"));
        QVERIFY(f->station->statusText(PanelAddress).startsWith(QStringLiteral(" IP=")));
        // Exactly one factory call, because the default mode includes the server part.
        QCOMPARE(f->servicesCreated, 1);
        QVERIFY(QFileInfo(xlib::builtinDataDir()).isDir());
        const QFileDevice::Permissions perms = QFileInfo(storePath()).permissions();
        // The store is writable by its owner and has no read or write rights for group or others.
        QVERIFY(perms.testFlag(QFileDevice::WriteOwner));
        QVERIFY(!(perms & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther
                           | QFileDevice::WriteOther)));
    }

    // Values of the wrong type or out of range are read as their defaults and the defaults written
    // back, except ProgramRunAs, which is read as the default mode but left in the store as it
    // was.
    void wrongTypesGetDefaults()
    {
        writeStore(R"({"DanOmsaetning":"ja","Masseoms":1.5,"ServerVport":"abc","ProgramRunAs":"3",
                       "Blodproeve":0,"Slagtebesnr":4294967296,"DataFilPlacering":"/x"})");
        auto f = makeStation();
        f->station->FormCreate();
        f->station->ApplySettings();
        QCOMPARE(f->station->runAsMode, RunAsMode::ServerOgKlient);    // a text is no number
        // 1.5 is no whole number, and the value read is 1.
        QCOMPARE(f->station->Masseoms, 1);
        // 0 is a valid value and stays, even though the first-start default is 1.
        QCOMPARE(f->station->Blodproeve, 0);
        // 4294967296 is just past the 32-bit unsigned range, and the value read is 0.
        QCOMPARE(f->station->Slagtebesnr, 0);
        // The text "ja" is no number, yet the flag reads as set; the store then holds 1.
        QVERIFY(f->station->DanOmsaetning);
        // The text "abc" gives the fallback passed in, 2000, which is then found written to the
        // store.
        QCOMPARE(netservice::readPortSetting(f->station->store(), setting::ServerVport, 2000), 2000);

        const QJsonObject s = storeObject();
        QCOMPARE(s.value(QStringLiteral("DanOmsaetning")), QJsonValue(1));
        QCOMPARE(s.value(QStringLiteral("Masseoms")), QJsonValue(1));
        QCOMPARE(s.value(QStringLiteral("Slagtebesnr")), QJsonValue(0));
        QCOMPARE(s.value(QStringLiteral("ServerVport")), QJsonValue(2000));
        QCOMPARE(s.value(QStringLiteral("ProgramRunAs")), QJsonValue(QStringLiteral("3")));   // never written
        QCOMPARE(s.value(QStringLiteral("Blodproeve")), QJsonValue(0));
    }

    // A number where text is expected throws SettingsError instead of being converted; a key that
    // is absent reads as an empty text.
    void textValueOfOtherTypeFails()
    {
        writeStore(R"({"Username":12})");
        JsonSettingsStore store(storePath());
        QVERIFY_THROWS_EXCEPTION(SettingsError, store.readText(setting::Username));
        QCOMPARE(store.readText(setting::PassWord), QString());
    }

    // A store that is not valid JSON stops FormCreate with an error naming the file, and every
    // later write throws too, so the file keeps its exact bytes.
    void invalidJsonIsNeverOverwritten()
    {
        const QByteArray broken = "{\"DanOmsaetning\": 1,";
        writeStore(broken);
        auto f = makeStation();
        try {
            f->station->FormCreate();
            // Reached only if FormCreate returned normally, which would mean the broken store was
            // accepted.
            QFAIL("no error");
        } catch (const SettingsError &e) {
            QVERIFY2(e.text().contains(storePath()), qPrintable(e.text()));
        }
        QVERIFY_THROWS_EXCEPTION(SettingsError, f->station->store().writeInteger(setting::Masseoms, 1));
        QCOMPARE(storeBytes(), broken);
    }

    // ------------------------------------------------------------ data folder

    void dataFolder_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QByteArray>("cfg");      // "<none>": no file
        QTest::addColumn<QString>("expected");    // "<builtin>": the built-in folder
        QTest::addColumn<QByteArray>("cfgAfter"); // "<builtin>": the built-in folder's text
        // With no file, the built-in folder is used and its path written to the file in
        // Windows-1252.
        QTest::newRow("first start") << "" << QByteArray("<none>") << "<builtin>" << QByteArray("<builtin>");
        // Only the first line is taken and its line break dropped; the file itself is left exactly
        // as it was.
        QTest::newRow("from file, first line") << "" << QByteArray("/srv/logs/\r\nignored\r\n")
                                               << "/srv/logs/" << QByteArray("/srv/logs/\r\nignored\r\n");
        // The file is read as Windows-1252, so the single byte in the row becomes the letter shown
        // in the expected text.
        QTest::newRow("file with Danish letters") << "" << QByteArray("/data/K\xf8" "ge") << "/data/Køge"
                                                  << QByteArray("/data/K\xf8" "ge");
        // A folder already in the store wins, and the file is not rewritten to match it.
        QTest::newRow("stored wins over file") << "/stored/" << QByteArray("/srv/logs/") << "/stored/"
                                               << QByteArray("/srv/logs/");
        // An empty file gives an empty folder, not the built-in one.
        QTest::newRow("empty file") << "" << QByteArray("") << "" << QByteArray("");
    }
    // Checks that the one chosen folder reaches the station, the store and both day logs, and what
    // the file holds afterwards.
    void dataFolder()
    {
        QFETCH(QString, stored);
        QFETCH(QByteArray, cfg);
        QFETCH(QString, expected);
        QFETCH(QByteArray, cfgAfter);
        // The markers are swapped for the real built-in path here because it depends on the
        // sandbox and is not known when the rows are built.
        if (expected == QLatin1String("<builtin>"))
            expected = xlib::builtinDataDir();
        if (cfgAfter == "<builtin>")
            cfgAfter = xlib::toCp1252(xlib::builtinDataDir());
        const QString cfgPath = xlib::programDir() + DataFolderFileName;
        if (cfg != "<none>") {
            QFile out(cfgPath);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(cfg);
        }
        if (!stored.isEmpty())
            writeStore(QJsonDocument(QJsonObject{{QStringLiteral("DataFilPlacering"), stored}}).toJson());

        auto f = makeStation();
        f->station->FormCreate();
        QCOMPARE(f->station->dataFolder(), expected);
        QCOMPARE(storeObject().value(QStringLiteral("DataFilPlacering")).toString(), expected);
        QCOMPARE(f->station->dayLogs().v().folder(), expected);
        QCOMPARE(f->station->dayLogs().vo().folder(), expected);
        QFile in(cfgPath);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), cfgAfter);
    }

    // The desk makes the built-in folder whatever the data folder is; a station without
    // windows only when it logs there, so a service logging elsewhere leaves no empty folder.
    void builtinDataFolderMade_data()
    {
        QTest::addColumn<bool>("desk");
        QTest::addColumn<bool>("logsElsewhere");
        QTest::addColumn<bool>("made");
        QTest::newRow("desk, other folder") << true << true << true;
        QTest::newRow("headless, other folder") << false << true << false;
        QTest::newRow("headless, built-in folder") << false << false << true;
    }
    // makesBuiltinDataFolder is set before FormCreate, since the folders are dealt with there.
    void builtinDataFolderMade()
    {
        QFETCH(bool, desk);
        QFETCH(bool, logsElsewhere);
        QFETCH(bool, made);
        if (logsElsewhere)
            writeStore(QJsonDocument(QJsonObject{{QStringLiteral("DataFilPlacering"), path(QStringLiteral("logs/"))}}).toJson());
        auto f = makeStation();
        f->station->makesBuiltinDataFolder = desk;
        f->station->FormCreate();
        QCOMPARE(QFileInfo(xlib::builtinDataDir()).isDir(), made);
    }

    // Changing the folder updates the station, the store and both day logs, but leaves the folder
    // file with the content it had after FormCreate.
    void changeDataFolder()
    {
        auto f = makeStation();
        f->station->FormCreate();
        // An empty array stands for a missing file; read after FormCreate, which may itself have
        // written the file.
        const QByteArray cfgBefore = [] {
            QFile in(xlib::programDir() + DataFolderFileName);
            return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
        }();
        const QString folder = path(QStringLiteral("logs/"));
        f->station->ChangeDataFolder(folder);
        QCOMPARE(f->station->dataFolder(), folder);
        QCOMPARE(storeObject().value(QStringLiteral("DataFilPlacering")).toString(), folder);
        QCOMPARE(f->station->dayLogs().v().folder(), folder);
        QCOMPARE(f->station->dayLogs().vo().folder(), folder);
        QFile in(xlib::programDir() + DataFolderFileName);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QCOMPARE(in.readAll(), cfgBefore);
    }

    // ------------------------------------------------------------ command line

    void commandLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("psw");
        QTest::addColumn<QString>("db");
        QTest::addColumn<QString>("p1");
        // Form user/password@database; each part must have at least two characters, as the
        // one-character rows show.
        QTest::newRow("slash form") << QStringList{"scott/tiger@OVOTEST"} << true << "scott" << "tiger" << "OVOTEST" << "";
        QTest::newRow("two characters each") << QStringList{"ab/cd@ef"} << true << "ab" << "cd" << "ef" << "";
        // Parameters are joined with a blank before parsing, so "ab/c" and "@ef" give the password
        // "c " of two characters, which passes the minimum.
        QTest::newRow("joined parameters") << QStringList{"ab/c", "@ef"} << true << "ab" << "c " << "ef" << "";
        QTest::newRow("one-character user") << QStringList{"a/cd@ef"} << false << "" << "" << "" << "";
        QTest::newRow("one-character password") << QStringList{"ab/c@ef"} << false << "" << "" << "" << "";
        QTest::newRow("one-character database") << QStringList{"ab/cd@e"} << false << "" << "" << "" << "";
        // Keywords match in any case, and the values keep the case they were given in.
        QTest::newRow("keywords any case") << QStringList{"user=bob", "PSW=pw", "db=DEMO"} << true << "bob" << "pw" << "DEMO" << "";
        // Semicolons and commas separate keywords within one parameter, just as parameters do; P1
        // is read alongside the credentials.
        QTest::newRow("keywords with separators") << QStringList{"User=bob;Psw=pw,DB=DEMO", "P1=x"} << true << "bob" << "pw" << "DEMO" << "x";
        QTest::newRow("quoted value") << QStringList{"User=\"bob smith\"", "Psw='p w'"} << true << "bob smith" << "p w" << "" << "";
        // P1 is parsed but alone does not count as credentials, so found stays false.
        QTest::newRow("P1 alone") << QStringList{"P1=abc"} << false << "" << "" << "" << "abc";
        QTest::newRow("neither form") << QStringList{"hello"} << false << "" << "" << "" << "";
        QTest::newRow("blank parameter") << QStringList{"  "} << false << "" << "" << "" << "";
        QTest::newRow("none") << QStringList{} << false << "" << "" << "" << "";
    }
    void commandLine()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, found);
        QFETCH(QString, user);
        QFETCH(QString, psw);
        QFETCH(QString, db);
        QFETCH(QString, p1);
        const CommandLineCredentials c = ParseCommandLine(args);
        QCOMPARE(c.found, found);
        QCOMPARE(c.User, user);
        QCOMPARE(c.Psw, psw);
        QCOMPARE(c.DB, db);
        QCOMPARE(c.P1, p1);
        // "Parm=" is traced exactly when there are parameters, never with the password.
        QCOMPARE(m_trace->text().contains(QStringLiteral("Parm=")), !args.isEmpty());
        // Only a password with visible characters is searched for: an empty or blank text would be
        // found in any trace.
        if (!psw.trimmed().isEmpty()) {
            QVERIFY2(!m_trace->text().contains(psw), qPrintable(m_trace->text()));
            // The masked text replaces the password in the trace, so it must be there whenever a
            // password was given.
            QVERIFY(m_trace->text().contains(MaskedPassword));
        }
    }

    // The "Parm=" line hides every password value whole, however it is quoted or bracketed.
    void commandLineTrace_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("line");
        // The comma inside the password does not split it: everything between the slash and the at
        // sign is masked.
        QTest::newRow("slash form") << QStringList{"scott/ti,ger@OVOTEST"} << "| Parm= | scott/*****@OVOTEST |";
        QTest::newRow("keywords") << QStringList{"User=bob", "Psw=pw", "DB=X"} << "| Parm= | User=bob Psw=***** DB=X |";
        // The blanks after the equals sign stay and only the value itself is masked.
        QTest::newRow("blanks after =") << QStringList{"PSW=   x;DB=y"} << "| Parm= | PSW=   *****;DB=y |";
        QTest::newRow("doubled single quote") << QStringList{"Psw='it''s'", "DB=X"} << "| Parm= | Psw=***** DB=X |";
        QTest::newRow("brackets with blank") << QStringList{"Psw=(se cret)", "User=u"} << "| Parm= | Psw=***** User=u |";
        QTest::newRow("double quotes with separators") << QStringList{"Psw=\"a;b c\""} << "| Parm= | Psw=***** |";
        // Every Psw keyword, in any case, has its value masked, not only the first.
        QTest::newRow("every Psw value") << QStringList{"Psw=a", "psw=b"} << "| Parm= | Psw=***** psw=***** |";
        QTest::newRow("blank before =") << QStringList{"Psw =x", "User=u"} << "| Parm= | Psw =***** User=u |";
        // Only the keyword Psw itself is masked: xPsw is another key, and quotes around other
        // values stay as typed.
        QTest::newRow("other keys as typed") << QStringList{"User='a b'", "xPsw=v", "P1="} << "| Parm= | User='a b' xPsw=v P1= |";
        QTest::newRow("blank parameter") << QStringList{" "} << "| Parm= | |";
        // Password-shaped text that is not taken as credentials is hidden all the same.
        QTest::newRow("one-character user") << QStringList{"x/secret@DB"} << "| Parm= | x/*****@DB |";
        // Joined with a blank, the two parameters read "x/se cr@t@DB"; the mask runs up to the
        // last at sign, hiding the split password and the at sign inside it.
        QTest::newRow("split password") << QStringList{"x/se", "cr@t@DB"} << "| Parm= | x/*****@DB |";
        // Without an at sign, all that follows the slash is masked.
        QTest::newRow("no database") << QStringList{"scott/tiger"} << "| Parm= | scott/***** |";
        QTest::newRow("beside keywords") << QStringList{"x/secret@DB", "P1=a/b"} << "| Parm= | x/*****@DB P1=a/b |";
        QTest::newRow("between keywords") << QStringList{"User=u", "x/pw;DB=d"} << "| Parm= | User=u x/*****;DB=d |";
        // Only the password part is masked; the connect string after the at sign, slashes and
        // colon included, stays as typed.
        QTest::newRow("connect string kept") << QStringList{"a/b@//host:1521/orcl"} << "| Parm= | a/*****@//host:1521/orcl |";
    }
    // The whole trace must be this one line; the " 1 " prefix shows it is the first line after
    // init cleared the trace.
    void commandLineTrace()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, line);
        ParseCommandLine(args);
        QCOMPARE(m_trace->text(), QStringLiteral(" 1 ") + line);
    }

    // The line comes first, then any message of the keyword finder.
    void commandLineTracedBeforeFinderMessages()
    {
        class TraceAtBox : public xlib::PromptSink {
        public:
            QStringList traceAtBox;
            void message(QChar, const QString &) override { traceAtBox << xlib::TraceLog::instance()->text(); }
        };
        auto sink = std::make_unique<TraceAtBox>();
        TraceAtBox *raw = sink.get();
        xlib::setPromptSink(std::move(sink));
        ParseCommandLine({QStringLiteral("User='bob")});
        QVERIFY(!raw->traceAtBox.isEmpty());
        QCOMPARE(raw->traceAtBox.first(), QStringLiteral(" 1 | Parm= | User='bob |"));
        // The sink installed here replaced the recording one, so the member pointer must not be
        // used again.
        m_sink = nullptr;
    }

    // The visible command line loses every parameter that is not an option, byte for byte
    // in the one block the kernel shows; the pointers and lengths stay.
    void wipeCredentialArguments_data()
    {
        QTest::addColumn<QStringList>("argv");
        QTest::addColumn<QString>("visible");
        QTest::newRow("slash form") << QStringList{"tyrmo-kontrol", "--headless", "scott/tiger@DB"}
                                    << "tyrmo-kontrol --headless xxxxxxxxxxxxxx";
        QTest::newRow("keywords before option") << QStringList{"t", "User=bob", "Psw=pw", "--headless"}
                                                << "t xxxxxxxx xxxxxx --headless";
        // After "--" every parameter counts as a non-option and is wiped, even those starting with
        // a dash and a second "--".
        QTest::newRow("after --") << QStringList{"t", "--headless", "--", "-pw/x@y", "--"}
                                  << "t --headless -- xxxxxxx xx";
        // A lone dash is no option and is wiped; "-v" stays.
        QTest::newRow("lone dash") << QStringList{"t", "-", "-v"} << "t x -v";
        QTest::newRow("options only") << QStringList{"t", "--headless", "-h"} << "t --headless -h";
        // An empty parameter has no bytes to overwrite and stays empty.
        QTest::newRow("empty parameter") << QStringList{"t", ""} << "t ";
    }
    // Builds argv the way the kernel lays it out: every argument in one block, nul after nul, with
    // a null-terminated pointer array into it, then checks the wipe in place.
    void wipeCredentialArguments()
    {
        QFETCH(QStringList, argv);
        QFETCH(QString, visible);
        QByteArray block;
        QList<qsizetype> starts;
        for (const QString &a : argv) {
            starts << block.size();
            block += a.toLocal8Bit() + '\0';
        }
        // Text after the last nul must survive, which proves the wipe wrote no byte beyond the
        // arguments.
        block += "ENV";     // what follows argv in memory must stay untouched
        QList<char *> ptrs;
        for (qsizetype start : starts)
            ptrs << block.data() + start;
        ptrs << nullptr;
        char **fakeArgv = ptrs.data();
        WipeCredentialArguments(int(argv.size()), fakeArgv);
        // The last four bytes are the nul ending the final argument plus "ENV": lengths and
        // separators unchanged.
        QCOMPARE(block.right(4), QByteArray("\0ENV", 4));
        QByteArray shown = block.chopped(4);
        // Nuls shown as blanks give the command line as a process list would display it.
        shown.replace('\0', ' ');
        QCOMPARE(QString::fromLocal8Bit(shown), visible);
        // The pointers still point at their original offsets, so the argv array itself is
        // untouched.
        for (int i = 0; i < argv.size(); ++i)
            QCOMPARE(fakeArgv[i], block.data() + starts[i]);
    }

    void credentialsFile_data()
    {
        QTest::addColumn<bool>("directorySet");
        QTest::addColumn<QByteArray>("content");      // null: no file
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");           // the start of the error text
        // Without the directory variable no file is read, even when one exists in the folder.
        QTest::newRow("no directory") << false << QByteArray("a/b@c") << QStringList() << "";
        QTest::newRow("no file") << true << QByteArray() << QStringList() << "";
        // The one line becomes a single argument, whole and unsplit; its line break is dropped.
        QTest::newRow("one line") << true << QByteArray("scott/tiger@DEMO\n") << QStringList{"scott/tiger@DEMO"} << "";
        // Blanks and CR LF around the line are trimmed; the keywords inside stay one argument.
        QTest::newRow("trimmed keywords") << true << QByteArray("  User=bob Psw='p w' DB=X \r\n")
                                          << QStringList{"User=bob Psw='p w' DB=X"} << "";
        // A file of blanks and empty lines gives no arguments at all, not an error.
        QTest::newRow("blank") << true << QByteArray(" \n\n") << QStringList() << "";
        // More than one line is refused with an IoError whose text starts as shown.
        QTest::newRow("two lines") << true << QByteArray("User=bob\nPsw=pw\n") << QStringList()
                                   << "The credential file \"";
    }
    // Plants the file as the row says, points CREDENTIALS_DIRECTORY at the folder or removes it,
    // and compares both the arguments returned and the start of any error text.
    void credentialsFile()
    {
        QFETCH(bool, directorySet);
        QFETCH(QByteArray, content);
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const QString dir = path(QStringLiteral("credentials"));
        QDir().mkpath(dir);
        if (!content.isNull()) {
            QFile f(dir + QLatin1Char('/') + CredentialsFileName);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        if (directorySet)
            qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(dir));
        else
            qunsetenv("CREDENTIALS_DIRECTORY");
        QString thrown;
        QStringList got;
        try {
            got = CredentialsFileArguments();
        } catch (const xlib::IoError &e) {
            thrown = e.text();
        }
        // Unset before any comparison: a failing QCOMPARE returns at once, and the variable would
        // otherwise leak into later tests.
        qunsetenv("CREDENTIALS_DIRECTORY");
        QCOMPARE(got, args);
        QCOMPARE(thrown.left(error.size()), error);
        QCOMPARE(thrown.isEmpty(), error.isEmpty());
        if (!error.isEmpty()) {
            // The error names the full path of the file but none of its contents.
            QVERIFY2(thrown.contains(dir + QLatin1Char('/') + CredentialsFileName), qPrintable(thrown));
            // The folder's random name may hold the letters by chance.
            QVERIFY(!QString(thrown).remove(dir).contains(QStringLiteral("pw")));
        }
    }

    // ------------------------------------------------------------ password

    void passwordWrapping_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("wrapped");
        QTest::newRow("1") << "x" << "xxK";
        QTest::newRow("3") << "abc" << "aabcK";
        QTest::newRow("4") << "abcd" << "aabcdc";
        QTest::newRow("5") << "abcde" << "aabcdec";
        QTest::newRow("6") << "abcdef" << "aabcdefe";
        QTest::newRow("9 Danish") << "æblegrød" << "ææblegrødg";
    }
    // The stored form is base64 of the Windows-1252 bytes of the wrapped text; for example "abcd"
    // is wrapped to "aabcdc", its first letter put in front and one letter added after it, before
    // encoding.
    void passwordWrapping()
    {
        QFETCH(QString, password);
        QFETCH(QString, wrapped);
        const QString stored = EncodePassword(password);
        QCOMPARE(stored, QString::fromLatin1(xlib::toCp1252(wrapped).toBase64()));
        QCOMPARE(Base64ToStr(stored), wrapped);
        QCOMPARE(DecodePassword(stored), password);
    }

    // An empty password is stored as an empty text, not wrapped, and decodes back to empty.
    void emptyPasswordStoredEmpty()
    {
        QCOMPARE(EncodePassword(QString()), QString());
        QCOMPARE(DecodePassword(QString()), QString());
    }

    // Input whose length is no multiple of four throws with the fixed text; here lengths 3, 5 and
    // 7 all do.
    void base64Decoding()
    {
        for (const QString &bad : {QStringLiteral("abc"), QStringLiteral("abcde"), QStringLiteral("QUJDRA=")}) {
            try {
                Base64ToStr(bad);
                QFAIL(qPrintable(bad));
            } catch (const xlib::Error &e) {
                QCOMPARE(e.text(), QStringLiteral("Base64ToStr: illegal input length!"));
            }
        }
        // Padding is honoured: "QQ==" decodes to the single letter "A".
        QCOMPARE(Base64ToStr(QStringLiteral("QQ==")), QStringLiteral("A"));
        // Characters outside the alphabet count as 61 ('9'), a '=' inside too.
        QCOMPARE(Base64ToStr(QStringLiteral("QU!D")), Base64ToStr(QStringLiteral("QU9D")));
        QCOMPARE(Base64ToStr(QStringLiteral("Q=JD")), Base64ToStr(QStringLiteral("Q9JD")));
    }

    // ------------------------------------------------------------ start and logon

    void storedCredentialsAndDevelopmentMarker_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("marker");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("database");
        QTest::newRow("stored") << QStringList() << false << "anna" << "kodeord1" << ProductionAlias;
        // P1 alone is no credential, so the stored ones still fill the prompt.
        QTest::newRow("P1 alone is no credential") << QStringList{"P1=x"} << false << "anna" << "kodeord1" << ProductionAlias;
        QTest::newRow("development") << QStringList() << true << DevelopmentUser << DevelopmentPassword << TestAlias;
    }
    // The store holds a user and a wrapped password; the prompt is preset with them against the
    // production alias unless the development marker exists, in which case the development user,
    // password and test alias are offered and stored instead.
    void storedCredentialsAndDevelopmentMarker()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, marker);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(QString, database);
        writeStore(QJsonDocument(QJsonObject{{QStringLiteral("Username"), QStringLiteral("anna")},
                                             {QStringLiteral("PassWord"), EncodePassword(QStringLiteral("kodeord1"))}})
                       .toJson());
        if (marker) {
            QFile m(m_sandbox->developmentMarker());
            QVERIFY(m.open(QIODevice::WriteOnly));
        }
        auto f = makeStation();
        f->station->FormCreate();
        QVERIFY(f->station->Startup(args));
        QCOMPARE(f->prompt->calls.size(), 1);
        QCOMPARE(f->prompt->calls[0].user, user);
        QCOMPARE(f->prompt->calls[0].password, password);
        QCOMPARE(f->prompt->calls[0].database, database);
        // Whatever was used for the logon is written back, so after a development start the store
        // holds the development credentials.
        QCOMPARE(storeObject().value(QStringLiteral("Username")).toString(), user);
        QCOMPARE(DecodePassword(storeObject().value(QStringLiteral("PassWord")).toString()), password);
    }

    // A cancelled prompt makes Startup return false, leaves the station not logged on, stores no
    // user and never asks for the network service.
    void cancelledLogonEndsStart()
    {
        auto f = makeStation();
        f->station->FormCreate();
        f->prompt->accept = false;
        QVERIFY(!f->station->Startup({}));
        QCOMPARE(f->station->statusText(PanelLogon), QStringLiteral(" Er ikke logget på."));
        QCOMPARE(f->station->databaseKind, DatabaseKind::NotLoggedOn);
        QVERIFY(!storeObject().contains(QStringLiteral("Username")));
        QCOMPARE(f->servicesCreated, 0);
    }

    void badStoredCredentialsEndStart_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("message");     // the start of the one box
        QTest::newRow("password length") << QByteArray(R"({"Username":"anna","PassWord":"abcde"})")
                                         << "Base64ToStr: illegal input length!";
        QTest::newRow("user name not text") << QByteArray(R"({"Username":12})")
                                            << "Værdien Username i indstillingsfilen ";
    }
    // Stored credentials that cannot be read end the start with exactly one box and no prompt.
    void badStoredCredentialsEndStart()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, message);
        writeStore(json);
        auto f = makeStation();
        f->station->FormCreate();
        // Cleared after FormCreate so only boxes shown by Startup are counted.
        m_sink->boxes.clear();
        QVERIFY(!f->station->Startup({}));
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes()[0].startsWith(message), qPrintable(boxes()[0]));
        QVERIFY(f->prompt->calls.isEmpty());
        QCOMPARE(f->servicesCreated, 0);
    }

    // Credentials given on the command line log on without the prompt; when that logon fails, its
    // error is the one box, the store keeps its bytes and the password never reaches the trace.
    void refusedCommandLineLeavesStoreAlone()
    {
        auto f = makeStation();
        f->station->FormCreate();
        const QByteArray before = storeBytes();
        m_sink->boxes.clear();
        // No register answers to this alias: the silent logon's error ends the start.
        QVERIFY(!f->station->Startup({QStringLiteral("ab/cd@NOWHERE")}));
        QVERIFY(f->prompt->calls.isEmpty());
        QCOMPARE(storeBytes(), before);
        QCOMPARE(boxes().size(), 1);
        QVERIFY2(boxes()[0].startsWith(QStringLiteral("ORA-12154")), qPrintable(boxes()[0]));
        QCOMPARE(f->station->statusText(PanelLogon), QStringLiteral(" Er ikke logget på."));
        // "cd" is the password given on the command line, so it must not appear anywhere in the
        // trace.
        QVERIFY(!m_trace->text().contains(QStringLiteral("cd")));
    }

    void classify_data()
    {
        QTest::addColumn<QString>("alias");
        QTest::addColumn<int>("kind");
        QTest::newRow("production") << "OVOPROD" << int(DatabaseKind::Produktion);
        QTest::newRow("production in longer name") << "ovoprod.world" << int(DatabaseKind::Produktion);
        QTest::newRow("MEDIO capitals") << "MEDIO" << int(DatabaseKind::Medio);
        QTest::newRow("medio inside") << "xMediOy" << int(DatabaseKind::Medio);
        QTest::newRow("anything else") << "DEMO" << int(DatabaseKind::Test);
    }
    // The alias is matched in any case and anywhere in the name: "ovoprod" gives production,
    // "medio" gives Medio, any other alias counts as test.
    void classify()
    {
        QFETCH(QString, alias);
        QFETCH(int, kind);
        QCOMPARE(int(classifyDatabase(alias)), kind);
    }

    // After a logon through RegisterLogon, re-establishing offers the prompt the same user,
    // password and database; a cancel there shows one box and leaves the station not logged on.
    void reestablishFailure()
    {
        auto f = makeStation();
        f->station->FormCreate();
        QVERIFY(f->station->RegisterLogon(false, QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("MEDIO1")));
        QCOMPARE(f->station->statusText(PanelLogon), QStringLiteral(" Logon: u / MEDIO1 (Medio)"));
        f->prompt->accept = false;
        m_sink->boxes.clear();
        QVERIFY(!f->station->mnReetablerForbClick());
        QCOMPARE(f->prompt->calls.last().user, QStringLiteral("u"));
        QCOMPARE(f->prompt->calls.last().password, QStringLiteral("p"));
        QCOMPARE(f->prompt->calls.last().database, QStringLiteral("MEDIO1"));
        QCOMPARE(boxes(), QStringList{QStringLiteral("Kunne ikke genetablere adgang til database")});
        QCOMPARE(f->station->statusText(PanelLogon), QStringLiteral(" Er ikke logget på."));
        QCOMPARE(f->station->databaseKind, DatabaseKind::NotLoggedOn);
    }

    // ------------------------------------------------------------ run modes

    void applySettings_data()
    {
        QTest::addColumn<int>("runAs");
        QTest::addColumn<int>("dan");
        QTest::addColumn<int>("slagteri");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<bool>("controls");
        QTest::addColumn<bool>("approve");
        QTest::addColumn<bool>("portSetup");
        QTest::addColumn<bool>("service");
        // The rows show: value 2 is client, 3 server and 1 or 7 both; the operator controls are
        // off only in server mode, and port setup and the service exist only when the server part
        // runs.
        QTest::newRow("Klient") << 2 << 1 << 0 << "Klient" << true << true << false << false;
        QTest::newRow("Server approves") << 3 << 1 << 0 << "Server" << false << true << true << true;
        QTest::newRow("both, no approve") << 1 << 2 << 0 << "Server og Klient" << true << false << true << true;
        QTest::newRow("7 is both") << 7 << 0 << 4711 << "Server og Klient" << true << false << true << true;
    }
    // ApplySettings is run after FormCreate on a store with the row's values and a log header of
    // 1, which must reach both day logs.
    void applySettings()
    {
        QFETCH(int, runAs);
        QFETCH(int, dan);
        QFETCH(int, slagteri);
        QFETCH(QString, caption);
        QFETCH(bool, controls);
        QFETCH(bool, approve);
        QFETCH(bool, portSetup);
        QFETCH(bool, service);
        writeStore(QJsonDocument(QJsonObject{{QStringLiteral("ProgramRunAs"), runAs},
                                             {QStringLiteral("DanOmsaetning"), dan},
                                             {QStringLiteral("Slagtebesnr"), slagteri},
                                             {QStringLiteral("LogfilHeader"), 1}}).toJson());
        auto f = makeStation();
        f->station->FormCreate();
        f->station->ApplySettings();
        QCOMPARE(f->station->modeCaption(), caption);
        QCOMPARE(f->station->statusText(PanelMode), QStringLiteral(" Kører som: ") + caption);
        QCOMPARE(f->station->operatorControlsEnabled(), controls);
        QCOMPARE(f->station->approveEnabled(), approve);
        QCOMPARE(f->station->serverPortSetupEnabled(), portSetup);
        QCOMPARE(f->servicesCreated, service ? 1 : 0);
        // A number of 0 leaves the field empty; any positive number is shown as it is.
        QCOMPARE(f->station->slagteriFieldText(), slagteri > 0 ? QString::number(slagteri) : QString());
        QCOMPARE(f->station->dayLogs().v().header(), 1);
        QCOMPARE(f->station->dayLogs().vo().header(), 1);
        // ApplySettings either leaves the key out or keeps the value it read; it never writes
        // another mode.
        QVERIFY(!storeObject().contains(QStringLiteral("ProgramRunAs")) || storeObject().value(QStringLiteral("ProgramRunAs")) == QJsonValue(runAs));
    }

    // Uses three free ports from the sandbox and a real service, then walks through the modes:
    // server to both keeps the same service, client removes it and frees its ports, server again
    // makes a new one.
    void modeChangesStopAndStartListeners()
    {
        const QList<quint16> ports = m_sandbox->ports();
        writeStore(QJsonDocument(QJsonObject{{QStringLiteral("ProgramRunAs"), 3},
                                             {QStringLiteral("ServerVport"), ports[0]},
                                             {QStringLiteral("ServerOport"), ports[1]},
                                             {QStringLiteral("ServerVOport"), ports[2]}}).toJson());
        auto f = makeStation(true);
        f->station->FormCreate();
        f->station->ApplySettings();
        QVERIFY(f->station->networkService());
        QVERIFY(f->station->networkService()->ValiderPort()->isListening());
        QCOMPARE(f->station->networkService()->ValOmsPort()->serverPort(), ports[2]);

        // A change between the server modes keeps the holder as it is.
        netservice::TTcpIpForm *first = f->station->networkService();
        f->station->runAsMode = RunAsMode::ServerOgKlient;
        f->station->ApplySettings();
        QCOMPARE(f->station->networkService(), first);
        QCOMPARE(f->servicesCreated, 1);

        f->station->runAsMode = RunAsMode::Klient;
        f->station->ApplySettings();
        QVERIFY(!f->station->networkService());
        // Being able to listen on the V port proves the client mode really closed that listener.
        QTcpServer probe;
        QVERIFY2(probe.listen(QHostAddress::AnyIPv4, ports[0]), "V port still taken after Klient");
        probe.close();

        f->station->runAsMode = RunAsMode::Server;
        f->station->ApplySettings();
        // A second factory call: returning to server mode makes a new service rather than reusing
        // the removed one.
        QCOMPARE(f->servicesCreated, 2);
        QVERIFY(f->station->networkService()->OmsaetPort()->isListening());
        QCOMPARE(f->station->networkService()->OmsaetPort()->serverPort(), ports[1]);
    }

    // Another listener holds the O port; Startup still succeeds, shows one error box, and applies
    // the mode and port setup regardless.
    void busyPortIsShownAndStartGoesOn()
    {
        const QList<quint16> ports = m_sandbox->ports();
        QTcpServer taken;
        // AnyIPv4 is used so the port is taken on the same addresses the service would bind.
        QVERIFY(taken.listen(QHostAddress::AnyIPv4, ports[1]));
        writeStore(QJsonDocument(QJsonObject{{QStringLiteral("ServerVport"), ports[0]},
                                             {QStringLiteral("ServerOport"), ports[1]},
                                             {QStringLiteral("ServerVOport"), ports[2]}}).toJson());
        auto f = makeStation(true);
        f->station->FormCreate();
        QVERIFY(f->station->Startup({}));
        QCOMPARE(m_sink->boxes.size(), 1);
        QCOMPARE(m_sink->boxes[0].kind, QChar('e'));
        // V before the busy port listens, VO after it does not; the rest is applied.
        QVERIFY(f->station->networkService()->ValiderPort()->isListening());
        QVERIFY(!f->station->networkService()->ValOmsPort()->isListening());
        QCOMPARE(f->station->statusText(PanelMode), QStringLiteral(" Kører som: Server og Klient"));
        QVERIFY(f->station->serverPortSetupEnabled());
    }

    // ------------------------------------------------------------ demo register

    void commandLineLogonToDemoRegister()
    {
        const oracle::AccessConf &conf = m_sandbox->conf;
        m_sandbox->makeRegister();
        // A store as an earlier start left it: nothing is missing, so nothing is written.
        writeStore(R"({"ProgramRunAs":2,"DanOmsaetning":1,"Masseoms":1,"Slagtebesnr":0,"Blodproeve":1,
                       "LogfilHeader":0,"RegisterCallTimeout":10000,"DataFilPlacering":"/srv/logs/","Username":"anna"})");

        // A station without a logon prompt, as run headless: only command-line or stored
        // credentials can log it on.
        Station station;    // no prompt installed: as the headless runner
        station.FormCreate();
        const QByteArray before = storeBytes();
        m_sink->boxes.clear();
        // On failure the boxes are printed so the cause is visible.
        QVERIFY2(station.Startup({QStringLiteral("demo/demo1234@DEMO")}), qPrintable(boxes().join('\n')));
        QVERIFY(station.osOVO().connected());
        QCOMPARE(station.osOVO().logonUsername(), QStringLiteral("demo"));
        QCOMPARE(station.statusText(PanelLogon), QStringLiteral(" Logon: demo / DEMO (Test)"));
        QCOMPARE(station.databaseKind, DatabaseKind::Test);
        QCOMPARE(reg::Validering::session(), &station.osOVO());     // bound after the logon
        QCOMPARE(storeBytes(), before);
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('|')));
        QVERIFY(!m_trace->text().contains(QStringLiteral("demo1234")));
        // The register's own password from the sandbox must stay out of the trace as well as the
        // user's.
        QVERIFY(!m_trace->text().contains(conf.password));
        QVERIFY(m_trace->text().contains(MaskedPassword));

        // The register admits the user only after a token exchange: a second logon works too.
        QVERIFY(station.mnReetablerForbClick());
        QVERIFY(station.osOVO().connected());
    }

    // The register lost and back: the call that met the loss and those that came while it was
    // down get the fixed values at once, the desk's logon panel counts down, the station logs
    // on again in the background (with the token exchange: the first one's grant is too old
    // by then), and the movement whose outcome was unknown is looked up, never retried.
    void registerOutage()
    {
        m_sandbox->makeRegister();
        writeStore(R"({"ProgramRunAs":2,"RegisterCallTimeout":5000})");
        Station station;
        station.FormCreate();
        QVERIFY2(station.Startup({QStringLiteral("demo/demo1234@DEMO")}), qPrintable(boxes().join('\n')));
        // The timeout comes from the store, overriding the default of 10000.
        QCOMPARE(station.osOVO().callTimeout(), 5000);
        station.osOVO().setRetrySchedule({20});
        // The register of unknown movements is shared by all tests, so it is emptied before this
        // one counts its entries.
        check::UnknownMovements::instance().clear();
        QSignalSpy restored(&station, &Station::registerRestored);
        QSignalSpy lookedUp(&station, &Station::unknownMovementsLookedUp);
        oracle::embedded::Register reg(QStringLiteral("DEMO"));
        // Counted before the outage so the end can prove the unknown movement was not made a
        // second time.
        const qsizetype movements = reg.movements(1234500680).size();
        const check::CheckService service(station.dayLogs());
        check::LineRequest vo;
        vo.Mvodyrnr = 1234500680;
        vo.BesNr = 12345;
        vo.Slagteri = 90001;
        check::LineRequest v;
        v.Mvodyrnr = 1234500678;
        v.BesNr = 12345;

        // Starting the outage makes the next register call meet the loss.
        reg.setOutage(3600);
        const check::LineAnswer lost = service.ServeVO(vo, false, translog::Flush::Now);
        QVERIFY(station.osOVO().isDown());
        // The fixed values: no date, nothing from the register.
        QVERIFY2(lost.record.startsWith(QStringLiteral(";;")), qPrintable(lost.record));
        QVERIFY(station.statusText(PanelLogon).startsWith(
            QStringLiteral(" Forbindelsen til registret er afbrudt – prøver igen om ")));
        // The VO call changed the register, so its outcome is unknown and it is kept for lookup;
        // the trace names port, animal, herd and target herd.
        QCOMPARE(check::UnknownMovements::instance().pending().size(), 1);
        QVERIFY(m_trace->text().contains(QStringLiteral(
            "Movement with unknown outcome (the register connection was lost during the call): VO port, "
            "animal 1234500680, herd 12345, target herd 90001")));
        // While the register is down, a later V call also gets the fixed values at once, and no
        // box is shown.
        QVERIFY(service.ServeV(v, false, translog::Flush::Now).record.startsWith(QStringLiteral(";;")));
        QVERIFY2(boxes().isEmpty(), qPrintable(boxes().join('|')));

        // Moving the clock 300 seconds ahead makes the first logon's grant too old, so the
        // background logon must do the token exchange.
        xlib::Clock::setFixed(QDateTime::currentDateTime().addSecs(300));
        reg.setOutage(0);
        // QTRY_COMPARE runs the event loop until the background logon reports success or the wait
        // times out.
        QTRY_COMPARE(restored.size(), 1);
        xlib::Clock::clearFixed();
        QCOMPARE(restored.at(0).at(1).toInt(), 2);
        QVERIFY(station.osOVO().isUp());
        QCOMPARE(station.statusText(PanelLogon), QStringLiteral(" Logon: demo / DEMO (Test)"));
        QCOMPARE(lookedUp.size(), 1);
        // The signal's first argument lists one text line per movement looked up.
        const QStringList lines = lookedUp.at(0).at(0).toStringList();
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].endsWith(QStringLiteral("VO port, animal 1234500680, herd 12345, target herd 90001: it "
                                                  "does not stand in the target herd 90001 (it stands in herd 12345)")),
                 qPrintable(lines[0]));
        QVERIFY(check::UnknownMovements::instance().pending().isEmpty());
        // The movement count is unchanged: the lost VO call was looked up, not retried.
        QCOMPARE(reg.movements(1234500680).size(), movements);
        const QString after = service.ServeV(v, false, translog::Flush::Now).record;
        // With the fixed clock cleared, a new V call is answered from the register again, its
        // record starting with today's date.
        QVERIFY2(after.startsWith(xlib::Clock::now().toString(QStringLiteral("yyyyMMdd;"))), qPrintable(after));
    }

    // Headless credentials: the command line, then the service manager's credential file,
    // then the stored ones (here a user of a register that does not exist).
    void headlessCredentialPrecedence_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("file");         // null: no file
        QTest::addColumn<QString>("user");            // empty: the start fails
        QTest::newRow("command line over file") << QStringList{"demo/demo1234@DEMO"}
                                                << QByteArray("sa/wrongpassw@DEMO") << "demo";
        QTest::newRow("file over store") << QStringList() << QByteArray("demo/demo1234@DEMO\n") << "demo";
        // A blank command line counts as none, and the file is used.
        QTest::newRow("blank command line, file") << QStringList{" "} << QByteArray("demo/demo1234@DEMO") << "demo";
        QTest::newRow("blank file, store") << QStringList() << QByteArray("\n") << "";
        QTest::newRow("no file, store") << QStringList() << QByteArray() << "";
    }
    // Runs the headless runner with the row's command line and credential file against a store
    // whose user is not known to the demo register, so the start only succeeds with the demo
    // credentials.
    void headlessCredentialPrecedence()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, file);
        QFETCH(QString, user);
        m_sandbox->makeRegister();
        const QList<quint16> ports = m_sandbox->ports();
        writeStore(QJsonDocument(QJsonObject{{QStringLiteral("ServerVport"), ports[0]},
                                             {QStringLiteral("ServerOport"), ports[1]},
                                             {QStringLiteral("ServerVOport"), ports[2]},
                                             {QStringLiteral("Username"), QStringLiteral("anna")},
                                             {QStringLiteral("PassWord"), EncodePassword(QStringLiteral("kodeord1"))}})
                       .toJson());
        const QString dir = path(QStringLiteral("credentials"));
        QDir().mkpath(dir);
        if (!file.isNull()) {
            QFile f(dir + QLatin1Char('/') + CredentialsFileName);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(file);
        }
        qputenv("CREDENTIALS_DIRECTORY", QFile::encodeName(dir));
        bool started = false;
        QString logon;
        {
            Headless headless;
            started = headless.start(args);
            // The station may be missing when the start failed early, so it is checked before use.
            if (headless.station() && headless.station()->osOVO().connected())
                logon = headless.station()->osOVO().logonUsername();
        }
        qunsetenv("CREDENTIALS_DIRECTORY");
        // Turned off so later tests do not mirror the shared trace to standard error.
        m_trace->mirrorToStderr = false;
        m_sink = nullptr;       // the runner installed its own sink
        QCOMPARE(started, !user.isEmpty());
        QCOMPARE(logon, user);
        // Neither the password used nor the one refused may appear in the trace.
        QVERIFY(!m_trace->text().contains(QStringLiteral("demo1234")));
        QVERIFY(!m_trace->text().contains(QStringLiteral("wrongpassw")));
    }
};

// Runs the tests with a non-GUI application object, so no display is needed.
QTEST_GUILESS_MAIN(StationTest)
#include "tst_station.moc"
