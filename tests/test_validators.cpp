// The field checks: their messages, the lists they go to, and the borders they leave on the fields.

#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/people_org_widget.h"
#include "gui/validators.h"

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The tests compare whole style sheet strings, so spacing, property order and semicolons here have
// to match what the validators set. For example, border("QComboBox", "red") gives "QComboBox {
// border-width: 3px; border-style: solid; border-color: red; }".
QString border(const char* widget_class, const char* colour) {
    return QStringLiteral("%1 { border-width: 3px; border-style: solid; border-color: %2; }")
        .arg(QLatin1String(widget_class), QLatin1String(colour));
}

// Stands for a mark left by a previous check. The text equals border("QLineEdit", "red"), so in
// validate_path the message list is what separates a rejected path from a field that was passed
// over.
const QString earlier_mark =
    QStringLiteral("QLineEdit { border-width: 3px; border-style: solid; border-color: red; }");

} // namespace

// Qt Test runs initTestCase first, then the other private slots. A slot with a matching _data slot
// runs once for each row of that table. The slots carry the same names as the free functions they
// exercise and hide them inside the class, which is why the calls need the leading "::".
class TestValidators : public QObject {
    Q_OBJECT

    QTemporaryDir temp;
    // Filled in by initTestCase. The row tables hold tokens such as <dir> instead, and the test
    // bodies turn them into these paths through expand.
    QString existing_dir;
    QString existing_file;
    // A path inside the temporary directory at which nothing is created; the "no such" rows depend
    // on it staying absent.
    QString missing;

    // Puts the real paths into a case's texts: <dir>, <file> and <missing>.
    QString expand(QString text) const {
        // The parameter is a copy, so the in-place replacements leave the caller's text alone.
        // Text without a token, such as "skip" or an empty string, comes back unchanged.
        return text.replace(QLatin1String("<dir>"), existing_dir)
            .replace(QLatin1String("<file>"), existing_file)
            .replace(QLatin1String("<missing>"), missing);
    }
    // Expected message lists go through the same substitution as the field text, so both sides of
    // a comparison name the same path. An empty list stays empty.
    QStringList expand(const QStringList& texts) const {
        QStringList result;
        for (const QString& text : texts)
            result.append(expand(text));
        return result;
    }

private Q_SLOTS:
    void initTestCase() {
        // A failed check in initTestCase makes Qt Test skip the remaining test functions, so none
        // of them runs with unset paths.
        QVERIFY(temp.isValid());
        existing_dir = temp.filePath(QStringLiteral("data"));
        QVERIFY(QDir().mkpath(existing_dir));
        existing_file = temp.filePath(QStringLiteral("sheet.xlsx"));
        // Opening for writing creates the file, and the destructor closes it. It stays empty,
        // because the rows need something that exists at the path, not a readable sheet.
        QFile file(existing_file);
        QVERIFY(file.open(QIODevice::WriteOnly));
        missing = temp.filePath(QStringLiteral("nowhere"));
    }

    void validate_line_data() {
        // The values streamed into each row must follow the order and types of these columns, and
        // QFETCH in validate_line looks them up by the same names.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("skip_empty");
        QTest::addColumn<QStringList>("criticals");
        QTest::addColumn<QStringList>("warnings");
        QTest::addColumn<QString>("style");
        const QString red = border("QLineEdit", "red");
        const QString yellow = border("QLineEdit", "yellow");
        const QStringList none;
        // The word "skip" is accepted in place of a path even when the field is critical, and the
        // field ends up with no style.
        QTest::newRow("skip on a critical directory")
            << "skip" << true << "dir" << false << none << none << "";
        QTest::newRow("empty, critical") << "" << true << "dir" << false
                                         << QStringList{"You must specify the X data path."} << none << red;
        // An empty path kind means no lookup on disk. With critical off, the wording changes from
        // "must" to "should", the message moves to the warnings list and the border turns yellow.
        QTest::newRow("empty, warning") << "" << false << "" << false << none
                                        << QStringList{"You should specify the X data path."} << yellow;
        QTest::newRow("empty with skip_empty") << "" << true << "dir" << true << none << none << "";
        QTest::newRow("no such directory, critical")
            << "<missing>" << true << "dir" << false
            << QStringList{"\"<missing>\" for X data path is not valid."} << none << red;
        // For directories the critical flag changes neither the list nor the colour once there is
        // text in the field. skip_empty is on here and makes no difference, since the field is not
        // empty.
        QTest::newRow("no such directory, not critical: still red")
            << "<missing>" << false << "dir" << true
            << QStringList{"\"<missing>\" for X data path is not valid."} << none << red;
        // Existence alone is not enough for the "dir" kind: this path is present but is a file.
        QTest::newRow("a file is no directory")
            << "<file>" << true << "dir" << false << QStringList{"\"<file>\" for X data path is not valid."}
            << none << red;
        // For files the flag affects the colour but not the list. The message also leaves out the
        // field's name, unlike the directory message.
        QTest::newRow("no such file, not critical: critical list, yellow")
            << "<missing>" << false << "file" << false << QStringList{"\"<missing>\" is not a valid file."}
            << none << yellow;
        QTest::newRow("no such file, critical")
            << "<missing>" << true << "file" << false << QStringList{"\"<missing>\" is not a valid file."}
            << none << red;
        QTest::newRow("existing directory") << "<dir>" << true << "dir" << false << none << none << "";
        QTest::newRow("existing file") << "<file>" << false << "file" << false << none << none << "";
        QTest::newRow("any text without a path kind") << "text" << true << "" << false << none << none << "";
    }

    void validate_line() {
        QFETCH(QString, text);
        QFETCH(bool, critical);
        QFETCH(QString, path);
        QFETCH(bool, skip_empty);
        QFETCH(QStringList, criticals);
        QFETCH(QStringList, warnings);
        QFETCH(QString, style);
        QLineEdit field(expand(text));
        // Starting from a non-empty style makes the rows that expect "" show that the validator
        // cleared it, not that it was never set.
        field.setStyleSheet(QStringLiteral("QLineEdit { color: blue; }"));
        // The entry already in the list shows that the validator appends. For the missing
        // directory row the result must be "earlier" followed by the message about that path.
        QStringList found_criticals{QStringLiteral("earlier")};
        QStringList found_warnings;
        ::validate_line(&field, QStringLiteral("X data path"), found_criticals, found_warnings, critical,
                        path, skip_empty);
        QCOMPARE(found_criticals, QStringList{QStringLiteral("earlier")} + expand(criticals));
        QCOMPARE(found_warnings, expand(warnings));
        QCOMPARE(field.styleSheet(), style);
    }

    void validate_path_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("criticals");
        QTest::addColumn<QString>("style");
        const QString red = border("QLineEdit", "red");
        // Here an empty field or "skip" leaves the style untouched, whereas validate_line clears
        // it for "skip" and for an empty field with skip_empty.
        QTest::newRow("emptied field keeps an earlier mark") << ""
                                                             << "dir" << QStringList() << earlier_mark;
        QTest::newRow("skip keeps an earlier mark") << "skip"
                                                    << "dir" << QStringList() << earlier_mark;
        // The test passes the name "calibration data" and the message reads "calibration data
        // path", so validate_path supplies the word "path" itself. validate_line is given a name
        // that already contains it.
        QTest::newRow("no such directory")
            << "<missing>"
            << "dir" << QStringList{"\"<missing>\" for calibration data path is not valid."} << red;
        QTest::newRow("no such file") << "<missing>"
                                      << "file" << QStringList{"\"<missing>\" is not a valid file."} << red;
        QTest::newRow("existing directory clears") << "<dir>"
                                                   << "dir" << QStringList() << "";
        QTest::newRow("existing file clears") << "<file>"
                                              << "file" << QStringList() << "";
    }

    void validate_path() {
        QFETCH(QString, text);
        QFETCH(QString, path);
        QFETCH(QStringList, criticals);
        QFETCH(QString, style);
        QLineEdit field(expand(text));
        field.setStyleSheet(earlier_mark);
        QStringList found;
        ::validate_path(&field, QStringLiteral("calibration data"), found, path);
        QCOMPARE(found, expand(criticals));
        QCOMPARE(field.styleSheet(), style);
    }

    void validate_combobox_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("critical");
        QTest::addColumn<QString>("message_text");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("style");
        // Index 0 is the "Select Ship Name" entry, which counts as no choice. With message_text
        // empty, the message is expected to speak of "the ship name".
        QTest::newRow("placeholder, critical")
            << 0 << true << "" << QStringList{"You must specify the ship name"} << border("QComboBox", "red");
        QTest::newRow("placeholder, warning")
            << 0 << false << "" << QStringList{"You should specify the ship name"}
            << border("QComboBox", "yellow");
        // A non-empty message_text takes the place of the default phrase after "the", with its
        // capitals kept.
        QTest::newRow("own phrase") << 0 << false << "EM 302 vertical datum"
                                    << QStringList{"You should specify the EM 302 vertical datum"}
                                    << border("QComboBox", "yellow");
        QTest::newRow("chosen") << 1 << true << "" << QStringList() << "";
    }

    void validate_combobox() {
        QFETCH(int, index);
        QFETCH(bool, critical);
        QFETCH(QString, message_text);
        QFETCH(QStringList, messages);
        QFETCH(QString, style);
        MyComboBox box;
        box.addItems({QStringLiteral("Select Ship Name"), QStringLiteral("Tessarine")});
        // The items have to be added first, as index 1 does not exist in an empty box.
        box.setCurrentIndex(index);
        box.setStyleSheet(QStringLiteral("QComboBox { color: blue; }"));
        QStringList found;
        ::validate_combobox(&box, QStringLiteral("Select Ship Name"), found, critical, message_text);
        QCOMPARE(found, messages);
        QCOMPARE(box.styleSheet(), style);
    }

    void validate_people_org() {
        PeopleOrgWidget widget(QIcon(), QStringLiteral("Scientist"), QStringLiteral("Select Scientist"));
        QStringList found;
        ::validate_people_org(&widget, QStringLiteral("scientist"), found, true);
        QCOMPARE(found, QStringList{QStringLiteral("You must specify at least one scientist.")});
        QCOMPARE(widget.people_orgs->styleSheet(), border("QListWidget", "red"));
        ::validate_people_org(&widget, QStringLiteral("funding organization"), found);
        // The list still holds the message from the first call, so the new one is read from the
        // end. Leaving out the last argument gives the "should" wording and the yellow border.
        QCOMPARE(found.last(), QStringLiteral("You should specify at least one funding organization."));
        QCOMPARE(widget.people_orgs->styleSheet(), border("QListWidget", "yellow"));

        // A named person clears the mark.
        widget.person_org->addItem(QStringLiteral("Ada Quill"));
        // Nothing is put into people_orgs directly; choosing the name in person_org is enough for
        // the next call to pass. Index 1 is the added name as long as the widget starts with one
        // entry there.
        widget.person_org->setCurrentIndex(1);
        // Without this the two earlier messages would make the isEmpty check fail.
        found.clear();
        ::validate_people_org(&widget, QStringLiteral("scientist"), found, true);
        QVERIFY(found.isEmpty());
        QCOMPARE(widget.people_orgs->styleSheet(), QString());
    }

    void check_date_data() {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<bool>("start_marked");
        QTest::addColumn<bool>("end_marked");
        // Must stay equal to the date in check_date, which is the one handed to the function under
        // test.
        const QDate today(2024, 6, 15);
        const QDateTime day(QDate(2024, 6, 1), QTime(0, 0));
        const QDateTime late_today(today, QTime(23, 59));
        QTest::newRow("ordered, in the past") << day << day.addDays(3) << QStringList() << false << false;
        // Equal dates count as a failure, and the ordering message marks both editors.
        QTest::newRow("same date and time")
            << day << day << QStringList{"Arrival time is before or equal to Departure time."} << true
            << true;
        // The editors show dates: the hours they carry from when they were set do not count.
        QTest::newRow("same date, arrival at a later hour")
            << day << day.addSecs(3600) << QStringList{"Arrival time is before or equal to Departure time."}
            << true << true;
        QTest::newRow("arrival today, at an hour still to come")
            << day << late_today << QStringList() << false << false;
        // June 16 at 23:59 less 23 hours is June 16 at 00:59, only an hour past late_today but on
        // the next date. Only the arrival is marked, since the order of the two is fine.
        QTest::newRow("arrival after today") << day << late_today.addDays(1).addSecs(-23 * 3600)
                                             << QStringList{"Arrival time is after today."} << false << true;
        // Departure falls on June 20 and arrival on June 17, so all three complaints apply. The
        // list is compared in order: arrival, departure, then the ordering message.
        QTest::newRow("both after today, reversed")
            << late_today.addDays(5) << late_today.addDays(2)
            << QStringList{"Arrival time is after today.", "Departure time is after today.",
                           "Arrival time is before or equal to Departure time."}
            << true << true;
    }

    void check_date() {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QStringList, messages);
        QFETCH(bool, start_marked);
        QFETCH(bool, end_marked);
        const QDate today(2024, 6, 15);
        const QString earlier = QStringLiteral("QDateTimeEdit { color: blue; }");
        const QString red = border("QDateTimeEdit", "red");
        MyDateEdit departure;
        MyDateEdit arrival;
        departure.setDateTime(start);
        arrival.setDateTime(end);
        departure.setStyleSheet(earlier);
        arrival.setStyleSheet(earlier);
        QStringList found;
        ::check_date(&departure, &arrival, today, QStringLiteral("Departure"), QStringLiteral("Arrival"),
                     found);
        QCOMPARE(found, messages);
        // A passing call clears both; a failing one leaves the editor it did not complain about as it was.
        const QString unmarked = messages.isEmpty() ? QString() : earlier;
        // In the "arrival after today" row, for example, the departure keeps its blue style while
        // the arrival turns red.
        QCOMPARE(departure.styleSheet(), start_marked ? red : unmarked);
        QCOMPARE(arrival.styleSheet(), end_marked ? red : unmarked);
    }

    void validate_cruise_id_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("messages");
        QTest::addColumn<QString>("returned");
        const QString underscore = QStringLiteral("Cruise ID \"%1\" contains an underscore. Underscore(s) "
                                                  "are not allowed in cruise IDs. Please replace "
                                                  "underscore(s) with another character.");
        const QString space =
            QStringLiteral("Cruise ID \"%1\" contains a space. Space(s) are not allowed in cruise "
                           "IDs. Please remove spaces or replace with \"-\".");
        // A null QString stands for "nothing returned"; check for it with isNull, as an empty
        // string that is not null would mean a returned message.
        QTest::newRow("acceptable") << "TE1204" << 0 << QString();
        QTest::newRow("underscore") << "TE_1204" << 1 << underscore.arg(QStringLiteral("TE_1204"));
        QTest::newRow("space") << "TE 1204" << 1 << space.arg(QStringLiteral("TE 1204"));
        // Both messages are added to the list, the underscore one first, and the returned text is
        // the later one.
        QTest::newRow("both: the space message is returned")
            << "TE_12 04" << 2 << space.arg(QStringLiteral("TE_12 04"));
    }

    void validate_cruise_id() {
        QFETCH(QString, id);
        QFETCH(int, messages);
        QFETCH(QString, returned);
        QLineEdit field(id);
        field.setStyleSheet(earlier_mark);
        QStringList found;
        const std::optional<QString> result = ::validate_cruise_id(&field, &found);
        QCOMPARE(found.size(), messages);
        QCOMPARE(result.has_value(), !returned.isNull());
        // A failed QCOMPARE leaves the function, so this point is reached only with the row's
        // message count confirmed. The rows that return a text have at least one message, which
        // last() needs.
        if (result) {
            QCOMPARE(*result, returned);
            QCOMPARE(found.last(), returned);
        }
        QCOMPARE(field.styleSheet(), returned.isNull() ? QString() : border("QLineEdit", "red"));
        // Without a list the result is the same.
        QCOMPARE(::validate_cruise_id(&field).has_value(), result.has_value());
    }
};

// The widgets need the application object that this main function creates. The .moc include below
// is required because a Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestValidators)
#include "test_validators.moc"
