/*
 * Opens the settings store and keeps the last folder of each kind of chooser in it. Nothing is
 * cached between calls, so a changed settings_location takes effect at the next app_settings().
 */
#include "records/app_settings.h"

#include <QDir>

namespace {

QString settings_location;

QString folder_key(const QString& kind) {
    // Keys are plain words: a chooser's kind may hold blanks and slashes, which the store would read as
    // groups.
    QString key = kind.simplified();
    for (QChar& c : key)
        if (!c.isLetterOrNumber())
            c = QLatin1Char('_');
    // "Load raw/data" becomes "folders/Load_raw_data"; kinds that differ only in punctuation share
    // one key.
    return QStringLiteral("folders/") + key;
}

} // namespace

std::unique_ptr<QSettings> app_settings() {
    if (!settings_location.isEmpty())
        return std::make_unique<QSettings>(QDir(settings_location).filePath(QStringLiteral("Orvelle.ini")),
                                           QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QStringLiteral("Orvelle"), QStringLiteral("Orvelle"));
}

void set_settings_location(const QString& directory) {
    settings_location = directory;
}

QString last_folder(const QString& kind) {
    return app_settings()->value(folder_key(kind)).toString();
}

void remember_folder(const QString& kind, const QString& folder) {
    // An empty folder leaves the one remembered earlier in place.
    if (kind.isEmpty() || folder.isEmpty())
        return;
    app_settings()->setValue(folder_key(kind), folder);
}
