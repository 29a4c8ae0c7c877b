#include "station/Headless.h"

#include "netservice/TcpIpForm.h"
#include "netservice/TlsSettings.h"
#include "oracle/AccessConf.h"
#include "oracle/embedded/Register.h"
#include "register/RegisterServices.h"
#include "station/CommandLine.h"
#include "station/ServiceNotify.h"
#include "station/Station.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/StderrWriter.h"
#include "xlib/Trace.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTimer>
#include <QTcpServer>

#include <cerrno>
#include <QDeadlineTimer>

#include <atomic>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

namespace station {

namespace {

int signalFds[2] = {-1, -1};
// When the first stop signal came (monotonic milliseconds), 0 before: the stop's limit runs
// from there, even while a long run of queued requests keeps the event loop from seeing it.
std::atomic<qint64> signalAtMs{0};

qint64 monotonicMs()
{
    timespec ts {};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::atomic<Headless::Clock> stopClock{monotonicMs};

QDeadlineTimer stopDeadlineFromSignal()
{
    const qint64 at = signalAtMs.load();
    if (at == 0)
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(qMax<qint64>(0, at + Headless::StopGraceMs - stopClock.load()()));
}

// What the signal pipe carries: a stop, or SIGHUP's renewal of the TLS files.
constexpr char StopByte = 1;
constexpr char RenewByte = 'H';

// Only async-signal-safe work here: the event loop does the rest.
void onSignal(int sig)
{
    if (sig == SIGHUP) {
        const char b = RenewByte;
        if (signalFds[0] >= 0)
            [[maybe_unused]] auto n = ::write(signalFds[0], &b, 1);
        return;
    }
    qint64 none = 0;
    signalAtMs.compare_exchange_strong(none, stopClock.load()());
    const char b = StopByte;
    if (signalFds[0] >= 0)
        [[maybe_unused]] auto n = ::write(signalFds[0], &b, 1);
}

// Through the one stderr writer, so these lines keep their place among the trace lines.
void printLine(const QString &line, xlib::StderrWriter::Priority priority = xlib::StderrWriter::Priority::Error)
{
    xlib::writeStderrLine(line, QString(), priority);
}

// Error boxes raised while the station starts. A failed start folds them into its one line;
// a good start passes them on as usual.
class StartupSink : public xlib::PromptSink {
public:
    void message(QChar kind, const QString &text) override
    {
        if (kind == QLatin1Char('e'))
            errors << text;
        else
            m_headless.message(kind, text);
    }
    void passOn()
    {
        for (const QString &text : std::as_const(errors))
            m_headless.message(QLatin1Char('e'), text);
        errors.clear();
    }
    QStringList errors;

private:
    xlib::HeadlessSink m_headless;
};

// The ORA number of the first register error among the texts; 0 when there is none.
int oracleCode(const QStringList &texts)
{
    static const QRegularExpression re(QStringLiteral("ORA-(\\d{5})"));
    for (const QString &t : texts) {
        const QRegularExpressionMatch m = re.match(t);
        if (m.hasMatch())
            return m.captured(1).toInt();
    }
    return 0;
}

// The register refused these credentials: retrying cannot help and may lock the account.
bool logonDenied(int code)
{
    return oracle::isLogonDenied(code);
}

QString userName(uid_t uid)
{
    const passwd *pw = ::getpwuid(uid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(uid);
}

QString groupName(gid_t gid)
{
    const group *gr = ::getgrgid(gid);
    return gr ? QString::fromLocal8Bit(gr->gr_name) : QString::number(gid);
}

// Why this process cannot use the register file (its folder, the file, its side file):
// "<path>: <reason> (owner ...)", or empty when it can.
QString registerAccessProblem(const QString &file)
{
    const QString folder = QFileInfo(file).absolutePath();
    QList<std::pair<QString, int>> needs = {{folder, W_OK | X_OK}};     // the write-ahead log is made there
    for (const QString &f : oracle::embedded::registerFiles(file))
        needs.append({f, R_OK | W_OK});
    for (const auto &[path, mode] : needs) {
        const QByteArray native = QFile::encodeName(path);
        struct stat st = {};
        if (::stat(native.constData(), &st) != 0)
            continue;      // a side file not made yet is made on the first logon
        if (::access(native.constData(), mode) == 0)
            continue;
        const QString reason = qt_error_string(errno);
        return QStringLiteral("%1: %2 (owned by %3:%4, mode %5; the station runs as %6)")
            .arg(path, reason, userName(st.st_uid), groupName(st.st_gid))
            .arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))
            .arg(userName(::geteuid()));
    }
    return QString();
}

QString settingsPlace(SettingsStore &store)
{
    const auto *json = dynamic_cast<JsonSettingsStore *>(&store);
    return json ? json->filePath() : QStringLiteral("the settings");
}

} // namespace

QString Headless::credentialsSourceText() const
{
    switch (m_credentialsSource) {
    case CredentialsSource::CommandLine:
        return QStringLiteral("the command line's user/password@database");
    case CredentialsSource::CredentialFile:
        return QStringLiteral("the service's credentials file (/etc/tyrmo-kontrol/credentials, "
                              "handed over as $CREDENTIALS_DIRECTORY/%1)").arg(CredentialsFileName);
    case CredentialsSource::Stored:
        break;
    }
    return QStringLiteral("the stored credentials (give them on the command line instead)");
}

// One line that names what failed, where, and the fix; the exit code tells a service manager
// whether a retry can help.
void Headless::reportFailedStart(const QStringList &errors, bool noCredentials)
{
    const QString cause = errors.join(QStringLiteral(" - "));
    if (noCredentials) {
        m_exitCode = ExitSetupError;
        printLine(QStringLiteral("tyrmo-kontrol: cannot start: no credentials were given and none are "
                                 "stored; give user/password@database on the command line "
                                 "(tyrmo-kontrol --headless user/password@database) or, for the "
                                 "service, as the one line of /etc/tyrmo-kontrol/credentials"));
        return;
    }
    const QString database = m_station ? m_station->attemptedDatabase().trimmed() : QString();
    const int code = oracleCode(errors);
    if (logonDenied(code)) {
        m_exitCode = ExitLogonDenied;
        printLine(QStringLiteral("tyrmo-kontrol: register logon denied on %1: %2; correct %3 and "
                                 "start the station again (a denied logon is not retried)")
                      .arg(database, cause, credentialsSourceText()));
        return;
    }
    try {
        oracle::AccessConf::load();
    } catch (const std::exception &e) {
        m_exitCode = ExitSetupError;
        printLine(QStringLiteral("tyrmo-kontrol: cannot start: the register's access secrets: %1; "
                                 "access.conf is looked for as %2; the service's is "
                                 "/etc/tyrmo-kontrol/access.conf, owner root, group tyrmo, mode 0640 "
                                 "(install -o root -g tyrmo -m 0640 FILE /etc/tyrmo-kontrol/access.conf)")
                      .arg(xlib::exceptionText(e),
                           oracle::AccessConf::candidates().join(QStringLiteral(", then "))));
        return;
    }
    const QString folder = QDir::cleanPath(oracle::embedded::registerFolder());
    const QString file = database.isEmpty() ? QString() : oracle::embedded::registerFile(database);
    if (!file.isEmpty()) {
        const QString problem = registerAccessProblem(file);
        if (!problem.isEmpty()) {
            m_exitCode = ExitSetupError;
            printLine(QStringLiteral("tyrmo-kontrol: cannot open the register of %1: %2; give the "
                                     "register folder to the station's user: chown -R %3:%4 %5")
                          .arg(database, problem, userName(::geteuid()), groupName(::getegid()), folder));
            return;
        }
    } else if (!database.isEmpty() && (code == 0 || code == 12154)) {
        m_exitCode = ExitSetupError;
        printLine(QStringLiteral("tyrmo-kontrol: cannot start: database %1 has no register file in "
                                 "the register folder %2, and as an Oracle alias: %3; create the "
                                 "register there as the station's user (tyrmo-register init), or set "
                                 "up the Oracle client for %1")
                      .arg(database, folder, cause));
        return;
    }
    // The register or its client failed otherwise: a later start may succeed.
    m_exitCode = ExitFailed;
    printLine(QStringLiteral("tyrmo-kontrol: %1 on %2: %3; the service tries again after 10 s")
                  .arg(m_station && m_station->osOVO().connected()
                           ? QStringLiteral("the station could not start")
                           : QStringLiteral("register logon failed"),
                       database.isEmpty() ? QStringLiteral("?") : database,
                       cause.isEmpty() ? QStringLiteral("no reason was given") : cause));
}

Headless::Headless(QObject *parent) : QObject(parent)
{
    signalAtMs = 0;
}

Headless::~Headless()
{
    signalAtMs = 0;
    if (m_notifier) {
        std::signal(SIGTERM, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGHUP, SIG_DFL);
        ::close(signalFds[0]);
        ::close(signalFds[1]);
        signalFds[0] = signalFds[1] = -1;
    }
}

void Headless::setClock(Clock clock)
{
    stopClock = clock ? clock : monotonicMs;
}

void Headless::installSignalHandlers()
{
    if (m_notifier || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return;
    m_notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char b = StopByte;
        [[maybe_unused]] auto n = ::read(signalFds[1], &b, 1);
        if (b == RenewByte)
            renewTls();
        else
            stop();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
}

void Headless::renewTls()
{
    netservice::TTcpIpForm *service = m_station ? m_station->networkService() : nullptr;
    if (!service || m_stopping)
        return;
    try {
        if (service->reloadTls())
            printLine(QStringLiteral("tyrmo-kontrol: TLS certificate, key and client CA read again; new "
                                     "connections use them"),
                      xlib::StderrWriter::Priority::Notice);
        else
            printLine(QStringLiteral("tyrmo-kontrol: SIGHUP: no port uses TLS, nothing to read again"),
                      xlib::StderrWriter::Priority::Notice);
    } catch (const std::exception &e) {
        // The set in use stays; the next SIGHUP tries again.
        printLine(QStringLiteral("tyrmo-kontrol: TLS renewal refused, the certificates in use stay: ")
                  + xlib::exceptionText(e));
    }
}

bool Headless::start(const QStringList &args)
{
    // Boxes become error lines; the trace goes to stderr as well.
    xlib::setPromptSink(std::make_unique<xlib::HeadlessSink>());
    if (!xlib::TraceLog::instance())
        new xlib::TraceLog;     // lives for the program
    xlib::TraceLog::instance()->mirrorToStderr = true;

    installSignalHandlers();
    // Until the ports listen, error boxes are held back for the one line of a failed start.
    auto *sink = new StartupSink;
    xlib::setPromptSink(std::unique_ptr<xlib::PromptSink>(sink));
    const auto failed = [&](int exitCode, const QString &line) {
        xlib::setPromptSink(std::make_unique<xlib::HeadlessSink>());
        m_exitCode = exitCode;
        printLine(line);
        return false;
    };
    try {
        reg::initRegisterServices();
        m_station = std::make_unique<Station>();
        m_station->makesBuiltinDataFolder = false;
        m_station->FormCreate();
        // A headless station is a server whatever the stored mode; nothing is written.
        if (m_station->runAsMode == RunAsMode::Klient)
            m_station->runAsMode = RunAsMode::Server;
        // A TLS set-up that cannot be used ends the start before the logon, with its one
        // line (file, cause, fix) below.
        const std::array<bool, 3> tls = netservice::TlsSettings::readPorts(m_station->store());
        if (tls[0] || tls[1] || tls[2])
            netservice::TlsSettings::load(m_station->store());
        // Command line first, then the service manager's credential file, then the store.
        QStringList credentials = args;
        m_credentialsSource = CredentialsSource::CommandLine;
        if (args.join(QString()).trimmed().isEmpty()) {
            m_credentialsSource = CredentialsSource::Stored;
            const QStringList fromFile = CredentialsFileArguments();
            if (!fromFile.isEmpty()) {
                credentials = fromFile;
                m_credentialsSource = CredentialsSource::CredentialFile;
            }
        }
        // Read before the start: an interactive logon is never stored on this path.
        const bool noCredentials = credentials.join(QString()).trimmed().isEmpty()
                                   && m_station->store().readText(setting::Username).isEmpty();
        if (!m_station->Startup(credentials)) {
            const QStringList errors = sink->errors;
            xlib::setPromptSink(std::make_unique<xlib::HeadlessSink>());
            reportFailedStart(errors, noCredentials);
            return false;
        }
    } catch (const SettingsError &e) {
        return failed(ExitSetupError,
                      QStringLiteral("tyrmo-kontrol: cannot start: %1; the station runs as %2, whose "
                                     "settings and registers must be its own (for the service: "
                                     "chown -R tyrmo:tyrmo /var/lib/tyrmo-kontrol)")
                          .arg(e.text(), userName(::geteuid())));
    } catch (const std::exception &e) {
        // The credential file (its text says what to do).
        return failed(ExitSetupError, QStringLiteral("tyrmo-kontrol: cannot start: ") + xlib::exceptionText(e));
    }

    netservice::TTcpIpForm *service = m_station->networkService();
    if (!service || !service->ValiderPort()->isListening() || !service->OmsaetPort()->isListening()
        || !service->ValOmsPort()->isListening()) {
        const QString cause = sink->errors.join(QStringLiteral(" - "));
        return failed(ExitPortsClosed,
                      QStringLiteral("tyrmo-kontrol: the service ports are not open%1; free the port "
                                     "or choose others (ServerVport, ServerOport, ServerVOport in %2)")
                          .arg(cause.isEmpty() ? QString() : QStringLiteral(": ") + cause,
                               settingsPlace(m_station->store())));
    }
    sink->passOn();
    xlib::setPromptSink(std::make_unique<xlib::HeadlessSink>());
    const QString listening = QStringLiteral("%1; listening on V=%2 O=%3 VO=%4")
                                  .arg(m_station->statusText(PanelLogon).trimmed())
                                  .arg(service->ValiderPort()->serverPort())
                                  .arg(service->OmsaetPort()->serverPort())
                                  .arg(service->ValOmsPort()->serverPort());
    printLine(QStringLiteral("tyrmo-kontrol: ") + listening, xlib::StderrWriter::Priority::Notice);
    // A lost register session: one line when it goes, one when it is back, and the service
    // manager's status to match. The station goes on; nothing is restarted.
    connect(m_station.get(), &Station::registerLost, this, [](const QString &error) {
        printLine(QStringLiteral("tyrmo-kontrol: register session lost: %1; every request gets the fixed "
                                 "values until the station has logged on again (tries after 1, 2, 5, 10, "
                                 "then every 30 s)").arg(error));
        notifyServiceManager(QStringLiteral("STATUS=Register session lost: %1; logging on again").arg(error));
    });
    connect(m_station.get(), &Station::registerLogonRefused, this, [](const QString &error) {
        printLine(QStringLiteral("tyrmo-kontrol: logging on to the register again was refused: %1; no further "
                                 "try is made (correct the credentials and restart the station)").arg(error));
        notifyServiceManager(QStringLiteral("STATUS=Register logon refused: %1").arg(error));
    });
    connect(m_station.get(), &Station::registerRestored, this, [listening](qint64 outageMs, int answers) {
        printLine(QStringLiteral("tyrmo-kontrol: register session back after %1 s; %2 %3 got the fixed values "
                                 "meanwhile").arg(QString::number(double(outageMs) / 1000.0, 'f', 1))
                      .arg(answers).arg(answers == 1 ? QStringLiteral("request") : QStringLiteral("requests")));
        notifyServiceManager(QStringLiteral("STATUS=") + listening);
    });
    service->setStopDeadlineSource(stopDeadlineFromSignal);
    // Only now: a client started after the station may connect at once.
    notifyServiceManager(QStringLiteral("READY=1\nSTATUS=") + listening);
    return true;
}

void Headless::stop()
{
    if (m_stopping)
        return;
    m_stopping = true;
    m_exitCode = 0;
    notifyServiceManager(QStringLiteral("STOPPING=1\nSTATUS=Stopping"));
    netservice::TTcpIpForm *service = m_station ? m_station->networkService() : nullptr;
    if (!service) {
        QCoreApplication::exit(0);
        return;
    }
    // No new connections; what has arrived is answered, for at most StopGraceMs from the
    // signal.
    m_stopDeadline = signalAtMs.load() ? stopDeadlineFromSignal() : QDeadlineTimer(StopGraceMs);
    service->stopListening(m_stopDeadline);
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, timer] {
        netservice::TTcpIpForm *s = m_station ? m_station->networkService() : nullptr;
        if (s && ((!s->idle() && !m_stopDeadline.hasExpired()) || !s->finishStop()))
            return;
        timer->stop();
        timer->deleteLater();
        QCoreApplication::exit(0);
    });
    timer->start();
}

int Headless::run(const QStringList &args)
{
    Headless headless;
    if (!headless.start(args))
        return headless.exitCode();
    const int rc = QCoreApplication::exec();
    return rc == 0 ? headless.exitCode() : rc;
}

} // namespace station
