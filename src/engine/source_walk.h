#pragma once
// Walks a source directory for a packaging run: top-down, each directory before its sub-directories, names
// sorted. Unlike a plain directory listing it leaves nothing out silently: links to directories are followed
// (a link back into the chain of directories above it is a loop, reported and not followed), and every entry
// that cannot be packaged (a broken or looping link, a FIFO, socket or device, a name that is not valid
// UTF-8 or holds a backslash, a path too long to open) is reported. A directory that cannot be listed is
// offered to `unlistable`, which decides whether to try again.

#include "bagger/file_system.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

struct SourceWalker {
    // A directory and its files, with the status of each file (links followed).
    std::function<void(const QString& directory, const QString& relative, const QStringList& files,
                       const QVector<FileStat>& status)>
        visit;
    // An entry left out, with the reason; the walk goes on.
    std::function<void(const QString& path, const QString& reason)> problem;
    // A directory that exists but cannot be listed: true to try again, false to leave it out (the caller
    // reports it). Errors that trying again cannot mend (a name too long) go to `problem` instead.
    std::function<bool(const QString& directory, const QString& error)> unlistable;
    // Tests only: a non-empty text makes listing this directory fail with it.
    std::function<QString(const QString& directory)> list_fault;
};

// Walks `top`. A top directory that does not exist yields nothing and no report.
void walk_source(const QString& top, const SourceWalker& walker);

// Counts the files under each directory of the list: names starting with "." are left out, directories are
// walked whatever their names, links to directories are not followed, a path that is no directory adds 0.
int file_count(const QStringList& paths);
// The same files, counted and with their sizes added up.
struct FileTotals {
    int files = 0;
    qint64 bytes = 0;
};
FileTotals file_totals(const QStringList& paths);
