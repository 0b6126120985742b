#pragma once
// The checks before a packaging run, made on a package record rather than on a form: every finding with its
// severity, the fields it concerns and its text, in the order the checks run. The window shows them as the
// "Data Entry Errors" question and marks the fields; `orvelle check` and `orvelle package` print them.

#include "engine/destination_probe.h"
#include "records/package_record.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

// A field a finding concerns. Package fields are named as the record's columns ("cruise_id", "segment_id",
// "destination_path", "ship", "metadata_author", "sponsors", "funders", "scientists", "datasets",
// "departure_time", "arrival_time", "docs_path", "sea_area", "arrival_port", "departure_port",
// "cruise_title"); a dataset row's fields as "datasets/<row>/<key>" with the row counted from 0 in the stored
// list and <key> the dataset record's key ("type", "instrument", "data_path", "status", "calibration_state",
// ...); the omics fields as "omics/<key>".
struct CheckFinding {
    bool critical = false;
    QStringList fields;
    QString text;
    // The mark the fields get: red for critical, yellow otherwise. A few checks list a finding among the
    // critical ones but mark it as a warning (a calibration report that is no file).
    bool red_mark = false;
};

struct CheckResult {
    QVector<CheckFinding> findings;
    // What the destination drive can hold, as the last check found it (not probed when the destination
    // could not be used).
    DestinationTraits destination;

    QStringList critical_texts() const;
    QStringList warning_texts() const;
    bool has_critical() const;
};

// Runs every check on the record, against the reference lists (`source`: sourceData.sqlite, `local`:
// localData.sqlite) and `today` for the dates. The destination drive is probed with a few test files in it.
CheckResult check_record(const PackageRecord& record, const QSqlDatabase& source, const QSqlDatabase& local,
                         const QDate& today);
