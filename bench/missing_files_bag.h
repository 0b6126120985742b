#pragma once
// Bags for the benchmarks of verification with many files or many problems.

#include <QString>

// Makes a plain bag in `dir` (removed first) whose manifest lists `count` files that are not there: each is
// one "is listed, but missing" problem. False when it cannot be written.
bool missing_files_bag(const QString& dir, int count);

// A plain, valid bag in `dir` of `count` empty payload files, 1,000 to a directory. Made once: a bag that is
// already there with as many files is kept (making millions of files takes a while). False when it cannot be
// written.
bool empty_files_bag(const QString& dir, int count);
