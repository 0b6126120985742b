#pragma once
// The window of a package verification: it runs the verifier in a thread of its own and shows its progress,
// the findings a user can act on, the problems as they are found and the summary at the end; "Stop" ends the
// run, "Save Report" writes the report where the user chooses, "Verify Again" verifies the package anew and
// "Close" closes the window. It opens over the main window, is not modal, and closing it stops the run.
// Every problem goes to a temporary file as it is found, so that a saved report holds them all however many
// there are.

#include "verify/verify_report.h"

#include <QMainWindow>
#include <QString>

#include <memory>

class PackageVerifier;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;
class QThread;

class VerifyWindow : public QMainWindow {
    Q_OBJECT

public:
    // Builds and shows the window and starts verifying `package`; `jobs` as the verifier takes it (0: one
    // per core).
    VerifyWindow(QWidget* parent, const QString& package, int jobs = 0);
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

    QString package_;
    int jobs_ = 0;
    std::unique_ptr<ProblemSpool> spool_;
    PackageVerifier* verifier_ = nullptr;
    QThread* thread_ = nullptr;
    VerifyReport report_;
    bool finished_ = false;
};
