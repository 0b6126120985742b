/*
 * Runs a packaging job on its own thread: it checks the plan, copies documents and tracking data
 * for the top bag, then builds one nested bag per instrument group. run() sets the order and turns
 * exceptions into packing_error calls, while pipeline_ does the copying. The packing flag in
 * inputs_ is cleared on failure and also carries the answer that raw_check waits for. The main
 * manifest stays open through the copying and also receives the entries of each instrument bag.
 */
#include "components/packer.h"

#include "components/package_log.h"
#include "components/tools.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

std::string text(const QString& message) {
    return message.toStdString();
}

} // namespace

// pipeline_ is built from parts of inputs_, so the class must declare inputs_ before it: members
// are initialised in declaration order, whatever this list says.
Packer::Packer(PackerInputs inputs, QObject* parent)
    : QThread(parent), inputs_(std::move(inputs)),
      pipeline_(
          signals, inputs_.packing, inputs_.skip, [this] { return isInterruptionRequested(); },
          inputs_.settings) {
    // cleanPath drops a trailing slash, which would otherwise give an empty name: "/out/P1/"
    // yields "P1".
    main_name = QFileInfo(QDir::cleanPath(inputs_.main_bag.bag)).fileName();
}

// Waits for run() to end, since the thread uses these members. The interruption request also ends
// the loop in raw_check, which might otherwise never return.
Packer::~Packer() {
    requestInterruption();
    wait();
}

void Packer::update_forward(const QString& text) {
    Q_EMIT signals.update(text);
}

void Packer::packing_error(const QString& error) {
    inputs_.packing.store(false);
    get_logger(packing_logger_name)->critical(text(error));
    get_logger(packer_logger_name)->critical(text(error));
    Q_EMIT signals.update(error);
    Q_EMIT signals.packing_error(error);
}

// The leading :: is needed because this method hides the free function of the same name.
void Packer::get_dir_names() {
    ::get_dir_names(inputs_.instruments, main_name);
}

bool Packer::raw_check() {
    const QString message = raw_check_message(inputs_.instruments);
    if (message.isEmpty())
        return true;
    // Cleared before the signal goes out. In the reverse order, a go-ahead set by a directly
    // connected slot would be overwritten and the loop would keep waiting.
    inputs_.packing.store(false);
    Q_EMIT signals.multi_raw(message);
    for (;;) {
        if (isInterruptionRequested())
            return false;
        if (inputs_.packing.load())
            return true;
        QThread::msleep(10);
    }
}

void Packer::run() {
    // Nothing before the first instrument bag belongs in a per-bag log.
    close_logging(packer_logger_name);
    // The inner blocks add context to the error text; the outer one catches what they don't cover,
    // such as a failure in raw_check or in opening the manifest.
    try {
        try {
            get_dir_names();
            check_sources_outside_package(inputs_.instruments, inputs_.docs_path,
                                          inputs_.main_bag.bag_directory);
        } catch (const std::exception& error) {
            packing_error(
                QStringLiteral(" Error \"%1\" occurred while packing data,").arg(error_text(error)));
            return;
        }
        if (!raw_check())
            return;
        main_manifest.open(inputs_.main_bag.manifest_file);
        if (!inputs_.docs_path.isEmpty()) {
            try {
                pipeline_.copy_docs(inputs_.docs_path, inputs_.main_bag, main_manifest);
            } catch (const std::exception& error) {
                packing_error(QStringLiteral(" Error \"%1\" occurred trying to copy document files")
                                  .arg(error_text(error)));
                main_manifest.close();
                return;
            }
        }
        if (!inputs_.tracking_path.isEmpty()) {
            try {
                pipeline_.copy_omics(inputs_.tracking_path, inputs_.main_bag, main_manifest);
            } catch (const std::exception& error) {
                packing_error(error_text(error));
                main_manifest.close();
                return;
            }
        }
        try {
            pack_data();
        } catch (const std::exception& error) {
            packing_error(
                QStringLiteral(" Error \"%1\" occurred while packing data,").arg(error_text(error)));
        }
    } catch (const std::exception& error) {
        packing_error(error_text(error));
    }
    main_manifest.close();
    close_logging(packer_logger_name);
}

std::unique_ptr<BagIt> Packer::make_bag(const ordered_json& dataset) {
    const QString path = QDir::cleanPath(inputs_.main_bag.bag_directory) + QStringLiteral("/data/") +
                         json_string(dataset, "bag_name");
    // Looked up before BagIt is constructed, so that it tells the state the path had beforehand.
    const bool existed = QFileInfo::exists(path);
    auto bag = std::make_unique<BagIt>(path);
    QObject::connect(&bag->signals, &BagSignals::update, &signals, &PackingSignals::update,
                     Qt::DirectConnection);
    if (!existed)
        bag->read_manifest_to_dict(); // an opened bag has read it already
    return bag;
}

// Prefixes each path to make it relative to the top bag: "data/x.raw" in bag "B1" becomes
// "data/B1/data/x.raw". The whole map is written on every call, so paths repeat, and
// finish_top_bag lets the last line of a path win.
void Packer::write_main_manifest(const BagIt& bag, const QString& bag_name) {
    const QString prefix = QStringLiteral("data/") + bag_name + QLatin1Char('/');
    for (const auto& entry : bag.manifest_contents)
        main_manifest.write_line(entry.second, prefix + entry.first);
}

void Packer::pack_data() {
    const auto packing_log = get_logger(packing_logger_name);
    const auto packer_log = get_logger(packer_logger_name);
    for (const PlanGroup& group : inputs_.instruments) {
        QElapsedTimer timer;
        timer.start();
        // Each group needs at least one dataset, because front() and back() are undefined on an
        // empty container.
        const QString bag_name = json_string(group.datasets.front(), "bag_name");
        packing_log->info(text(QStringLiteral("Starting to pack ") + bag_name));
        const std::unique_ptr<BagIt> bag = make_bag(group.datasets.front());
        reset_logging(packer_logger_name, bag->bag_directory, bag_name);
        packer_log->info(text(QStringLiteral("Starting packaging ") + bag_name));
        packer_log->info(text(QStringLiteral("Orvelle version: ") + inputs_.version));
        // Emptied for each group, so that export_metadata lists only this bag's datasets.
        inputs_.metadata["package_instruments"] = ordered_json::object();
        pipeline_.begin_bag();
        for (const ordered_json& dataset : group.datasets) {
            const QString dir_name = json_string(dataset, "dir_name");
            packer_log->info(text(QStringLiteral("Starting to pack ") + dir_name));
            pipeline_.copy_local(*bag, inputs_.local_data_path);
            pipeline_.copy_dataset(*bag, dataset);
            export_metadata(*bag, inputs_.metadata, &dataset);
            write_main_manifest(*bag, bag_name);
            packer_log->info(text(QStringLiteral("Packing %1 complete").arg(dir_name)));
        }
        bag->write_tagmanifest();
        bag->write_baginfo(inputs_.metadata, json_string(group.datasets.back(), "instrument"));
        // Integer division drops the milliseconds: 90500 ms becomes 90 s, logged as "1.5".
        packer_log->info(
            text(QStringLiteral("Execution time %1 minutes").arg(minutes_text(timer.elapsed() / 1000))));
        packing_log->info(
            text(QDir::toNativeSeparators(bag->bag_directory) + QStringLiteral(" packaging complete")));
        bag->update();
        // Repeated after update() so that the bag's final entries supersede those written during
        // the loop.
        write_main_manifest(*bag, bag_name);
    }
}
