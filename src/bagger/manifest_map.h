#pragma once
// An insertion-ordered map from a manifest path to its checksum: setting an existing path keeps its place,
// a new path goes to the end. Lookups are hashed and removal is amortised constant time (a removed entry
// leaves a gap that the next read of the whole map closes), so a manifest of hundreds of thousands of lines
// stays cheap however many entries a run drops.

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
        const auto it = index_.find(path);
        if (it == index_.end())
            return false;
        entries_[static_cast<std::size_t>(it.value())] = Entry(); // a gap, closed by compact()
        index_.erase(it);
        ++gaps_;
        return true;
    }
    // Drops every entry for which `drop(path, checksum)` is true, in one pass.
    template <typename Predicate> void remove_if(Predicate drop) {
        for (auto& entry : entries_) {
            if (!entry.first.isNull() && drop(entry.first, entry.second)) {
                index_.remove(entry.first);
                entry = Entry();
                ++gaps_;
            }
        }
        compact();
    }
    void reserve(int count) {
        entries_.reserve(static_cast<std::size_t>(count));
        index_.reserve(count);
    }
    void clear() {
        entries_.clear();
        index_.clear();
        gaps_ = 0;
    }
    int size() const { return index_.size(); }
    bool isEmpty() const { return index_.isEmpty(); }
    const std::vector<Entry>& entries() const {
        compact();
        return entries_;
    }
    std::vector<Entry>::const_iterator begin() const { return entries().begin(); }
    std::vector<Entry>::const_iterator end() const { return entries().end(); }
    bool operator==(const ManifestMap& other) const { return entries() == other.entries(); }

private:
    // Closes the gaps left by removals; linear, and done at most once per removal batch.
    void compact() const {
        if (gaps_ == 0)
            return;
        std::vector<Entry> kept;
        kept.reserve(entries_.size() - static_cast<std::size_t>(gaps_));
        for (auto& entry : entries_)
            if (!entry.first.isNull())
                kept.push_back(std::move(entry));
        entries_.swap(kept);
        std::vector<Entry>().swap(kept);
        for (std::size_t i = 0; i < entries_.size(); ++i)
            index_[entries_[i].first] = static_cast<int>(i);
        gaps_ = 0;
    }

    mutable std::vector<Entry> entries_;
    mutable QHash<QString, int> index_;
    mutable int gaps_ = 0;
};
