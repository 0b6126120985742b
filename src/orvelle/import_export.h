#pragma once
// The small window that gathers the two ways of moving package records in and out, the export of the package
// shown in the main window as one JSON file and the start of the spreadsheet import, and the verification of
// a package on disk.

#include <QMainWindow>
#include <QString>

class Packaging;
class QPushButton;

class ImportExport : public QMainWindow {
    Q_OBJECT

public:
    // Builds and shows the window.
    explicit ImportExport(Packaging* parent);

    // Opens the spreadsheet import window and closes this one.
    void import_excel();
    // Saves the main window's entries and writes the package's metadata with its instruments to a JSON file
    // the user chooses.
    void export_json();
    // Asks for a package directory and opens a verification window for it, then closes this one.
    void verify_package();

    Packaging* ui;
    QString user; // the user's home directory, where the file chooser starts

    QPushButton* export_json_button = nullptr;
    QPushButton* import_xlsx_button = nullptr;
    QPushButton* verify_package_button = nullptr;
};
