#pragma once
// A map from byte offsets to small values, open-addressed in one flat table:
// the image cache asks it on nearly every read, most often for an offset it
// does not hold, and a node-based map spends that time chasing pointers.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace salvor {

template <class Value>
class OffsetIndex {
public:
    /// The value of offset, or null; valid until the next set or erase.
    const Value* find(int64_t offset) const {
        if (table_.empty() || offset < 0) return nullptr;
        const Entry& entry = table_[slotOf(offset)];
        return entry.offset == EMPTY ? nullptr : &entry.value;
    }

    /// Sets or replaces the value of offset (at least 0).
    void set(int64_t offset, Value value) {
        if (offset < 0) return;
        // At most half full, so that every run ends soon.
        if ((used_ + 1) * 2 > table_.size()) grow();
        Entry& entry = table_[slotOf(offset)];
        if (entry.offset == EMPTY) ++used_;
        entry = Entry{offset, value};
    }

    void erase(int64_t offset) {
        if (table_.empty() || offset < 0) return;
        size_t hole = slotOf(offset);
        if (table_[hole].offset == EMPTY) return;
        table_[hole].offset = EMPTY;
        --used_;
        // Entries after the hole that could not sit where they belong move
        // back into it, so that no run of full slots is broken.
        const size_t mask = table_.size() - 1;
        for (size_t next = (hole + 1) & mask; table_[next].offset != EMPTY; next = (next + 1) & mask) {
            const size_t want = home(table_[next].offset);
            const bool movable = hole <= next ? (want <= hole || want > next) : (want <= hole && want > next);
            if (!movable) continue;
            table_[hole] = table_[next];
            table_[next].offset = EMPTY;
            hole = next;
        }
    }

    size_t size() const { return used_; }

private:
    static constexpr int64_t EMPTY = -1;
    struct Entry {
        int64_t offset = EMPTY;
        Value value{};
    };

    size_t home(int64_t offset) const {
        // Offsets are multiples of 512 and often of much more: mix before masking.
        const uint64_t h = uint64_t(offset) * 0x9E3779B97F4A7C15ull;
        return size_t(h >> 32) & (table_.size() - 1);
    }

    /// Where offset is, or the empty slot that ends its run.
    size_t slotOf(int64_t offset) const {
        size_t slot = home(offset);
        while (table_[slot].offset != EMPTY && table_[slot].offset != offset) slot = (slot + 1) & (table_.size() - 1);
        return slot;
    }

    void grow() {
        std::vector<Entry> old = std::move(table_);
        table_.assign(old.empty() ? 64 : old.size() * 2, Entry{});
        used_ = 0;
        for (const Entry& entry : old) {
            if (entry.offset != EMPTY) set(entry.offset, entry.value);
        }
    }

    std::vector<Entry> table_;
    size_t used_ = 0;
};

}  // namespace salvor
