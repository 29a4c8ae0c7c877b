/*
 * Keeps the station's named integer and text values in a single JSON object on disk. Every read
 * loads and parses the whole file; every write loads it, changes one member and writes the full
 * object back through QSaveFile, so the old file is replaced only on commit. Read, parse and write
 * failures come out as SettingsError naming the native path. The base class adds default handling
 * on top of the backend's reads and writes.
 */
#include "station/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <QStandardPaths>
#include <cmath>
#include <limits>

namespace station {

// A value that is missing or not a whole 32-bit number is replaced by def, so the next read finds
// it; a failing write throws SettingsError to the caller.
int SettingsStore::integerOrDefault(const QString &name, int def)
{
    int value = 0;
    if (readInteger(name, value))
        return value;
    writeInteger(name, def);
    return def;
}

int SettingsStore::programRunAs()
{
    int value = 0;
    // Unlike integerOrDefault nothing is written: a stored 2.5 or a string reads as the default 1
    // and stays as it is.
    return readInteger(setting::ProgramRunAs, value) ? value : setting_default::ProgramRunAs;
}

// ------------------------------------------------------------------ JSON file backend

namespace {

QJsonObject loadObject(const QString &path)
{
    QFile file(path);
    // A missing file is an empty store, so reads succeed before anything is saved and the first
    // write creates it.
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw SettingsError(QStringLiteral("Indstillingsfilen %1 kan ikke læses: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    const QByteArray bytes = file.readAll();
    // An empty file is what a crash between create and first write leaves; it holds nothing.
    if (bytes.trimmed().isEmpty())
        return {};
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // A valid array or number is refused just like broken text, so such a file is never treated as
    // an empty store and replaced by the next write.
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        throw SettingsError(
            QStringLiteral("Indstillingsfilen %1 er ikke gyldig JSON (%2); den rettes eller "
                           "fjernes ikke automatisk.")
                .arg(QDir::toNativeSeparators(path),
                     err.error != QJsonParseError::NoError ? err.errorString()
                                                           : QStringLiteral("ikke et objekt")));
    return doc.object();
}

void saveObject(const QString &path, const QJsonObject &object)
{
    const QString folder = QFileInfo(path).absolutePath();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder))
        throw SettingsError(QStringLiteral("Indstillingsmappen %1 kan ikke oprettes")
                                .arg(QDir::toNativeSeparators(folder)));
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw SettingsError(QStringLiteral("Indstillingsfilen %1 kan ikke skrives: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
    // The store holds the wrapped password: owner only.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    file.write(QJsonDocument(object).toJson(QJsonDocument::Indented));
    // The previous file is replaced only when commit succeeds; a failure leaves it as it was.
    if (!file.commit())
        throw SettingsError(QStringLiteral("Indstillingsfilen %1 kan ikke skrives: %2")
                                .arg(QDir::toNativeSeparators(path), file.errorString()));
}

} // namespace

JsonSettingsStore::JsonSettingsStore(const QString &filePath) : m_path(filePath) {}

QString JsonSettingsStore::defaultFilePath()
{
    // Falls back to ~/.config when Qt reports no writable configuration location.
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.config");
    return base + QStringLiteral("/Pelk/Duraravurere.json");
}

bool JsonSettingsStore::readInteger(const QString &name, int &value)
{
    const QJsonValue v = loadObject(m_path).value(name);
    // JSON has a single number type; a string such as "5" is not an integer value and reads as
    // missing.
    if (!v.isDouble())
        return false;
    // Only whole numbers in the 32-bit range are integer values.
    const double d = v.toDouble();
    // 7.0 gives 7, while 7.5 or 3e9 count as missing.
    if (!std::isfinite(d) || d != std::trunc(d) || d < std::numeric_limits<qint32>::min()
        || d > std::numeric_limits<qint32>::max())
        return false;
    value = int(d);
    return true;
}

void JsonSettingsStore::writeInteger(const QString &name, int value)
{
    QJsonObject object = loadObject(m_path);
    object.insert(name, value);
    saveObject(m_path, object);
}

QString JsonSettingsStore::readText(const QString &name)
{
    const QJsonValue v = loadObject(m_path).value(name);
    // A missing name gives empty text, but a number stored under a text name throws instead of
    // reading as empty.
    if (v.isUndefined())
        return QString();
    if (!v.isString())
        throw SettingsError(QStringLiteral("Værdien %1 i indstillingsfilen %2 er ikke en tekst")
                                .arg(name, QDir::toNativeSeparators(m_path)));
    return v.toString();
}

void JsonSettingsStore::writeText(const QString &name, const QString &value)
{
    QJsonObject object = loadObject(m_path);
    object.insert(name, value);
    saveObject(m_path, object);
}

std::unique_ptr<SettingsStore> createSettingsStore()
{
    // Uses defaultFilePath; the caller owns the returned store.
    return std::make_unique<JsonSettingsStore>();
}

} // namespace station
