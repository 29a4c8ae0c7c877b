#pragma once
// Qt's own texts (file, folder and print dialogs, standard buttons) in Danish on a Danish
// desk. The station's own texts are Danish already and are not translated.
#include <QLocale>
#include <QString>

namespace station {

// Optional text setting: "da" always Danish, "en" never; missing or anything else follows
// the locale.
inline const QString QtLanguageSetting = QStringLiteral("DialogSprog");

bool wantsDanishQtTexts(const QString &setting, const QLocale &locale);

// Installs qtbase_da from Qt's translations folder (or folder, when given) when
// wantsDanishQtTexts() says so and reads the setting from the settings store; false when
// nothing was installed (not wanted, or the translations are not on this machine).
bool installQtTranslations(const QString &folder = QString());

} // namespace station
