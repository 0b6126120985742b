#pragma once
// One bag directory of a package (BagIt version 0.97, MD5 only): creates a new bag or opens an existing one,
// keeps the payload manifest in memory, reads and writes the manifest files, writes the tag manifest and
// bag-info.txt, and brings the payload manifest up to date by walking the payload. It builds bags; it does
// not verify or fetch them.

#include "bagger/exceptions.h"
#include "bagger/file_system.h"
#include "bagger/manifest_map.h"

#include <nlohmann/json.hpp>

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <utility>

class BagSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void update(const QString& text);
};

class BagIt {
public:
    // Opens the bag when anything exists at `path`, otherwise creates it (its parent must exist). Throws
    // BagCouldNotBeCreatedError when the bag directory cannot be made. A manifest that cannot be read throws,
    // unless `distrust_bad_manifest` is set: then it reads as empty and `manifest_consistent` is false.
    // `fault` (tests only) is the full disk that every file this bag writes meets.
    // `manifest_scope`, when not empty, keeps in manifest_contents only the lines of an opened bag whose path
    // begins with it (every line is still checked, and consistency still judged on the whole file): a top
    // bag whose run rewrites its manifest needs only its documents' lines.
    explicit BagIt(const QString& path, bool distrust_bad_manifest = false, WriteFault fault = {},
                   const QByteArray& manifest_scope = QByteArray());
    BagIt(const BagIt&) = delete;
    BagIt& operator=(const BagIt&) = delete;

    QString bag;
    QString hash_encoding = QStringLiteral("md5");
    int bag_major_version = 0;
    int bag_minor_version = 97;
    QString tag_file_encoding = QStringLiteral("utf-8");
    QString bag_directory;
    QString data_directory;
    QString bagit_file;
    QString manifest_file;
    QString tag_manifest_file;
    QString baginfo_file;
    ManifestMap manifest_contents;
    ManifestMap tag_manifest_contents;
    BagSignals signals;
    // Tests only: the full disk that every tag file and metadata document this bag writes meets.
    WriteFault write_fault;
    // Modification time (ns) of manifest-md5.txt when the bag was opened; 0 when there was no such file. A
    // payload file whose status changed after it may differ from its line.
    qint64 manifest_time_ns = 0;
    // True when manifest-md5.txt, as opened, is the file the tag manifest certifies: then its lines are as
    // this program wrote them.
    bool manifest_consistent = false;
    // Payload paths found on disk whose content is not known to be right (no trusted manifest line). The
    // update leaves them out of the manifest until they are copied again or released.
    QSet<QString> unverified;

    // Mode "d" reads manifest-md5.txt into manifest_contents, "t" tagmanifest-md5.txt into
    // tag_manifest_contents; a missing file reads as an empty map. Throws std::runtime_error on a malformed
    // line or an unreadable file.
    void read_manifest_to_dict(const QString& mode = QStringLiteral("d"));
    void write_tagmanifest();
    // Writes bag-info.txt from a metadata document; the instrument line only when an instrument is given.
    // Throws std::runtime_error when the document lacks the metadata author or a sponsor.
    void write_baginfo(const nlohmann::ordered_json& metadata, const std::optional<QString>& instrument = {});
    // Throws, as write_baginfo would, when the document lacks the metadata author or a sponsor.
    static void check_baginfo(const nlohmann::ordered_json& metadata);
    // Brings the payload manifest up to date (entries missing from the map, and every log and JSON file, are
    // checksummed from disk), then the tag manifest.
    void update();
    // Checksums these payload files again (paths as the manifest names them) and writes both manifests: for
    // files that changed since the last update, when nothing was added or removed since.
    void refresh(const QStringList& relative_paths);

    // Makes what a killed or interrupted creation left out: the data directory, bagit.txt, and empty
    // manifests and bag-info.txt where they are missing; removes the temporary files of tag files and of
    // the bag's metadata document that a killed run left behind.
    void complete();
    // Entries of the bag directory that no bag holds (anything but its tag files, their half-written
    // ".tmp" forms and the data directory): such a directory is not a bag to complete.
    QStringList foreign_entries() const;
    // Prepares a resume: keeps only the manifest lines that can be trusted (the manifest is consistent with
    // the tag manifest, the line names a regular file inside the payload, and that file's status has not
    // changed since the manifest was written); every other payload file, apart from the bag's own log,
    // metadata document and localData.sqlite, becomes unverified. Never looks outside the bag.
    // With `read_times` false, no file's status is read: every line naming a regular file is kept for now,
    // and settle_lines judges, before any line leaves this object, those the run did not vouch for itself.
    void prepare_resume(bool read_times = true);
    // Judges the lines kept without reading times: a line `vouched` does not name (the run copied, compared
    // or found its file in place by its status) goes when its file is no longer a regular file, and is
    // replaced by an unverified file when the file changed since the manifest was written. Does nothing
    // when no line waits. update() settles what still waits, vouching for nothing.
    // On a drive whose status-change times follow what a program sets (`change_times_vouch` false: FAT,
    // exFAT) a time vouches for nothing: every line waiting is replaced by an unverified file, which the
    // bag's end checksums again.
    void settle_lines(const std::function<bool(const QString&)>& vouched);
    // False on a drive whose status-change times cannot tell a file changed in place: update() then leaves
    // waiting lines for the caller's settle at the bag's end.
    bool change_times_vouch = true;
    bool lines_unsettled() const { return lines_unsettled_; }
    // True when a resume may keep the line of this payload path for a file of this status-change time: the
    // file last changed before the manifest was written (a time equal to the manifest's may be later
    // within the clock's tick).
    bool trusted_line(const QString& relative, qint64 ctime_ns) const;
    // True when the bag's manifest holds a line for this payload path that the rest of the bag agrees with,
    // whenever the line was written: it says what the copy held then, and a copy read again can be checked
    // against it.
    bool listed_line(const QString& relative) const;
    // The string this bag already holds for a payload path (as a manifest entry or an unverified file), or
    // the path itself: a package of many files then keeps each path once.
    QString stored_path(const QString& relative) const;
    // The files a run writes into the bag itself: its log, its metadata document and localData.sqlite.
    bool is_own_file(const QString& relative) const;
    // Checksums the files still unverified from disk into the map, so that the bag lists everything it
    // holds; returns their paths. Their status-change time is to be moved past the manifest's afterwards
    // (mark_untrusted), so that a later resume does not take these lines as proof of anything.
    QStringList release_unverified();
    // Drops every entry of the map that names no regular file inside the payload.
    void drop_missing_entries();
    void mark_untrusted(const QStringList& relative_paths) const;

    void _write_dict_to_manifest(const QString& mode);
    void _append_manifest(const QString& data_dir);
    // Every file below a directory, in walk order, as (full path, path relative to the bag directory).
    std::vector<std::pair<QString, QString>> _dirwalk(const QString& directory) const;
    std::pair<QString, QString> _csumfile(const QString& path) const;

    // Reads a manifest file: one entry per line, the last line of a path wins at the place of its first.
    static ManifestMap read_manifest(const QString& file, int checksum_length);
    // The text of a manifest: one "<checksum>  <path>\n" line per entry. Throws std::runtime_error for a path
    // that a manifest line cannot hold (one with a line feed or carriage return).
    static QByteArray manifest_text(const ManifestMap& map);
    // Appends the lines of `map` to `text`, each path after `prefix`, as manifest_text writes them. Whenever
    // `text` has grown to `piece` bytes or more, `flush(text)` is called (and may empty it). Throws
    // std::runtime_error for a path that a manifest line cannot hold.
    static void append_manifest_lines(QByteArray& text, const ManifestMap& map, const QString& prefix = {},
                                      qsizetype piece = -1,
                                      const std::function<void(QByteArray&)>& flush = {});
    // Throws std::runtime_error when a path cannot stand on a manifest line.
    static void check_manifest_path(const QString& path);
    // "Sonar X (hull mounted)" -> "Sonar X": every stretch from a blank and "(" to the last ")" is removed.
    static QString instrument_label(const QString& instrument);

private:
    void _open_bag(bool distrust_bad_manifest, const QByteArray& manifest_scope);
    // A file's whole content; a missing file reads as empty. False (with the error) when it cannot be read.
    static bool read_whole(const QString& file, QByteArray* content, QString* error = nullptr);
    // The two lines of bagit.txt.
    QByteArray declaration() const;
    // Every regular file of the payload, as a manifest path, with its status-change time (0 without
    // `with_times`: then the walk reads no file's status where the directory listing tells regular files).
    QHash<QString, qint64> payload_files(bool with_times = true) const;
    static ManifestMap parse_manifest(const QByteArray& content, const QString& file, int checksum_length);
    // Reads a manifest file piece by piece, so that a manifest of many lines is never held whole besides its
    // map; `md5` (when given) receives the MD5 of the file's content in hexadecimal. A missing file reads as
    // empty. Throws std::runtime_error on a malformed line or an unreadable file.
    // Lines whose path does not begin with `scope` (when it is not empty) are checked but not entered.
    static ManifestMap read_manifest_file(const QString& file, int checksum_length, QByteArray* md5 = nullptr,
                                          const QByteArray& scope = QByteArray());
    // Enters one line of a manifest (without its line break) into a map, when its path begins with `scope`.
    static void parse_manifest_line(const char* line, int length, int line_number, const QString& file,
                                    int checksum_length, ManifestMap& map, const QByteArray& scope);
    // Enters the complete lines of `pending` (all of it at the end of the file); returns the bytes they took.
    static int parse_lines(const QByteArray& pending, bool at_end, int& line_number, const QString& file,
                           int checksum_length, ManifestMap& map, const QByteArray& scope = QByteArray());
    void _create_bag();
    void set_paths(const QString& directory);
    void note_manifest_time();
    int checksum_length() const;

    // True while lines kept by prepare_resume(false) wait for settle_lines.
    bool lines_unsettled_ = false;
    // MD5 of manifest-md5.txt as this object last wrote or read it, with the file's size and time then, so
    // that the tag manifest need not read it again and an unchanged manifest is not written again.
    QString written_manifest_md5_;
    qint64 written_manifest_size_ = -1;
    qint64 written_manifest_time_ = 0;
};

// Where the path of a manifest line begins: after the checksum (`checksum_length` lowercase hexadecimal
// digits) and its separator (two blanks as written here; one blank or tab from elsewhere). 0 when the line
// has no such form.
int manifest_path_start(const char* line, int size, int checksum_length);
