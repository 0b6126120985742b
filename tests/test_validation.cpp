// The checks before a packaging run, the "Data Entry Errors" dialog, and the cruise metadata document.

#include "bagger/json_text.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/validators.h"
#include "job/field_checks.h"
#include "orvelle/packaging.h"
#include "support/form_filler.h"
#include "support/reference_seed.h"
#include "support/sandbox.h"
#include "support/test_files.h"
#include "support/widget_helpers.h"
#include "support/window_fixture.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

#include <memory>

namespace {

// The mark a tab of the window shows: "critical", "warning" or empty.
QString tab_mark(Packaging& window, int tab) {
    // Both this icon and the standard ones below are drawn at size 16 and compared as images,
    // pixel by pixel, because an icon does not tell which standard icon it came from.
    const QImage shown = window.tabs->tabIcon(tab).pixmap(16).toImage();
    // A tab without an icon yields a null image, which stands for "no mark".
    if (shown.isNull())
        return QString();
    for (const auto& [name, icon] : {std::pair{"critical", QStyle::SP_MessageBoxCritical},
                                     std::pair{"warning", QStyle::SP_MessageBoxWarning}})
        if (shown == window.style()->standardIcon(icon).pixmap(16).toImage())
            return QString::fromLatin1(name);
    // An icon that matches neither gets a name of its own, so a comparison with any expected mark,
    // the empty one included, fails.
    return QStringLiteral("other");
}

} // namespace

// Most tests here build a Packaging window, fill it with valid entries, disturb one thing and
// compare what validate() returns: a pair of message lists, critical first and warnings second.
// The same call also sets the style sheets of the fields and the icons and tool tips of the tabs,
// so marks are read only after it. init() and cleanup() run around each test and each data row,
// giving every one a fresh directory. Message boxes are answered through the recorder, which must
// get its answer before the action that opens the box.
class TestValidation : public QObject, public WindowFixture {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void empty_form_lists_every_check_in_order();
    void complete_package_passes_and_clears_marks();
    void dataset_table_border();
    void extension_filter_warning_data();
    void extension_filter_warning();
    void destination_drive();
    void findings_mark_and_name_their_tabs();
    void dates_data();
    void dates();
    void dates_judged_by_the_day_of_the_check();
    void paths_data();
    void paths();
    void package_id_as_directory_name_data();
    void package_id_as_directory_name();
    void package_directory_data();
    void package_directory();
    void dialog_data();
    void dialog();
    void long_error_list_fits_the_screen();
    void metadata_document();
    void metadata_document_optional_members();

private:
    // Fills the form so that validate() reports neither errors nor warnings;
    // complete_package_passes_and_clears_marks relies on exactly that. Tests change single entries
    // afterwards, so whatever is then reported comes from their change.
    void fill_valid(Packaging& window);
    // The first dataset row filled in: a data type, an instrument, an existing directory and "Raw".
    void fill_row(Packaging& window);
    // Holds "raw" for the data and "out" as the destination; made in init() and removed in
    // cleanup(), so files written for one data row are not seen by the next.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestValidation::init() {
    QVERIFY(set_up_windows());
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(QDir(dir->path()).mkpath("raw"));
    QVERIFY(QDir(dir->path()).mkpath("out"));
}

void TestValidation::cleanup() {
    // Drops the day a test has set. This matters because such a function may refer to a local
    // variable of the test, as in dates_judged_by_the_day_of_the_check, and that variable is gone
    // by now.
    set_check_today({});
    tear_down_windows();
    dir.reset();
}

void TestValidation::fill_valid(Packaging& window) {
    // Typed key by key as a user would, so the signals for edited text are sent, which setText()
    // does not do for all of them.
    QTest::keyClicks(window.cruise_id, "VA0101");
    window.destination_path->setText(dir->filePath("out"));
    fill_seed_entries(window);
    window.cruise_title->setText("A cruise");
    fill_row(window);
}

void TestValidation::fill_row(Packaging& window) {
    // The type comes first: the widget returned for the row afterwards is the one whose
    // instrument, path and button are set.
    BaseDataWidget* row = choose_type(window, 0, "Multibeam Bathymetry");
    choose(row->instrument, "Multibeam T");
    row->data_path->setText(dir->filePath("raw"));
    row->raw_button->setChecked(true);
}

void TestValidation::empty_form_lists_every_check_in_order() {
    Packaging window;
    // One entry breaks two rules, the underscore and the blank, and so accounts for the first two
    // messages.
    QTest::keyClicks(window.cruise_id, "A_B C");
    // Both days lie well in the past, so only their order is at fault and no "after today" message
    // joins the list.
    window.departure_date_time->setDate(QDate(2020, 1, 2));
    window.arrival_date_time->setDate(QDate(2020, 1, 2));
    // The documents path may be left empty, but one that is entered and does not exist is a
    // critical error.
    window.docs_path->setText(dir->filePath("missing"));
    const auto [critical, warnings] = window.validate();
    // Two for the cruise ID, five for missing entries, one for the dates and one for the documents
    // path.
    QCOMPARE(critical.size(), 9);
    QVERIFY(critical[0].contains("underscore"));
    QVERIFY(critical[1].contains("space") || critical[1].contains("blank"));
    // Takes messages 2 to 6; the exact comparison fixes their order as well as their wording.
    QCOMPARE(critical.mid(2, 5),
             QStringList({"You must specify the package destination.", "You must specify the ship name",
                          "You must specify the metadata author",
                          "You must specify at least one Source Organization.",
                          "You have not specified any data to package."}));
    QCOMPARE(critical[7], QStringLiteral("Arrival time is before or equal to Departure time."));
    QCOMPARE(critical[8], QStringLiteral("\"%1\" for documents is not valid.").arg(dir->filePath("missing")));
    QCOMPARE(warnings, QStringList({"You should specify the sea name", "You should specify the arrival port",
                                    "You should specify the departure port",
                                    "You should specify at least one funding organization.",
                                    "You should specify at least one scientist if appropriate.",
                                    "You should specify the cruise title."}));
    QVERIFY(window.ship->styleSheet().contains("red"));
    QVERIFY(window.sea_area->styleSheet().contains("yellow") || !window.sea_area->styleSheet().isEmpty());
}

void TestValidation::complete_package_passes_and_clears_marks() {
    Packaging window;
    // Without this first call the fields would never have been marked, and the empty style sheets
    // at the end would prove nothing.
    window.validate(); // marks everything
    fill_valid(window);
    const auto [critical, warnings] = window.validate();
    QVERIFY2(critical.isEmpty(), qPrintable(critical.join('|')));
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('|')));
    // An empty style sheet, not merely one without red, shows that validate() takes its own marks
    // away again.
    for (QWidget* field :
         std::initializer_list<QWidget*>{window.destination_path, window.ship, window.metadata_author,
                                         window.sea_area, window.cruise_title, window.datasets_table})
        QCOMPARE(field->styleSheet(), QString());
}

void TestValidation::dataset_table_border() {
    Packaging window;
    fill_valid(window);
    // A row that lost its instrument is kept as entered and named; an empty table has nothing to package.
    row_widget(window, 0)->instrument->setCurrentIndex(0);
    auto result = window.validate();
    // The one message also shows that an incomplete row still counts as data: "You have not
    // specified any data to package." is absent.
    QCOMPARE(result.first, QStringList{"Dataset row 1 (Multibeam Bathymetry) has no instrument"});
    QCOMPARE(row_widget(window, 0)->instrument->styleSheet(), highlight_style("QComboBox", true));
    window.datasets_table->setRowCount(0);
    // A new, untouched row takes the place of the filled one; it counts as no data, though the
    // table is not without rows.
    window.add_dataset();
    result = window.validate();
    QVERIFY(result.first.contains("You have not specified any data to package."));
    QCOMPARE(window.datasets_table->styleSheet(),
             QStringLiteral("QTableWidget {border-width: 3px; border-style: solid; border-color: red; }"));
    // Filling the row does not suffice by itself for this check; the border is compared after
    // validate() has judged the table again.
    fill_row(window);
    result = window.validate();
    QVERIFY(result.first.isEmpty());
    QCOMPARE(window.datasets_table->styleSheet(), QString());
}

void TestValidation::extension_filter_warning_data() {
    QTest::addColumn<QStringList>("files"); // in the raw data directory; "empty" files have no content
    QTest::addColumn<bool>("raw");
    QTest::addColumn<QString>("found"); // what the warning says after the dataset, or empty for no warning
    // Common end of the warnings: "all" is the extension text of the instrument chosen by
    // fill_row, and letter case matters in the comparison.
    const QString tail = QStringLiteral("; the instrument's raw extensions are \"all\", compared with case");
    // The file in the sub-directory is counted too, 4 in all. Extensions are listed by falling
    // count, so .txt with 2 comes first, and .ALL earns the extra hint because only its case
    // differs from "all".
    QTest::newRow("no file passes")
        << QStringList{"a.txt", "b.txt", "c.log", "sub/d.ALL"} << true
        << "none of its files will be packaged: 4 files (.txt: 2, .ALL: 1, .log: 1)" + tail +
               " (.ALL differs from a listed extension only in letter case)";
    // Here b.all passes, so the wording changes from "none of its files" to the number left out,
    // in the singular for one.
    QTest::newRow("one passes in a sub-directory")
        << QStringList{"a.txt", "sub/b.all"} << true << "1 file will not be packaged (.txt: 1)" + tail;
    // README has no extension and is not held back, which leaves 2 of the 3 files; .TXT and .txt
    // are counted apart.
    QTest::newRow("a name without extension passes")
        << QStringList{"a.txt", "b.TXT", "README"} << true
        << "2 files will not be packaged (.TXT: 1, .txt: 1)" + tail;
    // Neither a hidden file nor an empty one is counted, so there is nothing to warn about even
    // though no file matches.
    QTest::newRow("only empty and hidden files") << QStringList{".a.txt", "empty.txt"} << true << "";
    QTest::newRow("processed data are not filtered") << QStringList{"a.txt"} << false << "";
}

void TestValidation::extension_filter_warning() {
    QFETCH(QStringList, files);
    QFETCH(bool, raw);
    QFETCH(QString, found);
    // The name decides the content: one that begins with "empty" gets none, the others one byte.
    for (const QString& name : files)
        write_file(dir->filePath(QStringLiteral("raw/") + name),
                   name.startsWith(QLatin1String("empty")) ? "" : "x");
    Packaging window;
    fill_valid(window); // instrument "Multibeam T", whose extension text is "all"
    // fill_valid chose raw data; checking the processed button replaces that choice, and the
    // extension filter no longer applies.
    if (!raw)
        row_widget(window, 0)->processed_button->setChecked(true);
    const auto [critical, warnings] = window.validate();
    QVERIFY2(critical.isEmpty(), qPrintable(critical.join('|')));
    if (found.isEmpty())
        QCOMPARE(warnings, QStringList());
    else
        QCOMPARE(warnings,
                 QStringList{QStringLiteral("Multibeam Bathymetry Multibeam T: %1. You should check the "
                                            "data path \"%2\" and the instrument.")
                                 .arg(found, dir->filePath(QStringLiteral("raw")))});
}

void TestValidation::destination_drive() {
    // The checks probe the destination and list what of the package it, or another system, cannot hold.
    write_file(dir->filePath(QStringLiteral("raw/12:30.all")), "x");
    Packaging window;
    fill_valid(window);
    auto [critical, warnings] = window.validate();
    QVERIFY2(critical.isEmpty(), qPrintable(critical.join('|')));
    // The traits are filled in during validate(); the flag tells a destination that was really
    // examined from default values.
    QVERIFY(window.destination_traits.probed);
    // The extension of "12:30.all" fits the instrument, so the filter has nothing to add and the
    // colon in the name is the only finding.
    QCOMPARE(warnings.size(), 1);
    QVERIFY2(warnings.first().contains(QStringLiteral("\"%1\": the name holds \":\"")
                                           .arg(QDir::toNativeSeparators(dir->filePath("raw/12:30.all")))),
             qPrintable(warnings.first()));
    // The finding marks no field; it is the Package tab's, which holds the destination, and the question
    // names that tab.
    const int package = window.tabs->indexOf(window.package_info);
    for (int tab = 0; tab < window.tabs->count(); ++tab)
        QCOMPARE(tab_mark(window, tab), tab == package ? QStringLiteral("warning") : QString());
    // The answer is queued before the click, because the click opens the box and goes on only once
    // it has a reply. Button 0 stops the run.
    recorder->answer(0); // "Fix Data"
    window.create_package->click();
    QCOMPARE(recorder->boxes().size(), 1);
    QVERIFY2(recorder->boxes()[0].text.endsWith(warnings.first() + QStringLiteral(" (Package tab)")),
             qPrintable(recorder->boxes()[0].text));
    // Hidden entries are listed as well, so a file left behind by the probe would be found, as
    // would a package started in spite of the answer.
    QVERIFY(QDir(dir->filePath("out"))
                .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)
                .isEmpty());
}

void TestValidation::findings_mark_and_name_their_tabs() {
    // The cruise title (a warning) and a row without instrument (critical) lie on two tabs.
    Packaging window;
    fill_valid(window);
    // Two faults of different weight on different tabs, so each tab must show its own mark and
    // neither may take over the other's.
    window.cruise_title->clear();
    row_widget(window, 0)->instrument->setCurrentIndex(0);
    const QString no_instrument = QStringLiteral("Dataset row 1 (Multibeam Bathymetry) has no instrument");
    const auto [critical, warnings] = window.validate();
    QCOMPARE(critical, QStringList{no_instrument}); // the texts themselves name no tab
    QCOMPARE(warnings, QStringList{"You should specify the cruise title."});
    const int cruise = window.tabs->indexOf(window.cruise_information);
    const int datasets = window.tabs->indexOf(window.datasets);
    // Every tab is checked, not just the two: a tab without a finding must have neither an icon
    // nor a tool tip.
    for (int tab = 0; tab < window.tabs->count(); ++tab) {
        const QString expected = tab == datasets ? QStringLiteral("critical")
                                 : tab == cruise ? QStringLiteral("warning")
                                                 : QString();
        QCOMPARE(tab_mark(window, tab), expected);
        QCOMPARE(window.tabs->tabToolTip(tab).isEmpty(), expected.isEmpty());
    }
    // The tool tip is the bullet, a blank and the message, without the tab's name, which would be
    // redundant there.
    QCOMPARE(window.tabs->tabToolTip(datasets), QStringLiteral("\u25aa ") + no_instrument);
    QCOMPARE(window.tabs->tabToolTip(cruise), QStringLiteral("\u25aa You should specify the cruise title."));

    // The question names the tab of each finding after its text.
    recorder->answer(0); // "Fix Data"
    window.create_package->click();
    QCOMPARE(recorder->boxes().size(), 1);
    const QString text = recorder->boxes()[0].text;
    // The first critical finding follows its bullet without a blank, unlike the tool tip; the rows
    // of dialog_data spell out the same form.
    QVERIFY2(text.contains(QStringLiteral("\u25aa") + no_instrument + QStringLiteral(" (Datasets tab)\n")),
             qPrintable(text));
    QVERIFY2(
        text.contains(QStringLiteral("\u25aa You should specify the cruise title. (Cruise Information tab)")),
        qPrintable(text));
    // A tab title can hold "&" to mark its shortcut key; none may reach the text of the question.
    QVERIFY(!text.contains(QStringLiteral("&")));

    // Fixing a field clears the mark of its tab.
    choose(row_widget(window, 0)->instrument, "Multibeam T");
    // Marks follow the last check, so it has to run again after the fix. The title is still
    // missing, which is why its tab stays marked.
    window.validate();
    for (int tab = 0; tab < window.tabs->count(); ++tab)
        QCOMPARE(tab_mark(window, tab), tab == cruise ? QStringLiteral("warning") : QString());
    QCOMPARE(window.tabs->tabToolTip(datasets), QString());
    // A record shown afresh has no marks.
    window.clear_form();
    // No validate() lies between: clear_form() takes the marks away itself, even though the title
    // is empty again.
    QCOMPARE(tab_mark(window, cruise), QString());
    QCOMPARE(window.tabs->tabToolTip(cruise), QString());
}

void TestValidation::dates_data() {
    QTest::addColumn<int>("departure"); // days from today
    QTest::addColumn<int>("arrival");
    QTest::addColumn<QStringList>("messages");
    QTest::newRow("fine") << -3 << -1 << QStringList();
    QTest::newRow("arrival later than the start") << -3 << 1 << QStringList({"Arrival time is after today."});
    // When both days are too late, the arrival is reported before the departure, and their order,
    // being right, adds nothing.
    QTest::newRow("both later") << 1 << 2
                                << QStringList(
                                       {"Arrival time is after today.", "Departure time is after today."});
    // Equal days are an error too; a cruise has to end at least a day after it began.
    QTest::newRow("same day") << -2 << -2
                              << QStringList({"Arrival time is before or equal to Departure time."});
    QTest::newRow("arrival first") << -1 << -4
                                   << QStringList({"Arrival time is before or equal to Departure time."});
}

void TestValidation::dates() {
    QFETCH(int, departure);
    QFETCH(int, arrival);
    QFETCH(QStringList, messages);
    // A fixed day makes the offsets independent of the real date, so a run across midnight gives
    // the same result.
    const QDate today(2031, 3, 10);
    set_check_today([today] { return today; });
    Packaging window;
    fill_valid(window);
    // The editors carry a late hour, as when the window was started late in the evening.
    window.departure_date_time->setDateTime(QDateTime(today.addDays(departure), QTime(23, 30)));
    window.arrival_date_time->setDateTime(QDateTime(today.addDays(arrival), QTime(23, 30)));
    // With an offset of 1 the arrival is 2031-03-11 23:30, after the day of the check, 2031-03-10.
    // With -3 and -1 the days are 03-07 and 03-09 and nothing is reported.
    QCOMPARE(window.validate().first, messages);
}

void TestValidation::dates_judged_by_the_day_of_the_check() {
    // A window left open past midnight: the same entries are judged against the new day.
    QDate today(2031, 3, 10);
    // Captured by reference on purpose: changing the variable below moves the day that the window
    // sees.
    set_check_today([&today] { return today; });
    Packaging window;
    fill_valid(window);
    window.departure_date_time->setDate(today.addDays(-2));
    window.arrival_date_time->setDate(today.addDays(1));
    // The arrival is 2031-03-11 while today is still 03-10.
    QCOMPARE(window.validate().first, QStringList({"Arrival time is after today."}));
    QVERIFY(!window.arrival_date_time->styleSheet().isEmpty());
    // Today becomes 03-11, equal to the arrival; the day itself is allowed, only a later one is
    // refused. The editors are not touched.
    today = today.addDays(1);
    QCOMPARE(window.validate().first, QStringList());
    QCOMPARE(window.arrival_date_time->styleSheet(), QString());
}

void TestValidation::paths_data() {
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("docs");
    QTest::addColumn<QStringList>("messages");
    // The word "skip" is accepted in either field in place of an existing directory.
    QTest::newRow("skip destination") << "skip"
                                      << "" << QStringList();
    QTest::newRow("skip documents") << "out"
                                    << "skip" << QStringList();
    // "@" stands for the temporary directory, whose path the table cannot know; paths() puts it
    // in.
    QTest::newRow("missing destination")
        << "nowhere"
        << "" << QStringList({"\"@/nowhere\" for package destination is not valid."});
    QTest::newRow("missing documents")
        << "out"
        << "nodocs" << QStringList({"\"@/nodocs\" for documents is not valid."});
}

void TestValidation::paths() {
    QFETCH(QString, destination);
    QFETCH(QString, docs);
    QFETCH(QStringList, messages);
    // An empty path and "skip" have to reach the form as they are; other names become paths in the
    // temporary directory, where only "raw" and "out" exist.
    const auto resolve = [this](const QString& path) {
        return path.isEmpty() || path == "skip" ? path : dir->filePath(path);
    };
    Packaging window;
    fill_valid(window);
    window.destination_path->setText(resolve(destination));
    window.docs_path->setText(resolve(docs));
    messages.replaceInStrings("@", dir->path());
    QCOMPARE(window.validate().first, messages);
}

void TestValidation::package_id_as_directory_name_data() {
    QTest::addColumn<QString>("cruise");
    QTest::addColumn<QString>("segment");
    QTest::addColumn<QString>("fault");  // empty: accepted
    QTest::addColumn<QString>("marked"); // "cruise", "segment" or "both"

    QTest::newRow("cruise ID alone") << "XY0101"
                                     << ""
                                     << ""
                                     << "";
    QTest::newRow("blanks and punctuation in the segment") << "HB-19.03"
                                                           << "Leg 2 (north)+b"
                                                           << ""
                                                           << "";
    QTest::newRow("letters outside English") << "XY0101"
                                             << "L\u00e9gende"
                                             << ""
                                             << "";
    // Two dots are refused only when they are the whole name, not inside it.
    QTest::newRow("dots inside") << "A..B"
                                 << ""
                                 << ""
                                 << "";
    // The underscore that joins the parts counts: 40 + 1 + 9 = 50, just within the limit.
    QTest::newRow("fifty characters") << QString(40, 'A') << QString(9, 'B') << ""
                                      << "";

    QTest::newRow("path in the cruise ID") << "XY01/data"
                                           << ""
                                           << "it contains \"/\""
                                           << "cruise";
    QTest::newRow("backslash in the segment") << "XY01"
                                              << "..\\up"
                                              << "it contains \"\\\""
                                              << "segment";
    // The name also ends with ".", but only the more telling fault is given.
    QTest::newRow("parent directory")
        << ".."
        << ""
        << "\"..\" stands for the directory above the destination, not for a directory of its own"
        << "cruise";
    QTest::newRow("destination itself")
        << "."
        << ""
        << "\".\" stands for the destination directory itself, not for a directory of its own"
        << "cruise";
    // Each refused character is named once, in the order it occurs, with "and" before the last.
    QTest::newRow("characters Windows refuses") << "XY01"
                                                << "a:b*c?d:"
                                                << "it contains \":\", \"*\" and \"?\""
                                                << "segment";
    // The quotation mark is itself put in single quotes, as double ones around it would be hard to
    // read.
    QTest::newRow("quotation mark") << "XY01"
                                    << "say\"hi"
                                    << "it contains '\"'"
                                    << "segment";
    QTest::newRow("control character") << "XY01"
                                       << "L\t1"
                                       << "it contains a control character (such as a tab or a line break)"
                                       << "segment";
    QTest::newRow("blank at the end") << "XY01"
                                      << "Leg 1 "
                                      << "it ends with a blank, which Windows drops from directory names"
                                      << "segment";
    // The segment is empty, so the full stop is the last character of the whole ID; with a segment
    // after it, it would not be.
    QTest::newRow("full stop at the end") << "XY01."
                                          << ""
                                          << "it ends with \".\", which Windows drops from directory names"
                                          << "cruise";
    // The part before the full stop is compared, without regard to case, so the ending ".2023"
    // does not make the name usable.
    QTest::newRow("device name") << "Con.2023"
                                 << ""
                                 << "\"Con\" is a name that Windows reserves for a device"
                                 << "cruise";
    // 40 + 1 + 10 = 51, one too many. Neither part is too long by itself, so both fields are
    // marked.
    QTest::newRow("too long") << QString(40, 'A') << QString(10, 'B') << "it has 51 characters, more than 50"
                              << "both";
    // Several faults are joined with "; " into one message instead of giving one message each.
    QTest::newRow("two faults")
        << "XY01"
        << "a/b."
        << "it contains \"/\"; it ends with \".\", which Windows drops from directory names"
        << "segment";
}

void TestValidation::package_id_as_directory_name() {
    QFETCH(QString, cruise);
    QFETCH(QString, segment);
    QFETCH(QString, fault);
    QFETCH(QString, marked);
    Packaging window;
    fill_valid(window);
    window.cruise_id->setText(cruise);
    window.segment_id->setText(segment);
    // The fields were set by code, so the package ID is put together by an explicit call: the
    // cruise ID, then "_" and the segment if there is one.
    window.package_id_populate();
    const QString package = window.package_id->currentText();
    QCOMPARE(package, segment.isEmpty() ? cruise : cruise + "_" + segment);
    const QStringList critical = window.validate().first;
    if (fault.isEmpty()) {
        QVERIFY2(critical.isEmpty(), qPrintable(critical.join('|')));
    } else {
        // The list must hold this one message and nothing else, so a refused ID sets off no
        // further errors, such as one about the destination.
        QCOMPARE(critical,
                 QStringList(QStringLiteral(
                                 "The package ID \"%1\" cannot be the name of the package directory: %2. A "
                                 "package ID may have up to 50 characters: letters, digits, blanks, \"-\", "
                                 "\"_\", \".\" and other punctuation, except \\ / : * ? \" < > | and control "
                                 "characters. It may not begin or end with a blank, end with \".\", or be "
                                 "\".\" or \"..\" alone.")
                                 .arg(package, fault)));
    }
    // For an accepted ID "marked" is empty, and both lines then require that the field is not red.
    QCOMPARE(window.cruise_id->styleSheet().contains("red"), marked == "cruise" || marked == "both");
    QCOMPARE(window.segment_id->styleSheet().contains("red"), marked == "segment" || marked == "both");
}

void TestValidation::package_directory_data() {
    QTest::addColumn<QString>("destination");
    QTest::addColumn<QString>("package");
    QTest::addColumn<QString>("path"); // empty: refused

    QTest::newRow("plain") << "/out"
                           << "X1"
                           << "/out/X1";
    // The separator is not doubled when the destination already ends in one.
    QTest::newRow("destination ending in a separator") << "/out/"
                                                       << "X1"
                                                       << "/out/X1";
    // A relative destination stays relative; the word "skip" has no special meaning to this
    // function.
    QTest::newRow("relative destination") << "skip"
                                          << "X1"
                                          << "skip/X1";
    // Only "." and ".." as whole names are refused, not a name that begins with dots.
    QTest::newRow("dots inside the name") << "/out"
                                          << "..X1"
                                          << "/out/..X1";
    QTest::newRow("empty") << "/out"
                           << ""
                           << "";
    QTest::newRow("destination itself") << "/out"
                                        << "."
                                        << "";
    QTest::newRow("parent") << "/out"
                            << ".."
                            << "";
    QTest::newRow("inside another package") << "/out"
                                            << "OLD1/data"
                                            << "";
    QTest::newRow("absolute") << "/out"
                              << "/elsewhere"
                              << "";
    // This would resolve to /out/X1, a place that is allowed, yet it is refused: the package must
    // be a plain name, wherever a longer path may lead.
    QTest::newRow("back in through the parent") << "/out"
                                                << "../out/X1"
                                                << "";
    // Resolved, this is the directory OLD1 itself, so accepting it would hand out the directory of
    // another package.
    QTest::newRow("another package by a detour") << "/out"
                                                 << "OLD1/."
                                                 << "";
}

void TestValidation::package_directory() {
    QFETCH(QString, destination);
    QFETCH(QString, package);
    QFETCH(QString, path);
    // The leading "::" is needed because the test method has the same name and would hide the
    // function.
    const std::optional<QString> result = ::package_directory(destination, package);
    // A refusal comes back as no value and is turned into an empty string, the mark for "refused"
    // in the table.
    QCOMPARE(result.value_or(QString()), path);
}

void TestValidation::dialog_data() {
    QTest::addColumn<QStringList>("critical");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("can_continue");
    QTest::addColumn<QString>("status");
    const QString c =
        "The following critical data entry errors/omissions exist. They must be corrected before "
        "packaging can proceed.";
    const QString w =
        "These non-critical data fields are empty or have invalid content. They should be fixed "
        "before packaging.";
    const QString b = QStringLiteral("\u25aa");
    // The first critical entry follows its bullet directly and later ones after a blank; each is
    // followed by an empty line, the last one too.
    QTest::newRow("critical only") << QStringList({"A", "B"}) << QStringList()
                                   << c + "\n\n" + b + "A\n\n" + b + " B\n\n"
                                   << false << "Critical errors exist and must be fixed before packaging.";
    // Warnings all have a blank after the bullet, and the last ends without a line break. One
    // critical entry is enough to rule out continuing, while the status line shows the text for
    // the warnings.
    QTest::newRow("both") << QStringList({"A"}) << QStringList({"B", "C"})
                          << c + "\n\n" + b + "A\n\n" + w + "\n\n" + b + " B\n\n" + b + " C" << false
                          << "metadata omissions exist and should be fixed before packaging.";
    QTest::newRow("warnings only") << QStringList() << QStringList({"B"}) << w + "\n\n" + b + " B" << true
                                   << "metadata omissions exist and should be fixed before packaging.";
}

void TestValidation::dialog() {
    QFETCH(QStringList, critical);
    QFETCH(QStringList, warnings);
    QFETCH(QString, text);
    QFETCH(bool, can_continue);
    QFETCH(QString, status);
    Packaging window;
    // Escape: with warnings only it is "Continue" (the single No-role button), otherwise "Fix Data".
    QCOMPARE(window.confirm_entry_errors(critical, warnings), can_continue);
    // "Fix Data" is button 0 in each row and stops the run, also where "Continue" is offered.
    recorder->answer(0);
    QCOMPARE(window.confirm_entry_errors(critical, warnings), false);
    // The box of the first call, answered by Escape; its content depends on the findings alone and
    // not on the reply.
    const MessageSpec& box = recorder->boxes()[0];
    QCOMPARE(box.title, QStringLiteral("Data Entry Errors"));
    QCOMPARE(box.text, text);
    QCOMPARE(box.icon, can_continue ? QMessageBox::Information : QMessageBox::Critical);
    // "Continue" exists only when there is nothing critical, so a critical error leaves no button
    // that goes on.
    QCOMPARE(box.custom_buttons.size(), can_continue ? 2 : 1);
    QCOMPARE(box.custom_buttons[0].text, QStringLiteral("Fix Data"));
    QCOMPARE(box.custom_buttons[0].role, QMessageBox::YesRole);
    if (can_continue) {
        QCOMPARE(box.custom_buttons[1].text, QStringLiteral("Continue"));
        QCOMPARE(box.custom_buttons[1].role, QMessageBox::NoRole);
    }
    QCOMPARE(window.status_line->text(), status);
}

void TestValidation::long_error_list_fits_the_screen() {
    // Fifteen dataset rows without a data path: the real box is shown through the dialog seam and must fit
    // the screen, its list scrolling and its buttons in view.
    Packaging window;
    window.show();
    QTest::keyClicks(window.cruise_id, "LE0101");
    for (int i = 0; i < 15; ++i) {
        // The first row is used as the window provides it, so only 14 clicks are needed for 15
        // rows.
        if (i > 0)
            window.add_dataset_button->click();
        BaseDataWidget* row = row_widget(window, i);
        row->data_type->setCurrentIndex(row->data_type->findText("Multibeam Bathymetry"));
        // The row is looked up again instead of using the pointer from above, so nothing here
        // depends on the same widget staying in place once the type is chosen.
        choose(row_widget(window, i)->instrument, "Multibeam T");
    }
    QVector<MessageSpec> specs;
    // These are filled in while the box is open and compared after it has closed, when the box
    // itself can no longer be asked.
    QRect box_rect;
    QRect available;
    QRect button_rect;
    int scroll_range = 0;
    QString shown_text;
    dialogs::set_message_answerer([&](const MessageSpec& spec) {
        specs.append(spec);
        // Any other box is answered as by Escape and stays unopened; the list of specs still
        // records it, and the count below would show it.
        if (spec.title != QLatin1String("Data Entry Errors"))
            return spec.escape_reply();
        // Running the box blocks until it is closed, so the measuring has to happen from inside
        // its event loop, which this timer uses.
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Until the box is really on the screen its size is not final; the probe returns and
            // tries again 20 ms later.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            // Stopped before anything else, so that the probe does not run a second time on a box
            // that is closing.
            probe.stop();
            box_rect = box->frameGeometry();
            available = box->screen()->availableGeometry();
            QAbstractButton* fix = box->buttons().value(0);
            // Position within the box, to match the rectangle below that begins at (0, 0).
            button_rect = QRect(fix->mapTo(box, QPoint(0, 0)), fix->size());
            // Without a scroll area the range stays 0, and the check after the run fails.
            if (auto* scroll = box->findChild<QScrollArea*>())
                scroll_range = scroll->verticalScrollBar()->maximum();
            shown_text = box->text();
            // Has to come last: the click closes the box and lets run_message_box return.
            fix->click();
        });
        probe.start(20);
        return dialogs::run_message_box(spec);
    });
    window.create_package->click();
    // The function refers to local variables of this test, so it is taken out before they go away.
    dialogs::set_message_answerer({});

    QCOMPARE(specs.size(), 1);
    QCOMPARE(specs[0].title, QStringLiteral("Data Entry Errors"));
    // At least 15, one for each row's missing path; the other empty fields of the form add more.
    QVERIFY2(specs[0].text.count(QStringLiteral("\u25aa")) >= 15, qPrintable(specs[0].text));
    QCOMPARE(shown_text, specs[0].text); // the text itself is shown unchanged
    QVERIFY(box_rect.isValid());
    QVERIFY2(box_rect.height() <= available.height(),
             qPrintable(QStringLiteral("%1 > %2").arg(box_rect.height()).arg(available.height())));
    QVERIFY(available.contains(box_rect));
    QVERIFY(QRect(QPoint(0, 0), box_rect.size()).contains(button_rect));
    // A maximum above 0 means that the list is taller than its view, so the box fits because it
    // scrolls and not because the list is short.
    QVERIFY(scroll_range > 0); // the list scrolls inside the box
    QVERIFY(!window.packer()); // "Fix Data" stopped the run
}

void TestValidation::metadata_document() {
    Packaging window;
    fill_valid(window);
    // package_id_populate is not called after this, so the package ID in the expected text stays
    // "VA0101", without the segment.
    window.segment_id->setText("L\u00e9g");
    window.master_release_date->setDate(QDate(2024, 5, 6));
    window.departure_date_time->setDate(QDate(2021, 3, 1));
    window.arrival_date_time->setDate(QDate(2021, 3, 9));
    window.purpose->setPlainText("P");
    window.cruise_description->setPlainText("D\n2");
    // Entered as free text, not picked from the list; it still appears among the projects.
    window.projects->selectors().first()->setEditText("Proj");
    window.omics->omics_yes_button->setChecked(true);
    choose(window.omics->omics_poc, seed::scientist);
    const std::string text = dump_json(window.get_cruise_metadata());
    // The whole text is compared, so the order of the members counts as well. A value that the
    // records lack is written as null, as for the ID of "Org Two" and the phone of the omics
    // contact, while an empty omics field gives "" or [].
    const std::string expected =
        R"({"cruise_id": "VA0101", "segment_id": "L\u00e9g", "package_id": "VA0101", )"
        R"("master_release_date": "2024-05-06", "ship": "RV Test Vessel", )"
        R"("ship_uuid": "0f4c1a5e-3b7d-4c1e-9a2b-5d6e7f801234", "departure_port": "Test Port Alpha", )"
        R"("departure_date": "2021-03-01", "arrival_port": "Test Port Beta", "arrival_date": "2021-03-09", )"
        R"("sea_area": "Test Sea", "cruise_title": "A cruise", "cruise_purpose": "P", "cruise_description": "D\n2", )"
        R"("metadata_author": {"name": "Bob Baker", "uuid": "1a2b3c4d-1111-4222-8333-444455556666", )"
        R"("phone": "555-0100", "email": "bob@example.org"}, )"
        R"("sponsors": [{"name": "Org One", "uuid": "3c4d5e6f-3333-4444-a555-666677778888"}], )"
        R"("funders": [{"name": "Org Two", "uuid": null}], )"
        R"("scientists": [{"name": "alice Able", "uuid": "2b3c4d5e-2222-4333-9444-555566667777"}], )"
        R"("projects": ["Proj"], "omics": {"NCBI_accession": "", "sampling_types": [], "analyses_types": [], )"
        R"("tracking_path": "", "omics_comment": "", "omics_poc": {"name": "alice Able", )"
        R"("uuid": "2b3c4d5e-2222-4333-9444-555566667777", "phone": null, "email": null}}})";
    QCOMPARE(QString::fromStdString(text), QString::fromStdString(expected));
}

void TestValidation::metadata_document_optional_members() {
    Packaging window;
    QTest::keyClicks(window.cruise_id, "OP0101");
    // Entry 0 is the prompt and not a ship.
    window.ship->setCurrentIndex(0);
    window.omics->omics_yes_button->setChecked(true);
    const ordered_json doc = window.get_cruise_metadata();
    QVERIFY(!doc.contains("metadata_author"));
    // People and organizations that were not chosen leave no member at all, whereas "projects"
    // stays as an empty list.
    QVERIFY(!doc.contains("sponsors") && !doc.contains("funders") && !doc.contains("scientists"));
    QCOMPARE(dump_json(doc["projects"]), std::string("[]"));
    QCOMPARE(doc["ship_uuid"].get<std::string>(), std::string("")); // "Select Ship Name" has no row
    // Without a choice the member is the text of the prompt; a chosen person gives an object, as
    // in metadata_document. A reader has to expect both forms.
    QCOMPARE(doc["omics"]["omics_poc"].get<std::string>(), std::string("Select Omics POC"));
    window.omics->omics_no_button->setChecked(true);
    // The answer "no" removes the whole member, not just its content.
    QVERIFY(!window.get_cruise_metadata().contains("omics"));
}

// The tests create widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestValidation)
#include "test_validation.moc"
