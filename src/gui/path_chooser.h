#pragma once
#include <QString>

class MainWindowLink;
class QLineEdit;
class QWidget;

// The path choosers of the form: a file chooser titled "Select <text> Path" when `file_path` is set,
// otherwise a directory chooser titled "Select <text> Directory". Each opens where the user most likely wants
// it (see chooser_start). The result goes into `field` (a cancel leaves it as it was); its parent directory
// becomes the main window's default directory and the last folder of choosers of `text`'s kind. A file
// chooser shows only the files of `filter` when it is given.
void choose_source_path(QWidget* parent, MainWindowLink* main, QLineEdit* field, const QString& text,
                        bool file_path, const QString& filter = QString());

// Where a chooser of `kind` opens: the path `current` (what its field holds) when it exists, else the
// nearest existing folder of it, else of the last folder used for `kind` (kept across runs), else of
// `session_folder` (the main window's default directory), passing over the file system's root; else the
// home directory.
QString chooser_start(const QString& current, const QString& kind, const QString& session_folder);

// `path` when it is a directory, else its nearest ancestor that is one; "" when none is (or `path` is "").
QString existing_folder(const QString& path);

// The part of a path before its last separator, without trailing separators unless it is nothing but
// separators: "/a/b/c" gives "/a/b", "/a" gives "/", "c" gives "".
QString path_head(const QString& path);

// Saves a copy of a template workbook of the help directory where the user chooses. The save-file dialog,
// titled `chooser_title`, proposes the template's own name (in the folder the last such copy went to);
// cancelling does nothing. A missing template is reported ("<kind> Template Missing") before anything is
// asked, a failed copy afterwards ("<kind> Template Not Saved"), each naming the `description` template. A
// failed copy leaves an existing file untouched; the copy gets the template's permissions.
void save_template(QWidget* parent, const QString& template_name, const QString& chooser_title,
                   const QString& kind, const QString& description);
