#pragma once
#include <QPair>
#include <QString>
#include <QVector>

class QCheckBox;

// Check boxes by their text, in the order they were built. A text met a second time keeps its first place and
// takes the later box (the earlier box stays on screen but is no longer reachable by its text).
class CheckBoxMap {
public:
    void insert(const QString& text, QCheckBox* box);
    QCheckBox* value(const QString& text) const;
    bool contains(const QString& text) const { return value(text) != nullptr; }
    int size() const { return entries_.size(); }
    const QVector<QPair<QString, QCheckBox*>>& entries() const { return entries_; }

private:
    QVector<QPair<QString, QCheckBox*>> entries_;
};
