// orvelle-screens <dir>: shows the real main window on a real display (run it under xvfb-run) the way a user
// fills it, and writes screenshots of the whole screen into <dir>:
//   tab_1_package.png .. tab_5_datasets.png  the five tabs of a package that was saved, cleared and loaded
//                                             again from the record list
//   entry_errors.png                          the "Data Entry Errors" box for a package with missing entries
//   entry_errors_long.png                     the same box for fifteen dataset rows without a data path: its
//                                             list scrolls inside a box that fits the screen
//   left_out_warning.png                      the checks before the saved package's run, naming the CTD files
//                                             the extension filter leaves out (upper-case extensions)
//   run_in_progress.png                       the saved package being packaged
//   package_created.png                       the question at the end of the run
//   import_export.png, import_excel.png       the import/export window and the spreadsheet import
//   verify_package.png                        the verification of the package made, after two faults were
//                                             put into it (a damaged data file and a file nobody listed)
//   verify_unfinished.png                     the same package without its top bag's tag manifest, as a run
//                                             that did not finish leaves it
//   unlisted_values_*.png                     the record reopened after its ship and an instrument were
//                                             hidden from their lists, as the checks before packaging mark it
// With "entries" after <dir>, it pictures only what the form keeps of the user's entries (entries_*.png):
// project boxes, an unfinished dataset row and the checks naming it, a removed row offered back, the question
// before unsaved changes are replaced, and a listed record shown after one with unlisted values. The
// delivered files are copied into <dir>/resources first, so the user's own databases are never touched.

#include "gui/base_data_widget.h"
#include "gui/details_table.h"
#include "gui/dialogs.h"
#include "gui/grav_widget.h"
#include "gui/my_combo_box.h"
#include "gui/my_date_edit.h"
#include "gui/nav_widget.h"
#include "gui/omics_widget.h"
#include "gui/people_org_widget.h"
#include "gui/project_widget.h"
#include "gui/wcsd_widget.h"
#include "orvelle/import_excel.h"
#include "orvelle/import_export.h"
#include "orvelle/packaging.h"
#include "orvelle/verify_window.h"
#include "records/resources.h"
#include "window_setup.h"

#include "engine/packer.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMap>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include <cstdio>

namespace {

QString out_dir;

bool write_file(const QString& path, qint64 size) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QByteArray block(static_cast<int>(qMin<qint64>(size, 1 << 20)), 'x');
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (qint64 left = size; left > 0; left -= block.size())
        if (file.write(block.constData(), qMin<qint64>(left, block.size())) < 0)
            return false;
    return true;
}

void settle(int ms = 300) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Without a running event loop, widgets replaced by the form are only deleted when asked to.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

void shot(const QString& name) {
    settle();
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
    const QString path = out_dir + QLatin1Char('/') + name;
    std::printf("%s %s\n", screen.save(path) ? "wrote" : "could not write", qPrintable(path));
}

void choose(QComboBox* box, const QString& text) {
    const int index = box->findText(text);
    if (index < 0)
        std::fprintf(stderr, "orvelle-screens: %s offers no \"%s\"\n", qPrintable(box->objectName()),
                     qPrintable(text));
    box->setCurrentIndex(index);
}

BaseDataWidget* row(Packaging& window, int index) {
    return qobject_cast<BaseDataWidget*>(window.datasets_table->cellWidget(index, 0));
}

// Adds a dataset row of a type with its instrument, path and kind of data, and returns its widget.
BaseDataWidget* add_row(Packaging& window, int index, const QString& type, const QString& instrument,
                        const QString& path, QRadioButton* BaseDataWidget::*kind, const QString& comment) {
    if (index > 0)
        window.add_dataset();
    choose(row(window, index)->data_type, type);
    BaseDataWidget* widget = row(window, index);
    choose(widget->instrument, instrument);
    widget->data_path->setText(path);
    (widget->*kind)->setChecked(true);
    widget->comment->setPlainText(comment);
    return widget;
}

void fill(Packaging& window, const QString& sources) {
    window.tabs->setCurrentIndex(0);
    window.cruise_id->setFocus();
    for (const QChar c : QStringLiteral("AT2207"))
        window.cruise_id->insert(c), window.package_id_populate();
    window.segment_id->setText(QStringLiteral("L2"));
    window.package_id_populate();
    window.destination_path->setText(out_dir + QStringLiteral("/packages"));
    choose(window.ship, QStringLiteral("Atlantis"));
    choose(window.sea_area, QStringLiteral("Gulf of Finland"));
    choose(window.departure_port, QStringLiteral("Charleston, SC, USA"));
    window.departure_date_time->setDate(QDate(2022, 5, 3));
    choose(window.arrival_port, QStringLiteral("Galveston, TX, USA"));
    window.arrival_date_time->setDate(QDate(2022, 5, 21));
    window.master_release_date->setDate(QDate(2024, 5, 21));
    choose(window.metadata_author, QStringLiteral("Morgan Reyes"));
    choose(window.projects->selectors().first(), QStringLiteral("Gulf Margin Mapping"));
    window.docs_path->setText(sources + QStringLiteral("/docs"));

    choose(window.scientists->selectors().last(), QStringLiteral("Alex Hartmann"));
    window.scientists->add_selector();
    choose(window.scientists->selectors().last(), QStringLiteral("Priya Natarajan"));
    choose(window.sponsors->selectors().last(), QStringLiteral("Coastal Ocean Institute"));
    choose(window.funders->selectors().last(), QStringLiteral("National Marine Research Fund"));

    window.cruise_title->setText(QStringLiteral("Mapping and water column survey of the Gulf margin"));
    window.purpose->setPlainText(
        QStringLiteral("Map the continental margin and record water column backscatter over seep sites."));
    window.cruise_description->setPlainText(
        QStringLiteral("Eighteen days of multibeam and split-beam survey with gravity, magnetics and "
                       "CTD casts at twelve stations."));

    window.omics->omics_yes_button->setChecked(true);
    choose(window.omics->omics_poc, QStringLiteral("Priya Natarajan"));
    window.omics->tracking_path->setText(sources + QStringLiteral("/omics/tracking.xlsx"));
    window.omics->omics_accession->setText(QStringLiteral("PRJNA812345"));
    const auto sampling = window.omics->sampling_type_box->findChildren<QCheckBox*>();
    for (int i = 0; i < sampling.size(); i += 2)
        sampling[i]->setChecked(true);
    const auto analysis = window.omics->analysis_type_box->findChildren<QCheckBox*>();
    for (int i = 0; i < analysis.size(); i += 3)
        analysis[i]->setChecked(true);
    window.omics->omics_comment->setPlainText(QStringLiteral("Filters frozen at -80 °C on board."));

    add_row(window, 0, QStringLiteral("Multibeam Bathymetry"), QStringLiteral("Kongsberg EM 122"),
            sources + QStringLiteral("/em122"), &BaseDataWidget::raw_button,
            QStringLiteral("All survey lines."));
    auto* sonar = qobject_cast<WCSDWidget*>(
        add_row(window, 1, QStringLiteral("Water Column Sonar"), QStringLiteral("Simrad EK80 (hull mounted)"),
                sources + QStringLiteral("/ek80"), &BaseDataWidget::raw_button, QString()));
    if (sonar) {
        choose(sonar->calibration_state, sonar->calibration_state->itemText(1));
        sonar->calibration_date->setDate(QDate(2022, 4, 28));
        sonar->calibration_report_path->setText(sources + QStringLiteral("/calibration/report.pdf"));
        sonar->calibration_path->setText(sources + QStringLiteral("/calibration/data"));
    }
    auto* gravity = qobject_cast<GRAVWidget*>(add_row(
        window, 2, QStringLiteral("Gravity"), QStringLiteral("Micro-g LaCoste MGS-6 Marine Gravity Meter"),
        sources + QStringLiteral("/gravity"), &BaseDataWidget::raw_button, QString()));
    if (gravity) {
        choose(gravity->correction_model, gravity->correction_model->itemText(1));
        gravity->sample_rate->setText(QStringLiteral("1"));
        gravity->dep_ties->setText(QStringLiteral("978803.12"));
        gravity->arr_ties->setText(QStringLiteral("979274.56"));
        gravity->drift_rate->setText(QStringLiteral("0.02"));
    }
    auto* nav = qobject_cast<NAVWidget*>(add_row(
        window, 3, QStringLiteral("Navigation"), QStringLiteral("Applanix POS MV 320 (GNSS/inertial)"),
        sources + QStringLiteral("/nav"), &BaseDataWidget::processed_button, QString()));
    if (nav)
        choose(nav->datum, QStringLiteral("WGS84"));
    add_row(window, 4, QStringLiteral("CTD"), QStringLiteral("Sea-Bird SBE 911plus CTD"),
            sources + QStringLiteral("/ctd"), &BaseDataWidget::raw_button, QStringLiteral("Twelve casts."));
}

bool prepare(const QString& resources, const QString& sources, bool large) {
    if (!use_resource_copy(QStringLiteral(ORVELLE_APP_DIR), resources))
        return false;
    const QString people =
        QStringLiteral("INSERT INTO PEOPLE (NAME, ORGANIZATION, EMAIL, PHONE, UUID, USE) VALUES ('%1', "
                       "'Coastal Ocean Institute', '%2@example.org', '555-0100', '%3', 'Y')");
    const QString org =
        QStringLiteral("INSERT INTO ORGANIZATIONS (NAME, UUID, USE) VALUES ('%1', '%2', 'Y')");
    bool ok =
        execute_sql(resources + QStringLiteral("/database/localData.sqlite"),
                    {people.arg("Morgan Reyes", "morgan", "0b7e4c1a-1111-4a2b-8c3d-000000000001"),
                     people.arg("Alex Hartmann", "alex", "0b7e4c1a-1111-4a2b-8c3d-000000000002"),
                     people.arg("Priya Natarajan", "priya", "0b7e4c1a-1111-4a2b-8c3d-000000000003"),
                     org.arg("Coastal Ocean Institute", "0b7e4c1a-2222-4a2b-8c3d-000000000001"),
                     org.arg("National Marine Research Fund", "0b7e4c1a-2222-4a2b-8c3d-000000000002"),
                     QStringLiteral("INSERT INTO PROJECTS (NAME, USE) VALUES ('Gulf Margin Mapping', 'Y')")});
    // Enough payload that the run can be seen in progress: 3000 files of 256 KiB of sonar data.
    for (int i = 0; ok && i < (large ? 3000 : 3); ++i)
        ok = write_file(QStringLiteral("%1/ek80/line%2/D2022%3-T0600.raw")
                            .arg(sources)
                            .arg(i / 300)
                            .arg(i, 4, 10, QChar('0')),
                        256 * 1024);
    for (const char* file :
         {"em122/0001_20220504.all", "em122/0002_20220504.all", "gravity/grav_20220503.dat",
          "nav/posmv_20220503.txt", "ctd/cast_001.hex", "ctd/cast_002.hex", "ctd/cast_003.HEX",
          "ctd/cast_003.XMLCON", "ctd/deck_log.txt", "docs/cruise_report.pdf", "omics/tracking.xlsx",
          "calibration/report.pdf", "calibration/data/cal.xml"})
        ok = ok && write_file(sources + QLatin1Char('/') + QLatin1String(file), 64 * 1024);
    return ok && QDir().mkpath(out_dir + QStringLiteral("/packages"));
}

// The boxes pictured, by title, in the order they come: the file name and the answer given after the picture.
struct Pictured {
    QString name;
    int reply;
};
QMap<QString, QList<Pictured>> pictured;

void picture(const QString& title, const QString& name, int reply) {
    pictured[title].append({name, reply});
}

int answer(const MessageSpec& spec) {
    if (!pictured.value(spec.title).isEmpty()) {
        const Pictured box = pictured[spec.title].takeFirst();
        QTimer::singleShot(700, [name = box.name] {
            shot(name);
            if (QWidget* open = QApplication::activeModalWidget())
                open->close();
        });
        dialogs::run_message_box(spec);
        return box.reply;
    }
    if (spec.title == QLatin1String("Overwrite Danger"))
        return int(QMessageBox::Yes);
    return int(QMessageBox::No);
}

// Keys typed into a widget as the keyboard sends them.
void type_into(QWidget* widget, const QString& text) {
    widget->setFocus();
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
    settle(100);
}

// What the form keeps of the user's entries: project boxes, an unfinished dataset row and the checks that
// name it, a removed row offered back, the question before unsaved changes are replaced, and a record shown
// after one with unlisted values.
void entry_screens(const QString& sources) {
    Packaging window;
    window.show();
    settle(800);
    fill(window, sources);
    window.tabs->setCurrentIndex(0);
    window.projects->add_selector();
    window.projects->add_selector();
    type_into(window.projects->selectors().last()->lineEdit(), QStringLiteral("Coral Transect"));
    shot(QStringLiteral("entries_1_projects.png"));

    window.add_dataset();
    const int last = window.datasets_table->rowCount() - 1;
    choose(row(window, last)->data_type, QStringLiteral("CTD"));
    BaseDataWidget* unfinished = row(window, last);
    unfinished->data_path->setText(sources + QStringLiteral("/ctd"));
    unfinished->processed_button->setChecked(true);
    unfinished->comment->setPlainText(QStringLiteral("to be confirmed"));
    picture(QStringLiteral("Data Entry Errors"), QStringLiteral("entries_2_unfinished_row_errors.png"), 0);
    window.create_package->click();
    settle();
    window.tabs->setCurrentIndex(4);
    window.datasets_table->scrollToBottom();
    shot(QStringLiteral("entries_2_unfinished_row.png"));

    row(window, last)->remove_button->click();
    settle();
    shot(QStringLiteral("entries_4_row_removed.png"));
    window.undo_remove();
    window.save_data();
    window.tabs->setCurrentIndex(2);
    type_into(window.cruise_title, QStringLiteral(" (second leg)"));
    shot(QStringLiteral("entries_4_modified_title.png"));
    picture(QStringLiteral("Unsaved Changes"), QStringLiteral("entries_4_unsaved_changes.png"), 2);
    window.clear_button->click();
    settle();
    picture(QStringLiteral("Unsaved Changes"), QStringLiteral("entries_4_unsaved_changes_discard.png"), 1);
    window.clear_button->click();
    settle();

    // An unfinished record marked by the checks, then a record with values its lists lack, then the first one
    // again, whose values are all listed.
    execute_sql(
        out_dir + QStringLiteral("/resources/database/cruiseData.sqlite"),
        {QStringLiteral("INSERT INTO CRUISE_DATA (PACKAGE_ID, CRUISE_ID, SHIP, SEA_AREA, DEPARTURE_PORT) "
                        "VALUES ('RR2301', 'RR2301', 'R/V Roger Revelle', 'N. Pacific', 'Nowhere')")});
    window.update_ui();
    window.tabs->setCurrentIndex(0);
    type_into(window.cruise_id, QStringLiteral("AT2301"));
    window.package_id_populate();
    picture(QStringLiteral("Data Entry Errors"), QStringLiteral("entries_6_marks.png"), 0);
    window.create_package->click();
    settle();
    choose(window.package_id, QStringLiteral("RR2301"));
    shot(QStringLiteral("entries_6_unlisted.png"));
    picture(QStringLiteral("Data Entry Errors"), QStringLiteral("entries_6_unlisted_marks.png"), 0);
    window.create_package->click();
    settle();
    choose(window.package_id, QStringLiteral("AT2207_L2"));
    shot(QStringLiteral("entries_6_listed_again.png"));
    std::printf("ship \"%s\": italic %d, unlisted %d\n", qPrintable(window.ship->currentText()),
                int(window.ship->font().italic()), int(window.ship->property("unlisted").toBool()));
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: xvfb-run -a -s \"-screen 0 1280x900x24\" orvelle-screens DIR [entries]\n");
        return 2;
    }
    out_dir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    const bool entries_only = argc > 2 && QLatin1String(argv[2]) == QLatin1String("entries");
    QDir(out_dir).removeRecursively();
    const QString sources = out_dir + QStringLiteral("/sources");
    if (!prepare(out_dir + QStringLiteral("/resources"), sources, !entries_only)) {
        std::fprintf(stderr, "orvelle-screens: could not prepare %s\n", qPrintable(out_dir));
        return 1;
    }

    QFile style(relative_path(QStringLiteral("style"), QStringLiteral("ui.css")));
    if (style.open(QIODevice::ReadOnly | QIODevice::Text))
        app.setStyleSheet(QString::fromUtf8(style.readAll()));

    // The questions are answered as the user would; those that are pictured run as real boxes, captured while
    // they are open.
    dialogs::set_message_answerer(answer);
    if (entries_only) {
        entry_screens(sources);
        return 0;
    }
    picture("Data Entry Errors", "entry_errors.png", 0);
    picture("Data Entry Errors", "entry_errors_long.png", 0);
    picture("Data Entry Errors", "left_out_warning.png", 1); // the saved package's run: Continue
    picture("Package Created", "package_created.png", QMessageBox::No);

    Packaging window;
    window.show();
    settle(800);

    // A package with missing entries: the entry-errors box.
    window.cruise_id->setText(QStringLiteral("AT2207"));
    window.package_id_populate();
    window.create_package->click();
    settle();
    window.clear_form();

    // Fifteen dataset rows without a data path: a long list of entry errors.
    window.cruise_id->setText(QStringLiteral("AT2208"));
    window.package_id_populate();
    for (int i = 0; i < 15; ++i) {
        if (i > 0)
            window.add_dataset();
        choose(row(window, i)->data_type, QStringLiteral("Multibeam Bathymetry"));
        choose(row(window, i)->instrument, QStringLiteral("Kongsberg EM 122"));
    }
    window.create_package->click();
    settle();
    window.clear_form();

    // The whole package typed in, saved, cleared, and loaded again from the record list.
    fill(window, sources);
    if (!window.save_data(QStringLiteral("saving")).isEmpty()) {
        std::fprintf(stderr, "orvelle-screens: the package was not saved: %s\n",
                     qPrintable(window.status_line->text()));
        return 1;
    }
    window.clear_form();
    settle();
    choose(window.package_id, QStringLiteral("AT2207_L2"));
    const char* tab_names[] = {"package", "people", "cruise", "omics", "datasets"};
    for (int tab = 0; tab < window.tabs->count(); ++tab) {
        window.tabs->setCurrentIndex(tab);
        shot(QStringLiteral("tab_%1_%2.png").arg(tab + 1).arg(QLatin1String(tab_names[tab])));
    }

    // The saved package packaged; pictured part-way.
    window.tabs->setCurrentIndex(0);
    window.create_package->click();
    if (!window.packer()) {
        std::fprintf(stderr, "orvelle-screens: the run did not start: %s\n",
                     qPrintable(window.status_line->text()));
        return 1;
    }
    settle(1500);
    shot(QStringLiteral("run_in_progress.png"));
    QElapsedTimer clock;
    clock.start();
    while ((window.packer() && window.packer()->isRunning()) || !window.create_package->isEnabled()) {
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        if (clock.elapsed() > 300000)
            break;
    }
    settle(1000);
    std::printf("status line at the end: %s\n", qPrintable(window.status_line->text()));

    // The import/export window, then the spreadsheet import it opens.
    window.io_button->click();
    shot(QStringLiteral("import_export.png"));
    if (auto* io = window.findChild<ImportExport*>()) {
        io->import_xlsx_button->click();
        shot(QStringLiteral("import_excel.png"));
    }
    if (auto* importer = window.findChild<ImportExcel*>())
        importer->close();

    // The package made above verified from the import/export window, with a data file of an instrument bag
    // damaged and a file added that no manifest lists.
    const QString package = out_dir + QStringLiteral("/packages/AT2207_L2");
    QDirIterator it(package + QStringLiteral("/data"), {QStringLiteral("*.raw"), QStringLiteral("*.dat")},
                    QDir::Files, QDirIterator::Subdirectories);
    if (it.hasNext()) {
        QFile damaged(it.next());
        if (damaged.open(QIODevice::ReadWrite))
            damaged.write("#");
    }
    write_file(package + QStringLiteral("/data/docs/stray note.txt"), 100);
    dialogs::set_chooser_answerer([package](const ChooserSpec&) { return package; });
    window.io_button->click();
    settle();
    if (auto* io = window.findChild<ImportExport*>())
        io->verify_package_button->click();
    VerifyWindow* verify = window.findChild<VerifyWindow*>();
    clock.restart();
    while (verify && verify->running() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (verify)
        verify->raise();
    shot(QStringLiteral("verify_package.png"));
    if (verify)
        verify->close();

    // The same package as a run that did not finish leaves it: no tag manifest in the top bag.
    const QString tag_manifest = package + QStringLiteral("/tagmanifest-md5.txt");
    QFile::rename(tag_manifest, tag_manifest + QStringLiteral(".aside"));
    window.io_button->click();
    settle();
    if (auto* io = window.findChild<ImportExport*>())
        io->verify_package_button->click();
    verify = nullptr;
    for (VerifyWindow* shown : window.findChildren<VerifyWindow*>())
        if (shown->isVisible())
            verify = shown;
    clock.restart();
    while (verify && verify->running() && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (verify)
        verify->raise();
    shot(QStringLiteral("verify_unfinished.png"));
    if (verify)
        verify->close();
    QFile::rename(tag_manifest + QStringLiteral(".aside"), tag_manifest);

    // The ship and one instrument of the record hidden from their lists afterwards: a window opened then
    // shows both as stored, marked, and the checks before packaging name them.
    execute_sql(out_dir + QStringLiteral("/resources") + QStringLiteral("/database/sourceData.sqlite"),
                {QStringLiteral("UPDATE SHIPS SET USE = 'N' WHERE NAME = 'Atlantis'"),
                 QStringLiteral("UPDATE INSTRUMENTS SET USE = 'N' WHERE NAME = 'Sea-Bird SBE 911plus CTD'")});
    window.hide();
    Packaging later;
    later.resize(1065, 700);
    later.show();
    choose(later.package_id, QStringLiteral("AT2207_L2"));
    later.validate();
    later.tabs->setCurrentIndex(0);
    shot(QStringLiteral("unlisted_values_package.png"));
    later.tabs->setCurrentIndex(4);
    later.datasets_table->scrollToBottom();
    shot(QStringLiteral("unlisted_values_datasets.png"));
    return 0;
}
