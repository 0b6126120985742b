#pragma once
// Seeded histories of a small cruise: random edits of the sources, of the dataset rows and of the package
// itself, runs that are stopped, killed or meet copy failures, each followed by the checks that a packaging
// run must pass: a run that ends as a success leaves every bag valid and every payload file equal to its
// source; a run that does not names its cause; and a clean run after the user has removed that cause
// restores the promise. The same seed gives the same steps.

#include "support/packing_fixture.h"

#include <QString>
#include <QStringList>

struct HistoryOptions {
    quint32 seed = 1;
    int steps = 12;
    QString work_dir;   // an empty directory for sources and package
    QString pack_child; // the program that runs a packaging run in a process of its own (killed part-way)
};

struct HistoryOutcome {
    bool ok = true;
    int runs = 0;
    QString report; // on failure: the seed, every step so far and what was wrong
};

// The instrument rows the history's datasets use (for set_instruments).
QList<InstrumentRow> history_instruments();

HistoryOutcome run_history(const HistoryOptions& options);

// Differences between a package and the sources its plan names, derived independently of the copy
// pipeline: every selected source file must be in its place with the same bytes, and nothing else may be in
// the dataset directories, the documents directory or the top bag's data directory.
QStringList compare_with_sources(const QString& top, const PackingPlan& plan, const QString& docs_path,
                                 const QString& local_data_path);
