/*
 * Caches peer host names behind a replaceable resolver. nameOf gives the cached name, or the
 * address itself, and starts a look-up through ask when needed. ask stamps the entry's time and
 * writes the resolver's answer back only if the resolver has not been replaced in the meantime.
 * When the cache is full, the entry least recently asked for is dropped to make room.
 */
#include "netservice/PeerNames.h"

#include <QHostInfo>
#include <algorithm>
#include <chrono>

namespace netservice {

namespace {

PeerNames::Resolver systemResolver(QObject *context)
{
    return [context](const QString &address, PeerNames::Done done) {
        // Runs in Qt's look-up threads; the answer comes back on this thread's loop.
        QHostInfo::lookupHost(address, context, [done](const QHostInfo &info) {
            // A failed look-up gives an empty name, which ask turns back into the address.
            done(info.error() == QHostInfo::NoError ? info.hostName() : QString());
        });
    };
}

qint64 nowMs()
{
    using namespace std::chrono;
    // The steady clock, so a change of the wall clock does not shorten or lengthen LifetimeMs.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

PeerNames &PeerNames::instance()
{
    static PeerNames names;
    return names;
}

PeerNames::PeerNames() : m_resolver(systemResolver(&m_context)) {}

void PeerNames::setResolver(Resolver resolver)
{
    m_resolver = resolver ? std::move(resolver) : systemResolver(&m_context);
    m_entries.clear();
    // The generation bump makes the previous resolver's late answers ignored.
    ++m_generation;
}

QString PeerNames::nameOf(const QString &address)
{
    const auto it = m_entries.find(address);
    if (it != m_entries.end()) {
        // A stale entry still returns its old name while its refresh runs.
        it->used = ++m_uses;
        const QString name = it->name;
        if (nowMs() - it->askedAt >= LifetimeMs)
            ask(address);
        return name;
    }
    // A linear scan over at most Capacity entries finds the smallest used tick.
    if (m_entries.size() >= Capacity) {
        // The address used longest ago makes room.
        const auto oldest = std::min_element(m_entries.begin(), m_entries.end(),
                                             [](const Entry &a, const Entry &b) { return a.used < b.used; });
        m_entries.erase(oldest);
    }
    // A new entry's name is its address; ask sets its time right after.
    m_entries.insert(address, {address, 0, ++m_uses});
    ask(address);
    return address;
}

void PeerNames::ask(const QString &address)
{
    m_entries[address].askedAt = nowMs();
    const quint64 generation = m_generation;
    // The entry is in place first: a resolver may answer before it returns.
    m_resolver(address, [this, address, generation](const QString &name) {
        if (generation != m_generation)
            return;
        const auto it = m_entries.find(address);
        if (it != m_entries.end())
            it->name = name.isEmpty() ? address : name;
    });
}

} // namespace netservice
