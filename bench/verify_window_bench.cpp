// orvelle-bench-verify-window <dir> [count [busy_s]]: verifies a bag whose manifest lists `count` missing
// files (default 200,000) in the verification window (offscreen), saves the report, and prints one
// "name: value" line per figure. With busy_s, the window's thread does not answer for that many seconds after
// the window opened (a window held up, or a machine too busy for it to keep pace with the run), so that what
// the run sends it meanwhile waits in its queue:
//   verify_window_problems        problems the run found
//   verify_window_listed          lines of the window's problem list
//   verify_window_report_problems problems in the saved report (every one)
//   verify_window_s               from opening the window to the end of the run, all problems shown
//   verify_window_base_rss_mib    peak resident memory before the window opened
//   verify_window_peak_rss_mib    peak resident memory of the whole process
// Each run is a process of its own. Linux only (reads /proc/self).

#include "missing_files_bag.h"

#include "gui/dialogs.h"
#include "orvelle/verify_window.h"
#include "records/app_settings.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QThread>

#include <cstdio>

namespace {

double peak_rss_mib() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return -1;
}

void figure(const char* name, double value) {
    std::printf("%s: %.6g\n", name, value);
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: orvelle-bench-verify-window DIR [COUNT [BUSY_S]]\n");
        return 2;
    }
    const int count = argc >= 3 ? QByteArray(argv[2]).toInt() : 200000;
    const double busy_s = argc == 4 ? QByteArray(argv[3]).toDouble() : 0;
    const QString root =
        QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("verify-window"));
    const QString bag = root + QStringLiteral("/bag");
    const QString report = root + QStringLiteral("/report.txt");
    // The chooser's folder memory goes to a file of its own, never to the user's settings.
    if (count <= 0 || !QDir().mkpath(root) || !missing_files_bag(bag, count)) {
        std::fprintf(stderr, "orvelle-bench-verify-window: could not prepare %s\n", qPrintable(root));
        return 1;
    }
    set_settings_location(root);
    dialogs::set_chooser_answerer([&](const ChooserSpec&) { return report; });
    QFile::remove(report);
    const double base_mib = peak_rss_mib();

    QElapsedTimer timer;
    timer.start();
    auto* window = new VerifyWindow(nullptr, bag);
    bool done = false;
    QObject::connect(window, &VerifyWindow::verification_finished, [&] { done = true; });
    if (busy_s > 0)
        QThread::msleep(static_cast<unsigned long>(busy_s * 1000));
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Whatever the run left queued for the window is shown before the time is taken.
    QCoreApplication::processEvents();
    const double seconds = timer.elapsed() / 1000.0;
    window->save_report();
    const qint64 problems = window->report().problem_count;
    const int listed = window->problem_list->count();
    delete window;

    QFile saved(report);
    qint64 saved_problems = 0;
    if (saved.open(QIODevice::ReadOnly)) {
        while (!saved.atEnd())
            if (saved.readLine().endsWith("is listed, but missing\n"))
                ++saved_problems;
    }
    figure("verify_window_problems", static_cast<double>(problems));
    figure("verify_window_listed", listed);
    figure("verify_window_report_problems", static_cast<double>(saved_problems));
    figure("verify_window_s", seconds);
    figure("verify_window_base_rss_mib", base_mib);
    figure("verify_window_peak_rss_mib", peak_rss_mib());
    return 0;
}
