#pragma once
// Test fixtures: a private copy of the delivered files, and an answerer for message boxes and choosers that
// records what each box said.

#include "gui/dialogs.h"
#include "support/resource_sandbox.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVector>

// Answers message boxes from a queue of replies and records every box shown; a box with no queued reply gets
// its escape reply. Choosers get the queued paths ("" for a cancel).
class DialogRecorder {
public:
    DialogRecorder();
    ~DialogRecorder();
    // A queued reply of Escape answers as the Escape key would.
    static constexpr int Escape = -1000;
    void answer(int reply) { replies_.append(reply); }
    // Answers every box of this title with `reply` (Escape as the key would), before the queue is asked; it
    // stays through clear().
    void answer_always(const QString& title, int reply) { standing_.insert(title, reply); }
    void choose(const QString& path) { paths_.append(path); }
    const QVector<MessageSpec>& boxes() const { return boxes_; }
    const QVector<ChooserSpec>& choosers() const { return choosers_; }
    void clear();

private:
    QList<int> replies_;
    QHash<QString, int> standing_;
    QList<QString> paths_;
    QVector<MessageSpec> boxes_;
    QVector<ChooserSpec> choosers_;
};
