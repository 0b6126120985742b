#pragma once
// The packing plan: the dataset records of a package grouped by instrument (data type short name and
// instrument short name), each completed with what the reference data says about its instrument and with the
// names of its directory and bag.

#include "bagger/json_text.h"

#include <QSqlDatabase>
#include <QString>

#include <stdexcept>
#include <vector>

// A plan that cannot be packed: a dataset without its instrument in the reference data, or two datasets that
// would share a directory or a bag.
class PlanError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct PlanGroup {
    QString key; // "<type_name>_<short_name>", e.g. "WCS_SA"
    std::vector<ordered_json> datasets;
};

// Groups in the order in which their first dataset occurs, datasets in table order; each group becomes one
// instrument bag.
using PackingPlan = std::vector<PlanGroup>;

// Builds the plan from the dataset records (a JSON array in table order; null or empty entries are left out)
// and the reference-data connection: each record gets short_name, type_name, flatten, extensions and uuid of
// the first INSTRUMENTS row with its instrument name and data type. Throws PlanError naming the dataset when
// no row matches.
PackingPlan get_instruments_dic(const ordered_json& datasets, const QSqlDatabase& source_db);

// Adds dir_name and bag_name to every dataset of the plan. Throws PlanError when two datasets of one bag get
// the same directory, or two groups the same bag, since their files would be mixed or overwritten.
void get_dir_names(PackingPlan& plan, const QString& package_id);

// Throws PlanError when a directory the run copies from (the documents directory, a dataset's data directory
// or a calibration data directory) holds the package directory or lies inside it: the run would copy the
// package into itself, nesting it deeper on every pass.
void check_sources_outside_package(const PackingPlan& plan, const QString& docs_path,
                                   const QString& package_dir);

// Throws PlanError naming every additional-data (calibration) path of the plan that does not exist: each
// would otherwise be retried for minutes at the end of its dataset.
void check_additional_paths(const PackingPlan& plan);

// Throws PlanError when a dataset directory that the plan fills already exists in the package holding
// another dataset (another source directory, data type or instrument), as the bag's metadata document
// records it: dataset rows were removed or reordered since the package was made, and the run would mix two
// datasets in one directory. `package_dir` is the top bag's directory.
void check_existing_bags(const PackingPlan& plan, const QString& package_dir);

// The question text when an instrument has several raw datasets; empty when none has. The instruments are
// listed in the order of their first dataset in `datasets` (records in the order of their rows); the plan's
// form lists them in the plan's order.
QString raw_check_message(const ordered_json& datasets);
QString raw_check_message(const PackingPlan& plan);
