#pragma once
// A bag for the benchmarks of verification with many problems.

#include <QString>

// Makes a plain bag in `dir` (removed first) whose manifest lists `count` files that are not there: each is
// one "is listed, but missing" problem. False when it cannot be written.
bool missing_files_bag(const QString& dir, int count);
