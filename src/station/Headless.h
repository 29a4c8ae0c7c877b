#pragma once
// The station without windows: silent logon (command line or stored credentials), the
// service ports open whatever the stored run mode says, message boxes as error lines on
// stderr, SIGTERM/SIGINT close the listeners and end the program with exit code 0.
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

    // Logs on and opens the ports. False (with one line on stderr saying why) when the
    // program must end; exitCode() then tells with what.
    bool start(const QStringList &args);
    int exitCode() const { return m_exitCode; }

    Station *station() const { return m_station.get(); }

    // Closes the listeners and asks the event loop to end (exit code 0).
    void stop();

    // Runs start() and the event loop; the program's exit code.
    static int run(const QStringList &args);

private:
    void installSignalHandlers();
    std::unique_ptr<Station> m_station;
    QSocketNotifier *m_notifier = nullptr;
    int m_exitCode = 0;
};

} // namespace station
