/*
 * Copies four directories of the application into a temporary directory, then points the resource
 * root and the settings location there. The destructor sets the root to ORVELLE_APP_DIR, not to
 * the value found before, so two sandboxes must not overlap in time.
 */
#include "support/resource_sandbox.h"

#include "records/app_settings.h"
#include "records/resources.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

bool copy_tree(const QString& from, const QString& to) {
    if (!QDir().mkpath(to))
        return false;
    // Hidden makes the copy include dot files. QFile::copy makes no parent directories, so the
    // loop relies on meeting a directory before the files in it.
    QDirIterator it(from, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = to + QLatin1Char('/') + QDir(from).relativeFilePath(source);
        if (it.fileInfo().isDir()) {
            if (!QDir().mkpath(target))
                return false;
        } else if (!QFile::copy(source, target)) {
            return false;
        }
    }
    return true;
}

ResourceSandbox::ResourceSandbox() {
    ok_ = dir_.isValid();
    for (const char* name : {"database", "style", "help", "icons"}) {
        const QString source = QStringLiteral(ORVELLE_APP_DIR "/") + QLatin1String(name);
        // copy_tree stands left of && so that a failed directory does not stop the later ones from
        // being copied. A missing source yields an empty directory and leaves ok_ as it was.
        if (QFileInfo(source).isDir())
            ok_ = copy_tree(source, dir_.filePath(QLatin1String(name))) && ok_;
        else
            QDir().mkpath(dir_.filePath(QLatin1String(name)));
    }
    set_resource_root(dir_.path());
    // What the program remembers between runs starts empty and stays in the sandbox.
    set_settings_location(dir_.filePath(QStringLiteral("settings")));
}

ResourceSandbox::~ResourceSandbox() {
    set_resource_root(QStringLiteral(ORVELLE_APP_DIR));
    set_settings_location(QString());
}

QString ResourceSandbox::path(const QString& directory, const QString& file) const {
    return dir_.filePath(directory + QLatin1Char('/') + file);
}
