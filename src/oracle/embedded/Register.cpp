/*
 * Finds, lists and creates register files, and edits an open register. The free functions look up
 * a register by alias in a folder: the environment decides the folder, and a new register gets a
 * main file and a side file. Register holds a connection to each of these files for its lifetime.
 * Herds, practices, animals, warnings and movement history go to the main database. Faults, delay,
 * outage, logon grants and the receipt sequence go to the side database. After each change to
 * faults, delay or outage, EmbeddedBackend::drillsChanged is called.
 */
#include "oracle/embedded/Register.h"

#include "oracle/embedded/EmbeddedBackend.h"
#include "oracle/embedded/Procedures.h"
#include "oracle/embedded/Store.h"
#include "xlib/Clock.h"
#include "xlib/Errors.h"

#include <QDir>
#include <chrono>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace oracle::embedded {

using namespace detail;

namespace {

// Appends '/' only when it is missing, so "/a/b" and "/a/b/" both give "/a/b/". Callers then join
// file names on directly.
QString withSlash(const QString &path)
{
    return path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
}

// An empty folder means the default register folder. Any other folder is given a trailing '/'.
QString folderOr(const QString &folder)
{
    return folder.isEmpty() ? registerFolder() : withSlash(folder);
}

// An alias names a file in the folder and nothing else.
bool validAlias(const QString &alias)
{
    // The first character may not be '.' or '-', and '/' is never allowed. So "herd_1.v2" matches,
    // while "..", ".x", "-x" and "a/b" do not. The pattern is static, so it is compiled once.
    static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9_.-]*$"));
    return re.match(alias).hasMatch();
}

// Empty texts are stored as '' (the columns are NOT NULL; a null QString binds as NULL).
QString nn(const QString &s)
{
    return s.isNull() ? QStringLiteral("") : s;
}

int kindNumber(HerdKind kind)
{
    // Farm and any other value map to 0. The number is then turned into the stored text by
    // herdKindText.
    switch (kind) {
    case HerdKind::Slaughterhouse: return 1;
    case HerdKind::Market: return 2;
    default: return 0;
    }
}

} // namespace

QString registerFolder()
{
    // TYRMO_REGISTER_DIR takes precedence over XDG_DATA_HOME. An empty variable counts as unset.
    const QString env = qEnvironmentVariable("TYRMO_REGISTER_DIR");
    if (!env.isEmpty())
        return withSlash(env);
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // With no XDG_DATA_HOME the folder becomes, for example, /home/u/.local/share/tyrmo-register/.
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return withSlash(base) + QStringLiteral("tyrmo-register/");
}

QString registerFile(const QString &alias, const QString &folder)
{
    // Surrounding whitespace is ignored. An invalid alias returns empty without reading the
    // folder.
    const QString name = alias.trimmed();
    if (!validAlias(name))
        return QString();
    const QDir dir(folderOr(folder));
    // The name without ".db" is compared ignoring case, so alias "demo" finds "DEMO.db". If
    // several files differ only in case, the first in the listing is returned.
    const QStringList files = dir.entryList({QStringLiteral("*.db")}, QDir::Files);
    for (const QString &f : files)
        if (f.chopped(3).compare(name, Qt::CaseInsensitive) == 0)
            return dir.absoluteFilePath(f);
    return QString();
}

QStringList registerFiles(const QString &registerFile)
{
    // The main file comes first, then the side file named by sideFile.
    return {registerFile, sideFile(registerFile)};
}

QStringList registerAliases(const QString &folder)
{
    const QDir dir(folderOr(folder));
    QStringList aliases;
    // Files whose stem is not a valid alias are skipped. Upper-casing makes "demo.db" and
    // "Demo.db" the same alias.
    for (const QString &f : dir.entryList({QStringLiteral("*.db")}, QDir::Files))
        if (validAlias(f.chopped(3)))
            aliases << f.chopped(3).toUpper();
    // Duplicates can only come from names that differ in case, and they are removed so each alias
    // appears once.
    aliases.sort();
    aliases.removeDuplicates();
    return aliases;
}

QString createRegister(const QString &alias, const QString &folder, const AccessConf &conf)
{
    // The alias and conf are checked before anything is created on disk, so bad input leaves the
    // folder untouched.
    if (!validAlias(alias))
        throw xlib::IoError(QStringLiteral("Ugyldigt databasenavn: %1").arg(alias));
    if (!conf.isComplete())
        throw xlib::IoError(QStringLiteral("Adgangsoplysningerne er ufuldstændige"));
    const QString dirPath = folderOr(folder);
    if (!QDir().mkpath(dirPath))
        throw xlib::IoError(QStringLiteral("Kan ikke oprette mappen %1").arg(dirPath));
    // The existence check ignores case, so "Demo" is refused when "demo.db" exists. The new file
    // name is lower case.
    if (!registerFile(alias, dirPath).isEmpty())
        throw xlib::IoError(QStringLiteral("Registret %1 findes allerede i %2").arg(alias, dirPath));
    const QString file = dirPath + alias.toLower() + QStringLiteral(".db");
    // Private from the first byte: the access constants are written before anything else
    // could set the mode. SQLite gives its journal files the same mode.
    for (const QString &f : {file, sideFile(file)}) {
        // O_EXCL makes the open fail if the file already exists, including the side file. If the
        // side file fails, the main file created just before it remains.
        const int fd = ::open(QFile::encodeName(f).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            throw xlib::IoError(QStringLiteral("Kan ikke oprette %1: %2").arg(f, QString::fromLocal8Bit(std::strerror(errno))));
        ::close(fd);
    }
    {
        // The block closes both connections before the permissions are set again and the name is
        // returned.
        Connection main(file);
        Connection side(sideFile(file));
        const QSqlDatabase db = main.db();
        // All configuration rows, the main schema and the service account are written in one
        // inTransaction call on the main database. The side schema is created afterwards, outside
        // it.
        inTransaction(db, [&] {
            createMainSchema(db);
            setConfig(db, QStringLiteral("schema_version"), QStringLiteral("1"));
            setConfig(db, QStringLiteral("database_name"), alias.toUpper());
            setConfig(db, QStringLiteral("multiplier"), QString::number(conf.multiplier));
            setConfig(db, QStringLiteral("divisor"), QString::number(conf.divisor));
            setConfig(db, QStringLiteral("modulus"), QString::number(conf.modulus));
            setConfig(db, QStringLiteral("require_token"), QStringLiteral("1"));
            storeUser(db, QString::fromLatin1(serviceAccount), conf.password);
        });
        createSideSchema(side.db());
    }
    // The permissions are set to owner read/write once more, after SQLite has worked on the files.
    for (const QString &f : {file, sideFile(file)})
        QFile::setPermissions(f, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return file;
}

void addUser(const QString &alias, const QString &user, const QString &password, const QString &folder)
{
    // Opens the register for this one call. An unknown alias throws IoError from the constructor.
    Register(alias, folder).addUser(user, password);
}

// --- Register ---

struct Register::Impl {
    // The trimmed, upper-case alias, together with the connections to the main and side files.
    QString alias;
    std::unique_ptr<Connection> main;
    std::unique_ptr<Connection> side;
};

Register::Register(const QString &alias, const QString &folder) : d(std::make_unique<Impl>())
{
    // registerFile also rejects invalid aliases, and those are reported as "does not exist".
    const QString file = registerFile(alias, folder);
    if (file.isEmpty())
        throw xlib::IoError(QStringLiteral("Registret %1 findes ikke i %2").arg(alias, folderOr(folder)));
    d->alias = alias.trimmed().toUpper();
    d->main = std::make_unique<Connection>(file);
    d->side = std::make_unique<Connection>(sideFile(file));
    // Runs on every open, before any side table is used.
    createSideSchema(d->side->db());
}

Register::~Register() = default;

QString Register::alias() const { return d->alias; }
QString Register::fileName() const { return d->main->file(); }

void Register::addUser(const QString &user, const QString &password)
{
    // A whitespace-only user is refused, but the user is stored untrimmed and a password of spaces
    // is accepted.
    if (user.trimmed().isEmpty() || password.isEmpty())
        throw xlib::IoError(QStringLiteral("Brugernavn og password skal angives"));
    storeUser(d->main->db(), user, password);
}

void Register::addHerd(const Herd &h)
{
    // INSERT OR REPLACE replaces a conflicting row, so adding the same herd again overwrites it.
    // The kind is stored as text, and every text field passes through nn.
    exec(d->main->db(), QStringLiteral(
        "INSERT OR REPLACE INTO herds (nr, kind, name, address, address2, postcode, town,"
        " municipality, practice, supervision, salmonella_level, salmonella_text)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
        {h.number, herdKindText(kindNumber(h.kind)), nn(h.name), nn(h.address), nn(h.address2),
         h.postcode, nn(h.town), h.municipality, h.practice, nn(h.supervisionMark),
         h.salmonellaLevel, nn(h.salmonellaText)});
}

void Register::addPractice(const Practice &p)
{
    exec(d->main->db(), QStringLiteral("INSERT OR REPLACE INTO practices (nr, name, address) VALUES (?, ?, ?)"),
         {p.number, nn(p.name), nn(p.address)});
}

void Register::addAnimal(const Animal &a)
{
    const QSqlDatabase db = d->main->db();
    // The animal, its nationalities and its birth movement are written inside one inTransaction
    // call.
    inTransaction(db, [&] {
        exec(db, QStringLiteral("INSERT INTO animals (nr, birth_date, sex, breed, tag_colour, supervision)"
                                " VALUES (?, ?, ?, ?, ?, ?)"),
             {a.number, a.birthDate, a.sex, nn(a.breed), nn(a.tagColour), nn(a.supervisionMark)});
        // Only the first five nationalities are kept, numbered 1 to 5. Given seven, the last two
        // are dropped.
        for (int i = 0; i < a.nationalities.size() && i < 5; ++i)
            exec(db, QStringLiteral("INSERT INTO nationalities (animal, idx, code, name) VALUES (?, ?, ?, ?)"),
                 {a.number, i + 1, a.nationalities[i].code, nn(a.nationalities[i].name)});
        // A birthHerd of 0 writes no movement. Otherwise movement 'F' runs from herd 0 to the
        // birth herd on the birth date, with receipt 0 and user ADMIN.
        if (a.birthHerd != 0)
            exec(db, QStringLiteral("INSERT INTO movements (animal, from_herd, to_herd, code, date,"
                                    " slaughter_date, receipt, mass, registered, user)"
                                    " VALUES (?, 0, ?, 'F', ?, 0, 0, 0, ?, 'ADMIN')"),
                 {a.number, a.birthHerd, a.birthDate, xlib::Clock::nowValue()});
    });
}

void Register::addWarning(qint64 animal, int slot, int kind, const QString &text)
{
    // Only slots 1 and 2 and kinds 1 and 3 are accepted. Slot 1 with kind 2, for example, throws.
    if ((slot != 1 && slot != 2) || (kind != 1 && kind != 3))
        throw xlib::IoError(QStringLiteral("Advarsel: plads skal være 1 eller 2 og art 1 eller 3"));
    exec(d->main->db(), QStringLiteral("INSERT OR REPLACE INTO warnings (animal, slot, kind, text)"
                                       " VALUES (?, ?, ?, ?)"), {animal, slot, kind, nn(text)});
}

void Register::addMovement(const Movement &m)
{
    const QSqlDatabase side = d->side->db();
    int receipt = m.receipt;
    // A receipt of 0 takes the next number from the side sequence. The first use seeds 700000 and
    // increments it, giving 700001, then 700002. A non-zero receipt is stored as given and does
    // not advance the sequence.
    if (receipt == 0) {
        // Seed, increment and read happen in one side transaction. The number is taken before the
        // main insert, so a failing insert still uses it up.
        inTransaction(side, [&] {
            exec(side, QStringLiteral("INSERT OR IGNORE INTO sequences (name, value) VALUES ('receipt', 700000)"));
            exec(side, QStringLiteral("UPDATE sequences SET value = value + 1 WHERE name = 'receipt'"));
            receipt = scalar(side, QStringLiteral("SELECT value FROM sequences WHERE name = 'receipt'")).toInt();
        });
    }
    exec(d->main->db(), QStringLiteral("INSERT INTO movements (animal, from_herd, to_herd, code, date,"
                                       " slaughter_date, receipt, mass, registered, user)"
                                       " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, 'ADMIN')"),
         {m.animal, m.fromHerd, m.toHerd, nn(m.code), m.date, m.slaughterDate, receipt,
          xlib::Clock::nowValue()});
}

void Register::setFault(const QString &procedure, int count, int code, const QString &text)
{
    QString message = text;
    // The prefix is added unless the text starts with "ORA-". The code is padded to five digits,
    // so code 1031 with text "x" gives "ORA-01031: x".
    if (!message.startsWith(QLatin1String("ORA-")))
        message = QStringLiteral("ORA-%1: %2").arg(code, 5, 10, QLatin1Char('0')).arg(text);
    // The procedure name is stored trimmed and upper case. A conflicting row is replaced, so
    // setting the same fault again resets its count.
    exec(d->side->db(), QStringLiteral("INSERT OR REPLACE INTO faults (procedure, remaining, code, text)"
                                       " VALUES (?, ?, ?, ?)"),
         {procedure.trimmed().toUpper(), count, code, message});
    EmbeddedBackend::drillsChanged();
}

QStringList Register::faultNames()
{
    QStringList names;
    // Two packages times three procedures, plus the two token procedures and LOGON, make nine
    // names.
    for (const char *package : {"S4720.K_OVOSLAGTNING_2.", "S4720.K_OVOSLAGTNING_BU_2."})
        for (const char *procedure : {"TEST", "OMSAET", "VALOMS"})
            names << QLatin1String(package) + QLatin1String(procedure);
    names << QStringLiteral("S4720.P_ADGANGSRUROVOD.GET_TOKEN")
          << QStringLiteral("S4720.P_ADGANGSRUROVOD.SET_TOKEN") << QStringLiteral("LOGON");
    return names;
}

void Register::clearFaults()
{
    exec(d->side->db(), QStringLiteral("DELETE FROM faults"));
    EmbeddedBackend::drillsChanged();
}

void Register::setDelay(int milliseconds)
{
    exec(d->side->db(), QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('delay_ms', ?)"),
         {QString::number(qMax(0, milliseconds))});
    EmbeddedBackend::drillsChanged();
}

int Register::delay() const
{
    return scalar(d->side->db(), QStringLiteral("SELECT value FROM settings WHERE key = 'delay_ms'")).toInt();
}

void Register::setOutage(int seconds)
{
    // until is an absolute time in epoch milliseconds: 30 seconds gives now + 30000. Zero or
    // negative seconds store 0, which outage() reads as no outage.
    const qint64 until = seconds <= 0 ? 0
                                      : std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::system_clock::now().time_since_epoch()).count()
                                            + qint64(seconds) * 1000;
    exec(d->side->db(), QStringLiteral("INSERT OR REPLACE INTO settings (key, value) VALUES ('outage_until', ?)"),
         {QString::number(until)});
    EmbeddedBackend::drillsChanged();
}

int Register::outage() const
{
    const qint64 until = scalar(d->side->db(), QStringLiteral("SELECT value FROM settings WHERE key = 'outage_until'"))
                             .toLongLong();
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch()).count();
    // The remaining time is rounded up to whole seconds: 1500 ms left gives (1500 + 999) / 1000 =
    // 2. A stored 0 is never later than now, so the result is 0.
    return until > now ? int((until - now + 999) / 1000) : 0;
}

void Register::grantLogon(const QString &user)
{
    // Each call adds a new row with the key from userKey and the current time.
    exec(d->side->db(), QStringLiteral("INSERT INTO grants (user, time) VALUES (?, ?)"),
         {userKey(user), xlib::Clock::nowValue()});
}

void Register::setRequireToken(bool require)
{
    // This flag is kept in the main database's configuration, unlike the drills, which go to the
    // side file.
    setConfig(d->main->db(), QStringLiteral("require_token"), require ? QStringLiteral("1") : QStringLiteral("0"));
}

int Register::lastReceipt() const
{
    return scalar(d->side->db(), QStringLiteral("SELECT value FROM sequences WHERE name = 'receipt'")).toInt();
}

QList<Movement> Register::movements(qint64 animal) const
{
    QList<Movement> list;
    QSqlQuery q = exec(d->main->db(), QStringLiteral(
        "SELECT from_herd, to_herd, code, date, slaughter_date, receipt FROM movements"
        " WHERE animal = ? ORDER BY date, id"), {animal});
    while (q.next()) {
        Movement m;
        m.animal = animal;
        // The value indexes follow the column order of the SELECT.
        m.fromHerd = q.value(0).toInt();
        m.toHerd = q.value(1).toInt();
        m.code = q.value(2).toString();
        m.date = q.value(3).toDouble();
        m.slaughterDate = q.value(4).toDouble();
        m.receipt = q.value(5).toInt();
        list << m;
    }
    return list;
}

QList<JournalEntry> Register::journal() const
{
    // The backend flushes its own rows before the side journal is read.
    EmbeddedBackend::flushAllOwnRows();
    QList<JournalEntry> list;
    QSqlQuery q = exec(d->side->db(), QStringLiteral(
        "SELECT time, user, procedure, animal, herd, outcome FROM journal ORDER BY id"));
    while (q.next()) {
        JournalEntry e;
        e.time = q.value(0).toDouble();
        e.user = q.value(1).toString();
        e.procedure = q.value(2).toString();
        e.animal = q.value(3).toLongLong();
        e.herd = q.value(4).toInt();
        e.outcome = q.value(5).toString();
        list << e;
    }
    return list;
}

QString Register::describe(qint64 animal) const
{
    const QSqlDatabase db = d->main->db();
    QString out;
    QTextStream s(&out);
    QSqlQuery a = exec(db, QStringLiteral("SELECT birth_date, sex, breed, tag_colour, supervision"
                                          " FROM animals WHERE nr = ?"), {animal});
    // An unknown animal gives a single explanatory line instead of an error.
    if (!a.next()) {
        s << "Dyr " << animal << " findes ikke i registret " << d->alias << "\n";
        return out;
    }
    // Dates below 1 print as "-", so an unset (0) birth or slaughter date shows "-".
    auto date = [](TDateTime v) {
        return v < 1 ? QStringLiteral("-") : xlib::fromTDateTime(v).toString(QStringLiteral("yyyy-MM-dd"));
    };
    s << "Dyr " << animal << " i registret " << d->alias << "\n"
      << "  Født " << date(a.value(0).toDouble()) << ", køn " << a.value(1).toInt()
      << ", race " << a.value(2).toString() << ", mærkefarve " << a.value(3).toString() << "\n";
    if (!a.value(4).toString().isEmpty())
        s << "  Tilsynsmærke: " << a.value(4).toString() << "\n";
    QSqlQuery w = exec(db, QStringLiteral("SELECT slot, kind, text FROM warnings WHERE animal = ? ORDER BY slot"),
                       {animal});
    while (w.next())
        s << "  Advarsel " << w.value(0).toInt() << " (art " << w.value(1).toInt() << "): "
          << w.value(2).toString() << "\n";
    s << "  Omsætninger:\n";
    for (const Movement &m : movements(animal)) {
        s << "    " << date(m.date) << " " << m.code << " " << m.fromHerd << " -> " << m.toHerd;
        // Receipt 0 is left out, and the slaughter date is shown only when one is set.
        if (m.receipt)
            s << " kvittering " << m.receipt;
        if (m.slaughterDate >= 1)
            s << " slagtet " << date(m.slaughterDate);
        // One query per movement looks up the destination herd. When there is no row, nothing is
        // added.
        QSqlQuery h = exec(db, QStringLiteral("SELECT kind, name, salmonella_level FROM herds WHERE nr = ?"),
                           {m.toHerd});
        if (h.next())
            s << " [" << h.value(0).toString() << ": " << h.value(1).toString()
              << ", salmonella " << h.value(2).toInt() << "]";
        s << "\n";
    }
    return out;
}

} // namespace oracle::embedded
