/*
 * Judges a package record against the reference lists, the file system and the destination drive,
 * and gathers the outcome in one CheckResult. check_record sets up a cache of the lists and hands
 * it to check_package, which goes through the record's own columns, then the dataset rows, the
 * extension filters and the omics block, and ends with the drive. The checks do not stop at the
 * first critical finding, so one pass reports them together, in the order they were met. Beside
 * the findings, `checked` collects the names of the fields that were looked at, whether or not
 * something was found there. Stored values are first turned into what the form would show, so that
 * an empty pull-down and an untouched one are judged alike.
 */
#include "job/record_checks.h"

#include "engine/destination_check.h"
#include "engine/extension_filter.h"
#include "engine/packing_plan.h"
#include "records/database.h"
#include "records/placeholders.h"
#include "records/reference_data.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

// Texts keep the order in which the findings were appended. warning_texts uses the opposite test
// on the same flag, so a finding lands in exactly one of the two lists.
QStringList CheckResult::critical_texts() const {
    QStringList texts;
    for (const CheckFinding& finding : findings)
        if (finding.critical)
            texts.append(finding.text);
    return texts;
}

QStringList CheckResult::warning_texts() const {
    QStringList texts;
    for (const CheckFinding& finding : findings)
        if (!finding.critical)
            texts.append(finding.text);
    return texts;
}

// False for an empty result as well, so it says something about a record only after the checks
// have run.
bool CheckResult::has_critical() const {
    for (const CheckFinding& finding : findings)
        if (finding.critical)
            return true;
    return false;
}

// The field is marked as checked before the finding is looked at, so a passed check leaves its
// trace too: the name in `checked` with no finding to go with it.
void CheckResult::add(const std::optional<CheckFinding>& finding, const QString& field) {
    checked.append(field);
    if (!finding)
        return;
    CheckFinding placed = *finding;
    // Overwrites whatever fields the finding came with, which is why callers may build it with an
    // empty list. A finding that concerns several fields has to be appended to `findings`
    // directly.
    placed.fields = QStringList{field};
    findings.append(placed);
}

// ---------------------------------------------------------------------------------------------------------------
// Dataset rows

DatasetForm dataset_form(const QString& data_type) {
    // Built on the first call and kept. The match is exact, case included: "Gravity" gives the
    // gravity form, while "gravity", an empty text or a type without a form of its own gives
    // plain.
    static const QHash<QString, DatasetForm> forms = {
        {QStringLiteral("Gravity"), DatasetForm::gravity},
        {QStringLiteral("Magnetics"), DatasetForm::magnetics},
        {QStringLiteral("Navigation"), DatasetForm::navigation},
        {QStringLiteral("Singlebeam Bathymetry"), DatasetForm::bathymetry},
        {QStringLiteral("Water Column Sonar"), DatasetForm::sonar},
        {QStringLiteral("Ancillary Data"), DatasetForm::ancillary},
    };
    return forms.value(data_type, DatasetForm::plain);
}

// The first entry of every list returned here stands for "not given": check_choice and the sonar
// branch of check_dataset put it in place of an empty value and compare against it. A new list
// must therefore start with its neutral choice.
QStringList dataset_choices(DatasetForm form, const char* key) {
    const QLatin1String name(key);
    switch (form) {
    case DatasetForm::gravity:
        if (name == QLatin1String("correction_model"))
            return {QStringLiteral("Unknown"), QStringLiteral("IAG-67"), QStringLiteral("IAG-80"),
                    QStringLiteral("International 1930"), QStringLiteral("Other")};
        break;
    case DatasetForm::magnetics:
        if (name == QLatin1String("correction_model"))
            return {QStringLiteral("Unknown"), QStringLiteral("IGRF-11"), QStringLiteral("CM4"),
                    QStringLiteral("WMM2015"), QStringLiteral("Other")};
        break;
    case DatasetForm::navigation:
        if (name == QLatin1String("datum"))
            return {QStringLiteral("Unknown"), QStringLiteral("WGS84"), QStringLiteral("NAD83"),
                    QStringLiteral("Other")};
        break;
    case DatasetForm::bathymetry:
        if (name == QLatin1String("datum"))
            return {QStringLiteral("Unknown"), QStringLiteral("MHHW"), QStringLiteral("MLLW"),
                    QStringLiteral("Other")};
        break;
    case DatasetForm::sonar:
        // check_dataset picks entries 2 and 4 of this list by position, counted from 0, as the
        // states that come with calibration data. Inserting or reordering entries changes which
        // states have their paths checked.
        if (name == QLatin1String("calibration_state"))
            return {QStringLiteral("Unknown"), QStringLiteral("Uncalibrated"),
                    QStringLiteral("Uncalibrated w/ calibration data"),
                    QStringLiteral("Calibrated w/o calibration data"),
                    QStringLiteral("Calibrated w/ calibration data")};
        break;
    default:
        break;
    }
    // Also reached when the form has a list but not under this key, such as "datum" for gravity.
    // Callers then see an empty list, in which no value is contained.
    return {};
}

namespace {

// A record value as the form shows it in a field: a text as it is, a number in its JSON form, anything else
// empty.
QString entry_text(const ordered_json& record, const char* key) {
    if (!record.is_object())
        return QString();
    const auto it = record.find(key);
    if (it == record.end())
        return QString();
    if (it->is_string())
        return to_qt(it->get<std::string>());
    // A stored 12.5 becomes the text "12.5" and a stored 0 becomes "0", not an empty text. Null,
    // booleans, arrays and objects fall through to the empty result.
    if (it->is_number())
        return to_qt(it->dump());
    return QString();
}

// Exact comparison: "raw" or an empty status is not designated. shown_dataset and check_dataset
// share this test, so the level shown and the level judged cannot drift apart.
bool designated(const QString& status) {
    return status == QLatin1String("Raw") || status == QLatin1String("Processed") ||
           status == QLatin1String("Products");
}

// A pull-down of fixed choices under `key`: an empty value shows the first choice, which means "not given".
void check_choice(const ordered_json& dataset, const char* key, DatasetForm form, const QString& phrase,
                  const QString& prefix, const ListedTest& listed, CheckResult& result) {
    // value(0) yields an empty string instead of failing when the form has no list under this key.
    const QString first = dataset_choices(form, key).value(0);
    QString value = entry_text(dataset, key);
    if (value.isEmpty())
        value = first;
    // `listed` is asked with the bare key, since it tells the lists apart by it; the prefix with
    // the row's index is added only for the name stored in the result.
    const QString field = QString::fromLatin1(key);
    // For a navigation datum, an empty value becomes "Unknown" and passes false and false; "WGS84"
    // passes true and false; a stored value outside the list passes true and true. `listed` is not
    // asked about the first choice.
    result.add(choice_finding(value, value != first, value != first && !listed(field, value), phrase, false),
               prefix + field);
}

} // namespace

// Checks one row whose type and instrument have been chosen; check_package sorts out unfinished
// rows before calling. The row is read as stored, and `prefix`, such as "datasets/2/", turns its
// keys into field names. The fields common to the rows come first, then those of the form.
void check_dataset(const ordered_json& dataset, const QString& prefix, const ListedTest& listed,
                   CheckResult& result) {
    const QString type = json_string(dataset, "type");
    const QString name = json_string(dataset, "instrument");
    const DatasetForm form = dataset_form(type);
    // A type or instrument the reference list lacks has no row to plan the dataset's bag by.
    for (const auto& [key, label] :
         {std::pair<const char*, const char*>{"type", "data type"}, {"instrument", "instrument"}}) {
        const QString value = json_string(dataset, key);
        // An empty value is not reported here, because a missing type or instrument is a different
        // finding, made by check_package. The field is still marked as checked.
        const bool unlisted = !value.isEmpty() && !listed(QString::fromLatin1(key), value);
        result.add(unlisted
                       ? std::optional<CheckFinding>(CheckFinding{
                             true, {}, unlisted_message(QString::fromLatin1(label), value, true), true, {}})
                       : std::nullopt,
                   prefix + QLatin1String(key));
    }
    result.add(line_finding(entry_text(dataset, "data_path"), name + QStringLiteral("'s data path"), true,
                            PathKind::directory),
               prefix + QStringLiteral("data_path"));
    // Ancillary data has no processing level: the form always gives it "Raw".
    const bool undefined = form != DatasetForm::ancillary && !designated(json_string(dataset, "status"));
    // The row has not been through shown_dataset, so an ancillary row may still hold an empty or
    // odd status; without the exemption above it would get a critical finding.
    result.add(
        undefined
            ? std::optional<CheckFinding>(CheckFinding{
                  true,
                  {},
                  QStringLiteral("The %1 data is not  designated as Raw, Processed or Products.").arg(name),
                  true,
                  {}})
            : std::nullopt,
        prefix + QStringLiteral("status"));

    // Adds the fields that exist only on some forms. The findings made by check_choice here are
    // not critical, so an unlisted model or datum does not block the run by itself.
    switch (form) {
    case DatasetForm::gravity:
        // These two keys are spelled with a space in the record, unlike the others, and the field
        // names in the result carry the same spelling.
        result.add(line_finding(entry_text(dataset, "departure ties"),
                                name + QStringLiteral(" departure tie"), false),
                   prefix + QStringLiteral("departure ties"));
        result.add(
            line_finding(entry_text(dataset, "arrival ties"), name + QStringLiteral(" arrival tie"), false),
            prefix + QStringLiteral("arrival ties"));
        check_choice(dataset, "correction_model", form, name + QStringLiteral(" correction model"), prefix,
                     listed, result);
        break;
    case DatasetForm::magnetics:
        check_choice(dataset, "correction_model", form, name + QStringLiteral(" correction model"), prefix,
                     listed, result);
        break;
    case DatasetForm::navigation:
        check_choice(dataset, "datum", form, name + QStringLiteral(" navigation datum"), prefix, listed,
                     result);
        break;
    case DatasetForm::bathymetry:
        check_choice(dataset, "datum", form, name + QStringLiteral(" vertical datum"), prefix, listed,
                     result);
        break;
    case DatasetForm::sonar: {
        // A stored state that the list no longer offers is kept as it is; the user is told, as for the other
        // lists, and may go on.
        const QStringList states = dataset_choices(form, "calibration_state");
        QString state = entry_text(dataset, "calibration_state");
        // An empty state counts as "Unknown", the first entry. That one is neither unlisted nor
        // tied to calibration data, so no finding comes of it.
        if (state.isEmpty())
            state = states.first();
        const bool unlisted = state != states.first() && !listed(QStringLiteral("calibration_state"), state);
        result.add(unlisted
                       ? std::optional<CheckFinding>(CheckFinding{
                             false,
                             {},
                             unlisted_message(QStringLiteral("%1 calibration state").arg(name), state, false),
                             false,
                             {}})
                       : std::nullopt,
                   prefix + QStringLiteral("calibration_state"));
        const QString report_field = prefix + QStringLiteral("cal_report_path");
        const QString files_field = prefix + QStringLiteral("cal_file_path");
        // Only the two states that come with calibration data look at the paths.
        if (!unlisted && (state == states.at(2) || state == states.at(4))) {
            result.add(
                line_finding(entry_text(dataset, "cal_report_path"),
                             QStringLiteral("Calibration report. Use the calibration information template "
                                            "if there is no calibration report document"),
                             false, PathKind::file),
                report_field);
            // The directory is checked, and its field marked, only if path_checked accepts the
            // entry. The report above goes through line_finding without such a test.
            const QString files = entry_text(dataset, "cal_file_path");
            if (path_checked(files))
                result.add(path_finding(files, QStringLiteral("calibration data"), PathKind::directory),
                           files_field);
        } else {
            // In the remaining states, an unlisted one included, the paths are not examined,
            // whatever they hold. Both fields are marked all the same, so they count as looked at
            // with nothing found.
            result.checked << report_field << files_field;
        }
        break;
    }
    // Ancillary and plain rows have no fields beyond the common ones.
    default:
        break;
    }
}

void check_omics(const ordered_json& omics, const QString& prefix, const ListedTest& listed,
                 CheckResult& result) {
    // No omics block, or an empty one, means there is nothing to judge: no finding is made and no
    // omics field is marked as checked.
    if (!omics.is_object() || omics.empty())
        return;
    result.add(line_finding(json_string(omics, "tracking_path"),
                            QStringLiteral("Omics sampling tracking sheet's file path"), false,
                            PathKind::file),
               prefix + QStringLiteral("tracking_path"));
    QString poc = json_string(omics, "omics_poc");
    // Puts an empty contact on a par with an untouched pull-down. Both then pass as not chosen and
    // not unlisted, and the list of people is not asked; a name outside that list passes as chosen
    // and unlisted.
    if (poc.isEmpty())
        poc = placeholder::omics_poc;
    const bool chosen = poc != placeholder::omics_poc;
    result.add(choice_finding(poc, chosen, chosen && !listed(QStringLiteral("omics_poc"), poc),
                              choice_phrase(placeholder::omics_poc), false),
               prefix + QStringLiteral("omics_poc"));
}

// ---------------------------------------------------------------------------------------------------------------
// The record

namespace {

QString text_of(const QVariant& value) {
    return value.isNull() ? QString() : value.toString();
}

// Makes an absent optional column read like a null one, as an empty text, so the checks need no
// case of their own for it.
QString text_of(const std::optional<QVariant>& value) {
    return value ? text_of(*value) : QString();
}

// Empty or unreadable text gives a JSON null, which callers treat as absent because they test for
// an array or object first. A datasets column that cannot be parsed thus ends up as the finding
// that no data was specified, not as an exception out of the checks.
ordered_json parsed(const QString& text) {
    if (text.isEmpty())
        return ordered_json();
    try {
        return parse_json(text);
    } catch (const std::exception&) {
        return ordered_json();
    }
}

// The reference lists the form's pull-downs are filled from, each read once.
class ReferenceLists {
public:
    // Keeps references, not copies, so both connections must outlive this object. check_record
    // makes it as a local beside its own parameters, which meets that.
    ReferenceLists(const QSqlDatabase& source, const QSqlDatabase& local) : source_(source), local_(local) {}

    // The cache is keyed by the table name alone, so a table must always be asked of the same
    // database. Here SHIPS, SEAS and PORTS go to the source, PEOPLE and ORGANIZATIONS to the local
    // one. Asking for the same name in the other database would return the first one's cached set.
    bool offers(const QSqlDatabase& db, const char* table, const QString& value) {
        const QString key = QString::fromLatin1(table);
        auto it = lists_.find(key);
        if (it == lists_.end())
            it = lists_.insert(key, to_set(list_items(db, key, QStringLiteral("NAME"))));
        return it->contains(value);
    }
    bool offers_type(const QString& type) {
        if (!types_)
            types_ = to_set(list_items(source_, QStringLiteral("INSTRUMENTS"), QStringLiteral("DATA_TYPE"),
                                       true, QStringLiteral("DATA_TYPE")));
        return types_->contains(type);
    }
    // Instruments are cached per data type, and a name counts only for the type it is listed
    // under: an instrument known for one type is unlisted when a row pairs it with another.
    bool offers_instrument(const QString& type, const QString& name) {
        auto it = instruments_.find(type);
        if (it == instruments_.end())
            it = instruments_.insert(type, to_set(instrument_names(source_, type)));
        return it->contains(name);
    }
    const QSqlDatabase& source() const { return source_; }
    const QSqlDatabase& local() const { return local_; }

private:
    static QSet<QString> to_set(const QStringList& names) {
        return QSet<QString>(names.begin(), names.end());
    }

    const QSqlDatabase& source_;
    const QSqlDatabase& local_;
    QHash<QString, QSet<QString>> lists_;
    // Unset means not read yet. A list that was read and proved empty is a set without entries,
    // which is not queried again.
    std::optional<QSet<QString>> types_;
    QHash<QString, QSet<QString>> instruments_;
};

// A pull-down filled from a reference list: the empty value shows the placeholder, which is no choice.
void check_listed(const QString& value, const QString& placeholder_text, bool critical, const QString& field,
                  const std::function<bool(const QString&)>& offered, CheckResult& result) {
    const bool given = !value.isEmpty() && value != placeholder_text;
    // `offered` runs only for a real value, so an untouched field causes no query. The outcomes
    // passed on are false and false for the placeholder, true and false for a listed value, false
    // and true for an unlisted one.
    const bool listed = given && offered(value);
    result.add(choice_finding(value, listed, given && !listed, choice_phrase(placeholder_text), critical),
               field);
}

// A list of people or organizations: the names the form's selectors show (a name the list lacks among them).
void check_people(const QVariant& column, const QString& placeholder_text, const QString& kind,
                  const QString& text, bool critical, const QString& field,
                  const std::function<bool(const QString&)>& offered, CheckResult& result) {
    // The column holds JSON text. Anything but an array, null from a failed parse included, leaves
    // `names` empty and is treated as nobody named.
    const ordered_json entries = parsed(text_of(column));
    QStringList names;
    if (entries.is_array())
        for (const ordered_json& entry : entries) {
            const QString name = json_string(entry, "name");
            // Entries without a name, or still showing the placeholder, do not count as given. A
            // list made up only of such entries is therefore the same as an empty one.
            if (!name.isEmpty() && name != placeholder_text)
                names.append(name);
        }
    QStringList unlisted;
    for (const QString& name : names)
        if (!offered(name))
            unlisted.append(name);
    // The second argument looks at all given names, not only the listed ones. With two names of
    // which one is unlisted, `unlisted` holds that one and the flag is false: the list has an
    // unknown name but is not empty.
    QVector<CheckFinding> found = people_findings(unlisted, names.isEmpty(), kind, text, critical);
    for (CheckFinding& finding : found)
        finding.fields = QStringList{field};
    // Several findings may come back for one field, so they are added together and the field is
    // marked once, instead of going through CheckResult::add.
    result.findings += found;
    result.checked.append(field);
}

// A missing, malformed or impossible date such as 2024-02-30 becomes today's, so date_findings
// gets two valid dates as long as `today` is valid.
QDate shown_date(const QVariant& value, const QDate& today) {
    const QDate date = QDate::fromString(text_of(value), QStringLiteral("yyyy-MM-dd"));
    return date.isValid() ? date : today;
}

// A row may store one of three placeholder texts in place of an instrument, and each counts as
// none. Another placeholder for this field would have to be added here, or it would be looked up
// as an instrument name.
bool instrument_chosen(const QString& name) {
    return !name.isEmpty() && name != placeholder::instrument && name != placeholder::ancillary_kind &&
           name != placeholder::instrument_hint;
}

// The dataset records the form would show, with the processing level it would give: ancillary data is always
// raw, and a level the form does not offer is none.
ordered_json shown_dataset(const ordered_json& dataset) {
    // Works on a copy, so the stored row keeps its status. The ancillary test comes first: such a
    // row becomes "Raw" whatever it held, while another row with an unknown level becomes
    // "Undefined".
    ordered_json shown = dataset;
    const QString status = json_string(dataset, "status");
    if (dataset_form(json_string(dataset, "type")) == DatasetForm::ancillary)
        shown["status"] = "Raw";
    else if (!designated(status))
        shown["status"] = "Undefined";
    return shown;
}

// Leaves out empty entries and those that are not objects, so positions here can differ from the
// stored list: from A, {}, B comes A, B, and B moves from index 2 to 1. Field names must be built
// from the stored index.
ordered_json shown_datasets(const ordered_json& stored) {
    ordered_json datasets = ordered_json::array();
    if (!stored.is_array())
        return datasets;
    for (const ordered_json& dataset : stored)
        if (dataset.is_object() && !dataset.empty())
            datasets.push_back(shown_dataset(dataset));
    return datasets;
}

void check_destination_drive(const PackageRecord& record, const ordered_json& datasets,
                             const ordered_json& omics, const QSqlDatabase& source, const QSqlDatabase& local,
                             CheckResult& result) {
    const QString destination = text_of(record.destination_path);
    if (destination.isEmpty() || destination == QLatin1String("skip") || !QFileInfo(destination).isDir())
        return; // the destination's own check has said why
    // Kept in the result before it is judged, so the caller can read the probe even when it
    // failed.
    result.destination = probe_destination(destination);
    if (!result.destination.probed) {
        result.findings.append(CheckFinding{
            true,
            {QStringLiteral("destination_path")},
            QStringLiteral("The package destination cannot be used: %1.").arg(result.destination.error),
            true,
            {}});
        return;
    }
    // Every file the run would copy, compared with what the drive holds. A plan that cannot be made (a row
    // not finished, an instrument no longer listed) is named by the rows' own checks.
    const QString package_id = text_of(record.package_id);
    // This plan serves the measurement only and ends with the function. get_dir_names works on
    // what get_instruments_dic returned, so the order of the two calls matters; an exception from
    // either ends the drive check without a finding.
    PackingPlan plan;
    try {
        plan = get_instruments_dic(datasets, source);
        get_dir_names(plan, package_id);
    } catch (const std::exception&) {
        return;
    }
    const bool sampled = omics.is_object() && !omics.empty();
    // The tracking sheet's path is handed over only when there is an omics block. The last
    // argument is the size of the file behind the local database, which QFileInfo gives as 0 if
    // there is no such file.
    const DestinationFindings found =
        check_destination(plan, package_id, text_of(record.docs_path),
                          sampled ? json_string(omics, "tracking_path") : QString(), result.destination,
                          destination, QFileInfo(local.databaseName()).size());
    const QString drive = QStringLiteral("destination_path");
    for (const QString& text : found.critical)
        result.findings.append(CheckFinding{true, {}, text, true, drive});
    for (const QString& text : found.warnings)
        result.findings.append(CheckFinding{false, {}, text, false, drive});
    // One text serves two cases: with space_short set the finding is critical and blocks the run,
    // otherwise it is a warning.
    if (!found.space.isEmpty())
        result.findings.append(
            CheckFinding{found.space_short, {drive}, found.space, found.space_short, drive});
    // Set only when the plan could be made. After any of the early returns above, both counts stay
    // as the result had them.
    result.bytes_to_copy = found.bytes_to_copy;
    result.files_to_take = found.files;
}

// The order of the steps is the order of the findings. `row_numbers` gives, for each index of the
// stored datasets, the row number to use in messages; it may be shorter than the list or empty.
void check_package(const PackageRecord& record, ReferenceLists& lists, const QDate& today,
                   const QVector<int>& row_numbers, CheckResult& result) {
    const QString cruise = text_of(record.cruise_id);
    const QString segment = text_of(record.segment_id);
    const QString package_id = text_of(record.package_id);
    // Each fault of the cruise ID becomes a finding of its own, whereas the faults of the package
    // ID below are joined into one message.
    for (const QString& fault : cruise_id_faults(cruise))
        result.findings.append(CheckFinding{true, {QStringLiteral("cruise_id")}, fault, true, {}});
    result.checked.append(QStringLiteral("cruise_id"));
    // The package directory is named by the package ID, which the run joins onto the destination.
    const QStringList faults = package_id_faults(package_id);
    if (!faults.isEmpty()) {
        // The package ID is not blamed as a field of its own; the fault is traced to the cruise
        // ID, the segment ID or both. If neither is blamed, `fields` stays empty and only the last
        // member still points to the cruise ID.
        const PackageIdBlame blame = package_id_blame(cruise, segment, package_id);
        CheckFinding finding{
            true, {}, package_id_message(package_id, faults), true, QStringLiteral("cruise_id")};
        if (blame.cruise)
            finding.fields.append(QStringLiteral("cruise_id"));
        if (blame.segment)
            finding.fields.append(QStringLiteral("segment_id"));
        result.findings.append(finding);
    }
    // The segment ID has no separate check here. It is judged through the package ID, so it is
    // marked once that has been examined.
    result.checked.append(QStringLiteral("segment_id"));
    result.add(line_finding(text_of(record.destination_path), QStringLiteral("package destination"), true,
                            PathKind::directory),
               QStringLiteral("destination_path"));
    // The bag-info files written at the end of the run need the metadata author, so a stored author who is no
    // longer listed is refused here, before anything is copied; the same for a ship no longer listed. Source
    // organizations no longer listed are named.
    const QSqlDatabase& source = lists.source();
    const QSqlDatabase& local = lists.local();
    check_listed(
        text_of(record.ship), placeholder::ship, true, QStringLiteral("ship"),
        [&](const QString& value) { return lists.offers(source, "SHIPS", value); }, result);
    check_listed(
        text_of(record.metadata_author), placeholder::metadata_author, true,
        QStringLiteral("metadata_author"),
        [&](const QString& value) { return lists.offers(local, "PEOPLE", value); }, result);
    // Shared by the sponsors and the funders, so ORGANIZATIONS is read once for both. `person`
    // does the same with PEOPLE for the scientists and the omics contact.
    const auto organization = [&](const QString& value) {
        return lists.offers(local, "ORGANIZATIONS", value);
    };
    const auto person = [&](const QString& value) { return lists.offers(local, "PEOPLE", value); };
    check_people(record.sponsors, placeholder::source_organization, QStringLiteral("source organization"),
                 QStringLiteral("Source Organization"), true, QStringLiteral("sponsors"), organization,
                 result);

    // Both forms of the list are needed: `stored` keeps the original positions for field names,
    // `datasets` holds the rows with the level the form would show, for the drive check.
    const ordered_json stored = parsed(text_of(record.datasets));
    const ordered_json datasets = shown_datasets(stored);
    // Judged on the filtered list, so a stored list holding nothing but empty objects also counts
    // as no data.
    result.add(datasets.empty()
                   ? std::optional<CheckFinding>(CheckFinding{
                         true, {}, QStringLiteral("You have not specified any data to package."), true, {}})
                   : std::nullopt,
               QStringLiteral("datasets"));

    const QVector<CheckFinding> dates =
        date_findings(shown_date(record.departure_time, today), shown_date(record.arrival_time, today), today,
                      QStringLiteral("Departure"), QStringLiteral("Arrival"),
                      QStringLiteral("departure_time"), QStringLiteral("arrival_time"));
    result.findings += dates;
    // A date at fault leaves the other date's mark as it was.
    if (dates.isEmpty())
        result.checked << QStringLiteral("departure_time") << QStringLiteral("arrival_time");
    result.add(
        line_finding(text_of(record.docs_path), QStringLiteral("documents"), true, PathKind::directory, true),
        QStringLiteral("docs_path"));
    // The pull-downs, people and title from here to the dataset rows are checked as not critical:
    // a gap in them is raised but does not by itself keep the package from being made.
    check_listed(
        text_of(record.sea_area), placeholder::sea_area, false, QStringLiteral("sea_area"),
        [&](const QString& value) { return lists.offers(source, "SEAS", value); }, result);
    check_listed(
        text_of(record.arrival_port), placeholder::arrival_port, false, QStringLiteral("arrival_port"),
        [&](const QString& value) { return lists.offers(source, "PORTS", value); }, result);
    check_listed(
        text_of(record.departure_port), placeholder::departure_port, false, QStringLiteral("departure_port"),
        [&](const QString& value) { return lists.offers(source, "PORTS", value); }, result);
    check_people(record.funders, placeholder::funding_organization, QStringLiteral("funding organization"),
                 QStringLiteral("funding organization"), false, QStringLiteral("funders"), organization,
                 result);
    check_people(record.scientists, placeholder::scientist, QStringLiteral("scientist"),
                 QStringLiteral("scientist if appropriate"), false, QStringLiteral("scientists"), person,
                 result);
    result.add(line_finding(text_of(record.cruise_title), QStringLiteral("cruise title"), false),
               QStringLiteral("cruise_title"));

    // The dataset rows, each by its index in the stored list.
    int index = -1;
    if (stored.is_array())
        for (const ordered_json& dataset : stored) {
            // Counted before the skip, so "datasets/2/" names the third stored entry even when the
            // second one is empty.
            ++index;
            if (!dataset.is_object() || dataset.empty())
                continue;
            const QString prefix = QStringLiteral("datasets/%1/").arg(index);
            QString type = json_string(dataset, "type");
            // A type left at the pull-down's placeholder is treated like a missing one; otherwise
            // it would be looked up and reported as an unlisted type.
            if (type == placeholder::data_type)
                type.clear();
            if (type.isEmpty() || !instrument_chosen(json_string(dataset, "instrument"))) {
                // A row the user began but did not finish is kept as entered; it cannot be packed until its
                // data type and instrument are chosen.
                const int row = index < row_numbers.size() ? row_numbers.at(index) : index + 1;
                CheckFinding finding{true, {}, QString(), true, {}};
                if (type.isEmpty()) {
                    // With `row_numbers` 1, 4, 5 the entry at index 2 is called row 5. If there is
                    // no number for the index, its position counted from 1 is used, here row 3.
                    finding.text = QStringLiteral("Dataset row %1 has no data type").arg(row);
                    // Without a type both fields are named, even if an instrument is stored,
                    // because instruments are looked up per type. With a type, only the instrument
                    // is at fault.
                    finding.fields.append(prefix + QStringLiteral("type"));
                } else {
                    finding.text = QStringLiteral("Dataset row %1 (%2) has no instrument").arg(row).arg(type);
                }
                finding.fields.append(prefix + QStringLiteral("instrument"));
                result.findings.append(finding);
                // The rest of an unfinished row, such as its data path and status, is neither
                // checked nor marked.
                result.checked << prefix + QStringLiteral("type") << prefix + QStringLiteral("instrument");
                continue;
            }
            const DatasetForm form = dataset_form(type);
            // The callback sends "type" and "instrument" to the database lists and any other key
            // to the fixed choices of the row's form. `type` is the value cleaned of its
            // placeholder above, and instruments are looked up under it.
            check_dataset(
                dataset, prefix,
                [&](const QString& key, const QString& value) {
                    if (key == QLatin1String("type"))
                        return lists.offers_type(value);
                    if (key == QLatin1String("instrument"))
                        return lists.offers_instrument(type, value);
                    return dataset_choices(form, key.toLatin1().constData()).contains(value);
                },
                result);
        }

    // A second walk over the same list, so the filter warnings come after the findings of all
    // rows. The index starts again at -1 and counts skipped entries as before. Unfinished rows are
    // not left out here.
    index = -1;
    if (stored.is_array())
        for (const ordered_json& dataset : stored) {
            ++index;
            if (!dataset.is_object() || dataset.empty())
                continue;
            // Gets the row with the level the form would show, so an unknown level arrives as
            // "Undefined" and an ancillary row as "Raw".
            const QString text = extension_filter_warning(shown_dataset(dataset), source);
            if (!text.isEmpty())
                result.findings.append(CheckFinding{false,
                                                    {QStringLiteral("datasets/%1/data_path").arg(index)},
                                                    text,
                                                    false,
                                                    QStringLiteral("datasets")});
        }
    const ordered_json omics = parsed(text_of(record.omics));
    // The key is ignored because check_omics asks about one list only, the contact, which is
    // looked up among the people.
    check_omics(
        omics, QStringLiteral("omics/"), [&](const QString&, const QString& value) { return person(value); },
        result);
    // Takes the filtered datasets, so empty entries do not reach the plan. It runs even if
    // critical findings were made above, and gives up by itself when the destination or the plan
    // is unusable.
    check_destination_drive(record, datasets, omics, source, local, result);
}

} // namespace

CheckResult check_record(const PackageRecord& record, const QSqlDatabase& source, const QSqlDatabase& local,
                         const QDate& today, const QVector<int>& row_numbers) {
    CheckResult result;
    // Made anew for each call, so a change to the reference lists is seen by the next check, while
    // within one check the cached lists stay the same.
    ReferenceLists lists(source, local);
    try {
        // Findings made before a DatabaseError are kept, and the one about the lists is added
        // after them; the checks that would have followed are not run. Since that finding is
        // critical, a half-checked record cannot pass for a good one. Other exceptions go on to
        // the caller.
        check_package(record, lists, today, row_numbers, result);
    } catch (const DatabaseError& error) {
        // The lists to judge the record by cannot be read: nothing can be packed until they can.
        result.findings.append(CheckFinding{
            true,
            {},
            QStringLiteral("The reference lists cannot be read: %1.").arg(QString::fromUtf8(error.what())),
            true,
            {}});
    }
    return result;
}
