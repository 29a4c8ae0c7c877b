// A stand-in for the Oracle client library, built only for the tests. It exports the entry
// points the OCI backend resolves and keeps the library's contract strictly (handle types and
// lifetimes, binds by name, indicators and lengths, the 7-byte date, the statement cache,
// the call timeout, break and reset).
//
// It serves a logon in one of two ways:
// - executing (FAKEOCI_REGISTER_DIR set): the logon's database, resolved through tnsnames.ora
//   as the client does, names an embedded register in that folder, and every anonymous block
//   runs the register's procedures there (Server.cpp), on a thread of the session's own;
// - recording (otherwise): each call and bind is written to a log, and out values and errors
//   set by the test through the fakeoci_* functions are played back.
// Drills (a lost connection, a hang, a refused logon, a database starting up, an unreadable
// error record) are read from FAKEOCI_DRILLS, the file FAKEOCI_CONTROL names (read again
// while the program runs) and fakeoci_set_drills(); see README.md beside this file.
//
// Its declarations are written here on purpose, from plain C types, and not taken from the
// backend's header: a wrong type or constant in one of the two then shows as a failing test.
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <sys/stat.h>

#ifndef FAKEOCI_RECORDING_ONLY
#include "Server.h"
#else
namespace fakeoci {
// In a build that only records, the Server stays incomplete so that Svc can still hold a pointer
// to one.
struct Server;
}
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Published values, written out independently of the backend.
enum : int { kSuccess = 0, kSuccessWithInfo = 1, kError = -1, kInvalidHandle = -2, kNoData = 100 };
enum : unsigned { kHandleEnv = 1, kHandleError = 2, kHandleSvc = 3, kHandleStmt = 4 };
enum : unsigned short { kChr = 1, kInt = 3, kDate = 12, kBinaryDouble = 22 };
enum : unsigned { kAttrStmtCacheSize = 176, kAttrCallTimeout = 531 };

// parent links an error handle or session to its environment and a statement to its session;
// freeing and logoff use it to find handles still alive under the one being freed.
struct Handle {
    unsigned type;
    Handle *parent;
    std::atomic<int> users{0};      // threads inside a call on this handle
    Handle(unsigned t, Handle *p) : type(t), parent(p) {}
    virtual ~Handle() = default;
};
// An empty text means no record, and OCIErrorGet then answers kNoData.
struct ErrorHandle : Handle {
    explicit ErrorHandle(Handle *env) : Handle(kHandleError, env) {}
    int code = 0;
    std::string text;
};
// The pointers refer to the caller's buffers: execute reads them for the log and the server, and
// play-back writes into them, so they must stay valid until execute returns.
struct BindRec {
    std::string name;
    void *value;
    int size;
    unsigned short dty;
    short *ind;
    unsigned short *alen;
};
struct Svc;
struct Stmt : Handle {
    explicit Stmt(Svc *svc);
    Svc *svc;
    std::string text;
    std::vector<BindRec> binds;
};
// The cache holds only released statements; a statement is either in the cache or held by the
// caller, never both.
struct Svc : Handle {
    explicit Svc(Handle *env) : Handle(kHandleSvc, env) {}
    bool cacheOn = false;
    size_t cacheSize = 20;                  // the client's default
    std::map<std::string, Stmt *> cache;    // released statements by text
    std::list<std::string> recent;          // cached texts, last used first
    // Executing sessions only.
    std::shared_ptr<fakeoci::Server> server;
    bool dead = false;                      // the connection is gone: ORA-03114
    // The drill epochs in force at logon, compared with the current ones on each round trip to
    // learn whether a lost connection or a restart came since.
    unsigned lostEpoch = 0, startupEpoch = 0;
    // 0 means no bound on a call.
    unsigned callTimeoutMs = 0;
    // Atomic because OCIBreak reads and sets these from a second thread while the session's own
    // thread is in a call.
    std::atomic<bool> inCall{false};
    std::atomic<bool> breakRequested{false};
};
Stmt::Stmt(Svc *s) : Handle(kHandleStmt, s), svc(s) {}

struct Failure {
    int status;
    int code;
    std::string text;
};

// The joined strings are kept here so the pointers handed out by fakeoci_log and
// fakeoci_violations stay valid until the next such call.
struct State {
    std::vector<std::string> log;
    std::string joined;
    std::map<std::string, std::pair<bool, std::string>> outs;   // lower-case name -> (null, value)
    std::map<std::string, Failure> failures;                     // function -> its next status
    std::set<Handle *> live;
    std::vector<std::string> violations;
    std::string violationsJoined;
    int parses = 0, cacheHits = 0, breaks = 0, resets = 0, timeouts = 0, executes = 0;
};

// Guards State and the drills; never held while a call waits.
std::recursive_mutex g_lock;

State &state()
{
    static State s;
    return s;
}

// A pointer counts only if this library made it and has not freed it, so stale or foreign pointers
// get kInvalidHandle instead of being used.
bool isLive(Handle *h)
{
    std::lock_guard lock(g_lock);
    return h && state().live.count(h);
}

void violation(const std::string &what)
{
    std::lock_guard lock(g_lock);
    state().violations.push_back(what);
    std::fprintf(stderr, "fakeoci: the client library's contract is broken: %s\n", what.c_str());
}

// Checked on every call, so the environment decides per call and not once at load.
bool recording()
{
    return std::getenv("FAKEOCI_REGISTER_DIR") == nullptr;
}

void record(const std::string &line)
{
    if (!recording())
        return;
    std::lock_guard lock(g_lock);
    state().log.push_back(line);
}

std::string lower(std::string s)
{
    for (char &c : s)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A string of only blanks gives an empty string.
std::string trim(const std::string &s)
{
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos)
        return std::string();
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

// One thread at a time in a handle: the library serialises a session's calls, and the
// station must never need it to (only OCIBreak may come from a second thread).
class InCall {
public:
    InCall(Handle *h, const char *function) : m_h(h)
    {
        // fetch_add returns the count from before, so anything but 0 means another thread is
        // already in. The count is still raised and lowered in the destructor.
        if (m_h && m_h->users.fetch_add(1) != 0)
            violation(std::string(function) + " entered a handle another thread is in");
    }
    ~InCall()
    {
        if (m_h)
            m_h->users.fetch_sub(1);
    }
    InCall(const InCall &) = delete;
    InCall &operator=(const InCall &) = delete;

private:
    Handle *m_h;
};

void setError(void *errhp, int code, const std::string &text)
{
    // A null error handle is accepted and the record is dropped.
    if (auto *err = static_cast<ErrorHandle *>(errhp)) {
        err->code = code;
        err->text = text;
    }
}

// The status of this function's next call as the test set it, its record in the error
// handle; kSuccess when the test set none.
int failing(const char *function, void *errhp)
{
    std::lock_guard lock(g_lock);
    auto &f = state().failures;
    auto it = f.find(function);
    if (it == f.end())
        return kSuccess;
    setError(errhp, it->second.code, it->second.text);
    const int status = it->second.status;
    f.erase(it);
    return status;
}

// --- the drills ---

struct Drills {
    bool lost = false, lostAfter = false;
    bool hang = false;
    bool errorGetBroken = false;
    int refuse = 0;
    int startupSeconds = -1;
    int connectTimeoutSeconds = 60;
    int timeoutCode = 3156;         // the error of a call the call timeout ended
    int clientMajor = 19, clientMinor = 16;
    int serverMajor = 19, serverMinor = 3;
};

struct DrillState {
    std::string programmed;          // fakeoci_set_drills
    std::string fileText;
    struct stat fileStamp = {};
    bool fileRead = false;
    Clock::time_point fileReadAt;
    std::string lastText;
    Drills current;
    bool parsed = false;
    unsigned lostEpoch = 0, startupEpoch = 0;
    Clock::time_point startupUntil;
    std::string startupLine;
    std::set<std::string> warned;
};

DrillState &drillState()
{
    static DrillState s;
    return s;
}

// Lines end at a newline or ';', and '#' starts a comment. Each line is trimmed and lower-cased,
// then read as up to two words of 31 characters.
Drills parse(const std::string &text, DrillState &s, std::string &startupLine)
{
    Drills d;
    std::string line;
    // Going one past the end handles a last line that has no terminator.
    for (size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '\n' && text[i] != ';') {
            line += text[i];
            continue;
        }
        const size_t hash = line.find('#');
        std::string l = lower(trim(hash == std::string::npos ? line : line.substr(0, hash)));
        line.clear();
        if (l.empty())
            continue;
        char word[32] = {}, arg[32] = {};
        const int n = std::sscanf(l.c_str(), "%31s %31s", word, arg);
        const std::string w = word, a = n > 1 ? arg : "";
        int major = 0, minor = 0;
        if (w == "lost" && (a.empty() || a == "after")) {
            d.lost = true;
            d.lostAfter = a == "after";
        } else if (w == "hang" && a.empty()) {
            d.hang = true;
        } else if (w == "refuse" && !a.empty()) {
            // atoi gives 0 for a word that is not a number, which means no refusal.
            d.refuse = std::atoi(a.c_str());
        } else if (w == "startup" && !a.empty()) {
            d.startupSeconds = std::atoi(a.c_str());
            // The line's text is kept so drills() can tell a new startup drill from the same one
            // read again.
            startupLine = l;
        } else if (w == "errorget" && (a.empty() || a == "broken")) {
            d.errorGetBroken = true;
        } else if (w == "timeout-error" && (a == "3156" || a == "3136")) {
            d.timeoutCode = std::atoi(a.c_str());
        } else if (w == "connect-timeout" && !a.empty()) {
            d.connectTimeoutSeconds = std::atoi(a.c_str());
        } else if (w == "client" && std::sscanf(a.c_str(), "%d.%d", &major, &minor) >= 1) {
            d.clientMajor = major;
            d.clientMinor = minor;
        } else if (w == "server" && std::sscanf(a.c_str(), "%d.%d", &major, &minor) >= 1) {
            d.serverMajor = major;
            d.serverMinor = minor;
        } else if (s.warned.insert(l).second) {
            std::fprintf(stderr, "fakeoci: unknown drill ignored: %s\n", l.c_str());
        }
    }
    return d;
}

// The drills now in force, read again from the control file when it changed.
Drills drills()
{
    std::lock_guard lock(g_lock);
    DrillState &s = drillState();
    std::string text;
    if (const char *env = std::getenv("FAKEOCI_DRILLS"))
        text += std::string(env) + '\n';
    if (const char *file = std::getenv("FAKEOCI_CONTROL")) {
        struct stat st = {};
        // A control file that has gone means its drills no longer apply.
        if (::stat(file, &st) != 0) {
            s.fileText.clear();
            s.fileRead = false;
        } else if (!s.fileRead || Clock::now() - s.fileReadAt >= std::chrono::milliseconds(50)
                   || st.st_mtim.tv_sec != s.fileStamp.st_mtim.tv_sec
                   || st.st_mtim.tv_nsec != s.fileStamp.st_mtim.tv_nsec || st.st_size != s.fileStamp.st_size
                   || st.st_ino != s.fileStamp.st_ino) {
            s.fileText.clear();
            if (FILE *f = std::fopen(file, "r")) {
                char buf[4096];
                size_t n;
                while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
                    s.fileText.append(buf, n);
                std::fclose(f);
            }
            s.fileStamp = st;
            s.fileRead = true;
            // Two writes within the file system's time stamp leave the same stamp: the file is
            // read again after 50 ms whatever its stamp says.
            s.fileReadAt = Clock::now();
        }
        // The text last read is used even when the file was not read again this time.
        text += s.fileText + '\n';
    }
    text += s.programmed;
    // Unchanged text returns the previous parse and leaves the epochs alone.
    if (s.parsed && text == s.lastText)
        return s.current;
    std::string startupLine;
    const Drills d = parse(text, s, startupLine);
    // A connection lost, and a database started again, are events: the sessions open when
    // they happen are gone.
    if (d.lost && !s.current.lost)
        ++s.lostEpoch;
    // A changed startup line starts a new restart: "startup 5" changed to "startup 10" counts a
    // new epoch and refuses logons for 10 s from now. Removing the drill ends the refusal at once.
    if (d.startupSeconds >= 0 && startupLine != s.startupLine) {
        ++s.startupEpoch;
        s.startupUntil = Clock::now() + std::chrono::seconds(d.startupSeconds);
    } else if (d.startupSeconds < 0) {
        s.startupUntil = Clock::time_point();
    }
    s.startupLine = startupLine;
    s.current = d;
    s.lastText = text;
    s.parsed = true;
    return d;
}

// Reads the drills first, so the epochs returned reflect any change in the control file.
[[maybe_unused]] void epochs(unsigned &lost, unsigned &startup, bool &startingUp)
{
    drills();
    std::lock_guard lock(g_lock);
    lost = drillState().lostEpoch;
    startup = drillState().startupEpoch;
    // A default time_point lies in the past, so startingUp is false when no startup drill is set.
    startingUp = Clock::now() < drillState().startupUntil;
}

// --- waiting for the server ---

std::mutex g_wireMutex;
// Waiters also time out every kPoll, so a missed notification costs at most one poll.
std::condition_variable g_wire;

void wakeAll()
{
    std::lock_guard lock(g_wireMutex);
    g_wire.notify_all();
}

// Drills are read again this often while a call waits.
constexpr auto kPoll = std::chrono::milliseconds(20);

const char *const kLost = "ORA-03113: end-of-file on communication channel";
const char *const kNotConnected = "ORA-03114: not connected to ORACLE";
const char *const kCancelled = "ORA-01013: user requested cancel of current operation";
const char *const kTimedOut = "ORA-03156: OCI call timed out";

// Codes without a text of their own get only the padded number: 942 becomes "ORA-00942".
[[maybe_unused]] std::string oraText(int code)
{
    switch (code) {
    case 12541: return "ORA-12541: TNS:no listener";
    case 1017: return "ORA-01017: invalid username/password; logon denied";
    case 28000: return "ORA-28000: the account is locked";
    case 1033: return "ORA-01033: ORACLE initialization or shutdown in progress";
    case 12170: return "ORA-12170: TNS:Connect timeout occurred";
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "ORA-%05d", code);
    return buf;
}

int fail(void *errhp, int code, const std::string &text)
{
    setError(errhp, code, text);
    return kError;
}

#ifndef FAKEOCI_RECORDING_ONLY

// Once dead, every round trip, logoff and server-version call on the session answers ORA-03114.
void kill(Svc *svc)
{
    svc->dead = true;
    if (svc->server)
        svc->server->close();
    svc->server.reset();
}

enum class Kind { Call, Commit, Rollback };

// One round trip to the server, under the drills, the break and the call timeout.
int roundTrip(Svc *svc, void *errhp, Kind kind, Stmt *stmt)
{
    if (svc->dead)
        return fail(errhp, 3114, kNotConnected);
    unsigned lost = 0, startup = 0;
    bool startingUp = false;
    epochs(lost, startup, startingUp);
    // The session was opened before the latest restart, so it is ended with ORA-01089 and later
    // calls get ORA-03114.
    if (svc->startupEpoch < startup) {
        kill(svc);
        return fail(errhp, 1089, "ORA-01089: immediate shutdown or close in progress - no operations are permitted");
    }
    const Drills d = drills();
    // Binds are copied from the statement on each call. A null job means the server refused the
    // call, and error holds why.
    const auto makeJob = [&](fakeoci::Outcome &error) -> std::shared_ptr<fakeoci::Job> {
        if (kind == Kind::Call) {
            std::vector<fakeoci::Bound> binds;
            for (const BindRec &b : stmt->binds)
                binds.push_back({b.name, b.dty, b.value, b.size, b.ind, b.alen});
            return svc->server->call(stmt->text, binds, error);
        }
        return kind == Kind::Commit ? svc->server->commit() : svc->server->rollback();
    };
    if (svc->lostEpoch < lost) {
        // The connection went while the session was idle; with "after" the call is done
        // and committed at the server first, and only its answer is lost.
        if (d.lostAfter && kind != Kind::Rollback) {
            fakeoci::Outcome error;
            if (auto job = makeJob(error)) {
                // A call is followed by a commit; for a commit the job is itself the commit.
                std::shared_ptr<fakeoci::Job> commit = kind == Kind::Call ? svc->server->commit() : job;
                svc->server->post(job);
                if (commit != job)
                    svc->server->post(commit);
                std::unique_lock lock(g_wireMutex);
                // Waits with no time limit until the server's threads have done both, so the work
                // is committed before the loss is reported.
                g_wire.wait(lock, [&] { return job->done && commit->done; });
            }
        }
        kill(svc);
        return fail(errhp, 3113, kLost);
    }

    // A break left from an earlier call must not cancel this one.
    svc->breakRequested = false;
    svc->inCall = true;
    // Clears inCall on every return path, so a later OCIBreak does not mark a call that is over.
    struct Leave {
        Svc *svc;
        ~Leave() { svc->inCall = false; }
    } leave{svc};
    const bool bounded = svc->callTimeoutMs > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(svc->callTimeoutMs);
    // What ends a wait before its work: a break, the bound, the connection lost.
    const auto interrupted = [&](int &rc) {
        if (svc->breakRequested) {
            rc = fail(errhp, 1013, kCancelled);
            return true;
        }
        if (bounded && Clock::now() >= deadline) {
            std::lock_guard lock(g_lock);
            ++state().timeouts;
            rc = d.timeoutCode == 3136 ? fail(errhp, 3136, "ORA-03136: inbound connection timed out")
                                       : fail(errhp, 3156, kTimedOut);
            return true;
        }
        unsigned l = 0, s = 0;
        bool up = false;
        epochs(l, s, up);
        if (svc->lostEpoch < l) {
            kill(svc);
            rc = fail(errhp, 3113, kLost);
            return true;
        }
        return false;
    };
    // Sleeps at most kPoll and never past the deadline; wakeAll from the server or OCIBreak ends
    // the sleep early.
    const auto waitABit = [&] {
        std::unique_lock lock(g_wireMutex);
        Clock::time_point until = Clock::now() + kPoll;
        if (bounded)
            until = std::min(until, deadline);
        g_wire.wait_until(lock, until);
    };

    int rc = kSuccess;
    // A hung server: nothing comes back until the drill ends, a break or the bound.
    while (drills().hang) {
        if (interrupted(rc))
            return rc;
        waitABit();
    }
    fakeoci::Outcome error;
    std::shared_ptr<fakeoci::Job> job = makeJob(error);
    if (!job)
        return fail(errhp, error.code, error.text);
    svc->server->post(job);
    while (!job->done) {
        if (interrupted(rc)) {
            // The job is flagged abandoned and left with the server, and the caller gets the
            // interrupt's error.
            job->abandoned = true;
            return rc;
        }
        waitABit();
    }
    fakeoci::Outcome outcome = job->outcome;
    if (kind == Kind::Call) {
        std::vector<fakeoci::Bound> binds;
        for (const BindRec &b : stmt->binds)
            binds.push_back({b.name, b.dty, b.value, b.size, b.ind, b.alen});
        // For a block, finish gives the final outcome with the caller's binds.
        outcome = svc->server->finish(*job, binds);
    }
    // On success the error handle is left as it was.
    if (outcome.status == kSuccess || outcome.status == kSuccessWithInfo)
        return outcome.status;
    setError(errhp, outcome.code, outcome.text);
    return outcome.status;
}

#endif

// The 7-byte date holds century+100, year+100, month, day, hour+1, minute+1 and second+1: bytes
// 120,124,3,15,11,31,1 print as 2024-03-15 10:30:00.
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
        // Text is taken as long as the actual length says, with no terminator needed; with no
        // length pointer it is empty.
        return std::string(static_cast<const char *>(b.value), b.alen ? *b.alen : 0);
    }
    return "?";
}

// Null sets the indicator to -1 and leaves the buffer untouched.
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
    // The inverse of dateText: "2024-03-15 10:30:00" is written as 120,124,3,15,11,31,1.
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
        // Text is cut to the buffer, with no terminator: "ABCDEF" into a 4-byte buffer gives
        // "ABCD" and a length of 4.
        const size_t n = v.size() < size_t(b.size) ? v.size() : size_t(b.size);
        std::memcpy(b.value, v.data(), n);
        if (b.alen)
            *b.alen = (unsigned short)n;
        break;
    }
    }
}

// A bind's buffer as its type needs it.
bool bindFits(unsigned short dty, int size, bool hasLength)
{
    switch (dty) {
    case kInt: return size == 1 || size == 2 || size == 4 || size == 8;
    case kBinaryDouble: return size == 8;
    case kDate: return size == 7;
    // Text needs a length pointer, since the actual length is how its value is carried.
    case kChr: return size > 0 && hasLength;
    }
    return false;
}

void freeStmt(Stmt *stmt)
{
    // g_lock is recursive, so OCIStmtRelease can call this while it already holds the lock.
    std::lock_guard lock(g_lock);
    state().live.erase(stmt);
    delete stmt;
}

} // namespace

extern "C" {

// --- the test's controls ---

void fakeoci_reset()
{
    // Live handles and drills are not cleared, so handles from before a reset still count as live.
    std::lock_guard lock(g_lock);
    State &s = state();
    s.log.clear();
    s.outs.clear();
    s.failures.clear();
    s.violations.clear();
    s.parses = s.cacheHits = s.breaks = s.resets = s.timeouts = s.executes = 0;
}

const char *fakeoci_log()
{
    std::lock_guard lock(g_lock);
    State &s = state();
    s.joined.clear();
    for (const std::string &line : s.log)
        s.joined += line + '\n';
    return s.joined.c_str();
}

// value nullptr plays back a null.
void fakeoci_set_out(const char *name, const char *value)
{
    std::lock_guard lock(g_lock);
    // Keys are lower-case names without the colon, matched against each bind at execute in
    // recording mode.
    state().outs[lower(name)] = {value == nullptr, value ? value : ""};
}

// The next call of the function returns `status` with this record in the error handle.
void fakeoci_fail_status(const char *function, int status, int code, const char *message)
{
    std::lock_guard lock(g_lock);
    // A later call for the same function replaces a failure that has not been used yet.
    state().failures[function] = {status, code, message};
}

void fakeoci_fail(const char *function, int code, const char *message)
{
    fakeoci_fail_status(function, kError, code, message);
}

// A count above what the test expects after logoff means handles were not freed.
int fakeoci_live_handles()
{
    std::lock_guard lock(g_lock);
    return int(state().live.size());
}

// Drills set by the program itself, in the control file's format (nullptr or "" for none).
void fakeoci_set_drills(const char *text)
{
    std::lock_guard lock(g_lock);
    // Takes effect on the next drills() call, because the combined text then differs.
    drillState().programmed = text ? text : "";
}

// Every breach of the library's contract seen since the last reset, one a line.
const char *fakeoci_violations()
{
    std::lock_guard lock(g_lock);
    State &s = state();
    s.violationsJoined.clear();
    for (const std::string &line : s.violations)
        s.violationsJoined += line + '\n';
    return s.violationsJoined.c_str();
}

// Counters since the last reset: "parses", "cachehits", "breaks", "resets", "timeouts",
// "executes"; -1 for another name.
int fakeoci_count(const char *what)
{
    std::lock_guard lock(g_lock);
    const State &s = state();
    const std::string w = what;
    if (w == "parses") return s.parses;
    if (w == "cachehits") return s.cacheHits;
    if (w == "breaks") return s.breaks;
    if (w == "resets") return s.resets;
    if (w == "timeouts") return s.timeouts;
    if (w == "executes") return s.executes;
    return -1;
}

// --- the client's entry points ---

int OCIEnvNlsCreate(void **envp, unsigned mode, void *, void *(*)(void *, size_t),
                    void *(*)(void *, void *, size_t), void (*)(void *, void *), size_t, void **,
                    unsigned short charset, unsigned short ncharset)
{
    record("OCIEnvNlsCreate mode=" + std::to_string(mode) + " charset=" + std::to_string(charset)
           + " ncharset=" + std::to_string(ncharset));
    auto *env = new Handle(kHandleEnv, nullptr);
    {
        std::lock_guard lock(g_lock);
        state().live.insert(env);
    }
    *envp = env;
    return kSuccess;
}

int OCIHandleAlloc(const void *parent, void **hndlpp, unsigned type, size_t, void **)
{
    record("OCIHandleAlloc type=" + std::to_string(type));
    auto *env = static_cast<Handle *>(const_cast<void *>(parent));
    // Only error handles are made here; sessions come from OCILogon2 and statements from
    // OCIStmtPrepare2.
    if (!isLive(env) || env->type != kHandleEnv || type != kHandleError)
        return kInvalidHandle;
    auto *h = new ErrorHandle(env);
    {
        std::lock_guard lock(g_lock);
        state().live.insert(h);
    }
    *hndlpp = h;
    return kSuccess;
}

int OCIHandleFree(void *hndlp, unsigned type)
{
    record("OCIHandleFree type=" + std::to_string(type));
    auto *h = static_cast<Handle *>(hndlp);
    std::lock_guard lock(g_lock);
    if (!state().live.count(h) || h->type != type)
        return kInvalidHandle;
    // The handle is still freed after the violation is noted.
    if (type == kHandleStmt)
        violation("OCIHandleFree of a statement from OCIStmtPrepare2 (it goes back by OCIStmtRelease)");
    if (type == kHandleSvc) {
        violation("OCIHandleFree of a session that was not logged off");
        auto *svc = static_cast<Svc *>(h);
        // The session's cached statements are freed with it before children are checked, so they
        // are not reported.
        for (auto &entry : svc->cache) {
            state().live.erase(entry.second);
            delete entry.second;
        }
        svc->cache.clear();
#ifndef FAKEOCI_RECORDING_ONLY
        if (svc->server)
            svc->server->close();
        svc->server.reset();
#endif
    }
    for (Handle *child : state().live)
        if (child->parent == h)
            violation("OCIHandleFree of a handle whose children are still allocated");
    // Noted but still freed.
    if (h->users.load() != 0)
        violation("OCIHandleFree of a handle another thread is in");
    state().live.erase(h);
    delete h;
    return kSuccess;
}

int OCIErrorGet(void *hndlp, unsigned recordno, unsigned char *, int *errcodep, unsigned char *bufp,
                unsigned bufsiz, unsigned type)
{
    auto *h = static_cast<Handle *>(hndlp);
    if (!isLive(h) || h->type != type || (type != kHandleError && type != kHandleEnv) || !errcodep || !bufp)
        return kInvalidHandle;
    // The error record drill makes every valid call fail without filling anything.
    if (drills().errorGetBroken)
        return kError;
    // Only record 1 of an error handle exists; environment handles never hold one.
    if (type == kHandleEnv || recordno != 1)
        return kNoData;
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
    const std::string user(reinterpret_cast<const char *>(username), ulen);
    const std::string pass(reinterpret_cast<const char *>(password), plen);
    const std::string db(reinterpret_cast<const char *>(dbname), dlen);
    record("OCILogon2 user=" + user + " password=" + pass + " db=" + db + " mode=" + std::to_string(mode));
    auto *env = static_cast<Handle *>(envhp);
    auto *err = static_cast<Handle *>(errhp);
    if (!isLive(env) || env->type != kHandleEnv || !isLive(err) || err->type != kHandleError || !svchp)
        return kInvalidHandle;
    // The error handle is the only handle that exists at this point, so it is the one guarded.
    InCall inErr(err, "OCILogon2");
    if (const int rc = failing("OCILogon2", errhp))
        return rc;
    auto svc = std::make_unique<Svc>(env);
    // Logon mode bit 4 switches on the statement cache; without it released statements are freed.
    svc->cacheOn = (mode & 4u) != 0;
#ifndef FAKEOCI_RECORDING_ONLY
    const fakeoci::Target target = fakeoci::resolve(db);
    if (target.executing) {
        // The register could not be found for this database name, so the logon is refused with the
        // reason resolve gave.
        if (target.file.empty())
            return fail(errhp, target.refused.code, target.refused.text);
        // An unreachable server: the connect waits until the drill ends or it times out.
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(drills().connectTimeoutSeconds);
        while (drills().hang) {
            if (Clock::now() >= giveUp)
                return fail(errhp, 12170, oraText(12170));
            std::unique_lock lock(g_wireMutex);
            g_wire.wait_for(lock, kPoll);
        }
        const Drills d = drills();
        unsigned lost = 0, startup = 0;
        bool startingUp = false;
        epochs(lost, startup, startingUp);
        // Refusals come in this order: lost gives no listener, a restart in progress gives
        // ORA-01033, refuse n gives ORA-n.
        if (d.lost)
            return fail(errhp, 12541, oraText(12541));
        if (startingUp)
            return fail(errhp, 1033, oraText(1033));
        if (d.refuse)
            return fail(errhp, d.refuse, oraText(d.refuse));
        fakeoci::Outcome refused;
        svc->server = fakeoci::Server::open(target.file, user, pass, refused);
        if (!svc->server)
            return fail(errhp, refused.code, refused.text);
        // The epochs at logon, so only events after this moment end the session.
        svc->lostEpoch = lost;
        svc->startupEpoch = startup;
    }
#endif
    // In recording mode the session has no server, and its calls play back what the test set.
    std::lock_guard lock(g_lock);
    state().live.insert(svc.get());
    *svchp = svc.release();
    return kSuccess;
}

int OCILogoff(void *svchp, void *errhp)
{
    record("OCILogoff");
    auto *svc = static_cast<Svc *>(svchp);
    if (!isLive(svc) || svc->type != kHandleSvc)
        return kInvalidHandle;
    // A failure set by the test is returned, but the session is still freed.
    int rc = failing("OCILogoff", errhp);
    {
        InCall in(svc, "OCILogoff");
#ifndef FAKEOCI_RECORDING_ONLY
        if (svc->dead && rc == kSuccess)
            rc = fail(errhp, 3114, kNotConnected);
        // Never waits for a call the server is still busy with.
        if (svc->server)
            svc->server->close();
        svc->server.reset();
#endif
    }
    // The session's handles go with it, as in the client, even when the server is gone.
    std::lock_guard lock(g_lock);
    // Cached statements go with the session; a live handle left under it afterwards is a statement
    // the caller still holds.
    for (auto &entry : svc->cache) {
        state().live.erase(entry.second);
        delete entry.second;
    }
    for (Handle *h : state().live)
        if (h->parent == svc)
            violation("OCILogoff with a statement that was never released");
    state().live.erase(svc);
    delete svc;
    return rc;
}

int OCIStmtPrepare2(void *svchp, void **stmthp, void *errhp, const unsigned char *text, unsigned len,
                    const unsigned char *key, unsigned keylen, unsigned language, unsigned mode)
{
    auto *svc = static_cast<Svc *>(svchp);
    if (!isLive(svc) || svc->type != kHandleSvc || !isLive(static_cast<Handle *>(errhp)))
        return kInvalidHandle;
    InCall in(svc, "OCIStmtPrepare2");
    const std::string sql(reinterpret_cast<const char *>(text), len);
    if (const int rc = failing("OCIStmtPrepare2", errhp))
        return rc;
    std::lock_guard lock(g_lock);
    // A hit takes the statement out of the cache and hands it to the caller.
    auto it = svc->cache.find(sql);
    if (it != svc->cache.end()) {
        record("OCIStmtPrepare2 cached language=" + std::to_string(language) + " text=" + sql);
        *stmthp = it->second;
        svc->cache.erase(it);
        svc->recent.remove(sql);
        ++state().cacheHits;
        return kSuccess;
    }
    record("OCIStmtPrepare2 parsed language=" + std::to_string(language) + " mode="
           + std::to_string(mode) + " key=" + std::string(key ? reinterpret_cast<const char *>(key) : "", keylen)
           + " text=" + sql);
    auto *stmt = new Stmt(svc);
    stmt->text = sql;
    state().live.insert(stmt);
    ++state().parses;
    *stmthp = stmt;
    return kSuccess;
}

int OCIStmtRelease(void *stmthp, void *errhp, const unsigned char *, unsigned, unsigned mode)
{
    record("OCIStmtRelease mode=" + std::to_string(mode));
    auto *stmt = static_cast<Stmt *>(stmthp);
    if (!isLive(stmt) || stmt->type != kHandleStmt || !isLive(static_cast<Handle *>(errhp)))
        return kInvalidHandle;
    InCall in(stmt->svc, "OCIStmtRelease");
    std::lock_guard lock(g_lock);
    // Binds are dropped, so a statement taken from the cache has to be bound again.
    stmt->binds.clear();
    Svc *svc = stmt->svc;
    if (!svc->cacheOn || svc->cacheSize == 0) {
        state().live.erase(stmt);
        delete stmt;
        return kSuccess;
    }
    // Back to the session's cache, the least recently used text out when it is full.
    if (svc->cache.count(stmt->text)) {
        freeStmt(stmt);
        return kSuccess;
    }
    svc->cache[stmt->text] = stmt;
    svc->recent.push_front(stmt->text);
    // With cacheSize 2, releasing A, B, C leaves recent as C, B, A, and A is freed.
    while (svc->cache.size() > svc->cacheSize) {
        const std::string old = svc->recent.back();
        svc->recent.pop_back();
        freeStmt(svc->cache[old]);
        svc->cache.erase(old);
    }
    return kSuccess;
}

int OCIBindByName(void *stmtp, void **bindpp, void *errhp, const unsigned char *placeholder, int plen,
                  void *valuep, int value_sz, unsigned short dty, void *indp, unsigned short *alenp,
                  unsigned short *, unsigned maxarr_len, unsigned *, unsigned mode)
{
    auto *stmt = static_cast<Stmt *>(stmtp);
    if (!isLive(stmt) || stmt->type != kHandleStmt || !isLive(static_cast<Handle *>(errhp)) || !bindpp)
        return kInvalidHandle;
    InCall in(stmt->svc, "OCIBindByName");
    BindRec b{std::string(reinterpret_cast<const char *>(placeholder), size_t(plen)), valuep, value_sz, dty,
              static_cast<short *>(indp), alenp};
    record("OCIBindByName name=" + b.name + " dty=" + std::to_string(dty) + " size="
           + std::to_string(value_sz) + " ind=" + (indp ? "yes" : "no") + " alen=" + (alenp ? "yes" : "no")
           + " maxarr=" + std::to_string(maxarr_len) + " mode=" + std::to_string(mode));
    if (const int rc = failing("OCIBindByName", errhp))
        return rc;
    // The statement text must hold the placeholder (a colon and a name).
    if (b.name.size() < 2 || b.name[0] != ':' || lower(stmt->text).find(lower(b.name)) == std::string::npos)
        return fail(errhp, 1036, "ORA-01036: illegal variable name/number");
    // A buffer that does not fit is noted, but the bind is still made.
    if (!valuep || !bindFits(dty, value_sz, alenp != nullptr) || !indp)
        violation("OCIBindByName " + b.name + ": a buffer, indicator or length that does not fit type "
                  + std::to_string(dty) + " (size " + std::to_string(value_sz) + ")");
    std::lock_guard lock(g_lock);
    // Binding a name again replaces its record, compared without case.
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
    auto *svc = static_cast<Svc *>(svchp);
    auto *stmt = static_cast<Stmt *>(stmtp);
    if (!isLive(svc) || svc->type != kHandleSvc || !isLive(stmt) || stmt->type != kHandleStmt
        || !isLive(static_cast<Handle *>(errhp)))
        return kInvalidHandle;
    InCall in(svc, "OCIStmtExecute");
    // Both the session and the error handle are guarded, since another thread may use either.
    InCall inErr(static_cast<Handle *>(errhp), "OCIStmtExecute");
    if (stmt->svc != svc)
        violation("OCIStmtExecute of a statement prepared on another session");
    record("OCIStmtExecute iters=" + std::to_string(iters) + " rowoff=" + std::to_string(rowoff)
           + " mode=" + std::to_string(mode));
    {
        std::lock_guard lock(g_lock);
        ++state().executes;
    }
    // Each bind's indicator is read to log either the null or the value.
    for (const BindRec &b : stmt->binds)
        record("in " + b.name + " ind=" + std::to_string(*b.ind)
               + (*b.ind == -1 ? std::string() : " value=" + valueText(b)));
#ifndef FAKEOCI_RECORDING_ONLY
    if (svc->server || svc->dead) {
        // A block runs once, so any other iteration count is refused.
        if (iters != 1)
            return fail(errhp, 24333, "ORA-24333: zero iteration count");   // a block runs once
        return roundTrip(svc, errhp, Kind::Call, stmt);
    }
#endif
    // With info the call has done its work and the record holds only a warning.
    const int rc = failing("OCIStmtExecute", errhp);
    if (rc != kSuccess && rc != kSuccessWithInfo)
        return rc;
    std::lock_guard lock(g_lock);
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
    auto *svc = static_cast<Svc *>(svchp);
    if (!isLive(svc) || svc->type != kHandleSvc)
        return kInvalidHandle;
    InCall in(svc, "OCITransCommit");
#ifndef FAKEOCI_RECORDING_ONLY
    // A dead session still goes through roundTrip so that it answers ORA-03114.
    if (svc->server || svc->dead)
        return roundTrip(svc, errhp, Kind::Commit, nullptr);
#endif
    return failing("OCITransCommit", errhp);
}

#ifndef FAKEOCI_WITHOUT_ROLLBACK
int OCITransRollback(void *svchp, void *errhp, unsigned flags)
{
    record("OCITransRollback flags=" + std::to_string(flags));
    auto *svc = static_cast<Svc *>(svchp);
    if (!isLive(svc) || svc->type != kHandleSvc)
        return kInvalidHandle;
    InCall in(svc, "OCITransRollback");
#ifndef FAKEOCI_RECORDING_ONLY
    if (svc->server || svc->dead)
        return roundTrip(svc, errhp, Kind::Rollback, nullptr);
#endif
    return failing("OCITransRollback", errhp);
}
#endif

int OCIAttrSet(void *trgthndlp, unsigned trghndltyp, void *attributep, unsigned, unsigned attrtype, void *errhp)
{
    auto *h = static_cast<Handle *>(trgthndlp);
    if (!isLive(h) || h->type != trghndltyp || !isLive(static_cast<Handle *>(errhp)) || !attributep)
        return kInvalidHandle;
    InCall in(h, "OCIAttrSet");
    // The call timeout is accepted only while the client drill's major version is 18 or above:
    // with "client 12.2" it fails like any other unknown attribute.
    if (trghndltyp == kHandleSvc && attrtype == kAttrCallTimeout && drills().clientMajor >= 18) {
        unsigned ms = 0;
        std::memcpy(&ms, attributep, sizeof ms);
        static_cast<Svc *>(h)->callTimeoutMs = ms;
        return kSuccess;
    }
    if (trghndltyp == kHandleSvc && attrtype == kAttrStmtCacheSize) {
        unsigned n = 0;
        std::memcpy(&n, attributep, sizeof n);
        // A size of 0 makes OCIStmtRelease free statements instead of caching them.
        static_cast<Svc *>(h)->cacheSize = n;
        return kSuccess;
    }
    return fail(errhp, 24315, "ORA-24315: illegal attribute type");
}

void OCIClientVersion(int *major, int *minor, int *update, int *patch, int *port)
{
    // The versions come from the drills, 19.16 by default.
    const Drills d = drills();
    if (major) *major = d.clientMajor;
    if (minor) *minor = d.clientMinor;
    if (update) *update = 0;
    if (patch) *patch = 0;
    if (port) *port = 0;
}

// Made to be called from another thread while a call runs: it ends that call with ORA-01013.
int OCIBreak(void *hndlp, void *errhp)
{
    auto *svc = static_cast<Svc *>(hndlp);
    if (!isLive(svc) || svc->type != kHandleSvc || !isLive(static_cast<Handle *>(errhp)))
        return kInvalidHandle;
    // Only the error handle is guarded; the session is expected to be busy in its own thread's
    // call.
    InCall inErr(static_cast<Handle *>(errhp), "OCIBreak");
    {
        std::lock_guard lock(g_lock);
        ++state().breaks;
    }
    // The break is counted even when no call runs, but it is only flagged for a running call, so
    // it cannot cancel a later one.
    if (svc->inCall)
        svc->breakRequested = true;
    // Wakes the waiting call so it sees the break at once instead of at the next poll.
    wakeAll();
    return kSuccess;
}

int OCIReset(void *hndlp, void *errhp)
{
    auto *svc = static_cast<Svc *>(hndlp);
    if (!isLive(svc) || svc->type != kHandleSvc || !isLive(static_cast<Handle *>(errhp)))
        return kInvalidHandle;
    InCall in(svc, "OCIReset");
    std::lock_guard lock(g_lock);
    ++state().resets;
    // Clears a break that no call picked up.
    svc->breakRequested = false;
    return kSuccess;
}

int OCIServerVersion(void *hndlp, void *errhp, unsigned char *bufp, unsigned bufsz, unsigned char hndltype)
{
    auto *svc = static_cast<Svc *>(hndlp);
    if (!isLive(svc) || svc->type != kHandleSvc || hndltype != kHandleSvc || !bufp)
        return kInvalidHandle;
    if (svc->dead)
        return fail(errhp, 3114, kNotConnected);
    const Drills d = drills();
    // The text is cut to bufsz by snprintf.
    std::snprintf(reinterpret_cast<char *>(bufp), bufsz, "Register stand-in Release %d.%d.0.0.0 - Production",
                  d.serverMajor, d.serverMinor);
    return kSuccess;
}

int OCIServerRelease(void *hndlp, void *errhp, unsigned char *bufp, unsigned bufsz, unsigned char hndltype,
                     unsigned *version)
{
    const int rc = OCIServerVersion(hndlp, errhp, bufp, bufsz, hndltype);
    if (rc == kSuccess && version) {
        const Drills d = drills();
        *version = (unsigned(d.serverMajor) << 24) | (unsigned(d.serverMinor) << 20);
    }
    return rc;
}

} // extern "C"

#ifndef FAKEOCI_RECORDING_ONLY
namespace {
// The server's threads tell a waiting call that its work is done.
const bool wakeInstalled = [] {
    // Runs when the library loads, so that server threads can wake a waiting call from the first
    // logon on.
    fakeoci::Server::setWake(&wakeAll);
    return true;
}();
} // namespace
#endif
