#pragma once
// A service context for tests of the ports without a station: settings in memory, day logs
// on a disk the test steers.
#include "netservice/ServiceContext.h"
#include "support/DiskFaults.h"
#include "translog/DayLogs.h"

#include <QMap>
#include <QVariant>

class MemorySettings : public netservice::IntSettings {
public:
    // Only true integers count; a text value fails as it does in the store.
    bool readInteger(const QString &name, int &value) override
    {
        const auto it = values.constFind(name);
        if (it == values.constEnd() || it->typeId() != QMetaType::Int)
            return false;
        value = it->toInt();
        return true;
    }
    void writeInteger(const QString &name, int value) override { values[name] = value; }
    QString readText(const QString &name) override { return values.value(name).toString(); }
    QMap<QString, QVariant> values;
};

class TestContext : public netservice::ServiceContext {
public:
    bool logFromToClient() const override { return trace; }
    netservice::IntSettings &settings() override { return store; }
    translog::DayLogs &dayLogs() override { return logs; }
    bool trace = false;
    MemorySettings store;
    DiskFaults disk;
    translog::DayLogs logs{disk.disk()};
};
