#include "gui/path_chooser.h"

#include "gui/dialogs.h"
#include "gui/main_window_link.h"

#include <QLineEdit>

namespace {

bool is_separator(QChar c) {
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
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

void choose_source_path(QWidget* parent, MainWindowLink* main, QLineEdit* field, const QString& text,
                        bool file_path) {
    ChooserSpec spec;
    spec.kind = file_path ? ChooserSpec::OpenFile : ChooserSpec::Directory;
    spec.parent = parent;
    spec.title = file_path ? QStringLiteral("Select %1 Path").arg(text)
                           : QStringLiteral("Select %1 Directory").arg(text);
    spec.start = main ? main->get_default_directory() : QString();
    const QString chosen = dialogs::choose(spec);
    field->setText(chosen);
    if (main)
        main->set_default_directory(path_head(chosen));
}
