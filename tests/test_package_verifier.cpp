// Verification of a whole package: a table of faults, each made in the top bag and in the nested bag of a
// small valid package, with the problems each must report and the exit status; a run stopped in the middle;
// a verification that leaves every entry of the package untouched (times included); the reports; and the
// command line (exit statuses, progress lines, report files).

#include "bagger/bagit.h"
#include "bagger/json_text.h"
#include "support/packing_fixture.h"
#include "support/small_package.h"
#include "verify/package_verifier.h"
#include "verify/verify_report.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include <sys/stat.h>

namespace {

const QString top_name = QStringLiteral("PKG");
const QString nested_name = QStringLiteral("PKG/data/PKG_WCS_SA");
const QString nested_prefix = QStringLiteral("data/PKG_WCS_SA/");

QString md5_of(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

void append(const QString& path, const QByteArray& text) {
    write_file(path, read_file(path) + text);
}

// One payload file of each bag that the faults change: the top bag's and the nested bag's.
QString victim(bool nested) {
    return nested ? QStringLiteral("data/SA/file1.raw") : QStringLiteral("data/docs/readme.txt");
}
QString accented(bool nested) {
    return nested ? QStringLiteral("data/SA/caf\u00e9.raw") : QStringLiteral("data/docs/caf\u00e9.txt");
}

using Fault = std::function<void(const QString& bag, bool nested)>;

const std::map<QString, Fault>& fault_table() {
    static const std::map<QString, Fault> table{
        {"none", [](const QString&, bool) {}},
        {"content changed", // same size, other bytes
         [](const QString& bag, bool nested) {
             QByteArray content = read_file(bag + '/' + victim(nested));
             content[0] = '#';
             write_file(bag + '/' + victim(nested), content);
         }},
        {"file missing", [](const QString& bag, bool nested) { QFile::remove(bag + '/' + victim(nested)); }},
        {"file unlisted", [](const QString& bag, bool) { write_file(bag + "/data/extra.dat", "extra"); }},
        {"listed twice",
         [](const QString& bag, bool nested) {
             const QByteArray line = md5_of(read_file(bag + '/' + victim(nested))).toLatin1() + "  " +
                                     victim(nested).toUtf8() + '\n';
             append(bag + "/manifest-md5.txt", line);
         }},
        {"path outside the bag",
         [](const QString& bag, bool) {
             append(bag + "/manifest-md5.txt", md5_of("x").toLatin1() + "  data/../../outside.txt\n");
         }},
        {"path outside the payload",
         [](const QString& bag, bool) {
             append(bag + "/manifest-md5.txt", md5_of("x").toLatin1() + "  bag-info.txt\n");
         }},
        {"directory listed",
         [](const QString& bag, bool nested) {
             append(bag + "/manifest-md5.txt",
                    md5_of("").toLatin1() + (nested ? "  data/SA/sub\n" : "  data/docs\n"));
         }},
        {"two paths differ by case",
         [](const QString& bag, bool nested) {
             const QString upper = victim(nested).toUpper().replace("DATA/", "data/");
             write_file(bag + '/' + upper, "upper");
             append(bag + "/manifest-md5.txt", md5_of("upper").toLatin1() + "  " + upper.toUtf8() + '\n');
         }},
        {"file name differs by case",
         [](const QString& bag, bool nested) {
             const QString path = bag + '/' + victim(nested);
             QFile::rename(path, QFileInfo(path).path() + '/' + QFileInfo(path).fileName().toUpper());
         }},
        {"file name differs by normalisation",
         [](const QString& bag, bool nested) {
             const QString path = bag + '/' + accented(nested);
             QFile::rename(path, path.normalized(QString::NormalizationForm_D));
         }},
        {"file unreadable",
         [](const QString& bag, bool nested) {
             const QString path = QFileInfo(bag + '/' + victim(nested)).absoluteFilePath();
             PackageVerifier::set_open_hook([path](const QString& file) { return file != path; });
         }},
        {"malformed manifest line",
         [](const QString& bag, bool) { append(bag + "/manifest-md5.txt", "not a manifest line\n"); }},
        {"manifest missing", [](const QString& bag, bool) { QFile::remove(bag + "/manifest-md5.txt"); }},
        {"bagit.txt wrong",
         [](const QString& bag, bool) { write_file(bag + "/bagit.txt", "BagIt-Version: 0.97\n"); }},
        {"bag-info line without label",
         [](const QString& bag, bool) { append(bag + "/bag-info.txt", "no label on this line\n"); }},
        {"bag-info starts with a continuation",
         [](const QString& bag, bool) {
             write_file(bag + "/bag-info.txt", "  orphan\n" + read_file(bag + "/bag-info.txt"));
         }},
        {"tag manifest missing",
         [](const QString& bag, bool) { QFile::remove(bag + "/tagmanifest-md5.txt"); }},
        {"tag manifest checksum wrong",
         [](const QString& bag, bool) {
             QByteArray text = read_file(bag + "/tagmanifest-md5.txt");
             text.replace(0, 32, md5_of("wrong").toLatin1()); // the line of bagit.txt
             write_file(bag + "/tagmanifest-md5.txt", text);
         }},
        {"Payload-Oxum wrong",
         [](const QString& bag, bool) {
             QByteArray text = read_file(bag + "/bag-info.txt");
             text.replace("Payload-Oxum: ", "Payload-Oxum: 1");
             write_file(bag + "/bag-info.txt", text);
         }},
        {"metadata not JSON",
         [](const QString& bag, bool nested) {
             const QString path =
                 bag + (nested ? "/data/PKG_WCS_SA-metadata.json" : "/data/PKG-metadata.json");
             QByteArray content = read_file(path);
             content[0] = '['; // same size, no longer JSON
             write_file(path, content);
         }},
    };
    return table;
}

QString problem_key(const VerifyProblem& problem) {
    return problem.bag + " | " + problem.path + " | " + problem_kind_name(problem.kind);
}

QStringList keys(const VerifyReport& report) {
    QStringList result;
    for (const VerifyProblem& problem : report.problems)
        result << problem_key(problem);
    result.sort();
    return result;
}

struct EntryTimes {
    qint64 atime, mtime, ctime, size;
    bool operator==(const EntryTimes& other) const {
        return atime == other.atime && mtime == other.mtime && ctime == other.ctime && size == other.size;
    }
};

// Every entry below a directory, the directory itself included.
QStringList all_entries(const QString& root) {
    QStringList paths{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        paths << it.next();
    paths.sort();
    return paths;
}

// The times of entries, read without following links (and without listing any directory).
std::map<QString, EntryTimes> entry_times(const QStringList& paths) {
    std::map<QString, EntryTimes> result;
    for (const QString& path : paths) {
        struct stat st;
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        result[path] = {st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec,
                        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                        st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
                        static_cast<qint64>(st.st_size)};
    }
    return result;
}

struct CommandResult {
    int status = -1;
    QString out;
    QString err;
};

CommandResult run_orvelle(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), args);
    CommandResult result;
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

} // namespace

class TestPackageVerifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void faults_data();
    void faults();
    void problems_arrive_as_found();
    void stop_in_the_middle();
    void nothing_is_touched();
    void unreadable_package();
    void reports();
    void command_line_data();
    void command_line();
    void command_report_file();

private:
    std::unique_ptr<QTemporaryDir> temp;
    QString package;
};

void TestPackageVerifier::init() {
    temp = std::make_unique<QTemporaryDir>();
    package = make_small_package(temp->path());
    QVERIFY(!package.isEmpty());
}

void TestPackageVerifier::cleanup() {
    PackageVerifier::set_open_hook({});
    temp.reset();
}

void TestPackageVerifier::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("nested");
    // The problems in the damaged bag, as "path | kind".
    QTest::addColumn<QStringList>("problems");
    // With the fault in the nested bag: the problems the top bag finds too, in the files it lists of the
    // nested bag.
    QTest::addColumn<QStringList>("top_problems");
    // Tag files that the fault changed: their tag manifest line no longer matches, and with the fault in the
    // nested bag, the top bag's manifest line for them neither.
    QTest::addColumn<QStringList>("changed_tags");

    const auto rows = [](const char* fault, const QStringList& top, const QStringList& nested,
                         const QStringList& nested_in_top, const QStringList& tags) {
        QTest::newRow(QByteArray(fault) + " (top bag)")
            << QString(fault) << false << top << QStringList() << tags;
        QTest::newRow(QByteArray(fault) + " (nested bag)")
            << QString(fault) << true << nested << nested_in_top << tags;
    };
    const QStringList manifest{"manifest-md5.txt"};
    const QString oxum = QStringLiteral("bag-info.txt | payload_oxum");
    const QString in_nested = QStringLiteral("data/PKG_WCS_SA/");
    const QString cafe_top = QStringLiteral("data/docs/caf\u00e9.txt");
    const QString cafe_nested = QStringLiteral("data/SA/caf\u00e9.raw");
    const QString nfd_top = cafe_top.normalized(QString::NormalizationForm_D);
    const QString nfd_nested = cafe_nested.normalized(QString::NormalizationForm_D);

    rows("none", {}, {}, {}, {});
    rows("content changed", {"data/docs/readme.txt | checksum"}, {"data/SA/file1.raw | checksum"},
         {in_nested + "data/SA/file1.raw | checksum"}, {});
    rows("file missing", {"data/docs/readme.txt | missing", oxum}, {"data/SA/file1.raw | missing", oxum},
         {in_nested + "data/SA/file1.raw | missing", oxum}, {});
    rows("file unlisted", {"data/extra.dat | unlisted", oxum}, {"data/extra.dat | unlisted", oxum},
         {in_nested + "data/extra.dat | unlisted", oxum}, {});
    rows("file unreadable", {"data/docs/readme.txt | unreadable"}, {"data/SA/file1.raw | unreadable"},
         {in_nested + "data/SA/file1.raw | unreadable"}, {});
    rows("listed twice", {"data/docs/readme.txt | listed_twice"}, {"data/SA/file1.raw | listed_twice"}, {},
         manifest);
    rows("path outside the bag", {"data/../../outside.txt | outside"}, {"data/../../outside.txt | outside"},
         {}, manifest);
    rows("path outside the payload", {"bag-info.txt | not_payload"}, {"bag-info.txt | not_payload"}, {},
         manifest);
    rows("directory listed", {"data/docs | directory"}, {"data/SA/sub | directory"}, {}, manifest);
    rows("two paths differ by case", {"data/DOCS/README.TXT | name_collision", oxum},
         {"data/SA/FILE1.RAW | name_collision", oxum}, {in_nested + "data/SA/FILE1.RAW | unlisted", oxum},
         manifest);
    rows("file name differs by case",
         {"data/docs/README.TXT | unlisted", "data/docs/readme.txt | name_collision"},
         {"data/SA/FILE1.RAW | unlisted", "data/SA/file1.raw | name_collision"},
         {in_nested + "data/SA/FILE1.RAW | unlisted", in_nested + "data/SA/file1.raw | name_collision"}, {});
    rows("file name differs by normalisation", {nfd_top + " | unlisted", cafe_top + " | name_collision"},
         {nfd_nested + " | unlisted", cafe_nested + " | name_collision"},
         {in_nested + nfd_nested + " | unlisted", in_nested + cafe_nested + " | name_collision"}, {});
    rows("malformed manifest line", {"manifest-md5.txt | manifest"}, {"manifest-md5.txt | manifest"}, {},
         manifest);
    // Without a manifest every payload file is unlisted.
    const QStringList nested_payload{"data/PKG_WCS_SA-metadata.json", "data/SA/file1.raw",
                                     "data/SA/sub/file2.raw", cafe_nested};
    QStringList top_unlisted{"manifest-md5.txt | manifest", "manifest-md5.txt | missing",
                             "data/PKG-metadata.json | unlisted", "data/docs/readme.txt | unlisted",
                             cafe_top + " | unlisted"};
    for (const char* tag : {"bagit.txt", "bag-info.txt", "manifest-md5.txt", "tagmanifest-md5.txt"})
        top_unlisted << in_nested + tag + " | unlisted";
    QStringList nested_unlisted{"manifest-md5.txt | manifest", "manifest-md5.txt | missing"};
    for (const QString& file : nested_payload) {
        top_unlisted << in_nested + file + " | unlisted";
        nested_unlisted << file + " | unlisted";
    }
    rows("manifest missing", top_unlisted, nested_unlisted, {in_nested + "manifest-md5.txt | missing", oxum},
         {});
    rows("bagit.txt wrong", {"bagit.txt | declaration"}, {"bagit.txt | declaration"}, {}, {"bagit.txt"});
    rows("bag-info line without label", {"bag-info.txt | bag_info"}, {"bag-info.txt | bag_info"}, {},
         {"bag-info.txt"});
    rows("bag-info starts with a continuation", {"bag-info.txt | bag_info"}, {"bag-info.txt | bag_info"}, {},
         {"bag-info.txt"});
    rows("Payload-Oxum wrong", {oxum}, {oxum}, {}, {"bag-info.txt"});
    rows("tag manifest missing", {"tagmanifest-md5.txt | manifest"}, {"tagmanifest-md5.txt | manifest"},
         {in_nested + "tagmanifest-md5.txt | missing", oxum}, {});
    rows("tag manifest checksum wrong", {"bagit.txt | checksum"}, {"bagit.txt | checksum"},
         {in_nested + "tagmanifest-md5.txt | checksum"}, {});
    rows("metadata not JSON", {"data/PKG-metadata.json | metadata", "data/PKG-metadata.json | checksum"},
         {"data/PKG_WCS_SA-metadata.json | metadata", "data/PKG_WCS_SA-metadata.json | checksum"},
         {in_nested + "data/PKG_WCS_SA-metadata.json | checksum"}, {});
}

void TestPackageVerifier::faults() {
    QFETCH(QString, fault);
    QFETCH(bool, nested);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, top_problems);
    QFETCH(QStringList, changed_tags);
    const QString bag_dir = nested ? package + '/' + small_package_nested : package;
    fault_table().at(fault)(bag_dir, nested);

    const QString bag = nested ? nested_name : top_name;
    QStringList expected;
    for (const QString& problem : problems)
        expected << bag + " | " + problem;
    for (const QString& problem : top_problems)
        expected << top_name + " | " + problem;
    for (const QString& tag : changed_tags) {
        expected << bag + " | " + tag + " | checksum";
        if (nested)
            expected << top_name + " | " + nested_prefix + tag + " | checksum";
    }
    // A nested bag's tag files are payload of the top bag, whose Payload-Oxum then no longer fits.
    if (nested && !changed_tags.isEmpty())
        expected << top_name + " | bag-info.txt | payload_oxum";
    expected.removeDuplicates();
    expected.sort();

    PackageVerifier::Settings settings;
    settings.jobs = 2;
    PackageVerifier verifier(package, settings);
    const VerifyReport report = verifier.run();
    QCOMPARE(keys(report), expected);
    QCOMPARE(report.exit_status(), expected.isEmpty() ? 0 : 1);
    QCOMPARE(report.bags.size(), 2);
    QCOMPARE(report.bags[0].bag, top_name);
    QCOMPARE(report.bags[1].bag, nested_name);
    const bool top_valid = (nested ? top_problems.isEmpty() && changed_tags.isEmpty() : expected.isEmpty());
    QCOMPARE(report.bags[0].verdict, top_valid ? BagVerdict::valid : BagVerdict::invalid);
    QCOMPARE(report.bags[1].verdict, nested && !expected.isEmpty() ? BagVerdict::invalid : BagVerdict::valid);
    QCOMPARE(summary_text(report).startsWith("The package is valid"), expected.isEmpty());
}

void TestPackageVerifier::problems_arrive_as_found() {
    fault_table().at("content changed")(package + '/' + small_package_nested, true);
    PackageVerifier verifier(package);
    QStringList signalled;
    connect(&verifier, &PackageVerifier::problem_found, this,
            [&](const VerifyProblem& problem) { signalled << problem.text(); });
    int finished = 0;
    connect(&verifier, &PackageVerifier::finished, this, [&](const VerifyReport&) { ++finished; });
    const VerifyReport report = verifier.run();
    QStringList reported;
    for (const VerifyProblem& problem : report.problems)
        reported << problem.text();
    QCOMPARE(signalled, reported);
    QCOMPARE(finished, 1);
    // The inner bag is verified first; the top bag takes its checksums and finds the same fault.
    const QString found = md5_of(read_file(package + '/' + small_package_nested + "/data/SA/file1.raw"));
    const QString listed = md5_of(QByteArray(3000, 'a'));
    QCOMPARE(signalled, QStringList({"PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is " + found +
                                         ", manifest-md5.txt says " + listed,
                                     "PKG: data/PKG_WCS_SA/data/SA/file1.raw: checksum is " + found +
                                         ", manifest-md5.txt says " + listed}));
}

void TestPackageVerifier::stop_in_the_middle() {
    // Enough files in the nested bag that the run is stopped long before its end.
    const QString inner = package + '/' + small_package_nested;
    QByteArray lines;
    for (int i = 0; i < 200; ++i) {
        const QByteArray content = QByteArray::number(i).repeated(1000);
        write_file(inner + QStringLiteral("/data/many/f%1.dat").arg(i), content);
        lines += md5_of(content).toLatin1() + "  data/many/f" + QByteArray::number(i) + ".dat\n";
    }
    append(inner + "/manifest-md5.txt", lines);
    BagIt(inner).write_tagmanifest();

    PackageVerifier::Settings settings;
    settings.jobs = 1;
    settings.progress_interval_ms = 0;
    PackageVerifier verifier(package, settings);
    VerifyProgress last;
    connect(&verifier, &PackageVerifier::progress, this, [&](const VerifyProgress& progress) {
        last = progress;
        if (progress.files_done >= 3)
            verifier.stop();
    });
    const VerifyReport report = verifier.run();
    QVERIFY(report.stopped);
    QVERIFY(!report.valid());
    QCOMPARE(report.exit_status(), 1);
    QVERIFY2(last.files_done < 50, qPrintable(QString::number(last.files_done)));
    QCOMPARE(last.files_total, 207 + 4); // the payload files of both bags and the nested bag's tag files
    // A stopped run reports no problem that it did not find (a file cut short is not a wrong checksum), and
    // judges no bag it did not finish.
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.value(0).text()));
    QCOMPARE(report.bags.size(), 2);
    QCOMPARE(report.bags[0].verdict, BagVerdict::not_verified);
    QCOMPARE(report.bags[1].verdict, BagVerdict::not_verified);
    QVERIFY(summary_text(report).startsWith("Verification stopped"));
}

void TestPackageVerifier::nothing_is_touched() {
    // Old times on every entry: reading a file or listing a directory in the ordinary way would move its
    // access time (the system does so when it is older than a day).
    fault_table().at("content changed")(package + '/' + small_package_nested, true);
    const QStringList entries = all_entries(package);
    const qint64 old_time = 978307200LL * 1000000000LL; // 2001-01-01
    for (const QString& path : entries)
        QVERIFY(set_file_times(path, old_time, old_time));
    const auto before = entry_times(entries);

    PackageVerifier verifier(package);
    const VerifyReport report = verifier.run();
    QCOMPARE(report.problems.size(), 2);
    const auto after = entry_times(entries);
    for (const auto& entry : before) {
        QVERIFY2(after.count(entry.first) == 1, qPrintable(entry.first));
        QVERIFY2(after.at(entry.first) == entry.second, qPrintable(entry.first));
    }
    QCOMPARE(all_entries(package), entries); // nothing made, nothing removed
}

void TestPackageVerifier::unreadable_package() {
    for (const QString& path : {temp->filePath("absent"), package + "/bagit.txt"}) {
        PackageVerifier verifier(path);
        const VerifyReport report = verifier.run();
        QVERIFY(!report.error.isEmpty());
        QCOMPARE(report.exit_status(), 2);
        QVERIFY(summary_text(report).startsWith("The package could not be verified"));
    }
}

void TestPackageVerifier::reports() {
    fault_table().at("content changed")(package + '/' + small_package_nested, true);
    PackageVerifier verifier(package);
    const VerifyReport report = verifier.run();

    const QString text = report_text(report);
    QVERIFY(text.startsWith("Package: " + package + "\nVerified: "));
    QVERIFY2(text.contains("\nBags:\n  PKG: 11 files, "), qPrintable(text));
    QVERIFY(text.contains(", invalid\n  PKG/data/PKG_WCS_SA: 4 files, 8"));
    QVERIFY(text.contains("Problems:\n  PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is "));
    QVERIFY(text.contains("\nTotals: 2 bags, 11 files, "));
    QVERIFY(text.endsWith(summary_text(report) + '\n'));

    const QByteArray json = report_json(report);
    const ordered_json doc = parse_json(json.toStdString());
    QCOMPARE(QByteArray::fromStdString(dump_json(doc)) + '\n', json); // the program's own JSON text form
    QStringList members;
    for (const auto& item : doc.items())
        members << QString::fromStdString(item.key());
    QCOMPARE(members, QStringList({"package", "time", "seconds", "jobs", "stopped", "error", "bags",
                                   "problems", "totals"}));
    QCOMPARE(json_string(doc, "package"), package);
    QCOMPARE(json_string(doc["bags"][1], "verdict"), QStringLiteral("invalid"));
    QCOMPARE(doc["bags"][1]["files"].get<int>(), 4);
    QCOMPARE(json_string(doc["problems"][0], "kind"), QStringLiteral("checksum"));
    QCOMPARE(json_string(doc["problems"][1], "path"), QStringLiteral("data/PKG_WCS_SA/data/SA/file1.raw"));
    QCOMPARE(doc["totals"]["problems"].get<int>(), 2);
    QCOMPARE(doc["totals"]["valid"].get<bool>(), false);
    QVERIFY(inside_package(package, package + "/data/new/report.txt"));
    QVERIFY(!inside_package(package, temp->filePath("report.txt")));
}

void TestPackageVerifier::command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fault"); // in the nested bag
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a line that standard output holds
    QTest::addColumn<QString>("err"); // a text that standard error holds

    QTest::newRow("valid") << QStringList{"verify", "PKG", "--jobs", "1"} << "none" << 0
                           << "The package is valid: 2 bags, 11 files, "
                           << "Verifying: ";
    QTest::newRow("damaged") << QStringList{"verify", "--jobs=2", "PKG"} << "content changed" << 1
                             << "PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is "
                             << "Verifying: ";
    QTest::newRow("no such package") << QStringList{"verify", "nothing_here"} << "none" << 2 << ""
                                     << "does not exist";
    QTest::newRow("no package") << QStringList{"verify"} << "none" << 2 << ""
                                << "verify needs a package";
    QTest::newRow("bad jobs") << QStringList{"verify", "PKG", "--jobs", "0"} << "none" << 2 << ""
                              << "--jobs takes a number";
    QTest::newRow("unknown option") << QStringList{"verify", "PKG", "--fast"} << "none" << 2 << ""
                                    << "unknown option";
    QTest::newRow("report into the package")
        << QStringList{"verify", "PKG", "--report", "PKG/data/r.txt"} << "none" << 2 << ""
        << "cannot be written into the package";
    QTest::newRow("help") << QStringList{"--help"} << "none" << 0
                          << "  orvelle verify PACKAGE_DIR [--jobs N] [--report FILE]"
                          << "";
    QTest::newRow("version") << QStringList{"--version"} << "none" << 0 << "orvelle 3.3.2"
                             << "";
}

void TestPackageVerifier::command_line() {
    QFETCH(QStringList, args);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, out);
    QFETCH(QString, err);
    fault_table().at(fault)(package + '/' + small_package_nested, true);
    for (QString& arg : args)
        if (arg.startsWith("PKG") || arg == "nothing_here")
            arg = temp->filePath(arg);
    const QStringList entries = all_entries(package);
    const auto before = entry_times(entries);
    const CommandResult result = run_orvelle(args);
    QCOMPARE(result.status, status);
    QVERIFY2(out.isEmpty() || result.out.split('\n').filter(out).size() == 1, qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    QVERIFY(entry_times(entries) == before);
    QCOMPARE(all_entries(package), entries);
    // Not a terminal: progress comes as plain lines, without carriage returns or escapes.
    QVERIFY(!result.err.contains('\r') && !result.err.contains('\033'));
}

void TestPackageVerifier::command_report_file() {
    fault_table().at("file missing")(package + '/' + small_package_nested, true);
    for (const QString& name : {QStringLiteral("report.json"), QStringLiteral("report.txt")}) {
        const CommandResult result = run_orvelle({"verify", package, "--report", temp->filePath(name)});
        QCOMPARE(result.status, 1);
        const QByteArray written = read_file(temp->filePath(name));
        if (name.endsWith(".json")) {
            const ordered_json doc = parse_json(written.toStdString());
            QCOMPARE(doc["problems"].size(), std::size_t(4)); // the file, and Payload-Oxum, in both bags
            QCOMPARE(json_string(doc["problems"][0], "kind"), QStringLiteral("missing"));
        } else {
            QVERIFY(written.startsWith("Package: " + package.toUtf8()));
            QVERIFY(written.contains("PKG/data/PKG_WCS_SA: data/SA/file1.raw: is listed, but missing\n"));
        }
    }
}

QTEST_GUILESS_MAIN(TestPackageVerifier)
#include "test_package_verifier.moc"
