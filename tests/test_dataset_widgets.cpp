// Dataset rows: the records each data-type widget gives and loads, their checks, the path choosers, the
// calibration template, the Raw tool tip, the comment section and the widget factory.

#include "bagger/json_text.h"

#include "gui/ancillary_widget.h"
#include "gui/collapsible_section.h"
#include "gui/dataset_widget_factory.h"
#include "gui/details_table.h"
#include "gui/listed_value.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/section_expand_button.h"
#include "gui/wcsd_widget.h"
#include "support/fake_main_window.h"
#include "support/sandbox.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

namespace {

// Every widget is built with this moment, so its date is the one a row starts with: the row with
// an unparsable release date expects 2026-03-04, and the factory test compares with
// created.date(). Changing it means changing that expected text too.
const QDateTime created(QDate(2026, 3, 4), QTime(9, 30));

// Compared whole with a button's styleSheet(), so spacing and order of the properties count, not
// only the colour.
const QString radio_red =
    QStringLiteral("QRadioButton { border-width: 3px; border-style: solid; border-color: red; }");

} // namespace

// The slots ending in _data feed the slot of the same name, one run per row. Apart from the two
// unlisted names that some tests use on purpose, the instruments come from the rows that
// initTestCase inserts, and the expected short names and tool tip depend on them. The sandbox, the
// fake main window and the temporary directory are shared by all slots, so a slot that needs a
// certain state in them, such as default_directory or tooltip_requests, sets it itself.
class TestDatasetWidgets : public QObject {
    Q_OBJECT

    std::unique_ptr<ResourceSandbox> sandbox;
    // Declared after the sandbox, so it would also be destroyed before it if cleanupTestCase did
    // not run. Widgets get this as a plain pointer and must not outlive it.
    std::unique_ptr<FakeMainWindow> main;
    // Removed with the test object. Expected texts name it as "<tmp>", because its path is known
    // only at run time.
    QTemporaryDir temp;

    // A widget of the named class with the data type and instrument lists the main window would give it,
    // loaded from `record` when one is given.
    std::unique_ptr<BaseDataWidget> make(const QString& class_name, const QString& type,
                                         const QString& instrument, const ordered_json& record = nullptr) {
        // A class name the factory does not know gives a plain BaseDataWidget, so a misspelt name
        // here would not fail by itself; records() checks the class for that reason.
        std::unique_ptr<BaseDataWidget> widget(
            create_dataset_widget(class_name, created, QIcon(), main.get()));
        // Entry 0 of the list is the prompt, which reads back as an empty type. The new type is
        // expected at index 1, and the tests choose it by that number.
        widget->data_type->addItem(type);
        // Drops whatever the list holds behind the prompt, so that the instrument added next is
        // surely at index 1. Index 1 is removed again and again because the later entries move
        // down each time.
        while (widget->instrument->count() > 1)
            widget->instrument->removeItem(1);
        widget->instrument->addItem(instrument);
        // The default argument nullptr becomes a JSON null, which stands for "no record": the two
        // added entries are then chosen directly. An empty object would not be null and would be
        // loaded.
        if (record.is_null()) {
            widget->data_type->setCurrentIndex(1);
            widget->instrument->setCurrentIndex(1);
        } else {
            // Comes after both lists are filled, since a name that is not in its list at this
            // point is shown as unlisted instead of being selected.
            widget->populate_widget(record);
        }
        return widget;
    }

    // Works on its own copy of the text, so the caller's string stays as it is. With a temporary
    // directory /tmp/x, "<tmp>/gone" becomes "/tmp/x/gone"; text without the mark comes back
    // unchanged.
    QString expand(QString text) const { return text.replace(QLatin1String("<tmp>"), temp.path()); }

private Q_SLOTS:
    // Qt Test runs this once before the other slots, and a failed QVERIFY in here keeps them from
    // running. The sandbox is built and checked before the main window is created; cleanupTestCase
    // goes the opposite way.
    void initTestCase() {
        QVERIFY(temp.isValid());
        sandbox = std::make_unique<ResourceSandbox>();
        QVERIFY(sandbox->ok());
        main = std::make_unique<FakeMainWindow>();
        // The five placeholders take the name, data type, short name, short type and file
        // extensions of a row, in that order. The remaining columns are the same for all
        // instruments.
        const QString insert = QStringLiteral("INSERT INTO INSTRUMENTS (NAME, DATA_TYPE, SHORT_NAME, "
                                              "SHORT_TYPE, FLATTEN, FILE_EXTENSIONS, UUID, USE) "
                                              "VALUES (?, ?, ?, ?, 'N', ?, 'None', 'Y')");
        // The third value is what get_data() must give as "short_name". Only Test EK has file
        // extensions, and the Raw tool tip test expects exactly "raw,idx". A new data type in the
        // record tests needs its instrument here, or its short name reads back empty.
        const QStringList rows[] = {
            {"Test Gravimeter", "Gravity", "TGRAV", "GRV", ""},
            {"Test Magnetometer", "Magnetics", "TMAG", "MAG", ""},
            {"Test Nav", "Navigation", "TNAV", "NAV", ""},
            {"Test Sounder", "Singlebeam Bathymetry", "TSB", "SB", ""},
            {"Test EK", "Water Column Sonar", "TEK", "WCS", "raw,idx"},
            {"Test Photos", "Ancillary Data", "TPHOTO", "ANC", ""},
            {"Test CTD", "CTD", "TCTD", "CTD", ""},
        };
        for (const QStringList& row : rows)
            main->exec(main->source, insert, {row[0], row[1], row[2], row[3], row[4]});
        // The one data directory that exists for the path checks. "<tmp>/gone" is deliberately
        // never created.
        QVERIFY(QDir().mkpath(temp.filePath(QStringLiteral("data"))));
    }

    // The main window goes first, while the sandbox it was created in still exists.
    void cleanupTestCase() {
        main.reset();
        sandbox.reset();
    }

    // Each class's record: its keys in their stored order and the values read from its fields, loaded from a
    // record whose keys come in another order.
    void records_data() {
        QTest::addColumn<QString>("class_name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // The input leaves out short_name, uuid and additional_data, yet the record has all three:
        // the short name is found through the instrument, the others appear as null and an empty
        // list. In the raw strings \n is a JSON escape of two characters, so the comment holds a
        // real line break between load and dump.
        QTest::newRow("BaseDataWidget")
            << "BaseDataWidget"
            << R"({"status": "Processed", "data_comment": "two\nlines", "data_path": "/d", "release_date": "2025-01-02", "instrument": "Test CTD", "type": "CTD"})"
            << R"({"type": "CTD", "instrument": "Test CTD", "short_name": "TCTD", "release_date": "2025-01-02", "data_path": "/d", "status": "Processed", "data_comment": "two\nlines", "uuid": null, "additional_data": []})";
        // "Bogus" matches none of the levels, so no level is chosen and the status reads back as
        // "Undefined" rather than as the stored text. The missing data_path gives an empty string,
        // not a missing key.
        QTest::newRow("undefined status")
            << "BaseDataWidget"
            << R"({"type": "CTD", "instrument": "Test CTD", "release_date": "2025-01-02", "status": "Bogus", "data_comment": ""})"
            << R"({"type": "CTD", "instrument": "Test CTD", "short_name": "TCTD", "release_date": "2025-01-02", "data_path": "", "status": "Undefined", "data_comment": "", "uuid": null, "additional_data": []})";
        // A class's own keys follow the nine shared ones. Some are spelled with a blank ("drift
        // rate") and others with an underscore ("correction_model"); both spellings are part of
        // the stored format and must stay as they are.
        QTest::newRow("GRAVWidget")
            << "GRAVWidget"
            << R"({"drift rate": "0.1", "arrival ties": "980", "departure ties": "979", "observation rate": "60", "correction_model": "IAG-80", "type": "Gravity", "instrument": "Test Gravimeter", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Gravity", "instrument": "Test Gravimeter", "short_name": "TGRAV", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [], "correction_model": "IAG-80", "observation rate": "60", "departure ties": "979", "arrival ties": "980", "drift rate": "0.1"})";
        // Without stored values the model falls back to "Unknown" and the line fields to "", but
        // the keys are still written, so a record of this class has the same set of keys either
        // way.
        QTest::newRow("GRAVWidget without its own keys")
            << "GRAVWidget"
            << R"({"type": "Gravity", "instrument": "Test Gravimeter", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Gravity", "instrument": "Test Gravimeter", "short_name": "TGRAV", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [], "correction_model": "Unknown", "observation rate": "", "departure ties": "", "arrival ties": "", "drift rate": ""})";
        QTest::newRow("MAGWidget")
            << "MAGWidget"
            << R"({"sensor depth": "5", "sample rate": "1", "tow_distance": "250", "correction_model": "CM4", "type": "Magnetics", "instrument": "Test Magnetometer", "release_date": "2025-01-02", "data_path": "/d", "status": "Products", "data_comment": ""})"
            << R"({"type": "Magnetics", "instrument": "Test Magnetometer", "short_name": "TMAG", "release_date": "2025-01-02", "data_path": "/d", "status": "Products", "data_comment": "", "uuid": null, "additional_data": [], "correction_model": "CM4", "tow_distance": "250", "sample rate": "1", "sensor depth": "5"})";
        QTest::newRow("NAVWidget")
            << "NAVWidget"
            << R"({"datum": "NAD83", "type": "Navigation", "instrument": "Test Nav", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Navigation", "instrument": "Test Nav", "short_name": "TNAV", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [], "datum": "NAD83"})";
        QTest::newRow("BATHWidget")
            << "BATHWidget"
            << R"({"sound speed": "1500", "sample rate": "12", "datum": "MLLW", "type": "Singlebeam Bathymetry", "instrument": "Test Sounder", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Singlebeam Bathymetry", "instrument": "Test Sounder", "short_name": "TSB", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [], "datum": "MLLW", "sample rate": "12", "sound speed": "1500"})";
        // additional_data is built from the two path fields and not taken from the record: the
        // "stale" entry of the input is gone, and the calibration data comes before the report
        // even though the input names the report first.
        QTest::newRow("WCSDWidget with both calibration paths")
            << "WCSDWidget"
            << R"({"cal_report_path": "/r.pdf", "cal_file_path": "/cal", "calibration_date": "2024-05-06", "calibration_state": "Calibrated w/ calibration data", "additional_data": [{"stale": "x"}], "type": "Water Column Sonar", "instrument": "Test EK", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Water Column Sonar", "instrument": "Test EK", "short_name": "TEK", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [{"calibration_data": "/cal"}, {"calibration_report": "/r.pdf"}], "calibration_state": "Calibrated w/ calibration data", "calibration_date": "2024-05-06", "cal_file_path": "/cal", "cal_report_path": "/r.pdf"})";
        // Only a path that is filled in adds an entry, so the empty calibration path leaves a
        // single one. The missing state becomes "Unknown", which does not hold back the report
        // entry, and the empty date reads back as 2000-01-01.
        QTest::newRow("WCSDWidget with the report only")
            << "WCSDWidget"
            << R"({"cal_report_path": "/r.pdf", "calibration_date": "", "type": "Water Column Sonar", "instrument": "Test EK", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": ""})"
            << R"({"type": "Water Column Sonar", "instrument": "Test EK", "short_name": "TEK", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "", "uuid": null, "additional_data": [{"calibration_report": "/r.pdf"}], "calibration_state": "Unknown", "calibration_date": "2000-01-01", "cal_file_path": "", "cal_report_path": "/r.pdf"})";
        // The stored "Processed" is overridden, because this class gives Raw whatever the record
        // says.
        QTest::newRow("AncillaryWidget is always Raw")
            << "AncillaryWidget"
            << R"({"type": "Ancillary Data", "instrument": "Test Photos", "release_date": "2025-01-02", "data_path": "/d", "status": "Processed", "data_comment": "deck photos"})"
            << R"({"type": "Ancillary Data", "instrument": "Test Photos", "short_name": "TPHOTO", "release_date": "2025-01-02", "data_path": "/d", "status": "Raw", "data_comment": "deck photos", "uuid": null, "additional_data": []})";
    }

    void records() {
        QFETCH(QString, class_name);
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const ordered_json record = parse_json(input);
        // The lists are filled with the record's own type and instrument, so both names are found
        // on loading and nothing is marked as unlisted.
        auto widget =
            make(class_name, json_string(record, "type"), json_string(record, "instrument"), record);
        // Catches the factory's fallback: without this check a class that is no longer known would
        // show up only as a puzzling difference in the records.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), class_name);
        // Comparing the dumped text makes the order of the keys part of the test, along with null
        // against "" and an empty list against a missing key.
        QCOMPARE(dump_json_text(widget->get_data()), expected);
        // Every call builds a fresh record: additional data never piles up.
        QCOMPARE(dump_json_text(widget->get_data()), expected);
    }

    // What a load does with unusual records, read back through the record.
    void loading_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        // An object left open on purpose: each row adds its keys, starting with a comma, and the
        // closing brace.
        const QString head = QStringLiteral(
            R"({"type": "CTD", "instrument": "Test CTD", "status": "Raw", "data_comment": "")");
        // A key spelled with a blank is accepted on loading, but the record is written with the
        // underscore, which is why the key looked up differs from the one in the input.
        QTest::newRow("blank-named release date") << head + R"(, "release date": "2024-02-03"})"
                                                  << "release_date"
                                                  << "2024-02-03";
        QTest::newRow("blank-named data path") << head + R"(, "data path": "/blank"})"
                                               << "data_path"
                                               << "/blank";
        // The blank spelling stands first in the input, so a load that simply took the first match
        // would give 2024-02-03 here.
        QTest::newRow("underscore release date wins")
            << head + R"(, "release date": "2024-02-03", "release_date": "2023-01-01"})"
            << "release_date"
            << "2023-01-01";
        QTest::newRow("underscore data path wins")
            << head + R"(, "data path": "/blank", "data_path": "/underscore"})"
            << "data_path"
            << "/underscore";
        // The stored dates are written year-month-day. "03/04/2024" does not parse as that, and
        // the field keeps the date the widget was built with instead of becoming empty or invalid.
        QTest::newRow("unparsable release date keeps the created date")
            << head + R"(, "release_date": "03/04/2024"})"
            << "release_date"
            << "2026-03-04";
        QTest::newRow("empty data path is not set") << head + R"(, "data_path": ""})"
                                                    << "data_path"
                                                    << "";
        // If the comment were read as rich text, the tags would turn into formatting and the
        // record would come back as "bold text".
        QTest::newRow("marked-up comment stays as typed")
            << QStringLiteral(
                   R"({"type": "CTD", "instrument": "Test CTD", "status": "Raw", "data_comment": "<b>bold</b> text"})")
            << "data_comment"
            << "<b>bold</b> text";
        // loading() adds "Retired Probe" to the list, so it is a valid choice, but no INSTRUMENTS
        // row has that name. The short name must then be empty rather than left over from Test
        // CTD, which was chosen before the load.
        QTest::newRow("instrument without a reference row: empty short name")
            << QStringLiteral(
                   R"({"type": "CTD", "instrument": "Retired Probe", "status": "Raw", "data_comment": ""})")
            << "short_name"
            << "";
    }

    void loading() {
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const ordered_json record = parse_json(input);
        // Built without a record, so Test CTD is already chosen and the load has to replace an
        // existing state, not just fill an empty row.
        auto widget =
            make(QStringLiteral("BaseDataWidget"), QStringLiteral("CTD"), QStringLiteral("Test CTD"));
        // Must come before populate_widget(); otherwise the name would count as unlisted and the
        // row would test something else.
        widget->instrument->addItem(QStringLiteral("Retired Probe"));
        widget->populate_widget(record);
        // The Latin-1 copy of the key lives until the end of the full expression, so the pointer
        // stays valid for the whole json_string() call.
        QCOMPARE(json_string(widget->get_data(), key.toLatin1().constData()), expected);
    }

    void unknown_type_and_instrument_stay_shown() {
        // The lists hold only CTD and Test CTD next to the prompts, so neither name of the record
        // can be found in them.
        auto widget =
            make(QStringLiteral("BaseDataWidget"), QStringLiteral("CTD"), QStringLiteral("Test CTD"),
                 parse_json(QStringLiteral(
                     R"({"type": "Gone", "instrument": "Old Name", "status": "Raw", "data_comment": ""})")));
        // Shown as stored and marked, read back unchanged, and refused before packaging.
        QCOMPARE(widget->data_type->currentText(), QStringLiteral("Gone"));
        QCOMPARE(widget->instrument->currentText(), QStringLiteral("Old Name"));
        QVERIFY(shows_unlisted(widget->data_type) && shows_unlisted(widget->instrument));
        QCOMPARE(json_string(widget->get_data(), "type"), QStringLiteral("Gone"));
        QCOMPARE(json_string(widget->get_data(), "instrument"), QStringLiteral("Old Name"));
        // Old Name has no reference row, so there is no short name to give.
        QCOMPARE(json_string(widget->get_data(), "short_name"), QString());
        QStringList critical;
        QStringList warnings;
        widget->validate(critical, warnings);
        // Only the message about the instrument is counted. The record has no data path either, so
        // further messages in the list are to be expected.
        QVERIFY2(critical.filter("\"Old Name\" of this record is not in its list").size() == 1,
                 qPrintable(critical.join('|')));
        // Choosing an entry of the list ends the mark.
        widget->instrument->setCurrentIndex(1);
        QVERIFY(!shows_unlisted(widget->instrument));
    }

    void rows_give_what_was_entered() {
        // A fresh row holds nothing: no record.
        for (const QString& class_name : dataset_widget_classes()) {
            // Created directly and not through make(), which would choose a data type and an
            // instrument and so give the row entries.
            std::unique_ptr<BaseDataWidget> fresh(
                create_dataset_widget(class_name, created, QIcon(), main.get()));
            QVERIFY2(fresh->get_data().is_null(), qPrintable(class_name));
            QVERIFY(!fresh->holds_entries());
        }
        auto widget =
            make(QStringLiteral("GRAVWidget"), QStringLiteral("Gravity"), QStringLiteral("Test Gravimeter"));
        // The chosen data type and instrument are enough to be complete; the data path and the
        // level are still empty here.
        QVERIFY(widget->is_complete());
        // A row that lost its data type or its instrument keeps the rest, with "" for what is not chosen.
        widget->data_type->setCurrentIndex(0);
        // Going back to the prompt of the data type must not clear the instrument, and the
        // prompt's own text must not end up in the record.
        ordered_json record = widget->get_data();
        QCOMPARE(json_string(record, "type"), QString());
        QCOMPARE(json_string(record, "instrument"), QStringLiteral("Test Gravimeter"));
        QVERIFY(!widget->is_complete());
        widget->data_type->setCurrentIndex(1);
        widget->instrument->setCurrentIndex(0);
        // This record, with a type but no instrument, is also the input of the reload below.
        record = widget->get_data();
        QCOMPARE(json_string(record, "type"), QStringLiteral("Gravity"));
        QCOMPARE(json_string(record, "instrument"), QString());
        QVERIFY(!widget->is_complete());

        // Shown again as entered: the prompts stand for what is not chosen.
        auto loaded = make(QStringLiteral("GRAVWidget"), QStringLiteral("Gravity"),
                           QStringLiteral("Test Gravimeter"), record);
        QCOMPARE(loaded->instrument->currentIndex(), 0);
        // Load and dump together change nothing, so a half-filled row can be stored and shown
        // again any number of times.
        QCOMPARE(dump_json_text(loaded->get_data()), dump_json_text(record));

        // The release date alone is an entry when it differs from the date the row started with.
        std::unique_ptr<BaseDataWidget> dated(
            create_dataset_widget(QStringLiteral("BaseDataWidget"), created, QIcon(), main.get()));
        // No type or instrument is chosen on this row. The date moves from 2026-03-04 to
        // 2026-04-03, and that difference alone makes holds_entries() true; the fresh rows above,
        // still on their starting date, hold nothing.
        dated->release_date->setDate(created.date().addDays(30));
        QVERIFY(dated->holds_entries());

        auto ancillary = make(QStringLiteral("AncillaryWidget"), QStringLiteral("Ancillary Data"),
                              QStringLiteral("Test Photos"));
        QVERIFY(ancillary->is_complete());
        ancillary->instrument->setCurrentIndex(0);
        // This class has its own prompt wording, so the lines that follow also show that the
        // prompt is recognised by more than one fixed text and still reads back as "".
        QCOMPARE(ancillary->instrument->currentText(), QStringLiteral("Select Type of Ancillary Data"));
        QCOMPARE(json_string(ancillary->get_data(), "instrument"), QString());
        QCOMPARE(json_string(ancillary->get_data(), "status"), QStringLiteral("Raw"));
    }

    void ancillary_look() {
        auto widget = make(QStringLiteral("AncillaryWidget"), QStringLiteral("Ancillary Data"),
                           QStringLiteral("Test Photos"));
        QCOMPARE(widget->data_label->text(), QStringLiteral("Path to Files"));
        QCOMPARE(widget->comment_heading->text(), QStringLiteral("Provide Ancillary Data Details"));
        // isHidden() rather than isVisible(): the row is never shown here, so isVisible() would be
        // false for every child and would prove nothing.
        QVERIFY(widget->raw_button->isHidden() && widget->processed_button->isHidden() &&
                widget->products_button->isHidden());
    }

    void validation_data() {
        QTest::addColumn<QString>("class_name");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("criticals");
        QTest::addColumn<QStringList>("warnings");
        // A fragment without braces that the rows put into their object. It passes the path and
        // level checks, so what a row reports comes from the checks of its own class.
        const QString ok_path =
            QStringLiteral(R"("data_path": "<tmp>/data", "status": "Raw", "data_comment": "")");
        const QStringList none;
        // Both findings are critical, the path first and the level second; the test compares whole
        // lists, so this order counts.
        QTest::newRow("base: empty path, no level")
            << "BaseDataWidget"
            << R"({"type": "CTD", "instrument": "Test CTD", "status": "", "data_comment": ""})"
            << QStringList{"You must specify the Test CTD's data path.",
                           "The Test CTD data is not  designated as Raw, Processed or Products."}
            << none;
        QTest::newRow("base: missing directory")
            << "BaseDataWidget"
            << R"({"type": "CTD", "instrument": "Test CTD", "data_path": "<tmp>/gone", "status": "Raw", "data_comment": ""})"
            << QStringList{"\"<tmp>/gone\" for Test CTD's data path is not valid."} << none;
        // The word "skip" stands in for a path and is accepted although no such directory exists.
        QTest::newRow("base: skip passes")
            << "BaseDataWidget"
            << R"({"type": "CTD", "instrument": "Test CTD", "data_path": "skip", "status": "Raw", "data_comment": ""})"
            << none << none;
        // No model is stored, so it is "Unknown", and that counts as not given. The empty
        // observation rate and drift rate bring no message, and all three findings are warnings,
        // not criticals.
        QTest::newRow("gravity: ties and model missing")
            << "GRAVWidget"
            << R"({"type": "Gravity", "instrument": "Test Gravimeter", )" + ok_path + "}" << none
            << QStringList{"You should specify the Test Gravimeter departure tie.",
                           "You should specify the Test Gravimeter arrival tie.",
                           "You should specify the Test Gravimeter correction model"};
        // "Other" is a real choice and satisfies the check, unlike "Unknown".
        QTest::newRow("gravity: complete")
            << "GRAVWidget"
            << R"({"type": "Gravity", "instrument": "Test Gravimeter", "correction_model": "Other", "departure ties": "1", "arrival ties": "2", )" +
                   ok_path + "}"
            << none << none;
        QTest::newRow("magnetics: unknown model")
            << "MAGWidget"
            << R"({"type": "Magnetics", "instrument": "Test Magnetometer", )" + ok_path + "}" << none
            << QStringList{"You should specify the Test Magnetometer correction model"};
        QTest::newRow("navigation: unknown datum")
            << "NAVWidget"
            << R"({"type": "Navigation", "instrument": "Test Nav", )" + ok_path + "}" << none
            << QStringList{"You should specify the Test Nav navigation datum"};
        QTest::newRow("bathymetry: unknown datum")
            << "BATHWidget"
            << R"({"type": "Singlebeam Bathymetry", "instrument": "Test Sounder", )" + ok_path + "}" << none
            << QStringList{"You should specify the Test Sounder vertical datum"};
        // Both paths point nowhere, yet with a state that says there is no calibration data
        // neither is checked.
        QTest::newRow("sonar: state without calibration data, bad paths not examined")
            << "WCSDWidget"
            << R"({"type": "Water Column Sonar", "instrument": "Test EK", "calibration_state": "Calibrated w/o calibration data", "cal_report_path": "<tmp>/gone.pdf", "cal_file_path": "<tmp>/gone", )" +
                   ok_path + "}"
            << none << none;
        // "skip" is accepted for the calibration files as it is for the data path. A report that
        // is merely missing is a warning, while a wrong one, as in the next row, is critical.
        QTest::newRow("sonar: calibrated, report empty, data skipped")
            << "WCSDWidget"
            << R"({"type": "Water Column Sonar", "instrument": "Test EK", "calibration_state": "Calibrated w/ calibration data", "cal_file_path": "skip", )" +
                   ok_path + "}"
            << none
            << QStringList{
                   "You should specify the Calibration report. Use the calibration information template if "
                   "there is no calibration report document."};
        // What matters is "w/ calibration data", not whether the instrument was calibrated. The
        // report is checked as a file and the calibration data as a directory, each with its own
        // message.
        QTest::newRow("sonar: uncalibrated with data, both paths wrong")
            << "WCSDWidget"
            << R"({"type": "Water Column Sonar", "instrument": "Test EK", "calibration_state": "Uncalibrated w/ calibration data", "cal_report_path": "<tmp>/gone.pdf", "cal_file_path": "<tmp>/gone", )" +
                   ok_path + "}"
            << QStringList{"\"<tmp>/gone.pdf\" is not a valid file.",
                           "\"<tmp>/gone\" for calibration data path is not valid."}
            << none;
        // The empty status would be critical for the other classes; here the level is fixed to
        // Raw, so there is nothing to choose.
        QTest::newRow("ancillary: never a level message")
            << "AncillaryWidget"
            << R"({"type": "Ancillary Data", "instrument": "Test Photos", "data_path": "skip", "status": "", "data_comment": ""})"
            << none << none;
    }

    void validation() {
        QFETCH(QString, class_name);
        QFETCH(QString, input);
        QFETCH(QStringList, criticals);
        QFETCH(QStringList, warnings);
        // The mark is replaced in the JSON text before parsing. That works because QTemporaryDir
        // gives its path with forward slashes, which need no escape in JSON.
        const ordered_json record = parse_json(expand(input));
        auto widget =
            make(class_name, json_string(record, "type"), json_string(record, "instrument"), record);
        QStringList found_criticals;
        QStringList found_warnings;
        widget->validate(found_criticals, found_warnings);
        // QFETCH makes a local copy, so changing the texts in place does not touch the stored row.
        for (QString& text : criticals)
            text = expand(text);
        QCOMPARE(found_criticals, criticals);
        QCOMPARE(found_warnings, warnings);
    }

    void level_highlight_comes_and_goes() {
        auto widget = make(QStringLiteral("MAGWidget"), QStringLiteral("Magnetics"),
                           QStringLiteral("Test Magnetometer"));
        // Settles the path check, so that the missing level is the only critical finding and the
        // list can be empty once a level is chosen.
        widget->data_path->setText(QStringLiteral("skip"));
        QStringList criticals;
        QStringList warnings;
        widget->validate(criticals, warnings);
        for (QRadioButton* button : {widget->raw_button, widget->processed_button, widget->products_button})
            QCOMPARE(button->styleSheet(), radio_red);
        // Takes the last MyComboBox among the widget's children, marked yellow because its finding
        // is only a warning. A combo box added behind it would make this line look at a different
        // one.
        QCOMPARE(
            widget->findChildren<MyComboBox*>().last()->styleSheet(),
            QStringLiteral("QComboBox { border-width: 3px; border-style: solid; border-color: yellow; }"));
        widget->processed_button->setChecked(true);
        // Emptied so that the check below speaks for the second call alone. The warnings may pile
        // up, as nothing reads them.
        criticals.clear();
        widget->validate(criticals, warnings);
        QVERIFY(criticals.isEmpty());
        // The mark belongs to the group: choosing one level must clear all three buttons, not just
        // the one that was clicked.
        for (QRadioButton* button : {widget->raw_button, widget->processed_button, widget->products_button})
            QCOMPARE(button->styleSheet(), QString());
    }

    void choosers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("title");
        QTest::addColumn<int>("kind");
        // The default directory after the choice, which is the parent of what was chosen:
        // "/cruise/raw/gravity" leaves "/cruise/raw". An empty text means it must stay as it was.
        QTest::addColumn<QString>("directory_after");
        QTest::newRow("data directory")
            << "data_select"
            << "/cruise/raw/gravity"
            << "Select Instrument Files Directory" << int(ChooserSpec::Directory) << "/cruise/raw";
        QTest::newRow("data directory cancelled")
            << "data_select"
            << ""
            << "Select Instrument Files Directory" << int(ChooserSpec::Directory) << ""; // unchanged
        QTest::newRow("calibration report")
            << "report_select"
            << "/cal/report.pdf"
            << "Select Calibration Report Path" << int(ChooserSpec::OpenFile) << "/cal";
        // The parent of a directory directly below the root is "/", not an empty text.
        QTest::newRow("calibration files")
            << "calibration_select"
            << "/top"
            << "Select Calibration Data/Support Files Directory" << int(ChooserSpec::Directory) << "/";
    }

    void choosers() {
        QFETCH(QString, button);
        QFETCH(QString, chosen);
        QFETCH(QString, title);
        QFETCH(int, kind);
        QFETCH(QString, directory_after);
        auto owned = make(QStringLiteral("WCSDWidget"), QStringLiteral("Water Column Sonar"),
                          QStringLiteral("Test EK"));
        // The cast is unchecked and relies on the factory giving a WCSDWidget for this name, which
        // records() verifies.
        auto* widget = static_cast<WCSDWidget*>(owned.get());
        // Pairs each button with the field it fills, in the same order as the names in the list
        // below.
        const struct {
            QPushButton* button;
            QLineEdit* field;
        } targets[] = {{widget->data_select, widget->data_path},
                       {widget->report_select, widget->calibration_report_path},
                       {widget->calibration_select, widget->calibration_path}};
        // An unknown name would give -1 and index outside the array, so every button name in
        // choosers_data() has to appear here.
        const int which = QStringList{"data_select", "report_select", "calibration_select"}.indexOf(button);
        targets[which].field->setText(QStringLiteral("/earlier"));
        // The field's path is gone: the chooser opens in the main window's default directory.
        main->default_directory = temp.path();
        // The answer has to be set before the click, because the chooser opens and is answered
        // while the click is handled; afterwards the recorder already holds its title, kind and
        // starting place.
        DialogRecorder recorder;
        recorder.choose(chosen);
        QTest::mouseClick(targets[which].button, Qt::LeftButton);
        QCOMPARE(recorder.choosers().size(), 1);
        QCOMPARE(recorder.choosers().first().title, title);
        QCOMPARE(int(recorder.choosers().first().kind), kind);
        QCOMPARE(recorder.choosers().first().start, temp.path());
        // A cancelled chooser leaves the field as it was.
        QCOMPARE(targets[which].field->text(), chosen.isEmpty() ? QStringLiteral("/earlier") : chosen);
        // An earlier row may have moved the default directory, which is why it is set again before
        // each click.
        QCOMPARE(main->default_directory, directory_after.isEmpty() ? temp.path() : directory_after);
    }

    void copy_template() {
        auto owned = make(QStringLiteral("WCSDWidget"), QStringLiteral("Water Column Sonar"),
                          QStringLiteral("Test EK"));
        auto* widget = static_cast<WCSDWidget*>(owned.get());
        const QString template_path =
            sandbox->path(QStringLiteral("help"), QStringLiteral("sonar_calibration_information.xlsx"));
        // The result is ignored: all that matters is that no template exists when the button is
        // clicked.
        QFile::remove(template_path);

        // Missing template: a message, and no chooser.
        {
            // The block ends this recorder before the next one is created further down.
            DialogRecorder recorder;
            QTest::mouseClick(widget->template_button, Qt::LeftButton);
            QCOMPARE(recorder.choosers().size(), 0);
            QCOMPARE(recorder.boxes().size(), 1);
            QCOMPARE(recorder.boxes().first().icon, QMessageBox::Critical);
            QCOMPARE(recorder.boxes().first().title, QStringLiteral("Calibration Template Missing"));
            QVERIFY(
                recorder.boxes().first().text.contains(QLatin1String("sonar_calibration_information.xlsx")));
        }

        QFile source(template_path);
        QVERIFY(source.open(QIODevice::WriteOnly));
        source.write("template bytes");
        source.close();
        const QString target = temp.filePath(QStringLiteral("copy.xlsx"));
        QFile existing(target);
        // The target already exists and is longer than the template, so a copy that refused to
        // overwrite, or left the old tail in place, would fail the comparison of the bytes.
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("an older, longer file that is replaced");
        existing.close();

        DialogRecorder recorder;
        recorder.choose(target);
        widget->copy_template();
        QCOMPARE(recorder.choosers().size(), 1);
        QCOMPARE(recorder.choosers().first().kind, ChooserSpec::SaveFile);
        QCOMPARE(recorder.choosers().first().title, QStringLiteral("Save Calibration Information Template"));
        // The chooser is offered the bare file name as its starting place, without a directory.
        QCOMPARE(recorder.choosers().first().start, QStringLiteral("sonar_calibration_information.xlsx"));
        QVERIFY(recorder.boxes().isEmpty());
        QFile copied(target);
        QVERIFY(copied.open(QIODevice::ReadOnly));
        QCOMPARE(copied.readAll(), QByteArray("template bytes"));
        copied.close();

        // Cancelled: nothing happens.
        recorder.clear();
        // An empty choice is how the recorder plays a cancelled dialog. No message may follow,
        // since cancelling is not an error.
        recorder.choose(QString());
        widget->copy_template();
        QVERIFY(recorder.boxes().isEmpty());

        // A place that cannot be written: a message, no crash.
        recorder.clear();
        // The temporary directory exists but no/such/dir does not, and the copy does not create
        // it. The chosen path has to appear in the message.
        recorder.choose(temp.filePath(QStringLiteral("no/such/dir/copy.xlsx")));
        widget->copy_template();
        QCOMPARE(recorder.boxes().size(), 1);
        QCOMPARE(recorder.boxes().first().title, QStringLiteral("Calibration Template Not Saved"));
        QVERIFY(recorder.boxes().first().text.contains(QLatin1String("no/such/dir/copy.xlsx")));
    }

    void raw_tool_tip_follows_the_instrument() {
        auto widget = make(QStringLiteral("WCSDWidget"), QStringLiteral("Water Column Sonar"),
                           QStringLiteral("Test EK"));
        // Building the widget already chose an instrument and may have asked for a tool tip, so
        // counting starts from here.
        main->tooltip_requests.clear();
        // After make() the list stands at index 1, and setting the same index again would signal
        // no change. Going to the prompt and back gives two real changes, hence two requests.
        widget->instrument->setCurrentIndex(0);
        widget->instrument->setCurrentIndex(1);
        QCOMPARE(main->tooltip_requests.size(), 2);
        QCOMPARE(
            widget->raw_button->toolTip(),
            QStringLiteral("For raw Test EK\nonly files with extension(s)\n\"raw,idx\"\nwill be copied"));
        // Without an instrument the general text returns, so the extensions of the last instrument
        // do not linger.
        widget->instrument->setCurrentIndex(0);
        QCOMPARE(widget->raw_button->toolTip(),
                 QStringLiteral("Raw files generated by\nthe source instrument"));

        auto ancillary = make(QStringLiteral("AncillaryWidget"), QStringLiteral("Ancillary Data"),
                              QStringLiteral("Test Photos"));
        main->tooltip_requests.clear();
        ancillary->instrument->setCurrentIndex(0);
        // Its level buttons are hidden, and a change of instrument asks the main window for no
        // tool tip.
        QVERIFY(main->tooltip_requests.isEmpty());
    }

    void comment_section_opens_and_the_table_refits() {
        DetailsTable table;
        table.resize(900, 600);
        auto owned =
            make(QStringLiteral("BaseDataWidget"), QStringLiteral("CTD"), QStringLiteral("Test CTD"));
        // The unique_ptr gives up the widget so that it is not deleted a second time once it sits
        // in the table. Between this line and add_last() nothing owns it.
        BaseDataWidget* widget = owned.release();
        table.add_last(widget);
        table.show();
        QCOMPARE(widget->comment_section->height(), 30);
        // The closed height is measured rather than fixed, so only the growth is tested: the
        // section goes from 30 to 140, and the row must grow by the same 110.
        const int closed = table.rowHeight(0);

        QTest::mouseClick(widget->comment_heading, Qt::LeftButton);
        QCOMPARE(widget->comment_section->height(), 140);
        QCOMPARE(table.rowHeight(0), closed + 110);

        QTest::mouseClick(widget->comment_heading, Qt::LeftButton);
        QCOMPARE(widget->comment_section->height(), 30);
        // Closing has to give the space back; a row that only ever grew would pass the first half
        // of this test.
        QCOMPARE(table.rowHeight(0), closed);
    }

    void factory_knows_every_class() {
        // Each listed name must lead to exactly its own class, so a name that fell through to the
        // base class would be caught here.
        for (const QString& class_name : dataset_widget_classes()) {
            std::unique_ptr<BaseDataWidget> widget(
                create_dataset_widget(class_name, created, QIcon(), main.get()));
            QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), class_name);
            QCOMPARE(widget->release_date->date(), created.date());
        }
        // A class added to the list has to be counted here, and deserves a row in records_data()
        // as well.
        QCOMPARE(dataset_widget_classes().size(), 7);
        // "CTDWidget" is not in the list. The factory answers with the plain base widget instead
        // of a null pointer, so a data type without a class of its own can still be edited.
        std::unique_ptr<BaseDataWidget> other(
            create_dataset_widget(QStringLiteral("CTDWidget"), created, QIcon(), main.get()));
        QCOMPARE(QString::fromLatin1(other->metaObject()->className()), QStringLiteral("BaseDataWidget"));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(TestDatasetWidgets)
#include "test_dataset_widgets.moc"
