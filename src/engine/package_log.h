#pragma once
// Named loggers that write into the log files of a package. "Orvelle" (main window) and its child
// "Orvelle.Packing" (packing worker) share the package log; "Packer" writes the per-bag log of the instrument
// bag being packed. A logger whose file has not been attached, or has been closed, writes nowhere.
// Line form: "2021-03-01 10:10:10 INFO:Packer: message".

#include <QString>

#include <spdlog/logger.h>

#include <memory>
#include <string>

inline const std::string product_logger_name = "Orvelle";
inline const std::string packing_logger_name = "Orvelle.Packing";
inline const std::string packer_logger_name = "Packer";

// The logger of that name, made on first use. A dotted name passes its lines up to its parent's file.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Points the logger at <path>/data/<name>_packager.log, emptying an earlier file of that name. Level "info"
// (the default), "warning", "critical"; anything else means debug. Throws std::runtime_error when the file
// cannot be opened; the logger then writes nowhere.
void reset_logging(const std::string& logger, const QString& path, const QString& name,
                   const QString& level = QStringLiteral("info"));

// Detaches the logger's file, so that later lines reach no package file.
void close_logging(const std::string& logger);

// The log file a logger currently writes to; empty when none.
QString logging_file(const std::string& logger);
