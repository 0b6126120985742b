// The package loggers used from several threads at once. The packing worker and a copy thread log through
// "Orvelle.Packing" and "Packer" while a third thread points one logger at a new file and detaches it again,
// and the window's thread flushes all three loggers, as it does when it ends the program during a run. Every
// line lands whole in at most one file, in the order it was written, and only in a file its logger feeds.

#include "engine/package_log.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

class TestPackageLog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void switching_while_logging_data();
    void switching_while_logging();
};

void TestPackageLog::cleanup() {
    for (const std::string& name : {product_logger_name, packing_logger_name, packer_logger_name})
        close_logging(name);
}

void TestPackageLog::switching_while_logging_data() {
    QTest::addColumn<QString>("switched");  // the logger whose file is attached and detached in turn
    QTest::addColumn<bool>("package_log");  // "Orvelle" keeps one package log open throughout
    QTest::addColumn<QStringList>("feeds"); // loggers whose lines belong in the switched logger's files

    QTest::newRow("per-bag log") << QString::fromStdString(packer_logger_name) << true
                                 << QStringList{QString::fromStdString(packer_logger_name)};
    QTest::newRow("package log") << QString::fromStdString(product_logger_name) << false
                                 << QStringList{QString::fromStdString(packing_logger_name)};
    QTest::newRow("worker's own log") << QString::fromStdString(packing_logger_name) << true
                                      << QStringList{QString::fromStdString(packing_logger_name)};
}

void TestPackageLog::switching_while_logging() {
    QFETCH(QString, switched);
    QFETCH(bool, package_log);
    QFETCH(QStringList, feeds);
    const QString packing = QString::fromStdString(packing_logger_name);
    const QString packer = QString::fromStdString(packer_logger_name);
    // The threads that write each logger's lines.
    const QHash<QString, QStringList> writers{{packing, {"worker"}}, {packer, {"worker", "copier"}}};
    constexpr int rounds = 40;

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList files;
    for (int round = 0; round < rounds; ++round) {
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("bag%1/data").arg(round)));
        files.append(dir.filePath(QStringLiteral("bag%1/data/B%1_packager.log").arg(round)));
    }
    const QString package_file = dir.filePath("package/data/PKG_packager.log");
    if (package_log) {
        QVERIFY(QDir(dir.path()).mkpath("package/data"));
        reset_logging(product_logger_name, dir.filePath("package"), "PKG");
    }

    std::atomic<bool> stop{false};
    std::atomic<int> worker_lines{0};
    std::atomic<int> copier_lines{0};
    std::thread worker([&] {
        const auto packing_log = get_logger(packing_logger_name);
        const auto packer_log = get_logger(packer_logger_name);
        for (int n = 0; !stop; ++n) {
            packing_log->info("worker {}", n);
            packer_log->info("worker {}", n);
            worker_lines = n + 1;
        }
    });
    std::thread copier([&] {
        const auto packer_log = get_logger(packer_logger_name);
        for (int n = 0; !stop; ++n) {
            packer_log->info("copier {}", n);
            copier_lines = n + 1;
        }
    });
    // Waits until both writers have finished two more lines, so that at least one line of each was written
    // wholly while the logger stood as it does now.
    const auto let_write = [&] {
        const int worker_target = worker_lines + 2;
        const int copier_target = copier_lines + 2;
        while (worker_lines < worker_target || copier_lines < copier_target)
            std::this_thread::yield();
    };
    const std::string switched_name = switched.toStdString();
    std::thread switcher([&] {
        for (int round = 0; round < rounds; ++round) {
            reset_logging(switched_name, dir.filePath(QStringLiteral("bag%1").arg(round)),
                          QStringLiteral("B%1").arg(round));
            let_write();
            close_logging(switched_name);
            let_write();
        }
        stop = true;
    });
    while (!stop)
        for (const std::string& name : {product_logger_name, packing_logger_name, packer_logger_name})
            get_logger(name)->flush();
    switcher.join();
    worker.join();
    copier.join();
    close_logging(product_logger_name);

    const QRegularExpression line_form(
        "^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2} INFO:([\\w.]+): (worker|copier) (\\d+)$");
    QSet<QString> seen;
    QSet<int> packing_numbers;
    const auto check_file = [&](const QString& path, const QStringList& allowed) {
        QFile file(path);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
        const QByteArray content = file.readAll();
        QVERIFY2(content.endsWith('\n'), qPrintable(path));
        QHash<QString, int> last;
        for (const QString& line : QString::fromUtf8(content).split('\n', Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch match = line_form.match(line);
            QVERIFY2(match.hasMatch(), qPrintable(path + ": " + line));
            const QString logger = match.captured(1);
            QVERIFY2(allowed.contains(logger), qPrintable(path + ": " + line));
            const QString source = logger + ' ' + match.captured(2);
            const int number = match.captured(3).toInt();
            QVERIFY2(!last.contains(source) || last[source] < number, qPrintable(path + ": " + line));
            last[source] = number;
            QVERIFY2(!seen.contains(source + ' ' + match.captured(3)), qPrintable(path + ": " + line));
            seen.insert(source + ' ' + match.captured(3));
            if (logger == packing)
                packing_numbers.insert(number);
        }
        for (const QString& logger : allowed)
            for (const QString& writer : writers[logger])
                QVERIFY2(last.contains(logger + ' ' + writer), qPrintable(path + ": no line of " + logger));
    };
    for (const QString& path : files) {
        check_file(path, feeds);
        if (QTest::currentTestFailed())
            return;
    }
    if (package_log) {
        check_file(package_file, {packing});
        if (QTest::currentTestFailed())
            return;
        // The package log was open throughout: every line of the worker's logger reached some file.
        QCOMPARE(packing_numbers.size(), worker_lines.load());
    }
}

QTEST_GUILESS_MAIN(TestPackageLog)
#include "test_package_log.moc"
