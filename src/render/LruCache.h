#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <QHash>

// A thread-safe cache that drops its least recently used entries once it
// holds more than `countLimit` entries or, when `costLimit` is above 0, more
// than that total cost. A lookup that misses is always a reason to compute
// the value again; nothing relies on an entry staying.
template <typename Key, typename Value>
class LruCache final {
public:
    explicit LruCache(std::size_t countLimit, std::int64_t costLimit = 0)
        : countLimit_(countLimit), costLimit_(costLimit) {}

    std::optional<Value> get(const Key& key) {
        const std::lock_guard guard(lock_);
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return std::nullopt;
        }
        order_.splice(order_.begin(), order_, found->second);
        return found->second->value;
    }

    // Stores the value; an entry costlier than the whole limit is not kept.
    void put(const Key& key, Value value, std::int64_t cost = 0) {
        const std::lock_guard guard(lock_);
        removeLocked(key);
        if (costLimit_ > 0 && cost > costLimit_) {
            return;
        }
        order_.push_front(Entry{key, std::move(value), cost});
        index_.emplace(key, order_.begin());
        totalCost_ += cost;
        while (order_.size() > countLimit_ || (costLimit_ > 0 && totalCost_ > costLimit_)) {
            removeLocked(order_.back().key);
        }
    }

    // Drops the least recently used entries until the total cost is at
    // most `cost`.
    void trim(std::int64_t cost) {
        const std::lock_guard guard(lock_);
        while (!order_.empty() && totalCost_ > cost) {
            removeLocked(order_.back().key);
        }
    }

    void remove(const Key& key) {
        const std::lock_guard guard(lock_);
        removeLocked(key);
    }

    void clear() {
        const std::lock_guard guard(lock_);
        index_.clear();
        order_.clear();
        totalCost_ = 0;
    }

    std::size_t count() const {
        const std::lock_guard guard(lock_);
        return order_.size();
    }

    std::int64_t totalCost() const {
        const std::lock_guard guard(lock_);
        return totalCost_;
    }

private:
    struct Entry {
        Key key;
        Value value;
        std::int64_t cost = 0;
    };

    void removeLocked(const Key& key) {
        const auto found = index_.find(key);
        if (found == index_.end()) {
            return;
        }
        totalCost_ -= found->second->cost;
        order_.erase(found->second);
        index_.erase(found);
    }

    mutable std::mutex lock_;
    std::size_t countLimit_;
    std::int64_t costLimit_;
    std::int64_t totalCost_ = 0;
    std::list<Entry> order_;
    std::unordered_map<Key, typename std::list<Entry>::iterator> index_;
};
