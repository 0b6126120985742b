#include "engine/manifest_writer.h"

#include "bagger/bagit.h"

void ManifestWriter::open(const QString& path, const WriteFault& fault) {
    close();
    file_ = std::make_unique<ReplacingFile>(path, fault);
}

void ManifestWriter::write_line(const QString& checksum, const QString& path) {
    BagIt::check_manifest_path(path);
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    file_->write(checksum.toLatin1() + "  " + path.toUtf8() + '\n');
}

namespace {

// Appends text to a manifest line as UTF-8; false (and nothing appended) when the text holds a line break.
// Most paths are plain ASCII and are copied as they are.
bool append_line_part(QByteArray& line, QStringView text) {
    const qsizetype start = line.size();
    line.resize(start + text.size());
    char* out = line.data() + start;
    const QChar* in = text.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = in[i].unicode();
        if (c >= 0x80 || c == u'\n' || c == u'\r') {
            line.resize(start);
            if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r')))
                return false;
            line += text.toUtf8();
            return true;
        }
        out[i] = static_cast<char>(c);
    }
    return true;
}

} // namespace

void ManifestWriter::write_lines(const ManifestMap& map, const QString& prefix) {
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    constexpr qsizetype piece = 1 << 20;
    QByteArray text;
    text.reserve(piece + 4096);
    for (const auto& entry : map) {
        append_line_part(text, entry.second); // a checksum: hexadecimal digits
        text += "  ";
        if (!append_line_part(text, prefix) || !append_line_part(text, entry.first))
            BagIt::check_manifest_path(prefix + entry.first); // throws, naming the line break
        text += '\n';
        if (text.size() >= piece) {
            file_->write(text);
            text.resize(0);
        }
    }
    file_->write(text);
}

void ManifestWriter::commit() {
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    file_->commit();
    file_.reset();
}

void ManifestWriter::close() {
    file_.reset();
}
