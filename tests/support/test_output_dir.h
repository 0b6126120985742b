#pragma once
// The working directory of one test. Normally a temporary directory, removed when the test ends. When the
// environment variable ORVELLE_KEEP_TEST_OUTPUT names a directory, it is instead
// $ORVELLE_KEEP_TEST_OUTPUT/<test program>/<name>, emptied when it is made and kept afterwards, so that what
// the test made (a package, its bags and logs) can be inspected. Only the tests read the variable.

#include <QString>
#include <QTemporaryDir>

#include <memory>

class TestOutputDir {
public:
    // `name` defaults to the running test function; the data row's tag is added when a row is running.
    explicit TestOutputDir(const QString& name = QString());

    bool isValid() const { return !path_.isEmpty(); }
    // True when the directory is kept after the test.
    bool kept() const { return !temporary_; }
    QString path() const { return path_; }
    QString filePath(const QString& relative) const;

private:
    std::unique_ptr<QTemporaryDir> temporary_;
    QString path_;
};
