#pragma once
// A private copy of the delivered files for one test, made the resource root while it lives.

#include <QString>
#include <QTemporaryDir>

// A temporary copy of the application's database/, style/, help/ and icons/ directories, made the resource
// root for as long as it lives.
class ResourceSandbox {
public:
    ResourceSandbox();
    ~ResourceSandbox();
    QString root() const { return dir_.path(); }
    QString path(const QString& directory, const QString& file) const;
    bool ok() const { return ok_; }

private:
    QTemporaryDir dir_;
    bool ok_ = false;
};

// Recursively copies a directory; true on success.
bool copy_tree(const QString& from, const QString& to);
