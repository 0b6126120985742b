#include "verify/line_reader.h"
#include "verify/package_file.h"
#include "verify/verify_run.h"

#include "bagger/file_system.h"
#include "bagger/md5.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>

#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace verify {

namespace {

// `none` also covers a path whose status cannot be read. `other` covers links, so a link that
// leads to a directory does not count as a directory.
enum class PathKind { none, directory, other };

// What a path of the package is, without following a link.
PathKind path_kind(const QByteArray& full) {
#ifndef _WIN32
    struct stat st {};
    if (::lstat(full.constData(), &st) != 0)
        return PathKind::none;
    return S_ISDIR(st.st_mode) ? PathKind::directory : PathKind::other;
#else
    const QFileInfo info(QFile::decodeName(full));
    // exists() follows links and is false for one whose target is gone; isSymLink() keeps such a
    // link from being taken for a missing path.
    if (!info.exists() && !info.isSymLink())
        return PathKind::none;
    return info.isDir() && !info.isSymLink() ? PathKind::directory : PathKind::other;
#endif
}

// The size of a path of the package, without following a link; 0 when it cannot be read.
qint64 entry_size(const QByteArray& full) {
#ifndef _WIN32
    struct stat st {};
    return ::lstat(full.constData(), &st) == 0 ? static_cast<qint64>(st.st_size) : 0;
#else
    return QFileInfo(QFile::decodeName(full)).size();
#endif
}

// Manifests are checked with MD5 first, the algorithm Orvelle writes, then the others in the order known.
bool manifest_before(const QPair<QByteArray, Algorithm>& a, const QPair<QByteArray, Algorithm>& b) {
    // The enumerators' own order decides, so reordering Algorithm changes which manifest comes
    // first. The first one matters: its pass counts the progress and looks for colliding names.
    return a.second < b.second;
}

QString line_form(Algorithm algorithm) {
    return algorithm == Algorithm::md5 ? QStringLiteral("<md5>  <path>")
                                       : QStringLiteral("<checksum>  <path>");
}

QString listed_twice_text(const QByteArray& manifest) {
    return QStringLiteral("is listed more than once in %1").arg(QString::fromUtf8(manifest));
}

QString collision_text(const QByteArray& first) {
    return QStringLiteral("differs from \"%1\" only by case or Unicode normalisation; the two cannot both "
                          "exist on a case-insensitive or normalising file system")
        .arg(printable(first));
}

QString listed_in(const QByteArray& manifest) {
    // The manifest name is empty when check_bag found no payload manifest at all, so there is no
    // file to name.
    return manifest.isEmpty() ? QStringLiteral("is not listed in a payload manifest")
                              : QStringLiteral("is not listed in %1").arg(QString::fromUtf8(manifest));
}

} // namespace

// Collects the names directly in the bag's directory that are not directories, links included.
// Returns false when the directory cannot be opened, and then leaves `names` as it was.
bool VerifyRun::list_bag(int bag, std::vector<QByteArray>* names) {
    // Asked for an empty name, full_path gives the directory with its separator at the end, which
    // is cut off here.
    const QByteArray dir = full_path(bag, QByteArray()).chopped(1);
#ifndef _WIN32
    if (PackageFile::open_hook() && !PackageFile::open_hook()(QFile::decodeName(dir)))
        return false;
    const int fd = open_untouched(AT_FDCWD, dir.constData(), O_DIRECTORY | O_CLOEXEC);
    // On success the listing owns the descriptor and closedir closes it. On failure the descriptor
    // still belongs to this method, hence the close below.
    DIR* listing = fd < 0 ? nullptr : ::fdopendir(fd);
    if (!listing) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    while (const struct dirent* entry = ::readdir(listing)) {
        struct stat st {};
        // The status is taken relative to the open directory and without following a link. The
        // entries "." and ".." are directories, so this test drops them too.
        if (::fstatat(::dirfd(listing), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode))
            names->emplace_back(entry->d_name);
    }
    ::closedir(listing);
#else
    const QDir listing(QFile::decodeName(dir));
    if (!listing.exists())
        return false;
    for (const QString& name : listing.entryList(QDir::Files | QDir::System | QDir::Hidden))
        names->push_back(QFile::encodeName(name));
#endif
    // check_bag looks names up with binary_search, which needs them sorted.
    std::sort(names->begin(), names->end());
    return true;
}

// Runs the checks of one bag in an order that the later steps rely on: the declaration sets the
// version and encoding, the tag manifests store checksums of nested bags' files, and the payload
// pass finds out whether files are still to be fetched, which decides whether the totals are
// compared. A halt between steps leaves the bag not done.
void VerifyRun::check_bag(int bag) {
    if (!bags_[static_cast<std::size_t>(bag)].reachable)
        return;
    std::vector<QByteArray> names;
    if (!list_bag(bag, &names)) {
        // errno can still be 0 when the open hook refused the directory, since no system call
        // failed; EACCES then gives a message that does not read as success.
        add_problem(bag, QByteArray(), ProblemKind::unreadable,
                    QStringLiteral("the bag's directory cannot be read: %1")
                        .arg(QString::fromLocal8Bit(std::strerror(errno == 0 ? EACCES : errno))));
        // Nothing more of this bag can be looked at, so it counts as finished and not as
        // interrupted.
        bags_[static_cast<std::size_t>(bag)].done = true;
        return;
    }
    const auto has = [&names](const QByteArray& name) {
        return std::binary_search(names.begin(), names.end(), name);
    };
    if (path_kind(full_path(bag, "data")) != PathKind::directory)
        add_problem(bag, "data", ProblemKind::layout, QStringLiteral("the payload directory is missing"));
    // Has to come before the version and the encoding are read from the state: the choice of the
    // information file, percent-decoding and each LineReader depend on them.
    check_declaration(bag);
    BagState& state = bags_[static_cast<std::size_t>(bag)];
    const bool orvelle = state.orvelle;
    const bool v1 = state.major >= 1;
    QByteArray info = baginfo_name;
    // The old name is taken only below version 0.96 and only when the present name is absent. A
    // 0.95 bag may use it, a 0.96 bag may not. With neither file there, `info` keeps the present
    // name, and check_bag_info decides whether that is a problem.
    if (!has(info) && state.major == 0 && state.minor < 96 && has(old_baginfo_name))
        info = old_baginfo_name;
    // The value is kept for the end of the check, and stays null when no Payload-Oxum line was
    // found.
    const QString oxum = check_bag_info(bag, info, orvelle);
    Fetched fetched;
    if (has(fetch_name))
        read_fetch(bag, &fetched);

    QVector<QPair<QByteArray, Algorithm>> payload;
    QVector<QPair<QByteArray, Algorithm>> tags;
    for (const QByteArray& name : names) {
        const bool is_payload = name.startsWith("manifest-") && name.endsWith(".txt");
        const bool is_tag = name.startsWith("tagmanifest-") && name.endsWith(".txt");
        if (!is_payload && !is_tag)
            continue;
        // The prefixes have 9 and 12 characters and ".txt" has 4. "manifest-sha256.txt" has 19, so
        // 19 - 9 - 4 = 6 characters from position 9 give "sha256".
        const int start = is_payload ? 9 : 12;
        const QByteArray algorithm_name = name.mid(start, name.size() - start - 4);
        Algorithm algorithm;
        // A manifest of an unknown algorithm is reported and left out of both lists, so a bag that
        // has no other payload manifest is also reported as having none.
        if (!algorithm_from_name(algorithm_name, &algorithm)) {
            add_problem(bag, name, ProblemKind::algorithm,
                        QStringLiteral("the algorithm \"%1\" is not known: its checksums are not checked")
                            .arg(printable(algorithm_name)),
                        true);
            continue;
        }
        (is_payload ? payload : tags).append(qMakePair(name, algorithm));
    }
    if (orvelle) {
        // An Orvelle bag has its MD5 manifests; when one is missing, that is what its check says.
        if (!has(md5_manifest))
            payload.append(qMakePair(md5_manifest, Algorithm::md5));
        if (!has(md5_tag_manifest))
            tags.append(qMakePair(md5_tag_manifest, Algorithm::md5));
    }
    std::sort(payload.begin(), payload.end(), manifest_before);
    std::sort(tags.begin(), tags.end(), manifest_before);
    if (payload.isEmpty()) {
        add_problem(bag, QByteArray(), ProblemKind::manifest,
                    QStringLiteral("the bag has no payload manifest (manifest-<algorithm>.txt)"));
        // With an empty list, each file the walk found for this bag comes out as unlisted. The
        // algorithm plays no part here, as there are no lines to parse.
        check_listing(bag, QByteArray(), Algorithm::md5, true, {});
    } else if (v1 && std::all_of(payload.begin(), payload.end(), [](const QPair<QByteArray, Algorithm>& m) {
                   // One manifest of another algorithm is enough to keep this quiet: md5 with
                   // sha256 passes, md5 with sha1 does not.
                   return m.second == Algorithm::md5 || m.second == Algorithm::sha1;
               })) {
        add_problem(bag, QByteArray(), ProblemKind::algorithm,
                    QStringLiteral("its payload manifests use only md5 or sha1, which version 1.0 no longer "
                                   "recommends (sha512 or sha256)"),
                    true);
    }
    // The last argument marks the first manifest, so that a file listed in several manifests is
    // counted once in the progress.
    for (int i = 0; i < tags.size() && !halted(); ++i)
        check_tag_manifest(bag, tags[i].first, tags[i].second, i == 0);
    for (int i = 0; i < payload.size() && !halted(); ++i)
        check_payload(bag, payload[i].first, payload[i].second, i == 0, fetched);
    // check_listed sets `incomplete` when a listed file is still to be fetched. The totals then
    // fall short for a known reason, so they are not compared; this is why the test comes after
    // the payload manifests.
    if (!halted() && !oxum.isNull() && !bags_[static_cast<std::size_t>(bag)].incomplete)
        check_oxum(bag, oxum);
    if (!halted() && orvelle)
        check_metadata(bag);
    flush(true);
    if (!halted())
        bags_[static_cast<std::size_t>(bag)].done = true;
}

// Reads bagit.txt into the bag's state. When the file cannot be opened or its version line does
// not match, the version and encoding in the state stay as they were; when just the encoding line
// is wrong, the version is still taken.
void VerifyRun::check_declaration(int bag) {
    BagState& state = bags_[static_cast<std::size_t>(bag)];
    PackageFile file(full_path(bag, bagit_name));
    if (!file.ok()) {
        add_problem(bag, bagit_name, ProblemKind::declaration, file.open_problem());
        return;
    }
    // Two short lines: more than a few kilobytes is not a declaration.
    QByteArray text(4096, '\0');
    qint64 size = 0;
    // A read may give fewer bytes than asked for, so it is repeated until the buffer is full, the
    // file ends or an error comes. Text cut short by an error is then judged by the form check
    // below.
    for (qint64 got; size < text.size() && (got = file.read(text.data() + size, text.size() - size)) > 0;)
        size += got;
    text.truncate(static_cast<int>(size));
    // The mark is reported and then removed, so that the first line can still match and one fault
    // does not hide the version.
    if (text.startsWith("\xef\xbb\xbf")) {
        add_problem(bag, bagit_name, ProblemKind::declaration,
                    QStringLiteral("begins with a byte-order mark, which bagit.txt must not have"));
        text.remove(0, 3);
    }
    // The pair has to be replaced before the single carriage return. The other way round, "\r\n"
    // would become two newlines and put an empty line between the two.
    text.replace("\r\n", "\n");
    text.replace('\r', '\n');
    QList<QByteArray> lines = text.split('\n');
    // A final newline leaves an empty last piece: "a\nb\n" splits into three, and two remain after
    // this. A second newline at the end leaves an empty third line, which is reported.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    static const QRegularExpression version(QStringLiteral("^BagIt-Version: (\\d+)\\.(\\d+)$"));
    static const QRegularExpression encoding(QStringLiteral("^Tag-File-Character-Encoding: (\\S+)$"));
    // value() gives an empty string for a line that is not there, so a short or empty file fails
    // to match and needs no size test first.
    const auto version_match = version.match(QString::fromUtf8(lines.value(0)));
    const auto encoding_match = encoding.match(QString::fromUtf8(lines.value(1)));
    if (lines.size() != 2 || !version_match.hasMatch() || !encoding_match.hasMatch()) {
        add_problem(bag, bagit_name, ProblemKind::declaration,
                    QStringLiteral("is not the two lines \"BagIt-Version: M.N\" and "
                                   "\"Tag-File-Character-Encoding: ENCODING\""));
        if (!version_match.hasMatch())
            return;
    }
    // The version keeps the text as declared, even when the numbers do not follow it: for "2.5"
    // the version stays "2.5" while major and minor become 1 and 0.
    state.version = version_match.captured(1) + QLatin1Char('.') + version_match.captured(2);
    static const QStringList known{"0.93", "0.94", "0.95", "0.96", "0.97", "1.0"};
    if (known.contains(state.version)) {
        // Only the six known versions get here, so the digits fit an int.
        state.major = version_match.captured(1).toInt();
        state.minor = version_match.captured(2).toInt();
    } else {
        state.major = 1;
        state.minor = 0;
        add_problem(
            bag, bagit_name, ProblemKind::version,
            QStringLiteral("declares BagIt version %1, which is not one of 0.93 to 1.0; the bag is read "
                           "as version 1.0")
                .arg(state.version),
            true);
    }
    if (!encoding_match.hasMatch())
        return;
    const QString declared = encoding_match.captured(1);
    state.encoding = tag_encoding(declared.toUtf8());
    if (state.encoding == TagEncoding::unknown) {
        add_problem(
            bag, bagit_name, ProblemKind::version,
            QStringLiteral("declares the encoding %1, which cannot be read; the tag files are read as "
                           "UTF-8")
                .arg(declared));
        // From here on the encoding is one that LineReader is meant to read; `unknown` does not
        // reach the later checks from this method.
        state.encoding = TagEncoding::utf8;
    } else if (state.major >= 1 && state.encoding != TagEncoding::utf8) {
        // The declared encoding is reported but kept, and the tag files are still read in it.
        add_problem(bag, bagit_name, ProblemKind::version,
                    QStringLiteral("declares the encoding %1; version 1.0 asks for UTF-8").arg(declared),
                    true);
    }
}

// Checks the form of the lines of the bag information file and returns the text of the first
// Payload-Oxum, or a null string without one. `required` is set for an Orvelle bag, where a
// missing file is a problem.
QString VerifyRun::check_bag_info(int bag, const QByteArray& file_name, bool required) {
    QString oxum;
    PackageFile file(full_path(bag, file_name));
    if (!file.ok()) {
        // An absent file is accepted when it is not required. One that exists but cannot be opened
        // is reported in both cases.
        if (required || path_kind(full_path(bag, file_name)) != PathKind::none)
            add_problem(bag, file_name, ProblemKind::bag_info, file.open_problem());
        return oxum;
    }
    LineReader reader(file, bags_[static_cast<std::size_t>(bag)].encoding);
    QByteArray line;
    bool labelled = false;
    while (reader.next(line)) {
        QString problem;
        // The problem texts below keep their "%1" until the end of the loop, where the line number
        // is filled in once for them all.
        if (line.isEmpty()) {
            problem = QStringLiteral("line %1 is empty");
        } else if (line[0] == ' ' || line[0] == '\t') {
            if (!labelled)
                problem =
                    QStringLiteral("line %1 continues a value, but no \"Label: value\" line comes before it");
        } else {
            const int colon = line.indexOf(':');
            // A colon at 0 or -1 means an empty label or no colon, and testing it first keeps the
            // look at the character before the colon in range. "Label: value" and a bare "Label:"
            // pass; "Label:value" and "Label : value" do not. The label Payload-Oxum has to match
            // in case as well.
            if (colon <= 0 ||
                (colon + 1 < line.size() && line[colon + 1] != ' ' && line[colon + 1] != '\t') ||
                line[colon - 1] == ' ' || line[colon - 1] == '\t')
                problem = QStringLiteral("line %1 is not a \"Label: value\" line");
            else if (line.left(colon) == "Payload-Oxum" && oxum.isNull())
                oxum = QString::fromUtf8(line.mid(colon + 1)).trimmed();
            // Set for a malformed line too, so that the lines continuing it are not reported on
            // top of it.
            labelled = true;
        }
        if (!problem.isEmpty())
            add_problem(bag, file_name, ProblemKind::bag_info, problem.arg(reader.number()));
    }
    if (reader.failed())
        add_problem(bag, file_name, ProblemKind::bag_info,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    return oxum;
}

// Compares the declared totals with the bytes and files counted for the bag. Three files of 2048
// bytes together need "2048.3"; text of another form is reported as such and not compared.
void VerifyRun::check_oxum(int bag, const QString& oxum) {
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    static const QRegularExpression form(QStringLiteral("^(\\d+)\\.(\\d+)$"));
    const auto match = form.match(oxum);
    const QString actual = QStringLiteral("%1.%2").arg(state.bytes).arg(state.files);
    if (!match.hasMatch())
        add_problem(bag, baginfo_name, ProblemKind::payload_oxum,
                    QStringLiteral("Payload-Oxum \"%1\" is not \"<bytes>.<files>\"").arg(oxum));
    else if (match.captured(1).toLongLong() != state.bytes || match.captured(2).toLongLong() != state.files)
        add_problem(
            bag, baginfo_name, ProblemKind::payload_oxum,
            QStringLiteral("Payload-Oxum is %1, but the payload holds %2 (bytes.files)").arg(oxum, actual));
}

// Collects the keys of the payload paths that fetch.txt names, so that a missing file can be told
// from one not fetched yet. A malformed line or a path outside data/ is reported and adds no key.
void VerifyRun::read_fetch(int bag, Fetched* fetched) {
    PackageFile file(full_path(bag, fetch_name));
    if (!file.ok()) {
        add_problem(bag, fetch_name, ProblemKind::fetch, file.open_problem());
        return;
    }
    const bool v1 = bags_[static_cast<std::size_t>(bag)].major >= 1;
    LineReader reader(file, bags_[static_cast<std::size_t>(bag)].encoding);
    QByteArray line;
    while (reader.next(line)) {
        // "<url> <length> <path>": the url and the length without blanks, the path as the rest of the line.
        int url_end = 0;
        // Traced for "<url> 12 data/a b": url_end is 5, the length runs from 6 to 8, path_start is
        // 9 and the path is "data/a b". Blanks inside the path stay, since nothing after
        // path_start is split.
        while (url_end < line.size() && line[url_end] != ' ' && line[url_end] != '\t')
            ++url_end;
        // A line without a blank has no length and no path. The -1 makes the loops below stop at
        // once and the form check fail.
        if (url_end == line.size())
            url_end = -1;
        int at = url_end;
        while (at >= 0 && at < line.size() && (line[at] == ' ' || line[at] == '\t'))
            ++at;
        int length_end = at;
        while (length_end >= 0 && length_end < line.size() && line[length_end] != ' ' &&
               line[length_end] != '\t')
            ++length_end;
        const QByteArray length = url_end > 0 ? line.mid(at, length_end - at) : QByteArray();
        int path_start = length_end;
        while (path_start >= 0 && path_start < line.size() &&
               (line[path_start] == ' ' || line[path_start] == '\t'))
            ++path_start;
        // The length must be digits or "-", which stands for a length not given. Its value is not
        // used after this.
        bool number = !length.isEmpty();
        for (const char c : length)
            number = number && (c >= '0' && c <= '9');
        // url_end is 0 when the line begins with a blank. path_start does not get past length_end
        // when the line stops after the length.
        if (url_end <= 0 || (!number && length != "-") || path_start <= length_end ||
            path_start >= line.size()) {
            add_problem(bag, fetch_name, ProblemKind::fetch,
                        QStringLiteral("line %1 is not \"<url> <length> <path>\"").arg(reader.number()));
            continue;
        }
        QByteArray path = line.mid(path_start);
        // Removed before the path is classified and turned into a key, so that "./data/a" and
        // "data/a" name the same file.
        while (path.startsWith("./"))
            path.remove(0, 2);
        // line_path decodes manifest paths under the same condition. The two have to agree, or a
        // path would get different keys here and there and not be recognised as to be fetched.
        if (v1)
            path = percent_decoded(path);
        const PathForm where = path_form(path);
        if (where == PathForm::outside)
            add_problem(bag, path, ProblemKind::fetch,
                        QStringLiteral("fetch.txt names a path outside the bag"));
        else if (where == PathForm::not_payload)
            add_problem(bag, path, ProblemKind::fetch,
                        QStringLiteral("fetch.txt names a path outside the payload directory data/"));
        else
            add_fetched(fetched, path_key(package_path(bag, path)));
    }
    if (reader.failed())
        add_problem(bag, fetch_name, ProblemKind::fetch,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    // look_up searches these keys with binary_search, and merge_listing reads them in step with
    // the sorted lines. After a spill the vector is empty and this does nothing.
    std::sort(fetched->keys.begin(), fetched->keys.end());
}

// Keeps the keys in memory up to the budget and in sorted records after it. With a budget of 1000,
// the 1001st key moves them all, itself included.
void VerifyRun::add_fetched(Fetched* fetched, quint64 key) {
    if (!fetched->spilled) {
        fetched->keys.push_back(key);
        if (fetched->keys.size() <= static_cast<std::size_t>(file_records_))
            return;
        // More than the budget: this bag and every later one are checked through sorted records.
        spill_entries();
        fetched->spilled = std::make_unique<Keys>(spill_place(), run_records());
        for (const quint64 item : fetched->keys)
            fetched->spilled->add(item);
        // Swapping with an empty vector gives the memory back, which clear() would not do.
        std::vector<quint64>().swap(fetched->keys);
        return;
    }
    fetched->spilled->add(key);
}

bool VerifyRun::hash_file(const QByteArray& full, Algorithm algorithm, std::vector<char>& buffer,
                          Digest* digest, QString* error, bool count_progress, bool walked) {
    PackageFile file(full, walked);
    if (!file.ok()) {
        *error = file.open_problem();
        return false;
    }
    // MD5, the checksum of almost every bag, goes through the quicker stream of its own.
    Md5 md5;
    std::optional<QCryptographicHash> other;
    if (algorithm != Algorithm::md5)
        other.emplace(qt_algorithm(algorithm));
    qint64 since_progress = 0;
    for (;;) {
        if (halted()) {
            *error = QStringLiteral("stopped");
            return false;
        }
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            *error = QStringLiteral("cannot be read: %1").arg(file.error());
            return false;
        }
        if (got == 0)
            break;
        if (other)
            md5_add(*other, buffer.data(), got);
        else
            md5.add(buffer.data(), got);
        since_progress += got;
        if (count_progress && since_progress >= (8 << 20)) {
            bytes_done_ += since_progress;
            since_progress = 0;
        }
    }
    if (count_progress) {
        bytes_done_ += since_progress;
        ++files_done_;
    }
    *digest = digest_of(other ? other->result() : md5.result());
    return true;
}

// Parses one manifest line into its checksum and path and tells where the path lies; the callers
// decide which places they accept. `report` is false in passes that read a manifest another time,
// so that a bad line is named once.
bool VerifyRun::line_path(int bag, const QByteArray& manifest, Algorithm algorithm, const QByteArray& line,
                          int number, bool report, Digest* digest, QByteArray* path, PathForm* form) {
    if (!parse_manifest_line(line, algorithm, digest, path)) {
        if (report)
            add_problem(bag, manifest, ProblemKind::manifest,
                        QStringLiteral("line %1 is not \"%2\"").arg(number).arg(line_form(algorithm)));
        return false;
    }
    // Decoded before path_form looks at it, so that the path judged is the same one that is later
    // opened and compared.
    if (bags_[static_cast<std::size_t>(bag)].major >= 1)
        *path = percent_decoded(*path);
    *form = path_form(*path);
    return true;
}

// Gives the path of a tag manifest line, or a null array for a line that is not to be checked.
// Callers test isNull() and need no reason, since it is reported here when `report` is set.
QByteArray VerifyRun::tag_line(int bag, const QByteArray& manifest, Algorithm algorithm,
                               const QByteArray& line, int number, bool report, Digest* digest) {
    QByteArray path;
    PathForm form = PathForm::outside;
    if (!line_path(bag, manifest, algorithm, line, number, report, digest, &path, &form))
        return QByteArray();
    if (form == PathForm::outside) {
        if (report)
            add_problem(bag, path, ProblemKind::outside,
                        QStringLiteral("%1 names a path outside the bag").arg(QString::fromUtf8(manifest)));
        return QByteArray();
    }
    // Payload files belong in the payload manifests, and a tag manifest cannot hold its own
    // checksum.
    if (form == PathForm::payload || path == manifest) {
        if (report)
            add_problem(bag, path, ProblemKind::not_payload,
                        QStringLiteral("%1 lists it, but it is not a tag file of the bag")
                            .arg(QString::fromUtf8(manifest)));
        return QByteArray();
    }
    return path;
}

// Checks each listed tag file where it stands, hashing it on the calling thread and not through
// submit. `first` is used for the progress of nested bags alone.
void VerifyRun::check_tag_manifest(int bag, const QByteArray& manifest, Algorithm algorithm, bool first) {
    PackageFile file(full_path(bag, manifest));
    if (!file.ok()) {
        add_problem(bag, manifest, ProblemKind::manifest, file.open_problem());
        return;
    }
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    const bool nested = state.parent >= 0;
    QByteArray line;
    // The paths listed so far, for those listed again; a tag manifest of more lines than the budget (a line
    // has 34 bytes at least) has them found through sorted records first instead.
    QSet<quint64> listed;
    Marks repeated(spill_place(), run_records());
    // Size divided by the shortest line gives at least the true number of lines, so the set in
    // memory cannot outgrow the budget. With a budget of 1000, a manifest of 34000 bytes stays in
    // memory and one of 34034 bytes is sorted.
    const bool sorted = entry_size(full_path(bag, manifest)) / 34 > file_records_;
    if (sorted) {
        // Opened a second time, because `file` has to stay at its beginning for the pass that does
        // the checking.
        PackageFile first_pass(full_path(bag, manifest));
        LineReader reader(first_pass, state.encoding);
        LinesByKey lines(spill_place(), run_records());
        while (!halted() && reader.next(line)) {
            Digest expected;
            const QByteArray path =
                tag_line(bag, manifest, algorithm, line, reader.number(), false, &expected);
            if (!path.isNull())
                lines.add({path_key(path), static_cast<quint32>(reader.number()), 0, {}});
        }
        auto by_key = lines.read();
        LineByKey item{};
        quint64 previous = 0;
        for (bool has = by_key.next(&item), again = false; has; has = by_key.next(&item)) {
            if (again && item.key == previous)
                repeated.add({item.number, second_listing, 0});
            previous = item.key;
            again = true;
        }
    }
    auto repeats = repeated.read();
    Mark repeat{};
    bool has_repeat = repeats.next(&repeat);
    // An Orvelle bag's tag manifest lists its declaration, bag-info.txt and payload manifest.
    const QByteArray named[] = {bagit_name, baginfo_name, md5_manifest};
    // Goes with `named` by index. A name is ticked once a usable line lists it, even if its file
    // turns out to be missing.
    bool listed_named[] = {false, false, false};
    LineReader reader(file, state.encoding);
    std::vector<char> buffer(65536);
    while (!halted() && reader.next(line)) {
        Digest expected;
        const QByteArray path = tag_line(bag, manifest, algorithm, line, reader.number(), true, &expected);
        if (path.isNull())
            continue;
        const quint64 key = path_key(path);
        bool again = false;
        if (sorted) {
            const quint32 number = static_cast<quint32>(reader.number());
            // The marks are read along with the lines, both by rising line number, so one mark at
            // a time is held. Marks up to this line are used up here.
            for (; has_repeat && repeat.number <= number; has_repeat = repeats.next(&repeat))
                again = again || repeat.number == number;
        } else {
            again = listed.contains(key);
            if (!again)
                listed.insert(key);
        }
        // A repeated path is not hashed again, even if this line gives another checksum.
        if (again) {
            add_problem(bag, path, ProblemKind::listed_twice, listed_twice_text(manifest));
            continue;
        }
        for (int i = 0; i < 3; ++i)
            listed_named[i] = listed_named[i] || path == named[i];
        const QByteArray full = full_path(bag, path);
        if (path_kind(full) == PathKind::none) {
            add_problem(bag, path, ProblemKind::missing,
                        QStringLiteral("%1 lists it, but it is missing").arg(QString::fromUtf8(manifest)));
            continue;
        }
        Digest digest;
        QString error;
        const qint64 size = entry_size(full);
        // The texts beginning with "is " say what the path is instead of a regular file; the
        // others say why it could not be read. The problem kind is chosen by that beginning, so
        // rewording those texts changes the kind.
        if (!hash_file(full, algorithm, buffer, &digest, &error, false)) {
            if (!halted())
                add_problem(bag, path,
                            error.startsWith(QLatin1String("is ")) ? ProblemKind::not_file
                                                                   : ProblemKind::unreadable,
                            error);
            continue;
        }
        // The stored checksum lets the check of the outer bag skip hashing the same file again.
        // Progress is counted here and not in hash_file, because tag files of a bag that is not
        // nested are no part of a payload; the first manifest alone counts, so two of them do not
        // count a file twice.
        if (nested) {
            // A nested bag's tag files are payload files of the bag around it.
            stored_fresh(path_key(package_path(bag, path)), algorithm, digest);
            if (first) {
                ++files_done_;
                bytes_done_ += size;
            }
        }
        if (digest != expected)
            add_problem(bag, path, ProblemKind::checksum,
                        QStringLiteral("checksum is %1, %2 says %3")
                            .arg(digest_hex(digest), QString::fromUtf8(manifest), digest_hex(expected)));
    }
    if (reader.failed())
        add_problem(bag, manifest, ProblemKind::manifest,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    // Only a file that exists can be unlisted, so an absent one is not named here.
    if (state.orvelle && manifest == md5_tag_manifest)
        for (int i = 0; i < 3; ++i)
            if (!listed_named[i] && path_kind(full_path(bag, named[i])) != PathKind::none)
                add_problem(bag, named[i], ProblemKind::unlisted,
                            QStringLiteral("is not listed in %1").arg(QString::fromUtf8(manifest)));
}

// The payload counterpart of tag_line: a path inside data/ is returned, and for anything else a
// null array, with the reason reported when `report` is set.
QByteArray VerifyRun::payload_line(int bag, const QByteArray& manifest, Algorithm algorithm,
                                   const QByteArray& line, int number, bool report, Digest* digest) {
    QByteArray path;
    PathForm form = PathForm::outside;
    if (!line_path(bag, manifest, algorithm, line, number, report, digest, &path, &form))
        return QByteArray();
    if (form == PathForm::payload)
        return path;
    if (report && form == PathForm::outside)
        add_problem(bag, path, ProblemKind::outside, QStringLiteral("names a path outside the bag"));
    else if (report)
        add_problem(bag, path, ProblemKind::not_payload,
                    QStringLiteral("is not a plain path inside the payload directory data/"));
    return QByteArray();
}

// Checks a payload manifest in one pass, looking up each path and submitting its hash as the line
// is read, and then compares the whole list with the files found. Once the walked entries have
// been spilled they cannot be searched in memory, so the sorted way takes over.
void VerifyRun::check_payload(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                              const Fetched& fetched) {
    if (spilled_) {
        check_payload_sorted(bag, manifest, algorithm, first, fetched);
        return;
    }
    PackageFile file(full_path(bag, manifest));
    if (!file.ok()) {
        add_problem(bag, manifest, ProblemKind::manifest, file.open_problem());
        // An unreadable manifest lists nothing, so the bag's files are all reported as not listed
        // in it.
        check_listing(bag, manifest, algorithm, first, {});
        return;
    }
    LineReader reader(file, bags_[static_cast<std::size_t>(bag)].encoding);
    QByteArray line;
    // Two keys are kept for a line and not its path. When a fault has to be named, the manifest is
    // read again to find the path.
    std::vector<Listed> listed;
    // A manifest of more lines than the budget: its paths go on to sorted records.
    std::unique_ptr<LinesByKey> by_key;
    std::unique_ptr<LinesByFold> by_fold;
    quint32 ordinal = 0;
    while (!halted() && reader.next(line)) {
        Digest expected;
        const QByteArray path =
            payload_line(bag, manifest, algorithm, line, reader.number(), true, &expected);
        if (path.isNull())
            continue;
        const QByteArray in_package = package_path(bag, path);
        const quint64 key = path_key(in_package);
        const quint64 fold = fold_key(in_package);
        if (!by_key) {
            listed.push_back({key, fold});
            // With a budget of 1000, the 1001st path moves records 0 to 1000 over, and the next
            // line is added as 1001. The numbering therefore runs on without a gap.
            if (listed.size() > static_cast<std::size_t>(file_records_)) {
                by_key = std::make_unique<LinesByKey>(spill_place(), run_records());
                // Folds are gathered for the first manifest alone, so that a pair of colliding
                // names is not reported again for the next algorithm.
                if (first)
                    by_fold = std::make_unique<LinesByFold>(spill_place(), run_records());
                move_listed(listed, *by_key, by_fold.get());
            }
        } else {
            by_key->add({key, ordinal, fold, {}});
            if (by_fold)
                by_fold->add({fold, ordinal, key});
        }
        ++ordinal;
        check_listed(bag, manifest, algorithm, first, path, key,
                     look_up(key, fold, algorithm, expected, fetched), expected);
    }
    if (reader.failed())
        add_problem(bag, manifest, ProblemKind::manifest,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    // The hashes submitted above have to finish first. A halt during the wait ends the check
    // before an incomplete list could be taken for the whole one.
    wait_idle();
    if (halted())
        return;
    if (by_key)
        check_listing_sorted(bag, manifest, algorithm, *by_key, by_fold.get());
    else
        check_listing(bag, manifest, algorithm, first, std::move(listed));
}

// Answers from memory what is known of a listed path, for check_listed to judge. The fetch list
// and the folds are consulted just for a path that the walk did not find.
VerifyRun::Lookup VerifyRun::look_up(quint64 key, quint64 fold, Algorithm algorithm, const Digest& expected,
                                     const Fetched& fetched) const {
    Lookup lookup;
    const Entry* entry = find_entry(key);
    if (!entry) {
        // Both searches need sorted vectors; read_fetch sorts the first at its end.
        lookup.fetched = std::binary_search(fetched.keys.begin(), fetched.keys.end(), key);
        lookup.fold_met = std::binary_search(folds_.begin(), folds_.end(), fold);
        return lookup;
    }
    lookup.found = true;
    lookup.type = entry->type;
    // Only the beginning of a checksum is stored, and it is compared with the same number of
    // expected bytes. Without a stored checksum, or with a different one, stored_same stays as it
    // was and the file gets hashed.
    if (entry->type == regular_file)
        if (const Stored* stored = find_stored(key, algorithm))
            lookup.stored_same =
                std::equal(stored->prefix.begin(), stored->prefix.end(), expected.bytes.begin());
    return lookup;
}

// Turns what is known of one listed path into a problem, a hash job or nothing. Both the in-memory
// and the sorted way end here, so they report alike. The order of the cases matters: a file
// waiting to be fetched is not called missing, and a collision is suggested only after the other
// causes are ruled out.
void VerifyRun::check_listed(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                             const QByteArray& path, quint64 key, const Lookup& lookup,
                             const Digest& expected) {
    if (!lookup.found) {
        if (lookup.fetched) {
            // Tells check_bag to leave the Payload-Oxum alone.
            bags_[static_cast<std::size_t>(bag)].incomplete = true;
            add_problem(bag, path, ProblemKind::not_fetched,
                        QStringLiteral("is listed in fetch.txt, but not fetched yet"));
        } else if (below_unreadable(package_path(bag, path))) {
            // The directory that could not be read is the problem, reported once.
        } else if (path_kind(full_path(bag, path)) == PathKind::directory) {
            // The walk's entries are files and the like, so a directory is not found among them;
            // that is why the disk was asked.
            add_problem(bag, path, ProblemKind::directory, QStringLiteral("names a directory, not a file"));
        } else if (lookup.fold_met) {
            // For example the manifest lists "data/A.txt" and the payload holds "data/a.txt".
            add_problem(bag, path, ProblemKind::name_collision,
                        QStringLiteral("is missing; the payload holds a file whose name differs from it only "
                                       "by case or Unicode normalisation"));
        } else {
            add_problem(bag, path, ProblemKind::missing, QStringLiteral("is listed, but missing"));
        }
        return;
    }
    if (lookup.type != regular_file) {
        add_problem(bag, path, ProblemKind::not_file,
                    lookup.type == link ? QStringLiteral("is a symbolic link, which is not followed")
                                        : QStringLiteral("is not a regular file"));
        return;
    }
    // A nested bag's hashing found the same checksum; when it differs, the file is hashed again below for the
    // whole checksum the problem names.
    if (lookup.stored_same)
        return;
    // The job holds its own copies of what it needs, since it may run after this call has
    // returned. Its progress counts for the first manifest only, so a file hashed with two
    // algorithms counts once.
    Job job;
    job.full = full_path(bag, path);
    job.path = path;
    job.manifest = manifest;
    job.bag = bag;
    job.key = key;
    job.algorithm = algorithm;
    job.count_progress = first;
    job.expected = expected;
    submit(std::move(job));
}

// Compares the whole list with the walked files: paths listed twice, files not listed and, for the
// first manifest, names that collide. It works on keys alone and reads the names afterwards, only
// if there is something to report.
void VerifyRun::check_listing(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                              std::vector<Listed> listed) {
    if (spilled_) {
        LinesByKey by_key(spill_place(), run_records());
        std::unique_ptr<LinesByFold> by_fold;
        if (first)
            by_fold = std::make_unique<LinesByFold>(spill_place(), run_records());
        move_listed(listed, by_key, by_fold.get());
        check_listing_sorted(bag, manifest, algorithm, by_key, by_fold.get());
        return;
    }
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    std::vector<quint64> twice;
    // Sorting has put equal keys side by side, and the look at back() keeps each once: 5, 5, 5, 8
    // gives just 5. The result is sorted as well, as name_listing_faults needs.
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i].key == listed[i - 1].key && (twice.empty() || twice.back() != listed[i].key))
            twice.push_back(listed[i].key);
    std::vector<quint64> unlisted;
    // The bag's own entries are the range from entry_begin up to, but not including, entry_end.
    for (std::size_t i = state.entry_begin; i < state.entry_end; ++i)
        if (!std::binary_search(listed.begin(), listed.end(), Listed{entries_[i].key, 0},
                                [](const Listed& a, const Listed& b) { return a.key < b.key; }))
            unlisted.push_back(entries_[i].key);
    std::vector<quint64> collisions;
    if (first) {
        // Repeats of one path share its fold and would look like a collision. With one line left
        // for each key, neighbours of equal fold are truly different paths.
        listed.erase(std::unique(listed.begin(), listed.end(),
                                 [](const Listed& a, const Listed& b) { return a.key == b.key; }),
                     listed.end());
        std::sort(listed.begin(), listed.end(),
                  [](const Listed& a, const Listed& b) { return a.fold < b.fold; });
        for (std::size_t i = 1; i < listed.size(); ++i)
            if (listed[i].fold == listed[i - 1].fold &&
                (collisions.empty() || collisions.back() != listed[i].fold))
                collisions.push_back(listed[i].fold);
    }
    // Frees the list before the manifest or the payload is read again.
    std::vector<Listed>().swap(listed);
    std::sort(collisions.begin(), collisions.end());
    if (!twice.empty() || !collisions.empty())
        name_listing_faults(bag, manifest, algorithm, twice, collisions);
    if (!unlisted.empty()) {
        std::sort(unlisted.begin(), unlisted.end());
        name_unlisted(bag, manifest, unlisted);
    }
}

// Reads the manifest again to turn keys back into paths. Both vectors must be sorted. Bad lines
// are skipped without a word, having been reported in the first pass.
void VerifyRun::name_listing_faults(int bag, const QByteArray& manifest, Algorithm algorithm,
                                    const std::vector<quint64>& twice,
                                    const std::vector<quint64>& collisions) {
    PackageFile file(full_path(bag, manifest));
    if (!file.ok())
        return;
    LineReader reader(file, bags_[static_cast<std::size_t>(bag)].encoding);
    QByteArray line;
    QHash<quint64, int> seen;
    QHash<quint64, QPair<quint64, QByteArray>> first_of_fold;
    while (!halted() && reader.next(line)) {
        Digest digest;
        const QByteArray path = payload_line(bag, manifest, algorithm, line, reader.number(), false, &digest);
        if (path.isNull())
            continue;
        const QByteArray in_package = package_path(bag, path);
        const quint64 key = path_key(in_package);
        // The count reaches 2 once, so a path listed five times is reported once. Keys that are
        // not repeated are not counted, which keeps `seen` small.
        if (std::binary_search(twice.begin(), twice.end(), key) && ++seen[key] == 2)
            add_problem(bag, path, ProblemKind::listed_twice, listed_twice_text(manifest));
        const quint64 fold = fold_key(in_package);
        if (!std::binary_search(collisions.begin(), collisions.end(), fold))
            continue;
        // The first path of a fold is remembered and later ones are reported against it. For
        // "data/A", "data/a", "data/A" the second is reported and the third is not, as its key
        // equals the first one's.
        const auto first = first_of_fold.constFind(fold);
        if (first == first_of_fold.constEnd())
            first_of_fold.insert(fold, qMakePair(key, path));
        else if (first->first != key)
            add_problem(bag, path, ProblemKind::name_collision, collision_text(first->second));
    }
}

// Walks the payload again, because the keys do not hold the names. `unlisted` must be sorted, and
// the prefix with the relative path has to give the same text the entries' keys were made from, or
// nothing would match.
void VerifyRun::name_unlisted(int bag, const QByteArray& manifest, std::vector<quint64>& unlisted) {
    const QByteArray prefix = bags_[static_cast<std::size_t>(bag)].data_prefix;
    list_files_below(full_path(bag, "data"), [&](const QByteArray& relative) {
        if (std::binary_search(unlisted.begin(), unlisted.end(), path_key(prefix + relative)))
            add_problem(bag, "data/" + relative, ProblemKind::unlisted, listed_in(manifest));
    });
}

// Numbers the records by their place in the list, which equals the ordinal check_payload gives its
// lines. The caller's vector is left empty and its memory freed.
void VerifyRun::move_listed(std::vector<Listed>& listed, LinesByKey& by_key, LinesByFold* by_fold) {
    for (quint32 i = 0; i < listed.size(); ++i) {
        by_key.add({listed[i].key, i, listed[i].fold, {}});
        if (by_fold)
            by_fold->add({listed[i].fold, i, listed[i].key});
    }
    std::vector<Listed>().swap(listed);
}

// Goes through the usable lines of a payload manifest and hands each to `each` with its checksum,
// its ordinal and the marks recorded for it. `each` returns false to stop early. The result is
// false only when the manifest cannot be opened; a read error or a halt still gives true. `marked`
// may be null.
template <class Each>
bool VerifyRun::payload_lines(int bag, const QByteArray& manifest, Algorithm algorithm, bool report_open,
                              bool report, Marks* marked, Each&& each) {
    PackageFile file(full_path(bag, manifest));
    if (!file.ok()) {
        if (report_open)
            add_problem(bag, manifest, ProblemKind::manifest, file.open_problem());
        return false;
    }
    LineReader reader(file, bags_[static_cast<std::size_t>(bag)].encoding);
    // An empty set of marks takes the place of a null `marked`, so the loop below needs no second
    // form.
    SortedRecords<Mark, LineFirst> none(spill_place(), 1);
    auto marks = (marked ? *marked : none).read();
    Mark mark{};
    bool has_mark = marks.next(&mark);
    std::vector<Mark> here;
    QByteArray line;
    // Lines are numbered by the paths they give (`ordinal`), the same in every pass.
    for (quint32 ordinal = 0; !halted() && reader.next(line);) {
        Digest expected;
        const QByteArray path =
            payload_line(bag, manifest, algorithm, line, reader.number(), report, &expected);
        if (path.isNull())
            continue;
        here.clear();
        // Marks come by rising ordinal and a line can have several, such as missing together with
        // to be fetched. Those up to this line are used up.
        for (; has_mark && mark.number <= ordinal; has_mark = marks.next(&mark))
            if (mark.number == ordinal)
                here.push_back(mark);
        // Lines without a usable path do not count: of three lines with the second malformed, the
        // others are 0 and 1. Marks made in one pass fit the next because of this.
        if (!each(path, expected, ordinal++, here))
            break;
    }
    if (report && reader.failed())
        add_problem(bag, manifest, ProblemKind::manifest,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    return true;
}

// Reads the manifest twice. The first pass turns its lines into sorted records, merge_listing
// works out an outcome for each, and the second pass goes through them in the manifest's order and
// checks each file. Memory then does not grow with the number of lines.
void VerifyRun::check_payload_sorted(int bag, const QByteArray& manifest, Algorithm algorithm, bool first,
                                     const Fetched& fetched) {
    LinesByKey lines(spill_place(), run_records());
    std::unique_ptr<LinesByFold> folds;
    if (first)
        folds = std::make_unique<LinesByFold>(spill_place(), run_records());
    // A failure to open is reported here, but bad lines are left to the second pass, which would
    // otherwise repeat them.
    const bool opened = payload_lines(
        bag, manifest, algorithm, true, false, nullptr,
        [&](const QByteArray& path, const Digest& expected, quint32 ordinal, const std::vector<Mark>&) {
            const QByteArray in_package = package_path(bag, path);
            LineByKey record{path_key(in_package), ordinal, fold_key(in_package), {}};
            // 16 bytes are the whole of an MD5 checksum and the first half of a SHA-256 one. They
            // are compared with the stored beginning in merge_listing.
            std::copy(expected.bytes.begin(), expected.bytes.begin() + 16, record.prefix.begin());
            lines.add(record);
            if (folds)
                folds->add({record.fold, record.number, record.key});
            return true;
        });
    // `lines` is empty here, so the bag's entries all come out as unlisted.
    if (!opened) {
        check_listing_sorted(bag, manifest, algorithm, lines, folds.get());
        return;
    }
    Marks outcomes(spill_place(), run_records());
    Marks faults(spill_place(), run_records());
    UnlistedEntries unlisted(spill_place(), run_records());
    if (!halted())
        merge_listing(bag, algorithm, lines, folds.get(), &outcomes, &fetched, faults, unlisted);
    if (halted())
        return;
    // In the manifest's order, each line as its outcome says: its file is hashed unless it has none.
    payload_lines(
        bag, manifest, algorithm, true, true, &outcomes,
        [&](const QByteArray& path, const Digest& expected, quint32, const std::vector<Mark>& marks) {
            // Starts as a regular file that was found. merge_listing leaves no mark for that case,
            // so an unmarked line goes on to be hashed, and the marks below change the rest.
            Lookup lookup;
            lookup.found = true;
            lookup.type = regular_file;
            for (const Mark& mark : marks) {
                lookup.found = lookup.found && mark.what != missing_entry;
                lookup.fetched = lookup.fetched || mark.what == fetched_entry;
                lookup.fold_met = lookup.fold_met || mark.what == fold_met;
                if (mark.what == link_entry || mark.what == other_entry)
                    lookup.type = mark.what == link_entry ? link : other;
                lookup.stored_same = lookup.stored_same || mark.what == stored_same;
            }
            check_listed(bag, manifest, algorithm, first, path, path_key(package_path(bag, path)), lookup,
                         expected);
            return true;
        });
    wait_idle();
    if (halted())
        return;
    name_listing_faults_sorted(bag, manifest, algorithm, faults);
    name_unlisted_sorted(bag, manifest, unlisted);
}

// Reads several streams sorted by key side by side, so that one record of each is enough to
// compare them. It fills `faults` and `unlisted`, and `outcomes` if given; without `outcomes` the
// files themselves are not judged.
void VerifyRun::merge_listing(int bag, Algorithm algorithm, LinesByKey& lines, LinesByFold* folds,
                              Marks* outcomes, const Fetched* fetched, Marks& faults,
                              UnlistedEntries& unlisted) {
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    // The bag's walked entries, by key.
    SortedRecords<Held, KeyFirst> held(spill_place(), run_records());
    if (spilled_) {
        RecordStream<Walked> stream = walked_->read(state.entry_begin, state.entry_end);
        // The index is the entry's place in the walk, by which name_unlisted_sorted later takes
        // the unlisted ones in order.
        quint64 index = state.entry_begin;
        for (Walked walked{}; stream.next(&walked); ++index)
            held.add({walked.key, index, walked.type});
    } else {
        for (quint64 index = state.entry_begin; index < state.entry_end; ++index)
            held.add({entries_[index].key, index, entries_[index].type});
    }
    // The checksums the nested bags' hashing found, read along with the lines in the same order.
    const bool with_stored = outcomes && state.holds_bags && spilled_;
    SortedRecords<Stored, StoredFirst> no_stored(spill_place(), 1);
    auto stored = (with_stored ? *spilled_stored_ : no_stored).read();
    Stored item{};
    bool has_stored = stored.next(&item);
    SortedRecords<MissingFold, FoldFirst> missing(spill_place(), run_records());
    // The paths fetch.txt names, read along with the lines too.
    Keys no_keys(spill_place(), 1);
    auto fetched_spilled = (fetched && fetched->spilled ? *fetched->spilled : no_keys).read();
    std::size_t fetched_at = 0;
    quint64 fetched_key = 0;
    // Gives the next key from the vector or from the spilled records, whichever holds them, and
    // false at the end or when there is no fetch list.
    const auto next_fetched = [&] {
        if (fetched && !fetched->spilled && fetched_at < fetched->keys.size()) {
            fetched_key = fetched->keys[fetched_at++];
            return true;
        }
        return fetched_spilled.next(&fetched_key);
    };
    bool has_fetched = next_fetched();

    auto entries = held.read();
    auto listed = lines.read();
    Held entry{};
    bool has_entry = entries.next(&entry);
    LineByKey line{};
    bool has_line = listed.next(&line);
    const auto pass_entry = [&] {
        unlisted.add({entry.index, entry.key});
        has_entry = entries.next(&entry);
    };
    while (has_line && !halted()) {
        const quint64 key = line.key;
        while (has_entry && entry.key < key)
            pass_entry();
        const bool found = has_entry && entry.key == key;
        // Taken before the entries move on, as the next step overwrites `entry`. The value for a
        // path not found is not used.
        const quint8 type = found ? entry.type : static_cast<quint8>(other);
        while (has_entry && entry.key == key)
            has_entry = entries.next(&entry);
        // Stored checksums come by key and then by algorithm, so those of a smaller algorithm for
        // the same key are passed over too.
        while (has_stored && (item.key < key || (item.key == key && item.algorithm < algorithm)))
            has_stored = stored.next(&item);
        const bool stored_here = has_stored && item.key == key && item.algorithm == algorithm;
        while (has_fetched && fetched_key < key)
            has_fetched = next_fetched();
        const bool fetched_here = has_fetched && fetched_key == key;
        for (int seen = 0; has_line && line.key == key; ++seen, has_line = listed.next(&line)) {
            if (seen == 1)
                faults.add({line.number, second_listing, 0});
            if (!outcomes)
                continue;
            if (!found) {
                outcomes->add({line.number, missing_entry, 0});
                if (fetched_here)
                    outcomes->add({line.number, fetched_entry, 0});
                // The fold needs another order than the key, so missing paths are set aside and
                // compared in a pass of their own below.
                missing.add({line.fold, line.number});
            } else if (type != regular_file) {
                outcomes->add({line.number, type == link ? link_entry : other_entry, 0});
            } else if (stored_here && item.prefix == line.prefix) {
                outcomes->add({line.number, stored_same, 0});
            }
        }
    }
    // Entries beyond the last listed key have no line either.
    while (has_entry && !halted())
        pass_entry();

    // Missing paths that differ from a walked one only by case or normalisation.
    if (outcomes && !missing.empty()) {
        auto paths = missing.read();
        MissingFold path{};
        bool has_path = paths.next(&path);
        if (spilled_) {
            auto walked = spilled_folds_->read();
            quint64 fold = 0;
            bool has_fold = walked.next(&fold);
            // Both streams come by fold. A walked fold that matches is not passed, so several
            // missing paths with the same fold can all meet it.
            for (; has_path; has_path = paths.next(&path)) {
                while (has_fold && fold < path.fold)
                    has_fold = walked.next(&fold);
                if (has_fold && fold == path.fold)
                    outcomes->add({path.number, fold_met, 0});
            }
        } else {
            for (; has_path; has_path = paths.next(&path))
                if (std::binary_search(folds_.begin(), folds_.end(), path.fold))
                    outcomes->add({path.number, fold_met, 0});
        }
    }

    // Listed paths that only case or normalisation tell apart: the first line of each, and the later lines
    // of another path.
    if (folds) {
        auto by_fold = folds->read();
        LineByFold path{};
        bool has_path = by_fold.next(&path);
        while (has_path && !halted()) {
            // A copy, because `path` is overwritten as the loop reads on.
            const LineByFold head = path;
            quint32 later = 0;
            // Traced for "data/A", "data/a", "data/A" with ordinals 0, 4 and 6: 4 is marked as
            // colliding with 0, 6 is skipped because its key is the head's, and 0 is marked as the
            // first with one later line.
            while ((has_path = by_fold.next(&path)) && path.fold == head.fold)
                if (path.key != head.key) {
                    faults.add({path.number, fold_collides, head.number});
                    ++later;
                }
            if (later > 0)
                faults.add({head.number, first_of_fold, later});
        }
    }
}

// Compares a sorted list with the walked entries and names the faults, without judging the files.
// It serves where the files have been checked already or the manifest gave no lines.
void VerifyRun::check_listing_sorted(int bag, const QByteArray& manifest, Algorithm algorithm,
                                     LinesByKey& lines, LinesByFold* folds) {
    Marks faults(spill_place(), run_records());
    UnlistedEntries unlisted(spill_place(), run_records());
    merge_listing(bag, algorithm, lines, folds, nullptr, nullptr, faults, unlisted);
    if (halted())
        return;
    name_listing_faults_sorted(bag, manifest, algorithm, faults);
    name_unlisted_sorted(bag, manifest, unlisted);
}

// Names repeats and collisions in a single further reading of the manifest, guided by the marks.
// Without marks the manifest is not read.
void VerifyRun::name_listing_faults_sorted(int bag, const QByteArray& manifest, Algorithm algorithm,
                                           Marks& faults) {
    if (faults.empty() || halted())
        return;
    // The first paths of names that collide, by their line, with the number of later lines still to come.
    std::map<quint32, std::pair<QByteArray, quint32>> firsts;
    payload_lines(
        bag, manifest, algorithm, false, false, &faults,
        [&](const QByteArray& path, const Digest&, quint32 ordinal, const std::vector<Mark>& marks) {
            for (const Mark& mark : marks) {
                if (mark.what == second_listing) {
                    add_problem(bag, path, ProblemKind::listed_twice, listed_twice_text(manifest));
                } else if (mark.what == first_of_fold) {
                    firsts[ordinal] = {path, mark.other};
                } else if (mark.what == fold_collides) {
                    const auto first = firsts.find(mark.other);
                    if (first == firsts.end())
                        continue;
                    add_problem(bag, path, ProblemKind::name_collision, collision_text(first->second.first));
                    // Once the last later line has been named, the first path is dropped, so the
                    // map holds only the pairs still open.
                    if (--first->second.second == 0)
                        firsts.erase(first);
                }
            }
            return true;
        });
}

// Names unlisted files in groups that fit the budget: 2500 of them with a budget of 1000 take
// three walks of the payload.
void VerifyRun::name_unlisted_sorted(int bag, const QByteArray& manifest, UnlistedEntries& unlisted) {
    // A walk of the payload for every budget's worth of them, in walk order: each walk names those it holds.
    auto entries = unlisted.read();
    Unlisted entry{};
    bool has_entry = entries.next(&entry);
    std::vector<quint64> keys;
    while (has_entry && !halted()) {
        keys.clear();
        // Takes at least one key even if the budget is 0; otherwise the outer loop would go round
        // without end.
        for (; has_entry && keys.size() < static_cast<std::size_t>(std::max<qint64>(1, file_records_));
             has_entry = entries.next(&entry))
            keys.push_back(entry.key);
        // The stream comes in walk order, but name_unlisted searches by key.
        std::sort(keys.begin(), keys.end());
        name_unlisted(bag, manifest, keys);
    }
}

// Checks that an Orvelle bag has its metadata document and that it parses as JSON. The contents
// are not looked at.
void VerifyRun::check_metadata(int bag) {
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    // The package's own bag has an empty directory and uses the package's id. For "data/item7" the
    // name is "item7" and the document is "data/item7-metadata.json"; without a slash, lastIndexOf
    // gives -1 and the whole name is taken.
    const QByteArray name = state.dir.isEmpty() ? package_id_ : state.dir.mid(state.dir.lastIndexOf('/') + 1);
    const QByteArray path = "data/" + name + "-metadata.json";
    const QByteArray full = full_path(bag, path);
    if (path_kind(full) == PathKind::none) {
        add_problem(bag, path, ProblemKind::metadata,
                    QStringLiteral("the bag's metadata document is missing"));
        return;
    }
    PackageFile file(full);
    if (!file.ok()) {
        add_problem(bag, path, ProblemKind::metadata, file.open_problem());
        return;
    }
    bool parses = false;
#ifdef _WIN32
    std::string text;
    std::vector<char> buffer(65536);
    for (qint64 got; (got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(got));
    // accept() gives a yes or no, without building the document or throwing on bad input.
    parses = nlohmann::json::accept(text);
#else
    // Checked as a stream: the document is never held whole.
    if (std::FILE* stream = file.release_to_stream()) {
        parses = nlohmann::json::accept(stream);
        // The stream was handed over by release_to_stream, so it is closed here.
        std::fclose(stream);
    }
#endif
    if (!parses)
        add_problem(bag, path, ProblemKind::metadata,
                    QStringLiteral("the bag's metadata document is not valid JSON"));
}

} // namespace verify
