#include "station/Headless.h"

#include "netservice/TcpIpForm.h"
#include "register/RegisterServices.h"
#include "station/CommandLine.h"
#include "station/ServiceNotify.h"
#include "station/Station.h"
#include "xlib/Errors.h"
#include "xlib/MsgBox.h"
#include "xlib/StderrWriter.h"
#include "xlib/Trace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <QTcpServer>

#include <QDeadlineTimer>

#include <atomic>
#include <csignal>
#include <ctime>
#include <cstdio>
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

QDeadlineTimer stopDeadlineFromSignal()
{
    const qint64 at = signalAtMs.load();
    if (at == 0)
        return QDeadlineTimer(QDeadlineTimer::Forever);
    return QDeadlineTimer(qMax<qint64>(0, at + Headless::StopGraceMs - monotonicMs()));
}

// Only async-signal-safe work here: the event loop does the rest.
void onSignal(int)
{
    qint64 none = 0;
    signalAtMs.compare_exchange_strong(none, monotonicMs());
    const char b = 1;
    if (signalFds[0] >= 0)
        [[maybe_unused]] auto n = ::write(signalFds[0], &b, 1);
}

// Through the one stderr writer, so these lines keep their place among the trace lines.
void printLine(const QString &line, xlib::StderrWriter::Priority priority = xlib::StderrWriter::Priority::Error)
{
    xlib::writeStderrLine(line, QString(), priority);
}

} // namespace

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
        ::close(signalFds[0]);
        ::close(signalFds[1]);
        signalFds[0] = signalFds[1] = -1;
    }
}

void Headless::installSignalHandlers()
{
    if (m_notifier || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalFds) != 0)
        return;
    m_notifier = new QSocketNotifier(signalFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char b;
        [[maybe_unused]] auto n = ::read(signalFds[1], &b, 1);
        stop();
    });
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
}

bool Headless::start(const QStringList &args)
{
    // Boxes become error lines; the trace goes to stderr as well.
    xlib::setPromptSink(std::make_unique<xlib::HeadlessSink>());
    if (!xlib::TraceLog::instance())
        new xlib::TraceLog;     // lives for the program
    xlib::TraceLog::instance()->mirrorToStderr = true;

    installSignalHandlers();
    try {
        reg::initRegisterServices();
        m_station = std::make_unique<Station>();
        m_station->FormCreate();
        // A headless station is a server whatever the stored mode; nothing is written.
        if (m_station->runAsMode == RunAsMode::Klient)
            m_station->runAsMode = RunAsMode::Server;
        // Command line first, then the service manager's credential file, then the store.
        QStringList credentials = args;
        if (args.join(QString()).trimmed().isEmpty()) {
            const QStringList fromFile = CredentialsFileArguments();
            if (!fromFile.isEmpty())
                credentials = fromFile;
        }
        // Read before the start: an interactive logon is never stored on this path.
        const bool noCredentials = credentials.isEmpty()
                                   && m_station->store().readText(setting::Username).isEmpty();
        if (!m_station->Startup(credentials)) {
            // The reason is already on stderr; this line says what it means.
            printLine(m_station->osOVO().connected()
                          ? QStringLiteral("tyrmo-kontrol: the station could not start; it ends.")
                          : QStringLiteral("tyrmo-kontrol: register logon failed; the station ends."));
            if (noCredentials)
                printLine(QStringLiteral("tyrmo-kontrol: no credentials were given and none are "
                                         "stored; start it as: tyrmo-kontrol --headless "
                                         "user/password@database"));
            m_exitCode = 1;
            return false;
        }
    } catch (const std::exception &e) {
        // A listener that cannot start, or an unreadable settings store.
        printLine(QStringLiteral("tyrmo-kontrol: ") + xlib::exceptionText(e));
        m_exitCode = 2;
        return false;
    }

    netservice::TTcpIpForm *service = m_station->networkService();
    if (!service || !service->ValiderPort()->isListening() || !service->OmsaetPort()->isListening()
        || !service->ValOmsPort()->isListening()) {
        printLine(QStringLiteral("tyrmo-kontrol: the service ports are not open; the station ends."));
        m_exitCode = 2;
        return false;
    }
    const QString listening = QStringLiteral("%1; listening on V=%2 O=%3 VO=%4")
                                  .arg(m_station->statusText(PanelLogon).trimmed())
                                  .arg(service->ValiderPort()->serverPort())
                                  .arg(service->OmsaetPort()->serverPort())
                                  .arg(service->ValOmsPort()->serverPort());
    printLine(QStringLiteral("tyrmo-kontrol: ") + listening, xlib::StderrWriter::Priority::Notice);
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
    const QDeadlineTimer deadline = signalAtMs.load() ? stopDeadlineFromSignal() : QDeadlineTimer(StopGraceMs);
    service->stopListening(deadline);
    auto *timer = new QTimer(this);
    timer->setInterval(20);
    connect(timer, &QTimer::timeout, this, [this, timer, deadline] {
        netservice::TTcpIpForm *s = m_station ? m_station->networkService() : nullptr;
        if (s && ((!s->idle() && !deadline.hasExpired()) || !s->finishStop()))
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
