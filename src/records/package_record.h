#pragma once
// A package record: one row of CRUISE_DATA as the form and the spreadsheet import write it and the form
// loads it. Each column holds its value as stored: a text, or null (which stores NULL). The JSON columns hold
// their text form (dump_json_text).

#include <QVariant>

#include <optional>

struct PackageRecord {
    QVariant id; // the row's ID; null for a record not yet stored

    QVariant package_id;
    QVariant cruise_id;
    QVariant segment_id;
    QVariant master_release_date; // "yyyy-MM-dd"
    QVariant destination_path;
    QVariant cruise_title;
    QVariant purpose_text;
    QVariant abstract_text;
    QVariant departure_port;
    QVariant departure_time; // "yyyy-MM-dd"
    QVariant arrival_port;
    QVariant arrival_time; // "yyyy-MM-dd"
    QVariant ship;
    QVariant ship_uuid;
    QVariant sea_area;
    QVariant metadata_author;
    QVariant meta_author_uuid;
    QVariant funders;    // JSON list of {"name", "uuid"}, or null
    QVariant sponsors;   // JSON list of {"name", "uuid"}, or null
    QVariant scientists; // JSON list of {"name", "uuid"}, or null

    // Columns a save may leave as they are: unset, the stored value stays.
    std::optional<QVariant> docs_path;
    std::optional<QVariant> datasets; // JSON list of dataset records, or null
    std::optional<QVariant> omics;    // JSON object, "{}" when the cruise has no omics sampling
    std::optional<QVariant> projects; // JSON list of project names

    // Kept by the store; read when loaded, never written by a save.
    QVariant creation_time;
    QVariant update_time;
    QVariant use;
};
