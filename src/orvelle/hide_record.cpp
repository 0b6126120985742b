/*
 * Shows the saved package records in a table with a check box each, and stores which of them are
 * to be shown. The rows are built once, on construction; save() later reads the boxes and IDs back
 * by the same row number and writes them through the main window's store. Saving happens on the
 * button and again on closing, after which the main window's record list is filled anew.
 */
#include "orvelle/hide_record.h"

#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "orvelle/packaging.h"
#include "records/database.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QPushButton>
#include <QTableWidget>

HideRecord::HideRecord(Packaging* parent)
    : QMainWindow(parent), main_window(parent), db(parent->cruise_curs) {
    // The window deletes itself once closed, so it has to be created with new.
    setAttribute(Qt::WA_DeleteOnClose);
    setupUi(this);
    connect(save_button, &QPushButton::clicked, this, [this] { save(QStringLiteral("saving")); });
    fill_table();
    cruise_table->resizeRowsToContents();
    cruise_table->resizeColumnsToContents();
    const QSize hint = sizeHint();
    // Centres the window on its parent: with the parent's centre at (800, 500) and a hint of 600
    // by 400, it goes to (500, 300).
    move(parent->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    show();
}

void HideRecord::fill_table() {
    QVector<PackageStore::Listing> rows;
    try {
        rows = main_window->store->listing();
    } catch (const DatabaseError& failure) {
        dialogs::warning(
            this, QStringLiteral("Error Reading Database"),
            QStringLiteral("The error \"%1\" occurred while reading the package records, so none "
                           "can be listed.")
                .arg(QString::fromUtf8(failure.what())));
        // After a failed read the window still opens, with an empty table.
        rows.clear();
    }
    // Rows are placed in query order; sorting while they are placed would move half-filled rows.
    cruise_table->setSortingEnabled(false);
    rowCount = rows.size();
    cruise_table->setRowCount(rowCount);
    for (int n = 0; n < rowCount; ++n) {
        auto* box = new QCheckBox(QStringLiteral("Show"));
        // Any value other than "Y" leaves the box unchecked.
        box->setChecked(rows[n].use == QLatin1String("Y"));
        cruise_table->setCellWidget(n, 0, box);
        // Boxes and ID items are kept under the number they were placed with, so save() can pair
        // them without asking the table for its current row order.
        check.insert(n, box);

        auto* name_item = new QTableWidgetItem(rows[n].package_id);
        // Enabled alone: the cell can be neither edited nor selected.
        name_item->setFlags(Qt::ItemIsEnabled);
        cruise_table->setItem(n, 1, name_item);
        package.insert(n, name_item);

        // An integer value, so that sorting by this column is numeric.
        auto* id_item = new QTableWidgetItem();
        id_item->setData(Qt::DisplayRole, rows[n].id);
        id_item->setFlags(Qt::ItemIsEnabled);
        cruise_table->setItem(n, 2, id_item);
        id.insert(n, id_item);
    }
    cruise_table->setSortingEnabled(true);
}

// Writes the state of all rows in one call, not just the changed ones. Returns false after
// reporting a database error, true otherwise.
bool HideRecord::save(const QString& status) {
    try {
        QVector<QPair<qlonglong, bool>> shown;
        for (int n = 0; n < rowCount; ++n)
            shown.append({id[n]->data(Qt::DisplayRole).toLongLong(), check[n]->isChecked()});
        main_window->store->set_shown(shown);
    } catch (const DatabaseError& failure) {
        const QString error_text = QString::fromUtf8(failure.what());
        const QString reason =
            error_text.contains(QLatin1String("locked"))
                ? QStringLiteral(
                      "cruiseData.sqlite file is locked, Check if another application is using the "
                      "file.")
                : QStringLiteral("The error \"%1\" occurred while saving to the database file.")
                      .arg(error_text);
        dialogs::critical(this, QStringLiteral("Error While Writing to Database"),
                          reason + QStringLiteral("\n\nThe display status of the package records was not "
                                                  "changed."));
        return false;
    }
    // A window already closing must not ask whether to close. Answering Yes here calls close(),
    // which saves once more through closeEvent.
    if (status != QLatin1String("closing")) {
        const int reply = dialogs::information(
            this, QStringLiteral("Package Display Status"),
            QStringLiteral("Package display status was updated. Do you want to exit editor?"),
            QMessageBox::No | QMessageBox::Yes, QMessageBox::Yes);
        if (reply == QMessageBox::Yes)
            close();
    }
    return true;
}

void HideRecord::closeEvent(QCloseEvent* event) {
    // The close is never refused: a failed save has been reported and the flags stay as they were.
    save(QStringLiteral("closing"));
    try {
        // Comes after the save, so the list is read with the new flags in place. An error here
        // goes to the status display, and the event is still accepted.
        Packaging::add_items(main_window->cruise_curs, QStringLiteral("CRUISE_DATA"),
                             QStringLiteral("PACKAGE_ID"), main_window->package_id);
    } catch (const DatabaseError& failure) {
        main_window->update_status(QStringLiteral("The record list could not be refreshed: %1")
                                       .arg(QString::fromUtf8(failure.what())));
    }
    event->accept();
}
