#pragma once
// Windows-1252 at every byte boundary; a character outside it becomes '?'.
#include <QByteArray>
#include <QString>

namespace xlib {

QByteArray toCp1252(const QString &text);
QString fromCp1252(const QByteArray &bytes);
QString fromCp1252(const char *data, qsizetype size);

} // namespace xlib
