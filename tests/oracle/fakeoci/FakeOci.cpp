// A stand-in for the Oracle client library, built only for the tests. It exports the entry
// points the OCI backend resolves, records each call and bind as a text line, and plays back
// out values and errors set by the test through the fakeoci_* functions.
//
// Its declarations are written here on purpose, from plain C types, and not taken from the
// backend's header: a wrong type or constant in one of the two then shows as a failing test.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Published values, written out independently of the backend.
enum : int { kSuccess = 0, kSuccessWithInfo = 1, kError = -1, kInvalidHandle = -2, kNoData = 100 };
enum : unsigned { kHandleEnv = 1, kHandleError = 2, kHandleSvc = 3, kHandleStmt = 4 };
enum : unsigned short { kChr = 1, kInt = 3, kDate = 12, kBinaryDouble = 22 };

struct Handle {
    unsigned type;
    explicit Handle(unsigned t) : type(t) {}
    virtual ~Handle() = default;
};
struct ErrorHandle : Handle {
    ErrorHandle() : Handle(kHandleError) {}
    int code = 0;
    std::string text;
};
struct BindRec {
    std::string name;
    void *value;
    int size;
    unsigned short dty;
    short *ind;
    unsigned short *alen;
};
struct Stmt : Handle {
    Stmt() : Handle(kHandleStmt) {}
    std::string text;
    std::vector<BindRec> binds;
};
struct Svc : Handle {
    Svc() : Handle(kHandleSvc) {}
    bool cacheOn = false;
    std::map<std::string, Stmt *> cache;   // released statements by text
};

struct Failure {
    int status;
    int code;
    std::string text;
};

struct State {
    std::vector<std::string> log;
    std::string joined;
    std::map<std::string, std::pair<bool, std::string>> outs;   // lower-case name -> (null, value)
    std::map<std::string, Failure> failures;                     // function -> its next status
    std::set<Handle *> live;
};

State &state()
{
    static State s;
    return s;
}

void record(const std::string &line)
{
    state().log.push_back(line);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The status of this function's next call as the test set it, its record in the error
// handle; kSuccess when the test set none.
int failing(const char *function, void *errhp)
{
    auto &f = state().failures;
    auto it = f.find(function);
    if (it == f.end())
        return kSuccess;
    if (auto *err = static_cast<ErrorHandle *>(errhp)) {
        err->code = it->second.code;
        err->text = it->second.text;
    }
    const int status = it->second.status;
    f.erase(it);
    return status;
}

std::string dateText(const unsigned char *d)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", (d[0] - 100) * 100 + (d[1] - 100),
                  d[2], d[3], d[4] - 1, d[5] - 1, d[6] - 1);
    return buf;
}

std::string valueText(const BindRec &b)
{
    char buf[64];
    switch (b.dty) {
    case kInt: {
        std::int32_t v;
        std::memcpy(&v, b.value, sizeof v);
        std::snprintf(buf, sizeof buf, "%d", v);
        return buf;
    }
    case kBinaryDouble: {
        double v;
        std::memcpy(&v, b.value, sizeof v);
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
    case kDate:
        return dateText(static_cast<const unsigned char *>(b.value));
    case kChr:
        return std::string(static_cast<const char *>(b.value), b.alen ? *b.alen : 0);
    }
    return "?";
}

void playBack(BindRec &b, const std::pair<bool, std::string> &out)
{
    if (out.first) {
        *b.ind = -1;
        return;
    }
    *b.ind = 0;
    const std::string &v = out.second;
    switch (b.dty) {
    case kInt: {
        const std::int32_t i = std::int32_t(std::strtol(v.c_str(), nullptr, 10));
        std::memcpy(b.value, &i, sizeof i);
        break;
    }
    case kBinaryDouble: {
        const double d = std::strtod(v.c_str(), nullptr);
        std::memcpy(b.value, &d, sizeof d);
        break;
    }
    case kDate: {
        int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
        std::sscanf(v.c_str(), "%d-%d-%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s);
        unsigned char *p = static_cast<unsigned char *>(b.value);
        p[0] = (unsigned char)(y / 100 + 100);
        p[1] = (unsigned char)(y % 100 + 100);
        p[2] = (unsigned char)mo;
        p[3] = (unsigned char)d;
        p[4] = (unsigned char)(h + 1);
        p[5] = (unsigned char)(mi + 1);
        p[6] = (unsigned char)(s + 1);
        break;
    }
    case kChr: {
        const size_t n = v.size() < size_t(b.size) ? v.size() : size_t(b.size);
        std::memcpy(b.value, v.data(), n);
        if (b.alen)
            *b.alen = (unsigned short)n;
        break;
    }
    }
}

} // namespace

extern "C" {

// --- the test's controls ---

void fakeoci_reset()
{
    State &s = state();
    s.log.clear();
    s.outs.clear();
    s.failures.clear();
}

const char *fakeoci_log()
{
    State &s = state();
    s.joined.clear();
    for (const std::string &line : s.log)
        s.joined += line + '\n';
    return s.joined.c_str();
}

// value nullptr plays back a null.
void fakeoci_set_out(const char *name, const char *value)
{
    state().outs[lower(name)] = {value == nullptr, value ? value : ""};
}

// The next call of the function returns `status` with this record in the error handle.
void fakeoci_fail_status(const char *function, int status, int code, const char *message)
{
    state().failures[function] = {status, code, message};
}

void fakeoci_fail(const char *function, int code, const char *message)
{
    fakeoci_fail_status(function, kError, code, message);
}

int fakeoci_live_handles()
{
    return int(state().live.size());
}

// --- the client's entry points ---

int OCIEnvNlsCreate(void **envp, unsigned mode, void *, void *(*)(void *, size_t),
                    void *(*)(void *, void *, size_t), void (*)(void *, void *), size_t, void **,
                    unsigned short charset, unsigned short ncharset)
{
    record("OCIEnvNlsCreate mode=" + std::to_string(mode) + " charset=" + std::to_string(charset)
           + " ncharset=" + std::to_string(ncharset));
    auto *env = new Handle(kHandleEnv);
    state().live.insert(env);
    *envp = env;
    return kSuccess;
}

int OCIHandleAlloc(const void *parent, void **hndlpp, unsigned type, size_t, void **)
{
    record("OCIHandleAlloc type=" + std::to_string(type));
    if (!parent || type != kHandleError)
        return kInvalidHandle;
    auto *h = new ErrorHandle;
    state().live.insert(h);
    *hndlpp = h;
    return kSuccess;
}

int OCIHandleFree(void *hndlp, unsigned type)
{
    record("OCIHandleFree type=" + std::to_string(type));
    auto *h = static_cast<Handle *>(hndlp);
    if (!state().live.erase(h) || h->type != type)
        return kInvalidHandle;
    delete h;
    return kSuccess;
}

int OCIErrorGet(void *hndlp, unsigned recordno, unsigned char *, int *errcodep, unsigned char *bufp,
                unsigned bufsiz, unsigned type)
{
    auto *h = static_cast<Handle *>(hndlp);
    if (!h || h->type != type || type != kHandleError || recordno != 1)
        return kInvalidHandle;
    auto *err = static_cast<ErrorHandle *>(h);
    if (err->text.empty())
        return kNoData;
    *errcodep = err->code;
    // As the client does: the message with a line end.
    std::snprintf(reinterpret_cast<char *>(bufp), bufsiz, "%s\n", err->text.c_str());
    return kSuccess;
}

int OCILogon2(void *envhp, void *errhp, void **svchp, const unsigned char *username, unsigned ulen,
              const unsigned char *password, unsigned plen, const unsigned char *dbname, unsigned dlen,
              unsigned mode)
{
    record("OCILogon2 user=" + std::string(reinterpret_cast<const char *>(username), ulen) + " password="
           + std::string(reinterpret_cast<const char *>(password), plen)
           + " db=" + std::string(reinterpret_cast<const char *>(dbname), dlen)
           + " mode=" + std::to_string(mode));
    if (!envhp || !errhp)
        return kInvalidHandle;
    if (const int rc = failing("OCILogon2", errhp))
        return rc;
    auto *svc = new Svc;
    svc->cacheOn = (mode & 4u) != 0;
    state().live.insert(svc);
    *svchp = svc;
    return kSuccess;
}

int OCILogoff(void *svchp, void *errhp)
{
    record("OCILogoff");
    auto *svc = static_cast<Svc *>(svchp);
    if (!state().live.count(svc))
        return kInvalidHandle;
    const int rc = failing("OCILogoff", errhp);
    // The session's handles go with it, as in the client, even when the server is gone.
    for (auto &entry : svc->cache) {
        state().live.erase(entry.second);
        delete entry.second;
    }
    state().live.erase(svc);
    delete svc;
    return rc;
}

int OCIStmtPrepare2(void *svchp, void **stmthp, void *errhp, const unsigned char *text, unsigned len,
                    const unsigned char *key, unsigned keylen, unsigned language, unsigned mode)
{
    auto *svc = static_cast<Svc *>(svchp);
    if (!state().live.count(svc) || !errhp)
        return kInvalidHandle;
    const std::string sql(reinterpret_cast<const char *>(text), len);
    if (const int rc = failing("OCIStmtPrepare2", errhp))
        return rc;
    auto it = svc->cache.find(sql);
    if (it != svc->cache.end()) {
        record("OCIStmtPrepare2 cached language=" + std::to_string(language) + " text=" + sql);
        *stmthp = it->second;
        svc->cache.erase(it);
        return kSuccess;
    }
    record("OCIStmtPrepare2 parsed language=" + std::to_string(language) + " mode="
           + std::to_string(mode) + " key=" + std::string(key ? reinterpret_cast<const char *>(key) : "", keylen)
           + " text=" + sql);
    auto *stmt = new Stmt;
    stmt->text = sql;
    state().live.insert(stmt);
    *stmthp = stmt;
    return kSuccess;
}

int OCIStmtRelease(void *stmthp, void *, const unsigned char *, unsigned, unsigned mode)
{
    record("OCIStmtRelease mode=" + std::to_string(mode));
    auto *stmt = static_cast<Stmt *>(stmthp);
    if (!state().live.count(stmt))
        return kInvalidHandle;
    stmt->binds.clear();
    // Which session it came from is not tracked: one session at a time in these tests.
    for (Handle *h : state().live) {
        if (h->type == kHandleSvc && static_cast<Svc *>(h)->cacheOn) {
            static_cast<Svc *>(h)->cache[stmt->text] = stmt;
            return kSuccess;
        }
    }
    state().live.erase(stmt);
    delete stmt;
    return kSuccess;
}

int OCIBindByName(void *stmtp, void **bindpp, void *errhp, const unsigned char *placeholder, int plen,
                  void *valuep, int value_sz, unsigned short dty, void *indp, unsigned short *alenp,
                  unsigned short *, unsigned maxarr_len, unsigned *, unsigned mode)
{
    auto *stmt = static_cast<Stmt *>(stmtp);
    if (!state().live.count(stmt) || !errhp)
        return kInvalidHandle;
    BindRec b{std::string(reinterpret_cast<const char *>(placeholder), size_t(plen)), valuep, value_sz, dty,
              static_cast<short *>(indp), alenp};
    record("OCIBindByName name=" + b.name + " dty=" + std::to_string(dty) + " size="
           + std::to_string(value_sz) + " ind=" + (indp ? "yes" : "no") + " alen=" + (alenp ? "yes" : "no")
           + " maxarr=" + std::to_string(maxarr_len) + " mode=" + std::to_string(mode));
    if (const int rc = failing("OCIBindByName", errhp))
        return rc;
    // The statement text must hold the placeholder.
    if (stmt->text.find(b.name) == std::string::npos) {
        auto *err = static_cast<ErrorHandle *>(errhp);
        err->code = 1036;
        err->text = "ORA-01036: illegal variable name/number";
        return kError;
    }
    for (BindRec &old : stmt->binds) {
        if (lower(old.name) == lower(b.name)) {
            old = b;
            *bindpp = &old;
            return kSuccess;
        }
    }
    stmt->binds.push_back(b);
    *bindpp = &stmt->binds.back();
    return kSuccess;
}

int OCIStmtExecute(void *svchp, void *stmtp, void *errhp, unsigned iters, unsigned rowoff, const void *,
                   void *, unsigned mode)
{
    auto *stmt = static_cast<Stmt *>(stmtp);
    if (!state().live.count(static_cast<Handle *>(svchp)) || !state().live.count(stmt) || !errhp)
        return kInvalidHandle;
    record("OCIStmtExecute iters=" + std::to_string(iters) + " rowoff=" + std::to_string(rowoff)
           + " mode=" + std::to_string(mode));
    for (const BindRec &b : stmt->binds)
        record("in " + b.name + " ind=" + std::to_string(*b.ind)
               + (*b.ind == -1 ? std::string() : " value=" + valueText(b)));
    // With info the call has done its work and the record holds only a warning.
    const int rc = failing("OCIStmtExecute", errhp);
    if (rc != kSuccess && rc != kSuccessWithInfo)
        return rc;
    for (BindRec &b : stmt->binds) {
        std::string name = lower(b.name);
        if (!name.empty() && name[0] == ':')
            name.erase(0, 1);
        auto it = state().outs.find(name);
        if (it != state().outs.end())
            playBack(b, it->second);
    }
    return rc;
}

int OCITransCommit(void *svchp, void *errhp, unsigned flags)
{
    record("OCITransCommit flags=" + std::to_string(flags));
    if (!state().live.count(static_cast<Handle *>(svchp)))
        return kInvalidHandle;
    return failing("OCITransCommit", errhp);
}

#ifndef FAKEOCI_WITHOUT_ROLLBACK
int OCITransRollback(void *svchp, void *errhp, unsigned flags)
{
    record("OCITransRollback flags=" + std::to_string(flags));
    if (!state().live.count(static_cast<Handle *>(svchp)))
        return kInvalidHandle;
    return failing("OCITransRollback", errhp);
}
#endif

} // extern "C"
