#pragma once
// A small valid package made with the bag class, as a packaging run lays it out: the top bag "PKG" with a
// document, a file with an accented name and its metadata document, and inside its payload the instrument
// bag "PKG_WCS_SA" with three data files (one accented, one in a sub-directory) and its own metadata
// document. Both bags carry a correct Payload-Oxum, and the title in bag-info.txt runs over two lines.

#include <QString>

// Makes the package in `root` and returns the top bag's directory; empty when it could not be made.
QString make_small_package(const QString& root);

// The nested bag's directory relative to the top bag's.
inline const char* const small_package_nested = "data/PKG_WCS_SA";
