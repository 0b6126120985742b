#pragma once
// What the widgets of the main form need from the main window. The widgets know the window only through this
// interface, so that they stay free of the window's own code: the reference and local database connections,
// the directory in which the next path chooser opens, the Raw tool tip refresh of a dataset row, the omics
// check boxes and the status line.

#include "gui/check_box_map.h"

#include <QSqlDatabase>
#include <QString>

class BaseDataWidget;
class QGridLayout;

class MainWindowLink {
public:
    virtual ~MainWindowLink() = default;

    // The reference data (sourceData.sqlite) and the user's lists (localData.sqlite).
    virtual QSqlDatabase source_connection() const = 0;
    virtual QSqlDatabase local_connection() const = 0;

    // The directory in which the next path chooser opens; every chooser that fills a path field stores the
    // parent directory of its result here.
    virtual QString get_default_directory() const = 0;
    virtual void set_default_directory(const QString& directory) = 0;

    // Brings the Raw button's tool tip of a dataset row in step with its instrument.
    virtual void update_tooltip(BaseDataWidget* widget) = 0;

    // Fills `layout` with one check box per vocabulary term of the given type, five to a grid row.
    virtual CheckBoxMap add_boxes(QGridLayout* layout, const QString& constraint,
                                  const QString& table = QStringLiteral("OMICS"),
                                  const QString& column_name = QStringLiteral("NAME")) = 0;

    // Shows a message on the main window's status line.
    virtual void show_status(const QString& message) = 0;
};
