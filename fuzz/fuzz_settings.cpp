// Settings file reader: no crash; a file that is not a JSON object is refused by every
// operation and left as it was; otherwise every read agrees with the file's values, and a
// write changes only its own value and keeps the file private.
#include "FuzzCommon.h"
#include "station/SettingsStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <cmath>

namespace {

// True only for a JSON number that is whole and fits a 32-bit int; e.g. 3.0 passes, while 3.5 and
// 2147483648 do not. readInteger must accept exactly these.
bool isIntegerValue(const QJsonValue &v)
{
    if (!v.isDouble())
        return false;
    const double d = v.toDouble();
    return std::isfinite(d) && d == std::trunc(d) && d >= -2147483648.0 && d <= 2147483647.0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::setUp();
    // The path is made once per process inside the scratch folder, and every input overwrites the
    // same file.
    static const QString path = [] {
        const QString folder = fuzz::scratchDir() + QStringLiteral("/Pelk");
        fuzz::check(QDir().mkpath(folder));
        return folder + QStringLiteral("/Duraravurere.json");
    }();
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    fuzz::writeFile(path, bytes);
    // The store is made only after the file holds this input's bytes.
    station::JsonSettingsStore store(path);

    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &err);
    // A file of only blanks counts as an empty object, not as broken JSON.
    const bool empty = bytes.trimmed().isEmpty();
    // Any other file that is not a JSON object must make every read and write throw SettingsError
    // and keep its bytes unchanged.
    if (!empty && (err.error != QJsonParseError::NoError || !doc.isObject())) {
        using station::SettingsError;
        int v = 0;
        fuzz::check(fuzz::throws<SettingsError>([&] { store.readInteger(station::setting::Masseoms, v); }));
        fuzz::check(fuzz::throws<SettingsError>([&] { store.readText(station::setting::Username); }));
        fuzz::check(fuzz::throws<SettingsError>([&] { store.writeInteger(station::setting::Masseoms, 1); }));
        fuzz::check(fuzz::throws<SettingsError>([&] { store.writeText(station::setting::Username, QStringLiteral("x")); }));
        fuzz::check(fuzz::throws<SettingsError>([&] { store.integerOrDefault(station::setting::Blodproeve, 1); }));
        fuzz::check(fuzz::readFile(path) == bytes);
        return 0;
    }
    const QJsonObject object = empty ? QJsonObject() : doc.object();

    // The names are the four fixed ones plus up to six of the file's own keys. A name missing from
    // the file is an undefined value: readInteger refuses it, and readText returns empty text for
    // it.
    QStringList names = {station::setting::Username, station::setting::PassWord,
                         station::setting::Masseoms, station::setting::ServerVport};
    const QStringList keys = object.keys();
    names += keys.mid(0, 6);
    for (const QString &name : names) {
        const QJsonValue v = object.value(name);
        int value = 0;
        const bool ok = store.readInteger(name, value);
        // readInteger must succeed exactly when isIntegerValue holds, and then give that number.
        fuzz::check(ok == isIntegerValue(v));
        if (ok)
            fuzz::check(value == int(v.toDouble()));
        QString text;
        // readText throws only for a value that is present and not a string; e.g. 5 throws, while
        // a missing key gives "".
        const bool refused = fuzz::throws<station::SettingsError>([&] { text = store.readText(name); });
        fuzz::check(refused == (!v.isUndefined() && !v.isString()));
        if (!refused)
            fuzz::check(text == v.toString());
    }

    // One write, of an existing or a new value: it reads back, and nothing else changes.
    const QString target = names.at(qsizetype(size % size_t(names.size())));
    QJsonObject expected = object;
    // An odd size writes a text and an even size writes an integer. The target is picked by size
    // modulo the number of names, so it can be a fixed name or one of the file's keys.
    if (size % 2) {
        // The first twelve bytes are read as UTF-8 and may be broken. The store must give back
        // exactly the text it was given.
        const QString text = QString::fromUtf8(bytes.left(12));
        store.writeText(target, text);
        fuzz::check(store.readText(target) == text);
        expected.insert(target, text);
    } else {
        // Multiplying by 2654435761 modulo 2^32 spreads sizes over the whole int range; e.g. size
        // 2 gives 1013904226, and larger sizes give negative values too.
        const int value = int(quint32(size) * 2654435761u);
        store.writeInteger(target, value);
        int back = 0;
        fuzz::check(store.readInteger(target, back) && back == value);
        expected.insert(target, value);
    }
    const QJsonDocument after = QJsonDocument::fromJson(fuzz::readFile(path), &err);
    fuzz::check(err.error == QJsonParseError::NoError && after.isObject());
    // The whole file must equal the old object with only the target set, so no other value may be
    // lost or changed.
    fuzz::check(after.object() == expected);
    // No permission bit other than owner or user read and write may be set.
    fuzz::check((QFile::permissions(path) & ~(QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                              | QFileDevice::ReadUser | QFileDevice::WriteUser))
                == 0);
    return 0;
}
