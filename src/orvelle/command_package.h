#pragma once
// The commands that work on the saved package records without a display: "orvelle package PACKAGE_ID",
// "orvelle check PACKAGE_ID" and "orvelle list". Each takes the arguments after its name and returns the
// program's exit status; a QCoreApplication must exist.

#include <QStringList>

int package_command(const QStringList& args);
int check_command(const QStringList& args);
int list_command(const QStringList& args);

// The usage of each command, as "orvelle <command> --help" prints it.
extern const char* const package_usage;
extern const char* const check_usage;
extern const char* const list_usage;
