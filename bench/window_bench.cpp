// orvelle-bench-window <dir>: packs 20,000 small files through the real main window (offscreen) and measures
// how far the status line lags behind the packing worker, and the longest pause of the window's event loop.
//   status_lag_median_ms, status_lag_p99_ms, status_lag_max_ms: from the worker's status message to its
//   showing event_loop_max_gap_ms: the longest time the window did not answer a 5 ms timer window_run_s: the
//   whole run, from "Package Data" to the end of the run

#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "orvelle/packaging.h"
#include "window_setup.h"

#include "engine/packer.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// 20,000 files of 4 KiB in 20 directories of 10 sub-directories each.
bool make_payload(const QString& root) {
    QByteArray block(4096, 'x');
    for (int i = 0; i < 20000; ++i) {
        // The remainder picks one of 20 directories, and the count of full rounds picks one of 10
        // sub-directories. File 0 goes to d0/s0, file 25 to d5/s1, and file 200 starts again at
        // d0/s0.
        const QString dir = QStringLiteral("%1/d%2/s%3").arg(root).arg(i % 20).arg((i / 20) % 10);
        // The first 200 numbers reach each directory pair once, so later files find their
        // directory already there.
        if (i < 200)
            QDir().mkpath(dir);
        QFile file(QStringLiteral("%1/f%2.dat").arg(dir).arg(i));
        // The low 16 bits of the number go into the first two bytes. 20,000 is below 65,536, so no
        // two files have the same content; file 258 starts with bytes 2 and 1.
        block[0] = char(i);
        block[1] = char(i >> 8);
        if (!file.open(QIODevice::WriteOnly) || file.write(block) != block.size())
            return false;
    }
    return true;
}

void choose(QComboBox* box, const QString& text) {
    // A text the box does not offer gives index -1, which leaves the box with nothing selected.
    box->setCurrentIndex(box->findText(text));
}

// Takes the values by copy, so sorting leaves the caller's list in its order. The index is p times
// the count, rounded down: the median of 4 values is the third smallest. The cap keeps p = 1
// inside the list.
double percentile(std::vector<double> values, double p) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1,
                           static_cast<std::size_t>(p * static_cast<double>(values.size())))];
}

} // namespace

int main(int argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so this must come first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelle-bench-window DIR\n");
        return 2;
    }
    const QString root =
        QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("window-bench"));
    // Only the window-bench folder below the given directory is emptied, so nothing of an earlier
    // run is counted or overwritten.
    QDir(root).removeRecursively();
    const QString resources = root + QStringLiteral("/resources");
    // The order matters: the resources are copied before the SQL adds the rows to the copied
    // databases, and the first failure skips the rest. The names inserted here are the ones chosen
    // in the form below.
    const bool ok =
        use_resource_copy(QStringLiteral(ORVELLE_APP_DIR), resources) &&
        execute_sql(
            resources + QStringLiteral("/database/sourceData.sqlite"),
            {QStringLiteral(
                "INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, SHORT_TYPE, FLATTEN, USE, UUID) "
                "VALUES ('Bench Sounder', 'Multibeam Bathymetry', 'BENCH', 'MB', 'N', 'Y', 'None')")}) &&
        execute_sql(
            resources + QStringLiteral("/database/localData.sqlite"),
            {QStringLiteral("INSERT INTO PEOPLE (NAME, UUID, USE) VALUES ('Bench Author', '', 'Y')"),
             QStringLiteral("INSERT INTO ORGANIZATIONS (NAME, UUID, USE) VALUES ('Bench Org', '', 'Y')")}) &&
        make_payload(root + QStringLiteral("/payload")) && QDir().mkpath(root + QStringLiteral("/out"));
    if (!ok) {
        std::fprintf(stderr, "orvelle-bench-window: could not prepare %s\n", qPrintable(root));
        return 1;
    }
    // Every question is answered as the user would: go on, and stay at the end.
    dialogs::set_message_answerer([](const MessageSpec& spec) {
        if (spec.title == QLatin1String("Data Entry Errors"))
            return 1;
        // The cast makes both returns int, as a lambda without a declared return type needs.
        return static_cast<int>(spec.title == QLatin1String("Overwrite Danger") ? QMessageBox::Yes
                                                                                : QMessageBox::No);
    });

    Packaging window;
    window.show();
    window.cruise_id->setText(QStringLiteral("BENCH01"));
    window.package_id->setItemText(0, QStringLiteral("BENCH01"));
    window.destination_path->setText(root + QStringLiteral("/out"));
    choose(window.ship, window.ship->itemText(1));
    choose(window.metadata_author, QStringLiteral("Bench Author"));
    choose(window.sponsors->selectors().first(), QStringLiteral("Bench Org"));
    // Dates relative to today keep the departure before the arrival, and both in the past, on
    // whatever day this runs.
    window.departure_date_time->setDate(QDate::currentDate().addDays(-3));
    window.arrival_date_time->setDate(QDate::currentDate().addDays(-1));
    window.omics->omics_no_button->setChecked(true);
    auto* row = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(0, 0));
    choose(row->data_type, QStringLiteral("Multibeam Bathymetry"));
    // Choosing the data type can put another widget into the cell, so the row is fetched again
    // before it is filled.
    row = qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(0, 0));
    choose(row->instrument, QStringLiteral("Bench Sounder"));
    row->data_path->setText(root + QStringLiteral("/payload"));
    row->raw_button->setChecked(true);

    QElapsedTimer clock;
    clock.start();
    // Guards the table of send times, which the worker's thread fills and the window's thread
    // reads.
    QMutex mutex;
    QHash<QString, qint64> emitted; // status text -> when the worker sent it (ns)
    std::vector<double> lags_ms;
    QObject::connect(window.status_line, &QLineEdit::textChanged, [&](const QString& text) {
        // The time is taken before the lock, so waiting for the mutex does not count as lag.
        const qint64 now = clock.nsecsElapsed();
        QMutexLocker lock(&mutex);
        const auto it = emitted.constFind(text);
        // Texts that were not recorded from the worker have no send time and are skipped.
        if (it != emitted.constEnd())
            lags_ms.push_back(static_cast<double>(now - it.value()) / 1e6);
    });
    qint64 last_tick = 0;
    qint64 max_gap = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        // Zero means no earlier tick, so the first one only sets the base. Ticks at 5, 10 and 42
        // ms give a gap of 32 ms; the timer's own 5 ms is part of each gap.
        if (last_tick)
            max_gap = std::max(max_gap, now - last_tick);
        last_tick = now;
    });

    // Taken before the click, so the run time includes the work done inside it.
    const qint64 started = clock.nsecsElapsed();
    window.create_package->click();
    if (!window.packer()) {
        std::fprintf(stderr, "orvelle-bench-window: the run did not start: %s\n",
                     qPrintable(window.status_line->text()));
        return 1;
    }
    // Messages sent before this connection was made are not measured; the first files take a moment.
    QObject::connect(
        &window.packer()->signals, &PackingSignals::update, &window.packer()->signals,
        [&](const QString& text) {
            // The direct connection runs this in the sending thread, at the moment of sending. A
            // queued one would record when the window got round to it and hide the lag.
            QMutexLocker lock(&mutex);
            emitted.insert(text, clock.nsecsElapsed());
        },
        Qt::DirectConnection);
    // Started after the click has returned, so time spent inside the click is not reported as a
    // gap.
    ticker.start(5);
    last_tick = 0;
    // Both conditions are needed: the worker may have ended while its last messages still wait for
    // the window to show them.
    while (window.packer()->isRunning() ||
           window.status_line->text() != QLatin1String("Packaging completed")) {
        app.processEvents(QEventLoop::AllEvents, 50);
        // Gives up after 600 seconds, but only once the worker has stopped and the button is
        // enabled again; a run still going is not cut short.
        if (!window.packer()->isRunning() && window.create_package->isEnabled() &&
            window.status_line->text() != QLatin1String("Packaging completed") &&
            clock.nsecsElapsed() - started > 600'000'000'000LL)
            break;
    }
    const double run_s = static_cast<double>(clock.nsecsElapsed() - started) / 1e9;
    ticker.stop();
    // With no measured messages the lag figures below print as 0, so this count tells whether they
    // mean anything.
    std::printf("status_messages_measured: %zu\n", lags_ms.size());
    std::printf("status_lag_median_ms: %.2f\n", percentile(lags_ms, 0.5));
    std::printf("status_lag_p99_ms: %.2f\n", percentile(lags_ms, 0.99));
    std::printf("status_lag_max_ms: %.2f\n",
                lags_ms.empty() ? 0.0 : *std::max_element(lags_ms.begin(), lags_ms.end()));
    std::printf("event_loop_max_gap_ms: %.2f\n", static_cast<double>(max_gap) / 1e6);
    std::printf("window_run_s: %.2f\n", run_s);
    std::printf("window_files_counted: %d of %d\n", window.copied_files, window.total_files);
    // The exit code is 0 only for a completed run; a run given up above ends with 1.
    return window.status_line->text() == QLatin1String("Packaging completed") ? 0 : 1;
}
