#include "engine/packer.h"

#include "engine/dataset_record.h"
#include "engine/package_log.h"
#include "engine/top_bag.h"

#include "bagger/file_system.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>

namespace {

std::string text(const QString& message) {
    return message.toStdString();
}

} // namespace

Packer::Packer(PackerInputs inputs, QObject* parent)
    : QThread(parent), inputs_(std::move(inputs)),
      pipeline_(
          signals, inputs_.packing, inputs_.skip, [this] { return isInterruptionRequested(); },
          inputs_.settings) {
    main_name = QFileInfo(QDir::cleanPath(inputs_.main_bag.bag)).fileName();
}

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

void Packer::get_dir_names() {
    ::get_dir_names(inputs_.instruments, main_name);
}

bool Packer::raw_check() {
    const QString message = raw_check_message(inputs_.instruments);
    if (message.isEmpty())
        return true;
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
    try {
        try {
            get_dir_names();
            check_sources_outside_package(inputs_.instruments, inputs_.docs_path,
                                          inputs_.main_bag.bag_directory);
            check_additional_paths(inputs_.instruments);
            check_existing_bags(inputs_.instruments, inputs_.main_bag.bag_directory);
            // What every bag-info.txt needs is checked before the first file is copied, not after the last.
            BagIt::check_baginfo(inputs_.metadata);
        } catch (const std::exception& error) {
            packing_error(
                QStringLiteral(" Error \"%1\" occurred while packing data,").arg(error_text(error)));
            return;
        }
        if (!inputs_.raw_confirmed && !raw_check())
            return;
        // Opened before anything of the payload is written, so that the flush at the end also reports the
        // write errors that the system meets only when it writes the data out.
        drive_flush_ = std::make_unique<DriveFlush>(inputs_.main_bag.bag_directory);
        main_manifest.open(inputs_.main_bag.manifest_file, inputs_.settings.bag_write_fault);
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
        // The top manifest is written afresh by this run, and read again from disk when the top bag is
        // finished: the lines of the last run were needed only for the documents found in place, and a
        // package of many files would otherwise hold all of them through the run.
        inputs_.main_bag.manifest_contents.clear();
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
            // The last instrument bag is final: nothing more goes into its log.
            close_logging(packer_logger_name);
            pipeline_.begin_bag(); // what was claimed in the last bag is no longer needed
            if (!isInterruptionRequested())
                report_unclaimed_top_files();
            if (!isInterruptionRequested())
                main_manifest.commit();
        } catch (const std::exception& error) {
            packing_error(
                QStringLiteral(" Error \"%1\" occurred while packing data,").arg(error_text(error)));
        }
        if (inputs_.packing.load() && !isInterruptionRequested())
            write_to_drive();
    } catch (const std::exception& error) {
        packing_error(error_text(error));
    }
    main_manifest.close();
    close_logging(packer_logger_name);
    pipeline_.begin_bag();
    pipeline_.release_workers();
    // A run over many files leaves much freed memory in this thread's heap; give it back before the window
    // finishes the top bag, which needs memory of its own in proportion to the package.
    give_back_memory(files_seen_);
}

void Packer::write_to_drive() {
    // Until the data has left the system's cache, a drive unplugged after "Package Created" may lack part
    // of the package. On a slow drive after a large run this takes a while: it is part of the progress.
    Q_EMIT signals.update(QStringLiteral("Writing to the drive \u2026"));
    try {
        drive_flush_->flush(inputs_.main_bag.bag_directory);
    } catch (const std::exception& error) {
        packing_error(QStringLiteral(" Error \"%1\" occurred while writing the package to the drive")
                          .arg(error_text(error)));
    }
}

std::unique_ptr<BagIt> Packer::make_bag(const QString& bag_name) {
    const QString path =
        QDir::cleanPath(inputs_.main_bag.bag_directory) + QStringLiteral("/data/") + bag_name;
    const bool existed = QFileInfo::exists(path);
    // A manifest that cannot be read is not trusted (every copy is made again) rather than the end of
    // every later run.
    auto bag = std::make_unique<BagIt>(path, true, inputs_.settings.bag_write_fault);
    bag->change_times_vouch = inputs_.settings.destination.trusted_change_time;
    QObject::connect(&bag->signals, &BagSignals::update, &signals, &PackingSignals::update,
                     Qt::DirectConnection);
    if (existed) {
        bag->complete();
        // Each line's file is looked at once: by the listing of its dataset, or when the lines are settled.
        bag->prepare_resume(false);
        // the listing of the payload is gone
        give_back_memory(bag->manifest_contents.size() + bag->unverified.size());
    } else {
        bag->read_manifest_to_dict();
    }
    return bag;
}

void Packer::write_main_manifest(const BagIt& bag, const QString& bag_name) {
    main_manifest.write_lines(bag.manifest_contents, QStringLiteral("data/") + bag_name + QLatin1Char('/'));
}

void Packer::pack_data() {
    const auto packing_log = get_logger(packing_logger_name);
    const auto packer_log = get_logger(packer_logger_name);
    for (const PlanGroup& group : inputs_.instruments) {
        QElapsedTimer timer;
        timer.start();
        const QString bag_name = DatasetRecord::from_json(group.datasets.front()).bag_name;
        packing_log->info(text(QStringLiteral("Starting to pack ") + bag_name));
        const std::unique_ptr<BagIt> bag = make_bag(bag_name);
        reset_logging(packer_logger_name, bag->bag_directory, bag_name);
        packer_log->info(text(QStringLiteral("Starting packaging ") + bag_name));
        packer_log->info(text(QStringLiteral("Orvelle version: ") + inputs_.version));
        inputs_.metadata["package_instruments"] = ordered_json::object();
        pipeline_.begin_bag();
        for (const ordered_json& dataset : group.datasets) {
            const QString dir_name = DatasetRecord::from_json(dataset).dir_name;
            packer_log->info(text(QStringLiteral("Starting to pack ") + dir_name));
            // The document names the dataset's source before any of its files land in its directory, so
            // that a later run can tell which dataset a directory holds, even after a kill.
            export_metadata(*bag, inputs_.metadata, &dataset);
            pipeline_.copy_local(*bag, inputs_.local_data_path);
            // The bag's own update at its end is the last dataset's checkpoint.
            const bool last = &dataset == &group.datasets.back();
            pipeline_.copy_dataset(*bag, dataset, !last);
            // No line leaves the bag unjudged (the top manifest takes them below). Where times cannot vouch,
            // the lines are judged once, at the bag's end: until then a line is used only to check a copy
            // read again, and a stopped run leaves them for the next run to judge.
            if (inputs_.settings.destination.trusted_change_time || (last && !isInterruptionRequested()))
                pipeline_.settle_lines(*bag);
            // After a stop the rest of the plan is still walked to keep every bag valid, but its files are
            // not copied: such a dataset is not said to be complete.
            const bool copied = !isInterruptionRequested();
            export_metadata(*bag, inputs_.metadata, &dataset);
            write_main_manifest(*bag, bag_name);
            if (copied)
                packer_log->info(text(QStringLiteral("Packing %1 complete").arg(dir_name)));
            else
                packer_log->warn(text(
                    QStringLiteral("Packing %1 stopped before all its files were copied").arg(dir_name)));
        }
        const bool whole = !isInterruptionRequested();
        // Copies that no dataset claimed stay in the bag (nothing is deleted) but are named; they, and copies
        // whose new copy was skipped, are listed from what is on disk, so that the bag stays valid.
        QStringList released;
        if (!isInterruptionRequested()) {
            // A directory of the bag that no dataset of the group fills any more is named once, whole.
            QSet<QString> known{QStringLiteral("calibration")};
            for (const ordered_json& dataset : group.datasets)
                known.insert(DatasetRecord::from_json(dataset).dir_name);
            QSet<QString> named;
            for (const QString& path : pipeline_.unclaimed_files(*bag)) {
                const QStringList parts = path.split(QLatin1Char('/'));
                if (parts.size() > 2 && !known.contains(parts.at(1))) {
                    if (!named.contains(parts.at(1))) {
                        named.insert(parts.at(1));
                        report_unclaimed(bag->bag_directory + QStringLiteral("/data/") + parts.at(1), true);
                    }
                    continue;
                }
                report_unclaimed(bag->bag_directory + QLatin1Char('/') + path, false);
            }
            released = bag->release_unverified();
        }
        bag->write_tagmanifest();
        bag->write_baginfo(inputs_.metadata, DatasetRecord::from_json(group.datasets.back()).instrument);
        packer_log->info(
            text(QStringLiteral("Execution time %1 minutes").arg(minutes_text(timer.elapsed() / 1000))));
        if (whole)
            packing_log->info(
                text(QDir::toNativeSeparators(bag->bag_directory) + QStringLiteral(" packaging complete")));
        else
            packing_log->warn(text(QDir::toNativeSeparators(bag->bag_directory) +
                                   QStringLiteral(" packaging stopped before all its files were copied")));
        bag->update();
        bag->mark_untrusted(released);
        write_main_manifest(*bag, bag_name);
        files_seen_ += bag->manifest_contents.size();
    }
}

void Packer::report_unclaimed(const QString& path, bool directory) {
    const QString shown = QDir::toNativeSeparators(path);
    unclaimed_.append(shown);
    pipeline_.report_problem(
        directory
            ? QStringLiteral("%1: left in the package without a dataset (no dataset of this package is "
                             "packed into it any more); remove it from the package or add its dataset "
                             "again")
                  .arg(shown)
            : QStringLiteral("%1: left in the package without a source (its source file was removed, "
                             "renamed, emptied or is no longer selected); remove it from the package or "
                             "restore its source")
                  .arg(shown));
}

void Packer::report_unclaimed_top_files() {
    const QString data = QDir::cleanPath(inputs_.main_bag.data_directory);
    QSet<QString> bags;
    for (const PlanGroup& group : inputs_.instruments)
        bags.insert(DatasetRecord::from_json(group.datasets.front()).bag_name);
    const QSet<QString>& copied = pipeline_.top_files();
    const QDir dir(data);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (info.isDir() && !info.isSymLink()) {
            if (bags.contains(name))
                continue;
            if (name == QLatin1String("docs") || name == QLatin1String("omics")) {
                walk_entries(path, [&](const QString& relative, const FileStat&) {
                    const QString inside = QStringLiteral("data/%1/%2").arg(name, relative);
                    if (!copied.contains(inside))
                        report_unclaimed(dir.filePath(name + QLatin1Char('/') + relative), false);
                });
                continue;
            }
            report_unclaimed(path, true);
            // A bag that no group of this run packs is still part of the package: it is brought up to date
            // with what it holds, so that it stays a valid bag until the user removes it.
            if (QFileInfo::exists(path + QStringLiteral("/bagit.txt"))) {
                BagIt bag(path, true, inputs_.settings.bag_write_fault);
                bag.complete();
                bag.change_times_vouch = inputs_.settings.destination.trusted_change_time;
                bag.prepare_resume(bag.change_times_vouch);
                bag.settle_lines({}); // where times cannot vouch, every copy is checksummed again
                const QStringList released = bag.release_unverified();
                bag.update();
                bag.mark_untrusted(released);
            }
        } else if (name != main_name + QStringLiteral("_packager.log") &&
                   name != main_name + QStringLiteral("-metadata.json")) {
            report_unclaimed(path, false);
        }
    }
}
