/*
 * Picks the directory a test works in. Without the environment variable temporary_ owns a
 * directory that goes with the object; with it temporary_ stays null, which is how kept() tells
 * the two apart.
 */
#include "support/test_output_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTest>

namespace {

// A name that is safe as one directory name on every platform.
QString directory_name(const QString& text) {
    // A run of other characters becomes one underscore, so "a: b/c" gives "a_b_c" and a slash in a
    // data tag adds no directory level.
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9_.-]+"));
    QString name = text;
    name.replace(unsafe, QStringLiteral("_"));
    return name.isEmpty() ? QStringLiteral("test") : name;
}

} // namespace

TestOutputDir::TestOutputDir(const QString& name) {
    const QString keep = qEnvironmentVariable("ORVELLE_KEEP_TEST_OUTPUT");
    if (keep.isEmpty()) {
        temporary_ =
            std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/orvelle-test-XXXXXX"));
        // On failure path_ stays empty, which isValid() reports.
        if (temporary_->isValid())
            path_ = temporary_->path();
        return;
    }
    QString leaf = name.isEmpty() ? QString::fromLatin1(QTest::currentTestFunction()) : name;
    // The tag is null when the test function has no data rows.
    const char* tag = QTest::currentDataTag();
    if (tag && *tag)
        leaf += QLatin1Char('-') + QString::fromUtf8(tag);
    const QString program = QCoreApplication::applicationName();
    const QString path =
        QDir(keep).absoluteFilePath(directory_name(program.isEmpty() ? QStringLiteral("tests") : program) +
                                    QLatin1Char('/') + directory_name(leaf));
    // Files left by an earlier run of the same test would otherwise mix with the new ones.
    QDir(path).removeRecursively();
    if (QDir().mkpath(path))
        path_ = QDir::cleanPath(path);
}

QString TestOutputDir::filePath(const QString& relative) const {
    return relative.isEmpty() ? path_ : path_ + QLatin1Char('/') + relative;
}
