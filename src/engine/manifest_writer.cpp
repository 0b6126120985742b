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

void ManifestWriter::commit() {
    if (!is_open())
        throw std::runtime_error("The manifest is not open for writing");
    file_->commit();
    file_.reset();
}

void ManifestWriter::close() {
    file_.reset();
}
