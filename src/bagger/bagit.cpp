#include "bagger/bagit.h"

#include "bagger/file_system.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <chrono>
#include <ctime>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

const char* const tag_file_prefixes[] = {"manifest-md5.txt", "manifest-sha1.txt", "tagmanifest-md5.txt",
                                         "tagmanifest-sha1.txt"};

bool is_checksum_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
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

BagIt::BagIt(const QString& path) : bag(path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(to_fs(path), ec)))
        _open_bag();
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
    replace_file(bagit_file, QStringLiteral("BagIt-Version: %1.%2\nTag-File-Character-Encoding: %3\n")
                                 .arg(bag_major_version)
                                 .arg(bag_minor_version)
                                 .arg(tag_file_encoding.toUpper())
                                 .toUtf8());
    replace_file(manifest_file, QByteArray());
    replace_file(tag_manifest_file, QByteArray());
    read_manifest_to_dict(QStringLiteral("t"));
    replace_file(baginfo_file, QByteArray());
}

void BagIt::_open_bag() {
    set_paths(QDir::cleanPath(QFileInfo(bag).absoluteFilePath()));
    read_manifest_to_dict(QStringLiteral("d"));
    read_manifest_to_dict(QStringLiteral("t"));
}

ManifestMap BagIt::read_manifest(const QString& file, int checksum_length) {
    ManifestMap map;
    QFile in(file);
    if (!in.exists())
        return map;
    if (!in.open(QIODevice::ReadOnly))
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(in.errorString(), file).toStdString());
    const QByteArray content = in.readAll();
    const char* data = content.constData();
    const int size = content.size();
    map.reserve(size / 64);
    int start = 0;
    int line_number = 0;
    while (start < size) {
        int end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        ++line_number;
        const QByteArray line = QByteArray::fromRawData(data + start, end - start);
        bool valid = line.size() >= checksum_length;
        for (int i = 0; valid && i < checksum_length; ++i)
            valid = is_checksum_char(line[i]);
        if (!valid)
            throw std::runtime_error(QStringLiteral("Malformed line %1 in %2: \"%3\"")
                                         .arg(line_number)
                                         .arg(file, QString::fromUtf8(line))
                                         .toStdString());
        map.set(
            QString::fromUtf8(line.constData() + checksum_length, line.size() - checksum_length).trimmed(),
            QString::fromLatin1(line.constData(), checksum_length));
        // One line break ends the line: "\n", "\r" or "\r\n".
        start = end + ((end + 1 < size && data[end] == '\r' && data[end + 1] == '\n') ? 2 : 1);
    }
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
    manifest_contents = read_manifest(manifest_file, checksum_length());
    note_manifest_time();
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

QByteArray BagIt::manifest_text(const ManifestMap& map) {
    QByteArray text;
    text.reserve(map.size() * 96);
    for (const auto& entry : map) {
        check_manifest_path(entry.first);
        text += entry.second.toLatin1();
        text += "  ";
        text += entry.first.toUtf8();
        text += '\n';
    }
    return text;
}

void BagIt::_write_dict_to_manifest(const QString& mode) {
    if (mode == QLatin1String("t")) {
        replace_file(tag_manifest_file, manifest_text(tag_manifest_contents));
        return;
    }
    const QByteArray text = manifest_text(manifest_contents);
    replace_file(manifest_file, text);
    const FileStat written = stat_path(manifest_file);
    manifest_time_ns = written.exists ? written.mtime_ns : 0;
    written_manifest_md5_ =
        QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex());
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

void BagIt::write_baginfo(const nlohmann::ordered_json& metadata, const std::optional<QString>& instrument) {
    const auto author = metadata.find("metadata_author");
    if (author == metadata.end() || !author->is_object())
        throw std::runtime_error(
            "bag-info.txt cannot be written: the metadata document has no metadata author");
    const auto sponsors = metadata.find("sponsors");
    if (sponsors == metadata.end() || !sponsors->is_array() || sponsors->empty())
        throw std::runtime_error("bag-info.txt cannot be written: the metadata document has no sponsor");

    QString text;
    const auto line = [&text](const char* label, const QString& value) {
        text += QLatin1String(label) + value + QLatin1Char('\n');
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
    replace_file(baginfo_file, text.toUtf8());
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
    // Log files and metadata documents change after they were first entered: a path holding "log" or "json"
    // is always checksummed again. (The "/" between directory and name keeps the two tests apart.)
    const auto marked = [](const QString& text) {
        return text.contains(QLatin1String("log")) || text.contains(QLatin1String("json"));
    };
    const QString prefix = QDir(bag_directory).relativeFilePath(data_dir);
    dir_walk(data_dir, [&](const QString& dir, const QString& relative, const QStringList& names) {
        const bool dir_marked = marked(dir);
        const QString rel_dir =
            (relative.isEmpty() ? prefix : prefix + QLatin1Char('/') + relative) + QLatin1Char('/');
        for (const QString& name : names) {
            const QString path = rel_dir + name;
            if (manifest_contents.contains(path) && !dir_marked && !marked(name))
                continue;
            check_manifest_path(path);
            Q_EMIT signals.update(QStringLiteral("Calculating Checksum for ") + name);
            manifest_contents.set(path, _csumfile(dir + QLatin1Char('/') + name).first);
        }
    });
    _write_dict_to_manifest(QStringLiteral("d"));
}

void BagIt::update() {
    Q_EMIT signals.update(QStringLiteral("Updating bag manifest"));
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
