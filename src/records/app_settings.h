#pragma once
// What the program remembers between runs apart from the databases: the main window's place and size and the
// last folder of each kind of chooser. It lives in the platform's usual place for a user's settings (a file
// under ~/.config on Linux, the registry on Windows, a property list on macOS); the databases stay where they
// are.

#include <QSettings>
#include <QString>

#include <memory>

// The program's settings. Each call gives a fresh object over the same store; a value written through one is
// on disk once it is destroyed.
std::unique_ptr<QSettings> app_settings();

// Keeps the settings in an INI file in `directory` instead of the platform's place (tests point it at a
// temporary directory); an empty text restores the platform's place.
void set_settings_location(const QString& directory);

// The last folder used for a kind of chooser ("" when none was used yet), and the remembering of one.
QString last_folder(const QString& kind);
void remember_folder(const QString& kind, const QString& folder);
