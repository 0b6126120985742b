#pragma once
// An insertion-ordered map from a manifest path to its checksum: setting an existing path keeps its place,
// a new path goes to the end. A package may hold hundreds of thousands of files, so the map is compact: an
// MD5 in lowercase hexadecimal (the only form this program writes) is kept as its 16 bytes, any other text as
// it is, and the index is an open-addressing table of entry numbers. Lookups are hashed; a removed entry
// leaves a gap that iteration passes over, and the gaps are closed once they are as many as the entries, so
// removal stays amortised constant time however many entries a run drops.

#include <QHash>
#include <QString>

#include <array>
#include <cstdint>
#include <iterator>
#include <utility>
#include <vector>

class ManifestMap {
public:
    using Entry = std::pair<QString, QString>;

    void set(const QString& path, const QString& checksum) {
        const int at = find(path);
        if (at >= 0) {
            store(entries_[static_cast<std::size_t>(at)], checksum);
            return;
        }
        make_room(count_ + 1);
        Slot slot;
        slot.path = path;
        store(slot, checksum);
        entries_.push_back(std::move(slot));
        place(static_cast<int>(entries_.size() - 1));
        ++count_;
    }
    // The same, with an MD5 as its 16 bytes (no text is made for it).
    void set_md5(const QString& path, const std::array<std::uint8_t, 16>& md5) {
        const int at = find(path);
        if (at >= 0) {
            entries_[static_cast<std::size_t>(at)].md5 = md5;
            entries_[static_cast<std::size_t>(at)].text = packed;
            return;
        }
        make_room(count_ + 1);
        Slot slot;
        slot.path = path;
        slot.md5 = md5;
        slot.text = packed;
        entries_.push_back(std::move(slot));
        place(static_cast<int>(entries_.size() - 1));
        ++count_;
    }
    bool contains(const QString& path) const { return find(path) >= 0; }
    // The map's own copy of a path it holds, or null: callers keep that one instead of an equal string.
    const QString* stored(const QString& path) const {
        const int at = find(path);
        return at < 0 ? nullptr : &entries_[static_cast<std::size_t>(at)].path;
    }
    QString value(const QString& path) const {
        const int at = find(path);
        return at < 0 ? QString() : checksum(entries_[static_cast<std::size_t>(at)]);
    }
    // Drops an entry; later entries keep their order.
    bool remove(const QString& path) {
        const std::size_t position = index_position(path);
        if (position == npos)
            return false;
        drop(position);
        if (gaps_ > 64 && gaps_ > count_)
            compact();
        return true;
    }
    // Drops every entry for which `drop(path)` is true, in one pass.
    template <typename Predicate> void remove_if(Predicate drop_it) {
        for (Slot& slot : entries_) {
            if (slot.text != gap && drop_it(static_cast<const QString&>(slot.path))) {
                slot = Slot();
                ++gaps_;
                --count_;
            }
        }
        compact();
    }
    void reserve(int count) {
        entries_.reserve(static_cast<std::size_t>(count));
        if (static_cast<std::size_t>(count) * 2 > index_.size())
            rebuild(capacity_for(count));
    }
    // Gives back what a generous reserve() left unused.
    void squeeze() {
        compact();
        if (entries_.capacity() > entries_.size() + entries_.size() / 4)
            entries_.shrink_to_fit();
        if (index_.size() > capacity_for(count_))
            rebuild(capacity_for(count_));
    }
    void clear() {
        std::vector<Slot>().swap(entries_);
        std::vector<std::int32_t>().swap(index_);
        std::vector<QString>().swap(texts_);
        count_ = 0;
        gaps_ = 0;
        tombs_ = 0;
    }
    int size() const { return count_; }
    bool isEmpty() const { return count_ == 0; }

    // Iteration yields (path, checksum) pairs by value, in order.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Entry;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Entry;

        const_iterator(const ManifestMap* map, std::size_t at) : map_(map), at_(at) { skip_gaps(); }
        Entry operator*() const {
            const Slot& slot = map_->entries_[at_];
            return Entry(slot.path, map_->checksum(slot));
        }
        const_iterator& operator++() {
            ++at_;
            skip_gaps();
            return *this;
        }
        bool operator==(const const_iterator& other) const { return at_ == other.at_; }
        bool operator!=(const const_iterator& other) const { return at_ != other.at_; }

    private:
        void skip_gaps() {
            while (at_ < map_->entries_.size() && map_->entries_[at_].text == gap)
                ++at_;
        }
        const ManifestMap* map_;
        std::size_t at_;
    };
    const_iterator begin() const { return const_iterator(this, 0); }
    const_iterator end() const { return const_iterator(this, entries_.size()); }
    std::vector<Entry> entries() const { return std::vector<Entry>(begin(), end()); }
    // Calls visit(path, checksum) for each entry in order, the checksum as Latin-1 bytes. An MD5 is written
    // out into a buffer of this call, so that a manifest of many lines is written without a text per line.
    template <typename Visit> void for_each_latin1(Visit&& visit) const {
        static const char digits[] = "0123456789abcdef";
        char hex[32];
        for (const Slot& slot : entries_) {
            if (slot.text == gap)
                continue;
            if (slot.text >= 0) {
                visit(slot.path, texts_[static_cast<std::size_t>(slot.text)].toLatin1());
                continue;
            }
            for (std::size_t i = 0; i < slot.md5.size(); ++i) {
                hex[2 * i] = digits[slot.md5[i] >> 4];
                hex[2 * i + 1] = digits[slot.md5[i] & 15];
            }
            visit(slot.path, QByteArray::fromRawData(hex, static_cast<int>(sizeof hex)));
        }
    }
    bool operator==(const ManifestMap& other) const {
        if (count_ != other.count_)
            return false;
        for (auto a = begin(), b = other.begin(); a != end(); ++a, ++b)
            if (*a != *b)
                return false;
        return true;
    }

private:
    static constexpr std::int32_t packed = -1; // the checksum is the 16 bytes of the slot
    static constexpr std::int32_t gap = -2;    // a removed entry
    static constexpr std::int32_t empty = -1;  // an index position never used
    static constexpr std::int32_t tomb = -2;   // an index position whose entry was removed
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    struct Slot {
        QString path;
        std::array<std::uint8_t, 16> md5{};
        std::int32_t text = gap; // packed, gap, or the place of the checksum in texts_
    };

    static int hex_value(QChar c) {
        const char16_t u = c.unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'a' && u <= u'f')
            return u - u'a' + 10;
        return -1;
    }
    void store(Slot& slot, const QString& checksum) {
        bool hex = checksum.size() == 32;
        for (int i = 0; hex && i < 16; ++i) {
            const int high = hex_value(checksum.at(2 * i));
            const int low = hex_value(checksum.at(2 * i + 1));
            hex = high >= 0 && low >= 0;
            if (hex)
                slot.md5[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(high * 16 + low);
        }
        if (hex) {
            slot.text = packed;
            return;
        }
        slot.text = static_cast<std::int32_t>(texts_.size());
        texts_.push_back(checksum);
    }
    QString checksum(const Slot& slot) const {
        if (slot.text >= 0)
            return texts_[static_cast<std::size_t>(slot.text)];
        static const char digits[] = "0123456789abcdef";
        QString text(32, Qt::Uninitialized);
        QChar* out = text.data();
        for (const std::uint8_t byte : slot.md5) {
            *out++ = QLatin1Char(digits[byte >> 4]);
            *out++ = QLatin1Char(digits[byte & 15]);
        }
        return text;
    }

    static std::size_t capacity_for(int count) {
        std::size_t capacity = 16;
        while (capacity < static_cast<std::size_t>(count) * 2)
            capacity *= 2;
        return capacity;
    }
    std::size_t start(const QString& path) const { return qHash(path) & (index_.size() - 1); }
    std::size_t index_position(const QString& path) const {
        if (index_.empty())
            return npos;
        for (std::size_t at = start(path);; at = (at + 1) & (index_.size() - 1)) {
            const std::int32_t entry = index_[at];
            if (entry == empty)
                return npos;
            if (entry >= 0 && entries_[static_cast<std::size_t>(entry)].path == path)
                return at;
        }
    }
    int find(const QString& path) const {
        const std::size_t position = index_position(path);
        return position == npos ? -1 : index_[position];
    }
    void place(int entry) {
        std::size_t at = start(entries_[static_cast<std::size_t>(entry)].path);
        while (index_[at] >= 0)
            at = (at + 1) & (index_.size() - 1);
        if (index_[at] == tomb)
            --tombs_;
        index_[at] = entry;
    }
    void drop(std::size_t position) {
        entries_[static_cast<std::size_t>(index_[position])] = Slot();
        index_[position] = tomb;
        ++tombs_;
        ++gaps_;
        --count_;
    }
    // Keeps the index at most half full, counting the positions of removed entries.
    void make_room(int count) {
        if (static_cast<std::size_t>(count + tombs_) * 2 > index_.size())
            rebuild(capacity_for(count));
    }
    void rebuild(std::size_t capacity) {
        index_.assign(capacity, empty);
        tombs_ = 0;
        for (std::size_t i = 0; i < entries_.size(); ++i)
            if (entries_[i].text != gap)
                place(static_cast<int>(i));
    }
    // Closes the gaps left by removals; linear, and done at most once per removal batch.
    void compact() {
        if (gaps_ == 0)
            return;
        std::vector<Slot> kept;
        kept.reserve(static_cast<std::size_t>(count_));
        for (Slot& slot : entries_)
            if (slot.text != gap)
                kept.push_back(std::move(slot));
        entries_.swap(kept);
        gaps_ = 0;
        rebuild(capacity_for(count_));
    }

    std::vector<Slot> entries_;
    std::vector<std::int32_t> index_;
    std::vector<QString> texts_;
    int count_ = 0;
    int gaps_ = 0;
    int tombs_ = 0;
};
