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
    // What the run would copy, reckoned against the package already in the destination (when one is given):
    // the files it would take (copy or find in place), the bytes of those not yet in place (same size and
    // modification time), and the bytes the drive must still find room for (with the reference database
    // every bag receives).
    int files = 0;
    qint64 bytes_to_copy = 0;
    qint64 bytes_needed = 0;
    // The space finding, when there is one: critical when the drive is short (`space_short`), a warning
    // when less than 5 % would be left to spare.
    QString space;
    bool space_short = false;
};

// `plan` has its directory and bag names (get_dir_names). Lists at most a few files of each kind by name and
// counts the rest. With `destination` (the directory the package is made in), the files already there are
// reckoned with and what the run still needs is compared with the drive's free space (`traits.free_bytes`)
// in `space`. `local_data_size` is the size of the reference
// database every instrument bag receives a copy of.
DestinationFindings check_destination(const PackingPlan& plan, const QString& package_id,
                                      const QString& docs_path, const QString& tracking_path,
                                      const DestinationTraits& traits, const QString& destination = QString(),
                                      qint64 local_data_size = 0);
