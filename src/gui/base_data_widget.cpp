/*
 * Builds one dataset row of the form and converts between its controls and a JSON record. get_data
 * gives null for a row without entries and otherwise passes the result of record_status, which a
 * derived class may override, to build_record; populate_widget loads a record back into the
 * controls. A derived class registers its own controls with add_field, and the shared fields_ list
 * then drives saving, loading, the search for entries and the marking of findings. Such controls
 * must therefore be registered before a record is loaded or read.
 */
#include "gui/base_data_widget.h"

#include "gui/collapsible_section.h"
#include "gui/details_table.h"
#include "gui/listed_value.h"
#include "gui/main_window_link.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/path_chooser.h"
#include "gui/section_expand_button.h"
#include "gui/validators.h"
#include "records/database.h"
#include "records/placeholders.h"
#include "records/reference_data.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

const char* const date_format = "yyyy-MM-dd";

// A record value as text: strings as they are, numbers in their JSON form, anything else empty.
QString value_text(const ordered_json& value) {
    if (value.is_string())
        return to_qt(value.get<std::string>());
    if (value.is_number())
        return to_qt(value.dump());
    return QString();
}

// The value under `key`, or under `fallback` when `key` is absent.
QString text_or_fallback(const ordered_json& data, const char* key, const char* fallback) {
    // Presence decides, not content: with "data_path" set to "" and "data path" set to "/a", the
    // result is "" and the fallback is not consulted.
    if (data.contains(key))
        return value_text(data[key]);
    return data.contains(fallback) ? value_text(data[fallback]) : QString();
}

const QString radio_highlight =
    QStringLiteral("QRadioButton { border-width: 3px; border-style: solid; border-color: red; }");

} // namespace

BaseDataWidget::BaseDataWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
                               QWidget* parent)
    : QWidget(parent), main(main) {
    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(8, 8, 8, 8);
    main_layout->setSpacing(10);

    auto* top_row = new QHBoxLayout();
    top_row->setSpacing(10);
    data_type = new MyComboBox(this);
    data_type->addItem(placeholder::data_type);
    instrument = new MyComboBox(this);
    instrument->addItems({placeholder::instrument, placeholder::instrument_hint});
    instrument->setCurrentIndex(0);
    auto* date_group = new QHBoxLayout();
    date_group->setContentsMargins(10, 0, 0, 0);
    date_group->setSpacing(10);
    auto* date_label = new QLabel(QStringLiteral("Public Release Date"), this);
    date_label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    release_date = new MyDateEdit(this);
    release_date->setDateTime(date);
    // The baseline is read back from the control instead of taken from `date`, so a date the
    // control adjusted on its own does not later pass for one the user entered.
    initial_dates_.append(qMakePair(static_cast<const QDateEdit*>(release_date), release_date->date()));
    date_group->addWidget(date_label);
    date_group->addWidget(release_date);
    auto* remove_group = new QHBoxLayout();
    remove_group->setSpacing(8);
    remove_button = new QToolButton(this);
    remove_button->setIcon(remove_icon);
    remove_button->setIconSize(QSize(18, 18));
    remove_group->addWidget(remove_button);
    top_row->addWidget(data_type, 1);
    top_row->addWidget(instrument, 2);
    top_row->addLayout(date_group);
    top_row->addLayout(remove_group);
    main_layout->addLayout(top_row);

    auto* path_row = new QHBoxLayout();
    path_row->setSpacing(10);
    data_label = new QLabel(QStringLiteral("Path to Data Files"), this);
    data_path = new QLineEdit(this);
    data_select = new QPushButton(QStringLiteral("Select Directory"), this);
    raw_button = new QRadioButton(QStringLiteral("Raw"), this);
    raw_button->setToolTip(default_raw_tooltip());
    processed_button = new QRadioButton(QStringLiteral("Processed"), this);
    processed_button->setToolTip(
        QStringLiteral("Files that have been processed\nfor QA/QC or cleaned of noise\nand "
                       "other artifacts or files\nthat have been converted to a\ndifferent "
                       "format."));
    products_button = new QRadioButton(QStringLiteral("Products"), this);
    products_button->setToolTip(QStringLiteral(
        "Product files (grids, images, etc.)\nderived from raw or processed\ninstrument data"));
    for (QWidget* widget : std::initializer_list<QWidget*>{data_label, data_path, data_select, raw_button,
                                                           processed_button, products_button})
        path_row->addWidget(widget);
    main_layout->addLayout(path_row);

    comment_section = new CollapsibleSection(this);
    comment_section->setFixedHeight(30);
    comment = new QTextEdit();
    comment->setFixedHeight(100);
    // Tab leaves the comment for the next control instead of typing a tab into it.
    comment->setTabChangesFocus(true);
    comment_heading = comment_section->add_section(QStringLiteral("Add Data Comment"), comment);
    main_layout->addWidget(comment_section);

    connect(data_select, &QPushButton::clicked, this,
            [this] { select_source(data_path, QStringLiteral("Instrument Files")); });
    // Connected after the list was filled, so the constructor's own setCurrentIndex does not reach
    // update_tip. The call is virtual, which lets a derived row do nothing here.
    connect(instrument, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] { update_tip(); });
    connect(comment_section, &CollapsibleSection::sizeChanged, this, &BaseDataWidget::refit_table);
    connect(comment, &QTextEdit::textChanged, this, &BaseDataWidget::mark_comment);
}

void BaseDataWidget::mark_comment() {
    const QString text = comment->toPlainText().trimmed();
    comment_heading->set_marked(!text.isEmpty());
    const QString first_line = text.section(QLatin1Char('\n'), 0, 0);
    // The tip shows at most 80 characters of the comment: a first line of 80 appears whole, one of
    // 81 is cut to 79 plus an ellipsis.
    comment_heading->setToolTip(
        text.isEmpty() ? QString()
                       : QStringLiteral("Comment: %1")
                             .arg(first_line.size() > 80 ? first_line.left(79) + QChar(0x2026) : first_line));
}

QList<QWidget*> BaseDataWidget::focus_order() const {
    QList<QWidget*> order{data_type,   instrument, release_date,     data_path,
                          data_select, raw_button, processed_button, products_button};
    const QList<QWidget*> last{comment_heading, comment, remove_button};
    // The data type's own fields, in the order they were made, which is the order they are laid out in.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        // Labels drop out because they take no Tab focus. The search covers direct children alone,
        // so the editor inside a combo box or date edit is not listed separately.
        if (!(child->focusPolicy() & Qt::TabFocus) || order.contains(child) || last.contains(child) ||
            child == comment_section)
            continue;
        order.append(child);
    }
    return order + last;
}

QString BaseDataWidget::default_raw_tooltip() {
    return QStringLiteral("Raw files generated by\nthe source instrument");
}

void BaseDataWidget::refit_table() {
    // The widget sits in the table's viewport, so the table is its parent's parent.
    QWidget* viewport = parentWidget();
    if (auto* table = qobject_cast<DetailsTable*>(viewport ? viewport->parentWidget() : nullptr))
        table->resize_contents();
}

QString BaseDataWidget::get_short_name() const {
    if (!main)
        return QString();
    return instrument_short_name(main->source_connection(), instrument->currentText());
}

QString BaseDataWidget::status_text() const {
    if (raw_button->isChecked())
        return QStringLiteral("Raw");
    if (processed_button->isChecked())
        return QStringLiteral("Processed");
    if (products_button->isChecked())
        return QStringLiteral("Products");
    // holds_entries compares with this exact word to see that no level was chosen. Loading it back
    // checks no button, so the state survives a save and a load.
    return QStringLiteral("Undefined");
}

ordered_json BaseDataWidget::build_record(const QString& status) const {
    ordered_json record = ordered_json::object();
    record["type"] = to_std(chosen_type());
    record["instrument"] = to_std(chosen_instrument());
    // This runs a database query, so get_data and validate can fail with DatabaseError too.
    record["short_name"] = to_std(get_short_name());
    record["release_date"] = to_std(release_date->date().toString(QLatin1String(date_format)));
    record["data_path"] = to_std(data_path->text());
    record["status"] = to_std(status);
    record["data_comment"] = to_std(comment->toPlainText());
    record["uuid"] = nullptr;
    record["additional_data"] = ordered_json::array();
    // The kind of control decides how its value is read; a widget of another kind writes "". Each
    // value is written as a string, and a key equal to a base key would overwrite that value.
    for (const auto& field : fields_) {
        QString value;
        if (auto* box = qobject_cast<QComboBox*>(field.second))
            value = box->currentText();
        else if (auto* line = qobject_cast<QLineEdit*>(field.second))
            value = line->text();
        else if (auto* date = qobject_cast<QDateEdit*>(field.second))
            value = date->date().toString(QLatin1String(date_format));
        record[field.first] = to_std(value);
    }
    return record;
}

QString BaseDataWidget::chosen_type() const {
    const QString text = data_type->currentText();
    return data_type->currentIndex() == 0 || text == placeholder::data_type ? QString() : text;
}

QString BaseDataWidget::chosen_instrument() const {
    // Item 0 is the prompt ("Select Instrument", or the ancillary widget's own); a row without a data type
    // also offers a hint that is not an instrument either.
    const QString text = instrument->currentText();
    // The first item's current text is compared rather than a constant, since a derived row may
    // replace it. The hint sits at index 1 of a fresh row, so it has to be recognised by its
    // wording.
    if (instrument->currentIndex() == 0 || text == instrument->itemText(0) ||
        text == placeholder::instrument_hint)
        return QString();
    return text;
}

bool BaseDataWidget::is_complete() const {
    return !chosen_type().isEmpty() && !chosen_instrument().isEmpty();
}

bool BaseDataWidget::holds_entries() const {
    if (!chosen_type().isEmpty() || !chosen_instrument().isEmpty() || !data_path->text().isEmpty() ||
        status_text() != QLatin1String("Undefined") || !comment->toPlainText().isEmpty())
        return true;
    // A date moved by a day counts as an entry, and moved back it no longer does. Date fields
    // registered with add_field are in this list too, which is why the next loop has no case for
    // them.
    for (const auto& initial : initial_dates_)
        if (initial.first->date() != initial.second)
            return true;
    for (const auto& field : fields_) {
        if (auto* box = qobject_cast<QComboBox*>(field.second)) {
            // Index 0 is the combo box's unentered state and -1 means that no item is current, so
            // a value outside the list needs the second test.
            if (box->currentIndex() > 0 || shows_unlisted(box))
                return true;
        } else if (auto* line = qobject_cast<QLineEdit*>(field.second)) {
            if (!line->text().isEmpty())
                return true;
        }
    }
    return false;
}

ordered_json BaseDataWidget::get_data() const {
    if (!holds_entries())
        return nullptr;
    return build_record(record_status());
}

void BaseDataWidget::clear_status() {
    for (QRadioButton* button : {raw_button, processed_button, products_button}) {
        // Qt refuses to uncheck the checked button of an auto-exclusive group, so the exclusivity
        // is lifted for the moment of unchecking.
        button->setAutoExclusive(false);
        button->setChecked(false);
        button->setAutoExclusive(true);
    }
}

void BaseDataWidget::populate_widget(const ordered_json& data) {
    if (!data.is_object())
        return;
    show_value(data_type, json_string(data, "type"));
    show_value(instrument, json_string(data, "instrument"));

    const QDate date =
        QDate::fromString(text_or_fallback(data, "release_date", "release date"), QLatin1String(date_format));
    // A missing or unparsable date keeps the one already shown. initial_dates_ is not changed by
    // loading, so a loaded date that differs from the starting one counts as an entry.
    if (date.isValid())
        release_date->setDate(date);
    const QString path = text_or_fallback(data, "data_path", "data path");
    // An empty path does not erase one already in the field, unlike the registered line edits
    // below, which take an empty value whenever their key is present.
    if (!path.isEmpty())
        data_path->setText(path);

    const QString status = json_string(data, "status");
    // Cleared first, so that "Undefined" or an unknown status ends with no button checked instead
    // of keeping the previous choice.
    clear_status();
    if (status == QLatin1String("Raw"))
        raw_button->setChecked(true);
    else if (status == QLatin1String("Processed"))
        processed_button->setChecked(true);
    else if (status == QLatin1String("Products"))
        products_button->setChecked(true);

    // Shown exactly as typed: a comment is never read as rich text.
    comment->setPlainText(json_string(data, "data_comment"));

    for (const auto& field : fields_) {
        if (!data.contains(field.first))
            continue;
        // A number is accepted as well as a string: 5 fills a line edit as "5", and build_record
        // writes it back as the string "5".
        const QString value = value_text(data[field.first]);
        if (auto* box = qobject_cast<QComboBox*>(field.second)) {
            show_value(box, value);
        } else if (auto* line = qobject_cast<QLineEdit*>(field.second)) {
            line->setText(value);
        } else if (auto* date_edit = qobject_cast<QDateEdit*>(field.second)) {
            const QDate parsed = QDate::fromString(value, QLatin1String(date_format));
            if (parsed.isValid())
                date_edit->setDate(parsed);
        }
    }
}

void BaseDataWidget::validate(QStringList& critical_errors, QStringList& warnings) {
    const ordered_json record = get_data();
    // A row without entries returns before the lists or the marks are touched.
    if (record.is_null())
        return;
    CheckResult result;
    check_dataset(
        record, QString(),
        [this](const QString& key, const QString&) {
            // Answers whether the field's value is on offer: a combo box fails when it shows a
            // value outside its list, while other controls and keys without a control pass.
            auto* box = qobject_cast<QComboBox*>(field_widget(key));
            return !box || !shows_unlisted(box);
        },
        result);
    critical_errors += result.critical_texts();
    warnings += result.warning_texts();
    show_findings(result, QString());
}

QWidget* BaseDataWidget::field_widget(const QString& key) const {
    if (key == QLatin1String("type"))
        return data_type;
    if (key == QLatin1String("instrument"))
        return instrument;
    if (key == QLatin1String("data_path"))
        return data_path;
    for (const auto& field : fields_)
        if (key == QLatin1String(field.first.c_str()))
            return field.second;
    return nullptr;
}

void BaseDataWidget::show_findings(const CheckResult& result, const QString& prefix) {
    // The list also carries keys without a finding: for those the highlight is taken off again, so
    // marks from an earlier check disappear.
    for (const auto& [key, finding] : marks_of(result, prefix)) {
        if (key == QLatin1String("status")) {
            for (QRadioButton* button : {raw_button, processed_button, products_button})
                button->setStyleSheet(finding ? radio_highlight : QString());
        } else if (QWidget* widget = field_widget(key)) {
            show_mark(widget, finding);
        }
    }
}

void BaseDataWidget::select_source(QLineEdit* widget, const QString& text, bool file_path) {
    choose_source_path(this, main, widget, text, file_path);
}

void BaseDataWidget::update_tip() {
    if (main)
        main->update_tooltip(this);
}

void BaseDataWidget::apply_raw_tooltip(const QSqlDatabase& source, BaseDataWidget* widget) {
    const QString type = widget->data_type->currentText();
    const QString name = widget->instrument->currentText();
    if (type.isEmpty() || name.isEmpty())
        return;
    QString extensions;
    try {
        extensions = instrument_extensions(source, type, name);
    } catch (const DatabaseError&) {
        // A tool tip is not worth stopping for: the default one stays.
        extensions.clear();
    }
    // No extensions, whether none are recorded or the query failed, means the default tip. The
    // two-argument arg fills both places in one pass, so a "%2" inside the instrument's name is
    // not taken for a marker.
    if (extensions.isEmpty())
        widget->raw_button->setToolTip(default_raw_tooltip());
    else
        widget->raw_button->setToolTip(
            QStringLiteral("For raw %1\nonly files with extension(s)\n\"%2\"\nwill be copied")
                .arg(name, extensions));
}

QHBoxLayout* BaseDataWidget::add_row() {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    // main_layout takes ownership of the row and puts it below what was added before, so the order
    // of calls is the order on screen.
    main_layout->addLayout(row);
    return row;
}

QLabel* BaseDataWidget::add_label(QHBoxLayout* row, const QString& text, bool right_aligned, int stretch) {
    auto* label = new QLabel(text, this);
    if (right_aligned)
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(label, stretch);
    return label;
}

MyComboBox* BaseDataWidget::add_combo(QHBoxLayout* row, const QStringList& items, int stretch) {
    // focus_order relies on this widget being the direct parent: it reaches such fields in the
    // order they are created, so create them in the order Tab should visit them.
    auto* box = new MyComboBox(this);
    box->addItems(items);
    // holds_entries reads index 0 as not entered, so the first item of a registered combo box has
    // to be a prompt or a default.
    box->setCurrentIndex(0);
    row->addWidget(box, stretch);
    return box;
}

QLineEdit* BaseDataWidget::add_line(QHBoxLayout* row, int stretch) {
    auto* line = new QLineEdit(this);
    row->addWidget(line, stretch);
    return line;
}

void BaseDataWidget::add_field(const char* key, QWidget* field) {
    fields_.append(qMakePair(std::string(key), field));
    // The date shown at this moment becomes the baseline, so a default has to be set before
    // registering; set afterwards, it would make an otherwise empty row count as entered.
    if (auto* date = qobject_cast<const QDateEdit*>(field))
        initial_dates_.append(qMakePair(date, date->date()));
}
