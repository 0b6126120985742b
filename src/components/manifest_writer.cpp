/*
 * Writes a checksum manifest line by line into one file kept open between calls; open must come
 * before the first write_line, and opening again closes the previous target.
 */
#include "components/manifest_writer.h"

#include "bagger/bagit.h"

void ManifestWriter::open(const QString& path) {
    close();
    file_.setFileName(path);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("%1: '%2'").arg(file_.errorString(), path).toStdString());
}

void ManifestWriter::write_line(const QString& checksum, const QString& path) {
    // Checked before anything is written, so a refused path leaves no partial line.
    BagIt::check_manifest_path(path);
    const QByteArray line = checksum.toLatin1() + "  " + path.toUtf8() + '\n';
    if (file_.write(line) != line.size())
        throw std::runtime_error(
            QStringLiteral("%1: '%2'").arg(file_.errorString(), file_.fileName()).toStdString());
}

void ManifestWriter::close() {
    if (file_.isOpen())
        file_.close();
}
