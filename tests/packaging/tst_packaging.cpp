// The station as the service manager runs it: the readiness protocol, priority prefixes on
// the journal's stream, and Qt's own texts in Danish.
#include "oracle/embedded/Register.h"
#include "station/QtTranslations.h"
#include "station/ServiceNotify.h"
#include "support/StationSandbox.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QLibraryInfo>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

namespace {

// A datagram socket standing in for the service manager's NOTIFY_SOCKET.
class NotifySocket {
public:
    // Binds a Unix datagram socket at path. The address is zeroed and at most the size of sun_path
    // minus one byte is copied, so the path stays NUL-terminated even when too long. bound() is
    // false if socket() or bind() failed, for example when a file already sits at the path.
    explicit NotifySocket(const QString &path) : m_path(path)
    {
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        const QByteArray p = QFile::encodeName(path);
        std::memcpy(addr.sun_path, p.constData(), size_t(qMin<qsizetype>(p.size(), sizeof addr.sun_path - 1)));
        m_bound = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
    }
    // Closes the descriptor only when socket() succeeded.
    ~NotifySocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool bound() const { return m_bound; }
    // The next message, or empty after timeoutMs (0: only one already queued).
    QByteArray receive(int timeoutMs)
    {
        // Polls in slices of at most 50 ms until the deadline and returns the first datagram as
        // soon as one is queued; a timeout of 100 ms means at most two polls. The do-while polls
        // once even when the deadline has already passed, which is how receive(0) still returns a
        // message that is already queued. A datagram longer than 4096 bytes is cut short, and a
        // failed recv gives an empty array, as a timeout does.
        pollfd p = {m_fd, POLLIN, 0};
        QDeadlineTimer deadline(timeoutMs);
        do {
            if (::poll(&p, 1, int(qMin<qint64>(50, deadline.remainingTime()))) == 1) {
                char buf[4096];
                const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
                return n > 0 ? QByteArray(buf, int(n)) : QByteArray();
            }
        } while (!deadline.hasExpired());
        return {};
    }

private:
    QString m_path;
    int m_fd = -1;
    bool m_bound = false;
};

// True if a TCP connection to this host's port completes within 2 s; the socket closes when s goes
// out of scope.
bool connects(quint16 port)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    return s.waitForConnected(2000);
}

} // namespace

class PackagingTest : public QObject {
    Q_OBJECT

    // A station's world with the demo register and free ports; a fresh one for each test.
    std::unique_ptr<StationSandbox> m_sandbox;
    // The free ports from the sandbox. The station reports index 0 as its V port, and index 2 is
    // the port the port-taken cases occupy, named VO in startupFailureLine.
    QList<quint16> m_ports;

    QString path(const QString &name) const { return m_sandbox->path(name); }
    QProcessEnvironment environment() const { return m_sandbox->environment(); }

private slots:
    // Runs before every test function and every data row: a new sandbox with its own demo register
    // and settings, so no test sees another's files.
    void init()
    {
        m_sandbox = std::make_unique<StationSandbox>();
        QVERIFY(m_sandbox->isValid());
        m_sandbox->makeRegister();
        m_sandbox->writeSettings();
        m_ports = m_sandbox->ports();
    }

    // READY=1 comes once all three ports accept, STOPPING=1 when SIGTERM arrives.
    void readyAfterPortsListen()
    {
        if (!station::serviceNotifyBuiltIn())
            QSKIP("built without libsystemd: the station sends no notifications");
        NotifySocket notify(path(QStringLiteral("notify")));
        QVERIFY(notify.bound());
        QProcess proc;
        QProcessEnvironment env = environment();
        // NOTIFY_SOCKET makes the station send its notifications to the socket bound above instead
        // of a service manager.
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path(QStringLiteral("notify")));
        proc.setProcessEnvironment(env);
        // The station's stdout and stderr are passed straight to this test's own, so its log
        // appears in the test output.
        proc.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        proc.start(QStringLiteral(TYRMO_KONTROL_EXE), {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
        QVERIFY(proc.waitForStarted());

        // Waits up to 30 s for the first message, which must hold READY=1 as one of its
        // newline-separated assignments.
        const QByteArray ready = notify.receive(30000);
        QVERIFY2(ready.split('\n').contains("READY=1"), ready.constData());
        // Nothing else may be needed before a client connects: no wait, no retry.
        for (quint16 port : m_ports)
            QVERIFY2(connects(port), qPrintable(QString::number(port)));
        // The same message must carry a status naming the V port, and never the password given on
        // the command line.
        QVERIFY(ready.contains(QByteArray("STATUS=")));
        QVERIFY(ready.contains(QByteArray("listening on V=") + QByteArray::number(m_ports[0])));
        QVERIFY(!ready.contains("demo1234"));

        // terminate() sends SIGTERM; the next message must hold STOPPING=1, and the station must
        // then end normally with code 0 within 15 s.
        proc.terminate();
        const QByteArray stopping = notify.receive(10000);
        QVERIFY2(stopping.split('\n').contains("STOPPING=1"), stopping.constData());
        QVERIFY(proc.waitForFinished(15000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);
        QCOMPARE(proc.exitCode(), 0);
    }

    // The service manager's status follows the register session: lost, then listening again.
    void statusFollowsRegisterSession()
    {
        if (!station::serviceNotifyBuiltIn())
            QSKIP("built without libsystemd: the station sends no notifications");
        NotifySocket notify(path(QStringLiteral("notify")));
        QVERIFY(notify.bound());
        QProcess proc;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path(QStringLiteral("notify")));
        proc.setProcessEnvironment(env);
        proc.setProcessChannelMode(QProcess::ForwardedOutputChannel);
        proc.start(QStringLiteral(TYRMO_KONTROL_EXE), {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
        QVERIFY(proc.waitForStarted());
        QVERIFY(notify.receive(30000).split('\n').contains("READY=1"));

        // Opens the station's register files in this process and sets an outage of 3600 on them
        // from outside the station.
        oracle::embedded::Register reg(QStringLiteral("DEMO"), m_sandbox->regDir());
        reg.setOutage(3600);
        // Requests until one meets the lost session (another process's drill is seen within 50 ms).
        QByteArray lost;
        // Each round sends one request on the V port, so the station must use its register
        // session, and reads until 40 bytes or a 5 s pause. It then waits 100 ms for a
        // notification; the loop stops at the first message, or after 100 rounds.
        for (int i = 0; i < 100 && lost.isEmpty(); ++i) {
            QTcpSocket c;
            c.connectToHost(QHostAddress::LocalHost, m_ports[0]);
            if (c.waitForConnected(5000)) {
                c.write("1234500678,12345,1,0,0");
                while (c.bytesAvailable() < 40 && c.waitForReadyRead(5000)) {
                }
            }
            lost = notify.receive(100);
        }
        // That first message must report the lost session with ORA-03113. Clearing the outage must
        // bring a status naming the V port again within 20 s, while the station keeps running.
        QVERIFY2(lost.startsWith("STATUS=Register session lost: ORA-03113"), lost.constData());
        reg.setOutage(0);
        const QByteArray back = notify.receive(20000);
        QVERIFY2(back.startsWith("STATUS=") && back.contains(QByteArray("listening on V=") + QByteArray::number(m_ports[0])),
                 back.constData());
        QCOMPARE(proc.state(), QProcess::Running);
        proc.terminate();
        QVERIFY(proc.waitForFinished(15000));
        QCOMPARE(proc.exitCode(), 0);
    }

    // A port that cannot be opened: the station ends without ever saying it is ready.
    void noReadyWhenAPortIsTaken()
    {
        if (!station::serviceNotifyBuiltIn())
            QSKIP("built without libsystemd: the station sends no notifications");
        // Holds the third port on every IPv4 address before the station starts, so one of the
        // station's listeners cannot open.
        QTcpServer squatter;
        QVERIFY(squatter.listen(QHostAddress::AnyIPv4, m_ports[2]));
        NotifySocket notify(path(QStringLiteral("notify")));
        QVERIFY(notify.bound());
        QProcess proc;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("NOTIFY_SOCKET"), path(QStringLiteral("notify")));
        proc.setProcessEnvironment(env);
        // No channel mode is set here, so QProcess captures the station's output and does not show
        // it.
        proc.start(QStringLiteral(TYRMO_KONTROL_EXE), {QStringLiteral("--headless"), QStringLiteral("demo/demo1234@DEMO")});
        // The station must give up on its own within 30 s with a non-zero code.
        QVERIFY(proc.waitForFinished(30000));
        QVERIFY(proc.exitCode() != 0);
        // The station has ended: whatever it sent is queued already.
        QByteArray message;
        // Collects every queued datagram, one per line, and stops at the first empty receive(0).
        for (QByteArray m; !(m = notify.receive(0)).isEmpty();)
            message += m + '\n';
        QVERIFY2(!message.split('\n').contains("READY=1"), message.constData());
    }

    // On the journal's stream every line carries its syslog priority; on any other stream
    // (JOURNAL_STREAM inherited from a parent) the lines stay as they are.
    void journalPriorities_data()
    {
        QTest::addColumn<bool>("journal");
        QTest::newRow("journal stream") << true;
        QTest::newRow("another stream") << false;
    }
    void journalPriorities()
    {
        QFETCH(bool, journal);
        const QString errFile = path(QStringLiteral("stderr"));
        // Opening for writing creates or empties the file, and the temporary QFile closes at once;
        // stat needs the file to exist to read its device and inode.
        QFile(errFile).open(QIODevice::WriteOnly);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(errFile).constData(), &st), 0);
        QProcess proc;
        QProcessEnvironment env = environment();
        // JOURNAL_STREAM holds "device:inode", the form the journal itself sets. Adding 1 to the
        // inode names some other file, which is the case of a variable inherited from a parent
        // whose stderr went elsewhere.
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(qulonglong(st.st_dev))
                                                         .arg(qulonglong(st.st_ino) + (journal ? 0 : 1)));
        proc.setProcessEnvironment(env);
        // stderr goes to the file that was just stat'ed, so with journal true the variable matches
        // it.
        proc.setStandardErrorFile(errFile);
        // A wrong password: an error box and the closing line.
        proc.start(QStringLiteral(TYRMO_KONTROL_EXE), {QStringLiteral("--headless"), QStringLiteral("demo/forkert99@DEMO")});
        QVERIFY(proc.waitForFinished(30000));
        QVERIFY(proc.exitCode() != 0);

        QFile f(errFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = f.readAll().split('\n');
        QByteArray failed;
        // Every non-empty line must start with a priority such as <3> exactly when the stream is
        // the journal's. The line about the denied logon must carry ORA-01017, with priority 3
        // before the program name on the journal and the bare program name otherwise.
        for (const QByteArray &line : lines) {
            if (line.contains("register logon denied"))
                failed = line;
            if (!line.isEmpty())
                QCOMPARE(QRegularExpression(QStringLiteral("^<[0-7]>")).match(QString::fromLocal8Bit(line)).hasMatch(), journal);
        }
        QVERIFY2(failed.contains("ORA-01017"), lines.join('\n').constData());
        QVERIFY(failed.startsWith(journal ? "<3>tyrmo-kontrol: " : "tyrmo-kontrol: "));
    }

    // Every failed start: one error line naming the file or folder, the cause and the fix,
    // and an exit code that tells the service manager whether to try again (4 and 6: no).
    void startupFailureLine_data()
    {
        // Each row names one breakage to apply, the credentials argument (empty for none), the
        // expected exit code and the texts the single error line must contain.
        QTest::addColumn<QString>("breakage");
        QTest::addColumn<QString>("credentials");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("says");       // %1 is the temporary folder
        QTest::newRow("wrong password") << "" << "demo/forkert99@DEMO" << 4
            << QStringList{"register logon denied on DEMO", "ORA-01017", "correct the command line's",
                           "not retried"};
        QTest::newRow("unknown database") << "" << "demo/demo1234@OVOPROD" << 6
            << QStringList{"OVOPROD has no register file", "%1/registers", "tyrmo-register init"};
        QTest::newRow("access.conf readable by all") << "access.conf 0644" << "demo/demo1234@DEMO" << 6
            << QStringList{"%1/access.conf", "readable by other users", "chmod 6",
                           "install -o root -g tyrmo -m 0640"};
        QTest::newRow("access.conf missing") << "access.conf gone" << "demo/demo1234@DEMO" << 6
            << QStringList{"%1/access.conf", "findes ikke", "/etc/tyrmo-kontrol/access.conf"};
        QTest::newRow("no credentials") << "" << "" << 6
            << QStringList{"no credentials were given", "/etc/tyrmo-kontrol/credentials"};
        QTest::newRow("port taken") << "VO port taken" << "demo/demo1234@DEMO" << 2
            << QStringList{"ports are not open", "ServerVOport=", "%1/config/Pelk/Duraravurere.json"};
    }
    void startupFailureLine()
    {
        QFETCH(QString, breakage);
        QFETCH(QString, credentials);
        QFETCH(int, exitCode);
        QFETCH(QStringList, says);
        const QString conf = path(QStringLiteral("access.conf"));
        // Mode 0644, readable by group and others.
        if (breakage == QLatin1String("access.conf 0644"))
            QVERIFY(QFile::setPermissions(conf, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        if (breakage == QLatin1String("access.conf gone"))
            QVERIFY(QFile::remove(conf));
        // Declared outside the if, so the port stays taken until the station has ended.
        QTcpServer squatter;
        if (breakage == QLatin1String("VO port taken"))
            QVERIFY(squatter.listen(QHostAddress::AnyIPv4, m_ports[2]));

        const QString errFile = path(QStringLiteral("stderr"));
        QFile(errFile).open(QIODevice::WriteOnly);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(errFile).constData(), &st), 0);
        QProcess proc;
        QProcessEnvironment env = environment();
        // Here JOURNAL_STREAM always matches stderr, so every line carries its priority and errors
        // can be picked out by prefix.
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2").arg(qulonglong(st.st_dev)).arg(qulonglong(st.st_ino)));
        proc.setProcessEnvironment(env);
        proc.setStandardErrorFile(errFile);
        QStringList args{QStringLiteral("--headless")};
        // With empty credentials only --headless is passed, which is the no-credentials row.
        if (!credentials.isEmpty())
            args << credentials;
        proc.start(QStringLiteral(TYRMO_KONTROL_EXE), args);
        QVERIFY(proc.waitForFinished(30000));
        QCOMPARE(proc.exitStatus(), QProcess::NormalExit);

        QFile f(errFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray all = f.readAll();
        QList<QByteArray> errors;
        // Priorities 0 to 3 are the syslog levels emerg to err. Exactly one such line must appear,
        // however many lines of other priorities there are.
        for (const QByteArray &line : all.split('\n'))
            if (line.startsWith("<3>") || line.startsWith("<2>") || line.startsWith("<1>") || line.startsWith("<0>"))
                errors << line;
        QVERIFY2(errors.size() == 1, all.constData());
        const QString line = QString::fromLocal8Bit(errors[0]);
        // %1 in a part becomes the sandbox folder, so paths are checked in full.
        for (const QString &part : says)
            QVERIFY2(line.contains(part.arg(m_sandbox->path())), qPrintable(part + QStringLiteral(" not in: ") + line));
        QCOMPARE(proc.exitCode(), exitCode);
    }

    // Rows give the language setting, the desk's locale and whether Danish Qt texts are wanted. "
    // DA " shows that spaces and case do not matter, en beats a Danish desk, and sv leaves the
    // choice to the locale.
    void danishQtTextsWanted_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QLocale::Language>("language");
        QTest::addColumn<bool>("danish");
        QTest::newRow("Danish desk") << QString() << QLocale::Danish << true;
        QTest::newRow("English desk") << QString() << QLocale::English << false;
        QTest::newRow("setting da on an English desk") << QStringLiteral(" DA ") << QLocale::English << true;
        QTest::newRow("setting en on a Danish desk") << QStringLiteral("en") << QLocale::Danish << false;
        QTest::newRow("unknown setting follows the desk") << QStringLiteral("sv") << QLocale::Danish << true;
    }
    void danishQtTextsWanted()
    {
        QFETCH(QString, setting);
        QFETCH(QLocale::Language, language);
        QFETCH(bool, danish);
        QCOMPARE(station::wantsDanishQtTexts(setting, QLocale(language)), danish);
    }

    // The standard buttons read Danish once the translations are installed.
    void danishQtTextsLoaded()
    {
        const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
        if (!QFile::exists(dir + QStringLiteral("/qtbase_da.qm")))
            QSKIP("qtbase_da.qm is not installed (Debian package qt6-translations-l10n)");
        // Enters the sandbox before writing its store file, which installQtTranslations then
        // reads.
        m_sandbox->enter();
        QFile store(m_sandbox->storeFile());
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // DialogSprog en outweighs the Danish default locale set next: nothing is installed and
        // Cancel stays English.
        store.write(R"({"DialogSprog": "en"})");
        store.close();
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::Danish, QLocale::Denmark));
        QVERIFY(!station::installQtTranslations());        // the setting says English
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Cancel"));
        QVERIFY(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // An empty store leaves the choice to the Danish default locale, so the translator is
        // installed.
        store.write("{}");
        store.close();
        QVERIFY(station::installQtTranslations());
        // The earlier default locale is restored before the check; the translator already
        // installed still answers in Danish.
        QLocale::setDefault(before);
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Annuller"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(PackagingTest)
#include "tst_packaging.moc"
