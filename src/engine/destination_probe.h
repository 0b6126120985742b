#pragma once
// What a destination drive can hold, found on the drive itself: a few test files in a directory of their own
// show whether it tells names apart by letter case, keeps a trailing dot, tells Unicode normalisation forms
// apart, accepts the characters Windows refuses, and how finely it keeps modification times. The file
// system's type (read from the mounted drive) gives the largest file it holds and whether its status-change
// times can vouch for a copy.

#include <QString>

struct DestinationTraits {
    bool probed = false; // false when the destination could not be probed (see `error`)
    QString error;       // why not
    QString file_system; // the type the drive reports ("ext4", "vfat", "exfat", "fuseblk", ...)

    bool case_insensitive = false;      // "A.raw" and "a.raw" name one file
    bool drops_trailing_dot = false;    // "x.dat." is stored as (or refused in favour of) "x.dat"
    bool unicode_insensitive = false;   // the composed and decomposed forms of a name name one file
    bool refuses_windows_names = false; // a name holding ':' or '?' cannot be made
    qint64 max_file_size = 0;           // the largest file in bytes; 0 when no limit is known
    qint64 time_precision_ns = 1;       // the step in which modification times are kept
    bool trusted_change_time = true;    // status-change times move whenever a file's content changes
    // Times kept as local time without a zone (FAT): a drive mounted with another time-zone offset shows
    // every time shifted by whole quarter hours.
    bool local_times = false;
    qint64 free_bytes = -1; // what the drive has free for the user, as probed; -1 when unknown

    // True when two different names can end as one file on this drive.
    bool folds_names() const { return case_insensitive || drops_trailing_dot || unicode_insensitive; }
};

// Probes `directory` (which must exist) in a sub-directory of its own that is removed again.
DestinationTraits probe_destination(const QString& directory);

// The key under which the drive stores a path relative to the package ("a/B.raw"): two paths with one key
// are one file there.
QString destination_key(const QString& relative, const DestinationTraits& traits);

// "<first> and <second> would be one file on the destination drive, which does not tell their names apart by
// letter case (<where>).": two sources (as shown) whose places in the package (`first_relative`,
// `second_relative`) have one key, with why in words.
QString collision_text(const QString& first, const QString& second, const QString& first_relative,
                       const QString& second_relative, const QString& where, const DestinationTraits& traits);

// What makes a file name unusable on Windows and FAT drives, or an empty text when nothing does: one of the
// characters : ? * " < > | or a control character, a device name (CON, PRN, AUX, NUL, COM1–COM9,
// LPT1–LPT9, with or without an extension), or a trailing dot or blank.
QString windows_name_problem(const QString& name);
