/*
 * Runs a PackageVerifier on a thread of its own and shows what it reports while it works.
 * start_run resets the window, makes a new spool, verifier and thread, and connects the verifier's
 * signals to the slots that show them; show_report ends the run by keeping the report and setting
 * finished_, which opens saving and verifying again. The list holds at most shown_problems_
 * problems and one closing line that counts the rest. end_thread has to finish a run before its
 * verifier or spool goes away.
 */
#include "orvelle/verify_window.h"

#include "gui/dialogs.h"
#include "gui/path_chooser.h"
#include "records/app_settings.h"
#include "verify/package_verifier.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const QString report_kind = QStringLiteral("Verification Report");

} // namespace

// The path is made absolute and cleaned once because later uses depend on its form: "/data/pkg/"
// becomes "/data/pkg", whose file name "pkg" starts the proposed report name; with the slash kept
// that name would be empty. A negative shown_problems becomes 0, which lists no single problem,
// only the counts.
VerifyWindow::VerifyWindow(QWidget* parent, const QString& package, int jobs, int shown_problems)
    : QMainWindow(parent), package_(QDir::cleanPath(QDir(package).absolutePath())), jobs_(jobs),
      shown_problems_(std::max(0, shown_problems)) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Package Verification"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setSpacing(10);
    layout->setContentsMargins(10, 10, 10, 10);
    package_label = new QLabel(QStringLiteral("Verifying %1").arg(package_), central);
    package_label->setObjectName(QStringLiteral("verify_package_label"));
    package_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(package_label);
    progress_bar = new QProgressBar(central);
    progress_bar->setObjectName(QStringLiteral("verify_progress_bar"));
    progress_bar->setRange(0, 0); // busy until the payload has been counted
    layout->addWidget(progress_bar);
    progress_label = new QLabel(QStringLiteral("Reading the package..."), central);
    progress_label->setObjectName(QStringLiteral("verify_progress_label"));
    layout->addWidget(progress_label);
    findings_label = new QLabel(central);
    findings_label->setObjectName(QStringLiteral("verify_findings_label"));
    findings_label->setWordWrap(true);
    findings_label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    findings_label->setStyleSheet(QStringLiteral("font-weight: bold"));
    findings_label->hide();
    layout->addWidget(findings_label);
    layout->addWidget(new QLabel(QStringLiteral("Problems:"), central));
    problem_list = new QListWidget(central);
    problem_list->setObjectName(QStringLiteral("verify_problem_list"));
    problem_list->setMinimumSize(780, 260);
    problem_list->setWordWrap(true); // a problem names its bag and path: long lines wrap, none is cut off
    layout->addWidget(problem_list, 1);
    summary_label = new QLabel(central);
    summary_label->setObjectName(QStringLiteral("verify_summary_label"));
    summary_label->setWordWrap(true);
    layout->addWidget(summary_label);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    stop_button = new QPushButton(QStringLiteral("&Stop"), central);
    stop_button->setObjectName(QStringLiteral("verify_stop_button"));
    save_button = new QPushButton(QStringLiteral("S&ave Report"), central);
    save_button->setObjectName(QStringLiteral("verify_save_button"));
    save_button->setEnabled(false);
    again_button = new QPushButton(QStringLiteral("&Verify Again"), central);
    again_button->setObjectName(QStringLiteral("verify_again_button"));
    again_button->setEnabled(false);
    close_button = new QPushButton(QStringLiteral("&Close"), central);
    close_button->setObjectName(QStringLiteral("verify_close_button"));
    buttons->addWidget(stop_button);
    buttons->addWidget(save_button);
    buttons->addWidget(again_button);
    buttons->addWidget(close_button);
    layout->addLayout(buttons);
    setCentralWidget(central);
    connect(stop_button, &QPushButton::clicked, this, &VerifyWindow::stop);
    connect(save_button, &QPushButton::clicked, this, &VerifyWindow::save_report);
    connect(again_button, &QPushButton::clicked, this, &VerifyWindow::verify_again);
    connect(close_button, &QPushButton::clicked, this, &QWidget::close);

    // Comes after the widgets because it resets them. The new thread's signals wait for the event
    // loop, so none is handled in the middle of the constructor.
    start_run();
    // Over the main window, where the user asked for it.
    adjustSize();
    if (parent) {
        const QRect over = parent->window()->frameGeometry();
        move(over.center() - rect().center());
    }
    show();
    raise();
    activateWindow();
}

// Serves the first run and each repeat. An earlier run must have gone through end_thread, because
// replacing the spool destroys the one its verifier writes into.
void VerifyWindow::start_run() {
    finished_ = false;
    report_ = VerifyReport();
    spool_ = std::make_unique<ProblemSpool>();
    // Clearing deletes the items, the closing line among them, so the pointer to that line has to
    // be dropped too.
    problem_list->clear();
    unlisted_item_ = nullptr;
    listed_warnings_ = 0;
    findings_label->clear();
    findings_label->hide();
    summary_label->clear();
    progress_bar->setRange(0, 0);
    progress_label->setText(QStringLiteral("Reading the package..."));
    stop_button->setEnabled(true);
    save_button->setEnabled(false);
    again_button->setEnabled(false);
    PackageVerifier::Settings settings;
    settings.jobs = jobs_;
    // The run spools every problem itself and signals only those the list shows.
    settings.signalled_problems = shown_problems_;
    settings.spool = spool_.get();
    verifier_ = new PackageVerifier(package_, settings);
    verifier_->setParent(this);
    // The verifier signals from its own thread; each signal reaches the window through its event loop.
    connect(verifier_, &PackageVerifier::progress, this, &VerifyWindow::show_progress);
    connect(verifier_, &PackageVerifier::finding, this, &VerifyWindow::show_finding);
    connect(verifier_, &PackageVerifier::problem_found, this, &VerifyWindow::show_problem);
    connect(verifier_, &PackageVerifier::finished, this, &VerifyWindow::show_report);
    // The lambda copies this pointer, so the worker thread reads no member of the window.
    PackageVerifier* verifier = verifier_;
    thread_ = QThread::create([verifier] { verifier->run(); });
    thread_->start();
}

// The order matters: stop asks, wait blocks until run() has returned, and only then are the thread
// and the verifier it was using deleted. Both pointers become null, so a second call does nothing.
void VerifyWindow::end_thread() {
    if (!thread_)
        return;
    verifier_->stop();
    thread_->quit();
    thread_->wait();
    delete thread_;
    thread_ = nullptr;
    delete verifier_;
    verifier_ = nullptr;
}

// The spool is destroyed after this body, so a run still going has to end first; closing the
// window during a run therefore waits for the verifier.
VerifyWindow::~VerifyWindow() {
    end_thread();
}

void VerifyWindow::verify_again() {
    if (!finished_)
        return;
    // The finished signal may be handled before the thread itself has ended; end_thread waits for
    // the rest.
    end_thread();
    start_run();
}

void VerifyWindow::show_finding(const QString& text) {
    const QString line = text + QLatin1Char('.');
    findings_label->setText(
        findings_label->text().isEmpty() ? line : findings_label->text() + QLatin1Char('\n') + line);
    findings_label->show();
}

// Only asks for the stop. The run counts as going on until its report reaches show_report, which
// enables the other buttons.
void VerifyWindow::stop() {
    if (!verifier_ || finished_)
        return;
    verifier_->stop();
    stop_button->setEnabled(false);
    progress_label->setText(QStringLiteral("Stopping..."));
}

void VerifyWindow::show_progress(const VerifyProgress& progress) {
    if (finished_ || !verifier_)
        return;
    const qint64 total = progress.bytes_total > 0 ? progress.bytes_total : progress.files_total;
    const qint64 done = progress.bytes_total > 0 ? progress.bytes_done : progress.files_done;
    progress_bar->setRange(0, 1000);
    // Byte counts can exceed the bar's int range, so the share is scaled to 1000: 3,000,000,000 of
    // 12,000,000,000 bytes gives 250. A total of 0 would divide by zero and shows 0 instead; a
    // count past its total stays at 1000.
    progress_bar->setValue(total > 0 ? static_cast<int>(std::min<qint64>(1000, done * 1000 / total)) : 0);
    if (!verifier_->stop_requested())
        progress_label->setText(progress_text(progress));
    show_unlisted(progress.problems, progress.warnings);
}

// Once the closing line is there nothing more is added, which keeps it last. The warnings among
// the listed lines are counted because show_unlisted needs them apart.
void VerifyWindow::show_problem(const VerifyProblem& problem) {
    if (unlisted_item_ || problem_list->count() >= shown_problems_)
        return; // the run signals no more than the list shows
    problem_list->addItem(problem.text());
    listed_warnings_ += problem.warning ? 1 : 0;
}

void VerifyWindow::show_unlisted(qint64 problems, qint64 warnings) {
    // Problems found but not (yet) listed: beyond the list's length, or still on their way to it.
    if (problem_list->count() - (unlisted_item_ ? 1 : 0) < shown_problems_)
        return;
    // The list is full here, so it holds shown_problems_ less the listed warnings as problems.
    // With 100 lines, 10 of them warnings, and totals of 150 problems and 12 warnings, 150 - 90
    // leaves 60 more problems and 12 - 10 leaves 2 more warnings.
    const qint64 more_problems = problems - (shown_problems_ - listed_warnings_);
    const qint64 more_warnings = warnings - listed_warnings_;
    if (more_problems <= 0 && more_warnings <= 0)
        return;
    QStringList parts;
    if (more_problems > 0)
        parts << QStringLiteral("%1 more %2")
                     .arg(QLocale::c().toString(more_problems),
                          more_problems == 1 ? QStringLiteral("problem") : QStringLiteral("problems"));
    if (more_warnings > 0)
        parts << QStringLiteral("%1 more %2")
                     .arg(QLocale::c().toString(more_warnings),
                          more_warnings == 1 ? QStringLiteral("warning") : QStringLiteral("warnings"));
    const QString text = QStringLiteral("... %1 not listed here: Save Report writes them all")
                             .arg(parts.join(QStringLiteral(" and ")));
    // One item serves the whole run and gets new text as the counts grow; the list owns it once it
    // is added.
    if (!unlisted_item_) {
        unlisted_item_ = new QListWidgetItem(text);
        QFont font = unlisted_item_->font();
        font.setItalic(true);
        unlisted_item_->setFont(font);
        problem_list->addItem(unlisted_item_);
    } else {
        unlisted_item_->setText(text);
    }
}

// Keeps a copy of the report for save_report and brings the closing line up to the final totals,
// which the last progress signal may not have had. With finished_ set, a later progress signal
// cannot overwrite the final texts.
void VerifyWindow::show_report(const VerifyReport& report) {
    report_ = report;
    finished_ = true;
    show_unlisted(report.problem_count, report.warning_count);
    // Ends the busy state if no progress has come. Only a run that was neither stopped nor failed
    // fills the bar.
    progress_bar->setRange(0, 1000);
    if (!report.stopped && report.error.isEmpty())
        progress_bar->setValue(1000);
    progress_label->setText(report.stopped ? QStringLiteral("Stopped.") : QStringLiteral("Done."));
    summary_label->setText(summary_text(report));
    stop_button->setEnabled(false);
    save_button->setEnabled(true);
    again_button->setEnabled(true);
    Q_EMIT verification_finished();
}

void VerifyWindow::save_report() {
    if (!finished_)
        return; // the run writes into the spool until it has finished
    ChooserSpec spec;
    spec.kind = ChooserSpec::SaveFile;
    spec.parent = this;
    spec.title = QStringLiteral("Save Report");
    // In the folder of the last report, else beside the package (never inside it).
    QString folder = existing_folder(last_folder(report_kind));
    if (folder.isEmpty())
        folder = existing_folder(path_head(package_));
    // For "/data/pkg" the proposed name is "pkg-verification.txt"; the home folder serves when
    // neither other folder is available.
    spec.start = QDir(folder.isEmpty() ? QDir::homePath() : folder)
                     .filePath(QFileInfo(package_).fileName() + QStringLiteral("-verification.txt"));
    spec.filter = QStringLiteral("Text Files (*.txt);;JSON Files (*.json)");
    const QString path = dialogs::choose(spec);
    if (path.isEmpty())
        return;
    remember_folder(report_kind, path_head(path));
    // The chooser can lead anywhere, so the chosen path itself is checked: a report written into
    // the package would change what was just verified.
    if (inside_package(package_, path)) {
        dialogs::warning(this, QStringLiteral("Save Report"),
                         QStringLiteral("The report cannot be saved inside the package it verifies, which is "
                                        "never changed. Choose a place outside \"%1\".")
                             .arg(package_));
        return;
    }
    QString error;
    // The spool is passed along because it holds the problems beyond those the window lists.
    if (!write_report(report_, path, &error, spool_.get()))
        dialogs::critical(
            this, QStringLiteral("Save Report Failed"),
            QStringLiteral("The report could not be saved to \"%1\": %2. Choose a place you can "
                           "write to and try again.")
                .arg(path, error));
}
