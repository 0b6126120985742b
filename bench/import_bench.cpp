// orvelle-bench-import <dir>: the spreadsheet import through the real window (offscreen), on a private copy
// of the delivered files in <dir>/import-bench. Prints one "name: value" line per figure on standard output:
//   import_500_rows_s      a workbook of 500 package rows imported, from "Import Records" to the last record
//   import_peak_rss_mib    the largest peak resident memory of a process that opens the window and loads one
//                          of the hostile workbooks (each at or past a limit of the reader), the window
//                          included
//   import_hostile_max_s   the longest time such a load took to give its answer
//   import_hostile_max_cpu_s  the processor time of the slowest of them (a truer figure on a busy machine)
// Each hostile workbook is loaded in a process of its own ("--load FILE"), so that every peak is its own; the
// peak and time of each, and of a small workbook, go to standard error as "# " lines. Linux only (reads
// /proc/self).

#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "records/resources.h"
#include "sheets/sheet_table.h"
#include "sheets/xlsx_reader.h"
#include "support/workbook_writer.h"
#include "window_setup.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/resource.h>

namespace {

void note(const QString& text) {
    std::fprintf(stderr, "# %s\n", text.toUtf8().constData());
}

qint64 peak_rss_kib() {
    QFile in(QStringLiteral("/proc/self/status"));
    if (!in.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : in.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

double cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

QByteArray worksheet(const QByteArray& rows) {
    return "<?xml version=\"1.0\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

QByteArray inline_text(const QByteArray& reference, const QByteArray& text) {
    return "<c r=\"" + reference + "\" t=\"inlineStr\"><is><t>" + text + "</t></is></c>";
}

// A workbook of one worksheet, with shared strings when `strings` is not empty.
bool write_workbook(const QString& path, const QByteArray& sheet, const QByteArray& strings = QByteArray()) {
    const QByteArray rels = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
    const QByteArray package = "http://schemas.openxmlformats.org/package/2006/relationships";
    QByteArray workbook_rels = "<Relationships xmlns=\"" + package + "\"><Relationship Id=\"rId1\" Type=\"" +
                               rels + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
    if (!strings.isEmpty())
        workbook_rels +=
            "<Relationship Id=\"rId2\" Type=\"" + rels + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    QVector<QPair<QString, QByteArray>> parts = {
        {QStringLiteral("_rels/.rels"), "<Relationships xmlns=\"" + package +
                                            "\"><Relationship Id=\"rId1\" Type=\"" + rels +
                                            "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
        {QStringLiteral("xl/workbook.xml"),
         "<workbook xmlns:r=\"" + rels +
             "\"><sheets><sheet name=\"Cruises\" r:id=\"rId1\"/></sheets></workbook>"},
        {QStringLiteral("xl/_rels/workbook.xml.rels"), workbook_rels + "</Relationships>"},
        {QStringLiteral("xl/worksheets/sheet1.xml"), sheet},
    };
    if (!strings.isEmpty())
        parts.append({QStringLiteral("xl/sharedStrings.xml"), strings});
    return write_zip(path, parts);
}

QByteArray header_row() {
    QByteArray row = "<row r=\"2\">";
    for (int column = 0; column < import_headers.size(); ++column)
        row += inline_text(column_name(column + 1).toLatin1() + "2", import_headers[column].toUtf8());
    return row + "</row>";
}

// Rows 3 on, each with a text of `length` characters under every header; or a shared string when `shared`.
QByteArray data_rows(int rows, int length, bool shared = false) {
    QByteArray all;
    const QByteArray text(length, 'x');
    for (int row = 3; row < 3 + rows; ++row) {
        const QByteArray number = QByteArray::number(row);
        all += "<row r=\"" + number + "\">";
        for (int column = 1; column <= import_headers.size(); ++column) {
            const QByteArray reference = column_name(column).toLatin1() + number;
            all += shared
                       ? "<c r=\"" + reference + "\" t=\"s\"><v>" + QByteArray::number(row % 500) + "</v></c>"
                       : inline_text(reference, text);
        }
        all += "</row>";
    }
    return all;
}

// The hostile workbooks, each at or just past one limit of the reader. Returns their names.
QStringList make_hostile(const QString& dir) {
    QStringList made;
    const auto add = [&](const char* name, bool ok) {
        if (ok)
            made.append(dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".xlsx"));
        else
            note(QStringLiteral("could not write %1").arg(QLatin1String(name)));
    };
    // Just under the worksheet limit: 60 MiB of tiny cells right of the columns read, in a file of some 100
    // KB.
    {
        QByteArray rows = header_row();
        const QByteArray cells = QByteArray("<c><v>1</v></c>").repeated(200);
        for (int row = 3; rows.size() < (60 << 20); ++row)
            rows += "<row r=\"" + QByteArray::number(row) + "\"><c r=\"Z" + QByteArray::number(row) + "\"/>" +
                    cells + "</row>";
        add("cells_60mib", write_workbook(dir + QStringLiteral("/cells_60mib.xlsx"), worksheet(rows)));
    }
    // 10,000 package rows whose texts come just under the limit on the characters kept.
    add("rows_at_limits",
        write_workbook(dir + QStringLiteral("/rows_at_limits.xlsx"),
                       worksheet(header_row() + data_rows(sheet_table_limits::data_rows, 44))));
    // Shared strings just under their limit on characters, used by every cell until the kept text passes its
    // limit.
    {
        QByteArray strings = "<sst>";
        const QByteArray item = "<si><t>" + QByteArray(32000, 's') + "</t></si>";
        strings += item.repeated(int(xlsx_limits::shared_string_chars / 32000)) + "</sst>";
        add("shared_strings_full",
            write_workbook(dir + QStringLiteral("/shared_strings_full.xlsx"),
                           worksheet(header_row() + data_rows(2000, 0, true)), strings));
    }
    // A worksheet of 1 GiB whose header claims 1 KB.
    {
        const QString path = dir + QStringLiteral("/sheet_bomb.xlsx");
        const QByteArray row = "<row><c><v>1</v></c></row>";
        add("sheet_bomb", write_workbook(path, worksheet(row.repeated((1 << 30) / row.size()))) &&
                              claim_size(path, "xl/worksheets/sheet1.xml", 1000));
    }
    // A text without end, just under the worksheet limit.
    add("endless_text", write_workbook(dir + QStringLiteral("/endless_text.xlsx"),
                                       worksheet("<row r=\"3\"><c r=\"A3\"><v>" + QByteArray(63 << 20, '7') +
                                                 "</v></c></row>")));
    return made;
}

// Opens the import window of a fresh main window.
ImportExcel* open_import(Packaging& window) {
    window.io_button->click();
    ImportExport* io = window.findChild<ImportExport*>();
    if (!io)
        return nullptr;
    io->import_xlsx_button->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ImportExcel* importer = window.findChild<ImportExcel*>();
    if (importer)
        importer->metadata_author->setCurrentIndex(
            importer->metadata_author->findText(QStringLiteral("Bench Author")));
    return importer;
}

// Child: loads one workbook through the window and prints "seconds peak_kib rows message".
int load_one(const QString& resources, const QString& file) {
    set_resource_root(resources);
    QString message;
    dialogs::set_message_answerer([&message](const MessageSpec& spec) {
        message = spec.text;
        return int(QMessageBox::Ok);
    });
    Packaging::set_exit_handler([](int) {});
    Packaging window;
    ImportExcel* importer = open_import(window);
    if (!importer)
        return 1;
    importer->sheet_path->setText(file);
    // Only the load is measured: the window's own memory is part of the peak, the writing of records is not.
    QElapsedTimer clock;
    clock.start();
    const double cpu_before = cpu_seconds();
    importer->load_file();
    const double seconds = double(clock.nsecsElapsed()) / 1e9;
    const double cpu = cpu_seconds() - cpu_before;
    std::printf("%.3f %lld %.3f %d %s\n", seconds, static_cast<long long>(peak_rss_kib()), cpu,
                int(importer->data.size()), message.left(160).toUtf8().constData());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: orvelle-bench-import DIR\n");
        return 2;
    }
    const QString root =
        QDir(QString::fromLocal8Bit(argv[1])).absoluteFilePath(QStringLiteral("import-bench"));
    const QString resources = root + QStringLiteral("/resources");
    if (argc == 4 && std::strcmp(argv[2], "--load") == 0)
        return load_one(resources, QString::fromLocal8Bit(argv[3]));

    QDir(root).removeRecursively();
    const bool ok =
        use_resource_copy(QStringLiteral(ORVELLE_APP_DIR), resources) &&
        execute_sql(
            resources + QStringLiteral("/database/localData.sqlite"),
            {QStringLiteral("INSERT INTO PEOPLE (NAME, UUID, USE) VALUES ('Bench Author', '', 'Y')")});
    if (!ok) {
        std::fprintf(stderr, "orvelle-bench-import: could not prepare %s\n", qPrintable(root));
        return 1;
    }

    // 500 package rows through the window, as the user runs them.
    const QString rows_500 = root + QStringLiteral("/rows_500.xlsx");
    QVector<QVariantMap> rows;
    for (int i = 0; i < 500; ++i)
        rows.append({{QStringLiteral("Cruise ID"), QStringLiteral("B%1").arg(i)},
                     {QStringLiteral("Cruise Title"), QStringLiteral("Bench cruise %1").arg(i)},
                     {QStringLiteral("Start Date"), QDate(2023, 7, 10)},
                     {QStringLiteral("End Date"), QDate(2023, 7, 31)},
                     {QStringLiteral("Chief Scientist"), QStringLiteral("Bench Author")},
                     {QStringLiteral("MBES Instrument(s)"), QStringLiteral("Bench Sounder")}});
    if (!write_import_workbook(rows_500, rows)) {
        std::fprintf(stderr, "orvelle-bench-import: could not write %s\n", qPrintable(rows_500));
        return 1;
    }
    double import_s = -1;
    {
        QString last_box;
        dialogs::set_message_answerer([&last_box](const MessageSpec& spec) {
            last_box = spec.title;
            return int(QMessageBox::No);
        });
        set_resource_root(resources);
        Packaging::set_exit_handler([](int) {});
        Packaging window;
        ImportExcel* importer = open_import(window);
        if (!importer)
            return 1;
        importer->sheet_path->setText(rows_500);
        QElapsedTimer clock;
        clock.start();
        importer->import_button->click();
        import_s = double(clock.nsecsElapsed()) / 1e9;
        note(QStringLiteral("500 rows: the import ended with \"%1\"").arg(last_box));
        dialogs::set_message_answerer({});
    }

    qint64 peak_kib = 0;
    double slowest = 0;
    double slowest_cpu = 0;
    QStringList files = {rows_500};
    files += make_hostile(root);
    for (const QString& file : files) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QString::fromLocal8Bit(argv[1]), QStringLiteral("--load"), file});
        if (!child.waitForFinished(120000) || child.exitCode() != 0) {
            note(QStringLiteral("%1: the load failed").arg(file));
            return 1;
        }
        const QString line = QString::fromUtf8(child.readAllStandardOutput()).trimmed();
        const QStringList fields = line.split(QLatin1Char(' '));
        const double seconds = fields.value(0).toDouble();
        const qint64 kib = fields.value(1).toLongLong();
        const double cpu = fields.value(2).toDouble();
        note(QStringLiteral("%1: %2 s (%3 s of processor time), peak %4 MiB, %5 rows kept; %6")
                 .arg(QFileInfo(file).fileName())
                 .arg(seconds, 0, 'f', 3)
                 .arg(cpu, 0, 'f', 3)
                 .arg(double(kib) / 1024.0, 0, 'f', 1)
                 .arg(fields.value(3), QStringList(fields.mid(4)).join(QLatin1Char(' '))));
        if (file != rows_500) {
            peak_kib = std::max(peak_kib, kib);
            slowest = std::max(slowest, seconds);
            slowest_cpu = std::max(slowest_cpu, cpu);
        }
    }
    std::printf("import_500_rows_s: %.3f\n", import_s);
    std::printf("import_peak_rss_mib: %.1f\n", double(peak_kib) / 1024.0);
    std::printf("import_hostile_max_s: %.3f\n", slowest);
    std::printf("import_hostile_max_cpu_s: %.3f\n", slowest_cpu);
    return 0;
}
