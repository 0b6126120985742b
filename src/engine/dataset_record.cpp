/*
 * Reads a JSON dataset record into a struct, the texts through a table of member pointers and the
 * flag and the list by steps of their own, and builds the short text that names a dataset in
 * messages.
 */
#include "engine/dataset_record.h"

DatasetRecord DatasetRecord::from_json(const ordered_json& record) {
    DatasetRecord dataset;
    if (!record.is_object())
        return dataset;
    // A new text member needs a row here to be read; without one it stays empty.
    const std::pair<const char*, QString DatasetRecord::*> texts[] = {
        {"type", &DatasetRecord::type},
        {"instrument", &DatasetRecord::instrument},
        {"short_name", &DatasetRecord::short_name},
        {"status", &DatasetRecord::status},
        {"data_path", &DatasetRecord::data_path},
        {"type_name", &DatasetRecord::type_name},
        {"extensions", &DatasetRecord::extensions},
        {"dir_name", &DatasetRecord::dir_name},
        {"bag_name", &DatasetRecord::bag_name},
    };
    for (const auto& [key, member] : texts)
        dataset.*member = json_string(record, key);
    const auto flatten = record.find("flatten");
    dataset.flatten = flatten != record.end() && flatten->is_boolean() && flatten->get<bool>();
    const auto additional = record.find("additional_data");
    if (additional != record.end() && additional->is_array()) {
        for (const ordered_json& entry : *additional) {
            // The first key of an entry is the kind and its value the path: {"calibration_data":
            // "/cal/a"} gives kind calibration_data and path /cal/a. Further keys are ignored.
            if (!entry.is_object() || entry.empty())
                continue;
            dataset.additional_data.push_back(
                {to_qt(entry.begin().key()),
                 entry.begin()->is_string() ? to_qt(entry.begin()->get<std::string>()) : QString()});
        }
    }
    return dataset;
}

QString DatasetRecord::description() const {
    return QStringLiteral("\"%1\" (%2)").arg(instrument, status);
}
