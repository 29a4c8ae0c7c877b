/*
 * Serves the built-in version record as key and value pairs and keeps the about box's two texts in
 * function-local statics. Those statics start empty, so reading before a setter has run gives an
 * empty text. Setters overwrite the text and getters return it.
 */
#include "xlib/VersionInfo.h"

#include "VersionRecord.h"

namespace xlib {

namespace {
// Created on first use, so the value does not depend on when other files' statics are initialised.
QString &heading()
{
    static QString text;
    return text;
}
QString &code()
{
    static QString text;
    return text;
}
} // namespace

QList<VersionEntry> programVersionInfo()
{
    // Keys are plain ASCII and so read as Latin-1; the record's values are decoded as UTF-8, so
    // non-ASCII text in them is kept.
    auto entry = [](const char *key, const char *value) {
        return VersionEntry{QString::fromLatin1(key), QString::fromUtf8(value)};
    };
    return {
        entry("CompanyName", TYRMO_VI_CompanyName),
        entry("FileDescription", TYRMO_VI_FileDescription),
        entry("FileVersion", TYRMO_VI_FileVersion),
        entry("InternalName", TYRMO_VI_InternalName),
        entry("LegalCopyright", TYRMO_VI_LegalCopyright),
        entry("LegalTradeMarks", TYRMO_VI_LegalTradeMarks),
        entry("OriginalFileName", TYRMO_VI_OriginalFileName),
        entry("ProductName", TYRMO_VI_ProductName),
        entry("ProductVersion", TYRMO_VI_ProductVersion),
        entry("Comments", TYRMO_VI_Comments),
    };
}

QString programVersion() { return QString::fromUtf8(TYRMO_VI_FileVersion); }

void setProgramHeading(const QString &text) { heading() = text; }
QString programHeading() { return heading(); }
void setCodeVersion(const QString &version) { code() = version; }
QString codeVersion() { return code(); }

} // namespace xlib
