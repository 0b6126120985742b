#pragma once
// The check of a package's names and sizes against its destination drive, before anything is copied: every
// file the run would copy is listed as the run lists it (documents, the omics tracking sheet, each dataset's
// files with the extension filter and flattening of its instrument, calibration files), and its place in the
// package is compared with what the drive can hold.

#include "engine/destination_probe.h"
#include "engine/packing_plan.h"

#include <QString>
#include <QStringList>

struct DestinationFindings {
    QStringList critical; // the run would lose or refuse files: two files that become one, names the drive
                          // refuses, files larger than the drive holds
    QStringList warnings; // names other systems refuse, which an archive copying the package may meet
};

// `plan` has its directory and bag names (get_dir_names). Lists at most a few files of each kind by name and
// counts the rest.
DestinationFindings check_destination(const PackingPlan& plan, const QString& package_id,
                                      const QString& docs_path, const QString& tracking_path,
                                      const DestinationTraits& traits);
