/*
 * Decides from a stored setting and the default locale whether Qt's built-in texts should be
 * Danish, and if so loads the qtbase_da catalogue and installs it into the running application.
 */
#include "station/QtTranslations.h"

#include "station/SettingsStore.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace station {

bool wantsDanishQtTexts(const QString &setting, const QLocale &locale)
{
    // Case and surrounding spaces are ignored, so " DA " counts as "da".
    const QString s = setting.trimmed().toLower();
    if (s == QLatin1String("da"))
        return true;
    if (s == QLatin1String("en"))
        return false;
    return locale.language() == QLocale::Danish;
}

bool installQtTranslations(const QString &folder)
{
    QString setting;
    try {
        setting = createSettingsStore()->readText(QtLanguageSetting);
    } catch (const std::exception &) {
        // An unreadable store is reported when the station reads it; the locale decides here.
    }
    if (!wantsDanishQtTexts(setting, QLocale()))
        return false;
    const QString dir = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
    // Parented to the application so an installed translator lives as long as it does; one that
    // fails to load or install is deleted at once.
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral("qtbase_da"), dir) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

} // namespace station
