#pragma once
// What a verification of a package found: each bag with its counts and verdict, each problem with its bag
// and path, the findings a user can act on, and the totals; with the texts that show them (progress,
// summary) and the report file in its two forms, plain text and JSON.
//
// A run holds only the first problems it found (as many as its settings keep) and the counts: the whole
// list goes to whoever listens to the problems as they are found, which spools them to a temporary file
// (`ProblemSpool`) when a report is to be written. Reports are written as a stream from that file.

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QTemporaryFile>
#include <QVector>

#include <functional>
#include <memory>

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
    not_fetched,    // a listed file that fetch.txt names and that has not been fetched yet
    fetch,          // a fetch.txt line that is malformed or names a path outside the payload
    version,        // the declared version or encoding that cannot be read as declared
    algorithm,      // a manifest of an algorithm that is not known, or one that is not recommended
    unfinished,     // a package whose packaging run did not finish
};

// The stable name of a kind, as the JSON report gives it ("checksum", "listed_twice", ...).
QString problem_kind_name(ProblemKind kind);

struct VerifyProblem {
    QByteArray bag; // the bag's path, beginning with the package directory's name, in the file system's bytes
    QByteArray path; // relative to the bag, in the file system's bytes; empty for the bag as a whole
    ProblemKind kind = ProblemKind::manifest;
    bool warning = false; // a warning does not make its bag invalid
    QString message;
    // "<bag>: <path>: <message>", or "<bag>: <message>" without a path; "warning: " before the message of a
    // warning. Names are printable (see verify::printable): no name can split or forge a line.
    QString text() const;
};

enum class BagVerdict { valid, invalid, not_verified };

struct BagResult {
    QByteArray bag;
    bool orvelle = false; // checked with Orvelle's own rules (the top bag or an instrument bag of a package)
    QString version;      // the declared BagIt version; empty when not read
    qint64 files = 0;     // regular files of its payload, nested bags included
    qint64 bytes = 0;
    qint64 problems = 0;
    qint64 warnings = 0;
    BagVerdict verdict = BagVerdict::not_verified;
};

struct VerifyProgress {
    qint64 files_done = 0;
    qint64 files_total = 0;
    qint64 bytes_done = 0;
    qint64 bytes_total = 0;
    qint64 elapsed_ms = 0;
    qint64 problems = 0; // found so far, warnings not counted
    qint64 warnings = 0;
};

struct VerifyReport {
    QString package; // the package directory, absolute
    QDateTime started;
    qint64 elapsed_ms = 0;
    int jobs = 0;
    QString error; // set when the package could not be read at all
    bool stopped = false;
    bool orvelle = false;    // an Orvelle package (or checked as one)
    bool unfinished = false; // an Orvelle package whose packaging run did not finish: nothing else was read
    QStringList findings;    // what a user can act on, before the problems
    QVector<BagResult> bags; // the top bag first, then its nested bags in walk order
    QVector<VerifyProblem> problems; // the first problems and warnings found (as many as the run keeps)
    qint64 problem_count = 0;        // all problems found, warnings not counted
    qint64 warning_count = 0;
    qint64 files = 0; // the top bag's payload: every file of the package's payload
    qint64 bytes = 0;

    bool valid() const { return error.isEmpty() && !stopped && problem_count == 0; }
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

// Every problem of a run, kept in a temporary file in the order found, so that a report of any length is
// written without holding it.
class ProblemSpool {
public:
    ProblemSpool();
    bool ok() const { return ok_; }
    void add(const VerifyProblem& problem);
    void clear();
    qint64 count() const { return count_; }
    // Calls `visit` with each problem in the order added.
    void read(const std::function<void(const VerifyProblem&)>& visit) const;

private:
    std::unique_ptr<QTemporaryFile> file_;
    qint64 count_ = 0;
    bool ok_ = false;
};

// The report as text or as one JSON document (in the program's JSON text form), with the problems of
// `spool` when given, else those the report kept.
QString report_text(const VerifyReport& report, const ProblemSpool* spool = nullptr);
QByteArray report_json(const VerifyReport& report, const ProblemSpool* spool = nullptr);
// Whether a report can be written to `file`: not a directory, in a directory that exists and takes a new
// file. False with the reason. Checked before a run, so that hours of hashing do not end in a failed write.
bool report_destination_ok(const QString& file, QString* error);
// Writes the report whole, as JSON when the file name ends in ".json" (any case), else as text, streaming
// the problems from `spool` when given. False with the reason when it cannot be written.
bool write_report(const VerifyReport& report, const QString& file, QString* error,
                  const ProblemSpool* spool = nullptr);
// True when `file` would lie inside the package directory (a report must never be written into the package).
bool inside_package(const QString& package, const QString& file);
