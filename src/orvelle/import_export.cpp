/*
 * Builds a small window with three buttons and runs the task behind each: starting the spreadsheet
 * import, writing the shown package as JSON, and opening a package check. The tasks take their
 * data, database connections and status line from the main window, reached through `ui`, so that
 * window has to outlive this one. A finished task closes this window, which also deletes it, while
 * a cancelled file dialog or a failed export leaves it open for another try. The windows opened
 * here are therefore given the main window as parent.
 */
#include "orvelle/import_export.h"

#include "bagger/json_text.h"
#include "engine/packing_plan.h"
#include "gui/dialogs.h"
#include "gui/my_combo_box.h"
#include "gui/path_chooser.h"
#include "gui/validators.h"
#include "orvelle/import_excel.h"
#include "orvelle/packaging.h"
#include "orvelle/verify_window.h"
#include "records/app_settings.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace {

// The new widgets belong to `parent` and the inner layout to `layout`, so nothing made here needs
// deleting by hand.
QPushButton* add_group(QWidget* parent, QVBoxLayout* layout, const QString& label, const QString& button_text,
                       const QString& name) {
    auto* group = new QVBoxLayout();
    group->setSpacing(8);
    group->addWidget(new QLabel(label, parent));
    auto* button = new QPushButton(button_text, parent);
    button->setObjectName(name);
    group->addWidget(button);
    layout->addLayout(group);
    return button;
}

// Each kind is the key under which a chooser's last folder is kept, so exports and package checks
// remember separate places. Looking up and remembering a folder have to use the same key.
const QString export_kind = QStringLiteral("Export File");
const QString package_kind = QStringLiteral("Package Directory");

} // namespace

ImportExport::ImportExport(Packaging* parent) : QMainWindow(parent), ui(parent), user(QDir::homePath()) {
    // close() now also schedules the deletion of the object, so it has to be created with new, and
    // code after close() should do no more than return.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Import/Export"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(20);
    layout->setContentsMargins(10, 10, 10, 10);
    export_json_button = add_group(central, layout, QStringLiteral("Export"), QStringLiteral("&Export JSON"),
                                   QStringLiteral("export_json_button"));
    import_xlsx_button =
        add_group(central, layout, QStringLiteral("Import"), QStringLiteral("&Import Excel Sheet"),
                  QStringLiteral("import_xlsx_button"));
    verify_package_button =
        add_group(central, layout, QStringLiteral("Verify"), QStringLiteral("&Verify Package"),
                  QStringLiteral("verify_package_button"));
    setCentralWidget(central);
    connect(export_json_button, &QPushButton::clicked, this, &ImportExport::export_json);
    connect(import_xlsx_button, &QPushButton::clicked, this, &ImportExport::import_excel);
    connect(verify_package_button, &QPushButton::clicked, this, &ImportExport::verify_package);
    // The window has no final size before it is shown, so the size hint stands in for it: with a
    // hint of 300 by 200 and the parent's centre at (800, 500), the corner goes to (650, 400).
    const QSize hint = sizeHint();
    move(parent->frameGeometry().center() - QPoint(hint.width() / 2, hint.height() / 2));
    show();
}

void ImportExport::import_excel() {
    new ImportExcel(ui, ui->cruise_curs, ui->source_curs, ui->local_curs);
    close();
}

void ImportExport::export_json() {
    // The save reports its own failures; the export goes on with what the form shows.
    ui->save_data();
    // Without a cruise ID there is no package to describe; the window closes and no file is
    // written.
    if (ui->cruise_id->text().isEmpty()) {
        close();
        return;
    }
    ordered_json document = ui->get_cruise_metadata();
    ordered_json instruments = ordered_json::array();
    // The instruments are gathered before the chooser opens, so a failure is reported before the
    // user has picked a file. front() relies on every group holding at least one dataset.
    try {
        // Only the first dataset of each instrument bag is exported.
        for (const PlanGroup& group : get_instruments_dic(ui->get_instruments(), ui->source_curs))
            instruments.push_back(group.datasets.front());
    } catch (const std::exception& failure) {
        dialogs::critical(
            this, QStringLiteral("Export Failed"),
            QStringLiteral("The package could not be exported: %1").arg(QString::fromUtf8(failure.what())));
        return;
    }
    document["instruments"] = std::move(instruments);

    ChooserSpec spec;
    spec.kind = ChooserSpec::SaveFile;
    spec.parent = this;
    spec.title = QStringLiteral("Export File ");
    // "<package ID>.json" in the folder of the last export, else beside the package.
    const QString id = ui->packageID.isNull() ? ui->cruise_id->text() : ui->packageID.toString();
    QString folder = existing_folder(last_folder(export_kind));
    if (folder.isEmpty())
        folder = existing_folder(ui->destination_path->text());
    spec.start = QDir(folder.isEmpty() ? user : folder).filePath(id + QStringLiteral(".json"));
    spec.filter = QStringLiteral("JSON Files (*.json)");
    QString path = dialogs::choose(spec);
    if (path.isEmpty())
        return;
    remember_folder(export_kind, path_head(path));
    if (!path.endsWith(QLatin1String("json")) && !path.endsWith(QLatin1String("JSON")))
        path += QStringLiteral(".json");

    // QSaveFile writes to a temporary file and puts it in place of the target only in commit(), so
    // an older export of the same name survives a failed write. The conditions below run in order
    // and stop at the first failure; comparing the count with the text's size also catches a
    // partial write.
    QSaveFile file(path);
    const QByteArray text = QByteArray::fromStdString(dump_json(document));
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit()) {
        dialogs::critical(
            this, QStringLiteral("Export Failed"),
            QStringLiteral("The package could not be exported to \"%1\": %2. Choose a place you "
                           "can write to and try again.")
                .arg(path, file.errorString()));
        return;
    }
    ui->update_status(QStringLiteral("Package metadata exported to %1").arg(path));
    close();
}

void ImportExport::verify_package() {
    ChooserSpec spec;
    spec.kind = ChooserSpec::Directory;
    spec.parent = this;
    spec.title = QStringLiteral("Select Package Directory");
    // The package of the record shown, when it has been made; else where the last verified package was, or
    // the record's destination.
    const QString destination = ui->destination_path->text().trimmed();
    const std::optional<QString> package_path =
        destination.isEmpty() ? std::nullopt
                              : package_directory(destination, ui->package_id->currentText().trimmed());
    spec.start = package_path && QFileInfo(*package_path).isDir()
                     ? *package_path
                     : chooser_start(QString(), package_kind, destination);
    const QString package = dialogs::choose(spec);
    if (package.isEmpty())
        return;
    remember_folder(package_kind, path_head(package));
    // The verification window belongs to the main window, so that it outlives this one.
    new VerifyWindow(ui, package);
    close();
}
