/*
 * Writes BagIt bags by hand, a declaration and an MD5 manifest, for payloads of empty files. Both
 * public functions share one writer: one only lists the files, the other also creates them and
 * keeps their count in a file beside the bag, so that a later call can reuse it.
 */
#include "missing_files_bag.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

// A plain bag in `dir` (removed first) whose manifest lists `count` empty files, 1,000 to a directory in
// data/`below`; the files are made too when `make` is set.
bool bag_of_empty_files(const QString& dir, int count, const QByteArray& below, bool make) {
    QDir(dir).removeRecursively();
    if (!QDir().mkpath(dir + QStringLiteral("/data")))
        return false;
    QFile declaration(dir + QStringLiteral("/bagit.txt"));
    QFile manifest(dir + QStringLiteral("/manifest-md5.txt"));
    if (!declaration.open(QIODevice::WriteOnly) || !manifest.open(QIODevice::WriteOnly))
        return false;
    declaration.write("BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n");
    const QByteArray root = QFile::encodeName(dir) + "/";
    QByteArray block;
    for (int i = 0; i < count; ++i) {
        // File 2345 becomes data/2/file2345.dat, or data/gone/2/file2345.dat when below is
        // "gone/".
        const QByteArray group = "data/" + below + QByteArray::number(i / 1000);
        const QByteArray path = group + "/file" + QByteArray::number(i) + ".dat";
        if (make) {
            // Only the first file of each thousand makes the directory, which the next 999 rely
            // on.
            if (i % 1000 == 0 && !QDir().mkpath(QFile::decodeName(root + group)))
                return false;
            const int fd = ::open((root + path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd < 0)
                return false;
            ::close(fd);
        }
        // The MD5 of empty input, the same for every file, so nothing has to be hashed.
        block += "d41d8cd98f00b204e9800998ecf8427e  " + path + '\n';
        // Written out in pieces of about 1 MiB, so memory does not grow with the count.
        if (block.size() > (1 << 20)) {
            manifest.write(block);
            block.clear();
        }
    }
    return manifest.write(block) == block.size() && manifest.flush();
}

} // namespace

bool missing_files_bag(const QString& dir, int count) {
    return bag_of_empty_files(dir, count, "gone/", false);
}

bool empty_files_bag(const QString& dir, int count) {
    QFile made(dir + QStringLiteral(".count")); // beside the bag: nothing in it but the bag
    if (made.open(QIODevice::ReadOnly) && made.readAll() == QByteArray::number(count))
        return true;
    // QFile refuses to open while already open, and the count is written through the same object
    // below, once the bag is complete.
    made.close();
    return bag_of_empty_files(dir, count, QByteArray(), true) && made.open(QIODevice::WriteOnly) &&
           made.write(QByteArray::number(count)) > 0;
}
