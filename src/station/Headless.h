#pragma once
// The station without windows: silent logon (command line, the service manager's credential
// file, or stored credentials), the service ports open whatever the stored run mode says,
// message boxes as error lines on stderr, SIGTERM/SIGINT stop accepting, answer what has
// arrived and end with exit code 0.
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <memory>

class QSocketNotifier;

namespace station {

class Station;

class Headless : public QObject {
    Q_OBJECT
public:
    explicit Headless(QObject *parent = nullptr);
    ~Headless() override;

    // Exit codes of a failed start. A service manager retries only the first two: the
    // others need the administrator (a retried denied logon may lock the register account).
    // systemd shows the last two by their LSB names, NOPERMISSION and NOTCONFIGURED.
    enum ExitCode {
        ExitFailed = 1,         // the register or its client failed
        ExitPortsClosed = 2,    // a service port could not be opened
        ExitLogonDenied = 4,    // the register refused the credentials
        ExitSetupError = 6,     // credentials, access.conf, register files, settings or TLS files unusable
    };

    // Logs on and opens the ports. False (with one line on stderr naming what failed, where,
    // and the fix) when the program must end; exitCode() then tells with what.
    bool start(const QStringList &args);
    int exitCode() const { return m_exitCode; }

    Station *station() const { return m_station.get(); }

    // The clean stop: closes the listeners, answers the requests that have already arrived
    // (for at most StopGraceMs), closes the connections and ends the event loop (exit code 0).
    void stop();
    static constexpr int StopGraceMs = 5000;
    // When the stop's time is up (Forever before a stop); the time runs from the signal, not
    // from when the event loop got to it.
    QDeadlineTimer stopDeadline() const { return m_stopDeadline; }
    // Monotonic milliseconds the stop's time is measured on; tests put in a clock of their
    // own (null: the system's).
    using Clock = qint64 (*)();
    static void setClock(Clock clock);

    // Runs start() and the event loop; the program's exit code.
    static int run(const QStringList &args);

private:
    enum class CredentialsSource { CommandLine, CredentialFile, Stored };
    void installSignalHandlers();
    // SIGHUP: the TLS files read again; a bad set is refused with a line, the old one stays.
    void renewTls();
    void reportFailedStart(const QStringList &errors, bool noCredentials);
    QString credentialsSourceText() const;
    std::unique_ptr<Station> m_station;
    QSocketNotifier *m_notifier = nullptr;
    int m_exitCode = 0;
    CredentialsSource m_credentialsSource = CredentialsSource::Stored;
    bool m_stopping = false;
    QDeadlineTimer m_stopDeadline{QDeadlineTimer::Forever};
};

} // namespace station
