#pragma once
// The window of one package verification: it runs the verifier in a thread of its own and shows its
// progress, the problems as they are found and the summary at the end; "Stop" ends the run, "Save Report"
// writes the report where the user chooses. It is not modal, and closing it stops the run.

#include "verify/verify_report.h"

#include <QMainWindow>
#include <QString>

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
    // Asks where to save the report (text, or JSON for a .json name) and writes it there.
    void save_report();
    bool running() const { return !finished_; }
    const VerifyReport& report() const { return report_; }

    QLabel* package_label = nullptr;
    QProgressBar* progress_bar = nullptr;
    QLabel* progress_label = nullptr;
    QListWidget* problem_list = nullptr;
    QLabel* summary_label = nullptr;
    QPushButton* stop_button = nullptr;
    QPushButton* save_button = nullptr;

Q_SIGNALS:
    void verification_finished();

private:
    void show_progress(const VerifyProgress& progress);
    void show_problem(const VerifyProblem& problem);
    void show_report(const VerifyReport& report);

    QString package_;
    PackageVerifier* verifier_ = nullptr;
    QThread* thread_ = nullptr;
    VerifyReport report_;
    bool finished_ = false;
};
