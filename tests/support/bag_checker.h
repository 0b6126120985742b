#pragma once
// An independent check of a bag on disk, written apart from the bag class: every MD5 is recomputed from the
// file, every manifest line compared, every payload file must be listed exactly once, the tag manifest must
// hold the three tag files with their checksums, and bag-info.txt must have its labels in order.

#include <QString>
#include <QStringList>

// Problems found in the bag (and, when `nested`, in every bag directly inside its data directory); empty when
// the bag is valid. `instrument_line` asks for an "Instrument:" line in bag-info.txt (true), none (false).
QStringList check_bag(const QString& bag_directory, bool nested = true, bool instrument_line = false);

// The MD5 of a file computed by a plain read of the whole file; empty when it cannot be read.
QString plain_md5(const QString& path);

// Every file below a directory, as paths relative to it with forward slashes, sorted.
QStringList list_files(const QString& directory);

// Bag files of a package (the top bag and the bags directly inside its data directory) that a write left
// incomplete: a manifest or tag manifest with a malformed or unfinished line, a bagit.txt other than the
// declaration, a bag-info.txt that does not end with its date line, a metadata document that is not a whole
// JSON object, or a temporary file left beside any of them. Empty files (a bag just made) count as whole.
QStringList half_written_files(const QString& top);
