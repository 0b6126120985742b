/*
 * Asks whether omics sampling took place and turns the form into a JSON record and back. The Yes
 * button's toggled signal enables or disables the entry fields, whether a user or code changes the
 * answer, while the question about discarding entries hangs on the No button's clicked signal.
 * populate_widget fills the form, get_data reads it, and validate passes get_data's record to the
 * checks and marks the fields. The check boxes are rearranged into fewer or more columns as the
 * parent's width changes.
 */
#include "gui/omics_widget.h"

#include "records/reference_data.h"

#include "gui/dialogs.h"
#include "gui/listed_value.h"
#include "gui/main_window_link.h"
#include "gui/my_combo_box.h"
#include "gui/path_chooser.h"
#include "gui/validators.h"
#include "records/placeholders.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The new grid is handed back through the reference parameter. Constructed with the group as
// parent, it becomes the group's layout and is owned by it.
QGroupBox* make_box_group(QWidget* parent, const QString& title, QGridLayout*& grid) {
    auto* group = new QGroupBox(title, parent);
    grid = new QGridLayout(group);
    grid->setSpacing(25);
    grid->setAlignment(Qt::AlignLeft);
    // The group's frame and padding already set the boxes off from its border. Without margins of their own
    // at the sides, five columns of the longest terms fit the tab at the window's initial width.
    QMargins margins = grid->contentsMargins();
    margins.setLeft(0);
    margins.setRight(0);
    grid->setContentsMargins(margins);
    return group;
}

// Gives an array even when nothing is ticked, so the record holds [] and not null.
ordered_json ticked(const CheckBoxMap& boxes) {
    ordered_json names = ordered_json::array();
    for (const auto& entry : boxes.entries()) {
        if (entry.second->isChecked())
            names.push_back(to_std(entry.first));
    }
    return names;
}

// Sets every box, not just the named ones, so ticks from an earlier record vanish. Anything but an
// array, such as null, unticks all; elements that are not strings and names without a box have no
// effect.
void tick_exactly(const CheckBoxMap& boxes, const ordered_json& names) {
    QStringList wanted;
    if (names.is_array()) {
        for (const ordered_json& name : names) {
            if (name.is_string())
                wanted.append(to_qt(name.get<std::string>()));
        }
    }
    for (const auto& entry : boxes.entries())
        entry.second->setChecked(wanted.contains(entry.first));
}

} // namespace

OmicsWidget::OmicsWidget(MainWindowLink* main_ui, QWidget* parent) : QWidget(parent), main(main_ui) {
    main_layout = new QVBoxLayout(this);
    main_layout->setContentsMargins(10, 20, 10, 10);
    main_layout->setSpacing(20);

    omics_title =
        new QLabel(QStringLiteral("Enter information on \"Omics\" sampling conducted on this cruise."), this);
    omics_title->setObjectName(QStringLiteral("omics_title"));
    main_layout->addWidget(omics_title);

    auto* top_row = new QHBoxLayout();
    top_row->setSpacing(20);
    auto* question = new QHBoxLayout();
    question->setSpacing(8);
    omics_yes_button = new QRadioButton(QStringLiteral("Yes"), this);
    omics_no_button = new QRadioButton(QStringLiteral("No"), this);
    // No is chosen before any signal is connected, so no slot runs here; the enable_fields(false)
    // at the end of the constructor brings the fields in line with it.
    omics_no_button->setChecked(true);
    question->addWidget(new QLabel(QStringLiteral("Omics sampling conducted?"), this));
    question->addWidget(omics_yes_button);
    question->addWidget(omics_no_button);
    omics_poc = new MyComboBox(this);
    // Item 0 must stay the placeholder: holds_entries counts an index above 0 as a choice, and
    // empty_fields goes back to 0.
    omics_poc->addItem(placeholder::omics_poc);
    create_new_person = new QPushButton(QStringLiteral("Create/Edit People"), this);
    top_row->addLayout(question);
    top_row->addWidget(omics_poc, 1);
    top_row->addWidget(create_new_person);
    main_layout->addLayout(top_row);

    auto* tracking_row = new QHBoxLayout();
    tracking_row->setSpacing(10);
    tracking_label = new QLabel(QStringLiteral("Sample Tracking Sheet"), this);
    tracking_path = new QLineEdit(this);
    tracking_select = new QPushButton(QStringLiteral("Select File"), this);
    auto* accession_group = new QHBoxLayout();
    accession_group->setSpacing(6);
    accession_group->setContentsMargins(20, 0, 0, 0);
    omics_accession = new QLineEdit(this);
    accession_label = new QLabel(QStringLiteral("NCBI BioProject Accession:"), this);
    accession_group->addWidget(accession_label);
    accession_group->addWidget(omics_accession);
    tracking_row->addWidget(tracking_label);
    tracking_row->addWidget(tracking_path);
    tracking_row->addWidget(tracking_select);
    tracking_row->addLayout(accession_group);
    main_layout->addLayout(tracking_row);

    sampling_type_box = make_box_group(this, QStringLiteral("Sampling Types"), sampling_layout);
    analysis_type_box = make_box_group(this, QStringLiteral("Expected Analyses"), analysis_layout);
    if (main) {
        sampling = main->add_boxes(sampling_layout, QStringLiteral("Sample"));
        analyses = main->add_boxes(analysis_layout, QStringLiteral("Analyses"));
    }
    main_layout->addWidget(sampling_type_box);
    main_layout->addWidget(analysis_type_box);

    auto* comment_column = new QVBoxLayout();
    comment_column->setSpacing(4);
    omics_comment = new QTextEdit(this);
    omics_comment->setTabChangesFocus(true);
    comment_label = new QLabel(QStringLiteral("Additional Omics Sampling Information"), this);
    comment_column->addWidget(comment_label);
    comment_column->addWidget(omics_comment);
    main_layout->addLayout(comment_column);

    connect(tracking_select, &QPushButton::clicked, this,
            [this] { select_source(tracking_path, QStringLiteral("Sample Tracking Sheet")); });
    // toggled fires for setChecked as well, so loading or clearing a record also switches the
    // fields. clicked does not, so clear_form never brings up the question in answer_no.
    connect(omics_yes_button, &QRadioButton::toggled, this, &OmicsWidget::enable_fields);
    connect(omics_no_button, &QRadioButton::clicked, this, &OmicsWidget::answer_no);
    enable_fields(false);
}

void OmicsWidget::enable_fields(bool enabled) {
    for (QWidget* field : std::initializer_list<QWidget*>{
             omics_poc, tracking_label, tracking_path, tracking_select, accession_label, omics_accession,
             sampling_type_box, analysis_type_box, comment_label, omics_comment})
        field->setEnabled(enabled);
}

bool OmicsWidget::holds_entries() const {
    if (omics_poc->currentIndex() > 0 || shows_unlisted(omics_poc) || !tracking_path->text().isEmpty() ||
        !omics_accession->text().isEmpty() || !omics_comment->toPlainText().isEmpty())
        return true;
    for (const CheckBoxMap* boxes : {&sampling, &analyses})
        for (const auto& entry : boxes->entries())
            if (entry.second->isChecked())
                return true;
    return false;
}

// When clicked arrives, Yes has already toggled off and the fields are disabled, but their
// contents are intact and can still be examined.
void OmicsWidget::answer_no() {
    if (!omics_no_button->isChecked() || !holds_entries())
        return;
    MessageSpec spec;
    spec.parent = this;
    spec.icon = QMessageBox::Warning;
    spec.title = QStringLiteral("Discard Omics Entries");
    spec.text = QStringLiteral(
        "Answering \"No\" discards what this tab holds: the omics point of contact, the sample tracking "
        "sheet, the accession number, the ticked sampling types and analyses and the comment. Discard them?");
    spec.custom_buttons = {{QStringLiteral("Discard"), QMessageBox::DestructiveRole},
                           {QStringLiteral("Cancel"), QMessageBox::RejectRole}};
    // The result 0 stands for the first button in the list, Discard. Any other result chooses Yes
    // again, and its toggled signal re-enables the fields with their contents untouched.
    if (dialogs::ask(spec) == 0)
        empty_fields();
    else
        omics_yes_button->setChecked(true);
}

CheckBoxMap OmicsWidget::build_boxes(const QSqlDatabase& source, QGridLayout* layout,
                                     const QString& constraint, const QString& table,
                                     const QString& column_name) {
    CheckBoxMap boxes;
    int i = 0;
    for (const QString& text : omics_terms(source, constraint, table, column_name)) {
        // The box has no parent yet; adding it to a grid that is installed on a widget makes it
        // that widget's child.
        auto* box = new QCheckBox(text);
        // Row and column are the quotient and remainder of i by 5: i = 7 gives row 1, column 2.
        layout->addWidget(box, i / 5, i - 5 * (i / 5), 1, 1);
        boxes.insert(text, box);
        ++i;
    }
    return boxes;
}

namespace {

// The check boxes of a grid in the order they were laid out.
QVector<QWidget*> grid_boxes(QGridLayout* grid) {
    QVector<QWidget*> boxes;
    for (int i = 0; i < grid->count(); ++i)
        if (QWidget* widget = grid->itemAt(i)->widget())
            boxes.append(widget);
    return boxes;
}

} // namespace

void OmicsWidget::fit_columns(int width) {
    int widest = 0;
    for (QGridLayout* grid : {sampling_layout, analysis_layout})
        for (QWidget* box : grid_boxes(grid))
            widest = std::max(widest, box->sizeHint().width());
    // What a group and this widget put around the grid: margins, frame and padding.
    const QMargins outer = main_layout->contentsMargins();
    const int frame = sampling_type_box->sizeHint().width() - sampling_layout->sizeHint().width();
    // Starts at five columns and drops one at a time until a row fits, stopping at one. The widest
    // box of both groups sets the column width, so the two grids break alike. With outer margins
    // of 10 and 10, a spacing of 25, a frame of 20 and a widest box of 150, five columns need 890
    // and four need 715, so a width of 800 gives four.
    int columns = 5;
    while (columns > 1 && outer.left() + outer.right() + frame + columns * widest +
                                  (columns - 1) * sampling_layout->horizontalSpacing() >
                              width)
        --columns;
    // Resizes that leave the column count alone stop here, without touching the grids.
    if (columns == columns_)
        return;
    columns_ = columns;
    for (QGridLayout* grid : {sampling_layout, analysis_layout}) {
        // The boxes are listed before any is removed, because grid_boxes reads the grid itself.
        // removeWidget does not delete them, and adding them back in the same order keeps the
        // sequence for the next relayout.
        const QVector<QWidget*> boxes = grid_boxes(grid);
        for (QWidget* box : boxes)
            grid->removeWidget(box);
        for (int i = 0; i < boxes.size(); ++i)
            grid->addWidget(boxes[i], i / columns, i % columns, 1, 1);
    }
}

void OmicsWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // In a scroll area the width to fit is the viewport's; the boxes follow it as the window is resized.
    if (QWidget* holder = parentWidget()) {
        // The filter is attached on show because the parent can change after construction, as when
        // a scroll area takes the widget into its viewport. Removing it first keeps a single
        // registration however often the tab is shown.
        holder->removeEventFilter(this);
        holder->installEventFilter(this);
        fit_columns(holder->width());
    }
}

bool OmicsWidget::eventFilter(QObject* watched, QEvent* event) {
    // Only the current parent counts, so resizes of a former parent are ignored. The event is
    // merely observed and still reaches the parent.
    if (event->type() == QEvent::Resize && watched == parentWidget())
        fit_columns(parentWidget()->width());
    return QWidget::eventFilter(watched, event);
}

ordered_json OmicsWidget::get_data() const {
    if (omics_no_button->isChecked())
        return ordered_json::object();
    ordered_json record = ordered_json::object();
    record["NCBI_accession"] = to_std(omics_accession->text());
    record["sampling_types"] = ticked(sampling);
    record["analyses_types"] = ticked(analyses);
    record["tracking_path"] = to_std(tracking_path->text());
    record["omics_comment"] = to_std(omics_comment->toPlainText());
    // With nobody chosen, this records the placeholder's text.
    record["omics_poc"] = to_std(omics_poc->currentText());
    return record;
}

void OmicsWidget::populate_widget(const ordered_json& data) {
    if (!data.is_object() || data.empty()) {
        clear_form();
        return;
    }
    omics_yes_button->setChecked(true);
    tracking_path->setText(json_string(data, "tracking_path"));
    omics_comment->setPlainText(json_string(data, "omics_comment"));
    omics_accession->setText(json_string(data, "NCBI_accession"));
    show_value(omics_poc, json_string(data, "omics_poc"));
    // Reading a missing key of a const JSON object with [] is not allowed, so contains is asked
    // first. A missing list becomes null, which unticks the whole group.
    tick_exactly(sampling, data.contains("sampling_types") ? data["sampling_types"] : ordered_json());
    tick_exactly(analyses, data.contains("analyses_types") ? data["analyses_types"] : ordered_json());
}

void OmicsWidget::validate(QStringList& critical_errors, QStringList& warnings) {
    CheckResult result;
    // The callback ignores its arguments and answers from the combo box: the contact counts as
    // known unless the box shows it as an unlisted value.
    check_omics(
        get_data(), QString(), [this](const QString&, const QString&) { return !shows_unlisted(omics_poc); },
        result);
    critical_errors += result.critical_texts();
    warnings += result.warning_texts();
    show_findings(result, QString());
}

void OmicsWidget::show_findings(const CheckResult& result, const QString& prefix) {
    for (const auto& [key, finding] : marks_of(result, prefix)) {
        if (key == QLatin1String("tracking_path"))
            show_mark(tracking_path, finding);
        else if (key == QLatin1String("omics_poc"))
            show_mark(omics_poc, finding);
    }
}

void OmicsWidget::select_source(QLineEdit* widget, const QString& text, bool file_path) {
    choose_source_path(this, main, widget, text, file_path);
}

void OmicsWidget::clear_form() {
    omics_no_button->setChecked(true);
    empty_fields();
}

void OmicsWidget::empty_fields() {
    tracking_path->clear();
    omics_comment->clear();
    omics_accession->clear();
    omics_poc->setCurrentIndex(0);
    tick_exactly(sampling, ordered_json());
    tick_exactly(analyses, ordered_json());
}
