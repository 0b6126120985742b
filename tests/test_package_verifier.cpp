// Verification of a whole package: a table of faults, each made in the top bag and in the nested bag of a
// small valid package, with the problems each must report and the exit status; a run stopped in the middle;
// a verification that leaves every entry of the package untouched (times included); the reports; and the
// command line (exit statuses, progress lines, report files).

#include "bagger/bagit.h"
#include "bagger/json_text.h"
#include "support/packing_fixture.h"
#include "support/small_package.h"
#include "verify/package_verifier.h"
#include "verify/verify_keys.h"
#include "verify/verify_report.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <map>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Names as a report gives them. A bag is named by its path from the package directory's parent,
// while nested_prefix is the nested bag's place as the top bag's manifest writes it, relative to
// the top bag. So data/SA/file1.raw of the nested bag turns up in the top bag's problems as
// data/PKG_WCS_SA/data/SA/file1.raw.
const QString top_name = QStringLiteral("PKG");
const QString nested_name = QStringLiteral("PKG/data/PKG_WCS_SA");
const QString nested_prefix = QStringLiteral("data/PKG_WCS_SA/");

// Lower-case hexadecimal, 32 characters long, as the manifest lines hold it. The fault that
// overwrites a checksum in the tag manifest relies on that length.
QString md5_of(const QByteArray& content) {
    return QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Md5).toHex());
}

// Rewrites the file with the text at its end and adds no line break of its own. Each text given
// here ends with one, and a manifest must end with one already, or the new line would run on from
// its last.
void append(const QString& path, const QByteArray& text) {
    write_file(path, read_file(path) + text);
}

// One payload file of each bag that the faults change: the top bag's and the nested bag's.
QString victim(bool nested) {
    return nested ? QStringLiteral("data/SA/file1.raw") : QStringLiteral("data/docs/readme.txt");
}
// The accent is written as one code point, the composed form. The normalisation fault renames the
// file to the decomposed form, so the name on disk and the name in the manifest then look alike
// but differ in their bytes.
QString accented(bool nested) {
    return nested ? QStringLiteral("data/SA/caf\u00e9.raw") : QStringLiteral("data/docs/caf\u00e9.txt");
}

using Fault = std::function<void(const QString& bag, bool nested)>;

// Faults by name, built once on first use. Each is given the directory of the bag to damage and
// whether that is the nested one, since the two bags hold different files. The data rows carry
// only the name, and at() throws for a name that is not here, so a row and its entry must be
// spelled alike.
const std::map<QString, Fault>& fault_table() {
    static const std::map<QString, Fault> table{
        {"none", [](const QString&, bool) {}},
        {"content changed", // same size, other bytes
         [](const QString& bag, bool nested) {
             // Only the first byte changes, so the size and with it Payload-Oxum still fit, and
             // the checksum alone can give the fault away. The file must not be empty, and must
             // not start with this character already.
             QByteArray content = read_file(bag + '/' + victim(nested));
             content[0] = '#';
             write_file(bag + '/' + victim(nested), content);
         }},
        {"file missing", [](const QString& bag, bool nested) { QFile::remove(bag + '/' + victim(nested)); }},
        {"file unlisted", [](const QString& bag, bool) { write_file(bag + "/data/extra.dat", "extra"); }},
        {"listed twice",
         [](const QString& bag, bool nested) {
             // The added line carries the right checksum, so the repetition is the only thing
             // wrong with the payload. The changed manifest then no longer matches its own line in
             // the tag manifest, which faults_data() lists separately as a changed tag.
             const QByteArray line = md5_of(read_file(bag + '/' + victim(nested))).toLatin1() + "  " +
                                     victim(nested).toUtf8() + '\n';
             append(bag + "/manifest-md5.txt", line);
         }},
        {"path outside the bag",
         [](const QString& bag, bool) {
             // The path starts with data/ like a proper one, but its first .. leads back to the
             // bag and the second to the bag's parent. A check of the prefix alone would let it
             // through.
             append(bag + "/manifest-md5.txt", md5_of("x").toLatin1() + "  data/../../outside.txt\n");
         }},
        {"path outside the payload",
         [](const QString& bag, bool) {
             // The file exists and lies within the bag, but not under data/, so a payload manifest
             // may not list it.
             append(bag + "/manifest-md5.txt", md5_of("x").toLatin1() + "  bag-info.txt\n");
         }},
        {"directory listed",
         [](const QString& bag, bool nested) {
             // Both names are directories that exist in the small package, so the expected problem
             // is "directory" and not "missing".
             append(bag + "/manifest-md5.txt",
                    md5_of("").toLatin1() + (nested ? "  data/SA/sub\n" : "  data/docs\n"));
         }},
        {"two paths differ by case",
         [](const QString& bag, bool nested) {
             // The upper-case form of the whole path also changes the leading data/, which is put
             // back: data/docs/readme.txt becomes data/DOCS/README.TXT. The new file is really
             // written and listed with its right checksum, so what remains is the clash of two
             // listed names, and a Payload-Oxum that is one file short. This needs a file system
             // that tells case apart.
             const QString upper = victim(nested).toUpper().replace("DATA/", "data/");
             write_file(bag + '/' + upper, "upper");
             append(bag + "/manifest-md5.txt", md5_of("upper").toLatin1() + "  " + upper.toUtf8() + '\n');
         }},
        {"file name differs by case",
         [](const QString& bag, bool nested) {
             // Only the last part of the path is renamed, here to data/docs/README.TXT, and the
             // manifest keeps the old name. Number and size of the files stay the same, so no
             // Payload-Oxum problem is expected.
             const QString path = bag + '/' + victim(nested);
             QFile::rename(path, QFileInfo(path).path() + '/' + QFileInfo(path).fileName().toUpper());
         }},
        {"file name differs by normalisation",
         [](const QString& bag, bool nested) {
             // The decomposed form writes the accented letter as a plain e followed by a combining
             // accent: the bytes c3 a9 become 65 cc 81.
             const QString path = bag + '/' + accented(nested);
             QFile::rename(path, path.normalized(QString::NormalizationForm_D));
         }},
        {"file unreadable",
         [](const QString& bag, bool nested) {
             // The hook refuses this one path and lets every other through; the file itself is not
             // altered. The comparison is of whole strings, so the path has to be absolute. The
             // hook belongs to the class and not to one verifier, so it stays in force until
             // cleanup() clears it.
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
             // A line that begins with a blank continues the label before it, and the first line
             // of the file has none to continue.
             write_file(bag + "/bag-info.txt", "  orphan\n" + read_file(bag + "/bag-info.txt"));
         }},
        {"tag manifest missing",
         [](const QString& bag, bool) { QFile::remove(bag + "/tagmanifest-md5.txt"); }},
        {"tag manifest checksum wrong",
         [](const QString& bag, bool) {
             // The first 32 characters are replaced by another checksum of the same length. The
             // size of the tag manifest therefore stays as it was, and with the fault in the
             // nested bag the top bag finds a wrong checksum but no wrong Payload-Oxum.
             QByteArray text = read_file(bag + "/tagmanifest-md5.txt");
             text.replace(0, 32, md5_of("wrong").toLatin1()); // the line of bagit.txt
             write_file(bag + "/tagmanifest-md5.txt", text);
         }},
        {"tag file listed twice",
         [](const QString& bag, bool) {
             append(bag + "/tagmanifest-md5.txt",
                    md5_of(read_file(bag + "/bagit.txt")).toLatin1() + "  bagit.txt\n");
         }},
        {"Payload-Oxum wrong",
         [](const QString& bag, bool) {
             // A digit is put in front of the number of bytes: 3045.4 would become 13045.4. The
             // number of files after the dot stays right, so the bytes alone must be enough to
             // raise the problem.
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

// The short form the expected lists are written in: bag, path and kind. The message is left out,
// because it can hold checksums. The path goes through printable(), so a name with bytes that are
// not UTF-8 can be written in an expectation as well.
QString problem_key(const VerifyProblem& problem) {
    return QString::fromUtf8(problem.bag) + " | " + verify::printable(problem.path) + " | " +
           problem_kind_name(problem.kind);
}

// Sorted, because the hashing threads may find problems in another order from run to run.
// Duplicates are kept, so a problem reported twice does not pass for one reported once.
QStringList keys(const VerifyReport& report) {
    QStringList result;
    for (const VerifyProblem& problem : report.problems)
        result << problem_key(problem);
    result.sort();
    return result;
}

// The problems, verdicts and findings of a run, in an order that does not depend on the hashing threads.
QStringList outcome(const VerifyReport& report) {
    // Only the problems are sorted. Bags, findings, error and exit status follow in the report's
    // own order, so a change of that order makes two outcomes differ. The lines use text() and not
    // problem_key(), so the messages, checksums included, are compared too.
    QStringList lines;
    for (const VerifyProblem& problem : report.problems)
        lines << problem.text();
    lines.sort();
    for (const BagResult& bag : report.bags)
        lines << QString::fromUtf8(bag.bag) + ": " + verdict_name(bag.verdict);
    lines << report.findings << report.error << QString::number(report.exit_status());
    return lines;
}

// Verifies `dir` once as `settings` say, and again with budgets of per-file records so small that the
// records go to temporary files: every record (a budget of none), and only the manifests' lines (a budget of
// as many as the payload's entries). The same problems, verdicts and findings come out each time, and no
// temporary file is left.
void verify_within_budgets(const QByteArray& dir, PackageVerifier::Settings settings, VerifyReport* report) {
    *report = PackageVerifier(dir, settings).run();
    // Counts what lies under data/ without the directories; QDir::System brings in FIFOs and
    // broken links, which a plain search for files would pass over.
    qint64 entries = 0;
    QDirIterator it(QFile::decodeName(dir) + "/data", QDir::Files | QDir::System | QDir::Hidden,
                    QDirIterator::Subdirectories);
    for (; it.hasNext(); it.next())
        ++entries;
    QTemporaryDir spill;
    // The directory is made fresh for the spilled records, so that whatever is in it after a run
    // was left there by that run.
    settings.spill_dir = spill.path();
    for (const qint64 budget : {qint64(0), entries}) {
        settings.file_records = budget;
        const VerifyReport bounded = PackageVerifier(dir, settings).run();
        // A failed check returns from this function only, and the test that called it would go on.
        // That is why the report comes back through a pointer and why the callers ask
        // QTest::currentTestFailed() straight after the call.
        QCOMPARE(outcome(bounded), outcome(*report));
        // outcome() does not hold the two counts, so they are compared on their own.
        QCOMPARE(bounded.warning_count, report->warning_count);
        QCOMPARE(bounded.files, report->files);
        QVERIFY(QDir(spill.path()).isEmpty());
    }
}

// The state of an entry in nanoseconds. The change time is what makes the comparison strict: the
// system moves it whenever an entry's times are set, so reading a file and then putting its access
// time back would still show.
struct EntryTimes {
    qint64 atime, mtime, ctime, size;
    bool operator==(const EntryTimes& other) const {
        return atime == other.atime && mtime == other.mtime && ctime == other.ctime && size == other.size;
    }
};

// Every entry below a directory, the directory itself included.
QStringList all_entries(const QString& root) {
    // Listing a directory can itself move that directory's access time. Tests that compare times
    // therefore call this before they take the first times, and again only after they have taken
    // the last ones.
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
        // An entry that cannot be looked up is left out of the map, so one that vanished during a
        // run shows as a missing key.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // Seconds and nanoseconds become one number: 978307200 s gives 978307200000000000, which
        // fits in 64 bits with room to spare.
        result[path] = {st.st_atim.tv_sec * 1000000000LL + st.st_atim.tv_nsec,
                        st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec,
                        st.st_ctim.tv_sec * 1000000000LL + st.st_ctim.tv_nsec,
                        static_cast<qint64>(st.st_size)};
    }
    return result;
}

// The status stays at -1 when the program did not start, did not end in time or crashed. The tests
// expect 0, 1 or 2, so none of these can pass for a result.
struct CommandResult {
    int status = -1;
    QString out;
    QString err;
};

// Files of bags made in a test, named by their bytes (which need not be UTF-8).
void make_path(const QByteArray& dir) {
    // Makes each parent in turn: for /tmp/x/bag first /tmp, then /tmp/x, and after the loop the
    // whole path. The search starts at 1 to step over the leading slash. Results are not looked
    // at, since a directory that exists already makes mkdir fail too; a real failure shows when a
    // file is opened in it.
    for (int slash = dir.indexOf('/', 1); slash >= 0; slash = dir.indexOf('/', slash + 1))
        ::mkdir(dir.left(slash).constData(), 0755);
    ::mkdir(dir.constData(), 0755);
}

// Makes the parent directories, then creates the file or empties it first, so that a shorter text
// leaves no tail of the old one. The name goes to the system byte for byte, without passing
// through a QString.
void write_bytes(const QByteArray& path, const QByteArray& content) {
    make_path(path.left(path.lastIndexOf('/')));
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    QCOMPARE(::write(fd, content.constData(), static_cast<std::size_t>(content.size())),
             ssize_t(content.size()));
    ::close(fd);
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray read_bytes(const QByteArray& path) {
    QFile file(QFile::decodeName(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A bag from another tool: its payload files, bagit.txt of `version` declaring `encoding`, a payload
// manifest of each algorithm and a tag manifest of the first, all tag files in `encoding`.
struct ForeignBag {
    // The defaults describe a valid bag, and each test changes only what it is about. With them
    // the payload is alpha (5 bytes) and beta (4 bytes), so make() writes Payload-Oxum: 9.2.
    QByteArray version = "1.0";
    QByteArray encoding = "UTF-8";
    QList<QByteArray> algorithms{"sha256"};
    // The map keeps the paths in order, so data/a.txt is always the first line of a default
    // manifest. The test that cuts a manifest after its first line relies on this.
    std::map<QByteArray, QByteArray> files{{"data/a.txt", "alpha"}, {"data/sub/b.txt", "beta"}};
    QByteArray info = "Source-Organization: Velmar Institute\n";
    bool oxum = true;
    bool tag_manifest = true;
    // A manifest line's path as the version writes it.
    std::function<QByteArray(const QByteArray&)> written = [](const QByteArray& path) { return path; };

    // Turns UTF-8 text into the bag's encoding. For UTF-8 itself the bytes are returned untouched
    // and not by way of the QString, which would replace each invalid sequence; the rows with
    // names that are not UTF-8 need those bytes in the manifest exactly as they are on disk.
    QByteArray encoded(const QByteArray& utf8) const {
        const QString text = QString::fromUtf8(utf8);
        if (encoding == "ISO-8859-1")
            return text.toLatin1();
        if (encoding == "UTF-16") {
            // Big-endian with its byte-order mark: the high byte of each unit comes first, so the
            // letter U+00F8 is written as 00 f8.
            QByteArray out("\xfe\xff");
            for (const QChar c : text)
                out += char(c.unicode() >> 8), out += char(c.unicode() & 0xff);
            return out;
        }
        return utf8;
    }

    // Writes the bag in the order its checksums need: payload first, then bag-info.txt, which
    // holds the payload's size, then the payload manifests, and the tag manifest last, because it
    // covers the files before it. Returns the directory, so that a caller can make the bag and
    // change it in one go.
    QByteArray make(const QByteArray& dir) const {
        // This file is written without encoded(), whatever the encoding: it declares the encoding
        // of the others, so a reader has to understand it first.
        write_bytes(dir + "/bagit.txt",
                    "BagIt-Version: " + version + "\nTag-File-Character-Encoding: " + encoding + "\n");
        qint64 bytes = 0;
        for (const auto& file : files) {
            write_bytes(dir + '/' + file.first, file.second);
            bytes += file.second.size();
        }
        QByteArray info_text = info;
        if (oxum)
            info_text += "Payload-Oxum: " + QByteArray::number(bytes) + '.' +
                         QByteArray::number(static_cast<qint64>(files.size())) + '\n';
        write_bytes(dir + "/bag-info.txt", encoded(info_text));
        QList<QByteArray> tag_files{"bagit.txt", "bag-info.txt"};
        for (const QByteArray& algorithm : algorithms) {
            verify::Algorithm which;
            // A name the verifier does not know gets no manifest, and is not added to tag_files
            // either, so the tag manifest lists no file that was never written.
            if (!verify::algorithm_from_name(algorithm, &which))
                continue;
            QByteArray lines;
            // The checksum is of the content under its real name; only the path in the line goes
            // through written(), and the encoding comes after that.
            for (const auto& file : files)
                lines += QCryptographicHash::hash(file.second, verify::qt_algorithm(which)).toHex() + "  " +
                         written(file.first) + '\n';
            write_bytes(dir + "/manifest-" + algorithm + ".txt", encoded(lines));
            tag_files << "manifest-" + algorithm + ".txt";
        }
        if (tag_manifest) {
            // The list of algorithms must not be empty here, as its first entry both names the tag
            // manifest and makes its checksums.
            verify::Algorithm which;
            verify::algorithm_from_name(algorithms.first(), &which);
            QByteArray lines;
            // The tag files are read back from disk, because the checksum must cover the bytes
            // after encoding and not the text they were made from.
            for (const QByteArray& tag : tag_files)
                lines += QCryptographicHash::hash(read_bytes(dir + '/' + tag), verify::qt_algorithm(which))
                             .toHex() +
                         "  " + tag + '\n';
            write_bytes(dir + "/tagmanifest-" + algorithms.first() + ".txt", encoded(lines));
        }
        return dir;
    }
};

// Replaces a file by a FIFO of the same name: reading it would wait for ever.
void make_fifo(const QByteArray& path) {
    ::unlink(path.constData());
    // mkfifo fails on a name that is taken, which is why the file is unlinked first. That result
    // is not checked, so the helper also serves for a name that is not there yet, such as
    // fetch.txt.
    QCOMPARE(::mkfifo(path.constData(), 0644), 0);
}

// Brings a bag of the small package up to date after the test changed its payload: Payload-Oxum, manifest
// and tag manifest.
void refresh(const QString& bag_dir) {
    // Counts bytes and files afresh from the payload. Where both bags changed, the nested one must
    // be refreshed before the top one, because its tag files are payload of the top bag and would
    // otherwise change after the top bag had been brought up to date.
    qint64 bytes = 0;
    qint64 files = 0;
    QDirIterator it(bag_dir + "/data", QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bytes += QFileInfo(it.next()).size();
        ++files;
    }
    // Every line but the old Payload-Oxum is kept and the new one goes to the end. Dropping empty
    // lines also removes the empty piece that split() returns after the last line break.
    QByteArray info;
    for (const QByteArray& line : read_file(bag_dir + "/bag-info.txt").split('\n'))
        if (!line.isEmpty() && !line.startsWith("Payload-Oxum:"))
            info += line + '\n';
    write_file(bag_dir + "/bag-info.txt",
               info + "Payload-Oxum: " + QByteArray::number(bytes) + '.' + QByteArray::number(files) + '\n');
    QFile::remove(bag_dir + "/manifest-md5.txt"); // every checksum computed afresh
    // The tag manifest comes last: it holds the checksums of bag-info.txt and of the manifest,
    // which have both just changed.
    BagIt bag(bag_dir);
    bag.update();
    bag.write_tagmanifest();
}

// Runs the built program and collects what it prints. The variables that name a display or a Qt
// platform are removed, so the command has to do its work without a window system, wherever the
// tests run.
CommandResult run_orvelle(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(ORVELLE_APP_DIR "/orvelle"), args);
    CommandResult result;
    // Waits up to 60 seconds. If the program could not start or is still running by then, the
    // result keeps its status of -1 and empty texts.
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    result.err = QString::fromLocal8Bit(process.readAllStandardError());
    return result;
}

// Removes a tree by its bytes (names that are not UTF-8 included).
void remove_tree(const QByteArray& top) {
    ::nftw(
        top.constData(),
        [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 64,
        FTW_DEPTH | FTW_PHYS);
}

} // namespace

using BagMaker = std::function<QByteArray(const QByteArray& root)>;
// Registers the function type with Qt's meta-type system, so that a test table can hold functions:
// addColumn() and QFETCH carry each cell in a QVariant. The macro has to stand outside every
// namespace.
Q_DECLARE_METATYPE(BagMaker)
// Changes the instrument bag of the small package.
using InstrumentChange = std::function<void(const QString& instrument)>;
Q_DECLARE_METATYPE(InstrumentChange)
// Changes the small package; returns the directory to verify.
using PackageChange = std::function<QString(const QString& package)>;
Q_DECLARE_METATYPE(PackageChange)

class TestPackageVerifier : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around every data row and not just once for each
    // function, so each row gets its own package and no damage passes from one row to the next.
    void init();
    void cleanup();

    void faults_data();
    void faults();
    void problems_arrive_as_found();
    void stop_in_the_middle_data();
    void stop_in_the_middle();
    void temporary_files_cannot_be_made_data();
    void temporary_files_cannot_be_made();
    void nothing_is_touched();
    void unreadable_package();
    void reports();
    void command_line_data();
    void command_line();
    void command_report_file();
    void foreign_bags_data();
    void foreign_bags();
    void bags_inside_a_package_data();
    void bags_inside_a_package();
    void findings_data();
    void findings();
    void unreadable_directories_data();
    void unreadable_directories();
    void printable_names_data();
    void printable_names();
    void names_as_bytes();
    void a_directory_of_many_files();
    void problems_signalled_up_to_a_cap_data();
    void problems_signalled_up_to_a_cap();
    void problems_kept_and_spooled();

private:
    // The directory owns everything a test makes, and the package path points into it, so the path
    // is of use only between init() and cleanup().
    std::unique_ptr<QTemporaryDir> temp;
    QString package;
};

void TestPackageVerifier::init() {
    temp = std::make_unique<QTemporaryDir>();
    package = make_small_package(temp->path());
    QVERIFY(!package.isEmpty());
}

void TestPackageVerifier::cleanup() {
    // The hook outlives the verifier that used it. cleanup() runs after a failed test too, so
    // clearing it here keeps a refused path from reaching the next test.
    PackageVerifier::set_open_hook({});
    // The tree goes before the QTemporaryDir does. Some tests make names that are not UTF-8, which
    // do not survive the way through QString, so they are removed by their bytes and the object
    // finds its directory already gone.
    remove_tree(QFile::encodeName(temp->path()));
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

    // Makes two rows of each fault, one for each bag. A row for the top bag has no top_problems,
    // as its own problems already are the top bag's.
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
    // With the fault in the nested bag both bags report it, because the nested bag's files are
    // payload of the top bag and listed there as well. The size did not change, so Payload-Oxum is
    // not expected.
    rows("content changed", {"data/docs/readme.txt | checksum"}, {"data/SA/file1.raw | checksum"},
         {in_nested + "data/SA/file1.raw | checksum"}, {});
    // A file that is gone takes its bytes and its count with it, so Payload-Oxum fails as well, in
    // each bag that holds the file.
    rows("file missing", {"data/docs/readme.txt | missing", oxum}, {"data/SA/file1.raw | missing", oxum},
         {in_nested + "data/SA/file1.raw | missing", oxum}, {});
    rows("file unlisted", {"data/extra.dat | unlisted", oxum}, {"data/extra.dat | unlisted", oxum},
         {in_nested + "data/extra.dat | unlisted", oxum}, {});
    rows("file unreadable", {"data/docs/readme.txt | unreadable"}, {"data/SA/file1.raw | unreadable"},
         {in_nested + "data/SA/file1.raw | unreadable"}, {});
    // The payload is untouched, so the top bag has nothing to say about it. What it does see is
    // the longer manifest of the nested bag, which the last column stands for.
    rows("listed twice", {"data/docs/readme.txt | listed_twice"}, {"data/SA/file1.raw | listed_twice"}, {},
         manifest);
    rows("path outside the bag", {"data/../../outside.txt | outside"}, {"data/../../outside.txt | outside"},
         {}, manifest);
    rows("path outside the payload", {"bag-info.txt | not_payload"}, {"bag-info.txt | not_payload"}, {},
         manifest);
    rows("directory listed", {"data/docs | directory"}, {"data/SA/sub | directory"}, {}, manifest);
    // The damaged bag lists both names and so finds a collision. The top bag's manifest knows only
    // the old name, so there the same new file is simply unlisted.
    rows("two paths differ by case", {"data/DOCS/README.TXT | name_collision", oxum},
         {"data/SA/FILE1.RAW | name_collision", oxum}, {in_nested + "data/SA/FILE1.RAW | unlisted", oxum},
         manifest);
    // The listed name is not reported as missing: a file whose name differs only by case is found,
    // which makes it a collision, and the name on disk is reported as unlisted besides.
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
    // The manifest appears twice: once because the bag has no payload manifest, and once as
    // missing, because the tag manifest still lists it.
    QStringList top_unlisted{"manifest-md5.txt | manifest", "manifest-md5.txt | missing",
                             "data/PKG-metadata.json | unlisted", "data/docs/readme.txt | unlisted",
                             cafe_top + " | unlisted"};
    // For the top bag, the nested bag's tag files are payload like any other. That makes 3 files
    // of its own, these 4 and the 4 of the nested payload: the 11 files that the reports give for
    // PKG.
    for (const char* tag : {"bagit.txt", "bag-info.txt", "manifest-md5.txt", "tagmanifest-md5.txt"})
        top_unlisted << in_nested + tag + " | unlisted";
    QStringList nested_unlisted{"manifest-md5.txt | manifest", "manifest-md5.txt | missing"};
    for (const QString& file : nested_payload) {
        top_unlisted << in_nested + file + " | unlisted";
        nested_unlisted << file + " | unlisted";
    }
    // The last column is empty because the manifest is gone and not changed: the top bag misses
    // it, and its Payload-Oxum is short by that file.
    rows("manifest missing", top_unlisted, nested_unlisted, {in_nested + "manifest-md5.txt | missing", oxum},
         {});
    rows("bagit.txt wrong", {"bagit.txt | declaration"}, {"bagit.txt | declaration"}, {}, {"bagit.txt"});
    rows("bag-info line without label", {"bag-info.txt | bag_info"}, {"bag-info.txt | bag_info"}, {},
         {"bag-info.txt"});
    rows("bag-info starts with a continuation", {"bag-info.txt | bag_info"}, {"bag-info.txt | bag_info"}, {},
         {"bag-info.txt"});
    rows("Payload-Oxum wrong", {oxum}, {oxum}, {}, {"bag-info.txt"});
    // Without its tag manifest the top bag is an unfinished package (see findings()).
    QTest::newRow("tag manifest missing (nested bag)")
        << QString("tag manifest missing") << true << QStringList{"tagmanifest-md5.txt | manifest"}
        << QStringList{in_nested + "tagmanifest-md5.txt | missing", oxum} << QStringList();
    // The tag manifest does not list itself, so its own bag sees only the repeated line. The top
    // bag lists the file as payload and finds both its checksum and, since the line made it
    // longer, Payload-Oxum wrong.
    rows("tag file listed twice", {"bagit.txt | listed_twice"}, {"bagit.txt | listed_twice"},
         {in_nested + "tagmanifest-md5.txt | checksum", oxum}, {});
    rows("tag manifest checksum wrong", {"bagit.txt | checksum"}, {"bagit.txt | checksum"},
         {in_nested + "tagmanifest-md5.txt | checksum"}, {});
    // The file is reported for its content and for its checksum, as one does not rule out the
    // other. The top bag finds only the checksum: it does not judge the nested bag's metadata as
    // its own.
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
    // Damages one bag, then builds the full list of expected problems from the row: those of the
    // damaged bag, those the top bag finds as well, and the ones that follow from changed tag
    // files.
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
    // Payload-Oxum of the top bag can be added twice: the nested row of "two paths differ by case"
    // names it among the top bag's problems, and its changed manifest brings it in again. The
    // report holds it once.
    expected.removeDuplicates();
    expected.sort();

    PackageVerifier::Settings settings;
    // Two hashing threads, so that problems can be found in either order; the sorted keys make the
    // comparison independent of it.
    settings.jobs = 2;
    VerifyReport report;
    verify_within_budgets(QFile::encodeName(package), settings, &report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(keys(report), expected);
    QCOMPARE(report.exit_status(), expected.isEmpty() ? 0 : 1);
    QCOMPARE(report.bags.size(), 2);
    // The report lists the top bag first, although the nested one is verified before it.
    QCOMPARE(report.bags[0].bag, top_name);
    QCOMPARE(report.bags[1].bag, nested_name);
    // A fault in the nested bag makes the top bag invalid only if the top bag sees something of
    // it, in the payload it lists or in a changed tag file. A fault in the top bag never touches
    // the verdict of the nested one.
    const bool top_valid = (nested ? top_problems.isEmpty() && changed_tags.isEmpty() : expected.isEmpty());
    QCOMPARE(report.bags[0].verdict, top_valid ? BagVerdict::valid : BagVerdict::invalid);
    QCOMPARE(report.bags[1].verdict, nested && !expected.isEmpty() ? BagVerdict::invalid : BagVerdict::valid);
    QCOMPARE(summary_text(report).startsWith("The package is valid"), expected.isEmpty());
}

void TestPackageVerifier::problems_arrive_as_found() {
    fault_table().at("content changed")(package + '/' + small_package_nested, true);
    PackageVerifier verifier(package);
    QStringList signalled;
    // No event loop runs in this test, so the signals have to be delivered before run() returns
    // for the two lists to agree, order included.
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
    // The file held 3000 times the letter a, and its manifest line still has that checksum; the
    // fault turned the first letter into another.
    const QString listed = md5_of(QByteArray(3000, 'a'));
    QCOMPARE(signalled, QStringList({"PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is " + found +
                                         ", manifest-md5.txt says " + listed,
                                     "PKG: data/PKG_WCS_SA/data/SA/file1.raw: checksum is " + found +
                                         ", manifest-md5.txt says " + listed}));
}

void TestPackageVerifier::stop_in_the_middle_data() {
    QTest::addColumn<qint64>("file_records");
    // The default budget keeps the records in memory, while a budget of 0 sends every one to a
    // temporary file. A stop has to leave both ways cleanly.
    QTest::newRow("records in memory") << PackageVerifier::Settings().file_records;
    QTest::newRow("records in temporary files") << qint64(0);
}

void TestPackageVerifier::stop_in_the_middle() {
    QFETCH(qint64, file_records);
    // Enough files in the nested bag that the run is stopped long before its end.
    const QString inner = package + '/' + small_package_nested;
    QByteArray lines;
    for (int i = 0; i < 200; ++i) {
        const QByteArray content = QByteArray::number(i).repeated(1000);
        write_file(inner + QStringLiteral("/data/many/f%1.dat").arg(i), content);
        lines += md5_of(content).toLatin1() + "  data/many/f" + QByteArray::number(i) + ".dat\n";
    }
    // Only the nested bag is brought up to date. The top bag does not list the 200 new files and
    // would report them in a full run, so the empty list of problems below also shows that a
    // stopped run does not judge what it had not reached.
    append(inner + "/manifest-md5.txt", lines);
    BagIt(inner).write_tagmanifest();

    PackageVerifier::Settings settings;
    // One job and no pause between progress signals: the count grows in small steps, and the slot
    // can stop the run soon after the third file.
    settings.jobs = 1;
    settings.progress_interval_ms = 0;
    settings.file_records = file_records;
    const QTemporaryDir spill;
    settings.spill_dir = spill.path();
    PackageVerifier verifier(package, settings);
    VerifyProgress last;
    // The slot runs inside run(), so stop() is called while the verification is under way.
    connect(&verifier, &PackageVerifier::progress, this, [&](const VerifyProgress& progress) {
        last = progress;
        if (progress.files_done >= 3)
            verifier.stop();
    });
    const VerifyReport report = verifier.run();
    QVERIFY(report.stopped);
    QVERIFY(!report.valid());
    QCOMPARE(report.exit_status(), 1);
    // The limit is well above 3, as files already being read may still be counted after the stop,
    // and well below the total.
    QVERIFY2(last.files_done < 50, qPrintable(QString::number(last.files_done)));
    // Each file counts once, though both bags list the nested one's: 3 of the top bag's own and
    // 204 of the nested payload make 207, and the 4 tag files of the nested bag make 211.
    QCOMPARE(last.files_total, 207 + 4); // the payload files of both bags and the nested bag's tag files
    // A stopped run reports no problem that it did not find (a file cut short is not a wrong checksum), and
    // judges no bag it did not finish.
    QVERIFY2(report.problems.isEmpty(), qPrintable(report.problems.value(0).text()));
    QCOMPARE(report.bags.size(), 2);
    QCOMPARE(report.bags[0].verdict, BagVerdict::not_verified);
    QCOMPARE(report.bags[1].verdict, BagVerdict::not_verified);
    QVERIFY(summary_text(report).startsWith("Verification stopped"));
    QVERIFY(QDir(spill.path()).isEmpty()); // the temporary files are gone with the run
}

void TestPackageVerifier::temporary_files_cannot_be_made_data() {
    QTest::addColumn<bool>("system_directory"); // else the directory the settings name
    QTest::newRow("the directory named does not exist") << false;
    QTest::newRow("the system's temporary directory does not exist") << true;
}

void TestPackageVerifier::temporary_files_cannot_be_made() {
    // A run that cannot keep its records gives no verdict: the package could not be verified.
    QFETCH(bool, system_directory);
    PackageVerifier::Settings settings;
    // Without room for records in memory the run has to make temporary files at once, which the
    // absent directory prevents.
    settings.file_records = 0;
    // The variable is changed for the whole process, so it is put back right after the run and
    // before the checks, which leave the function when they fail. If it was not set before, it is
    // unset again and not left empty.
    const QByteArray tmpdir = qgetenv("TMPDIR");
    if (system_directory)
        qputenv("TMPDIR", QFile::encodeName(temp->filePath("absent")));
    else
        settings.spill_dir = temp->filePath("absent");
    const VerifyReport report = PackageVerifier(package, settings).run();
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    QVERIFY2(report.error.startsWith("The verification's temporary files cannot be made in"),
             qPrintable(report.error));
    QVERIFY2(report.error.contains("absent"), qPrintable(report.error));
    QCOMPARE(report.exit_status(), 2);
    // The error also stands as the only finding, so a caller that shows just the findings still
    // shows it.
    QCOMPARE(report.findings, QStringList{report.error});
    QCOMPARE(summary_text(report), report.error + '.');
}

void TestPackageVerifier::nothing_is_touched() {
    // Old times on every entry: reading a file or listing a directory in the ordinary way would move its
    // access time (the system does so when it is older than a day).
    fault_table().at("content changed")(package + '/' + small_package_nested, true);
    // The order matters: the entries are listed first, since listing can move a directory's access
    // time, then the old times are set, and only then are the times to compare with taken.
    const QStringList entries = all_entries(package);
    const qint64 old_time = 978307200LL * 1000000000LL; // 2001-01-01
    for (const QString& path : entries)
        QVERIFY(set_file_times(path, old_time, old_time));
    const auto before = entry_times(entries);

    PackageVerifier verifier(package);
    const VerifyReport report = verifier.run();
    // The two problems prove that the run really read the contents, without which unchanged times
    // would say little.
    QCOMPARE(report.problems.size(), 2);
    // The times are read before the tree is listed again at the end, for that listing may change
    // them.
    const auto after = entry_times(entries);
    for (const auto& entry : before) {
        QVERIFY2(after.count(entry.first) == 1, qPrintable(entry.first));
        QVERIFY2(after.at(entry.first) == entry.second, qPrintable(entry.first));
    }
    QCOMPARE(all_entries(package), entries); // nothing made, nothing removed
}

void TestPackageVerifier::unreadable_package() {
    // One path does not exist, the other is a file and not a directory. Neither is a package with
    // faults, so both give status 2 and an error instead of a list of problems.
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
    // Parsing the report and writing it out again gives the same bytes, so the report has the
    // layout dump_json() makes, with one line break at its end.
    QCOMPARE(QByteArray::fromStdString(dump_json(doc)) + '\n', json); // the program's own JSON text form
    QStringList members;
    for (const auto& item : doc.items())
        members << QString::fromStdString(item.key());
    // The order of the members is part of the check; ordered_json keeps them as they stand in the
    // text.
    QCOMPARE(members, QStringList({"package", "time", "seconds", "jobs", "rules", "stopped", "error",
                                   "findings", "bags", "problems", "totals"}));
    QCOMPARE(json_string(doc, "package"), package);
    QCOMPARE(json_string(doc["bags"][1], "verdict"), QStringLiteral("invalid"));
    QCOMPARE(doc["bags"][1]["files"].get<int>(), 4);
    QCOMPARE(json_string(doc["problems"][0], "kind"), QStringLiteral("checksum"));
    QCOMPARE(json_string(doc["problems"][1], "path"), QStringLiteral("data/PKG_WCS_SA/data/SA/file1.raw"));
    QCOMPARE(doc["totals"]["problems"].get<int>(), 2);
    QCOMPARE(doc["totals"]["valid"].get<bool>(), false);
    // The answer does not depend on the file being there: the report and its directory have yet to
    // be made.
    QVERIFY(inside_package(package, package + "/data/new/report.txt"));
    QVERIFY(!inside_package(package, temp->filePath("report.txt")));
}

void TestPackageVerifier::command_line_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("fault"); // in the nested bag
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("out"); // a line that standard output holds
    QTest::addColumn<QString>("err"); // a text that standard error holds

    // An empty out or err means that the text is not checked. The program names itself and its
    // progress on standard error and its result on standard output, so the two columns are looked
    // up separately.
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
    QTest::newRow("help")
        << QStringList{"--help"} << "none" << 0
        << "  orvelle verify PACKAGE_DIR [--jobs N] [--report FILE] [--profile plain|orvelle]"
        << "";
    QTest::newRow("verify help")
        << QStringList{"verify", "--help"} << "none" << 0
        << "  orvelle verify PACKAGE_DIR [--jobs N] [--report FILE] [--profile plain|orvelle]"
        << "";
    // The report's place is checked before anything is hashed.
    QTest::newRow("report into a directory")
        << QStringList{"verify", "PKG", "--report", "."} << "none" << 2 << ""
        << "is a directory";
    QTest::newRow("report where no directory is")
        << QStringList{"verify", "PKG", "--report", "nothing_here/r.txt"} << "none" << 2 << ""
        << "does not exist";
    QTest::newRow("unknown profile") << QStringList{"verify", "PKG", "--profile", "strict"} << "none" << 2
                                     << ""
                                     << "--profile takes plain or orvelle";
    // The argument . becomes the directory that holds the package, the easy mistake of choosing
    // the destination and not the package in it.
    QTest::newRow("destination chosen instead of the package")
        << QStringList{"verify", "."} << "none" << 2
        << "This folder is not a package; it holds the package PKG."
        << "";
    QTest::newRow("plain profile") << QStringList{"verify", "PKG", "--profile=plain"} << "content changed"
                                   << 1 << "PKG/data/PKG_WCS_SA: data/SA/file1.raw: checksum is "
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
    // Names of things in the test directory become full paths; options and their values stay as
    // they are. PKG/data/r.txt is changed too, as it begins with PKG, while --jobs=2 is not.
    for (QString& arg : args)
        if (arg.startsWith("PKG") || arg.startsWith("nothing_here") || arg == ".")
            arg = temp->filePath(arg);
    const QStringList entries = all_entries(package);
    const auto before = entry_times(entries);
    const CommandResult result = run_orvelle(args);
    QCOMPARE(result.status, status);
    // Exactly one line may hold the expected text, so a result printed twice fails as well.
    QVERIFY2(out.isEmpty() || result.out.split('\n').filter(out).size() == 1, qPrintable(result.out));
    QVERIFY2(result.err.contains(err), qPrintable(result.err));
    // Times first, listing second: all_entries() reads the directories and could itself move the
    // times this line compares.
    QVERIFY(entry_times(entries) == before);
    QCOMPARE(all_entries(package), entries);
    // Not a terminal: progress comes as plain lines, without carriage returns or escapes.
    QVERIFY(!result.err.contains('\r') && !result.err.contains('\033'));
}

void TestPackageVerifier::command_report_file() {
    fault_table().at("file missing")(package + '/' + small_package_nested, true);
    // The ending of the file's name decides the form of the report: .json gives JSON, .txt the
    // plain text.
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

void TestPackageVerifier::foreign_bags_data() {
    QTest::addColumn<BagMaker>("make");
    QTest::addColumn<int>("status");
    // The first problem or warning, as "kind | path" (paths printable); empty when there is none.
    QTest::addColumn<QString>("first");
    QTest::addColumn<int>("warnings");

    // Builds the function a row carries: change sets up the description, make() writes the bag,
    // and after damages the finished files. Whatever change does is covered by correct checksums;
    // whatever after does is not. Both are captured by value, because the function runs in
    // foreign_bags(), when this one has long returned.
    const auto bag = [](const std::function<void(ForeignBag&)>& change,
                        const std::function<void(const QByteArray&)>& after = {}) {
        return BagMaker([change, after](const QByteArray& root) {
            ForeignBag spec;
            change(spec);
            const QByteArray dir = spec.make(root + "/bag");
            if (after)
                after(dir);
            return dir;
        });
    };
    const auto none = [](ForeignBag&) {};

    QTest::newRow("1.0, sha256") << bag(none) << 0 << "" << 0;
    QTest::newRow("0.97, each algorithm") << bag([](ForeignBag& b) {
        b.version = "0.97", b.algorithms = {"md5", "sha1", "sha256", "sha512"};
    }) << 0 << "" << 0;
    // bag-info.txt is renamed after the bag is made. A tag manifest would still list it under the
    // old name, so this bag has none.
    QTest::newRow("0.93, md5, package-info.txt")
        << bag([](ForeignBag& b) { b.version = "0.93", b.algorithms = {"md5"}, b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   ::rename((dir + "/bag-info.txt").constData(), (dir + "/package-info.txt").constData());
               })
        << 0 << "" << 0;
    QTest::newRow("a checksum wrong in one of four manifests")
        << bag(
               [](ForeignBag& b) {
                   b.algorithms = {"md5", "sha1", "sha256", "sha512"};
               },
               [](const QByteArray& dir) {
                   QByteArray text = read_bytes(dir + "/manifest-sha1.txt");
                   // The digit is swapped for one that surely differs and is still hexadecimal, so
                   // the line stays well formed and only its checksum is wrong.
                   text[0] = text[0] == '0' ? '1' : '0';
                   write_bytes(dir + "/manifest-sha1.txt", text);
               })
        << 1 << "checksum | manifest-sha1.txt" << 0; // the tag manifest's line first
    QTest::newRow("a file missing from one of two manifests")
        << bag(
               [](ForeignBag& b) {
                   b.algorithms = {"sha256", "sha512"}, b.tag_manifest = false;
               },
               [](const QByteArray& dir) {
                   // Keeps the first line, data/a.txt, and drops data/sub/b.txt. Being listed in
                   // the sha256 manifest does not help that file: each manifest has to list the
                   // whole payload.
                   const QByteArray text = read_bytes(dir + "/manifest-sha512.txt");
                   write_bytes(dir + "/manifest-sha512.txt", text.left(text.indexOf('\n') + 1));
               })
        << 1 << "unlisted | data/sub/b.txt" << 0;
    QTest::newRow("ISO-8859-1 tag files") << bag([](ForeignBag& b) {
        // The file's name on disk is UTF-8, while the manifest writes the same letter as the
        // single byte e9. The verifier finds the file only if it decodes the manifest by the
        // declared encoding.
        b.version = "0.97", b.encoding = "ISO-8859-1", b.files[QByteArray("data/caf\xc3\xa9.txt")] = "c";
        // The string is split because a hexadecimal escape takes in every hexadecimal digit that
        // follows, and the a of the next letters would become part of it.
        b.info = "Source-Organization: Institut Oc\xc3\xa9"
                 "an\n";
    }) << 0 << "" << 0;
    QTest::newRow("UTF-16 tag files with their byte-order mark") << bag([](ForeignBag& b) {
        b.version = "0.97", b.encoding = "UTF-16", b.files[QByteArray("data/\xc3\xb8l.txt")] = "o";
    }) << 0 << "" << 0;
    QTest::newRow("blanks, a tab and ./ before paths")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   // One line gets a tab and ./ in place of its two blanks, the other four blanks.
                   // Both still name the same files, so the bag stays valid.
                   QByteArray text = read_bytes(dir + "/manifest-sha256.txt");
                   text.replace("  data/a.txt", "\t./data/a.txt").replace("  data/sub", "    data/sub");
                   write_bytes(dir + "/manifest-sha256.txt", text);
               })
        << 0 << "" << 0;
    QTest::newRow("1.0: line break and percent sign percent-encoded") << bag([](ForeignBag& b) {
        b.files[QByteArray("data/100%\nsure.txt")] = "p";
        // The percent sign is replaced first. The other way round, the %0A made from the line
        // break would itself become %250A. The line ends up as data/100%25%0Asure.txt.
        b.written = [](const QByteArray& path) {
            return QByteArray(path).replace("%", "%25").replace("\n", "%0A");
        };
    }) << 0 << "" << 0;
    // This file is really called 100%25.txt. Decoding the name, as 1.0 asks, would look for
    // 100%.txt and report the wrong problems.
    QTest::newRow("0.97: names taken as written")
        << bag([](ForeignBag& b) { b.version = "0.97", b.files[QByteArray("data/100%25.txt")] = "p"; }) << 0
        << "" << 0;
    QTest::newRow("fetch.txt: a file not fetched yet")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   // The file is listed in the manifest and in fetch.txt but not there, so it
                   // counts as not fetched and not simply as missing. The 5 is the length of
                   // alpha.
                   write_bytes(dir + "/fetch.txt", "https://example.org/a.txt 5 data/a.txt\n");
                   ::unlink((dir + "/data/a.txt").constData());
               })
        << 1 << "not_fetched | data/a.txt" << 0;
    QTest::newRow("fetch.txt: a fetched file")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   // A dash in place of the length means that it is not known, so there is nothing
                   // to compare the file's size with.
                   write_bytes(dir + "/fetch.txt", "https://example.org/a.txt - data/a.txt\n");
               })
        << 0 << "" << 0;
    QTest::newRow("fetch.txt: a target outside the bag")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   write_bytes(dir + "/fetch.txt", "https://example.org/x 1 ../x\n");
               })
        << 1 << "fetch | ../x" << 0;
    // The bag's own line is left out and a wrong one written in its place: 1.1 where the payload
    // has 9.2.
    QTest::newRow("Payload-Oxum wrong")
        << bag([](ForeignBag& b) { b.oxum = false, b.info += "Payload-Oxum: 1.1\n", b.tag_manifest = false; })
        << 1 << "payload_oxum | bag-info.txt" << 0;
    QTest::newRow("byte-order mark before bagit.txt")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) {
                   write_bytes(dir + "/bagit.txt", "\xef\xbb\xbf" + read_bytes(dir + "/bagit.txt"));
               })
        << 1 << "declaration | bagit.txt" << 0;
    // Each tag file in turn becomes a FIFO. The run must report it and come to an end, where
    // opening it for reading in the ordinary way would hang the test.
    for (const char* tag :
         {"bagit.txt", "bag-info.txt", "manifest-sha256.txt", "tagmanifest-sha256.txt", "fetch.txt"}) {
        const QByteArray name(tag);
        const QString kind = name == "bagit.txt"      ? "declaration"
                             : name == "bag-info.txt" ? "bag_info"
                             : name == "fetch.txt"    ? "fetch"
                                                      : "manifest";
        QTest::newRow(("a FIFO as " + name).constData())
            << bag([name](ForeignBag& b) { b.tag_manifest = name == "tagmanifest-sha256.txt"; },
                   [name](const QByteArray& dir) { make_fifo(dir + '/' + name); })
            << 1 << kind + " | " + name << 0;
    }
    // One file is named with the replacement character itself, the other with the byte e9, which
    // decodes to that same character. As text the two names are equal, so only a comparison by
    // bytes sees that the second is not listed.
    QTest::newRow("a stray name that is not UTF-8 beside its replacement")
        << bag([](ForeignBag& b) { b.files[QByteArray("data/caf\xef\xbf\xbd.bin")] = "r"; },
               [](const QByteArray& dir) { write_bytes(dir + "/data/caf\xe9.bin", "r"); })
        << 1 << "unlisted | data/caf\\xe9.bin" << 0;
    QTest::newRow("a listed name that is not UTF-8")
        << bag([](ForeignBag& b) { b.files[QByteArray("data/caf\xe9.bin")] = "r"; }) << 0 << "" << 0;
    // Printed as it is, this name would break the line in two and the second part would look like
    // a line of the report. The expected path shows the break and the escape character written
    // out.
    QTest::newRow("a stray name with a line break and an escape")
        << bag(none, [](const QByteArray& dir) { write_bytes(dir + "/data/x\nPKG: forged\x1b[2J", "x"); })
        << 1 << "unlisted | data/x\\nPKG: forged\\x1b[2J" << 0;
    QTest::newRow("no payload manifest")
        << bag([](ForeignBag& b) { b.algorithms = {"sha256"}, b.tag_manifest = false; },
               [](const QByteArray& dir) { ::unlink((dir + "/manifest-sha256.txt").constData()); })
        << 1 << "manifest | " << 0;
    // A warning is kept among the problems and counted in warning_count, but the bag stays valid
    // and the exit status 0.
    QTest::newRow("a version not known: a warning")
        << bag([](ForeignBag& b) { b.version = "2.0"; }) << 0 << "version | bagit.txt" << 1;
    QTest::newRow("1.0 with md5 only: a warning")
        << bag([](ForeignBag& b) { b.algorithms = {"md5"}; }) << 0 << "algorithm | " << 1;
    QTest::newRow("an algorithm not known: a warning")
        << bag([](ForeignBag& b) { b.tag_manifest = false; },
               [](const QByteArray& dir) { write_bytes(dir + "/manifest-blake3.txt", "00  data/a.txt\n"); })
        << 0 << "algorithm | manifest-blake3.txt" << 1;
}

void TestPackageVerifier::foreign_bags() {
    QFETCH(BagMaker, make);
    QFETCH(int, status);
    QFETCH(QString, first);
    QFETCH(int, warnings);
    const QByteArray dir = make(QFile::encodeName(temp->path()));
    PackageVerifier::Settings settings;
    settings.jobs = 2;
    VerifyReport report;
    verify_within_budgets(dir, settings, &report);
    if (QTest::currentTestFailed())
        return;
    // The bags lack what marks a package of this program, so they are judged by the general rules.
    QVERIFY(!report.orvelle);
    QCOMPARE(report.exit_status(), status);
    QCOMPARE(report.warning_count, qint64(warnings));
    // Only the first problem is compared here, and the list is not sorted, so a row also settles
    // which problem comes first.
    const QString found = report.problems.isEmpty()
                              ? QString()
                              : problem_kind_name(report.problems.first().kind) + " | " +
                                    verify::printable(report.problems.first().path);
    QVERIFY2(found == first, qPrintable(report.problems.value(0).text()));
    // No printed problem holds a raw line break or control character.
    for (const VerifyProblem& problem : report.problems)
        for (const QChar c : problem.text())
            QVERIFY2(c.unicode() >= 0x20 && c.unicode() != 0x7f, qPrintable(problem.text()));
}

void TestPackageVerifier::bags_inside_a_package_data() {
    using Change = InstrumentChange;
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("problems"); // "bag | path | kind"
    QTest::addColumn<int>("bags");

    const QString delivered = "PKG/data/PKG_WCS_SA/data/SA/delivered";
    QTest::newRow("a bag delivered in a dataset") << Change([](const QString& instrument) {
        ForeignBag().make(QFile::encodeName(instrument + "/data/SA/delivered"));
    }) << 0 << QStringList() << 3;
    QTest::newRow("a damaged bag delivered in a dataset") << Change([](const QString& instrument) {
        // The payload is changed after the inner bag's manifest was made but before the outer bags
        // are refreshed. These list the damaged file with its present checksum, so only the
        // delivered bag objects. ALPHA has as many bytes as alpha, so its Payload-Oxum still fits.
        const QByteArray dir = ForeignBag().make(QFile::encodeName(instrument + "/data/SA/delivered"));
        write_bytes(dir + "/data/a.txt", "ALPHA");
    }) << 1 << QStringList{delivered + " | data/a.txt | checksum"}
                                                          << 3;
    // A declaration without the rest of a bag does not make a directory a bag: the report has 2
    // bags and treats the file as payload.
    QTest::newRow("a lone bagit.txt in a dataset") << Change([](const QString& instrument) {
        write_file(instrument + "/data/SA/bagit.txt",
                   "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n");
    }) << 0 << QStringList() << 2;
    QTest::newRow("a FIFO as the instrument bag's bag-info.txt")
        << Change(
               [](const QString& instrument) { make_fifo(QFile::encodeName(instrument + "/bag-info.txt")); })
        << 1
        << QStringList{"PKG/data/PKG_WCS_SA | bag-info.txt | bag_info",
                       "PKG/data/PKG_WCS_SA | bag-info.txt | not_file",
                       "PKG | data/PKG_WCS_SA/bag-info.txt | not_file", "PKG | bag-info.txt | payload_oxum"}
        << 2;
    QTest::newRow("a FIFO as the declaration of a bag in a dataset")
        << Change([](const QString& instrument) {
               // Makes the bag once more over the one the test has already put there and listed.
               // The bytes are the same, so the outer manifests still fit until the FIFO takes the
               // place of bagit.txt.
               const QByteArray dir = ForeignBag().make(QFile::encodeName(instrument + "/data/SA/delivered"));
               make_fifo(dir + "/bagit.txt");
           })
        << 1
        << QStringList{delivered + " | bagit.txt | declaration",
                       delivered + " | bagit.txt | not_file",
                       "PKG/data/PKG_WCS_SA | data/SA/delivered/bagit.txt | not_file",
                       "PKG/data/PKG_WCS_SA | bag-info.txt | payload_oxum",
                       "PKG | data/PKG_WCS_SA/data/SA/delivered/bagit.txt | not_file",
                       "PKG | bag-info.txt | payload_oxum"}
        << 3;
}

void TestPackageVerifier::bags_inside_a_package() {
    using Change = InstrumentChange;
    QFETCH(Change, change);
    QFETCH(int, status);
    QFETCH(QStringList, problems);
    QFETCH(int, bags);
    const QString instrument = package + '/' + small_package_nested;
    // Packed as a run packs it: the manifests made after the dataset's files were in place.
    const bool fifo = QString(QTest::currentDataTag()).contains("FIFO");
    // The names of the data rows steer the test: those with FIFO take the other branch, as
    // refresh() would try to read the FIFO to compute its checksum and wait. Renaming a row can
    // therefore change what it does.
    if (!fifo) {
        change(instrument);
        refresh(instrument);
        refresh(package);
    } else {
        ForeignBag placeholder; // the FIFO replaces a file the manifests already list
        // Here the bag in the dataset is first made with ordinary files and listed in both outer
        // bags. The other FIFO row needs no such step, since the small package already lists its
        // instrument bag's bag-info.txt.
        if (QString(QTest::currentDataTag()).contains("dataset")) {
            placeholder.make(QFile::encodeName(instrument + "/data/SA/delivered"));
            refresh(instrument);
            refresh(package);
        }
        change(instrument);
    }
    VerifyReport report;
    verify_within_budgets(QFile::encodeName(package), PackageVerifier::Settings(), &report);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(report.orvelle);
    QStringList found;
    for (const VerifyProblem& problem : report.problems)
        found << problem_key(problem);
    // Compared without sorting: the problems of an inner bag come before those of the bags around
    // it.
    QVERIFY2(found == problems, qPrintable(found.join('\n')));
    QCOMPARE(report.exit_status(), status);
    QCOMPARE(report.bags.size(), bags);
    // Only the bag from outside, last in the report, is judged as a foreign one; the two around it
    // keep this program's rules.
    if (bags == 3)
        QVERIFY(!report.bags[2].orvelle && report.bags[1].orvelle && report.bags[0].orvelle);
}

void TestPackageVerifier::findings_data() {
    using Change = PackageChange;
    QTest::addColumn<Change>("change");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("finding");
    QTest::addColumn<int>("problems");

    QTest::newRow("the destination chosen instead of the package")
        << Change([](const QString& package) { return QFileInfo(package).path(); }) << 2
        << "This folder is not a package; it holds the package PKG" << 0;
    QTest::newRow("unfinished: no tag manifest") << Change([](const QString& package) {
        QFile::remove(package + "/tagmanifest-md5.txt");
        return package;
    }) << 1 << "This package was not finished: Package Data (or orvelle package) resumes it"
                                                 << 1;
    QTest::newRow("unfinished: bag-info.txt empty") << Change([](const QString& package) {
        write_file(package + "/bag-info.txt", "");
        return package;
    }) << 1 << "This package was not finished: Package Data (or orvelle package) resumes it"
                                                    << 1;
    QTest::newRow("a payload file changed") << Change([](const QString& package) {
        fault_table().at("content changed")(package + '/' + small_package_nested, true);
        return package;
    }) << 1
                                            << "A payload file differs from its checksum: a resume copies it "
                                               "again from its source when the source is still there"
                                            << 2;
}

void TestPackageVerifier::findings() {
    using Change = PackageChange;
    QFETCH(Change, change);
    QFETCH(int, status);
    QFETCH(QString, finding);
    QFETCH(int, problems);
    // The change returns the directory to verify, which for the first row is the package's parent
    // and not the package.
    PackageVerifier verifier(change(package));
    QStringList order; // findings come before the problems they explain
    connect(&verifier, &PackageVerifier::finding, this,
            [&](const QString& text) { order << "finding: " + text; });
    connect(&verifier, &PackageVerifier::problem_found, this,
            [&](const VerifyProblem&) { order << "problem"; });
    const VerifyReport report = verifier.run();
    QCOMPARE(report.exit_status(), status);
    QCOMPARE(report.findings, QStringList{finding});
    QCOMPARE(report.problem_count, qint64(problems));
    QCOMPARE(order.value(0), "finding: " + finding);
    // With status 2 nothing was verified, so the finding itself is the whole summary, with a full
    // stop added.
    if (status == 2)
        QCOMPARE(summary_text(report), finding + '.');
    if (finding.startsWith("This package was not finished")) {
        QCOMPARE(report.bags[0].verdict, BagVerdict::invalid);
        QCOMPARE(report.bags.size(), 1); // nothing else was read
        QCOMPARE(
            summary_text(report),
            QStringLiteral(
                "The package is not valid: its packaging run did not finish; nothing else was checked."));
    }
}

void TestPackageVerifier::unreadable_directories_data() {
    QTest::addColumn<QString>("directory"); // relative to the package
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("problems");
    QTest::addColumn<QStringList>("verdicts");

    // The verdicts are in the report's order, top bag first. The nested bag is invalid through its
    // unreadable directory, and the top bag, which could not see all of its payload either, is
    // left unjudged and does not repeat the problem.
    QTest::newRow("a dataset's sub-directory")
        << "data/PKG_WCS_SA/data/SA/sub" << 1 << QStringList{"PKG/data/PKG_WCS_SA | data/SA/sub | unreadable"}
        << QStringList{"not verified", "invalid"};
    // The other way round: the directory is an entry of the top bag's payload, which is therefore
    // invalid, while the bag inside it could not even be begun.
    QTest::newRow("an instrument bag")
        << "data/PKG_WCS_SA" << 1 << QStringList{"PKG | data/PKG_WCS_SA | unreadable"}
        << QStringList{"invalid", "not verified"};
    // Without the payload directory there is nothing to judge at all, so the run ends with an
    // error and status 2, and lists no bag and no problem.
    QTest::newRow("the payload") << "data" << 2 << QStringList() << QStringList();
}

void TestPackageVerifier::unreadable_directories() {
    QFETCH(QString, directory);
    QFETCH(int, status);
    QFETCH(QStringList, problems);
    QFETCH(QStringList, verdicts);
    // The hook is asked with an absolute path, so the directory is named in the same form, without
    // a slash at its end.
    const QString refused = QFileInfo(package + '/' + directory).absoluteFilePath();
    PackageVerifier::set_open_hook([refused](const QString& path) { return path != refused; });
    VerifyReport report;
    verify_within_budgets(QFile::encodeName(package), PackageVerifier::Settings(), &report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(report.exit_status(), status);
    QStringList found;
    for (const VerifyProblem& problem : report.problems) {
        found << problem_key(problem);
        QVERIFY2(problem.message.startsWith("cannot be read: Permission denied"), qPrintable(problem.text()));
    }
    QCOMPARE(found, problems); // its files are not "missing": the directory is the problem
    QStringList bag_verdicts;
    for (const BagResult& bag : report.bags) {
        bag_verdicts << verdict_name(bag.verdict);
        // The summary names the bags not verified.
        if (bag.verdict == BagVerdict::not_verified)
            QVERIFY2(summary_text(report).contains(QString::fromUtf8(bag.bag)),
                     qPrintable(summary_text(report)));
    }
    QCOMPARE(bag_verdicts, verdicts);
    if (status == 2)
        QVERIFY2(report.error.contains("Permission denied"), qPrintable(report.error));
}

void TestPackageVerifier::printable_names_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("printed");
    QTest::newRow("plain") << QByteArray("data/a b.txt") << "data/a b.txt";
    QTest::newRow("accented") << QByteArray("caf\xc3\xa9") << QString::fromUtf8("caf\xc3\xa9");
    QTest::newRow("ISO-8859-1 byte") << QByteArray("caf\xe9") << "caf\\xe9";
    // The length is given because the bytes hold a NUL, at which a plain C string would end: five
    // letters and four special bytes make 9.
    QTest::newRow("line breaks, tab, NUL") << QByteArray("a\nb\rc\td\0e", 9) << "a\\nb\\rc\\td\\0e";
    // The backslash is doubled, so that a name which really contains \x41 cannot be taken for an
    // escaped byte.
    QTest::newRow("backslash") << QByteArray("a\\x41") << "a\\\\x41";
    QTest::newRow("escape and DEL") << QByteArray("\x1b[2J\x7f") << "\\x1b[2J\\x7f";
    // Valid UTF-8, but for the control character U+0085, so it is written out like the control
    // characters below the blank.
    QTest::newRow("C1 control") << QByteArray("\xc2\x85") << "\\xc2\\x85";
    // These bytes stand for a slash in a longer form than UTF-8 allows. They are shown as bytes
    // and never as a slash, which would suggest a directory.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << "\\xc0\\xaf";
    QTest::newRow("lone surrogate") << QByteArray("\xed\xa0\x80") << "\\xed\\xa0\\x80";
    // The first two bytes of a three-byte character: the letters before it stay readable, and each
    // byte of the broken piece is escaped.
    QTest::newRow("cut short") << QByteArray("ab\xe2\x82") << "ab\\xe2\\x82";
}

void TestPackageVerifier::printable_names() {
    QFETCH(QByteArray, name);
    QFETCH(QString, printed);
    QCOMPARE(verify::printable(name), printed);
}

void TestPackageVerifier::names_as_bytes() {
    // A package under a directory whose name is not UTF-8, verified by its bytes, with a problem in it.
    const QByteArray parent = QFile::encodeName(temp->path()) + "/d\xe9p\xf4t";
    make_path(parent);
    // The package is moved by its bytes, as the new parent's name cannot be held in a QString.
    // From here on the member package names a path that no longer exists.
    QCOMPARE(::rename(QFile::encodeName(package).constData(), (parent + "/PKG").constData()), 0);
    write_bytes(parent + "/PKG/data/docs/stray\xff.txt", "s");
    VerifyReport report;
    verify_within_budgets(parent + "/PKG", PackageVerifier::Settings(), &report);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(report.error.isEmpty());
    QVERIFY(report.orvelle);
    // The stray file is not listed and raises the count of files, so Payload-Oxum fails with it.
    QCOMPARE(keys(report),
             QStringList({"PKG | bag-info.txt | payload_oxum", "PKG | data/docs/stray\\xff.txt | unlisted"}));
    QVERIFY(report.package.endsWith("/d\\xe9p\\xf4t/PKG"));
}

void TestPackageVerifier::a_directory_of_many_files() {
    // More files in one directory than its listing holds at once: they are taken in pieces, in the order the
    // directory gives them, the same in the walk and in the second walk that names the unlisted ones.
    const QByteArray dir = QFile::encodeName(temp->path()) + "/bag";
    write_bytes(dir + "/bagit.txt", "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n");
    make_path(dir + "/data/many");
    QByteArray manifest;
    const int count = 20000;
    for (int i = 0; i < count; ++i) {
        const QByteArray path = "data/many/f" + QByteArray::number(i) + ".dat";
        const int fd = ::open((dir + '/' + path).constData(), O_WRONLY | O_CREAT, 0644);
        QVERIFY(fd >= 0);
        ::close(fd);
        // File 7 is left out of the manifest and a name without a file is added below, so the
        // manifest has as many lines as there are files, 20000, and the counts alone would not
        // show that anything is wrong.
        if (i != 7)
            manifest += md5_of("").toLatin1() + "  " + path + '\n';
    }
    manifest += md5_of("").toLatin1() + "  data/many/gone.dat\n";
    write_bytes(dir + "/manifest-md5.txt", manifest);
    VerifyReport report;
    verify_within_budgets(dir, PackageVerifier::Settings(), &report);
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(keys(report),
             QStringList({"bag | data/many/f7.dat | unlisted", "bag | data/many/gone.dat | missing"}));
    // The count is of the files that are there: f7.dat is included, gone.dat is not.
    QCOMPARE(report.files, qint64(count));
}

void TestPackageVerifier::problems_signalled_up_to_a_cap_data() {
    QTest::addColumn<int>("cap");
    // A negative cap stands for no limit, while 0 signals none at all.
    QTest::newRow("every one") << -1;
    QTest::newRow("none") << 0;
    QTest::newRow("three") << 3;
}

void TestPackageVerifier::problems_signalled_up_to_a_cap() {
    // Beyond the cap a run only counts: the counts come with the progress signals, no more often than the
    // interval allows, and the run's spool still receives every problem in the order found.
    QFETCH(int, cap);
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += md5_of("x").toLatin1() + "  data/gone/f" + QByteArray::number(i) + ".dat\n";
    append(package + "/manifest-md5.txt", lines);
    // The settings hold only a pointer to the spool, so it is declared before the verifier and
    // outlives it.
    ProblemSpool spool;
    QVERIFY(spool.ok());
    PackageVerifier::Settings settings;
    settings.signalled_problems = cap;
    settings.spool = &spool;
    // The interval is a good sixteen minutes, far longer than the run, so a progress signal that
    // keeps to it cannot occur here.
    settings.progress_interval_ms = 1000000; // only the progress a run always sends
    PackageVerifier verifier(package, settings);
    QStringList signalled;
    QVector<VerifyProgress> progress;
    connect(&verifier, &PackageVerifier::problem_found, this,
            [&](const VerifyProblem& problem) { signalled << problem.text(); });
    connect(&verifier, &PackageVerifier::progress, this,
            [&](const VerifyProgress& sent) { progress << sent; });
    const VerifyReport report = verifier.run();
    QCOMPARE(report.problem_count, qint64(41)); // the 40 files and the manifest's line in the tag manifest
    QCOMPARE(spool.count(), qint64(41));
    // With a cap of 3, three problems are signalled and the other 38 only counted.
    QCOMPARE(signalled.size(), cap < 0 ? 41 : cap);
    QStringList spooled;
    spool.read([&](const VerifyProblem& problem) { spooled << problem.text(); });
    // What was signalled is the beginning of what was spooled, so the spool can serve for reading
    // on from the last problem signalled.
    QCOMPARE(spooled.mid(0, signalled.size()), signalled);
    QVERIFY(progress.size() <= 3);
    QCOMPARE(progress.last().problems, qint64(41));
    QCOMPARE(progress.last().warnings, qint64(0));
}

void TestPackageVerifier::problems_kept_and_spooled() {
    // More problems than the run keeps: the report holds the first ones and the counts; the spool, every one.
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += md5_of("x").toLatin1() + "  data/gone/f" + QByteArray::number(i) + ".dat\n";
    append(package + "/manifest-md5.txt", lines);
    PackageVerifier::Settings settings;
    settings.kept_problems = 5;
    PackageVerifier verifier(package, settings);
    ProblemSpool spool;
    QVERIFY(spool.ok());
    // The spool is filled from the signal here and not through the settings. The limit of 5
    // applies only to what the report keeps: all 41 problems are still signalled.
    connect(&verifier, &PackageVerifier::problem_found, this,
            [&](const VerifyProblem& problem) { spool.add(problem); });
    const VerifyReport report = verifier.run();
    QCOMPARE(report.problems.size(), 5);
    QCOMPARE(report.problem_count, qint64(41)); // the 40 files and the manifest's line in the tag manifest
    QCOMPARE(spool.count(), qint64(41));
    QVERIFY(summary_text(report).startsWith("The package is not valid: 41 problems"));
    // The report itself holds 5 problems; with the spool given, the file gets all 41.
    QVERIFY(write_report(report, temp->filePath("r.json"), nullptr, &spool));
    const ordered_json doc = parse_json(read_file(temp->filePath("r.json")).toStdString());
    QCOMPARE(doc["problems"].size(), std::size_t(41));
    // The wrong checksum of the manifest was found before the files were missed, so the last entry
    // is one of the 40 missing files.
    QCOMPARE(json_string(doc["problems"][40], "kind"), QStringLiteral("missing"));
    QVERIFY(write_report(report, temp->filePath("r.txt"), nullptr, &spool));
    QCOMPARE(read_file(temp->filePath("r.txt")).count("is listed, but missing\n"), 40);
}

// Runs the tests with a core application only, so they need no display. The .moc file has to be
// included below, because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestPackageVerifier)
#include "test_package_verifier.moc"
