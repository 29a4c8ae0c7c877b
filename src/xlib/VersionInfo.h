#pragma once
// The program's version record (built in by CMake) and the two texts the about box shows
// above it.
#include <QList>
#include <QString>

namespace xlib {

struct VersionEntry {
    QString key;
    QString value;
};

// Every key of the record in the about box's order; a key without a value has an empty one.
QList<VersionEntry> programVersionInfo();
// The record's FileVersion ("3.0.1.37"); what --version prints.
QString programVersion();

// Set by the main window at creation: the program heading and the code version text.
void setProgramHeading(const QString &heading);
QString programHeading();
void setCodeVersion(const QString &version);
QString codeVersion();

} // namespace xlib
