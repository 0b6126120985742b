#pragma once
#include <QString>

class MainWindowLink;
class QLineEdit;
class QWidget;

// The path choosers of the dataset rows and the omics tab: a file chooser titled "Select <text> Path" when
// `file_path` is set, otherwise a directory chooser titled "Select <text> Directory", both opening in the
// main window's default directory. The result goes into `field` (a cancel empties it) and its parent
// directory becomes the new default directory (empty after a cancel).
// A file chooser shows only the files of `filter` when it is given.
void choose_source_path(QWidget* parent, MainWindowLink* main, QLineEdit* field, const QString& text,
                        bool file_path, const QString& filter = QString());

// The part of a path before its last separator, without trailing separators unless it is nothing but
// separators: "/a/b/c" gives "/a/b", "/a" gives "/", "c" gives "".
QString path_head(const QString& path);

// Saves a copy of a template workbook of the help directory where the user chooses. The save-file dialog,
// titled `chooser_title`, proposes the template's own name; cancelling does nothing. A missing template is
// reported ("<kind> Template Missing") before anything is asked, a failed copy afterwards ("<kind> Template
// Not Saved"), each naming the `description` template. A failed copy leaves an existing file untouched; the
// copy gets the template's permissions.
void save_template(QWidget* parent, const QString& template_name, const QString& chooser_title,
                   const QString& kind, const QString& description);
