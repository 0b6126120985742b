#pragma once
// The window of a package verification: it runs the verifier in a thread of its own and shows its progress,
// the findings a user can act on, the problems as they are found and the summary at the end; "Stop" ends the
// run, "Save Report" writes the report where the user chooses, "Verify Again" verifies the package anew and
// "Close" closes the window. It opens over the main window, is not modal, and closing it stops the run.
// Every problem goes to a temporary file as it is found, so that a saved report holds them all however many
// there are. The list shows the first problems only (as many as the window is made to show), then one line
// that counts the others; the run signals no more problems than that, so that a package with millions of
// problems queues no more than those for the window.

#include "verify/verify_report.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class PackageVerifier;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;
class QThread;

class VerifyWindow : public QMainWindow {
    Q_OBJECT

public:
    // Problems listed one by one; the others are counted on the line after them.
    static constexpr int default_shown_problems = 1000;

    // Builds and shows the window and starts verifying `package`; `jobs` as the verifier takes it (0: one
    // per core).
    VerifyWindow(QWidget* parent, const QString& package, int jobs = 0,
                 int shown_problems = default_shown_problems);
    ~VerifyWindow() override;

    void stop();
    // Verifies the package again (after a run has ended).
    void verify_again();
    // Asks where to save the report (text, or JSON for a .json name) and writes it there.
    void save_report();
    bool running() const { return !finished_; }
    const VerifyReport& report() const { return report_; }

    QLabel* package_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_label = nullptr;
    QListWidget* problem_list = nullptr;
    QLabel* findings_label = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* save_button = nullptr;
    QPushButton* again_button = nullptr;
    QPushButton* close_button = nullptr;

Q_SIGNALS:
    void verification_finished();

private:
    void start_run();
    void end_thread();
    void show_finding(const QString& text);
    void show_progress(const VerifyProgress& progress);
    void show_problem(const VerifyProblem& problem);
    void show_report(const VerifyReport& report);
    // The line after the listed problems that counts the others, when there are others.
    void show_unlisted(qint64 problems, qint64 warnings);

    QString package_;
    int jobs_ = 0;
    int shown_problems_ = default_shown_problems;
    qint64 listed_warnings_ = 0; // warnings among the listed lines
    QListWidgetItem* unlisted_item_ = nullptr;
    std::unique_ptr<ProblemSpool> spool_;
    PackageVerifier* verifier_ = nullptr;
    QThread* thread_ = nullptr;
    VerifyReport report_;
    bool finished_ = false;
};
