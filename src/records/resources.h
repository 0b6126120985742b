#pragma once
// Where the delivered files are (database/, style/, help/, icons/), and the program's version.

#include <QString>

// The program's version, as the window title and "orvelle --version" show it.
inline constexpr const char* orvelle_version = "3.3.2";

// The directory that holds database/, style/, help/ and icons/. By default it is the one choose_resource_root
// gives for the executable's directory and the working directory. Tests point it at a temporary copy of the
// delivered files.
QString resource_root();
void set_resource_root(const QString& root);

// The resource root for a program in `executable_dir` started in `working_dir`: the executable's directory
// whenever database/ stands beside it, for all four directories (a missing help/, icons/ or style/ is
// missing, never looked for elsewhere); the working directory only when it does not (a development run).
QString choose_resource_root(const QString& executable_dir, const QString& working_dir);

// The path of a delivered file: resource root, directory, file name. Never checks that the file exists.
QString relative_path(const QString& root, const QString& file_name);
