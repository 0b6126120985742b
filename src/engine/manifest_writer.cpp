/*
 * Feeds manifest lines, singly or in large pieces, to one ReplacingFile held from open() until
 * commit() or close().
 */
#include "engine/manifest_writer.h"

#include "bagger/bagit.h"

void ManifestWriter::open(const QString& path, const WriteFault& fault) {
    // Assignment alone would construct the new ReplacingFile while the old one still exists.
    close();
    file_ = std::make_unique<ReplacingFile>(path, fault);
}

void ManifestWriter::write_line(const QString& checksum, const QString& path) {
    BagIt::check_manifest_path(path);
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    file_->write(checksum.toLatin1() + "  " + path.toUtf8() + '\n');
}

void ManifestWriter::write_lines(const ManifestMap& map, const QString& prefix) {
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    constexpr qsizetype piece = 1 << 20;
    QByteArray text;
    text.reserve(piece + 4096);
    BagIt::append_manifest_lines(text, map, prefix, piece, [this](QByteArray& full) {
        file_->write(full);
        // Unlike clear(), this keeps the reserved capacity for the next piece.
        full.resize(0);
    });
    file_->write(text);
}

void ManifestWriter::commit() {
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    file_->commit();
    // Skipped when the commit throws; the object then stays until close() or the next open().
    file_.reset();
}

void ManifestWriter::close() {
    file_.reset();
}
