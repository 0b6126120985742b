/*
 * Builds one bag inside the payload of another, with fixed small contents. The order matters: the
 * inner bag is finished first, because its files are payload of the top bag and go into that bag's
 * byte count and manifest.
 */
#include "support/small_package.h"

#include "bagger/bagit.h"
#include "bagger/json_text.h"
#include "support/packing_fixture.h"

#include <QDirIterator>
#include <QFileInfo>

namespace {

// Adds a correct Payload-Oxum line to bag-info.txt, from the payload as it stands.
void add_oxum(const QString& bag_dir) {
    // Counts hidden files and sub-directories too. In the top bag this takes in the tag files of
    // the nested bag, since they lie below the top bag's data directory.
    qint64 bytes = 0;
    qint64 files = 0;
    QDirIterator it(bag_dir + QStringLiteral("/data"), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        bytes += QFileInfo(it.next()).size();
        ++files;
    }
    const QString info = bag_dir + QStringLiteral("/bag-info.txt");
    // The line is appended to what bag-info.txt holds, so this runs after write_baginfo. It must
    // run before update(), which records the checksum of bag-info.txt in the tag manifest.
    write_file(info,
               read_file(info) + QStringLiteral("Payload-Oxum: %1.%2\n").arg(bytes).arg(files).toUtf8());
}

} // namespace

QString make_small_package(const QString& root) {
    const QString top_dir = root + QStringLiteral("/PKG");
    try {
        ordered_json metadata = cruise_document(QStringLiteral("PKG"));
        metadata["cruise_title"] = "First line\nsecond line";
        BagIt top(top_dir);
        write_file(top_dir + QStringLiteral("/data/docs/readme.txt"), "Read me first.\n");
        write_file(top_dir + QStringLiteral("/data/docs/caf\u00e9.txt"), "Accented name.\n");
        write_file(top_dir + QStringLiteral("/data/PKG-metadata.json"),
                   QByteArray::fromStdString(dump_json(metadata)));
        {
            const QString inner_dir = top_dir + QLatin1Char('/') + QLatin1String(small_package_nested);
            BagIt inner(inner_dir);
            // The three raw files hold 3000 + 5000 + 1 = 8001 bytes; the metadata document adds
            // its own size and makes the count four.
            write_file(inner_dir + QStringLiteral("/data/SA/file1.raw"), QByteArray(3000, 'a'));
            write_file(inner_dir + QStringLiteral("/data/SA/sub/file2.raw"), QByteArray(5000, 'b'));
            write_file(inner_dir + QStringLiteral("/data/SA/caf\u00e9.raw"), "c");
            write_file(inner_dir + QStringLiteral("/data/PKG_WCS_SA-metadata.json"),
                       QByteArray::fromStdString(dump_json(metadata)));
            inner.write_baginfo(metadata, QStringLiteral("Sonar A (hull mounted)"));
            add_oxum(inner_dir);
            inner.update();
        }
        top.write_baginfo(metadata);
        add_oxum(top_dir);
        top.update();
    } catch (const std::exception&) {
        // What was written before the exception stays in the root directory.
        return QString();
    }
    return top_dir;
}
