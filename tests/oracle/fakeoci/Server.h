#pragma once
// The stand-in's server side: a session at an embedded register file, on a thread of its own
// (as a server process would be), that runs the anonymous blocks the client sends by calling
// the register's procedures. No Qt in this header: the client side is plain C++.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fakeoci {

// A call's end as the client reports it: status 0 (success), 100 (no data) or -1 (error),
// with the error record's code and text.
struct Outcome {
    int status = 0;
    int code = 0;
    std::string text;
    static Outcome error(int code, const std::string &text) { return {-1, code, text}; }
};

// One bind as the client holds it.
struct Bound {
    std::string name;           // the placeholder, with its colon
    unsigned short dty = 0;
    void *value = nullptr;
    int size = 0;
    short *ind = nullptr;
    unsigned short *alen = nullptr;
};

// A unit of work for the server: built and finished on the client's thread, run on the
// server's. Its values are copied in and out there, so a client that gave up on it (a break,
// the call timeout) leaves nothing of its own for the server to touch.
class Job {
public:
    virtual ~Job() = default;
    virtual void run() = 0;                 // on the server's thread
    std::atomic<bool> done{false};
    std::atomic<bool> abandoned{false};
    Outcome outcome;
};

// What the logon's database names: a register file, or nothing the stand-in serves.
struct Target {
    bool executing = false;     // FAKEOCI_REGISTER_DIR is set: every logon goes to a register
    std::string file;           // the register file; empty with an error in `refused`
    Outcome refused;
};
Target resolve(const std::string &database);

class Server {
public:
    // Logs on at the register on a new thread; refused with the register's error.
    static std::shared_ptr<Server> open(const std::string &file, const std::string &user,
                                        const std::string &password, Outcome &refused);
    ~Server();

    // A call of the block with these binds; nullptr and the error when the text is not one
    // the register can run or a bind does not fit.
    std::shared_ptr<Job> call(const std::string &text, const std::vector<Bound> &binds, Outcome &error);
    std::shared_ptr<Job> commit();
    std::shared_ptr<Job> rollback();
    // After a call's job is done: its out values into the client's buffers (the error when
    // one does not fit).
    Outcome finish(Job &job, const std::vector<Bound> &binds);

    // Queues the job; wake() is called when it is done.
    void post(std::shared_ptr<Job> job);
    // The session ends: the register rolls back what it did not commit. Never waits for a
    // job still running.
    void close();

    // Called on the server's thread each time a job ends.
    static void setWake(void (*wake)());

    struct Impl;

private:
    explicit Server(std::shared_ptr<Impl> d) : d(std::move(d)) {}
    std::shared_ptr<Impl> d;
};

} // namespace fakeoci
