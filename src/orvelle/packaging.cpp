// The main window's start-up and shell: the databases, the lists, the signals, the status line, the help
// button and the closing prompt.

#include "orvelle/packaging.h"

#include "engine/package_log.h"
#include "engine/packer.h"
#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "records/database.h"
#include "records/package_store.h"
#include "records/reference_data.h"
#include "records/resources.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QToolButton>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace {

// main() returns this through startup_status() without showing the window. On Linux a parent
// process sees only the low eight bits of an exit status: 667 - 2 * 256 = 155.
constexpr int startup_failure = 667;

// The local static is created on first use, so set_exit_handler() works however early it is
// called, and all windows of the process share one handler.
Packaging::ExitHandler& exit_handler() {
    static Packaging::ExitHandler handler;
    return handler;
}

const char* const connect_failure_text =
    "The Packager can not connect to one or more of its back-end database files. Most likely the packager "
    "executable has been moved from the packager directory. Check that the packager is in the proper "
    "location "
    "and that the  Sqlite files are in the database directory.";

QString unreadable_text(const QString& file, const QString& error) {
    return QStringLiteral(
               "The Packager can not read its back-end database file %1. The file exists but could not "
               "be read because of the error \"%2\". Check that the file is a valid Orvelle database "
               "and that you are allowed to read it.")
        .arg(file, error);
}

} // namespace

Packaging::Packaging(QWidget* parent) : QMainWindow(parent) {
    // The order of start-up matters: the databases come first because building the form reads
    // them, and the lists are filled before connect_signals(), so that filling the package box
    // cannot set off record_chosen(). Each failed step has shown its own message and leaves a
    // non-zero start-up status, which the creator has to check before showing the window.
    if (!open_databases()) {
        startup_status_ = startup_failure;
        return;
    }
    try {
        setupUi(this);
    } catch (const DatabaseError& error) {
        // Building the omics tab reads the reference vocabulary.
        close_databases();
        dialogs::critical(
            this, QStringLiteral("Cannot Read SQLite File"),
            unreadable_text(QStringLiteral("sourceData.sqlite"), QString::fromUtf8(error.what())));
        startup_status_ = startup_failure;
        return;
    }
    version = QString::fromLatin1(orvelle_version);
    setWindowTitle(QStringLiteral("Orvelle v.") + version);

    db_update();
    // db_update() returns nothing; the status is its only sign of failure.
    if (startup_status_ != 0)
        return;

    master_release_date->setDate(QDate::currentDate());
    // One moment for both editors: their hidden times must agree, or equal dates would not compare equal
    // when the clock passes a second between the two calls.
    const QDateTime now = QDateTime::currentDateTime();
    departure_date_time->setDateTime(now);
    arrival_date_time->setDateTime(now);

    if (!fill_lists()) {
        startup_status_ = startup_failure;
        return;
    }
    scientists->initialize_list(local_curs, QStringLiteral("PEOPLE"));
    sponsors->initialize_list(local_curs, QStringLiteral("ORGANIZATIONS"));
    funders->initialize_list(local_curs, QStringLiteral("ORGANIZATIONS"));
    projects->initialize_list(local_curs, QStringLiteral("PROJECTS"));
    connect_signals();
    stop->setEnabled(false);
    add_dataset();
    order_focus();
    place_window();
    // Qt shows the modified mark where the title holds this placeholder, and setWindowModified()
    // needs it there.
    setWindowTitle(windowTitle() + QStringLiteral("[*]"));
    // The title's modified mark follows the user's entries, which all arrive as input events.
    qApp->installEventFilter(this);
    // This comes last, so that the dates, the lists and the first dataset row set up above count
    // as the saved state and closing an untouched window asks nothing.
    mark_saved_state();
}

Packaging::~Packaging() {
    close_databases();
}

// An empty handler brings back the normal end of the process in end_process().
void Packaging::set_exit_handler(ExitHandler handler) {
    exit_handler() = std::move(handler);
}

bool Packaging::open_databases() {
    struct Target {
        const char* file;
        QSqlDatabase* connection;
    };
    // The order matters: the readability check further down picks the second and third entries by
    // index.
    const Target targets[] = {{"cruiseData.sqlite", &cruise_curs},
                              {"sourceData.sqlite", &source_curs},
                              {"localData.sqlite", &local_curs}};
    // One failed connection gives up all three, so start-up does not go on with a partial set. The
    // detail goes to standard error, while the dialog names the likely cause.
    for (const Target& target : targets) {
        try {
            *target.connection = database_connect(QString::fromLatin1(target.file));
        } catch (const std::exception& error) {
            std::cerr << error.what() << std::endl;
            close_databases();
            dialogs::critical(this, QStringLiteral("Cannot Connect to SQLite File"),
                              QString::fromLatin1(connect_failure_text));
            return false;
        }
    }
    // The reference and local lists must be readable; the package records are checked by the upgrade.
    for (const Target& target : {targets[1], targets[2]}) {
        // SQLite can open a file without reading its content, so a damaged or foreign file may
        // pass the connection step and show itself only when something is read from it.
        try {
            check_readable(*target.connection);
        } catch (const DatabaseError& error) {
            close_databases();
            dialogs::critical(
                this, QStringLiteral("Cannot Read SQLite File"),
                unreadable_text(QString::fromLatin1(target.file), QString::fromUtf8(error.what())));
            return false;
        }
    }
    // The store is built on the opened connections and is not created on the failure paths above,
    // so db_update() must not run before this point.
    store = std::make_unique<PackageStore>(cruise_curs, local_curs);
    return true;
}

// A failed start closes the connections here and the destructor does so again, so a connection can
// arrive already closed or never opened, and database_close() has to accept both.
void Packaging::close_databases() {
    database_close(cruise_curs);
    database_close(source_curs);
    database_close(local_curs);
}

void Packaging::db_update() {
    QStringList errors;
    try {
        store->upgrade();
    } catch (const DatabaseError& error) {
        std::cout << error.what() << std::endl;
        errors.append(QString::fromUtf8(error.what()));
    }
    if (errors.isEmpty())
        return;
    QString text = QStringLiteral("The Packager could not update the backend SQLite files due to errors:");
    for (const QString& error_text : errors)
        text += QStringLiteral("\n\n• ") + error_text;
    text += QStringLiteral("\n\nPlease contact Velmar for assistance.");
    dialogs::critical(this, QStringLiteral("Cannot Update SQLite File"), text);
    startup_status_ = startup_failure;
}

bool Packaging::fill_lists() {
    struct Fill {
        const QSqlDatabase& connection;
        const char* table;
        const char* column;
        QComboBox* widget;
        const char* order;
    };
    // The widget pointers are copied here, so the form, including the omics tab, has to be built
    // by now. PORTS appears twice because two boxes offer it. Packages come with the highest ID
    // first, and people are sorted without regard to the case of ASCII letters.
    const Fill fills[] = {
        {cruise_curs, "CRUISE_DATA", "PACKAGE_ID", package_id, "ID DESC"},
        {source_curs, "SHIPS", "NAME", ship, "NAME"},
        {source_curs, "PORTS", "NAME", departure_port, "NAME"},
        {source_curs, "PORTS", "NAME", arrival_port, "NAME"},
        {source_curs, "SEAS", "NAME", sea_area, "NAME"},
        {local_curs, "PEOPLE", "NAME", metadata_author, "NAME COLLATE NOCASE ASC"},
        {local_curs, "PEOPLE", "NAME", omics->omics_poc, "NAME COLLATE NOCASE ASC"},
    };
    for (const Fill& fill : fills) {
        try {
            add_items(fill.connection, QString::fromLatin1(fill.table), QString::fromLatin1(fill.column),
                      fill.widget, false, QString::fromLatin1(fill.order));
        } catch (const DatabaseError& error) {
            // The connection itself gives the file name, so the message fits whichever entry of
            // the table failed.
            const QString file = QFileInfo(fill.connection.databaseName()).fileName();
            dialogs::critical(this, QStringLiteral("Cannot Read SQLite File"),
                              unreadable_text(file, QString::fromUtf8(error.what())));
            return false;
        }
    }
    return true;
}

void Packaging::connect_signals() {
    connect(add_dataset_button, &QPushButton::clicked, this, [this] {
        add_dataset();
        // The new row is where the next entry goes.
        if (QWidget* row = datasets_table->cellWidget(datasets_table->rowCount() - 1, 0))
            if (auto* widget = qobject_cast<BaseDataWidget*>(row))
                widget->data_type->setFocus(Qt::TabFocusReason);
    });
    // textEdited comes only from the user's typing, not from setText(), so putting a stored record
    // into these fields does not by itself build a new package ID.
    connect(cruise_id, &QLineEdit::textEdited, this, &Packaging::package_id_populate);
    connect(segment_id, &QLineEdit::textEdited, this, &Packaging::package_id_populate);
    // Unlike textEdited, this signal also comes when code changes the index, so record_chosen()
    // runs for such changes too unless signals are blocked.
    connect(package_id, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Packaging::record_chosen);
    // settle_changes() is asked first because clearing the form drops its entries; a false result
    // leaves everything as it is. During a run the status line is kept, since the run reports its
    // progress there.
    connect(clear_button, &QPushButton::clicked, this, [this] {
        if (!settle_changes())
            return;
        clear_form();
        if (!running())
            update_status(QString());
    });
    connect(datasets_table, &DetailsTable::removing_row, this, &Packaging::row_removing);
    connect(datasets_table, &DetailsTable::rows_moved, this, &Packaging::schedule_focus_order);
    connect(undo_button, &QPushButton::clicked, this, &Packaging::undo_remove);
    auto* undo = new QShortcut(QKeySequence::Undo, this);
    connect(undo, &QShortcut::activated, this, &Packaging::undo_remove);
    connect(finish_later, &QPushButton::clicked, this, [this] { save_data(QStringLiteral("saving")); });
    connect(destination_select, &QPushButton::clicked, this,
            [this] { select_source(destination_path, QStringLiteral("Package Destination")); });
    connect(docs_select, &QPushButton::clicked, this,
            [this] { select_source(docs_path, QStringLiteral("Cruise Documentation")); });
    connect(create_package, &QPushButton::clicked, this, &Packaging::pack_data);
    connect(stop, &QPushButton::clicked, this, &Packaging::stop_packing);
    connect(help_button, &QToolButton::clicked, this, &Packaging::open_help);
    connect(departure_date_time, &QDateEdit::dateChanged, this, &Packaging::update_arrival);
    connect(create_new_person, &QPushButton::clicked, this, [this] { edit_pers_org(true); });
    connect(omics->create_new_person, &QPushButton::clicked, this, [this] { edit_pers_org(true); });
    connect(create_new_organization, &QPushButton::clicked, this, [this] { edit_pers_org(false); });
    connect(hide_button, &QPushButton::clicked, this, &Packaging::hide_record);
    connect(io_button, &QPushButton::clicked, this, &Packaging::import_export);

    // The keys desktop programs use: Ctrl+S saves, F1 shows the manual, Ctrl+Tab and Ctrl+Shift+Tab go to the
    // next and the previous tab from anywhere in the window.
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, [this] {
        // The shortcut goes through the button, so it saves only when the button could and takes
        // the same path as a click.
        if (finish_later->isEnabled())
            finish_later->click();
    });
    connect(new QShortcut(QKeySequence::HelpContents, this), &QShortcut::activated, this,
            &Packaging::open_help);
    // Adding count() keeps the left side of % from going negative, as the result would then be
    // negative too: with 5 tabs, one step back from tab 0 gives (0 - 1 + 5) % 5 = 4.
    const auto step_tab = [this](int step) {
        tabs->setCurrentIndex((tabs->currentIndex() + step + tabs->count()) % tabs->count());
    };
    connect(new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Tab), this), &QShortcut::activated, this,
            [step_tab] { step_tab(1); });
    // Qt reports Shift+Tab as the key Backtab, with or without the Shift modifier, so both forms
    // are bound.
    for (const QKeySequence& back :
         {QKeySequence(Qt::CTRL | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab)})
        connect(new QShortcut(back, this), &QShortcut::activated, this, [step_tab] { step_tab(-1); });
}

void Packaging::update_status(const QString& message) {
    status_line->setText(message);
    // repaint() draws at once instead of waiting for the event loop, so the message appears even
    // when the caller goes on working.
    status_line->repaint();
    // The status messages double as the progress count: a text with either word counts as one more
    // file. Changing that wording where the messages are made would stop the bar, and unrelated
    // messages must not contain these words.
    if (message.contains(QLatin1String("COPYING:")) || message.contains(QLatin1String("SKIPPING:"))) {
        ++copied_files;
        show_count();
    }
}

void Packaging::show_count(bool complete) {
    // A maximum of 0 would make the bar busy, and it would stay so: with no file expected it stays empty.
    pbar->setRange(0, std::max(total_files, 1));
    // With 10 files expected and 8 reported, a run still going shows "8 of 10", while a completed
    // one shows a full bar and "10 of 10". The lower of the two counts is used so that the bar's
    // value stays within its range when more files are reported than expected.
    pbar->setValue(complete ? pbar->maximum() : std::min(copied_files, total_files));
    // The expected count is reckoned before the run; a run that went through has done all of it, also where
    // it left out files the count included (a filtered extension, an empty file).
    const int done = complete ? std::max(copied_files, total_files) : copied_files;
    bar_status->setText(QStringLiteral("%1 of %2").arg(done).arg(total_files));
    bar_status->repaint();
}

void Packaging::open_help() {
    const QString manual =
        QFileInfo(relative_path(QStringLiteral("help"), QStringLiteral("Orvelle_manual.pdf")))
            .absoluteFilePath();
    if (!QFileInfo(manual).isFile()) {
        update_status(manual_error_text());
        return;
    }
    // With no viewer command set, the desktop picks the program, and openUrl() tells at once
    // whether the request could be passed on.
    if (manual_viewer.isEmpty()) {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(manual)))
            manual_not_shown(manual);
        return;
    }
    // The viewer command says only when it ends whether a program for PDF files was found. It has no parent:
    // a viewer still open when the program ends is not closed with it.
    auto* viewer = new QProcess();
    // Without a parent the process object has to delete itself. The finished signal does not come
    // when the program could not be started, so that case has its own connection below.
    connect(viewer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), viewer,
            &QObject::deleteLater);
    connect(viewer, &QProcess::errorOccurred, viewer, [viewer](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            viewer->deleteLater();
    });
    // With this window as the context, Qt drops the connection when the window is destroyed, so a
    // viewer that outlives it cannot call into it.
    connect(viewer, &QProcess::errorOccurred, this, [this, manual](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            manual_not_shown(manual);
    });
    connect(viewer, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            [this, manual](int code, QProcess::ExitStatus status) {
                // A viewer that crashes also raises errorOccurred, but the handler above reacts
                // only to a failed start, so the user is told once.
                if (status != QProcess::NormalExit || code != 0)
                    manual_not_shown(manual);
            });
    viewer->start(manual_viewer, {manual});
}

QString Packaging::manual_error_text() {
    return QStringLiteral("Error while opening manual. The manual .pdf file is in the help directory in the "
                          "packager's main directory.");
}

void Packaging::manual_not_shown(const QString& manual) {
    update_status(manual_error_text());
    dialogs::information(this, QStringLiteral("Manual Not Opened"),
                         QStringLiteral("No program for PDF files could be started to show the manual. The "
                                        "manual is the file\n\n%1\n\nOpen it with any program that shows PDF "
                                        "files.")
                             .arg(QDir::toNativeSeparators(manual)));
}

void Packaging::update_arrival() {
    // Each change of the departure date, typed or set by code, replaces the arrival date and keeps
    // its time. Code that sets both has to set the departure first, or its arrival date is
    // overwritten.
    arrival_date_time->setDate(departure_date_time->date());
}

void Packaging::end_process(int status) {
    // Without an exit handler this function does not return, so callers have to save, close the
    // databases and accept the close event before calling it.
    remember_window();
    // std::_Exit() runs no destructors and no atexit functions, so buffered log lines could be
    // lost without this flush; fflush(nullptr) further down does the same for the C streams.
    for (const std::string& name : {product_logger_name, packing_logger_name, packer_logger_name})
        get_logger(name)->flush();
    if (exit_handler()) {
        exit_handler()(status);
        return;
    }
    std::fflush(nullptr);
    // A running worker is not waited for: a file it was writing is copied again by the next run.
    std::_Exit(status);
}

void Packaging::closeEvent(QCloseEvent* event) {
    // With `closing` set, the window closes without a question and without ending the process.
    if (closing) {
        remember_window();
        event->accept();
        return;
    }
    const bool in_run = running();
    if (!in_run && !is_modified()) {
        // Nothing typed since the last save or load: nothing can be lost.
        close_databases();
        event->accept();
        end_process(0);
        return;
    }
    const int reply = dialogs::information(
        this, in_run ? QStringLiteral("Still Packing Data") : QStringLiteral("Possible Information Loss"),
        in_run
            ? QStringLiteral(
                  "Packaging is still in progress. You can stop now and relaunch Orvelle later and "
                  "pick up packing where you left off without data loss. Do you want to save current "
                  "user entered information before exiting Orvelle?")
            : QStringLiteral("The current information might not be saved. Do you want to save before exiting "
                             "Orvelle?"),
        QMessageBox::No | QMessageBox::Yes | QMessageBox::Cancel);
    // The order is save, stop, close, end: the save still needs the open databases, and a run is
    // told to stop only once the save has gone through.
    if (reply == QMessageBox::Yes) {
        // Only a save that went through ends the program: otherwise everything typed would be lost. The
        // save has shown why it failed; the window stays open with its entries, and a run goes on.
        if (!save_data(QStringLiteral("closing")).isEmpty()) {
            event->ignore();
            return;
        }
        if (job)
            job->stop();
        close_databases();
        event->accept();
        end_process(0);
    } else if (reply == QMessageBox::No) {
        // Nothing is saved and a running job is not told to stop; without an exit handler it ends
        // with the process.
        close_databases();
        event->accept();
        end_process(0);
    } else {
        // Any other reply, Cancel included, keeps the window open and lets a run go on.
        event->ignore();
    }
}
