#pragma once
// Host names of peer addresses for the data trace, found without blocking the one thread:
// an address stands for itself until its name has come back from a look-up in the
// background. Names are kept for a while, and only for a bounded number of addresses.
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>

namespace netservice {

class PeerNames {
public:
    // Starts the reverse look-up of `address` and later calls `done` with its name (empty when
    // it has none). A resolver may never call `done`.
    using Done = std::function<void(const QString &name)>;
    using Resolver = std::function<void(const QString &address, Done done)>;

    static constexpr int Capacity = 256;
    static constexpr qint64 LifetimeMs = 10 * 60 * 1000;   // then looked up again

    static PeerNames &instance();

    // The name known for the address, else the address itself; starts a look-up when none is
    // known or running, or when the last one is older than LifetimeMs.
    QString nameOf(const QString &address);

    // Replaces the system's resolver (nullptr brings it back) and forgets every name.
    void setResolver(Resolver resolver);
    int size() const { return int(m_entries.size()); }

private:
    PeerNames();
    void ask(const QString &address);

    struct Entry {
        QString name;         // the address until an answer gives a name
        qint64 askedAt = 0;   // ms on the steady clock
        quint64 used = 0;     // when last asked for, for making room
    };
    QHash<QString, Entry> m_entries;
    quint64 m_uses = 0;
    Resolver m_resolver;
    quint64 m_generation = 0;   // answers to an earlier resolver are dropped
    QObject m_context;          // answers are dropped with it
};

} // namespace netservice
