#include "verify/line_reader.h"
#include "verify/package_file.h"
#include "verify/verify_run.h"

#include "bagger/bagit.h"
#include "bagger/file_system.h"

#include <nlohmann/json.hpp>

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace verify {

void VerifyRun::check_declaration(int bag) {
    PackageFile file(full_path(bag, bagit_name));
    if (!file.ok()) {
        add_problem(bag, bagit_name, ProblemKind::declaration, file.open_problem());
        return;
    }
    static const QRegularExpression version(QStringLiteral("^BagIt-Version: \\d+\\.\\d+$"));
    static const QRegularExpression encoding(QStringLiteral("^Tag-File-Character-Encoding: \\S+$"));
    LineReader reader(file);
    QByteArray line;
    QStringList lines;
    while (lines.size() < 3 && reader.next(line))
        lines << QString::fromUtf8(line);
    if (lines.size() != 2 || !version.match(lines[0]).hasMatch() || !encoding.match(lines[1]).hasMatch())
        add_problem(bag, bagit_name, ProblemKind::declaration,
                    QStringLiteral("is not the two lines \"BagIt-Version: M.N\" and "
                                   "\"Tag-File-Character-Encoding: ENCODING\""));
}

QString VerifyRun::check_bag_info(int bag) {
    QString oxum;
    PackageFile file(full_path(bag, baginfo_name));
    if (!file.ok()) {
        add_problem(bag, baginfo_name, ProblemKind::bag_info, file.open_problem());
        return oxum;
    }
    LineReader reader(file);
    QByteArray line;
    bool labelled = false;
    while (reader.next(line)) {
        QString problem;
        if (line.isEmpty()) {
            problem = QStringLiteral("line %1 is empty");
        } else if (line[0] == ' ' || line[0] == '\t') {
            if (!labelled)
                problem =
                    QStringLiteral("line %1 continues a value, but no \"Label: value\" line comes before it");
        } else {
            const int colon = line.indexOf(':');
            if (colon <= 0 ||
                (colon + 1 < line.size() && line[colon + 1] != ' ' && line[colon + 1] != '\t') ||
                line[colon - 1] == ' ' || line[colon - 1] == '\t')
                problem = QStringLiteral("line %1 is not a \"Label: value\" line");
            else if (line.left(colon) == "Payload-Oxum" && oxum.isNull())
                oxum = QString::fromUtf8(line.mid(colon + 1)).trimmed();
            labelled = true;
        }
        if (!problem.isEmpty())
            add_problem(bag, baginfo_name, ProblemKind::bag_info, problem.arg(reader.number()));
    }
    if (reader.failed())
        add_problem(bag, baginfo_name, ProblemKind::bag_info,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    return oxum;
}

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

bool VerifyRun::hash_file(const QString& full, std::vector<char>& buffer, Digest* digest, QString* error,
                          bool count_progress) {
    PackageFile file(full);
    if (!file.ok()) {
        *error = file.error();
        return false;
    }
    QCryptographicHash hash(QCryptographicHash::Md5);
    qint64 since_progress = 0;
    for (;;) {
        if (stop_.load()) {
            *error = QStringLiteral("stopped");
            return false;
        }
        const qint64 got = file.read(buffer.data(), static_cast<qint64>(buffer.size()));
        if (got < 0) {
            *error = file.error();
            return false;
        }
        if (got == 0)
            break;
        md5_add(hash, buffer.data(), got);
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
    const QByteArray result = hash.result();
    std::memcpy(digest->data(), result.constData(), digest->size());
    return true;
}

void VerifyRun::check_tag_manifest(int bag) {
    const QStringList tag_files{bagit_name, baginfo_name, manifest_name};
    QStringList listed;
    PackageFile file(full_path(bag, tag_manifest_name));
    if (!file.ok()) {
        add_problem(bag, tag_manifest_name, ProblemKind::manifest, file.open_problem());
        return;
    }
    LineReader reader(file);
    QByteArray line;
    std::vector<char> buffer(65536);
    const bool nested = bags_[static_cast<std::size_t>(bag)].parent >= 0;
    while (reader.next(line)) {
        const int start = manifest_path_start(line.constData(), line.size(), md5_length);
        if (start == 0) {
            add_problem(bag, tag_manifest_name, ProblemKind::manifest,
                        QStringLiteral("line %1 is not \"<md5>  <path>\"").arg(reader.number()));
            continue;
        }
        const QString path = QString::fromUtf8(line.constData() + start, line.size() - start);
        const PathForm form = path_form(path);
        if (form == PathForm::outside) {
            add_problem(bag, path, ProblemKind::outside,
                        QStringLiteral("%1 names a path outside the bag").arg(tag_manifest_name));
            continue;
        }
        if (form == PathForm::payload || path == tag_manifest_name) {
            add_problem(
                bag, path, ProblemKind::not_payload,
                QStringLiteral("%1 lists it, but it is not a tag file of the bag").arg(tag_manifest_name));
            continue;
        }
        if (listed.contains(path)) {
            add_problem(bag, path, ProblemKind::listed_twice,
                        QStringLiteral("is listed more than once in %1").arg(tag_manifest_name));
            continue;
        }
        listed << path;
        Digest digest;
        QString error;
        const QString full = full_path(bag, path);
        if (!QFileInfo::exists(full)) {
            add_problem(bag, path, ProblemKind::missing,
                        QStringLiteral("%1 lists it, but it is missing").arg(tag_manifest_name));
            continue;
        }
        const qint64 size = QFileInfo(full).size();
        if (!hash_file(full, buffer, &digest, &error, false)) {
            if (!stop_.load())
                add_problem(bag, path, ProblemKind::unreadable,
                            QStringLiteral("cannot be read: %1").arg(error));
            continue;
        }
        if (nested) {
            // A nested bag's tag files are payload files of the bag around it.
            stored_fresh({path_key(package_path(bag, path)), digest});
            ++files_done_;
            bytes_done_ += size;
        }
        const Digest expected = digest_from_hex(line.constData());
        if (digest != expected)
            add_problem(bag, path, ProblemKind::checksum,
                        QStringLiteral("checksum is %1, %2 says %3")
                            .arg(digest_hex(digest), tag_manifest_name, digest_hex(expected)));
    }
    if (reader.failed())
        add_problem(bag, tag_manifest_name, ProblemKind::manifest,
                    QStringLiteral("cannot be read: %1").arg(file.error()));
    for (const QString& tag : tag_files)
        if (!listed.contains(tag) && QFileInfo::exists(full_path(bag, tag)))
            add_problem(bag, tag, ProblemKind::unlisted,
                        QStringLiteral("is not listed in %1").arg(tag_manifest_name));
}

QString VerifyRun::payload_line(int bag, const QByteArray& line, int number, bool report) {
    const int start = manifest_path_start(line.constData(), line.size(), md5_length);
    if (start == 0) {
        if (report)
            add_problem(bag, manifest_name, ProblemKind::manifest,
                        QStringLiteral("line %1 is not \"<md5>  <path>\"").arg(number));
        return QString();
    }
    const QString path = QString::fromUtf8(line.constData() + start, line.size() - start);
    const PathForm form = path_form(path);
    if (form == PathForm::payload)
        return path;
    if (report && form == PathForm::outside)
        add_problem(bag, path, ProblemKind::outside, QStringLiteral("names a path outside the bag"));
    else if (report)
        add_problem(bag, path, ProblemKind::not_payload,
                    QStringLiteral("is not a plain path inside the payload directory data/"));
    return QString();
}

void VerifyRun::check_payload(int bag) {
    PackageFile file(full_path(bag, manifest_name));
    if (!file.ok()) {
        add_problem(bag, manifest_name, ProblemKind::manifest, file.open_problem());
    } else {
        LineReader reader(file);
        QByteArray line;
        std::vector<Listed> listed;
        while (!stop_.load() && reader.next(line)) {
            const QString path = payload_line(bag, line, reader.number(), true);
            if (path.isNull())
                continue;
            const QString in_package = package_path(bag, path);
            const quint64 key = path_key(in_package);
            listed.push_back({key, fold_key(in_package)});
            check_listed(bag, path, key, listed.back().fold, digest_from_hex(line.constData()));
        }
        if (reader.failed())
            add_problem(bag, manifest_name, ProblemKind::manifest,
                        QStringLiteral("cannot be read: %1").arg(file.error()));
        wait_idle();
        if (stop_.load())
            return;
        check_listing(bag, std::move(listed));
        return;
    }
    check_listing(bag, {});
}

void VerifyRun::check_listed(int bag, const QString& path, quint64 key, quint64 fold,
                             const Digest& expected) {
    const Entry* entry = find_entry(key);
    if (!entry) {
        const QFileInfo info(full_path(bag, path));
        if (info.isDir() && !info.isSymLink())
            add_problem(bag, path, ProblemKind::directory, QStringLiteral("names a directory, not a file"));
        else if (std::binary_search(folds_.begin(), folds_.end(), fold))
            add_problem(bag, path, ProblemKind::name_collision,
                        QStringLiteral("is missing; the payload holds a file whose name differs from it only "
                                       "by case or Unicode normalisation"));
        else
            add_problem(bag, path, ProblemKind::missing, QStringLiteral("is listed, but missing"));
        return;
    }
    if (entry->type != regular_file) {
        add_problem(bag, path, ProblemKind::not_file,
                    entry->type == link ? QStringLiteral("is a symbolic link, which is not followed")
                                        : QStringLiteral("is not a regular file"));
        return;
    }
    if (const Stored* stored = find_stored(key)) {
        if (stored->digest != expected)
            add_problem(bag, path, ProblemKind::checksum,
                        QStringLiteral("checksum is %1, %2 says %3")
                            .arg(digest_hex(stored->digest), manifest_name, digest_hex(expected)));
        return;
    }
    Job job;
    job.full = full_path(bag, path);
    job.path = path;
    job.bag = bag;
    job.key = key;
    job.expected = expected;
    submit(std::move(job));
}

void VerifyRun::check_listing(int bag, std::vector<Listed> listed) {
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.key < b.key; });
    std::vector<quint64> twice;
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i].key == listed[i - 1].key && (twice.empty() || twice.back() != listed[i].key))
            twice.push_back(listed[i].key);
    std::vector<quint64> unlisted;
    for (const Entry& entry : entries_)
        if (within(entry.bag, bag) &&
            !std::binary_search(listed.begin(), listed.end(), Listed{entry.key, 0},
                                [](const Listed& a, const Listed& b) { return a.key < b.key; }))
            unlisted.push_back(entry.key);
    listed.erase(std::unique(listed.begin(), listed.end(),
                             [](const Listed& a, const Listed& b) { return a.key == b.key; }),
                 listed.end());
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.fold < b.fold; });
    std::vector<quint64> collisions;
    for (std::size_t i = 1; i < listed.size(); ++i)
        if (listed[i].fold == listed[i - 1].fold &&
            (collisions.empty() || collisions.back() != listed[i].fold))
            collisions.push_back(listed[i].fold);
    std::vector<Listed>().swap(listed);
    std::sort(collisions.begin(), collisions.end());
    if (!twice.empty() || !collisions.empty())
        name_listing_faults(bag, twice, collisions);
    if (!unlisted.empty())
        name_unlisted(bag, unlisted);
}

void VerifyRun::name_listing_faults(int bag, const std::vector<quint64>& twice,
                                    const std::vector<quint64>& collisions) {
    PackageFile file(full_path(bag, manifest_name));
    if (!file.ok())
        return;
    LineReader reader(file);
    QByteArray line;
    QHash<quint64, int> seen;
    QHash<quint64, QPair<quint64, QString>> first_of_fold;
    while (!stop_.load() && reader.next(line)) {
        const QString path = payload_line(bag, line, reader.number(), false);
        if (path.isNull())
            continue;
        const QString in_package = package_path(bag, path);
        const quint64 key = path_key(in_package);
        if (std::binary_search(twice.begin(), twice.end(), key) && ++seen[key] == 2)
            add_problem(bag, path, ProblemKind::listed_twice,
                        QStringLiteral("is listed more than once in %1").arg(manifest_name));
        const quint64 fold = fold_key(in_package);
        if (!std::binary_search(collisions.begin(), collisions.end(), fold))
            continue;
        const auto first = first_of_fold.constFind(fold);
        if (first == first_of_fold.constEnd())
            first_of_fold.insert(fold, qMakePair(key, path));
        else if (first->first != key)
            add_problem(bag, path, ProblemKind::name_collision,
                        QStringLiteral("differs from \"%1\" only by case or Unicode normalisation; the two "
                                       "cannot both exist on every file system")
                            .arg(first->second));
    }
}

void VerifyRun::name_unlisted(int bag, std::vector<quint64>& unlisted) {
    std::sort(unlisted.begin(), unlisted.end());
    const QString prefix = bags_[static_cast<std::size_t>(bag)].data_prefix;
    const QString bag_prefix = QStringLiteral("data/");
    walk_entries(full_path(bag, QStringLiteral("data")), [&](const QString& relative, const FileStat&) {
        if (std::binary_search(unlisted.begin(), unlisted.end(), path_key(prefix + relative)))
            add_problem(bag, bag_prefix + relative, ProblemKind::unlisted,
                        QStringLiteral("is not listed in %1").arg(manifest_name));
    });
}

void VerifyRun::check_metadata(int bag) {
    const BagState& state = bags_[static_cast<std::size_t>(bag)];
    const QString name =
        state.dir.isEmpty() ? state.name : state.dir.mid(state.dir.lastIndexOf(QLatin1Char('/')) + 1);
    const QString path = QStringLiteral("data/%1-metadata.json").arg(name);
    const QString full = full_path(bag, path);
    if (!QFileInfo(full).isFile()) {
        add_problem(bag, path, ProblemKind::metadata,
                    QStringLiteral("the bag's metadata document is missing"));
        return;
    }
    PackageFile file(full);
    if (!file.ok()) {
        add_problem(bag, path, ProblemKind::metadata, QStringLiteral("cannot be read: %1").arg(file.error()));
        return;
    }
    bool parses = false;
#ifdef _WIN32
    std::string text;
    std::vector<char> buffer(65536);
    for (qint64 got; (got = file.read(buffer.data(), static_cast<qint64>(buffer.size()))) > 0;)
        text.append(buffer.data(), static_cast<std::size_t>(got));
    parses = nlohmann::json::accept(text);
#else
    // Checked as a stream: the document is never held whole.
    if (std::FILE* stream = file.release_to_stream()) {
        parses = nlohmann::json::accept(stream);
        std::fclose(stream);
    }
#endif
    if (!parses)
        add_problem(bag, path, ProblemKind::metadata,
                    QStringLiteral("the bag's metadata document is not valid JSON"));
}

} // namespace verify
