#pragma once
// The one text form of every JSON value the program writes (database columns, metadata documents, the
// export): a single line, ", " between items and ": " after keys, keys in insertion order, every character
// outside ASCII as a \u escape (surrogate pairs beyond the Basic Multilingual Plane), no final line break.

#include <nlohmann/json.hpp>

#include <QString>

#include <string>

using ordered_json = nlohmann::ordered_json;

std::string dump_json(const ordered_json& value);
QString dump_json_text(const ordered_json& value);

// Parses JSON text (UTF-8, or a QString); throws nlohmann::json::parse_error on malformed input.
ordered_json parse_json(const std::string& text);
ordered_json parse_json(const QString& text);

// Conversions between Qt text and the UTF-8 strings of the document model.
inline std::string to_std(const QString& text) {
    return text.toStdString();
}
inline QString to_qt(const std::string& text) {
    return QString::fromStdString(text);
}

// The string member `key` of an object as text; empty when it is absent or not a string.
QString json_string(const ordered_json& object, const char* key);
