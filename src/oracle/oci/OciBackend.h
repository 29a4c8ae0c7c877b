#pragma once
// The session backend of a production register, over the Oracle client library.
#include "oracle/Session.h"
#include "oracle/oci/OciLibrary.h"
#include <memory>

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

private:
    void check(int rc, const char *what);
    void release();

    std::shared_ptr<Library> m_lib;
    OCIEnv *m_env = nullptr;
    OCIError *m_err = nullptr;
    OCISvcCtx *m_svc = nullptr;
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
