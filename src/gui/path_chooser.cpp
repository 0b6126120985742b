#include "gui/path_chooser.h"

#include "gui/dialogs.h"
#include "gui/main_window_link.h"
#include "records/app_settings.h"
#include "records/resources.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>

namespace {

bool is_separator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

// Copies the template into `target` through a temporary file, so that a failed copy leaves an existing file
// untouched; the copy gets the template's permissions. Returns the error text, empty on success.
QString copy_file(const QString& source, const QString& target) {
    if (QFileInfo(source).canonicalFilePath() == QFileInfo(target).canonicalFilePath())
        return QString();
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return in.errorString();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        return out.errorString();
    if (out.write(in.readAll()) < 0 || !out.commit())
        return out.errorString();
    QFile::setPermissions(target, in.permissions());
    return QString();
}

} // namespace

QString path_head(const QString& path) {
    int cut = path.size() - 1;
    while (cut >= 0 && !is_separator(path.at(cut)))
        --cut;
    if (cut < 0)
        return QString();
    QString head = path.left(cut + 1);
    int end = head.size();
    while (end > 0 && is_separator(head.at(end - 1)))
        --end;
    head = end == 0 ? head : head.left(end);
#ifdef Q_OS_WIN
    // A drive's root keeps its separator: "C:/data" gives "C:/".
    if (head.size() == 2 && head.at(1) == QLatin1Char(':'))
        head += QLatin1Char('/');
#endif
    return head;
}

QString existing_folder(const QString& path) {
    if (path.isEmpty())
        return QString();
    QFileInfo info(path);
    if (info.isDir())
        return info.absoluteFilePath();
    // A file, or a path that is gone: its nearest directory that still exists.
    QString head = path_head(path);
    while (!head.isEmpty()) {
        if (QFileInfo(head).isDir())
            return head;
        const QString up = path_head(head);
        if (up == head)
            break;
        head = up;
    }
    return QString();
}

QString chooser_start(const QString& current, const QString& kind, const QString& session_folder) {
    // What the field holds is what the user most likely wants to change a little.
    if (!current.isEmpty() && QFileInfo::exists(current))
        return current;
    // The file system's root says nothing about where the user keeps things: it is passed over.
    for (const QString& path : {current, last_folder(kind), session_folder}) {
        const QString folder = existing_folder(path);
        if (!folder.isEmpty() && QDir(folder) != QDir::root())
            return folder;
    }
    return QDir::homePath();
}

void choose_source_path(QWidget* parent, MainWindowLink* main, QLineEdit* field, const QString& text,
                        bool file_path, const QString& filter) {
    ChooserSpec spec;
    spec.kind = file_path ? ChooserSpec::OpenFile : ChooserSpec::Directory;
    spec.parent = parent;
    spec.title = file_path ? QStringLiteral("Select %1 Path").arg(text)
                           : QStringLiteral("Select %1 Directory").arg(text);
    spec.start = chooser_start(field->text(), text, main ? main->get_default_directory() : QString());
    spec.filter = filter;
    const QString chosen = dialogs::choose(spec);
    // A cancelled chooser leaves the field as it was.
    if (chosen.isEmpty())
        return;
    field->setText(chosen);
    remember_folder(text, path_head(chosen));
    if (main)
        main->set_default_directory(path_head(chosen));
}

void save_template(QWidget* parent, const QString& template_name, const QString& chooser_title,
                   const QString& kind, const QString& description) {
    const QString source = relative_path(QStringLiteral("help"), template_name);
    if (!QFileInfo(source).isFile()) {
        dialogs::critical(parent, QStringLiteral("%1 Template Missing").arg(kind),
                          QStringLiteral("The %1 template \"%2\" could not be found. It is delivered in the "
                                         "help directory beside the packager; reinstall the packager to "
                                         "restore it.")
                              .arg(description, QFileInfo(source).absoluteFilePath()));
        return;
    }
    ChooserSpec spec;
    spec.kind = ChooserSpec::SaveFile;
    spec.parent = parent;
    spec.title = chooser_title;
    const QString folder = existing_folder(last_folder(chooser_title));
    spec.start = folder.isEmpty() ? template_name : QDir(folder).filePath(template_name);
    const QString target = dialogs::choose(spec);
    if (target.isEmpty())
        return;
    remember_folder(chooser_title, path_head(target));
    const QString error = copy_file(source, target);
    if (!error.isEmpty())
        dialogs::critical(parent, QStringLiteral("%1 Template Not Saved").arg(kind),
                          QStringLiteral("The %1 template could not be saved as \"%2\": %3. Choose a place "
                                         "you can write to.")
                              .arg(description, target, error));
}
