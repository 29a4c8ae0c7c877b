/*
 * Runs stored procedures on an Oracle server through the client library's entry points. call wraps
 * the procedure in an anonymous PL/SQL block, copies each parameter into its own Bind buffer,
 * binds by placeholder name, executes, and copies every buffer back into its parameter. The
 * constructor creates the environment, an error handle and the session; release frees the handles,
 * and the destructor stops the watchdog thread before that. A call timeout uses the session's own
 * attribute when nativeCallTimeout allows it, otherwise a watchdog thread that breaks the call;
 * bounded reports either expiry as OracleError CallTimedOut, and check splits failures into
 * OracleError and ClientError.
 */
#include "oracle/oci/OciBackend.h"

#include "oracle/BackendFactory.h"
#include "xlib/DateTime.h"

#include <QRegularExpression>
#include <cmath>
#include <cstring>
#include <vector>

namespace oracle::oci {

namespace {

// Names are spliced into the block text, so only these shapes pass: a letter, then up to 127
// letters, digits, _, $ or #. With dotted, one to three such parts are allowed, so "pkg.proc"
// passes and "a..b" fails on its empty part.
bool isIdentifier(const QString &name, bool dotted)
{
    // Letters of any alphabet: the register's own names hold Danish ones ("pOmsætningsdato").
    static const QRegularExpression plain(QStringLiteral("^\\p{L}[\\p{L}\\p{N}_$#]{0,127}$"));
    if (!dotted)
        return plain.match(name).hasMatch();
    const QStringList parts = name.split(QLatin1Char('.'));
    if (parts.size() > 3)
        return false;
    for (const QString &part : parts)
        if (!plain.match(part).hasMatch())
            return false;
    return true;
}

// Oracle DATE: century+100, year of century+100, month, day, hour+1, minute+1, second+1.
void encodeDate(TDateTime value, ub1 *out)
{
    // By the calendar, not through local time, so no clock change can move it.
    const QDate d = xlib::dateOf(value);
    const QTime t = xlib::timeOf(value);
    // Year 2005 gives bytes 120 and 105; hour 0 gives 1.
    out[0] = ub1(d.year() / 100 + 100);
    out[1] = ub1(d.year() % 100 + 100);
    out[2] = ub1(d.month());
    out[3] = ub1(d.day());
    out[4] = ub1(t.hour() + 1);
    out[5] = ub1(t.minute() + 1);
    out[6] = ub1(t.second() + 1);
}

ParamValue decodeDate(const ub1 *in)
{
    // Bytes that make no valid date or time give a null value rather than a wrong date.
    const int year = (int(in[0]) - 100) * 100 + (int(in[1]) - 100);
    const QDate d(year, in[2], in[3]);
    const QTime t(int(in[4]) - 1, int(in[5]) - 1, int(in[6]) - 1);
    if (!d.isValid() || !t.isValid())
        return ParamValue();
    return xlib::encodeDateTime(d, t);
}

} // namespace

// One parameter's buffers for the length of a call.
struct OciBackend::Bind {
    // Only the field of the parameter's type is bound. The indicator, and for text the length, are
    // written before the call and read back after it, so these buffers must live until execute
    // returns.
    int integer = 0;
    double number = 0.0;
    ub1 date[7] = {};
    // Holds at most TextBufferSize bytes with no terminator; length gives the byte count.
    char text[TextBufferSize] = {};
    sb2 indicator = 0;
    ub2 length = 0;
};

QString anonymousBlock(const QString &procedure, const CallShape &shape)
{
    // For procedure p with parameters a and b the result is "BEGIN p(a => :a, b => :b); END;".
    // Named notation keeps the block independent of the procedure's parameter order. Any bad name
    // throws ClientError before text is built.
    if (!isIdentifier(procedure, true))
        throw ClientError(QStringLiteral("Not a procedure name: %1").arg(procedure));
    QStringList args;
    args.reserve(shape.size());
    for (qsizetype i = 0; i < shape.size(); ++i) {
        const QString &name = shape.name(i);
        if (!isIdentifier(name, false))
            throw ClientError(QStringLiteral("Not a parameter name: %1").arg(name));
        args << QStringLiteral("%1 => :%1").arg(name);
    }
    return QStringLiteral("BEGIN %1(%2); END;").arg(procedure, args.join(QStringLiteral(", ")));
}

OciBackend::OciBackend(std::shared_ptr<Library> library, const QString &user,
                       const QString &password, const QString &database)
    : m_lib(std::move(library))
{
    const Api &oci = m_lib->api();
    // Threaded: the statement monitor runs beside the session's thread.
    const sword rc = oci.OCIEnvNlsCreate(&m_env, OCI_THREADED, nullptr, nullptr, nullptr, nullptr,
                                         0, nullptr, OCI_AL32UTF8, OCI_AL32UTF8);
    // The environment handle may exist even on failure; its error record supplies the message and
    // the handle is freed here, as this path throws before release could run.
    if (rc != OCI_SUCCESS && rc != OCI_SUCCESS_WITH_INFO) {
        QString text = QStringLiteral("the Oracle client could not create its environment (%1)").arg(rc);
        if (m_env) {
            sb4 code = 0;
            OraText buf[1024] = {};
            if (oci.OCIErrorGet(m_env, 1, nullptr, &code, buf, sizeof buf, OCI_HTYPE_ENV) == OCI_SUCCESS)
                text = QString::fromUtf8(reinterpret_cast<const char *>(buf)).trimmed();
            oci.OCIHandleFree(m_env, OCI_HTYPE_ENV);
            m_env = nullptr;
        }
        throw ClientError(text);
    }
    // Every later call reports its errors through this handle.
    if (oci.OCIHandleAlloc(m_env, reinterpret_cast<void **>(&m_err), OCI_HTYPE_ERROR, 0, nullptr)
        != OCI_SUCCESS) {
        release();
        throw ClientError(QStringLiteral("the Oracle client could not allocate an error handle"));
    }
    sword major = 0, minor = 0, update = 0, patch = 0, port = 0;
    // Only the major version is kept.
    oci.OCIClientVersion(&major, &minor, &update, &patch, &port);
    m_clientMajor = int(major);
    const QByteArray u = user.toUtf8(), p = password.toUtf8(), d = database.toUtf8();
    try {
        check(oci.OCILogon2(m_env, m_err, &m_svc, reinterpret_cast<const OraText *>(u.constData()),
                            ub4(u.size()), reinterpret_cast<const OraText *>(p.constData()),
                            ub4(p.size()), reinterpret_cast<const OraText *>(d.constData()),
                            ub4(d.size()), OCI_LOGON2_STMTCACHE),
              "OCILogon2");
    } catch (...) {
        // m_svc is cleared so a failed logon is never treated as a session; release then frees the
        // error and environment handles before the exception goes on.
        m_svc = nullptr;
        release();
        throw;
    }
}

OciBackend::~OciBackend()
{
    // The watchdog thread uses m_svc and m_watchErr, so it is joined before either goes away.
    stopWatchdog();
    // A dead connection cannot refuse a logoff that matters: the handles are freed anyway,
    // which is what the re-establish path relies on.
    if (m_svc)
        m_lib->api().OCILogoff(m_svc, m_err);
    m_svc = nullptr;
    release();
}

void OciBackend::release()
{
    const Api &oci = m_lib->api();
    // Frees the error handles before the environment they were allocated from, and nulls each so a
    // second call does nothing.
    if (m_watchErr)
        oci.OCIHandleFree(m_watchErr, OCI_HTYPE_ERROR);
    if (m_err)
        oci.OCIHandleFree(m_err, OCI_HTYPE_ERROR);
    if (m_env)
        oci.OCIHandleFree(m_env, OCI_HTYPE_ENV);
    m_watchErr = nullptr;
    m_err = nullptr;
    m_env = nullptr;
}

void OciBackend::setCallTimeout(int ms)
{
    // Negative values count as 0.
    ms = qMax(0, ms);
    if (nativeCallTimeout()) {
        ub4 value = ub4(ms);
        check(m_lib->api().OCIAttrSet(m_svc, OCI_HTYPE_SVCCTX, &value, 0, OCI_ATTR_CALL_TIMEOUT, m_err),
              "OCIAttrSet");
    } else if (ms > 0) {
        startWatchdog();
    }
    Backend::setCallTimeout(ms);
}

void OciBackend::startWatchdog()
{
    // Started at most once; the thread lives until stopWatchdog.
    if (m_watchdog.joinable())
        return;
    // The break gets its own error handle because m_err belongs to the call being broken.
    if (!m_watchErr
        && m_lib->api().OCIHandleAlloc(m_env, reinterpret_cast<void **>(&m_watchErr), OCI_HTYPE_ERROR, 0, nullptr)
               != OCI_SUCCESS) {
        m_watchErr = nullptr;
        throw ClientError(QStringLiteral("the Oracle client could not allocate an error handle"));
    }
    m_watchdog = std::thread([this] {
        std::unique_lock lock(m_watchMutex);
        while (!m_watchStop) {
            // Disarmed or already fired: sleeps until bounded arms it again or stopWatchdog wakes
            // it.
            if (!m_armed || m_fired) {
                m_watchWake.wait(lock);
                continue;
            }
            // An early wakeup or a re-arm with a new deadline just loops; the break is sent only
            // when the armed call is still running past its deadline.
            if (m_watchWake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed
                && !m_fired && std::chrono::steady_clock::now() >= m_deadline) {
                // Under the lock: the call cannot end and the next one start meanwhile.
                m_fired = true;
                m_lib->api().OCIBreak(m_svc, m_watchErr);
            }
        }
    });
}

void OciBackend::stopWatchdog()
{
    if (!m_watchdog.joinable())
        return;
    {
        // Setting the flag under the lock means the thread cannot miss it between its check and
        // its wait.
        std::lock_guard lock(m_watchMutex);
        m_watchStop = true;
    }
    m_watchWake.notify_all();
    m_watchdog.join();
}

template <typename F>
void OciBackend::bounded(F run)
{
    static const auto timedOut = [] {
        return OracleError(OracleError::CallTimedOut, QStringLiteral("ORA-03156: OCI call timed out"));
    };
    const int ms = callTimeout();
    // With no timeout, or one the library enforces itself, the call runs directly and only the
    // library's timeout errors become the uniform timed-out error.
    if (ms <= 0 || nativeCallTimeout()) {
        try {
            run();
        } catch (const OracleError &e) {
            // The library's own bound: ORA-03156, or ORA-03136 from some 18c clients when it
            // ran out during a round trip.
            if (e.code() == OracleError::CallTimedOut || (ms > 0 && e.code() == 3136))
                throw timedOut();
            throw;
        }
        return;
    }
    {
        // Arms the watchdog: with ms 5000 the deadline is five seconds from now, and m_fired is
        // cleared so an earlier call's break does not count.
        std::lock_guard lock(m_watchMutex);
        m_armed = true;
        m_fired = false;
        m_deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    }
    m_watchWake.notify_all();
    // Returns whether the break was sent; once disarmed the watchdog cannot fire for this call.
    const auto disarm = [this] {
        std::lock_guard lock(m_watchMutex);
        m_armed = false;
        return m_fired;
    };
    try {
        run();
    } catch (...) {
        if (disarm()) {
            // After a break the session is reset before the timeout is reported, and the call's
            // own error is replaced by the timeout.
            m_lib->api().OCIReset(m_svc, m_err);
            throw timedOut();
        }
        throw;
    }
    if (disarm()) {
        // The break may have come as the call ended: the call counts as run out either way.
        m_lib->api().OCIReset(m_svc, m_err);
        throw timedOut();
    }
}

void OciBackend::check(int rc, const char *what)
{
    if (rc == OCI_SUCCESS || rc == OCI_SUCCESS_WITH_INFO)
        return;
    // A procedure that raises NO_DATA_FOUND ends its block with OCI_NO_DATA and ORA-01403 in
    // the error record: that is the database's error, which the services answer by the backup
    // procedure, not a fault of the client.
    if (rc == OCI_ERROR || rc == OCI_NO_DATA) {
        sb4 code = 0;
        // One byte less than the buffer is offered, so the message always ends in a zero byte.
        OraText buf[3072] = {};
        if (m_lib->api().OCIErrorGet(m_err, 1, nullptr, &code, buf, sizeof buf - 1, OCI_HTYPE_ERROR)
            == OCI_SUCCESS) {
            const QString text = QString::fromUtf8(reinterpret_cast<const char *>(buf)).trimmed();
            // An empty message becomes the padded code: 1403 gives "ORA-01403".
            throw OracleError(code, text.isEmpty() ? QStringLiteral("ORA-%1").arg(code, 5, 10, QLatin1Char('0'))
                                                   : text);
        }
    }
    if (rc == OCI_ERROR || rc == OCI_NO_DATA) {
        // The call failed at the server but its error record cannot be read: still the
        // register's failure, so the services go on to the backup procedure and the fixed
        // values, and the client gets its reply.
        throw OracleError(0, QStringLiteral("Oracle error that could not be read (%1 ended with "
                                            "status %2 and its error record could not be read)")
                                 .arg(QLatin1String(what)).arg(rc));
    }
    // Any other status, such as OCI_INVALID_HANDLE, is a fault of the client side.
    throw ClientError(QStringLiteral("Oracle client call %1 failed with status %2")
                          .arg(QLatin1String(what)).arg(rc));
}

void OciBackend::execute(const QByteArray &text, const ParamList &params, std::vector<Bind> &binds)
{
    const Api &oci = m_lib->api();
    // The statement cache finds the block by its text: a repeated call is not parsed again.
    OCIStmt *stmt = nullptr;
    check(oci.OCIStmtPrepare2(m_svc, &stmt, m_err, reinterpret_cast<const OraText *>(text.constData()),
                              ub4(text.size()), nullptr, 0, OCI_NTV_SYNTAX, OCI_DEFAULT),
          "OCIStmtPrepare2");
    try {
        for (qsizetype i = 0; i < params.size(); ++i) {
            const Param &p = params[i];
            // binds and m_block.placeholders are indexed like params, so all three must have the
            // same length and order.
            Bind &b = binds[size_t(i)];
            const QByteArray &placeholder = m_block.placeholders.at(i);
            void *value = nullptr;
            sb4 size = 0;
            ub2 type = 0;
            ub2 *length = nullptr;
            // Buffer, size and external type follow the parameter type; only text passes a length,
            // which OCI reads on input and writes on output.
            switch (p.type) {
            case ParamType::Integer: value = &b.integer; size = sizeof b.integer; type = SQLT_INT; break;
            case ParamType::Float: value = &b.number; size = sizeof b.number; type = SQLT_BDOUBLE; break;
            case ParamType::DateTime: value = b.date; size = sizeof b.date; type = SQLT_DAT; break;
            case ParamType::String:
                value = b.text; size = sizeof b.text; type = SQLT_CHR; length = &b.length; break;
            }
            OCIBind *bind = nullptr;
            check(oci.OCIBindByName(stmt, &bind, m_err,
                                    reinterpret_cast<const OraText *>(placeholder.constData()),
                                    sb4(placeholder.size()), value, size, type, &b.indicator,
                                    length, nullptr, 0, nullptr, OCI_DEFAULT),
                  "OCIBindByName");
        }
        // One iteration with no row offset: a single execution of the block.
        check(oci.OCIStmtExecute(m_svc, stmt, m_err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
              "OCIStmtExecute");
    } catch (...) {
        // The statement goes back to the cache on failure as well as on success.
        oci.OCIStmtRelease(stmt, m_err, nullptr, 0, OCI_DEFAULT);
        throw;
    }
    oci.OCIStmtRelease(stmt, m_err, nullptr, 0, OCI_DEFAULT);
}

void OciBackend::call(const QString &procedure, const CallShape &shape, ParamList &params)
{
    // Buffers and placeholders are indexed by position, so the counts must agree.
    if (params.size() != shape.size())
        throw ClientError(QStringLiteral("The call of %1 does not match its parameters").arg(procedure));
    // Block text and placeholders are rebuilt only when the procedure or shape changes; repeated
    // calls of the same procedure reuse them.
    if (m_block.shape != shape.id() || m_block.procedure != procedure) {
        m_block = Block();
        const QByteArray text = anonymousBlock(procedure, shape).toUtf8();
        for (qsizetype i = 0; i < shape.size(); ++i)
            m_block.placeholders.append(':' + shape.name(i).toUtf8());
        m_block.text = text;
        m_block.procedure = procedure;
        m_block.shape = shape.id();
    }
    const QByteArray &text = m_block.text;

    // Buffers first, so a value that does not fit fails before anything reaches the server.
    std::vector<Bind> binds(size_t(params.size()));
    for (qsizetype i = 0; i < params.size(); ++i) {
        const Param &p = params[i];
        Bind &b = binds[size_t(i)];
        const bool null = p.value.isNull();
        b.indicator = null ? OCI_IND_NULL : 0;
        if (null)
            continue;
        switch (p.type) {
        case ParamType::Integer: {
            bool ok = false;
            const double v = p.value.toDouble(&ok);
            // Integers arrive as doubles within ±2147483647 and are rounded half away from zero:
            // 2.5 binds 3, and 2147483648 is rejected.
            if (!ok || !std::isfinite(v) || std::fabs(v) > 2147483647.0)
                throw ClientError(QStringLiteral("Parameter %1 is not an integer").arg(p.name));
            b.integer = int(std::llround(v));
            break;
        }
        case ParamType::Float: {
            bool ok = false;
            // Any value that converts is accepted, with no range check.
            b.number = p.value.toDouble(&ok);
            if (!ok)
                throw ClientError(QStringLiteral("Parameter %1 is not a number").arg(p.name));
            break;
        }
        case ParamType::DateTime: {
            bool ok = false;
            const double v = p.value.toDouble(&ok);
            if (!ok)
                throw ClientError(QStringLiteral("Parameter %1 is not a date").arg(p.name));
            // 0 is a date like any other (30 December 1899, midnight): the register is
            // given that value, not a null.
            if (!std::isfinite(v) || !xlib::dateOf(v).isValid() || xlib::dateOf(v).year() < 1
                || xlib::dateOf(v).year() > 9999)
                throw ClientError(QStringLiteral("Parameter %1 is outside the register's dates").arg(p.name));
            else
                encodeDate(v, b.date);
            break;
        }
        case ParamType::String: {
            const QByteArray bytes = p.value.toString().toUtf8();
            // Exactly TextBufferSize bytes still fits, since no terminator is stored.
            if (bytes.size() > TextBufferSize)
                throw ClientError(QStringLiteral("Parameter %1 is longer than %2 bytes")
                                      .arg(p.name).arg(TextBufferSize));
            std::memcpy(b.text, bytes.constData(), size_t(bytes.size()));
            b.length = ub2(bytes.size());
            if (bytes.isEmpty())
                b.indicator = OCI_IND_NULL;   // the register's empty text is null
            break;
        }
        }
    }

    bounded([&] { execute(text, params, binds); });

    // Every parameter is in/out: read each back.
    for (qsizetype i = 0; i < params.size(); ++i) {
        Param &p = params[i];
        const Bind &b = binds[size_t(i)];
        // A null from the server clears the value, whatever its type.
        if (b.indicator == OCI_IND_NULL) {
            p.value.clear();
            continue;
        }
        switch (p.type) {
        case ParamType::Integer: p.value = b.integer; break;
        case ParamType::Float: p.value = b.number; break;
        case ParamType::DateTime: p.value = decodeDate(b.date); break;
        case ParamType::String:
            // The length written back is capped at the buffer size.
            p.value = QString::fromUtf8(b.text, qMin<int>(b.length, TextBufferSize));
            break;
        }
    }
}

void OciBackend::commit()
{
    // Commit and rollback are bounded by the same call timeout as procedure calls.
    bounded([&] { check(m_lib->api().OCITransCommit(m_svc, m_err, OCI_DEFAULT), "OCITransCommit"); });
}

void OciBackend::rollback()
{
    bounded([&] { check(m_lib->api().OCITransRollback(m_svc, m_err, OCI_DEFAULT), "OCITransRollback"); });
}

std::unique_ptr<Backend> openOciBackend(const QString &user, const QString &password,
                                        const QString &database)
{
    // Every backend shares the one loaded library through Library::shared.
    return std::make_unique<OciBackend>(Library::shared(), user, password, database);
}

void installOciBackend()
{
    // Registers openOciBackend with the factory as the Client kind of backend.
    registerBackend({BackendKind::Client, &openOciBackend, {}});
}

} // namespace oracle::oci
