#pragma once
// Test fixtures: a private copy of the delivered files, and an answerer for message boxes and choosers that
// records what each box said.

#include "gui/dialogs.h"

#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <QVector>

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

// Answers message boxes from a queue of replies and records every box shown; a box with no queued reply gets
// its escape reply. Choosers get the queued paths ("" for a cancel).
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();
    // A queued reply of Escape answers as the Escape key would.
    static constexpr int Escape = -1000;
    void answer(int reply) { replies_.append(reply); }
    void choose(const QString& path) { paths_.append(path); }
    const QVector<MessageSpec>& boxes() const { return boxes_; }
    const QVector<ChooserSpec>& choosers() const { return choosers_; }
    void clear();

private:
    QList<int> replies_;
    QList<QString> paths_;
    QVector<MessageSpec> boxes_;
    QVector<ChooserSpec> choosers_;
};

// Recursively copies a directory; true on success.
bool copy_tree(const QString& from, const QString& to);
