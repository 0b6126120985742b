#pragma once
// The window in which the user chooses which package records the main form's record list offers. Records are
// never deleted: each listed record's display flag (USE of CRUISE_DATA) is written from its "Show" box.

#include "gui/hide_gui.h"

#include <QMainWindow>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

class Packaging;
class QCheckBox;
class QTableWidgetItem;

class HideRecord : public QMainWindow, public Ui_HideRecord {
    Q_OBJECT

public:
    // Lists the records and shows itself.
    explicit HideRecord(Packaging* parent);

    // Writes every listed record's flag and commits once. "saving" (the Save button) then asks whether to
    // close; "closing" asks nothing. False when the flags could not be written.
    bool save(const QString& status = QStringLiteral("saving"));

    // Filled in the order of the query: position n of each map belongs to the same record, whatever order the
    // table shows.
    int rowCount = 0;
    QMap<int, QCheckBox*> check;
    QMap<int, QTableWidgetItem*> package;
    QMap<int, QTableWidgetItem*> id;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void fill_table();

    Packaging* main_window;
    QSqlDatabase db;
};
