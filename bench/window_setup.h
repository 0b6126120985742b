#pragma once
// Preparing a private copy of the delivered files for the programs that drive the real main window, so that
// they never touch the user's own databases.

#include <QString>
#include <QStringList>

// Copies a directory tree; false when any file could not be copied.
bool copy_tree(const QString& from, const QString& to);

// Runs statements on an SQLite file through a connection of its own; false when any of them fails.
bool execute_sql(const QString& file, const QStringList& statements);

// Copies the built database, style, help and icons directories into `resources` and points the program's
// resource root at it.
bool use_resource_copy(const QString& app_dir, const QString& resources);
