#pragma once
// Preparing a private copy of the delivered files for the programs that drive the real main window, so that
// they never touch the user's own databases.

#include "support/reference_seed.h"   // execute_sql
#include "support/resource_sandbox.h" // copy_tree

#include <QString>

// Copies the built database, style, help and icons directories into `resources` and points the program's
// resource root at it.
bool use_resource_copy(const QString& app_dir, const QString& resources);
