#pragma once
// Which peers may use a service port: addresses and CIDR ranges, IPv4 or IPv6, separated
// by commas, semicolons or blanks. An empty list allows everyone.
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>

namespace netservice {

class AllowList {
public:
    // Raises xlib::Error naming the first entry that is no address or range.
    static AllowList parse(const QString &text);

    bool isEmpty() const { return m_ranges.isEmpty(); }
    bool allows(const QHostAddress &peer) const;
    QString text() const { return m_text; }

private:
    QList<QPair<QHostAddress, int>> m_ranges;
    QString m_text;
};

} // namespace netservice
