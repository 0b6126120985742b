// The packing plan: grouping with the reference data, the names of directories and bags, refusals, and the
// several-raw-datasets question.

#include "engine/packing_plan.h"
#include "support/packing_fixture.h"
#include "support/resource_sandbox.h"
#include "support/verify_throws.h"

#include <QTest>

namespace {

using Rows = QList<QStringList>; // type, instrument, status

// Each row must hold three strings, read by index as type, instrument and status. The data path is
// built from the instrument name, so "Retired Sonar" gets "/src/Retired Sonar", which is the path
// the refusal test looks for in the error text.
ordered_json records(const Rows& rows) {
    ordered_json list = ordered_json::array();
    for (const QStringList& row : rows)
        list.push_back(dataset_record(row[0], row[1], QStringLiteral("/src/") + row[1], row[2]));
    return list;
}

const QString wcs = QStringLiteral("Water Column Sonar");
const QString anc = QStringLiteral("Ancillary Data");

} // namespace

// The instruments are set once and read by all tests. A test builds record rows, lets plan_for
// group them and complete them from the instrument data, then has get_dir_names write dir_name and
// bag_name into that same plan. Only the raw question works on the bare records, without a plan.
class TestPackingPlan : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void completed_record();
    void names_data();
    void names();
    void unknown_instrument();
    void shared_directory_refused();
    void raw_question_data();
    void raw_question();

private:
    ResourceSandbox sandbox_;
};

void TestPackingPlan::initTestCase() {
    QVERIFY(sandbox_.ok());
    // The columns are instrument, data type, short name, type name, flatten flag, extensions and
    // UUID. Sonar A and Sonar A2 share SA under one type, which sets up the directory clash. The
    // two ancillary probes have a short name equal to their type name, and MAG_X begins with its
    // type name MAG while G1_A does not begin with GRV; the bag names depend on these differences.
    set_instruments({
        {QStringLiteral("Sonar A"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"), QStringLiteral("Y"),
         QStringLiteral("raw"), QStringLiteral("a0000000-0000-4000-8000-000000000001")},
        {QStringLiteral("Sonar B"), wcs, QStringLiteral("SB"), QStringLiteral("WCS"), QStringLiteral("N"),
         QVariant(), QStringLiteral("a0000000-0000-4000-8000-000000000002")},
        {QStringLiteral("Sonar A2"), wcs, QStringLiteral("SA"), QStringLiteral("WCS"), QStringLiteral("N"),
         QVariant(), QVariant()},
        {QStringLiteral("CTD Probe"), anc, QStringLiteral("ANC"), QStringLiteral("ANC"), QStringLiteral("N"),
         QVariant(), QStringLiteral("None")},
        {QStringLiteral("XBT Probe"), anc, QStringLiteral("ANC"), QStringLiteral("ANC"), QStringLiteral("N"),
         QVariant(), QStringLiteral("None")},
        {QStringLiteral("Mag X"), QStringLiteral("Magnetics"), QStringLiteral("MAG_X"), QStringLiteral("MAG"),
         QStringLiteral("N"), QString(), QVariant()},
        {QStringLiteral("Grav One"), QStringLiteral("Gravity"), QStringLiteral("G1_A"), QStringLiteral("GRV"),
         QStringLiteral("yes"), QVariant(), QVariant()},
    });
}

void TestPackingPlan::completed_record() {
    ordered_json list = records({{wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                                 {anc, QStringLiteral("CTD Probe"), QStringLiteral("Raw")},
                                 {wcs, QStringLiteral("Sonar A"), QStringLiteral("Processed")}});
    list.insert(list.begin() + 1, nullptr); // a row without a dataset
    // Grouping joins rows that are not neighbours: the list is now Sonar A, null, CTD Probe, Sonar
    // A. The null row is dropped, the first and last rows share the group WCS_SA, and the groups
    // stand in the order of their first rows.
    PackingPlan plan = plan_for(list);
    QCOMPARE(plan.size(), std::size_t(2));
    QCOMPARE(plan[0].key, QStringLiteral("WCS_SA"));
    QCOMPARE(plan[0].datasets.size(), std::size_t(2));
    QCOMPARE(plan[1].key, QStringLiteral("ANC_ANC"));
    // The plan is changed in place. This has to come before the dump below, whose last two fields,
    // dir_name and bag_name, are what this call adds.
    get_dir_names(plan, QStringLiteral("HX2101_L2"));
    QCOMPARE(QString::fromStdString(dump_json(plan[0].datasets[0])),
             QStringLiteral(
                 "{\"type\": \"Water Column Sonar\", \"instrument\": \"Sonar A\", \"short_name\": \"SA\", "
                 "\"release_date\": \"2022-06-01\", \"data_path\": \"/src/Sonar A\", \"status\": \"Raw\", "
                 "\"data_comment\": \"\", \"uuid\": \"a0000000-0000-4000-8000-000000000001\", "
                 "\"additional_data\": [], \"type_name\": \"WCS\", \"flatten\": true, "
                 "\"extensions\": \"raw\", \"dir_name\": \"SA\", \"bag_name\": \"HX2101_L2_WCS_SA\"}"));
    // FLATTEN other than "Y" is false; a null extension text and UUID stay null, "None" stays as stored.
    QVERIFY(plan[1].datasets[0]["flatten"] == ordered_json(false));
    QVERIFY(plan[1].datasets[0]["extensions"] == ordered_json(nullptr));
    QVERIFY(plan[1].datasets[0]["uuid"] == ordered_json("None"));
}

// The names follow a pattern: the directory is the short name, plus "_processed" or "_products"
// for those statuses, plus "-1", "-2" for repeats; the bag is the cruise, the type name and the
// short name. The rows below fix this pattern and its exceptions.
void TestPackingPlan::names_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QStringList>("names"); // "dir_name bag_name" per dataset, in plan order
    const QString raw = QStringLiteral("Raw"), processed = QStringLiteral("Processed"),
                  products = QStringLiteral("Products");
    const QString sa = QStringLiteral("Sonar A"), sb = QStringLiteral("Sonar B"),
                  ctd = QStringLiteral("CTD Probe"), xbt = QStringLiteral("XBT Probe");
    QTest::newRow("worked example") << Rows{{wcs, sa, raw}, {wcs, sa, processed}, {wcs, sb, raw}}
                                    << QStringList{"SA HX2101_L2_WCS_SA", "SA_processed HX2101_L2_WCS_SA",
                                                   "SB HX2101_L2_WCS_SB"};
    // Type name and short name are both ANC, and the bag name carries the piece once:
    // HX2101_L2_ANC, not HX2101_L2_ANC_ANC.
    QTest::newRow("lone dataset, equal pieces") << Rows{{anc, ctd, raw}} << QStringList{"ANC HX2101_L2_ANC"};
    // With two instruments behind the same short name, ANC would no longer tell them apart. The
    // instrument name takes its place, with the space turned into an underscore, in the directory
    // and in the bag, so each probe has a bag of its own.
    QTest::newRow("two instruments, equal pieces")
        << Rows{{anc, ctd, raw}, {anc, xbt, raw}}
        << QStringList{"CTD_Probe HX2101_L2_ANC_CTD_Probe", "XBT_Probe HX2101_L2_ANC_XBT_Probe"};
    // Repeats are counted per directory name and not per run of neighbouring rows: the third row
    // is the second CTD Probe and becomes CTD_Probe-1. The result keeps the row order, as all
    // three belong to one group.
    QTest::newRow("interleaved instruments")
        << Rows{{anc, ctd, raw}, {anc, xbt, raw}, {anc, ctd, raw}}
        << QStringList{"CTD_Probe HX2101_L2_ANC_CTD_Probe", "XBT_Probe HX2101_L2_ANC_XBT_Probe",
                       "CTD_Probe-1 HX2101_L2_ANC_CTD_Probe"};
    QTest::newRow("three processed") << Rows{{wcs, sa, processed}, {wcs, sa, processed}, {wcs, sa, processed}}
                                     << QStringList{"SA_processed HX2101_L2_WCS_SA",
                                                    "SA_processed-1 HX2101_L2_WCS_SA",
                                                    "SA_processed-2 HX2101_L2_WCS_SA"};
    // Each status counts for itself. The second raw dataset becomes SA-1, while the products
    // dataset after it has no number because SA_products is used for the first time.
    QTest::newRow("two raw and products")
        << Rows{{wcs, sa, raw}, {wcs, sa, raw}, {wcs, sa, products}}
        << QStringList{"SA HX2101_L2_WCS_SA", "SA-1 HX2101_L2_WCS_SA", "SA_products HX2101_L2_WCS_SA"};
    QTest::newRow("lone products") << Rows{{wcs, sb, products}}
                                   << QStringList{"SB_products HX2101_L2_WCS_SB"};
    // The bag name stops at MAG because the short name MAG_X already starts with the type name;
    // the directory keeps the whole short name.
    QTest::newRow("short name with underscore, equal pieces")
        << Rows{{QStringLiteral("Magnetics"), QStringLiteral("Mag X"), raw}}
        << QStringList{"MAG_X HX2101_L2_MAG"};
    QTest::newRow("short name with underscore, other pieces")
        << Rows{{QStringLiteral("Gravity"), QStringLiteral("Grav One"), processed}}
        << QStringList{"G1_A_processed HX2101_L2_GRV_G1_A"};
}

void TestPackingPlan::names() {
    QFETCH(Rows, rows);
    QFETCH(QStringList, names);
    PackingPlan plan = plan_for(records(rows));
    // The names do not exist in the datasets until this call, so it must come before the loop that
    // reads them.
    get_dir_names(plan, QStringLiteral("HX2101_L2"));
    QStringList actual;
    for (const PlanGroup& group : plan)
        for (const ordered_json& dataset : group.datasets)
            actual << json_string(dataset, "dir_name") + QLatin1Char(' ') + json_string(dataset, "bag_name");
    QCOMPARE(actual, names);
}

void TestPackingPlan::unknown_instrument() {
    try {
        // One unmatched row is enough to refuse the whole plan, although the Sonar A row before it
        // is known. The refusal comes from plan_for itself, before any names are given.
        plan_for(records({{wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                          {wcs, QStringLiteral("Retired Sonar"), QStringLiteral("Processed")}}));
        QFAIL("no error");
    } catch (const PlanError& error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.contains(QStringLiteral("\"Retired Sonar\"")) &&
                     text.contains(QStringLiteral("Processed")) &&
                     text.contains(QStringLiteral("/src/Retired Sonar")),
                 qPrintable(text));
    }
    // The same name under another data type does not match either.
    VERIFY_THROWS(PlanError, plan_for(records({{anc, QStringLiteral("Sonar A"), QStringLiteral("Raw")}})));
}

void TestPackingPlan::shared_directory_refused() {
    // Built outside the try block, as grouping accepts this pair and only the naming refuses it.
    // Two raw datasets of one instrument would become SA and SA-1; here two different instruments
    // want the directory SA of one bag.
    PackingPlan plan = plan_for(records({{wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                                         {wcs, QStringLiteral("Sonar A2"), QStringLiteral("Raw")}}));
    try {
        get_dir_names(plan, QStringLiteral("HX2101_L2"));
        QFAIL("no error");
    } catch (const PlanError& error) {
        const QString text = QString::fromStdString(error.what());
        QVERIFY2(text.contains(QStringLiteral("\"Sonar A\" (Raw)")) &&
                     text.contains(QStringLiteral("\"Sonar A2\" (Raw)")) &&
                     text.contains(QStringLiteral("directory SA of the bag HX2101_L2_WCS_SA")),
                 qPrintable(text));
    }
}

void TestPackingPlan::raw_question_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("message");
    // The list of instruments ends with a line break and this text starts with one, which leaves a
    // blank line between the list and the question.
    const QString tail =
        QStringLiteral("\nIf this is deliberate, click \"Yes\" to continue. Otherwise click \"No\" to "
                       "stop packaging so you can fix the issues.");
    QTest::newRow("none") << Rows{{wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                                  {wcs, QStringLiteral("Sonar A"), QStringLiteral("Processed")}}
                          << QString();
    // XBT Probe has a single raw row and is left out. Sonar A has three and is listed once; CTD
    // Probe has two and follows it, since its first row comes after that of Sonar A. Each line
    // gives the data type before the instrument, hence "Water Column Sonar Sonar A".
    QTest::newRow("listed once each, in the order of their first rows")
        << Rows{{anc, QStringLiteral("XBT Probe"), QStringLiteral("Raw")},
                {wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                {anc, QStringLiteral("CTD Probe"), QStringLiteral("Raw")},
                {wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                {wcs, QStringLiteral("Sonar A"), QStringLiteral("Raw")},
                {anc, QStringLiteral("CTD Probe"), QStringLiteral("Raw")}}
        << QStringLiteral("There are more than one raw datasets for the following instruments:\n"
                          "   Water Column Sonar Sonar A\n   Ancillary Data CTD Probe\n") +
               tail;
    // Rows CTD, XBT, XBT, CTD: CTD comes first, although its second row comes last.
    QTest::newRow("first row decides")
        << Rows{{anc, QStringLiteral("CTD Probe"), QStringLiteral("Raw")},
                {anc, QStringLiteral("XBT Probe"), QStringLiteral("Raw")},
                {anc, QStringLiteral("XBT Probe"), QStringLiteral("Raw")},
                {anc, QStringLiteral("CTD Probe"), QStringLiteral("Raw")}}
        << QStringLiteral("There are more than one raw datasets for the following instruments:\n"
                          "   Ancillary Data CTD Probe\n   Ancillary Data XBT Probe\n") +
               tail;
}

void TestPackingPlan::raw_question() {
    QFETCH(Rows, rows);
    QFETCH(QString, message);
    // An empty text means that there is nothing to ask, as in the row where the second dataset is
    // Processed and so does not count as raw.
    QCOMPARE(raw_check_message(records(rows)), message);
}

QTEST_GUILESS_MAIN(TestPackingPlan)
#include "test_packing_plan.moc"
