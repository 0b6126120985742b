#pragma once
// An insertion-ordered map from a manifest path to its checksum: setting an existing path keeps its place,
// a new path goes to the end. Lookups are hashed, so a manifest of many thousand lines stays cheap.

#include <QHash>
#include <QString>

#include <utility>
#include <vector>

class ManifestMap {
public:
    using Entry = std::pair<QString, QString>;

    void set(const QString& path, const QString& checksum) {
        const auto it = index_.constFind(path);
        if (it != index_.constEnd()) {
            entries_[static_cast<std::size_t>(it.value())].second = checksum;
            return;
        }
        index_.insert(path, static_cast<int>(entries_.size()));
        entries_.emplace_back(path, checksum);
    }
    bool contains(const QString& path) const { return index_.contains(path); }
    QString value(const QString& path) const {
        const auto it = index_.constFind(path);
        return it == index_.constEnd() ? QString() : entries_[static_cast<std::size_t>(it.value())].second;
    }
    // Drops an entry; later entries keep their order.
    bool remove(const QString& path) {
        const auto it = index_.constFind(path);
        if (it == index_.constEnd())
            return false;
        entries_.erase(entries_.begin() + it.value());
        index_.clear();
        for (std::size_t i = 0; i < entries_.size(); ++i)
            index_.insert(entries_[i].first, static_cast<int>(i));
        return true;
    }
    void reserve(int count) {
        entries_.reserve(static_cast<std::size_t>(count));
        index_.reserve(count);
    }
    void clear() {
        entries_.clear();
        index_.clear();
    }
    int size() const { return static_cast<int>(entries_.size()); }
    bool isEmpty() const { return entries_.empty(); }
    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<Entry>::const_iterator end() const { return entries_.end(); }
    bool operator==(const ManifestMap& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    QHash<QString, int> index_;
};
