#pragma once
#include <QString>

class MainWindowLink;
class QLineEdit;
class QWidget;

// The path choosers of the dataset rows and the omics tab: a file chooser titled "Select <text> Path" when
// `file_path` is set, otherwise a directory chooser titled "Select <text> Directory", both opening in the
// main window's default directory. The result goes into `field` (a cancel empties it) and its parent
// directory becomes the new default directory (empty after a cancel).
void choose_source_path(QWidget* parent, MainWindowLink* main, QLineEdit* field, const QString& text,
                        bool file_path);

// The part of a path before its last separator, without trailing separators unless it is nothing but
// separators: "/a/b/c" gives "/a/b", "/a" gives "/", "c" gives "".
QString path_head(const QString& path);
