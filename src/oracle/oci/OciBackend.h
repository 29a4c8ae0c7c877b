#pragma once
// The session backend of a production register, over the Oracle client library.
#include "oracle/Session.h"
#include "oracle/oci/OciLibrary.h"
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oracle::oci {

// The largest text a parameter carries, in bytes of UTF-8 (the register's VARCHAR2 limit).
constexpr int TextBufferSize = 4000;

// "BEGIN <procedure>(pA => :pA, pB => :pB); END;"; ClientError for a procedure or parameter
// name that is not a plain identifier, since names become part of the statement text.
QString anonymousBlock(const QString &procedure, const CallShape &shape);

class OciBackend : public Backend {
public:
    // Logs on (threaded environment, AL32UTF8, statement cache); OracleError when refused.
    OciBackend(std::shared_ptr<Library> library, const QString &user, const QString &password,
               const QString &database);
    ~OciBackend() override;

    BackendKind kind() const override { return BackendKind::Client; }

    void call(const QString &procedure, const CallShape &shape, ParamList &params) override;
    void commit() override;
    void rollback() override;
    // With a client of 18c or later the library's own call timeout; otherwise a watchdog
    // that breaks the call when the bound runs out.
    void setCallTimeout(int ms) override;

    // The client library's release (OCIClientVersion), e.g. 19.
    int clientMajorVersion() const { return m_clientMajor; }
    // Whether the bound is the library's own (true) or the watchdog's.
    bool nativeCallTimeout() const { return m_clientMajor >= 18; }

private:
    void check(int rc, const char *what);
    void release();
    // Runs one call to the server under the bound: ORA-03156 when it ran out, however the
    // call itself ended.
    template <typename F>
    void bounded(F run);
    struct Bind;
    void execute(const QByteArray &text, const ParamList &params, std::vector<Bind> &binds);
    void startWatchdog();
    void stopWatchdog();

    std::shared_ptr<Library> m_lib;
    OCIEnv *m_env = nullptr;
    OCIError *m_err = nullptr;
    OCISvcCtx *m_svc = nullptr;
    int m_clientMajor = 0;

    // The watchdog: the one other thread that touches the client, and only with OCIBreak
    // (made for that) on its own error handle.
    OCIError *m_watchErr = nullptr;
    std::thread m_watchdog;
    std::mutex m_watchMutex;
    std::condition_variable m_watchWake;
    bool m_watchStop = false;
    bool m_armed = false;
    bool m_fired = false;
    std::chrono::steady_clock::time_point m_deadline;
    // The statement text and placeholders of the last procedure and shape called, made once
    // while the same call comes again.
    struct Block {
        quint64 shape = 0;
        QString procedure;
        QByteArray text;
        QList<QByteArray> placeholders;
    } m_block;
};

// The client backend's opener (registered by installOciBackend): the process's client library (found at
// the first logon), then a logon through it.
std::unique_ptr<Backend> openOciBackend(const QString &user, const QString &password,
                                        const QString &database);

// Makes the OCI backend the one tried for aliases without an embedded register.
void installOciBackend();

} // namespace oracle::oci
