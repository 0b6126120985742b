#pragma once
// A dataset record in typed form: one row of the form's dataset table as the package record stores it
// (DATASETS) and the metadata documents carry it, with what the packing plan adds. from_json is the one
// reader of the JSON form; the JSON form itself (written by the form and the import) stays what is stored
// and written into the documents, byte for byte.

#include "bagger/json_text.h"

#include <QString>

#include <vector>

struct DatasetRecord {
    // An additional-data entry: its kind ("calibration_data", "calibration_report") and path. A path that
    // is no text reads as empty.
    struct Additional {
        QString kind;
        QString path;
    };

    QString type;
    QString instrument;
    QString short_name;
    QString status; // "Raw", "Processed", "Products" or "Undefined"
    QString data_path;
    std::vector<Additional> additional_data;

    // Added by the packing plan: what the reference data says about the instrument, and the names of the
    // dataset's directory and bag.
    QString type_name;
    QString extensions;
    bool flatten = false;
    QString dir_name;
    QString bag_name;

    // Reads the record; absent or non-text members read as empty (flatten as false).
    static DatasetRecord from_json(const ordered_json& record);

    bool raw() const { return status == QLatin1String("Raw"); }
    // "\"<instrument>\" (<status>)", as messages name a dataset.
    QString description() const;
};
