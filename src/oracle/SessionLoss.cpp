// A lost session: which errors mean it, and logging on again in the background.
#include "oracle/BackendFactory.h"
#include "oracle/Session.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <mutex>
#include <thread>

namespace oracle {

bool isSessionLost(int code)
{
    switch (code) {
    // The connection broke under the session.
    case 3113:      // end-of-file on communication channel
    case 3114:      // not connected to ORACLE
    case 3135:      // connection lost contact
    case 12152:     // unable to send break message
    case 12153:     // not connected
    case 12537:     // connection closed
    case 12547:     // lost contact
    case 12560:     // protocol adapter error
    case 12571:     // packet writer failure
    // The database ended the session or is going down.
    case 28:        // your session has been killed
    case 1012:      // not logged on
    case 1033:      // initialization or shutdown in progress
    case 1034:      // ORACLE not available
    case 1089:      // immediate shutdown in progress
    case 1092:      // ORACLE instance terminated
    case 2396:      // exceeded maximum idle time
    case 2399:      // exceeded maximum connect time
    // Reaching the database failed (seen when a call reconnects under the session).
    case 12170:     // connect timeout
    case 12541:     // no listener
    // The call's bound ran out: the break leaves the connection in an unknown state, and a
    // register that answers nothing in the bound is as good as gone.
    case 3156:      // OCI call timed out
        return true;
    default:
        return false;
    }
}

bool isLogonDenied(int code)
{
    return code == 1017         // invalid username/password
           || code == 28000     // account locked
           || code == 28001     // password expired
           || code == 1005      // null password
           || code == 1045;     // no CREATE SESSION privilege
}

OracleError notConnectedError()
{
    return OracleError(3114, QStringLiteral("ORA-03114: not connected to ORACLE"));
}

// What a logon thread reports through: the session while it lives.
struct Session::Shared {
    std::mutex mutex;
    Session *session = nullptr;     // guarded by mutex
};

Session::Session(QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>())
{
    m_shared->session = this;
    m_tryTimer = new QTimer(this);
    m_tryTimer->setSingleShot(true);
    // A coarse timer may fire 5 % early: the schedule is what the operator is told.
    m_tryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_tryTimer, &QTimer::timeout, this, [this] { startTry(); });
    m_tickTimer = new QTimer(this);
    m_tickTimer->setInterval(1000);
    connect(m_tickTimer, &QTimer::timeout, this, [this] { emit retryCountdown(secondsToRetry()); });
    m_boundTimer = new QTimer(this);
    m_boundTimer->setSingleShot(true);
    // A logon that outlasts the bound counts as failed; its thread may still deliver.
    connect(m_boundTimer, &QTimer::timeout, this, [this] {
        if (!m_down)
            return;
        ++m_tries;
        scheduleTry();
        emit relogonFailed(OracleError(OracleError::CallTimedOut,
                                       QStringLiteral("ORA-03156: OCI call timed out")).text(), false);
    });
}

Session::~Session()
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->session = nullptr;
    }
    m_backend.reset();
}

QList<int> Session::defaultRetrySchedule()
{
    return {1000, 2000, 5000, 10000, 30000};
}

void Session::setRetrySchedule(const QList<int> &ms)
{
    m_schedule = ms.isEmpty() ? defaultRetrySchedule() : ms;
}

int Session::secondsToRetry() const
{
    if (!m_down || !m_tryTimer->isActive())
        return 0;
    const qint64 left = m_nextTryWait - m_nextTry.elapsed();
    return left <= 0 ? 0 : int((left + 999) / 1000);
}

void Session::loseSession(const OracleError &error)
{
    if (m_down || !m_backend)
        return;
    // Whatever the broken connection held is gone with it.
    m_backend.reset();
    m_down = true;
    m_tries = 0;
    m_downAnswers = 0;
    m_downSince.start();
    emit sessionLost(error.text());
    if (m_down)
        scheduleTry();
}

void Session::scheduleTry()
{
    m_boundTimer->stop();
    m_nextTryWait = qMax(0, m_schedule.at(std::min<qsizetype>(m_tries, m_schedule.size() - 1)));
    m_nextTry.start();
    m_tryTimer->start(m_nextTryWait);
    m_tickTimer->start();
    emit retryCountdown(secondsToRetry());
}

void Session::startTry()
{
    if (!m_down)
        return;
    if (m_tryRunning) {
        // The last try still hangs (past its bound): no second thread beside it.
        ++m_tries;
        scheduleTry();
        return;
    }
    m_tryRunning = true;
    const quint64 generation = ++m_generation;
    const Relogon relogon = m_relogon;
    const QString user = m_user, password = m_password, database = m_database;
    const int bound = m_callTimeoutMs;
    std::shared_ptr<Shared> shared = m_shared;
    if (bound > 0)
        m_boundTimer->start(bound);
    emit retryCountdown(0);
    // Its own thread and its own backend: a logon that hangs holds neither the ports nor
    // the desk. The backend is handed over on the session's thread.
    std::thread([=] {
        struct Outcome {
            std::unique_ptr<Backend> backend;
            int code = 0;
            QString error;
        };
        auto outcome = std::make_shared<Outcome>();
        try {
            outcome->backend = relogon ? relogon(user, password, database, bound)
                                       : openBackend(user, password, database);
            if (!outcome->backend)
                throw unresolvedAliasError();
        } catch (const OracleError &e) {
            outcome->code = e.code();
            outcome->error = e.text();
        } catch (const std::exception &e) {
            outcome->error = QString::fromLocal8Bit(e.what());
        } catch (...) {
            outcome->error = QStringLiteral("unknown error");
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        if (!shared->session)
            return;         // the session is gone; the backend goes with this thread
        QMetaObject::invokeMethod(shared->session, [session = shared->session, generation, outcome] {
            session->tryEnded(generation, std::move(outcome->backend), outcome->code, outcome->error);
        }, Qt::QueuedConnection);
    }).detach();
}

void Session::tryEnded(quint64 generation, std::unique_ptr<Backend> backend, int code, const QString &error)
{
    if (generation == m_generation)
        m_tryRunning = false;
    if (!m_down)
        return;             // logged off or on meanwhile: this backend is not wanted
    if (backend) {
        // A try that ended after its bound is as good as any, as long as the session is
        // still down.
        stopSupervision();
        m_backend = std::move(backend);
        m_backend->setCallTimeout(m_callTimeoutMs);
        const qint64 outage = m_downSince.elapsed();
        const int answers = m_downAnswers;
        emit afterLogOn();
        emit sessionRestored(outage, answers);
        return;
    }
    if (generation != m_generation || (m_tryTimer->isActive() && !m_boundTimer->isActive()))
        return;             // its bound already counted it as failed
    if (isLogonDenied(code)) {
        m_boundTimer->stop();
        m_tryTimer->stop();
        m_tickTimer->stop();
        emit relogonFailed(error, true);
        return;
    }
    ++m_tries;
    scheduleTry();
    emit relogonFailed(error, false);
}

void Session::stopSupervision()
{
    m_down = false;
    m_tryTimer->stop();
    m_tickTimer->stop();
    m_boundTimer->stop();
}

} // namespace oracle
