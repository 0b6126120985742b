#pragma once
// What a verification of a package found: each bag with its counts and verdict, each problem with its bag
// and path, and the totals; with the texts that show them (progress, summary) and the report file in its two
// forms, plain text and JSON.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QVector>

enum class ProblemKind {
    declaration,    // bagit.txt missing or not its two lines
    layout,         // the payload directory is missing
    bag_info,       // bag-info.txt missing or a line that is not "Label: value" or its continuation
    manifest,       // a manifest missing, unreadable, or a malformed line
    outside,        // a manifest line naming a path outside its bag
    not_payload,    // a payload manifest line naming something that is not a plain path below data/
    listed_twice,   // one path on several lines
    name_collision, // differs from another listed path or from a file only by case or Unicode normalisation
    directory,      // a manifest line naming a directory
    missing,        // a listed file that is not there
    not_file,       // a listed entry that is a link or a special file
    unreadable,     // a listed file that cannot be read
    checksum,       // a checksum that differs from its line
    unlisted,       // a file that its manifest does not list
    payload_oxum,   // Payload-Oxum malformed or not the payload's size and file count
    metadata,       // the bag's metadata document missing or not JSON
};

// The stable name of a kind, as the JSON report gives it ("checksum", "listed_twice", ...).
QString problem_kind_name(ProblemKind kind);

struct VerifyProblem {
    QString bag;  // the bag's path, beginning with the package directory's name
    QString path; // relative to the bag, as its manifest writes it; empty for the bag as a whole
    ProblemKind kind = ProblemKind::manifest;
    QString message;
    // "<bag>: <path>: <message>", or "<bag>: <message>" without a path.
    QString text() const;
};

enum class BagVerdict { valid, invalid, not_verified };

struct BagResult {
    QString bag;
    qint64 files = 0; // regular files of its payload, nested bags included
    qint64 bytes = 0;
    int problems = 0;
    BagVerdict verdict = BagVerdict::not_verified;
};

struct VerifyProgress {
    qint64 files_done = 0;
    qint64 files_total = 0;
    qint64 bytes_done = 0;
    qint64 bytes_total = 0;
    qint64 elapsed_ms = 0;
};

struct VerifyReport {
    QString package; // the package directory, absolute
    QDateTime started;
    qint64 elapsed_ms = 0;
    int jobs = 0;
    QString error; // set when the package could not be read at all
    bool stopped = false;
    QVector<BagResult> bags; // the top bag first, then its nested bags in walk order
    QVector<VerifyProblem> problems;
    qint64 files = 0; // the top bag's payload: every file of the package's payload
    qint64 bytes = 0;

    bool valid() const { return error.isEmpty() && !stopped && problems.isEmpty(); }
    // 0 valid, 1 problems found (or the run stopped), 2 the package could not be read.
    int exit_status() const;
};

Q_DECLARE_METATYPE(VerifyProblem)
Q_DECLARE_METATYPE(VerifyProgress)
Q_DECLARE_METATYPE(VerifyReport)

QString verdict_name(BagVerdict verdict);

// "1,204 of 3,000 files, 1.2 GB of 4.0 GB, 310 MB/s, 0:09 left".
QString progress_text(const VerifyProgress& progress);
// One sentence: valid, the number of problems, stopped, or why the package could not be read.
QString summary_text(const VerifyReport& report);

QString report_text(const VerifyReport& report);
// The report as one JSON document, in the program's JSON text form.
QByteArray report_json(const VerifyReport& report);
// Writes the report whole, as JSON when the file name ends in ".json" (any case), else as text. False with
// the reason when it cannot be written.
bool write_report(const VerifyReport& report, const QString& file, QString* error);
// True when `file` would lie inside the package directory (a report must never be written into the package).
bool inside_package(const QString& package, const QString& file);
