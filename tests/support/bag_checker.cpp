/*
 * Reads bag directories back from disk and returns a sentence for each departure from the expected
 * form, so an empty list means that nothing was found. check_bag runs check_one on the outer bag
 * and then, if asked, on the bags inside its data directory. half_written_files is a narrower test
 * for use after an interrupted or failed write: it looks for torn files and compares no checksums.
 * Both read manifests through parse_manifest, which reports errors of form itself and hands back
 * the lines that parsed. Nothing here writes to disk, and the results depend only on the files
 * found at the time of the call.
 */
#include "support/bag_checker.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <nlohmann/json.hpp>

// The digest comes out as lower-case hex, the same form that parse_manifest accepts, so the two
// can be compared as strings. The empty result for an unreadable file can't equal a 32-digit
// checksum, so callers see it as a mismatch.
QString plain_md5(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    hash.addData(file.readAll());
    return QString::fromLatin1(hash.result().toHex());
}

// Hidden and system files are asked for explicitly, because QDirIterator would otherwise pass over
// them and a stray dot file in a payload would go unnoticed. Only files are returned, so an empty
// directory leaves no trace. The sort makes the result independent of the order in which the file
// system lists entries.
QStringList list_files(const QString& directory) {
    QStringList files;
    QDirIterator it(directory, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(directory).relativeFilePath(it.next()));
    files.sort();
    return files;
}

namespace {

// The flag tells a file that can't be opened from one that is empty, since the returned bytes are
// empty in both cases.
QByteArray read_all(const QString& path, bool* ok) {
    QFile file(path);
    *ok = file.open(QIODevice::ReadOnly);
    return *ok ? file.readAll() : QByteArray();
}

// Parses "<md5>  <path>\n" lines; reports malformed lines and repeated paths.
QList<QPair<QString, QString>> parse_manifest(const QByteArray& text, const QString& name,
                                              QStringList& problems) {
    QList<QPair<QString, QString>> lines;
    // Splitting an empty text would give one empty line, which would be reported as malformed. An
    // empty or missing manifest is therefore no problem of form, and callers have to notice it by
    // other means.
    if (text.isEmpty())
        return lines;
    if (!text.endsWith('\n'))
        problems << name + QStringLiteral(": last line has no line feed");
    // Exactly two spaces separate checksum and path. The path may hold further spaces but no
    // carriage return, so a manifest written with CR LF line ends is reported line by line.
    static const QRegularExpression line_form(QStringLiteral("^([0-9a-f]{32})  ([^\\r\\n]+)$"));
    QSet<QString> seen;
    // Just one final line feed is dropped: "a\nb\n" splits into two lines, not three, while an
    // extra blank line at the end stays in and is reported as malformed.
    const QList<QByteArray> raw_lines = text.left(text.size() - (text.endsWith('\n') ? 1 : 0)).split('\n');
    for (const QByteArray& raw : raw_lines) {
        const QString line = QString::fromUtf8(raw);
        const auto match = line_form.match(line);
        if (!match.hasMatch()) {
            problems << name + QStringLiteral(": malformed line \"%1\"").arg(line);
            continue;
        }
        const QString path = match.captured(2);
        // A repeated path is reported but still added to the result, so the checksum of each of
        // its lines is compared too.
        if (seen.contains(path))
            problems << name + QStringLiteral(": %1 listed twice").arg(path);
        seen.insert(path);
        lines.append({match.captured(1), path});
    }
    return lines;
}

// Problems are gathered in a local list and get the bag's directory name in front only at the end,
// so that outer and nested bags can be told apart in the caller's single list.
void check_one(const QString& bag_directory, bool instrument_line, QStringList& problems) {
    const QDir bag(bag_directory);
    const QString prefix = bag.dirName() + QStringLiteral(": ");
    QStringList local;
    bool ok = false;

    const QByteArray bagit = read_all(bag.filePath(QStringLiteral("bagit.txt")), &ok);
    // The whole file is compared byte for byte. A missing file reads as empty and so fails here as
    // well.
    if (bagit != "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n")
        local << QStringLiteral("bagit.txt is wrong");

    const QStringList top_entries =
        bag.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The lists are compared in order. QDir sorts by name unless told otherwise, and the names
    // below stand in that order, so a new entry has to go in its sorted place.
    const QStringList expected_entries{QStringLiteral("bag-info.txt"), QStringLiteral("bagit.txt"),
                                       QStringLiteral("data"), QStringLiteral("manifest-md5.txt"),
                                       QStringLiteral("tagmanifest-md5.txt")};
    if (top_entries != expected_entries)
        local << QStringLiteral("bag directory holds %1").arg(top_entries.join(QStringLiteral(", ")));

    // Payload manifest against the payload.
    const QByteArray manifest = read_all(bag.filePath(QStringLiteral("manifest-md5.txt")), &ok);
    if (!ok)
        local << QStringLiteral("manifest-md5.txt missing");
    QSet<QString> listed;
    for (const auto& line : parse_manifest(manifest, QStringLiteral("manifest-md5.txt"), local)) {
        // The path is recorded before it is checked, so that a line with a wrong checksum isn't
        // reported a second time as a file that is not listed.
        listed.insert(line.second);
        if (!line.second.startsWith(QStringLiteral("data/"))) {
            local << QStringLiteral("manifest path outside data: %1").arg(line.second);
            continue;
        }
        const QString file = bag.filePath(line.second);
        if (!QFileInfo(file).isFile()) {
            local << QStringLiteral("listed but missing: %1").arg(line.second);
            continue;
        }
        const QString actual = plain_md5(file);
        if (actual != line.first)
            local << QStringLiteral("checksum of %1 is %2, manifest says %3")
                         .arg(line.second, actual, line.first);
    }
    // The loop above finds lines without a matching file; this one finds files without a line. The
    // listing goes down into nested bags, so the outer manifest must also list their tag files,
    // such as data/X/bagit.txt for a nested bag X.
    for (const QString& file : list_files(bag.filePath(QStringLiteral("data")))) {
        if (!listed.contains(QStringLiteral("data/") + file))
            local << QStringLiteral("not listed: data/%1").arg(file);
    }

    // Tag manifest: exactly the three tag files, in order.
    const QByteArray tags = read_all(bag.filePath(QStringLiteral("tagmanifest-md5.txt")), &ok);
    const auto tag_lines = parse_manifest(tags, QStringLiteral("tagmanifest-md5.txt"), local);
    const QStringList tag_names{QStringLiteral("bagit.txt"), QStringLiteral("bag-info.txt"),
                                QStringLiteral("manifest-md5.txt")};
    // The lines are read by index below, which is only allowed once there are known to be three.
    if (tag_lines.size() != 3) {
        local << QStringLiteral("tagmanifest-md5.txt has %1 lines").arg(tag_lines.size());
    } else {
        for (int i = 0; i < 3; ++i) {
            // A line with the wrong name gets one report, and its checksum is not compared with
            // that of another file.
            if (tag_lines[i].second != tag_names[i])
                local << QStringLiteral("tagmanifest line %1 names %2").arg(i + 1).arg(tag_lines[i].second);
            else if (plain_md5(bag.filePath(tag_names[i])) != tag_lines[i].first)
                local << QStringLiteral("tagmanifest checksum of %1 is wrong").arg(tag_names[i]);
        }
    }

    // bag-info.txt labels in order.
    const QString info = QString::fromUtf8(read_all(bag.filePath(QStringLiteral("bag-info.txt")), &ok));
    QStringList labels{QStringLiteral("Source-Organization"),  QStringLiteral("Contact-Name"),
                       QStringLiteral("Contact-Phone"),        QStringLiteral("Contact-Email"),
                       QStringLiteral("External-Description"), QStringLiteral("External-Identifier"),
                       QStringLiteral("Cruise Name")};
    if (instrument_line)
        labels << QStringLiteral("Instrument");
    labels << QStringLiteral("Bagging-Date");
    // Continuation lines (indented) belong to the value of the label above them.
    QStringList info_lines;
    for (const QString& line : info.split(QLatin1Char('\n'))) {
        // "A: x\n y\nB: z\n" becomes the three entries "A: x\n y", "B: z" and an empty one, so a
        // value folded over several lines counts as one label.
        if (!info_lines.isEmpty() &&
            (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))))
            info_lines.last() += QLatin1Char('\n') + line;
        else
            info_lines << line;
    }
    // The final line feed leaves an empty last entry, hence the extra one: eight labels without
    // Instrument need nine entries. The test also keeps the indexes used below in range.
    if (!info.endsWith(QLatin1Char('\n')) || info_lines.size() != labels.size() + 1) {
        local << QStringLiteral("bag-info.txt has the wrong number of lines: %1").arg(info);
    } else {
        for (int i = 0; i < labels.size(); ++i)
            if (!info_lines[i].startsWith(labels[i] + QStringLiteral(": ")))
                local << QStringLiteral("bag-info.txt line %1 is \"%2\"").arg(i + 1).arg(info_lines[i]);
        // The fraction of a second is either absent or exactly six digits long.
        static const QRegularExpression date_form(
            QStringLiteral("^Bagging-Date: \\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d(\\.\\d{6})?$"));
        if (!date_form.match(info_lines[labels.size() - 1]).hasMatch())
            local << QStringLiteral("Bagging-Date line is \"%1\"").arg(info_lines[labels.size() - 1]);
    }
    for (const QString& problem : local)
        problems << prefix + problem;
}

} // namespace

QStringList check_bag(const QString& bag_directory, bool nested, bool instrument_line) {
    QStringList problems;
    check_one(bag_directory, instrument_line, problems);
    if (nested) {
        const QDir data(QDir(bag_directory).filePath(QStringLiteral("data")));
        for (const QString& child : data.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            // A directory without bagit.txt, such as docs, is plain payload of the outer bag.
            // Nested bags are required to have the Instrument line whatever the caller asked for
            // the outer one.
            if (QFileInfo::exists(data.filePath(child + QStringLiteral("/bagit.txt"))))
                check_one(data.filePath(child), true, problems);
        }
    }
    return problems;
}

QStringList half_written_files(const QString& top) {
    QStringList problems;
    QStringList bags{top};
    for (const QString& name :
         QDir(top + QStringLiteral("/data")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo::exists(QStringLiteral("%1/data/%2/bagit.txt").arg(top, name)))
            bags << QStringLiteral("%1/data/%2").arg(top, name);
    for (const QString& bag : bags) {
        const QString name = QFileInfo(bag).fileName();
        bool ok = false;
        for (const char* manifest : {"manifest-md5.txt", "tagmanifest-md5.txt"}) {
            const QByteArray text = read_all(bag + QLatin1Char('/') + QLatin1String(manifest), &ok);
            QStringList found;
            parse_manifest(text, bag + QLatin1Char('/') + QLatin1String(manifest), found);
            // Only complaints about torn lines are kept. A path listed twice is an error of
            // content, not the mark of a broken write. A manifest cut inside a checksum gives both
            // kinds kept here, one cut just before its final line feed only the second.
            problems += found.filter(QRegularExpression(QStringLiteral("malformed|line feed")));
        }
        const QByteArray declaration = read_all(bag + QStringLiteral("/bagit.txt"), &ok);
        if (declaration != "BagIt-Version: 0.97\nTag-File-Character-Encoding: UTF-8\n")
            problems << bag + QStringLiteral("/bagit.txt is not the declaration");
        const QByteArray info = read_all(bag + QStringLiteral("/bag-info.txt"), &ok);
        // The leading line feed means that some other line must come before the date, and the
        // closing one that the date line was written to its end.
        static const QRegularExpression last_line(QStringLiteral("\nBagging-Date: [0-9: .-]+\n$"));
        if (!info.isEmpty() && !last_line.match(QString::fromUtf8(info)).hasMatch())
            problems << bag + QStringLiteral("/bag-info.txt does not end with its date line");
        const QString document = QStringLiteral("%1/data/%2-metadata.json").arg(bag, name);
        const QByteArray json = read_all(document, &ok);
        // With exceptions switched off, a torn text parses to a discarded value, which is not an
        // object, and is reported instead of throwing. A document that can't be opened is passed
        // over.
        if (ok && !nlohmann::ordered_json::parse(json.toStdString(), nullptr, false).is_object())
            problems << document + QStringLiteral(" is not a whole JSON object");
    }
    // The listing from the top already reaches the nested bags, so it stands outside the loop;
    // inside, their leftovers would be reported more than once.
    for (const QString& file : list_files(top))
        if (file.endsWith(QLatin1String(".tmp")))
            problems << top + QLatin1Char('/') + file + QStringLiteral(" was left behind");
    return problems;
}
