/*
 * Builds a new register file and fills it with a reproducible synthetic population. Herd sizes are
 * drawn first. One transaction then writes practices, farm herds and the fixed slaughterhouse and
 * market herds. A second transaction writes each animal with its nationalities, warnings and
 * movement history. Every random choice comes from one mt19937_64 seeded by the caller and drawn
 * in a fixed order, so moving or adding a draw changes everything generated after it for the same
 * seed. Counts are gathered in a SyntheticSummary that reaches the caller only after a complete
 * load; on any exception the files are deleted and the exception is rethrown.
 */
#include "oracle/embedded/Register.h"

// A synthetic register of a chosen size, for load tests at a country's scale: herds from a
// few animals to a few thousand, practices, supervision marks, salmonella levels, warnings,
// imported animals with several nationalities and earlier movements (farm to farm, markets,
// slaughter). The same seed gives the same animals, herds and movements.

#include "oracle/embedded/Store.h"
#include "xlib/Errors.h"

#include <QFile>
#include <QSqlError>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace oracle::embedded {

using namespace detail;

namespace {

const char *const firstNames[] = {"Jens", "Anne", "Niels", "Mette", "Søren", "Kirsten", "Lars",
                                  "Hanne", "Peter", "Grethe", "Morten", "Birgit", "Ole", "Inge",
                                  "Henrik", "Lene", "Poul", "Karen", "Anders", "Bodil"};
const char *const lastNames[] = {"Hansen", "Nielsen", "Jensen", "Pedersen", "Andersen",
                                 "Christensen", "Larsen", "Sørensen", "Rasmussen", "Madsen",
                                 "Østergaard", "Kristensen", "Mortensen", "Thomsen", "Bækgaard"};
const char *const streets[] = {"Bakkevej", "Marskvej", "Mosevej", "Engvej", "Skovvej", "Åvej",
                               "Kirkevej", "Hedevej", "Markvej", "Bøgevej", "Lyngvej", "Fjordvej"};
const struct { int postcode; const char *town; int municipality; } towns[] = {
    {8920, "Randers NV", 730}, {6710, "Esbjerg V", 561}, {7500, "Holstebro", 661},
    {7400, "Herning", 657}, {9000, "Aalborg", 851}, {6000, "Kolding", 621},
    {8800, "Viborg", 791}, {6270, "Tønder", 550}, {7100, "Vejle", 630},
    {9800, "Hjørring", 860}, {6800, "Varde", 573}, {4700, "Næstved", 370},
    {5700, "Svendborg", 479}, {7700, "Thisted", 787}, {8600, "Silkeborg", 740}};
// pick gives each entry equal weight, so repeated entries weight the result: SDM fills 4 of 12
// places and comes out about a third of the time.
const char *const breeds[] = {"SDM", "SDM", "SDM", "SDM", "RDM", "Jersey", "Jersey",
                              "Limousine", "Hereford", "Angus", "Charolais", "Krydsning"};
// Each code travels with its name into the nationalities table; an imported animal draws one or
// two of these after its first nationality.
const struct { int code; const char *name; } abroad[] = {
    {276, "Tyskland"}, {752, "Sverige"}, {528, "Nederlandene"}, {250, "Frankrig"},
    {56, "Belgien"}, {40, "Østrig"}, {616, "Polen"}};
// Written in warning slot 1 with kind 1 for about 2% of animals.
const char *const confirmWarnings[] = {
    "Dyret er behandlet med medicin - bekræft at tilbageholdelsestiden er overholdt",
    "Dyret er vaccineret inden for de sidste 21 dage - bekræft",
    "Dyret mangler øremærke i venstre øre - bekræft identiteten"};
// Written in slot 2 with kind 3; an imported animal always gets the first entry, and any other
// animal gets a random one with 2% chance.
const char *const infoWarnings[] = {"Dyret er importeret", "Dyret har været på udstilling",
                                    "Dyret er genmærket"};

// First slaughterhouses, then markets; the numbers above every farm herd.
constexpr int slaughterhouses = 12;
constexpr int markets = 8;
// Trade herds are numbered from here, and farm herd numbers must stay below it, which caps how
// many farm herds one register can hold.
constexpr int firstTradeHerd = 90001;

// Prepares one INSERT on construction and runs it once per call, so each table's statement is
// parsed once for the whole load; a failed prepare or exec throws IoError with the driver's
// message.
class Inserter {
public:
    Inserter(const QSqlDatabase &db, const char *sql) : m_q(db)
    {
        if (!m_q.prepare(QString::fromLatin1(sql)))
            throw xlib::IoError(m_q.lastError().text());
    }
    template <typename... T>
    void operator()(const T &...values)
    {
        // The fold binds the arguments to the positional placeholders in argument order, so the
        // argument count and order must match the question marks of the SQL.
        int i = 0;
        (m_q.bindValue(i++, QVariant(values)), ...);
        if (!m_q.exec())
            throw xlib::IoError(m_q.lastError().text());
    }
private:
    QSqlQuery m_q;
};

// N comes from the array type, so adding entries to a list needs no other change.
template <size_t N, typename T>
const T &pick(std::mt19937_64 &rng, const T (&list)[N])
{
    return list[std::uniform_int_distribution<size_t>(0, N - 1)(rng)];
}

bool chance(std::mt19937_64 &rng, double p)
{
    // A draw in [0, 1) below p: p of 0 is never true and p of 1 always is.
    return std::uniform_real_distribution<double>(0.0, 1.0)(rng) < p;
}

QString utf8(const char *s) { return QString::fromUtf8(s); }

// A farm herd planned before any row is written: its number and how many animals it will hold.
struct FarmHerd {
    int nr = 0;
    int size = 0;
};

} // namespace

QString createSyntheticRegister(const QString &alias, const QString &folder, const AccessConf &conf,
                                qint64 animals, quint64 seed, SyntheticSummary *summary)
{
    // Rejects the count before any file is created.
    if (animals < 1 || animals > 8000000)
        throw xlib::IoError(QStringLiteral("Antal dyr skal være mellem 1 og 8000000"));
    const QString file = createRegister(alias, folder, conf);
    SyntheticSummary sum;
    try {
        Connection conn(file);
        const QSqlDatabase db = conn.db();
        // One bulk load: no other connection uses the new file, so no journal is needed.
        exec(db, QStringLiteral("PRAGMA journal_mode=OFF"));
        exec(db, QStringLiteral("PRAGMA synchronous=OFF"));
        // A negative cache_size is a size in KiB in SQLite, here 64 MiB of page cache.
        exec(db, QStringLiteral("PRAGMA cache_size=-65536"));
        std::mt19937_64 rng(seed);

        // Herd sizes: log-normal, median about 60, from 3 to 4000 animals.
        std::lognormal_distribution<double> herdSize(std::log(60.0), 1.3);
        std::vector<FarmHerd> herds;
        qint64 placed = 0;
        int nextHerd = 10000;
        while (placed < animals) {
            FarmHerd h;
            h.size = int(std::clamp(herdSize(rng), 3.0, 4000.0));
            // Only the last herd can end up below 3, being cut to the animals still unplaced:
            // asking for 1 animal gives one herd of 1.
            h.size = int(std::min<qint64>(h.size, animals - placed));
            // Herd numbers with gaps, as numbers are handed out and given up over the years.
            nextHerd += 1 + int(std::uniform_int_distribution<int>(0, 2)(rng));
            // Starting from 10000 with steps of 1 to 3, the first herd is 10001 to 10003; reaching
            // 90001 would collide with the trade herds and aborts the load.
            if (nextHerd >= firstTradeHerd)
                throw xlib::IoError(QStringLiteral("For mange besætninger til herdnumrene"));
            h.nr = nextHerd;
            herds.push_back(h);
            placed += h.size;
        }
        // One practice per 25 farm herds, at least one: 100 herds give 4 practices numbered 4000
        // to 4003.
        const int practiceCount = std::max(1, int(herds.size() / 25));

        // Runs before the animals, whose movements name these herd numbers.
        inTransaction(db, [&] {
            Inserter practice(db, "INSERT INTO practices (nr, name, address) VALUES (?, ?, ?)");
            for (int p = 0; p < practiceCount; ++p) {
                const auto &t = pick(rng, towns);
                practice(4000 + p, QStringLiteral("Dyrlægerne %1").arg(utf8(pick(rng, lastNames))),
                         QStringLiteral("%1 %2##%3 %4#").arg(utf8(pick(rng, streets)))
                             .arg(1 + rng() % 80).arg(t.postcode).arg(utf8(t.town)));
            }
            sum.practices = practiceCount;

            Inserter herd(db, "INSERT INTO herds (nr, kind, name, address, address2, postcode, town,"
                              " municipality, practice, supervision, salmonella_level, salmonella_text)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
            for (const FarmHerd &h : herds) {
                const auto &t = pick(rng, towns);
                const QString supervision = chance(rng, 0.01) ? QStringLiteral("Offentligt tilsyn")
                                                              : QStringLiteral("");
                int level = 0;
                // About 8% of herds get level 1 to 3, and only those get a level text.
                if (chance(rng, 0.08))
                    level = 1 + int(rng() % 3);
                // About 90% of herds get one of the practices just inserted; the rest get 0.
                const int vet = chance(rng, 0.9) ? 4000 + int(rng() % practiceCount) : 0;
                herd(h.nr, QStringLiteral("FARM"),
                     QStringLiteral("%1 %2").arg(utf8(pick(rng, firstNames)), utf8(pick(rng, lastNames))),
                     QStringLiteral("%1 %2").arg(utf8(pick(rng, streets))).arg(1 + rng() % 120),
                     QStringLiteral(""), t.postcode, utf8(t.town), t.municipality, vet, supervision,
                     level, level ? QStringLiteral("Salmonella niveau %1").arg(level) : QStringLiteral(""));
                sum.supervisedHerds += supervision.isEmpty() ? 0 : 1;
                sum.salmonellaHerds += level ? 1 : 0;
            }
            // Trade herds take the towns in list order and draw nothing from rng.
            for (int i = 0; i < slaughterhouses + markets; ++i) {
                const bool s = i < slaughterhouses;
                const auto &t = towns[i % std::size(towns)];
                // i 0 gives 90001 and slaughterhouses 1..11 give 90003..90013; i 12, the first
                // market, gives 90002, and markets 13..19 give 90014..90020, the numbering the
                // lambdas below rely on.
                herd(firstTradeHerd + (s ? (i == 0 ? 0 : i + 1) : (i == slaughterhouses ? 1 : i + 1)),
                     s ? QStringLiteral("SLAGTERI") : QStringLiteral("MARKED"),
                     s ? QStringLiteral("Slagteri %1").arg(utf8(t.town)) : QStringLiteral("Kvægmarked %1").arg(utf8(t.town)),
                     s ? QStringLiteral("Slagterivej 1") : QStringLiteral("Markedspladsen 2"), QStringLiteral(""),
                     t.postcode, utf8(t.town), t.municipality, 0, QStringLiteral(""), 0, QStringLiteral(""));
            }
            sum.herds = int(herds.size());
        });

        // Slaughterhouses are 90001, 90003..90013; markets 90002, 90014..90020.
        auto slaughterhouseNr = [&] {
            const int i = int(rng() % slaughterhouses);
            // i 0 maps to 90001, i 5 to 90007.
            return firstTradeHerd + (i == 0 ? 0 : i + 1);
        };
        auto marketNr = [&] {
            const int i = int(rng() % markets);
            // i 0 maps to 90002, i 3 to 90016 (90001 + 12 + 3 + 1).
            return firstTradeHerd + (i == 0 ? 1 : slaughterhouses + i + 1);
        };

        const double today = std::floor(xlib::encodeDate(2026, 12, 1));
        // Only market and slaughter movements take a receipt, each one greater than the last.
        int receipt = 100000;
        inTransaction(db, [&] {
            Inserter animal(db, "INSERT INTO animals (nr, birth_date, sex, breed, tag_colour, supervision)"
                                " VALUES (?, ?, ?, ?, ?, ?)");
            Inserter nation(db, "INSERT INTO nationalities (animal, idx, code, name) VALUES (?, ?, ?, ?)");
            Inserter warning(db, "INSERT INTO warnings (animal, slot, kind, text) VALUES (?, ?, ?, ?)");
            Inserter move(db, "INSERT INTO movements (animal, from_herd, to_herd, code, date,"
                              " slaughter_date, receipt, mass, registered, user)"
                              " VALUES (?, ?, ?, ?, ?, ?, ?, 0, ?, 'ADMIN')");
            const QString dk = QStringLiteral("Danmark");
            const QString gul = QStringLiteral("Gul");
            const QString none = QStringLiteral("");
            const QString mark = QStringLiteral("Offentligt tilsyn");
            // Ages in days, exponential with a mean of 500.
            std::exponential_distribution<double> ageDays(1.0 / 500.0);
            for (size_t hi = 0; hi < herds.size(); ++hi) {
                const FarmHerd &h = herds[hi];
                for (int serial = 1; serial <= h.size; ++serial) {
                    // Herd 10002, serial 7 gives 1000200007; a herd holds at most 4000 animals, so
                    // serials never reach the next herd's range.
                    const qint64 nr = qint64(h.nr) * 100000 + serial;
                    // Born at least 30 and at most 4030 days before the reference day.
                    const double born = today - std::floor(std::min(ageDays(rng), 4000.0)) - 30;
                    const bool imported = chance(rng, 0.04);
                    const bool supervised = chance(rng, 0.005);
                    animal(nr, born, 1 + int(rng() % 4), utf8(pick(rng, breeds)), gul,
                           supervised ? mark : none);
                    sum.supervisedAnimals += supervised ? 1 : 0;
                    // Every animal has nationality index 1; imported ones add indexes 2 and 3 as
                    // drawn, which may name the same country twice.
                    nation(nr, 1, 208, dk);
                    if (imported) {
                        const int extra = 1 + int(rng() % 2);
                        for (int k = 0; k < extra; ++k) {
                            const auto &c = pick(rng, abroad);
                            nation(nr, 2 + k, c.code, utf8(c.name));
                        }
                        ++sum.importedAnimals;
                    }
                    if (chance(rng, 0.02)) {
                        warning(nr, 1, 1, utf8(pick(rng, confirmWarnings)));
                        ++sum.warnings;
                    }
                    if (imported || chance(rng, 0.02)) {
                        warning(nr, 2, 3, imported ? utf8(infoWarnings[0]) : utf8(pick(rng, infoWarnings)));
                        ++sum.warnings;
                    }

                    // Birth, then perhaps a sale to another farm (some through a market),
                    // and for some an earlier slaughter.
                    double date = born;
                    int at = h.nr;
                    // The birth movement has from_herd 0, no receipt, and the birth day as both
                    // date and registration.
                    move(nr, 0, at, QStringLiteral("F"), date, 0.0, 0, date);
                    ++sum.movements;
                    // About 35% of animals get one or two sales; a sale is tried only while the
                    // date is more than 2 days before the reference day.
                    const int sales = chance(rng, 0.35) ? 1 + int(rng() % 2) : 0;
                    for (int s = 0; s < sales && date < today - 2; ++s) {
                        // Each sale moves the date 20 to 319 days on, capped at the day before the
                        // reference day, so an animal's movements stay in date order.
                        date = std::min(today - 1, date + 20 + double(rng() % 300));
                        const int to = herds[size_t(rng() % herds.size())].nr;
                        // Drawing the current herd skips that sale, but the date has already moved
                        // on.
                        if (to == at)
                            continue;
                        // A quarter of sales go through a market: an M movement into the market
                        // with a new receipt, then the T movement out of it on the same day.
                        if (chance(rng, 0.25)) {
                            const int m = marketNr();
                            move(nr, at, m, QStringLiteral("M"), date, 0.0, ++receipt, date);
                            at = m;
                            ++sum.movements;
                        }
                        move(nr, at, to, QStringLiteral("T"), date, 0.0, 0, date);
                        at = to;
                        ++sum.movements;
                    }
                    // About 3% end at a slaughterhouse 30 to 429 days after the last movement,
                    // with slaughter_date set and a new receipt.
                    if (chance(rng, 0.03) && date < today - 2) {
                        date = std::min(today - 1, date + 30 + double(rng() % 400));
                        move(nr, at, slaughterhouseNr(), QStringLiteral("S"), date, date, ++receipt, date);
                        ++sum.movements;
                        ++sum.slaughtered;
                    }
                }
            }
        });
        sum.animals = animals;
        // Switches the journal back to WAL once the bulk load is done.
        exec(db, QStringLiteral("PRAGMA journal_mode=WAL"));
        // New receipts must not repeat those of the history.
        if (receipt >= 700000) {
            Connection side(sideFile(file));
            exec(side.db(), QStringLiteral("INSERT OR REPLACE INTO sequences (name, value) VALUES ('receipt', ?)"),
                 {receipt});
        }
    } catch (...) {
        // Deletes the register, its side file and their -wal and -shm files, then rethrows the
        // original exception.
        for (const QString &f : {file, sideFile(file)})
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(f + QLatin1String(suffix));
        throw;
    }
    // Written only after a complete load, and only when the caller passed a summary.
    if (summary)
        *summary = sum;
    return file;
}

} // namespace oracle::embedded
