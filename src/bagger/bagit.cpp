#include "bagger/bagit.h"

#include "bagger/file_system.h"
#include "bagger/md5.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

const char* const tag_file_prefixes[] = {"manifest-md5.txt", "manifest-sha1.txt", "tagmanifest-md5.txt",
                                         "tagmanifest-sha1.txt"};

bool is_checksum_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// The value of a lowercase hexadecimal digit, -1 for any other byte.
int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// A bag-info value from the metadata document: a text as it stands, null or absent as an empty value.
QString info_value(const nlohmann::ordered_json& object, const char* key) {
    if (!object.is_object())
        return QString();
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return QString();
    if (it->is_string())
        return QString::fromStdString(it->get<std::string>());
    return QString::fromStdString(it->dump());
}

// Local date and time with microseconds; the fraction is left out when it is exactly zero.
QString bagging_date() {
    const auto now = std::chrono::system_clock::now();
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    const long fraction = static_cast<long>(micros % 1000000);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    QString result = QString::fromLatin1(text);
    if (fraction != 0)
        result += QStringLiteral(".%1").arg(fraction, 6, 10, QLatin1Char('0'));
    return result;
}

} // namespace

BagIt::BagIt(const QString& path, bool distrust_bad_manifest, WriteFault fault,
             const QByteArray& manifest_scope)
    : bag(path), write_fault(std::move(fault)) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to_fs(path), ec)))
        _open_bag(distrust_bad_manifest, manifest_scope);
    else
        _create_bag();
}

void BagIt::set_paths(const QString& directory) {
    bag_directory = directory;
    const QDir dir(directory);
    data_directory = dir.filePath(QStringLiteral("data"));
    manifest_file = dir.filePath(QStringLiteral("manifest-%1.txt").arg(hash_encoding));
    tag_manifest_file = dir.filePath(QStringLiteral("tagmanifest-%1.txt").arg(hash_encoding));
    baginfo_file = dir.filePath(QStringLiteral("bag-info.txt"));
}

QByteArray BagIt::declaration() const {
    return QStringLiteral("BagIt-Version: %1.%2\nTag-File-Character-Encoding: %3\n")
        .arg(bag_major_version)
        .arg(bag_minor_version)
        .arg(tag_file_encoding.toUpper())
        .toUtf8();
}

int BagIt::checksum_length() const {
    return hash_encoding == QLatin1String("sha1") ? 40 : 32;
}

void BagIt::_create_bag() {
    set_paths(bag);
    std::error_code ec;
    fs::create_directory(to_fs(bag_directory), ec);
    if (ec)
        throw BagCouldNotBeCreatedError(QStringLiteral("Bag Could Not Be Created: ") +
                                        os_error_text(ec, bag_directory));
    fs::create_directory(to_fs(data_directory), ec);
    if (ec)
        throw std::runtime_error(os_error_text(ec, data_directory).toStdString());
    bagit_file = QDir(bag_directory).filePath(QStringLiteral("bagit.txt"));
    replace_file(bagit_file, declaration(), write_fault);
    replace_file(manifest_file, QByteArray(), write_fault);
    replace_file(tag_manifest_file, QByteArray(), write_fault);
    read_manifest_to_dict(QStringLiteral("t"));
    replace_file(baginfo_file, QByteArray(), write_fault);
}

void BagIt::_open_bag(bool distrust_bad_manifest, const QByteArray& manifest_scope) {
    set_paths(QDir::cleanPath(QFileInfo(bag).absoluteFilePath()));
    note_manifest_time();
    QByteArray md5;
    bool readable = true;
    try {
        manifest_contents = read_manifest_file(manifest_file, checksum_length(), &md5, manifest_scope);
    } catch (const std::exception&) {
        if (!distrust_bad_manifest)
            throw;
        manifest_contents.clear();
        readable = false;
    }
    try {
        read_manifest_to_dict(QStringLiteral("t"));
    } catch (const std::exception&) {
        if (!distrust_bad_manifest)
            throw;
        tag_manifest_contents.clear();
    }
    const QString certified = tag_manifest_contents.value(QStringLiteral("manifest-md5.txt"));
    manifest_consistent = readable && !certified.isEmpty() && certified == QString::fromLatin1(md5);
}

bool BagIt::read_whole(const QString& file, QByteArray* content, QString* error) {
    QFile in(file);
    content->clear();
    if (!in.exists())
        return true;
    if (!in.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("%1: '%2'").arg(in.errorString(), file);
        return false;
    }
    *content = in.readAll();
    return true;
}

ManifestMap BagIt::read_manifest(const QString& file, int checksum_length) {
    return read_manifest_file(file, checksum_length);
}

void BagIt::parse_manifest_line(const char* data, int length, int line_number, const QString& file,
                                int checksum_length, ManifestMap& map, const QByteArray& scope) {
    const QByteArray line = QByteArray::fromRawData(data, length);
    // The checksum, then the separator (two blanks as written here; one blank or tab from elsewhere), then
    // the path exactly as it stands: a name may begin or end with blanks. An MD5 is read into its bytes as
    // its digits are checked.
    bool valid =
        line.size() > checksum_length + 1 && (line[checksum_length] == ' ' || line[checksum_length] == '\t');
    std::array<std::uint8_t, 16> md5{};
    if (checksum_length == 32) {
        int bad = 0;
        for (int i = 0; valid && i < 16; ++i) {
            const int high = hex_digit(data[2 * i]);
            const int low = hex_digit(data[2 * i + 1]);
            bad |= high | low;
            md5[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high * 16 + low);
        }
        valid = valid && bad >= 0;
    } else {
        for (int i = 0; valid && i < checksum_length; ++i)
            valid = is_checksum_char(line[i]);
    }
    const int separator = valid && line.size() > checksum_length + 2 && line[checksum_length] == ' ' &&
                                  line[checksum_length + 1] == ' '
                              ? 2
                              : 1;
    if (!valid)
        throw std::runtime_error(QStringLiteral("Malformed line %1 in %2: \"%3\"")
                                     .arg(line_number)
                                     .arg(file, QString::fromUtf8(line))
                                     .toStdString());
    const char* path_start = line.constData() + checksum_length + separator;
    const int path_size = line.size() - checksum_length - separator;
    if (!scope.isEmpty() &&
        (path_size < scope.size() || std::memcmp(path_start, scope.constData(), scope.size()) != 0))
        return;
    const QString path = QString::fromUtf8(path_start, path_size);
    if (checksum_length == 32)
        map.set_md5(path, md5);
    else
        map.set(path, QString::fromLatin1(line.constData(), checksum_length));
}

// One line break ends a line: "\n", "\r" or "\r\n"; a "\r" at the end of a piece waits for the next.
int BagIt::parse_lines(const QByteArray& pending, bool at_end, int& line_number, const QString& file,
                       int checksum_length, ManifestMap& map, const QByteArray& scope) {
    const char* data = pending.constData();
    const int size = pending.size();
    int start = 0;
    while (start < size) {
        // The first "\n" or "\r" ends the line (searched for a block at a time).
        const auto* feed = static_cast<const char*>(std::memchr(data + start, '\n', size - start));
        int end = feed ? static_cast<int>(feed - data) : size;
        if (const auto* ret = static_cast<const char*>(std::memchr(data + start, '\r', end - start)))
            end = static_cast<int>(ret - data);
        if (!at_end && (end == size || (data[end] == '\r' && end + 1 == size)))
            break;
        parse_manifest_line(data + start, end - start, ++line_number, file, checksum_length, map, scope);
        start = end + ((end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
    }
    return std::min(start, size);
}

ManifestMap BagIt::parse_manifest(const QByteArray& content, const QString& file, int checksum_length) {
    ManifestMap map;
    map.reserve(content.size() / 64);
    int line_number = 0;
    parse_lines(content, true, line_number, file, checksum_length, map);
    map.squeeze();
    return map;
}

ManifestMap BagIt::read_manifest_file(const QString& file, int checksum_length, QByteArray* md5,
                                      const QByteArray& scope) {
    ManifestMap map;
    Md5 hash;
    QFile in(file);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly))
            throw std::runtime_error(QStringLiteral("%1: '%2'").arg(in.errorString(), file).toStdString());
        if (scope.isEmpty())
            map.reserve(static_cast<int>(std::min<qint64>(in.size() / 64, 1 << 26)));
        constexpr qint64 piece = 1 << 20;
        QByteArray pending;
        int line_number = 0;
        for (;;) {
            const QByteArray chunk = in.read(piece);
            if (chunk.isEmpty() && in.error() != QFileDevice::NoError)
                throw std::runtime_error(
                    QStringLiteral("%1: '%2'").arg(in.errorString(), file).toStdString());
            const bool at_end = chunk.isEmpty();
            hash.add(chunk);
            pending += chunk;
            pending.remove(0, parse_lines(pending, at_end, line_number, file, checksum_length, map, scope));
            if (at_end)
                break;
        }
        map.squeeze();
    }
    if (md5)
        *md5 = hash.result().toHex();
    return map;
}

void BagIt::note_manifest_time() {
    const FileStat st = stat_path(manifest_file);
    manifest_time_ns = st.exists ? st.mtime_ns : 0;
}

void BagIt::read_manifest_to_dict(const QString& mode) {
    if (mode == QLatin1String("t")) {
        tag_manifest_contents = read_manifest(tag_manifest_file, checksum_length());
        return;
    }
    // The MD5 of the file is taken as it is read: when the file did not change meanwhile, the tag manifest
    // need not read it again.
    const FileStat before = stat_path(manifest_file);
    QByteArray md5;
    manifest_contents = read_manifest_file(manifest_file, checksum_length(), &md5);
    const FileStat after = stat_path(manifest_file);
    const bool unchanged = before.exists && after.exists && before.size == after.size &&
                           before.mtime_ns == after.mtime_ns && before.ctime_ns == after.ctime_ns &&
                           before.inode == after.inode;
    written_manifest_md5_ = unchanged ? QString::fromLatin1(md5) : QString();
    written_manifest_size_ = unchanged ? after.size : -1;
    written_manifest_time_ = unchanged ? after.mtime_ns : 0;
}

void BagIt::check_manifest_path(const QString& path) {
    if (path.contains(QLatin1Char('\n')) || path.contains(QLatin1Char('\r'))) {
        QString shown = path;
        shown.replace(QLatin1Char('\n'), QLatin1String("\\n"))
            .replace(QLatin1Char('\r'), QLatin1String("\\r"));
        throw std::runtime_error(
            QStringLiteral("The file name \"%1\" contains a line break, which a manifest line "
                           "cannot hold. Rename the file and package again.")
                .arg(shown)
                .toStdString());
    }
}

namespace {

// Copies a text that is plain ASCII without a line break as its bytes; false when it is not (the caller then
// writes the line the slow way). A pass that only reads, then one that only narrows, both without branches,
// which the compiler turns into block operations.
bool copy_ascii(QStringView text, char*& out) {
    const char16_t* in = reinterpret_cast<const char16_t*>(text.data());
    const qsizetype size = text.size();
    unsigned other = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t c = in[i];
        other |= static_cast<unsigned>(c >= 0x80) | static_cast<unsigned>(c == u'\n') |
                 static_cast<unsigned>(c == u'\r');
    }
    if (other != 0)
        return false;
    char* __restrict narrow = out;
    for (qsizetype i = 0; i < size; ++i)
        narrow[i] = static_cast<char>(in[i]);
    out += size;
    return true;
}

} // namespace

void BagIt::append_manifest_lines(QByteArray& text, const ManifestMap& map, const QString& prefix,
                                  qsizetype piece, const std::function<void(QByteArray&)>& flush) {
    map.for_each_latin1([&](const QString& path, const QByteArray& checksum) {
        // Most paths are plain ASCII: the line is written into its place at once.
        const qsizetype start = text.size();
        text.resize(start + checksum.size() + 2 + prefix.size() + path.size() + 1);
        char* out = text.data() + start;
        std::memcpy(out, checksum.constData(), static_cast<std::size_t>(checksum.size()));
        out += checksum.size();
        *out++ = ' ';
        *out++ = ' ';
        if (copy_ascii(prefix, out) && copy_ascii(path, out)) {
            *out = '\n';
        } else {
            text.resize(start);
            const QString full = prefix + path;
            check_manifest_path(full); // throws, naming the line break
            text += checksum;
            text += "  ";
            text += full.toUtf8();
            text += '\n';
        }
        if (piece >= 0 && text.size() >= piece && flush)
            flush(text);
    });
}

QByteArray BagIt::manifest_text(const ManifestMap& map) {
    QByteArray text;
    text.reserve(map.size() * 96);
    append_manifest_lines(text, map);
    return text;
}

void BagIt::_write_dict_to_manifest(const QString& mode) {
    if (mode == QLatin1String("t")) {
        // A tag manifest that already holds these lines stays: it was flushed when it was put in place.
        const QByteArray text = manifest_text(tag_manifest_contents);
        if (!file_holds(tag_manifest_file, text))
            replace_file(tag_manifest_file, text, write_fault);
        return;
    }
    const QByteArray text = manifest_text(manifest_contents);
    const QString md5 = Md5::hex_of(text);
    // The manifest as this object last wrote or read it, unchanged since, with the same MD5 holds these lines
    // already.
    if (written_manifest_size_ == text.size() && md5 == written_manifest_md5_) {
        const FileStat now = stat_path(manifest_file);
        if (now.exists && now.size == written_manifest_size_ && now.mtime_ns == written_manifest_time_)
            return;
    }
    replace_file(manifest_file, text, write_fault);
    const FileStat written = stat_path(manifest_file);
    written_manifest_md5_ = md5;
    written_manifest_size_ = written.exists ? written.size : -1;
    written_manifest_time_ = written.mtime_ns;
}

std::pair<QString, QString> BagIt::_csumfile(const QString& path) const {
    return {md5_file(path), path};
}

void BagIt::write_tagmanifest() {
    ManifestMap map;
    for (const char* name : {"bagit.txt", "bag-info.txt", "manifest-md5.txt"}) {
        const QString file = QDir(bag_directory).filePath(QLatin1String(name));
        if (file == manifest_file && written_manifest_size_ >= 0) {
            const FileStat now = stat_path(file);
            if (now.exists && now.size == written_manifest_size_ && now.mtime_ns == written_manifest_time_) {
                map.set(QLatin1String(name), written_manifest_md5_);
                continue;
            }
        }
        map.set(QLatin1String(name), _csumfile(file).first);
    }
    tag_manifest_contents = map;
    _write_dict_to_manifest(QStringLiteral("t"));
}

QString BagIt::instrument_label(const QString& instrument) {
    static const QRegularExpression parenthesised(QStringLiteral("\\s\\(.*\\)"));
    QString label = instrument;
    return label.replace(parenthesised, QString());
}

void BagIt::check_baginfo(const nlohmann::ordered_json& metadata) {
    const auto author = metadata.find("metadata_author");
    if (author == metadata.end() || !author->is_object())
        throw std::runtime_error(
            "bag-info.txt cannot be written: the metadata document has no metadata author");
    const auto sponsors = metadata.find("sponsors");
    if (sponsors == metadata.end() || !sponsors->is_array() || sponsors->empty())
        throw std::runtime_error("bag-info.txt cannot be written: the metadata document has no sponsor");
}

void BagIt::write_baginfo(const nlohmann::ordered_json& metadata, const std::optional<QString>& instrument) {
    check_baginfo(metadata);
    const auto author = metadata.find("metadata_author");
    const auto sponsors = metadata.find("sponsors");

    QString text;
    // A value with line breaks (a title typed or imported over several lines) continues on lines that begin
    // with blanks, so that every line of the file stays either a "Label: value" line or its continuation.
    const auto line = [&text](const char* label, const QString& value) {
        QString folded = value;
        folded.replace(QLatin1String("\r\n"), QLatin1String("\n"))
            .replace(QLatin1Char('\r'), QLatin1Char('\n'));
        folded.replace(QLatin1Char('\n'), QLatin1String("\n  "));
        text += QLatin1String(label) + folded + QLatin1Char('\n');
    };
    line("Source-Organization: ", info_value(sponsors->front(), "name"));
    line("Contact-Name: ", info_value(*author, "name"));
    line("Contact-Phone: ", info_value(*author, "phone"));
    line("Contact-Email: ", info_value(*author, "email"));
    line("External-Description: ", info_value(metadata, "cruise_title"));
    line("External-Identifier: ", info_value(metadata, "package_id"));
    line("Cruise Name: ", info_value(metadata, "cruise_id"));
    if (instrument)
        line("Instrument: ", instrument_label(*instrument));
    line("Bagging-Date: ", bagging_date());
    replace_file(baginfo_file, text.toUtf8(), write_fault);
}

std::vector<std::pair<QString, QString>> BagIt::_dirwalk(const QString& directory) const {
    std::vector<std::pair<QString, QString>> files;
    const QString prefix = QDir(bag_directory).relativeFilePath(directory);
    dir_walk(directory, [&](const QString& dir, const QString& relative, const QStringList& names) {
        const QString rel_dir = relative.isEmpty() ? prefix : prefix + QLatin1Char('/') + relative;
        for (const QString& name : names)
            files.emplace_back(dir + QLatin1Char('/') + name, rel_dir + QLatin1Char('/') + name);
    });
    return files;
}

void BagIt::_append_manifest(const QString& data_dir) {
    // Log files and metadata documents change after they were first entered: a file whose own name holds
    // "log" or "json" is always checksummed again. The directories above it do not count, so a package kept
    // under .../catalog/ is not read again whole at every update.
    const auto marked = [](const std::string& name) {
        return name.find("log") != std::string::npos || name.find("json") != std::string::npos;
    };
    const auto is_ascii = [](const std::string& name) {
        return std::all_of(name.begin(), name.end(),
                           [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    };
    const QString prefix = QDir(bag_directory).relativeFilePath(data_dir);
    dir_walk_names(
        data_dir, [&](const QString& dir, const QString& relative, const std::vector<std::string>& names) {
            const QString rel_dir =
                (relative.isEmpty() ? prefix : prefix + QLatin1Char('/') + relative) + QLatin1Char('/');
            for (const std::string& bytes : names) {
                // The path is made in one piece; a name of plain ASCII is widened as it stands.
                QString path;
                if (is_ascii(bytes)) {
                    path.resize(rel_dir.size() + static_cast<qsizetype>(bytes.size()));
                    QChar* out = path.data();
                    std::copy(rel_dir.constBegin(), rel_dir.constEnd(), out);
                    out += rel_dir.size();
                    for (const char c : bytes)
                        *out++ = QLatin1Char(c);
                } else {
                    path = rel_dir + decoded_name(bytes);
                }
                if (!unverified.isEmpty() && unverified.contains(path))
                    continue; // listed once it is copied again or released
                // "log" and "json" are ASCII: the name's bytes hold them exactly when its text does.
                if (manifest_contents.contains(path) && !marked(bytes))
                    continue;
                const QString name = decoded_name(bytes);
                check_manifest_path(path);
                Q_EMIT signals.update(QStringLiteral("Calculating Checksum for ") + name);
                manifest_contents.set(path, _csumfile(dir + QLatin1Char('/') + name).first);
            }
        });
    _write_dict_to_manifest(QStringLiteral("d"));
}

void BagIt::update() {
    Q_EMIT signals.update(QStringLiteral("Updating bag manifest"));
    if (change_times_vouch)
        settle_lines({});
    // Older manifests go; the two MD5 manifests themselves are replaced whole right below, so a run killed in
    // between still finds complete files.
    const QDir dir(bag_directory);
    for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (name == QLatin1String("manifest-md5.txt") || name == QLatin1String("tagmanifest-md5.txt"))
            continue;
        for (const char* prefix : tag_file_prefixes) {
            if (name.startsWith(QLatin1String(prefix))) {
                remove_file(dir.filePath(name));
                break;
            }
        }
    }
    // The map now holds exactly what manifest-md5.txt holds; it is not read back.
    _append_manifest(data_directory);
    write_tagmanifest();
}

void BagIt::refresh(const QStringList& relative_paths) {
    Q_EMIT signals.update(QStringLiteral("Updating bag manifest"));
    if (change_times_vouch)
        settle_lines({});
    const QDir dir(bag_directory);
    for (const QString& path : relative_paths)
        manifest_contents.set(path, _csumfile(dir.filePath(path)).first);
    _write_dict_to_manifest(QStringLiteral("d"));
    write_tagmanifest();
}

void BagIt::complete() {
    const QDir dir(bag_directory);
    for (const char* name : {"bagit.txt", "bag-info.txt", "manifest-md5.txt", "tagmanifest-md5.txt"})
        remove_file(dir.filePath(QLatin1String(name) + QStringLiteral(".tmp")));
    remove_file(
        dir.filePath(QStringLiteral("data/%1-metadata.json.tmp").arg(QFileInfo(bag_directory).fileName())));
    std::error_code ec;
    fs::create_directory(to_fs(data_directory), ec);
    if (ec && !QFileInfo(data_directory).isDir())
        throw std::runtime_error(os_error_text(ec, data_directory).toStdString());
    bagit_file = dir.filePath(QStringLiteral("bagit.txt"));
    QByteArray found;
    if (!read_whole(bagit_file, &found) || found != declaration())
        replace_file(bagit_file, declaration(), write_fault);
    for (const QString& file : {manifest_file, tag_manifest_file, baginfo_file})
        if (!QFileInfo::exists(file))
            replace_file(file, QByteArray(), write_fault);
}

QStringList BagIt::foreign_entries() const {
    static const QRegularExpression part(
        QStringLiteral("^(bagit\\.txt|bag-info\\.txt|(tag)?manifest-[a-z0-9]+\\.txt)(\\.tmp)?$"));
    QStringList foreign;
    for (const QString& name :
         QDir(bag_directory)
             .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (name == QLatin1String("data") && QFileInfo(QDir(bag_directory).filePath(name)).isDir())
            continue;
        if (!part.match(name).hasMatch())
            foreign << name;
    }
    return foreign;
}

namespace {

bool own_file(const QString& relative, const QString& name) {
    return relative == QStringLiteral("data/") + name + QStringLiteral("_packager.log") ||
           relative == QStringLiteral("data/") + name + QStringLiteral("-metadata.json") ||
           relative == QLatin1String("data/localData.sqlite");
}

} // namespace

QHash<QString, qint64> BagIt::payload_files(bool with_times) const {
    QHash<QString, qint64> files;
    walk_entries(
        data_directory,
        [&](const QString& path, const FileStat& status) {
            if (status.is_file)
                files.insert(path, status.ctime_ns);
        },
        with_times, QStringLiteral("data/"));
    return files;
}

void BagIt::prepare_resume(bool read_times) {
    if (!manifest_consistent)
        manifest_contents.clear();
    const QString name = QFileInfo(bag_directory).fileName();
    const QHash<QString, qint64> on_disk = payload_files(read_times);
    unverified.clear();
    // Lines naming anything but a regular file inside the payload (a missing file, a directory, a link,
    // "..", an absolute path) and lines not older than their file's last change go. A file system stamps
    // times from a clock that moves in ticks (4 ms on many systems): a copy changed in the tick the manifest
    // was written in may have changed after it, so an equal time does not vouch for the line.
    manifest_contents.remove_if([&](const QString& path) {
        const auto it = on_disk.constFind(path);
        return it == on_disk.constEnd() || (read_times && it.value() >= manifest_time_ns);
    });
    lines_unsettled_ = !read_times && !manifest_contents.isEmpty();
    for (auto it = on_disk.constBegin(); it != on_disk.constEnd(); ++it)
        if (!manifest_contents.contains(it.key()) && !own_file(it.key(), name))
            unverified.insert(it.key());
}

void BagIt::settle_lines(const std::function<bool(const QString&)>& vouched) {
    if (!lines_unsettled_)
        return;
    lines_unsettled_ = false;
    QStringList waiting;
    for (const auto& entry : manifest_contents)
        if (!is_own_file(entry.first) && !(vouched && vouched(entry.first)))
            waiting.append(entry.first);
    if (waiting.isEmpty())
        return;
    // A few files are looked at one by one; many in one walk of the payload, which reads each status
    // relative to its directory.
    constexpr int one_by_one = 64;
    const bool walk = waiting.size() > one_by_one;
    QHash<QString, qint64> on_disk;
    if (walk)
        on_disk = payload_files(change_times_vouch);
    const QDir dir(bag_directory);
    for (const QString& path : waiting) {
        bool regular = false;
        qint64 changed = 0;
        if (walk) {
            const auto it = on_disk.constFind(path);
            regular = it != on_disk.constEnd();
            changed = regular ? it.value() : 0;
        } else {
            const FileStat status = link_status(dir.filePath(path));
            regular = status.exists && status.is_file;
            changed = status.ctime_ns;
        }
        // Where times cannot vouch, no time keeps a line.
        if (regular && change_times_vouch && changed < manifest_time_ns)
            continue;
        manifest_contents.remove(path);
        if (regular)
            unverified.insert(path);
    }
}

void BagIt::drop_missing_entries() {
    const QHash<QString, qint64> on_disk = payload_files(false);
    manifest_contents.remove_if([&](const QString& path) { return !on_disk.contains(path); });
}

bool BagIt::is_own_file(const QString& relative) const {
    return own_file(relative, QFileInfo(bag_directory).fileName());
}

QString BagIt::stored_path(const QString& relative) const {
    if (const QString* held = manifest_contents.stored(relative))
        return *held;
    const auto it = unverified.constFind(relative);
    return it == unverified.constEnd() ? relative : *it;
}

bool BagIt::listed_line(const QString& relative) const {
    return manifest_consistent && manifest_contents.contains(relative) && !unverified.contains(relative);
}

bool BagIt::trusted_line(const QString& relative, qint64 ctime_ns) const {
    return manifest_consistent && ctime_ns < manifest_time_ns && manifest_contents.contains(relative) &&
           !unverified.contains(relative);
}

QStringList BagIt::release_unverified() {
    QStringList released = unverified.values();
    released.sort();
    const QDir dir(bag_directory);
    unverified.clear();
    for (const QString& path : released) {
        Q_EMIT signals.update(QStringLiteral("Calculating Checksum for ") + QFileInfo(path).fileName());
        manifest_contents.set(path, _csumfile(dir.filePath(path)).first);
    }
    return released;
}

void BagIt::mark_untrusted(const QStringList& relative_paths) const {
    if (relative_paths.isEmpty())
        return;
    const QDir dir(bag_directory);
    const qint64 written = stat_path(manifest_file).mtime_ns;
    // A file changed in the tick the manifest was written in no longer vouches for its line; one changed
    // before it would (a clock set back): wait until every one of these files reads as changed since.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        bool later = true;
        for (const QString& path : relative_paths) {
            const QString file = dir.filePath(path);
            touch_status(file);
            const FileStat status = stat_path(file);
            if (status.exists && status.ctime_ns < written) {
                later = false;
                break;
            }
        }
        if (later)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int manifest_path_start(const char* line, int size, int checksum_length) {
    if (size <= checksum_length + 1 || (line[checksum_length] != ' ' && line[checksum_length] != '\t'))
        return 0;
    for (int i = 0; i < checksum_length; ++i)
        if (!is_checksum_char(line[i]))
            return 0;
    return size > checksum_length + 2 && line[checksum_length] == ' ' && line[checksum_length + 1] == ' '
               ? checksum_length + 2
               : checksum_length + 1;
}
