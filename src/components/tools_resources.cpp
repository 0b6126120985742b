/*
 * Builds paths to the program's resource files and counts the files in directory trees.
 * relative_path puts resource_root in front of its result: the override once set_resource_root was
 * called, otherwise the executable's directory, looked up anew on each call. The override is
 * file-level state shared by all callers.
 */
#include "components/tools.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

bool has_resource_dirs(const QString& dir) {
    for (const char* name : {"database", "style", "help", "icons"}) {
        if (!QFileInfo(QDir(dir).filePath(QString::fromLatin1(name))).isDir())
            return false;
    }
    return true;
}

QString default_root() {
    // The executable's directory is known only once the application object exists; until then the
    // root is empty and relative_path gives a path relative to the working directory.
    if (QCoreApplication::instance()) {
        const QString app_dir = QCoreApplication::applicationDirPath();
        if (has_resource_dirs(app_dir))
            return app_dir;
    }
    return QString();
}

// Kept apart from the string, so that an empty override still counts as set.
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

QString relative_path(const QString& root, const QString& file_name) {
    const QString base = resource_root();
    const QString tail = root + QLatin1Char('/') + file_name;
    return base.isEmpty() ? tail : base + QLatin1Char('/') + tail;
}

int file_count(const QStringList& paths) {
    int count = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (path.isEmpty() || !info.isDir())
            continue;
        QStringList pending{info.absoluteFilePath()};
        while (!pending.isEmpty()) {
            const QDir dir(pending.takeLast());
            const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Dirs | QDir::Hidden |
                                                            QDir::System | QDir::NoDotAndDotDot);
            for (const QFileInfo& entry : entries) {
                if (entry.isDir()) {
                    // Linked directories are not entered, so a link back to a parent cannot make
                    // the walk endless.
                    if (!entry.isSymLink())
                        pending.append(entry.absoluteFilePath());
                } else if (!entry.fileName().startsWith(QLatin1Char('.'))) {
                    ++count;
                }
            }
        }
    }
    return count;
}
