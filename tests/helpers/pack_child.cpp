// Runs one packaging run described by a job file, as a separate process that a test can kill part-way. Every
// status text of the worker goes to standard output as soon as it is emitted. Exit status 0 when the package
// was finished, 1 otherwise.

#include "records/resources.h"
#include "support/packing_fixture.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_child <job.json>\n");
        return 2;
    }
    const ordered_json job = parse_json(std::string(read_file(QString::fromLocal8Bit(argv[1])).constData()));
    set_resource_root(json_string(job, "resource_root"));
    PackOptions options;
    options.docs_path = json_string(job, "docs");
    options.settings.chunk_size = job.value("chunk_size", FileCopier::default_chunk_size);
    options.settings.files_in_flight = job.value("files_in_flight", 0);
    options.settings.flush_interval = job.value("flush_interval", WriteBehind::default_interval);
    const int delay_ms = job.value("delay_ms", 0);
    options.settings.copy_fault = [delay_ms](const QString&, qint64) {
        QThread::msleep(static_cast<unsigned long>(delay_ms));
        return QString();
    };
    options.handlers.update = [](PackControl&, const QString& text) {
        std::printf("%s\n", text.toUtf8().constData());
        std::fflush(stdout);
    };
    const PackRun run =
        pack(json_string(job, "destination"), job.at("metadata"), plan_from_json(job.at("plan")), options);
    return run.finished ? 0 : 1;
}
