#pragma once
// The checks before a packaging run, made on a package record rather than on a form: every finding with its
// severity, the fields it concerns and its text, in the order the checks run. The window shows them as the
// "Data Entry Errors" question and marks the fields; `orvelle check` and `orvelle package` print them.
//
// A record says what the form that made it says. Where the form shows a stored value in a pull-down whose
// list does not offer it, the record's value is looked up in the reference list that fills that pull-down;
// where the form would show a stored value differently (an empty pull-down value as its first item, a date
// that is no date as today's), the checks read the record as the form would show it.

#include "bagger/json_text.h"
#include "engine/destination_probe.h"
#include "job/field_checks.h"
#include "records/package_record.h"

#include <QDate>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

// A field a finding concerns. Package fields are named as the record's columns ("cruise_id", "segment_id",
// "destination_path", "ship", "metadata_author", "sponsors", "funders", "scientists", "datasets",
// "departure_time", "arrival_time", "docs_path", "sea_area", "arrival_port", "departure_port",
// "cruise_title"); a dataset row's fields as "datasets/<row>/<key>" with the row counted from 0 in the stored
// list and <key> the dataset record's key ("type", "instrument", "data_path", "status", "calibration_state",
// ...); the omics fields as "omics/<key>" ("tracking_path", "omics_poc").
struct CheckResult {
    QVector<CheckFinding> findings;
    // Every field the checks looked at and would mark: a field here that no finding names has no fault, and
    // loses an earlier mark. A field the checks did not look at this time (an optional path left empty, the
    // omics fields when there was no omics sampling, the dates once one of them is at fault) keeps its mark.
    QStringList checked;
    // What the destination drive can hold, as the last check found it (not probed when the destination
    // could not be used).
    DestinationTraits destination;
    // The bytes the run would copy (those of files not yet in place in the package); -1 when the
    // destination was not checked.
    qint64 bytes_to_copy = -1;
    int files_to_take = -1; // the files the run would copy or find in place; -1 as above

    QStringList critical_texts() const;
    QStringList warning_texts() const;
    bool has_critical() const;

    // Adds a finding about `field` (and marks it checked); nothing for an empty optional.
    void add(const std::optional<CheckFinding>& finding, const QString& field);
};

// The kinds of dataset rows, by data type: some data types have fields of their own.
enum class DatasetForm { plain, gravity, magnetics, navigation, bathymetry, sonar, ancillary };
DatasetForm dataset_form(const QString& data_type);

// The fixed choices of a kind's own pull-down under the record key `key` ("correction_model", "datum",
// "calibration_state"); the first is what a new row shows, and what an empty stored value shows.
QStringList dataset_choices(DatasetForm form, const char* key);

// Whether the list of the pull-down under a record key offers a value. The checks on a record look the value
// up in the list the form fills that pull-down from; a form asks the pull-down itself.
using ListedTest = std::function<bool(const QString& key, const QString& value)>;

// The checks of one dataset record whose data type and instrument are chosen, with its fields named
// `prefix` + key. `listed` is asked only about values other than an empty one.
void check_dataset(const ordered_json& dataset, const QString& prefix, const ListedTest& listed,
                   CheckResult& result);

// The checks of the omics record (nothing when there was no omics sampling), fields named `prefix` + key.
void check_omics(const ordered_json& omics, const QString& prefix, const ListedTest& listed,
                 CheckResult& result);

// Runs every check on the record, against the reference lists (`source`: sourceData.sqlite, `local`:
// localData.sqlite) and `today` for the dates. The destination drive is probed with a few test files in it.
// `row_numbers` gives each stored dataset the number its messages call it by ("Dataset row 3"): the form's
// table row, counted from 1, which is not the stored index + 1 where rows without entries come before it;
// without it, the stored index + 1. A reference list that cannot be read is a critical finding.
CheckResult check_record(const PackageRecord& record, const QSqlDatabase& source, const QSqlDatabase& local,
                         const QDate& today, const QVector<int>& row_numbers = {});
