#pragma once
// Hands each statement of the session to a monitoring tool listening on a local socket
// ($XDG_RUNTIME_DIR/tyrmo-kontrol/monitor.sock). The sending happens on a thread of its own,
// so the event loop never waits for the tool; with no tool listening nothing is built and
// a stale socket file costs one failed connect a minute.
#include "oracle/Session.h"
#include <QByteArray>
#include <QString>
#include <memory>

#include <sys/types.h>

namespace oracle {

class StatementMonitor {
public:
    static StatementMonitor &instance();   // starts the thread on first use
    ~StatementMonitor();

    // True while a tool is connected; callers build no message otherwise.
    bool listening() const;
    // Queues one line (a JSON object); never blocks. Dropped when the queue is full.
    void post(QByteArray line);

    // $TYRMO_MONITOR_SOCKET, else $XDG_RUNTIME_DIR/tyrmo-kontrol/monitor.sock; empty when
    // neither is set.
    static QString defaultSocketPath();
    // Where the packaged service looks (its RuntimeDirectory=).
    static QString serviceSocketPath() { return QStringLiteral("/run/tyrmo-kontrol/monitor.sock"); }
    // Tests point the monitor elsewhere; the next look for a tool is at once.
    void setSocketPath(const QString &path);
    // Only a tool running as this user is told anything (a shared runtime folder may hold
    // another user's listener). The station's own user unless a test says otherwise.
    void setExpectedOwner(uid_t uid);
    // Tests: the user the system is taken to report for the listening program (as when
    // another user's program listens on a socket file of this user's); -1: what it reports.
    void setListenerUidForTest(qint64 uid);

    // Names whose values never leave the session: passwords and access tokens.
    static bool isSecret(const QString &parameterName);

private:
    StatementMonitor();
    struct Worker;
    std::unique_ptr<Worker> d;
};

// One statement as the monitor shows it: the backend, what ran (a procedure with its binds
// before and after, or COMMIT / ROLLBACK / LOGON), the elapsed time and the outcome.
void monitorStatement(const QString &backend, const QString &procedure, const ParamList *in,
                      const ParamList *out, qint64 elapsedUs, int errorCode,
                      const QString &error);

} // namespace oracle
