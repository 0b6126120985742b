#pragma once
// The main window: start-up, the three database connections, the status line with its file counter, the
// help button and the closing prompt. It is the hub every other window and widget reaches the databases,
// the shared directory memory and the status line through. Its source is split by what it does:
// packaging.cpp (start-up and shell), packaging_records.cpp (the package record), packaging_datasets.cpp
// (dataset rows), packaging_checks.cpp (checks before a run), packaging_run.cpp (the metadata document and
// the run), packaging_windows.cpp (the secondary windows), packaging_screen.cpp (the window's place),
// packaging_link.cpp (what widgets reach) and packaging_changes.cpp (unsaved changes and the undo of a
// removed dataset row).

#include "bagger/json_text.h"
#include "gui/main_gui.h"
#include "gui/main_window_link.h"

#include <QDateTime>
#include <QMainWindow>
#include <QMap>
#include <QMargins>
#include <QSqlDatabase>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include "engine/copy_pipeline.h"
#include "job/packaging_job.h"
#include "job/record_checks.h"
#include "records/package_store.h"

#include <atomic>
#include <functional>
#include <memory>

class BagIt;
class BaseDataWidget;
class Packer;
class QLineEdit;
class QThread;

class Packaging : public QMainWindow, public Ui_Packager, public MainWindowLink {
    Q_OBJECT

public:
    explicit Packaging(QWidget* parent = nullptr);
    ~Packaging() override;

    // 0 when the window was built, 667 when a database could not be opened or upgraded at start.
    int startup_status() const { return startup_status_; }

    // How the program ends itself (closing prompt, stop dialog): by default a quick process exit that does
    // not wait for a running worker. Tests record the status instead.
    using ExitHandler = std::function<void(int)>;
    static void set_exit_handler(ExitHandler handler);

    void db_update();
    void close_databases();
    void end_process(int status);

    // Package records. Each returns a status word: "valid", or what stopped it ("empty id", "underscores",
    // "name conflict", "conflict", "save error"); save_data returns an empty text on success.
    QString new_package();
    QString name_conflict_check(const QString& package_id_text);
    QString overwrite_check();
    QString save_data(const QString& task = QStringLiteral("check"));
    void update_ui();

    // Dataset rows.
    BaseDataWidget* create_dataset(const QString& class_name = QStringLiteral("BaseDataWidget"));
    void populate_instruments(BaseDataWidget* widget, const QString& data_type = QString());
    void replace_dataset(BaseDataWidget* widget);
    // The dataset records of the used rows in table order (with instrument UUIDs when asked), null when none.
    ordered_json get_instruments(bool return_uuid = false) const;
    // Checks the whole package before a run: the checks on the record the form makes (check_record), their
    // critical errors and warnings in the order of the checks; each finding marks the fields it concerns.
    QPair<QStringList, QStringList> validate();
    // The same checks with every finding as the job takes them; marks the fields as validate does.
    CheckResult check_form();
    // Shows the "Data Entry Errors" dialog; true when the user chose to go on.
    bool confirm_entry_errors(const QStringList& critical_errors, const QStringList& warnings);
    // The cruise-level metadata document built from the form.
    ordered_json get_cruise_metadata();

    // Files a packaging run expects: the documents directory, every dataset directory, every additional
    // entry.
    int file_count() const;

    // Fields every other part of the program reads or writes.
    QString version;
    QString default_directory = QStringLiteral("/");
    QVariant id;        // row ID of the current package record, null when none
    QVariant packageID; // package ID of the current record, null when none
    bool closing = false;
    // The run of the last Package Data: its checks, questions, worker and finish. Kept after it ended.
    std::unique_ptr<PackagingJob> job;
    // True from the start of a run until its job has finished.
    bool running() const;
    // The worker of the last run; null before the first run, and for a run that did not start.
    Packer* packer() const { return job ? job->packer() : nullptr; }
    // The command that shows the manual ("xdg-open" on Linux, "open" on macOS); empty: the desktop's own
    // handler (Windows). Tests name a command that fails.
#if defined(Q_OS_MACOS)
    QString manual_viewer = QStringLiteral("open");
#elif defined(Q_OS_UNIX)
    QString manual_viewer = QStringLiteral("xdg-open");
#else
    QString manual_viewer;
#endif
    // Opens a folder in the desktop's file manager; tests put their own in its place.
    std::function<bool(const QString& folder)> open_folder;
    // Waits and tries of the worker's copy retries (5 s, 60 tries); tests shorten them.
    PackerSettings packer_settings;
    // How often a run's progress reads the bytes copied; tests shorten it.
    int progress_interval_ms = 250;
    // What the destination drive can hold, as the last checks before a run found it.
    DestinationTraits destination_traits;
    int copied_files = 0;
    int total_files = 0;
    // What the last run that went through left out or found wrong.
    QStringList error;

    QSqlDatabase cruise_curs;            // cruiseData.sqlite: package records
    QSqlDatabase source_curs;            // sourceData.sqlite: reference lists
    QSqlDatabase local_curs;             // localData.sqlite: people, organizations, projects
    std::unique_ptr<PackageStore> store; // the package records, over cruise_curs and local_curs

    // What the widgets of the form reach through MainWindowLink (packaging_link.cpp).
    QSqlDatabase source_connection() const override {
        return source_curs;
    }
    QSqlDatabase local_connection() const override {
        return local_curs;
    }
    QString get_default_directory() const override {
        return default_directory;
    }
    void set_default_directory(const QString& directory) override {
        default_directory = directory;
    }
    void update_tooltip(BaseDataWidget* widget) override;
    CheckBoxMap add_boxes(QGridLayout* layout, const QString& constraint,
                          const QString& table = QStringLiteral("OMICS"),
                          const QString& column_name = QStringLiteral("NAME")) override;
    void show_status(const QString& message) override {
        update_status(message);
    }

public Q_SLOTS:
    void pack_data();
    void stop_packing();
    void packing_finished(const JobOutcome& outcome);
    void package_id_populate();
    void populate_widgets();
    void clear_form();
    void select_source(QLineEdit* widget, const QString& text);
    void add_dataset();
    void update_status(const QString& message);
    void open_help();
    void update_arrival();
    // The secondary windows (packaging_windows.cpp): the people and organization editor, the hide-records
    // window and the import/export window. All are non-modal and have this window as parent.
    void edit_pers_org(bool person = true);
    void hide_record();
    void import_export();

    // Unsaved changes (packaging_changes.cpp). The form is modified when it differs from the record as last
    // loaded or saved; the title shows it ("[*]").
    bool is_modified() const;
    // Before an action that would replace the form's entries: when the form is modified, asks "Save the
    // changes to <package ID>?" with Save, Discard and Cancel. True when the action may go on (nothing to
    // save, saved, or discarded); false after Cancel or a save that did not go through.
    bool settle_changes();
    // Brings back the dataset row removed last (Ctrl+Z, or "Undo" beside the status line), until the next
    // save or load.
    void undo_remove();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool open_databases();
    bool fill_lists();
    void connect_signals();
    void connect_replace(BaseDataWidget* widget);
    // The record the form shows, as a save writes it. A save remembers the typed project names in the local
    // list as they are read; the checks read the form without side effects (`for_checks`), and take the
    // texts as typed where a save refuses a text that has no UTF-8 form.
    PackageRecord form_record(bool for_checks = false);
    void report_save_error(const QString& error_text);
    void load_record();
    // Sets every field of the form from the record (the blank state for an empty or null column).
    void show_record(const PackageRecord& record);
    // The window's place (packaging_screen.cpp): where it was when the program last ended, else centred, and
    // always within the screen's available area, title bar and status line included.
    void place_window();
    // Fits the window with its frame (`margins` around it) into the available area of its screen.
    void fit_window(const QMargins& margins);
    // The same with the frame the window manager gave the shown window.
    void fit_to_screen();
    void remember_window();
    static QString manual_error_text();
    // The manual could not be shown: says where it is.
    void manual_not_shown(const QString& manual);

    // Marks the fields of the form by the checks' findings and clears the marks of the checked fields that
    // have none; `rows` holds the widget of each stored dataset, by its index in the stored list.
    void show_findings(const CheckResult& result, const QVector<BaseDataWidget*>& rows);
    // The widget that shows a record field as the checks name it ("cruise_id", "datasets/<row>/<key>" is in
    // the dataset table, "omics/<key>" in the omics widget); null for a name the form does not show.
    QWidget* field_widget(const QString& field) const;
    // The tabs, by index in tab order, that hold the fields of a finding (or what it is about, for a finding
    // that marks no field).
    QVector<int> finding_tabs(const CheckFinding& finding) const;
    // A finding's text for the "Data Entry Errors" question: as the checks give it, followed by the tabs
    // where it is to be fixed ("... (Datasets tab)").
    QString placed_text(const CheckFinding& finding) const;
    // Marks each tab that holds a finding with the icon of its gravest finding and lists the findings in its
    // tool tip; clears the mark of every other tab.
    void show_tab_marks(const QVector<CheckFinding>& findings);

    // The form's entries as one text, compared with the one taken when a record was last shown.
    QString form_state() const;
    void mark_saved_state();
    // Brings the title's modified mark in step with the form, once the events at hand are handled.
    void schedule_state_check();
    // Brings the keyboard focus order in step with the controls the window holds, once the events at hand
    // are handled.
    void schedule_focus_order();
    // A record chosen in the record list: asks about unsaved changes before it replaces them.
    void record_chosen(int index);
    // A dataset row is about to be removed: one that holds entries is kept for undo.
    void row_removing(int row, QWidget* widget);

    void set_running(bool running);
    // The run's questions, asked with the window's message boxes.
    JobAnswer answer(const JobQuestion& question);
    // Shows the file counter on the progress bar and its label: the files reported of the files expected.
    // Only a run that went through as a whole (`complete`) shows a full bar.
    void show_count(bool complete = false);
    // Shows a run's progress on the bar (by bytes when there are bytes to copy) and its label.
    void show_progress(const JobProgress& progress);
    // The question that ends a run that created its package: the account of the run, the question, and
    // the offers to open the package's folder or verify it. True when the answer was Yes.
    bool ask_created(const JobOutcome& outcome);
    bool entries_unsaved_ = false; // the save before a secondary window opened was refused
    int startup_status_ = 0;
    QString saved_state_;
    bool state_check_pending_ = false;
    bool focus_order_pending_ = false;
    struct RemovedRow {
        int row;
        ordered_json record;
    };
    QVector<RemovedRow> removed_rows_;
};
