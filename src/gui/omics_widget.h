#pragma once
// The Omics tab: whether omics sampling took place, its point of contact, the sample tracking sheet, the NCBI
// BioProject accession, the sampling types and expected analyses (check boxes built from the OMICS vocabulary
// of the reference data) and a comment, turned into the omics record on demand.

#include "bagger/json_text.h"
#include "gui/check_box_map.h"
#include "job/record_checks.h"

#include <QSqlDatabase>
#include <QStringList>
#include <QWidget>

class MainWindowLink;
class MyComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QVBoxLayout;

class OmicsWidget : public QWidget {
    Q_OBJECT

public:
    explicit OmicsWidget(MainWindowLink* main_ui, QWidget* parent = nullptr);

    // The empty object when "No" is selected, otherwise the record with its six keys.
    ordered_json get_data() const;

    // Loads a stored record; null or the empty object clears the tab.
    void populate_widget(const ordered_json& data);

    // With "Yes" selected: the checks of the omics record (check_omics: the tracking sheet, a warning when
    // empty and a critical message when it names no file; the point of contact, a warning when nobody is
    // chosen), their messages appended to the two lists and the fields marked.
    void validate(QStringList& critical_errors, QStringList& warnings);

    // Marks the tab's fields by the findings about fields named `prefix` + omics key ("tracking_path",
    // "omics_poc"), and clears the marks of its checked fields that no finding names.
    void show_findings(const CheckResult& result, const QString& prefix);

    // Chooses a file (or a directory, without `file_path`) for `widget`; see choose_source_path.
    void select_source(QLineEdit* widget, const QString& text, bool file_path = true);

    // Selects "No", empties the text fields, resets the point of contact and unticks every box.
    void clear_form();

    // True when any field of the tab holds an entry (a contact, a path, an accession number, a ticked box
    // or a comment).
    bool holds_entries() const;

    // One check box per term of the vocabulary table whose USE is 'Y' and TYPE is `constraint`, ordered by
    // INDEX, placed five to a grid row. Table and column are fixed names of the callers.
    static CheckBoxMap build_boxes(const QSqlDatabase& source, QGridLayout* layout, const QString& constraint,
                                   const QString& table = QStringLiteral("OMICS"),
                                   const QString& column_name = QStringLiteral("NAME"));

    MainWindowLink* main;
    QVBoxLayout* main_layout = nullptr;
    QLabel* omics_title = nullptr;
    QRadioButton* omics_yes_button = nullptr;
    QRadioButton* omics_no_button = nullptr;
    MyComboBox* omics_poc = nullptr;
    QPushButton* create_new_person = nullptr;
    QLabel* tracking_label = nullptr;
    QLineEdit* tracking_path = nullptr;
    QPushButton* tracking_select = nullptr;
    QLabel* accession_label = nullptr;
    QLineEdit* omics_accession = nullptr;
    QGroupBox* sampling_type_box = nullptr;
    QGridLayout* sampling_layout = nullptr;
    CheckBoxMap sampling;
    QGroupBox* analysis_type_box = nullptr;
    QGridLayout* analysis_layout = nullptr;
    CheckBoxMap analyses;
    QLabel* comment_label = nullptr;
    QTextEdit* omics_comment = nullptr;

    // Lays the check boxes of both groups out in as many columns, up to five, as fit the width (five unless
    // the fonts make the terms too wide for the tab).
    void fit_columns(int width);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fields only mean something when sampling took place: they are enabled exactly while "Yes" is
    // chosen.
    void enable_fields(bool enabled);
    // "No" chosen by the user: entries present are discarded only after the user agreed; otherwise "Yes"
    // is chosen again.
    void answer_no();
    // Empties every field and unticks every box, leaving the answer as it is.
    void empty_fields();

    int columns_ = 5;
};
