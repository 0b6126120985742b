#include "engine/top_bag.h"

#include "bagger/bagit.h"
#include "bagger/file_system.h"
#include "bagger/json_text.h"
#include "engine/package_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

void export_metadata(const BagIt& bag, ordered_json& metadata, const ordered_json* dataset) {
    const QString name =
        dataset ? QFileInfo(QDir::cleanPath(bag.bag)).fileName() : json_string(metadata, "package_id");
    if (dataset && metadata.contains("package_instruments"))
        metadata["package_instruments"][(*dataset).value("dir_name", std::string())] = *dataset;
    const QString path = QDir(bag.data_directory).filePath(name + QStringLiteral("-metadata.json"));
    const QByteArray text = QByteArray::fromStdString(dump_json(metadata));
    // A document that holds this text already stays as it is: a resume that changes nothing writes and
    // flushes no document again. Otherwise it is replaced whole, so that a kill never leaves half a document
    // for the next run to read.
    if (file_holds(path, text))
        return;
    replace_file(path, text, bag.write_fault);
}

QByteArray top_manifest_scope() {
    return QByteArrayLiteral("data/docs/");
}

QString minutes_text(qint64 seconds) {
    return QString::fromStdString(dump_json(ordered_json(seconds / 60.0)));
}

void finish_top_bag(BagIt& bag, const ordered_json& metadata, const QDateTime& start_time) {
    bag.read_manifest_to_dict();
    // A line the worker wrote for a file that a later step removed (a skipped copy) must not survive.
    bag.drop_missing_entries();
    bag.write_tagmanifest();
    bag.write_baginfo(metadata);
    bag.update();
    const QString line = QStringLiteral("Execution time %1 minutes")
                             .arg(minutes_text(start_time.secsTo(QDateTime::currentDateTime())));
    get_logger(product_logger_name)->info(line.toStdString());
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
    // Only the package log changed since the update: its line is taken again without walking the package.
    const QString log = logging_file(product_logger_name);
    const QString log_entry = log.isEmpty() ? QString() : QDir(bag.bag_directory).relativeFilePath(log);
    if (bag.manifest_contents.contains(log_entry))
        bag.refresh({log_entry});
    else
        bag.update();
    // The worker flushed what it wrote to the drive; what was written since (the package log's last lines,
    // the top bag's tag files, which are flushed as they are replaced, and their names) is flushed here.
    close_logging(product_logger_name);
    if (!log.isEmpty())
        sync_path(log);
    sync_path(bag.bag_directory);
}
