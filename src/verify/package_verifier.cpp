/*
 * Gives the verification its public, signalling face: run() hands the package, the settings and
 * the stop flag to a VerifyRun and signals its report before returning it.
 */
#include "verify/package_verifier.h"

#include "verify/package_file.h"
#include "verify/verify_run.h"

#include <QFile>

PackageVerifier::PackageVerifier(const QByteArray& package, const Settings& settings)
    : package_(package), settings_(settings) {
    // Queued connections to listeners in other threads need these types registered by name.
    qRegisterMetaType<VerifyProblem>("VerifyProblem");
    qRegisterMetaType<VerifyProgress>("VerifyProgress");
    qRegisterMetaType<VerifyReport>("VerifyReport");
}

PackageVerifier::PackageVerifier(const QString& package, const Settings& settings)
    : PackageVerifier(QFile::encodeName(package), settings) {}

PackageVerifier::PackageVerifier(const QString& package) : PackageVerifier(package, Settings()) {}

VerifyReport PackageVerifier::run() {
    verify::VerifyRun run(*this, package_, settings_, stop_);
    const VerifyReport report = run.go();
    Q_EMIT finished(report);
    return report;
}

void PackageVerifier::stop() {
    // Only raises the flag, without waiting for the run to end.
    stop_.store(true);
}

void PackageVerifier::set_open_hook(std::function<bool(const QString&)> hook) {
    PackageFile::open_hook() = std::move(hook);
}
