// The main window's dataset rows: adding, replacing and listing them, and the files a run will copy.

#include "orvelle/packaging.h"

#include "engine/dataset_record.h"
#include "engine/source_walk.h"
#include "gui/base_data_widget.h"
#include "gui/dataset_widget_factory.h"
#include "gui/details_table.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/validators.h"
#include "records/placeholders.h"
#include "records/reference_data.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableWidget>
#include <QTextEdit>
#include <QToolButton>

// Builds the main window's dataset rows, swaps a row's widget when its data type changes, and
// reads the rows back as JSON records. Column 0 of datasets_table holds the row widgets, and the
// code here finds and reads them through it. create_dataset returns a widget whose type box is not
// yet connected to replace_dataset; callers connect it with connect_replace once the type is set,
// so that filling the box from code does not start a replacement. file_count takes its dataset
// paths from the records that get_instruments collects.
void Packaging::connect_replace(BaseDataWidget* widget) {
    connect(widget->data_type, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, widget] { replace_dataset(widget); });
}

void Packaging::add_dataset() {
    BaseDataWidget* widget = create_dataset();
    connect_replace(widget);
    datasets_table->add_last(widget);
}

BaseDataWidget* Packaging::create_dataset(const QString& class_name) {
    BaseDataWidget* widget =
        create_dataset_widget(class_name, master_release_date->dateTime(), remove_icon, this, nullptr);
    add_items(source_curs, QStringLiteral("INSTRUMENTS"), QStringLiteral("DATA_TYPE"), widget->data_type,
              true, QStringLiteral("DATA_TYPE"));
    connect(widget->remove_button, &QToolButton::clicked, datasets_table, &DetailsTable::remove_row);
    return widget;
}

void Packaging::populate_instruments(BaseDataWidget* widget, const QString& data_type) {
    // Only a null argument falls back to the type shown in the row; an empty but non-null string
    // is used as given.
    const QString type = data_type.isNull() ? widget->data_type->currentText() : data_type;
    // Entry 0 stays. Later entries move down after each removal, so index 1 is removed repeatedly:
    // a list of four loses three.
    while (widget->instrument->count() > 1)
        widget->instrument->removeItem(1);
    widget->instrument->addItems(instrument_names(source_curs, type));
}

void Packaging::replace_dataset(BaseDataWidget* widget) {
    // Stays -1 when the widget is no longer in the table, and the function then returns without
    // touching any row.
    int row = -1;
    for (int r = 0; r < datasets_table->rowCount() && row < 0; ++r)
        if (datasets_table->cellWidget(r, 0) == widget)
            row = r;
    const QString type = widget->data_type->currentText();
    if (row < 0 || type == placeholder::data_type)
        return;
    BaseDataWidget* replacement = create_dataset(dataset_widget_class(type));
    // The replacement is still unconnected here, so this change of index cannot call
    // replace_dataset again.
    replacement->data_type->setCurrentIndex(replacement->data_type->findText(type));
    populate_instruments(replacement, type);
    // What the user entered before choosing the data type (release date, path, processing level, comment)
    // stays in the row; the instrument and the old data type's own fields belong to the old type.
    if (widget->holds_entries()) {
        ordered_json kept = ordered_json::object();
        kept["type"] = to_std(type);
        kept["release_date"] = to_std(widget->release_date->date().toString(QStringLiteral("yyyy-MM-dd")));
        kept["data_path"] = to_std(widget->data_path->text());
        kept["status"] = to_std(widget->status_text());
        kept["data_comment"] = to_std(widget->comment->toPlainText());
        replacement->populate_widget(kept);
    }
    connect_replace(replacement);
    // A choice made from the keyboard keeps the keyboard in the row: its focus moves to the new data type.
    const bool focused = widget->isAncestorOf(QApplication::focusWidget());
    // The old widget is deleted by the table once its signal has returned.
    datasets_table->setCellWidget(row, 0, replacement);
    datasets_table->resize_contents();
    if (focused)
        replacement->data_type->setFocus(Qt::OtherFocusReason);
}

// Rows whose widget yields null are left out, so a record's position may differ from its row
// number.
ordered_json Packaging::get_instruments(bool return_uuid) const {
    ordered_json records = ordered_json::array();
    for (int row = 0; row < datasets_table->rowCount(); ++row) {
        auto* widget = qobject_cast<BaseDataWidget*>(datasets_table->cellWidget(row, 0));
        if (!widget)
            continue;
        ordered_json record = widget->get_data();
        if (record.is_null())
            continue;
        if (return_uuid) {
            // With no match the record gets no uuid from here, nor when the match is the text
            // "None"; a null match is written as JSON null.
            if (const std::optional<QVariant> found =
                    find_uuid(source_curs, QStringLiteral("INSTRUMENTS"),
                              DatasetRecord::from_json(record).instrument)) {
                const QVariant uuid = *found;
                if (uuid.toString() != QLatin1String("None"))
                    record["uuid"] =
                        uuid.isNull() ? ordered_json(nullptr) : ordered_json(to_std(uuid.toString()));
            }
        }
        records.push_back(std::move(record));
    }
    // No records gives null, not an empty array; file_count tests for exactly that.
    return records.empty() ? ordered_json(nullptr) : records;
}

int Packaging::file_count() const {
    QStringList paths;
    if (!docs_path->text().isEmpty())
        paths.append(docs_path->text());
    // Without any dataset record the count is 0, even when a documents path is filled in.
    const ordered_json records = get_instruments();
    if (records.is_null())
        return 0;
    int additional = 0;
    for (const ordered_json& record : records) {
        const DatasetRecord dataset = DatasetRecord::from_json(record);
        paths.append(dataset.data_path);
        // Additional data counts one per entry: two datasets with 3 and 1 entries add 4.
        additional += static_cast<int>(dataset.additional_data.size());
    }
    // The leading :: selects the free function; without it the name would resolve to this member.
    return ::file_count(paths) + additional;
}
