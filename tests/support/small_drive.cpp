/*
 * Mounts a tmpfs of the given size on a directory in the constructor and detaches it in the
 * destructor; on systems other than Linux nothing is mounted.
 */
#include "support/small_drive.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStorageInfo>

SmallDrive::SmallDrive(const QString& directory, qint64 bytes) : directory_(directory) {
#ifdef Q_OS_LINUX
    QDir().mkpath(directory);
    QProcess mount;
    mount.start(QStringLiteral("mount"),
                {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                 QStringLiteral("size=%1").arg(bytes), QStringLiteral("tmpfs"), directory});
    // A mount program that cannot start, crashes, is refused or takes over ten seconds leaves
    // mounted_ false.
    mounted_ =
        mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
#else
    Q_UNUSED(bytes)
#endif
}

SmallDrive::~SmallDrive() {
    // The -l option detaches the drive even while a file on it is still open.
    if (mounted_)
        QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), directory_});
}

qint64 SmallDrive::free_bytes() const {
    QStorageInfo storage(directory_);
    storage.refresh();
    return storage.bytesAvailable();
}

void SmallDrive::fill(const QString& name) const {
    QFile file(QDir(directory_).filePath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QByteArray block(4096, 'f');
    // The flush pushes each block out of QFile's buffer, so a full drive ends the loop.
    while (file.write(block) == block.size() && file.flush()) {
    }
    file.close();
}
