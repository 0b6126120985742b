#include "records/resources.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

QString default_root() {
    const QString executable_dir =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    return choose_resource_root(executable_dir, QDir::currentPath());
}

bool root_overridden = false;
QString root_override;

} // namespace

QString resource_root() {
    return root_overridden ? root_override : default_root();
}

void set_resource_root(const QString& root) {
    root_overridden = true;
    root_override = root;
}

QString choose_resource_root(const QString& executable_dir, const QString& working_dir) {
    // The databases decide: they are what makes a directory an installed program's, and the one part that
    // is never optional. Taking any directory from elsewhere would mix two programs' files.
    if (!executable_dir.isEmpty() &&
        QFileInfo(QDir(executable_dir).filePath(QStringLiteral("database"))).isDir())
        return executable_dir;
    return working_dir;
}

QString relative_path(const QString& root, const QString& file_name) {
    const QString base = resource_root();
    const QString tail = root + QLatin1Char('/') + file_name;
    return base.isEmpty() ? tail : base + QLatin1Char('/') + tail;
}
