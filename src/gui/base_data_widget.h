#pragma once
// One row of the datasets table: data type, instrument, public release date, source directory, processing
// level and comment of one dataset, turned into a dataset record on demand. Data types that need more fields
// derive from it and append their own rows and record keys.

#include "bagger/json_text.h"
#include "job/record_checks.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QWidget>

#include <string>

class CollapsibleSection;
class MainWindowLink;
class MyComboBox;
class MyDateEdit;
class QDateEdit;
class QHBoxLayout;
class QIcon;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class SectionExpandButton;

class BaseDataWidget : public QWidget {
    Q_OBJECT

public:
    BaseDataWidget(const QDateTime& date, const QIcon& remove_icon, MainWindowLink* main,
                   QWidget* parent = nullptr);

    // SHORT_NAME of the first INSTRUMENTS row named like the chosen instrument; "" when there is none. A
    // failing query throws DatabaseError.
    QString get_short_name() const;

    // The dataset record, or null while the row holds nothing the user entered. A row that holds entries but
    // no data type or no instrument yet gives its record all the same, with "" for what is not chosen, so
    // that nothing typed into it is lost; the checks before packaging refuse such a row.
    virtual ordered_json get_data() const;

    // True when the user entered anything into the row: a data type, an instrument, a release date other
    // than the one it started with, a path, a processing level, a comment or a field of the data type's own.
    bool holds_entries() const;

    // True when both the data type and the instrument are chosen.
    bool is_complete() const;

    // The chosen data type and instrument, "" while their selectors show their prompts.
    QString chosen_type() const;
    QString chosen_instrument() const;

    // Loads a dataset record; the caller fills the instrument list for the record's type first.
    virtual void populate_widget(const ordered_json& data);

    // The row's controls in the order Tab reaches them: data type, instrument, release date, path and its
    // button, processing level, the data type's own fields, the comment's heading and the comment, remove.
    QList<QWidget*> focus_order() const;

    // Runs the checks of a dataset record (check_dataset) on the row's record, appends their messages to the
    // two lists and marks the fields. A row without entries is not checked.
    void validate(QStringList& critical_errors, QStringList& warnings);

    // Marks the row's fields by the findings about fields named `prefix` + record key, and clears the marks
    // of the row's checked fields that no finding names. The processing level ("status") marks its three
    // buttons.
    void show_findings(const CheckResult& result, const QString& prefix);

    // The field that shows the record key `key` ("type", "instrument", "data_path", or a key of the data
    // type's own fields); null for none.
    QWidget* field_widget(const QString& key) const;

    // Chooses a directory (or a file, with `file_path`) for `widget`; see choose_source_path.
    void select_source(QLineEdit* widget, const QString& text, bool file_path = false);

    // The Raw button's tool tip for the widget's data type and instrument, from the FILE_EXTENSIONS of the
    // matching INSTRUMENTS row: four lines naming the extensions, or the two default lines.
    static void apply_raw_tooltip(const QSqlDatabase& source, BaseDataWidget* widget);
    static QString default_raw_tooltip();

    MainWindowLink* main;
    QVBoxLayout* main_layout = nullptr;
    MyComboBox* data_type = nullptr;
    MyComboBox* instrument = nullptr;
    MyDateEdit* release_date = nullptr;
    QToolButton* remove_button = nullptr;
    QLabel* data_label = nullptr;
    QLineEdit* data_path = nullptr;
    QPushButton* data_select = nullptr;
    QRadioButton* raw_button = nullptr;
    QRadioButton* processed_button = nullptr;
    QRadioButton* products_button = nullptr;
    CollapsibleSection* comment_section = nullptr;
    SectionExpandButton* comment_heading = nullptr;
    QTextEdit* comment = nullptr;

public Q_SLOTS:
    // Asks the main window to bring the Raw tool tip in step with the instrument.
    virtual void update_tip();

    // "Raw", "Processed", "Products" or "Undefined" from the radio buttons.
    QString status_text() const;

protected:
    // The status the record is written with: the radio buttons' by default.
    virtual QString record_status() const { return status_text(); }

    // The record's base keys with the given status, followed by the keys registered with add_field.
    ordered_json build_record(const QString& status) const;

    // Rows appended below the comment section, and the widgets in them.
    QHBoxLayout* add_row();
    QLabel* add_label(QHBoxLayout* row, const QString& text, bool right_aligned = false, int stretch = 0);
    MyComboBox* add_combo(QHBoxLayout* row, const QStringList& items, int stretch = 0);
    QLineEdit* add_line(QHBoxLayout* row, int stretch = 0);

    // Registers a field written under `key` after the base keys, in registration order, and loaded from it.
    void add_field(const char* key, QWidget* field);

private:
    void refit_table();
    void clear_status();
    // The comment's heading shows whether the section holds a comment, also while it is closed.
    void mark_comment();

    QVector<QPair<std::string, QWidget*>> fields_;
    // The dates the row's date fields started with, to tell an entered date from the default.
    QVector<QPair<const QDateEdit*, QDate>> initial_dates_;
};
