// The bag class: creating and opening bags, manifest reading and writing, bag-info.txt, the update, and the
// text form of its errors.

#include "bagger/bagit.h"
#include "bagger/md5.h"
#include "support/bag_checker.h"
#include "support/packing_fixture.h"
#include "support/verify_throws.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <cerrno>
#include <vector>

namespace {

// The MD5 checksum of zero bytes, expected for each empty file and used as a well-formed checksum
// where the value does not matter.
const char* const empty_md5 = "d41d8cd98f00b204e9800998ecf8427e";

// Gives 32 lower-case hexadecimal digits, the form the manifest lines use.
QString md5_of(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

// Bytes that look random, the same for the same seed.
QByteArray scrambled_bytes(int size, quint32 state) {
    QByteArray data(size, '\0');
    for (char& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state);
    }
    return data;
}

} // namespace

class TestBagIt : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void md5_data();
    void md5();
    void md5_together_data();
    void md5_together();
    void error_text_data();
    void error_text();
    void new_bag_files();
    void bag_that_cannot_be_created();
    void opening_changes_nothing();
    void manifest_repeated_path();
    void manifest_read_in_pieces();
    void manifest_keeps_paths_exactly_data();
    void manifest_keeps_paths_exactly();
    void malformed_manifest_data();
    void malformed_manifest();
    void update_adds_and_refreshes();
    void update_in_path_with_log();
    void scoped_open();
    void resume_lines_settled_later_data();
    void resume_lines_settled_later();
    void update_refuses_line_break();
    void baginfo_lines();
    void baginfo_values_with_line_breaks_data();
    void baginfo_values_with_line_breaks();
    void baginfo_needs_author_and_sponsor();
    void instrument_label_data();
    void instrument_label();
    void full_disk_keeps_the_old_file_data();
    void full_disk_keeps_the_old_file();
};

// The rows fix the quoting rule: single quotes by default, double quotes when the message holds a
// single quote but no double one, and single quotes with the inner ones escaped when it holds
// both. Backslashes are doubled.
void TestBagIt::error_text_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("plain") << "Bag Could Not Be Created: x"
                           << "'Bag Could Not Be Created: x'";
    QTest::newRow("single quote") << "no such file: 'a'"
                                  << "\"no such file: 'a'\"";
    QTest::newRow("both quotes") << "it's \"x\""
                                 << "'it\\'s \"x\"'";
    QTest::newRow("backslash") << "C:\\data\\bag"
                               << "'C:\\\\data\\\\bag'";
}

void TestBagIt::error_text() {
    QFETCH(QString, message);
    QFETCH(QString, text);
    const BagCouldNotBeCreatedError error(message);
    QCOMPARE(error.text(), text);
    // The leading :: is needed because inside this class the plain name finds the test slot. The
    // free function must give a bag error its quoted text, while another exception keeps its
    // message unquoted, as the next check shows.
    QCOMPARE(::error_text(error), text);
    QCOMPARE(::error_text(std::runtime_error("plain")), QStringLiteral("plain"));
}

// Follows a bag from its creation through an update with an empty payload. The payload manifest
// stays empty, yet the tag manifest gets a line for each of the three other tag files.
void TestBagIt::new_bag_files() {
    TestWorkspace work(QStringLiteral("bagit_new"));
    BagIt bag(work.file(QStringLiteral("B1")));
    QCOMPARE(bag.bag_directory, work.file(QStringLiteral("B1")));
    QCOMPARE(read_file(work.file(QStringLiteral("B1/bagit.txt"))),
             QByteArray("BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n"));
    for (const char* name : {"manifest-md5.txt", "tagmanifest-md5.txt", "bag-info.txt"})
        QCOMPARE(QFileInfo(work.file(QStringLiteral("B1/") + QLatin1String(name))).size(), 0);
    QVERIFY(QFileInfo(work.file(QStringLiteral("B1/data"))).isDir());

    bag.update();
    QCOMPARE(QFileInfo(work.file(QStringLiteral("B1/manifest-md5.txt"))).size(), 0);
    const QByteArray tags = read_file(work.file(QStringLiteral("B1/tagmanifest-md5.txt")));
    const QList<QByteArray> lines = tags.split('\n');
    // Splitting at line feeds gives one empty item after the last one, hence 4 for three lines.
    QCOMPARE(lines.size(), 4); // three lines and the final line feed
    QCOMPARE(lines[0],
             md5_of("BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n").toLatin1() + "  bagit.txt");
    // The file bag-info.txt is still empty because write_baginfo was not called. The lines are not
    // in byte order, where '-' would put bag-info.txt before bagit.txt.
    QCOMPARE(lines[1], QByteArray(empty_md5) + "  bag-info.txt");
    QCOMPARE(lines[2], QByteArray(empty_md5) + "  manifest-md5.txt");
}

// The parent directory "missing" does not exist, and the bag must refuse to make it rather than
// create the whole path.
void TestBagIt::bag_that_cannot_be_created() {
    TestWorkspace work(QStringLiteral("bagit_fail"));
    try {
        BagIt bag(work.file(QStringLiteral("missing/B1")));
        QFAIL("no error");
    } catch (const BagCouldNotBeCreatedError& error) {
        // Errno 2 is ENOENT, no such file or directory.
        QVERIFY(error.message().startsWith(QStringLiteral("Bag Could Not Be Created: [Errno 2] ")));
        QVERIFY(error.message().contains(work.file(QStringLiteral("missing/B1"))));
        // The text opens with a double quote, which by the quoting rule tested above means that
        // the message holds a single quote.
        QVERIFY(error.text().startsWith(QStringLiteral("\"Bag Could Not Be Created")));
    }
}

// Opens one directory with an incomplete bag and one with no bag files. Neither may gain a file,
// and the existing bagit.txt must keep its unusual content.
void TestBagIt::opening_changes_nothing() {
    TestWorkspace work(QStringLiteral("bagit_open"));
    write_file(work.file(QStringLiteral("B1/bagit.txt")), "custom\n");
    write_file(work.file(QStringLiteral("B1/manifest-md5.txt")), QByteArray(empty_md5) + "  data/a.txt\n");
    QDir().mkpath(work.file(QStringLiteral("plain")));
    {
        // The detour through ".." checks that bag_directory is stored in its cleaned form. The
        // inner block ends both bags before the files are compared, so a write on destruction
        // would be noticed too.
        BagIt bag(work.file(QStringLiteral("B1/../B1")));
        QCOMPARE(bag.bag_directory, work.file(QStringLiteral("B1")));
        QCOMPARE(bag.manifest_contents.size(), 1);
        QCOMPARE(bag.manifest_contents.value(QStringLiteral("data/a.txt")), QString::fromLatin1(empty_md5));
        QVERIFY(bag.tag_manifest_contents.isEmpty());
        BagIt plain(work.file(QStringLiteral("plain")));
        QVERIFY(plain.manifest_contents.isEmpty());
    }
    QCOMPARE(read_file(work.file(QStringLiteral("B1/bagit.txt"))), QByteArray("custom\n"));
    // The missing tag files, such as bag-info.txt, were not added, and no data directory was
    // filled.
    QCOMPARE(list_files(work.file(QStringLiteral("B1"))),
             QStringList({QStringLiteral("bagit.txt"), QStringLiteral("manifest-md5.txt")}));
    QVERIFY(list_files(work.file(QStringLiteral("plain"))).isEmpty());
}

// For a path listed twice the last checksum wins, but the entry keeps the place of its first line.
// Here data/x gets c and still stands before data/y.
void TestBagIt::manifest_repeated_path() {
    TestWorkspace work(QStringLiteral("bagit_repeat"));
    const QString a(32, QLatin1Char('a')), b(32, QLatin1Char('b')), c(32, QLatin1Char('c'));
    // One line ends with "\r\n" among lines ending with "\n"; the carriage return must not become
    // part of the path.
    write_file(work.file(QStringLiteral("m.txt")),
               (a + "  data/x\n" + b + "  data/y\r\n" + c + "  data/x\n").toUtf8());
    // The second argument is the number of hexadecimal digits in a checksum, 32 for MD5.
    const ManifestMap map = BagIt::read_manifest(work.file(QStringLiteral("m.txt")), 32);
    QCOMPARE(map.size(), 2);
    QCOMPARE(map.entries()[0], ManifestMap::Entry(QStringLiteral("data/x"), c));
    QCOMPARE(map.entries()[1], ManifestMap::Entry(QStringLiteral("data/y"), b));
}

// A manifest larger than one piece of reading, with a "\r\n" split between two pieces and a last line without
// a line break, reads as a whole file would.
void TestBagIt::manifest_read_in_pieces() {
    TestWorkspace work(QStringLiteral("bagit_pieces"));
    const QByteArray sum(32, 'a');
    // This has to equal the piece size of the reader (1048576 bytes); with another value the test
    // would still pass but would no longer split the line break.
    const int piece = 1 << 20;
    QByteArray text;
    ManifestMap expected;
    const auto add = [&](const QByteArray& path, const QByteArray& end) {
        text += sum + "  " + path + end;
        expected.set(QString::fromUtf8(path), QString::fromLatin1(sum));
    };
    // Stops within the last 200 bytes of the piece, which leaves room for one more line of
    // adjustable length.
    for (int i = 0; text.size() < piece - 200; ++i)
        add("data/f" + QByteArray::number(i), "\r\n");
    // A line takes 32 bytes of checksum and 2 blanks, 34 in all, before its path. With a path of
    // fill bytes the "\r" lands at index piece - 1 and the "\n" at index piece. The loop above
    // leaves fill between 119 and 165, so it cannot turn negative.
    const int fill = piece - 1 - text.size() - 34; // puts this line's "\r" last in the first piece
    // The five characters of "data/" count towards fill, hence the 5 taken off.
    add("data/" + QByteArray(fill - 5, 'p'), "\r\n");
    QCOMPARE(text.at(piece - 1), '\r');
    add("data/last", "");
    write_file(work.file(QStringLiteral("m.txt")), text);
    QCOMPARE(BagIt::read_manifest(work.file(QStringLiteral("m.txt")), 32), expected);
}

// Blanks and tabs are legal in file names, so a reader that trimmed its lines or split them at any
// white space would change these paths.
void TestBagIt::manifest_keeps_paths_exactly_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("trailing blank") << QStringLiteral("data/y ");
    QTest::newRow("trailing no-break space") << QStringLiteral("data/y\u00a0");
    QTest::newRow("leading blank") << QStringLiteral("data/ y");
    QTest::newRow("tab inside") << QStringLiteral("data/a\tb");
    QTest::newRow("only blanks") << QStringLiteral("data/  ");
}

// Writes a map as text, reads it back and expects the same entries in the same order. The second
// entry shows that an odd path does not disturb the line after it.
void TestBagIt::manifest_keeps_paths_exactly() {
    QFETCH(QString, path);
    TestWorkspace work(QStringLiteral("bagit_exact_paths"));
    ManifestMap map;
    map.set(path, QString(32, QLatin1Char('a')));
    map.set(QStringLiteral("data/z"), QString(32, QLatin1Char('b')));
    write_file(work.file(QStringLiteral("m.txt")), BagIt::manifest_text(map));
    QCOMPARE(BagIt::read_manifest(work.file(QStringLiteral("m.txt")), 32), map);
    // One blank as the separator, as other tools write it, is read too.
    write_file(work.file(QStringLiteral("one.txt")),
               QString(32, QLatin1Char('a')).toLatin1() + " " + path.toUtf8() + "\n");
    // With a single blank after the checksum the path must still come out whole, neither shortened
    // by a character nor trimmed.
    QCOMPARE(BagIt::read_manifest(work.file(QStringLiteral("one.txt")), 32).entries().front().first, path);
}

// Each row breaks the line form in one way: capital digits, an empty line between two good ones, 8
// digits, and 33 digits.
void TestBagIt::malformed_manifest_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("upper case") << QByteArray("D41D8CD98F00B204E9800998ECF8427E  data/x\n");
    QTest::newRow("empty line") << QByteArray(empty_md5) + "  data/x\n\n" + empty_md5 + "  data/y\n";
    QTest::newRow("short checksum") << QByteArray("d41d8cd9  data/x\n");
    QTest::newRow("long checksum") << QByteArray(empty_md5) + "0  data/x\n";
}

void TestBagIt::malformed_manifest() {
    QFETCH(QByteArray, content);
    TestWorkspace work(QStringLiteral("bagit_malformed"));
    write_file(work.file(QStringLiteral("B1/manifest-md5.txt")), content);
    // The constructor reads the manifest, so a malformed one already fails when the bag is opened,
    // without an update.
    VERIFY_THROWS(std::runtime_error, BagIt(work.file(QStringLiteral("B1"))));
}

// Covers which files an update reads: those without an entry and the log, which is read even when
// it has one. Other files with an entry are left alone.
void TestBagIt::update_adds_and_refreshes() {
    TestWorkspace work(QStringLiteral("bagit_update"));
    BagIt bag(work.file(QStringLiteral("B1")));
    write_file(bag.data_directory + QStringLiteral("/a/file.txt"), "one");
    write_file(bag.data_directory + QStringLiteral("/b/file.txt"), "two");
    write_file(bag.data_directory + QStringLiteral("/B1_packager.log"), "log v1");
    write_file(bag.data_directory + QStringLiteral("/B1-metadata.json"), "{}");
    // An entry the copy pipeline made keeps its checksum (and is not read again), even when it is stale.
    bag.manifest_contents.set(QStringLiteral("data/a/file.txt"), QString(32, QLatin1Char('0')));
    // This false checksum must be replaced, in contrast to the one for data/a/file.txt, because
    // the log may have grown since its entry was made.
    bag.manifest_contents.set(QStringLiteral("data/B1_packager.log"), QString(32, QLatin1Char('1')));

    QSignalSpy spy(&bag.signals, &BagSignals::update);
    bag.update();
    QStringList texts;
    for (const auto& args : spy)
        texts << args.at(0).toString();
    // Three files are read. The one named file.txt is that of directory b; data/a/file.txt already
    // has its entry and is not reported.
    QCOMPARE(texts, QStringList({QStringLiteral("Updating bag manifest"),
                                 QStringLiteral("Calculating Checksum for B1-metadata.json"),
                                 QStringLiteral("Calculating Checksum for B1_packager.log"),
                                 QStringLiteral("Calculating Checksum for file.txt")}));
    // The zeros survive for data/a/file.txt, while the ones set for the log are gone. The manifest
    // order is not byte order, in which B1-metadata.json would precede B1_packager.log.
    const QByteArray expected = QString(32, QLatin1Char('0')).toLatin1() + "  data/a/file.txt\n" +
                                md5_of("log v1").toLatin1() + "  data/B1_packager.log\n" +
                                md5_of("{}").toLatin1() + "  data/B1-metadata.json\n" +
                                md5_of("two").toLatin1() + "  data/b/file.txt\n";
    QCOMPARE(read_file(bag.manifest_file), expected);

    // A second update with nothing changed gives the same manifest, and the tag manifest matches.
    write_file(bag.data_directory + QStringLiteral("/B1_packager.log"), "log v2");
    bag.update();
    // Just the checksum of the log may differ from the first manifest, so the expected text is
    // made by replacing that one value.
    QByteArray second = expected;
    second.replace(md5_of("log v1").toLatin1(), md5_of("log v2").toLatin1());
    QCOMPARE(read_file(bag.manifest_file), second);
    // The log is read again although it did not change, and the result must still be identical.
    bag.update();
    QCOMPARE(read_file(bag.manifest_file), second);
    QVERIFY(QFile::exists(bag.tag_manifest_file));
    // One line each for bagit.txt, bag-info.txt and manifest-md5.txt.
    QCOMPARE(read_file(bag.tag_manifest_file).count('\n'), 3);

    // A refresh of the log alone leaves both manifests as a whole update would.
    write_file(bag.data_directory + QStringLiteral("/B1_packager.log"), "log v3");
    // The refresh takes paths relative to the bag, as they stand in the manifest. It has to renew
    // the tag manifest as well, since that holds the checksum of the changed manifest.
    bag.refresh({QStringLiteral("data/B1_packager.log")});
    const QByteArray refreshed = read_file(bag.manifest_file);
    const QByteArray refreshed_tags = read_file(bag.tag_manifest_file);
    QVERIFY(refreshed.contains(md5_of("log v3").toLatin1() + "  data/B1_packager.log\n"));
    // A bag opened afresh starts from the files on disk. If its full update leaves both manifests
    // unchanged, the refresh had written what an update writes.
    BagIt again(bag.bag_directory);
    again.update();
    QCOMPARE(read_file(bag.manifest_file), refreshed);
    QCOMPARE(read_file(bag.tag_manifest_file), refreshed_tags);
}

// The body uses the files numbered 0 to 4 for special cases, so a row needs at least five; a sixth
// stays untouched for comparison.
void TestBagIt::resume_lines_settled_later_data() {
    QTest::addColumn<int>("files");
    QTest::addColumn<bool>("times_vouch");
    QTest::newRow("a few files, each looked at") << 6 << true;
    QTest::newRow("many files, one walk") << 80 << true;
    // FAT, exFAT: a program that puts a file's time back puts its status-change time back too.
    QTest::newRow("a few files, times cannot vouch") << 6 << false;
    QTest::newRow("many files, times cannot vouch") << 80 << false;
}

void TestBagIt::resume_lines_settled_later() {
    // A resume that keeps the lines without reading times judges them before they leave the bag: a line
    // whose file changed after the manifest, or is gone or a link, does not survive unless the run vouched
    // for the file itself.
    QFETCH(int, files);
    QFETCH(bool, times_vouch);
    TestWorkspace work(QStringLiteral("bagit_settle"));
    const auto file = [](int i) { return QStringLiteral("data/f%1.raw").arg(i); };
    {
        BagIt bag(work.file(QStringLiteral("B1")));
        // Each file holds its own number as text, so a checksum can be told from that of another
        // file.
        for (int i = 0; i < files; ++i)
            write_file(bag.bag_directory + QLatin1Char('/') + file(i), QByteArray::number(i));
        QTest::qSleep(10); // the manifest is written in a later tick of the file system's clock
        bag.update();
    }
    QTest::qSleep(10); // past the manifest's tick
    const QString dir = work.file(QStringLiteral("B1/"));
    QVERIFY(touch_status(dir + file(0)));  // changed since: its line goes, the file is unverified
    QVERIFY(touch_status(dir + file(1)));  // changed too, but the run vouches for it
    QVERIFY(QFile::remove(dir + file(2))); // gone before the bag was opened
    BagIt bag(work.file(QStringLiteral("B1")), true);
    bag.change_times_vouch = times_vouch;
    bag.complete();
    bag.prepare_resume(false);
    QVERIFY(bag.lines_unsettled());
    // The line of file 2 is already gone, as the file is missing. The changed files 0 and 1 still
    // have theirs, because times were not read.
    QCOMPARE(bag.manifest_contents.size(), files - 1);
    QVERIFY(QFile::remove(dir + file(3))); // gone while the run went on
    // A link now stands where file 3 was. It leads to a readable file, but a link does not count
    // as the payload file the line was made for.
    QVERIFY(QFile::link(dir + file(4), dir + file(3)));
    // The callback answers whether the run itself vouches for a path; here it does so for file 1
    // alone.
    bag.settle_lines([&](const QString& path) { return path == file(1); });
    QVERIFY(!bag.lines_unsettled());
    QVERIFY(!bag.manifest_contents.contains(file(0)));
    // A changed file that still exists loses its line and is noted as unverified. File 3, gone and
    // replaced by a link, loses its line without being noted.
    QVERIFY(bag.unverified.contains(file(0)));
    QCOMPARE(bag.manifest_contents.value(file(1)), md5_of("1"));
    QVERIFY(!bag.manifest_contents.contains(file(3)));
    QVERIFY(!bag.unverified.contains(file(3)));
    if (!times_vouch) {
        // Unchanged files too: only what the run vouched for keeps its line.
        QCOMPARE(bag.manifest_contents.size(), 1);
        // With 6 files, file 1 keeps its line, 2 and 3 are gone, and 0, 4 and 5 are unverified: 6
        // - 3 = 3.
        QCOMPARE(bag.unverified.size(), files - 3);
        return;
    }
    // With 6 files the lines of 1, 4 and 5 remain: 6 less the changed 0, the missing 2 and the
    // linked 3. Just file 0 is unverified.
    QCOMPARE(bag.manifest_contents.size(), files - 3);
    QCOMPARE(bag.unverified.size(), 1);
    // Settled lines are not judged again.
    QVERIFY(touch_status(dir + file(4)));
    // An empty function vouches for nothing, so the line of file 4 can survive its new status time
    // only because it was settled before.
    bag.settle_lines({});
    QCOMPARE(bag.manifest_contents.value(file(4)), md5_of("4"));
}

void TestBagIt::scoped_open() {
    // A bag opened for the lines under one directory keeps only those, but judges the manifest whole.
    TestWorkspace work(QStringLiteral("bagit_scoped"));
    {
        BagIt bag(work.file(QStringLiteral("B1")));
        write_file(bag.data_directory + QStringLiteral("/docs/a.pdf"), "a");
        write_file(bag.data_directory + QStringLiteral("/docs/sub/b.pdf"), "b");
        // This name begins with "docs" but lies outside the directory; the slash at the end of the
        // prefix "data/docs/" keeps it out.
        write_file(bag.data_directory + QStringLiteral("/docsx.bin"), "x");
        write_file(bag.data_directory + QStringLiteral("/B2/data/c.raw"), "c");
        bag.update();
    }
    const BagIt scoped(work.file(QStringLiteral("B1")), true, {}, QByteArrayLiteral("data/docs/"));
    QVERIFY(scoped.manifest_consistent);
    QStringList kept;
    for (const auto& entry : scoped.manifest_contents)
        kept << entry.first;
    // Sorted because this test is about which lines are kept, not about their order.
    kept.sort();
    QCOMPARE(kept, QStringList({QStringLiteral("data/docs/a.pdf"), QStringLiteral("data/docs/sub/b.pdf")}));
    QCOMPARE(scoped.manifest_contents.value(QStringLiteral("data/docs/a.pdf")), md5_of("a"));

    QFile manifest(work.file(QStringLiteral("B1/manifest-md5.txt")));
    QVERIFY(manifest.open(QIODevice::Append));
    // The bad line does not lie under data/docs/, yet it must spoil the scoped reading too.
    manifest.write("not a line\n");
    manifest.close();
    VERIFY_THROWS(std::runtime_error,
                  BagIt(work.file(QStringLiteral("B1")), false, {}, QByteArrayLiteral("data/docs/")));
    // The second argument decides what a malformed manifest does. With false the constructor
    // throws; with true the bag opens, drops the lines and reports the fault through
    // manifest_consistent.
    const BagIt distrusted(work.file(QStringLiteral("B1")), true, {}, QByteArrayLiteral("data/docs/"));
    QVERIFY(!distrusted.manifest_consistent);
    QVERIFY(distrusted.manifest_contents.isEmpty());
}

// The directory name "catalog" contains "log". A test for logs on the absolute path would take the
// payload file for a log and read it again at each update.
void TestBagIt::update_in_path_with_log() {
    TestWorkspace work(QStringLiteral("bagit_catalog"));
    QDir().mkpath(work.file(QStringLiteral("catalog")));
    BagIt bag(work.file(QStringLiteral("catalog/B1")));
    write_file(bag.data_directory + QStringLiteral("/x.raw"), "payload");
    // A manifest of another checksum type left in the bag is removed by the update, which is
    // checked further down.
    write_file(work.file(QStringLiteral("catalog/B1/manifest-sha1.txt")), "old");
    bag.update();
    const QByteArray first = read_file(bag.manifest_file);
    // The spy starts after the first update, which had to read x.raw, so it counts the signals of
    // the second one alone.
    QSignalSpy spy(&bag.signals, &BagSignals::update);
    bag.update();
    QCOMPARE(spy.count(),
             1); // only "Updating bag manifest": "log" in a directory above the bag does not count
    QCOMPARE(read_file(bag.manifest_file), first);
    QVERIFY(!QFile::exists(work.file(QStringLiteral("catalog/B1/manifest-sha1.txt"))));
    QCOMPARE(first, md5_of("payload").toLatin1() + "  data/x.raw\n");
}

// A line feed is legal in a Unix file name but would split a manifest line in two, so the update
// must refuse the file rather than write a broken manifest.
void TestBagIt::update_refuses_line_break() {
    TestWorkspace work(QStringLiteral("bagit_linebreak"));
    BagIt bag(work.file(QStringLiteral("B1")));
    write_file(bag.data_directory + QStringLiteral("/good.txt"), "a");
    bag.update();
    const QByteArray before = read_file(bag.manifest_file);
    write_file(bag.data_directory + QStringLiteral("/bad\nname.txt"), "b");
    try {
        bag.update();
        QFAIL("no error");
    } catch (const std::runtime_error& error) {
        // The message shows the line feed as a backslash and the letter n, which keeps the error
        // on one line.
        QVERIFY(QString::fromUtf8(error.what()).contains(QStringLiteral("bad\\nname.txt")));
    }
    // The refusal comes before the manifest is replaced, so the lines of the earlier update are
    // still there.
    QCOMPARE(read_file(bag.manifest_file), before);
}

void TestBagIt::baginfo_lines() {
    TestWorkspace work(QStringLiteral("bagit_info"));
    BagIt bag(work.file(QStringLiteral("B1")));
    ordered_json doc = cruise_document(QStringLiteral("HX2101_L2"));
    bag.write_baginfo(doc, QStringLiteral("Sonar A (hull mounted)"));
    QString info = QString::fromUtf8(read_file(bag.baginfo_file));
    // Accepts an optional fraction of six digits. The anchor at the end also checks that the date
    // is the last line of the file.
    static const QRegularExpression date(
        QStringLiteral("Bagging-Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?\n$"));
    QVERIFY2(date.match(info).hasMatch(), qPrintable(info));
    // The date varies from run to run, so it is cut off before the rest is compared exactly.
    info.remove(date);
    // The author has no phone: the value stays empty.
    QCOMPARE(info, QStringLiteral(
                       "Source-Organization: Velmar Institute\nContact-Name: Ana Ruiz\nContact-Phone: \n"
                       "Contact-Email: ana@example.org\nExternal-Description: Cr\u00e9ation d'\u00e9t\u00e9\n"
                       "External-Identifier: HX2101_L2\nCruise Name: HX2101\nInstrument: Sonar A\n"));
    // An author without an e-mail address gives an empty value; the label stays in the file.
    doc["metadata_author"].erase("email");
    bag.write_baginfo(doc);
    info = QString::fromUtf8(read_file(bag.baginfo_file));
    QVERIFY(info.contains(QStringLiteral("\nContact-Email: \nExternal-Description")));
    // Called without an instrument, write_baginfo leaves the Instrument line out, so the date
    // follows the cruise name directly.
    QVERIFY(info.contains(QStringLiteral("Cruise Name: HX2101\nBagging-Date: ")));
}

void TestBagIt::baginfo_values_with_line_breaks_data() {
    QTest::addColumn<QString>("title");
    QTest::newRow("line feed") << QStringLiteral("Seamount survey\nLeg 2");
    // The title ends with a line break, so its last continuation line is just the two blanks.
    // Reading it back gives "Seamount survey\nLeg 2\n".
    QTest::newRow("carriage return and line feed") << QStringLiteral("Seamount survey\r\nLeg 2\r\n");
    QTest::newRow("carriage return alone") << QStringLiteral("A\rB");
    QTest::newRow("empty line inside") << QStringLiteral("A\n\nB");
}

void TestBagIt::baginfo_values_with_line_breaks() {
    // A value typed or imported over several lines continues on indented lines: every line of the file is a
    // "Label: value" line or the continuation of one, and reading the value back gives it again.
    QFETCH(QString, title);
    TestWorkspace work(QStringLiteral("bagit_info_breaks"));
    BagIt bag(work.file(QStringLiteral("B1")));
    ordered_json doc = cruise_document(QStringLiteral("HX2101"));
    doc["cruise_title"] = to_std(title);
    bag.write_baginfo(doc);
    const QString info = QString::fromUtf8(read_file(bag.baginfo_file));
    QString value;
    bool in_title = false;
    // Empty parts are skipped, so an empty line inside a value must be stored as two blanks. For
    // "A\n\nB" the lines are "A" after the label, two blanks, and "  B"; a truly empty line would
    // be lost and the comparison would fail.
    for (const QString& line : info.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        static const QRegularExpression labelled(QStringLiteral("^[A-Za-z][A-Za-z -]*: "));
        // A continuation belongs to the label last seen. Those of other labels are checked for
        // their indent but not collected.
        if (line.startsWith(QLatin1Char(' '))) {
            QVERIFY(line.startsWith(QStringLiteral("  ")));
            if (in_title)
                value += QLatin1Char('\n') + line.mid(2);
            continue;
        }
        QVERIFY2(labelled.match(line).hasMatch(), qPrintable(line));
        in_title = line.startsWith(QStringLiteral("External-Description: "));
        if (in_title)
            value = line.mid(QStringLiteral("External-Description: ").size());
    }
    QString expected = title;
    // The pair "\r\n" is replaced first; the other way round it would turn into two line feeds.
    expected.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QCOMPARE(value, expected);
    // The update records the checksum of the rewritten bag-info.txt, without which the check of
    // the whole bag would find a mismatch.
    bag.update();
    QCOMPARE(check_bag(bag.bag_directory, false), QStringList());
}

// A missing author or sponsor list is an error, unlike a missing phone or e-mail address of the
// author, which gives an empty value.
void TestBagIt::baginfo_needs_author_and_sponsor() {
    TestWorkspace work(QStringLiteral("bagit_info_missing"));
    BagIt bag(work.file(QStringLiteral("B1")));
    ordered_json doc = cruise_document(QStringLiteral("HX2101"));
    doc.erase("sponsors");
    VERIFY_THROWS(std::runtime_error, bag.write_baginfo(doc));
    // A fresh document, so that the author is the one thing missing.
    doc = cruise_document(QStringLiteral("HX2101"));
    doc.erase("metadata_author");
    VERIFY_THROWS(std::runtime_error, bag.write_baginfo(doc));
}

void TestBagIt::instrument_label_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("label");
    QTest::newRow("one part") << "Sonar X (hull mounted)"
                              << "Sonar X";
    // The label is cut at the first blank followed by a bracket, so "port" between the two
    // bracketed parts goes as well.
    QTest::newRow("greedy") << "Sonar X (a) port (b)"
                            << "Sonar X";
    QTest::newRow("none") << "Sonar X"
                          << "Sonar X";
    // Without a blank before it the bracket is part of the name and stays.
    QTest::newRow("no blank before") << "Sonar(X)"
                                     << "Sonar(X)";
}

void TestBagIt::instrument_label() {
    QFETCH(QString, name);
    QFETCH(QString, label);
    QCOMPARE(BagIt::instrument_label(name), label);
}

// The new manifest takes 90 bytes: two lines of 32 + 2 + 10 + 1 = 45. A room of 50 cuts the second
// line after 5 bytes, 89 loses just its line feed, and 90 is the smallest room that suffices.
void TestBagIt::full_disk_keeps_the_old_file_data() {
    QTest::addColumn<bool>("existed"); // an old file is there
    QTest::addColumn<qint64>("room");  // bytes the disk takes
    QTest::newRow("nothing fits") << true << qint64(0);
    QTest::newRow("cut within a line") << true << qint64(50);
    QTest::newRow("all but the last line feed") << true << qint64(89);
    QTest::newRow("no old file") << false << qint64(50);
    QTest::newRow("just fits") << true << qint64(90);
}

void TestBagIt::full_disk_keeps_the_old_file() {
    // A bag file replaced on a disk that fills up part-way keeps its old content (or stays absent), and
    // nothing of the new content is left beside it; one that fits is replaced whole.
    QFETCH(bool, existed);
    QFETCH(qint64, room);
    TestWorkspace work(QStringLiteral("bagit_full_disk"));
    // The third argument tells the bag how many bytes the disk takes for a path, which imitates a
    // full disk without one. Just the manifest is limited; the other files get -1.
    BagIt bag(work.file(QStringLiteral("B1")), false, [room](const QString& path) {
        return path.endsWith(QLatin1String("/manifest-md5.txt")) ? room : qint64(-1);
    });
    const QString manifest = work.file(QStringLiteral("B1/manifest-md5.txt"));
    const QByteArray old_lines = QByteArray(empty_md5) + "  data/old.txt\n";
    // Creating the bag has already made an empty manifest, so the old state is set up afterwards,
    // by giving it a line or by removing it.
    if (existed)
        write_file(manifest, old_lines);
    else
        QFile::remove(manifest);
    // The entries are set by hand and have no payload files, because the manifest is written
    // directly and no update looks at the payload.
    bag.manifest_contents.set(QStringLiteral("data/a.txt"), QString::fromLatin1(empty_md5));
    bag.manifest_contents.set(QStringLiteral("data/b.txt"), QString::fromLatin1(empty_md5));
    const QByteArray new_lines = BagIt::manifest_text(bag.manifest_contents);
    // The rows depend on this size; a change of the line form would move the border between
    // fitting and not fitting.
    QCOMPARE(new_lines.size(), 90);
    QString error;
    try {
        bag._write_dict_to_manifest(QStringLiteral("d"));
    } catch (const std::runtime_error& failure) {
        error = QString::fromStdString(failure.what());
    }
    QStringList expected{QStringLiteral("bag-info.txt"), QStringLiteral("bagit.txt"),
                         QStringLiteral("tagmanifest-md5.txt")};
    if (room >= new_lines.size()) {
        QCOMPARE(error, QString());
        QCOMPARE(read_file(manifest), new_lines);
    } else {
        // The message names the manifest itself, not a file the new content may have been written
        // to first.
        QCOMPARE(error, QStringLiteral("[Errno %1] No space left on device: '%2'").arg(ENOSPC).arg(manifest));
        QCOMPARE(QFile::exists(manifest), existed);
        QCOMPARE(read_file(manifest), existed ? old_lines : QByteArray());
    }
    // Index 2 keeps the list in name order, between bagit.txt and tagmanifest-md5.txt, as
    // entryList returns it.
    if (QFile::exists(manifest))
        expected.insert(2, QStringLiteral("manifest-md5.txt"));
    // Comparing the whole listing, hidden files included, would reveal a partly written file left
    // behind under another name.
    QCOMPARE(QDir(work.file(QStringLiteral("B1"))).entryList(QDir::Files | QDir::Hidden), expected);
}

// The package's own MD5 against Qt's, over lengths about the 64-byte blocks and the 56-byte end of the last
// block, fed whole and in pieces that do not fall on block bounds; and two published digests.
void TestBagIt::md5_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("piece");
    for (const int size : {0, 1, 3, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 129, 1000, (1 << 20) + 3}) {
        for (const int piece : {0, 1, 7, 63, 64, 65, 4096}) {
            if (piece == 0 || piece < size)
                QTest::addRow("%d bytes in pieces of %d", size, piece) << size << piece;
        }
    }
}

void TestBagIt::md5() {
    QFETCH(int, size);
    QFETCH(int, piece);
    const QByteArray data = scrambled_bytes(size, 2463534242u + static_cast<quint32>(size));
    Md5 hash;
    if (piece == 0) {
        hash.add(data);
    } else {
        for (int at = 0; at < size; at += piece)
            hash.add(data.constData() + at, std::min(piece, size - at));
    }
    QCOMPARE(hash.hex(), md5_of(data));
    QCOMPARE(Md5::hex_of(QByteArray()), QString::fromLatin1(empty_md5));
    QCOMPARE(Md5::hex_of("abc"), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
}

// Hashes taken side by side equal each taken alone, whatever their number (the lanes of the processor's
// vectors filled, part filled, or more streams than lanes), their lengths, and the bytes each had pending.
void TestBagIt::md5_together_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("stride"); // stream i is length + i * stride bytes long
    QTest::addColumn<bool>("pending");
    QTest::newRow("one stream") << 1 << 4096 << 0 << false;
    QTest::newRow("two streams") << 2 << 4096 << 64 << true;
    QTest::newRow("three streams of lengths apart") << 3 << 640 << 1000 << false;
    QTest::newRow("four streams, equal") << 4 << 65536 << 0 << false;
    QTest::newRow("five streams with bytes pending") << 5 << 8192 << 37 << true;
    QTest::newRow("eight streams, equal") << 8 << 65536 << 0 << false;
    QTest::newRow("eight streams of lengths apart") << 8 << 100 << 777 << true;
    QTest::newRow("twelve streams") << 12 << 4000 << 129 << true;
    QTest::newRow("empty and short pieces") << 8 << 0 << 9 << true;
}

void TestBagIt::md5_together() {
    QFETCH(int, count);
    QFETCH(int, length);
    QFETCH(int, stride);
    QFETCH(bool, pending);
    const auto bytes = [](int size, quint32 seed) { return scrambled_bytes(size, 2463534242u ^ seed); };
    std::vector<Md5> hashes(static_cast<std::size_t>(count));
    std::vector<QByteArray> whole(static_cast<std::size_t>(count));
    std::vector<QByteArray> first(static_cast<std::size_t>(count));
    std::vector<QByteArray> second(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        if (pending) { // a few bytes short of a block, added alone before
            const QByteArray before = bytes(i * 7 % 64, static_cast<quint32>(1000 + i));
            hashes[at].add(before);
            whole[at] = before;
        }
        const QByteArray data = bytes(length + i * stride, static_cast<quint32>(i));
        first[at] = data.left(data.size() / 3 * 2);
        second[at] = data.mid(first[at].size());
        whole[at] += data;
    }
    // Added together in two rounds, the second of pieces that end short of a block.
    for (const std::vector<QByteArray>* round : {&first, &second}) {
        std::vector<Md5*> pointers;
        std::vector<const char*> data;
        std::vector<qint64> lengths;
        for (int i = 0; i < count; ++i) {
            const auto at = static_cast<std::size_t>(i);
            pointers.push_back(&hashes[at]);
            data.push_back((*round)[at].constData());
            lengths.push_back((*round)[at].size());
        }
        Md5::add_together(pointers.data(), data.data(), lengths.data(), count);
    }
    for (int i = 0; i < count; ++i) {
        const auto at = static_cast<std::size_t>(i);
        QCOMPARE(hashes[at].hex(), md5_of(whole[at]));
    }
}

QTEST_GUILESS_MAIN(TestBagIt)
#include "test_bagit.moc"
