/*
 * Runs a database session against an embedded register on a thread of its own and converts the
 * client's bind buffers to and from the register's parameter values. resolve turns a connect
 * string, a tnsnames.ora alias or a descriptor into a register file. open builds the backend on
 * the new thread and reports a refusal before returning. A call parses the block text into a
 * CallJob holding copies of the in values, post queues it for the thread's loop, and once the job
 * is done, finish copies the out values back into the client's buffers. Errors become Outcome
 * records with Oracle-style codes and text.
 */
#include "Server.h"

#include "oracle/embedded/EmbeddedBackend.h"
#include "oracle/embedded/Register.h"
#include "xlib/DateTime.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace fakeoci {

using oracle::CallShape;
using oracle::Param;
using oracle::ParamList;
using oracle::ParamType;
using oracle::ParamValue;

namespace {

// Hook run on the server thread after each job ends. It is one process-wide pointer shared by
// every Server, and null means nobody is notified.
void (*g_wake)() = nullptr;

// The published external types the register's binds use.
enum : unsigned short { kChr = 1, kInt = 3, kFlt = 4, kDate = 12, kBinaryDouble = 22 };

// The byte count is passed explicitly, so embedded NUL bytes survive the conversion.
std::string utf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

// Error 1403 becomes status 100; any other code becomes status -1. Code and text are kept either
// way.
Outcome fromError(const oracle::OracleError &e)
{
    // NO_DATA_FOUND left the block: the client reports "no data" with its record.
    return {e.code() == 1403 ? 100 : -1, e.code(), utf8(e.text())};
}

// Failures that are not OracleError are reported as ORA-00600 with the exception text inside the
// brackets, e.g. "boom" ends in "[fakeoci], [boom]".
Outcome internalError(const char *what)
{
    return Outcome::error(600, std::string("ORA-00600: internal error code, arguments: [fakeoci], [") + what + "]");
}

// --- the connect descriptor ---

QString stripComments(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &l : lines) {
        // Everything from the first '#' to the end of its line is dropped, while the newlines
        // stay, so entries that span several lines keep their shape.
        const qsizetype hash = l.indexOf(QLatin1Char('#'));
        if (hash >= 0)
            l.truncate(hash);
    }
    return lines.join(QLatin1Char('\n'));
}

// The descriptor of an alias in tnsnames.ora (entries "NAME[, NAME] = (...)"), or empty.
QString descriptorOf(const QString &alias)
{
    // TNS_ADMIN wins. ORACLE_HOME/network/admin is used only when TNS_ADMIN is empty, and with
    // neither set no alias resolves.
    QString folder = qEnvironmentVariable("TNS_ADMIN");
    if (folder.isEmpty() && !qEnvironmentVariableIsEmpty("ORACLE_HOME"))
        folder = qEnvironmentVariable("ORACLE_HOME") + QStringLiteral("/network/admin");
    if (folder.isEmpty())
        return QString();
    QFile f(QDir(folder).filePath(QStringLiteral("tnsnames.ora")));
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QString text = stripComments(QString::fromUtf8(f.readAll()));
    // Walks the file entry by entry: the text before each '=' is the name list, and the descriptor
    // runs from the next '(' to its matching ')'.
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype eq = text.indexOf(QLatin1Char('='), i);
        if (eq < 0)
            break;
        // The names are comma-separated and may carry surrounding whitespace; they are trimmed at
        // comparison time.
        const QStringList names = text.mid(i, eq - i).split(QLatin1Char(','));
        qsizetype open = text.indexOf(QLatin1Char('('), eq);
        if (open < 0)
            break;
        // Nested groups such as (ADDRESS=...) stay inside the descriptor. If the parentheses never
        // balance, end reaches text.size() and the rest of the file is taken.
        int depth = 0;
        qsizetype end = open;
        for (; end < text.size(); ++end) {
            if (text.at(end) == QLatin1Char('('))
                ++depth;
            else if (text.at(end) == QLatin1Char(')') && --depth == 0)
                break;
        }
        const QString descriptor = text.mid(open, end - open + 1);
        // A name matches either whole or by its part before the first dot, ignoring case, so the
        // alias "demo" finds an entry named "DEMO.WORLD".
        for (const QString &n : names)
            if (n.trimmed().compare(alias, Qt::CaseInsensitive) == 0
                || n.trimmed().section(QLatin1Char('.'), 0, 0).compare(alias, Qt::CaseInsensitive) == 0)
                return descriptor;
        // Scanning resumes after the closing parenthesis, so the '=' signs inside this entry are
        // never read as names.
        i = end + 1;
    }
    return QString();
}

QString serviceOf(const QString &descriptor)
{
    // Takes the first SERVICE_NAME or SID value. The value stops at ')' or whitespace.
    static const QRegularExpression service(
        QStringLiteral("\\(\\s*(?:SERVICE_NAME|SID)\\s*=\\s*([^)\\s]+)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = service.match(descriptor);
    // Only the part before the first dot is returned, e.g. "DEMO.WORLD" gives "DEMO". With no
    // match the result is empty, which resolve reports as ORA-12514.
    return m.hasMatch() ? m.captured(1).section(QLatin1Char('.'), 0, 0) : QString();
}

// --- the values ---

Outcome dateError(int code, const char *text)
{
    return Outcome::error(code, text);
}

// Oracle's 7-byte DATE, checked as the server checks it.
bool decodeDate(const unsigned char *d, double &value, Outcome &error)
{
    // The century and year bytes are stored plus 100. For example, d[0]=121 and d[1]=107 give
    // (21*100)+7 = 2107.
    if (d[0] < 100 || d[1] < 100 || d[1] > 199) {
        error = dateError(1841, "ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
        return false;
    }
    const int year = (d[0] - 100) * 100 + (d[1] - 100);
    // Only years 1 to 9999 pass. Bytes 100,100 decode to year 0 and are refused.
    if (year < 1 || year > 9999) {
        error = dateError(1841, "ORA-01841: (full) year must be between -4713 and +9999, and not be 0");
        return false;
    }
    if (d[2] < 1 || d[2] > 12) {
        error = dateError(1843, "ORA-01843: not a valid month");
        return false;
    }
    // QDate checks the day against the month's length, so day 31 in month 4, or 29 February
    // outside a leap year, fails with ORA-01847.
    const QDate date(year, d[2], d[3]);
    if (!date.isValid()) {
        error = dateError(1847, "ORA-01847: day of month must be between 1 and last day of month");
        return false;
    }
    // Hour, minute and second are stored plus one, so each byte must lie in 1..24 or 1..60. One is
    // subtracted when the QTime is built.
    if (d[4] < 1 || d[4] > 24 || d[5] < 1 || d[5] > 60 || d[6] < 1 || d[6] > 60) {
        error = dateError(1850, "ORA-01850: hour must be between 0 and 23");
        return false;
    }
    // The result is xlib's double date-time value; writeOut's kDate branch turns it back into
    // bytes through encodeDate.
    value = xlib::encodeDateTime(date, QTime(d[4] - 1, d[5] - 1, d[6] - 1));
    return true;
}

// Inverse of decodeDate: writes seven bytes at out, with years and time fields offset as decoded.
// For example, 10:00:00 is stored as 11, 1, 1.
void encodeDate(double value, unsigned char *out)
{
    const QDate d = xlib::dateOf(value);
    const QTime t = xlib::timeOf(value);
    out[0] = (unsigned char)(d.year() / 100 + 100);
    out[1] = (unsigned char)(d.year() % 100 + 100);
    out[2] = (unsigned char)d.month();
    out[3] = (unsigned char)d.day();
    out[4] = (unsigned char)(t.hour() + 1);
    out[5] = (unsigned char)(t.minute() + 1);
    out[6] = (unsigned char)(t.second() + 1);
}

// kInt maps to Integer, kFlt and kBinaryDouble to Float, and kDate to DateTime. Every other code,
// kChr included, is treated as String.
ParamType typeOf(unsigned short dty)
{
    switch (dty) {
    case kInt: return ParamType::Integer;
    case kFlt:
    case kBinaryDouble: return ParamType::Float;
    case kDate: return ParamType::DateTime;
    default: return ParamType::String;
    }
}

// An indicator of -1 yields null whatever the type. A size the type does not accept ends at the
// ORA-03115 below, while a bad date returns decodeDate's own error.
bool readIn(const Bound &b, ParamValue &value, Outcome &error)
{
    if (b.ind && *b.ind == -1) {
        value = ParamValue();
        return true;
    }
    switch (b.dty) {
    case kInt:
        switch (b.size) {
        // The integer width comes from the bind size (1, 2, 4 or 8 bytes) and is sign-extended to
        // qint64. memcpy avoids unaligned reads of the client buffer.
        case 1: value = qint64(*static_cast<const qint8 *>(b.value)); return true;
        case 2: { qint16 v; std::memcpy(&v, b.value, 2); value = qint64(v); return true; }
        case 4: { qint32 v; std::memcpy(&v, b.value, 4); value = qint64(v); return true; }
        case 8: { qint64 v; std::memcpy(&v, b.value, 8); value = v; return true; }
        }
        break;
    case kFlt:
        // A 4-byte kFlt is read as float. Any other kFlt size falls through and must then be an
        // 8-byte double, like kBinaryDouble.
        if (b.size == 4) { float v; std::memcpy(&v, b.value, 4); value = double(v); return true; }
        [[fallthrough]];
    case kBinaryDouble:
        if (b.size == 8) { double v; std::memcpy(&v, b.value, 8); value = v; return true; }
        break;
    case kDate: {
        if (b.size != 7)
            break;
        double v = 0;
        if (!decodeDate(static_cast<const unsigned char *>(b.value), v, error))
            return false;
        value = v;
        return true;
    }
    case kChr: {
        // The length comes from alen when it is given, otherwise the whole buffer. A length longer
        // than the buffer is refused with 3115.
        const int length = b.alen ? int(*b.alen) : b.size;
        if (length > b.size)
            break;
        // The register's empty text is null.
        if (length == 0)
            value = ParamValue();
        else
            value = QString::fromUtf8(static_cast<const char *>(b.value), length);
        return true;
    }
    }
    error = Outcome::error(3115, "ORA-03115: unsupported network datatype or representation");
    return false;
}

// A null value needs an indicator to report it; without one the result is ORA-01405. Every
// non-null success sets the indicator to 0 at the end.
bool writeOut(const Bound &b, const ParamValue &value, Outcome &error)
{
    if (value.isNull()) {
        if (!b.ind) {
            error = Outcome::error(1405, "ORA-01405: fetched column value is NULL");
            return false;
        }
        *b.ind = -1;
        if (b.alen)
            *b.alen = 0;
        return true;
    }
    switch (b.dty) {
    case kInt: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // The 8-byte limit sits just below the qint64 maximum, so llround stays in range. For
        // example, 40000 into a 2-byte bind exceeds 32767 and gives ORA-01455.
        const double limit = b.size == 8 ? 9.2e18 : b.size == 4 ? 2147483647.0 : b.size == 2 ? 32767.0 : 127.0;
        if (!ok || !std::isfinite(d) || std::fabs(d) > limit) {
            error = Outcome::error(1455, "ORA-01455: converting column overflows integer datatype");
            return false;
        }
        // Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). The value is then narrowed to
        // the bind width, which the limit check has already proved it fits.
        const qint64 v = std::llround(d);
        switch (b.size) {
        case 1: { const qint8 x = qint8(v); std::memcpy(b.value, &x, 1); break; }
        case 2: { const qint16 x = qint16(v); std::memcpy(b.value, &x, 2); break; }
        case 4: { const qint32 x = qint32(v); std::memcpy(b.value, &x, 4); break; }
        default: std::memcpy(b.value, &v, 8); break;
        }
        break;
    }
    case kFlt:
    case kBinaryDouble: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        if (!ok) {
            error = Outcome::error(6502, "ORA-06502: PL/SQL: numeric or value error: character to number conversion error");
            return false;
        }
        // A 4-byte bind gets a float, losing precision; any other size gets the 8-byte double.
        if (b.size == 4) {
            const float f = float(d);
            std::memcpy(b.value, &f, 4);
        } else {
            std::memcpy(b.value, &d, 8);
        }
        break;
    }
    case kDate: {
        bool ok = false;
        const double d = value.toDouble(&ok);
        // The value must be finite and map to a valid QDate before its seven bytes are written.
        if (!ok || !std::isfinite(d) || !xlib::dateOf(d).isValid()) {
            error = Outcome::error(1858, "ORA-01858: a non-numeric character was found where a numeric was expected");
            return false;
        }
        encodeDate(d, static_cast<unsigned char *>(b.value));
        break;
    }
    default: {
        // Strings and any unlisted type go out as UTF-8 without a terminator. The 0xFFFF cap
        // exists because alen is an unsigned short.
        const QByteArray bytes = value.toString().toUtf8();
        if (bytes.size() > b.size || bytes.size() > 0xFFFF) {
            error = Outcome::error(6502, "ORA-06502: PL/SQL: numeric or value error: character string buffer too small");
            return false;
        }
        std::memcpy(b.value, bytes.constData(), size_t(bytes.size()));
        if (b.alen)
            *b.alen = (unsigned short)bytes.size();
        break;
    }
    }
    if (b.ind)
        *b.ind = 0;
    return true;
}

// --- the block ---

// "BEGIN proc(pA => :pA, ...); END;" as the register runs it: the procedure and, for each
// argument, its parameter and placeholder.
struct Block {
    // The procedure exactly as written in the block, schema and package dots included.
    QString procedure;
    // Pairs of a parameter name and its placeholder, the colon included, in block order.
    QList<std::pair<QString, QString>> args;
};

bool parseBlock(const std::string &text, Block &block)
{
    // Names may hold letters, digits, _, $, # and dots. DotMatchesEverything lets the argument
    // list span lines, and a block without parentheses has no arguments.
    static const QRegularExpression whole(QStringLiteral(
        "^\\s*BEGIN\\s+([\\p{L}\\p{N}_$#.]+)\\s*(?:\\((.*)\\))?\\s*;\\s*END\\s*;\\s*$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    // Each argument must be exactly "name => :placeholder". A literal or a positional argument
    // makes the whole block unparseable.
    static const QRegularExpression arg(QStringLiteral("^\\s*([\\p{L}][\\p{L}\\p{N}_$#]*)\\s*=>\\s*(:[\\p{L}\\p{N}_$#]+)\\s*$"));
    const QRegularExpressionMatch m = whole.match(QString::fromUtf8(text.data(), qsizetype(text.size())));
    if (!m.hasMatch())
        return false;
    block.procedure = m.captured(1);
    const QString list = m.captured(2).trimmed();
    if (list.isEmpty())
        return true;
    // Splitting on every comma means any comma inside an argument breaks that argument, and the
    // parse then fails.
    for (const QString &a : list.split(QLatin1Char(','))) {
        const QRegularExpressionMatch am = arg.match(a);
        if (!am.hasMatch())
            return false;
        block.args.append({am.captured(1), am.captured(2)});
    }
    return true;
}

// Shapes are made once for each block text and bind types, as the register's procedures
// resolve a shape once.
CallShape shapeFor(const std::string &text, const std::string &types, const ParamList &params)
{
    // The cache is process-wide, shared by all servers, guarded by the mutex and never cleared.
    // The NUL in the key keeps text and types from running together.
    static QMutex mutex;
    static QHash<QByteArray, CallShape> shapes;
    const QByteArray key = QByteArray::fromStdString(text) + '\0' + QByteArray::fromStdString(types);
    QMutexLocker lock(&mutex);
    const auto it = shapes.constFind(key);
    if (it != shapes.cend())
        return *it;
    // Only the first request for a key builds the shape from its params. Later requests with the
    // same text and types get that shape back and their params are not used.
    return *shapes.insert(key, CallShape(params));
}

// Holds its own copies of procedure, shape and params, so the client's buffers are touched only in
// call and finish, both on the client's thread.
class CallJob : public Job {
public:
    oracle::embedded::EmbeddedBackend *backend = nullptr;
    QString procedure;
    CallShape shape;
    ParamList params;
    std::vector<int> bindOf;        // for each parameter, its bind
    void run() override
    {
        // Success leaves outcome at its default, status 0. OracleError goes through fromError, and
        // anything else becomes ORA-00600.
        try {
            backend->call(procedure, shape, params);
        } catch (const oracle::OracleError &e) {
            outcome = fromError(e);
        } catch (const std::exception &e) {
            outcome = internalError(e.what());
        }
    }
};

class TransactionJob : public Job {
public:
    oracle::embedded::EmbeddedBackend *backend = nullptr;
    bool commit = true;
    // Chooses between commit and rollback by the commit flag; rollback() clears it.
    void run() override
    {
        try {
            if (commit)
                backend->commit();
            else
                backend->rollback();
        } catch (const oracle::OracleError &e) {
            outcome = fromError(e);
        } catch (const std::exception &e) {
            outcome = internalError(e.what());
        }
    }
};

} // namespace

// --- the server's thread ---

struct Server::Impl {
    // Guards queue, closing and running, which the client thread and the server thread both use.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::shared_ptr<Job>> queue;
    bool closing = false;
    bool running = false;           // a job is on the server's thread
    // Built on the server thread in open and reset at the end of loop, on the same thread.
    std::unique_ptr<oracle::embedded::EmbeddedBackend> backend;
    std::thread thread;

    void loop()
    {
        std::unique_lock lock(mutex);
        while (true) {
            // Sleeps until there is work or the server is closing. The loop exits only when
            // closing is set and the queue is empty; close empties the queue itself.
            wake.wait(lock, [this] { return closing || !queue.empty(); });
            if (queue.empty() && closing)
                break;
            std::shared_ptr<Job> job = queue.front();
            queue.pop_front();
            running = true;
            // The lock is released while the job runs, so post and close do not block behind a
            // long call.
            lock.unlock();
            job->run();
            // A call the client gave up on is undone, as the server aborts a broken
            // statement.
            if (job->abandoned && dynamic_cast<CallJob *>(job.get())) {
                try {
                    backend->rollback();
                } catch (const std::exception &) {
                }
            }
            // done is set only after the rollback, so a client that sees done never races with it.
            // The wake hook then runs without the lock held.
            job->done = true;
            if (g_wake)
                g_wake();
            lock.lock();
            // running is cleared under the lock because close reads it to choose between join and
            // detach.
            running = false;
        }
        lock.unlock();
        // The session ends: what it did not commit is rolled back with it.
        backend.reset();
    }
};

// Stores the hook in the process-wide g_wake used by every server's loop.
void Server::setWake(void (*wake)())
{
    g_wake = wake;
}

// Without FAKEOCI_REGISTER_DIR the Target stays non-executing, with no file and no refusal.
// Otherwise the database is a descriptor, a "host[:port]/service" string (for example,
// "db1:1521/DEMO" gives "DEMO"), or an alias looked up in tnsnames.ora.
Target resolve(const std::string &database)
{
    Target t;
    const QString folder = qEnvironmentVariable("FAKEOCI_REGISTER_DIR");
    if (folder.isEmpty())
        return t;
    t.executing = true;
    const QString db = QString::fromUtf8(database.data(), qsizetype(database.size())).trimmed();
    QString service;
    if (db.startsWith(QLatin1Char('(')))
        service = serviceOf(db);                                    // a descriptor
    else if (db.contains(QLatin1Char('/')))
        service = db.section(QLatin1Char('/'), -1).section(QLatin1Char(':'), 0, 0);   // host[:port]/service
    else {
        const QString descriptor = descriptorOf(db);
        // An alias with no tnsnames.ora entry, or no readable file, is ORA-12154.
        if (descriptor.isEmpty()) {
            t.refused = Outcome::error(12154, "ORA-12154: TNS:could not resolve the connect identifier specified");
            return t;
        }
        service = serviceOf(descriptor);
    }
    // An empty service, or an empty name from registerFile, is treated as a service nobody knows:
    // ORA-12514.
    const QString file = service.isEmpty() ? QString() : oracle::embedded::registerFile(service, folder);
    if (file.isEmpty()) {
        t.refused = Outcome::error(12514, "ORA-12514: TNS:listener does not currently know of service "
                                          "requested in connect descriptor");
        return t;
    }
    t.file = utf8(file);
    return t;
}

std::shared_ptr<Server> Server::open(const std::string &file, const std::string &user,
                                     const std::string &password, Outcome &refused)
{
    auto d = std::make_shared<Impl>();
    // d is captured by value, so the Impl lives as long as the thread, even after close detaches
    // it.
    std::mutex m;
    std::condition_variable cv;
    bool started = false;
    Outcome result;
    d->thread = std::thread([d, &m, &cv, &started, &result, file, user, password] {
        Outcome r;
        try {
            d->backend = std::make_unique<oracle::embedded::EmbeddedBackend>(
                QString::fromStdString(file), QString::fromStdString(user), QString::fromStdString(password));
        } catch (const oracle::OracleError &e) {
            r = fromError(e);
            // Status is forced to -1, so even a 1403 raised during logon counts as a refusal
            // rather than "no data".
            r.status = -1;
        } catch (const std::exception &e) {
            r = internalError(e.what());
        }
        const bool ok = r.status == 0;
        {
            // Notified under the lock: the waiter's m and cv live only until it wakes.
            std::lock_guard lock(m);
            result = r;
            started = true;
            cv.notify_all();
        }
        // The loop runs only when the backend was built. Otherwise the thread ends at once and
        // open joins it.
        if (ok)
            d->loop();
    });
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return started; });
    if (result.status != 0) {
        lock.unlock();
        d->thread.join();
        refused = result;
        return nullptr;
    }
    // Server's constructor is private, hence new rather than make_shared.
    return std::shared_ptr<Server>(new Server(d));
}

Server::~Server()
{
    close();
}

void Server::close()
{
    // close can be called again safely: after the join or detach, the thread is no longer
    // joinable.
    if (!d || !d->thread.joinable())
        return;
    bool busy = false;
    {
        std::lock_guard lock(d->mutex);
        d->closing = true;
        // Queued work that nobody waits for any more is dropped.
        for (const auto &job : d->queue)
            job->done = true;
        d->queue.clear();
        busy = d->running;
    }
    d->wake.notify_all();
    // A running job keeps the thread busy, so it is detached. After the job, loop sees closing
    // with an empty queue, exits and resets the backend.
    if (busy)
        d->thread.detach();     // it ends on its own when the job does
    else
        d->thread.join();
}

// The job is queued under the lock and the thread is notified after the lock is released.
void Server::post(std::shared_ptr<Job> job)
{
    {
        std::lock_guard lock(d->mutex);
        d->queue.push_back(std::move(job));
    }
    d->wake.notify_all();
}

std::shared_ptr<Job> Server::call(const std::string &text, const std::vector<Bound> &binds, Outcome &error)
{
    // Blocks are parsed once for each text, as the server keeps a parsed cursor.
    static QMutex parsedMutex;
    // Keyed by the exact text and process-wide. Failed parses are cached too, so a bad block is
    // parsed only once.
    static QHash<QByteArray, std::pair<bool, Block>> parsed;
    const QByteArray key = QByteArray::fromStdString(text);
    Block block;
    bool ok = false;
    {
        QMutexLocker lock(&parsedMutex);
        auto it = parsed.constFind(key);
        if (it == parsed.cend()) {
            Block b;
            const bool good = parseBlock(text, b);
            it = parsed.insert(key, {good, b});
        }
        ok = it->first;
        block = it->second;
    }
    if (!ok) {
        error = Outcome::error(6550, "ORA-06550: line 1, column 1:\nPLS-00103: Encountered a statement "
                                     "the register cannot run");
        return nullptr;
    }
    auto job = std::make_shared<CallJob>();
    // A raw pointer into this server's backend, which lives until the server thread's loop ends.
    job->backend = d->backend.get();
    job->procedure = block.procedure;
    std::string types;
    QHash<QString, int> bindOf;     // placeholders match without regard to case
    for (size_t i = 0; i < binds.size(); ++i)
        bindOf.insert(QString::fromStdString(binds[i].name).toLower(), int(i));
    for (const auto &[name, placeholder] : std::as_const(block.args)) {
        const int found = bindOf.value(placeholder.toLower(), -1);
        // Every placeholder in the block needs a bind, otherwise ORA-01008 is returned and no job
        // is made.
        if (found < 0) {
            error = Outcome::error(1008, "ORA-01008: not all variables bound");
            return nullptr;
        }
        const Bound &b = binds[size_t(found)];
        ParamValue value;
        if (!readIn(b, value, error))
            return nullptr;
        job->params.append(Param{name, typeOf(b.dty), value});
        job->bindOf.push_back(found);
        // One letter per argument encodes its type for the shape key, e.g. Integer and String
        // binds give a two-letter string in block order.
        types += char('A' + int(typeOf(b.dty)));
    }
    job->shape = shapeFor(text, types, job->params);
    return job;
}

std::shared_ptr<Job> Server::commit()
{
    // The job runs only after post; building it touches nothing on the server.
    auto job = std::make_shared<TransactionJob>();
    job->backend = d->backend.get();
    return job;
}

std::shared_ptr<Job> Server::rollback()
{
    auto job = std::make_shared<TransactionJob>();
    job->backend = d->backend.get();
    job->commit = false;
    return job;
}

// Only call jobs with status 0 or 1 copy out values; any other job returns its outcome untouched,
// including status 100. Parameters are written in block order, and the first failure returns its
// error, with earlier binds already written.
Outcome Server::finish(Job &job, const std::vector<Bound> &binds)
{
    auto *call = dynamic_cast<CallJob *>(&job);
    if (!call || (job.outcome.status != 0 && job.outcome.status != 1))
        return job.outcome;
    for (qsizetype i = 0; i < call->params.size(); ++i) {
        Outcome error;
        if (!writeOut(binds[size_t(call->bindOf[size_t(i)])], call->params[i].value, error))
            return error;
    }
    return job.outcome;
}

} // namespace fakeoci
