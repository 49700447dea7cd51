/*
 * Wraps a vector of shared pointers so that callers see the families themselves: element access,
 * iteration and comparison all look through the pointers. None of them checks for null, so the
 * rows handed to the constructor must all be set. There is no mutable access to a row; a list
 * changes only by having another assigned to it.
 */
#pragma once

#include "records/LibraryRecords.h"

#include <compare>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

// A list of families whose rows are shared, read like a vector of
// FamilySummary: copying the list, or making a new list of rows that an
// older one holds, copies pointers, never a family. The rows never change.
class FamilyRows {
public:
    using Row = std::shared_ptr<const FamilySummary>;
    using value_type = FamilySummary;
    using size_type = std::size_t;

    // Steps over the pointers but yields families. It wraps an iterator of the list's own vector,
    // so it must not be used once that list is destroyed or assigned to. A default-made one
    // belongs to no list and cannot be dereferenced.
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = FamilySummary;
        using difference_type = std::ptrdiff_t;
        using pointer = const FamilySummary*;
        using reference = const FamilySummary&;

        const_iterator() = default;
        explicit const_iterator(std::vector<Row>::const_iterator at) : at_(at) {}

        // The first step reaches the shared pointer, the second the family.
        reference operator*() const { return **at_; }
        pointer operator->() const { return at_->get(); }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { ++at_; return *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { --at_; return *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { at_ += n; return *this; }
        const_iterator& operator-=(difference_type n) { at_ -= n; return *this; }
        // The iterator is taken by value, so the caller's own stays where it was.
        friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.at_ == b.at_; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.at_ <=> b.at_; }

    private:
        std::vector<Row>::const_iterator at_;
    };
    using iterator = const_iterator;

    FamilyRows() = default;
    explicit FamilyRows(std::vector<Row> rows) : rows_(std::move(rows)) {}

    size_type size() const { return rows_.size(); }
    bool empty() const { return rows_.empty(); }
    // The position is not checked; likewise front and back need a list that is not empty.
    const FamilySummary& operator[](size_type i) const { return *rows_[i]; }
    const FamilySummary& front() const { return *rows_.front(); }
    const FamilySummary& back() const { return *rows_.back(); }
    const_iterator begin() const { return const_iterator(rows_.cbegin()); }
    const_iterator end() const { return const_iterator(rows_.cend()); }

    // Equal families in the same order; a shared row is equal without a look.
    friend bool operator==(const FamilyRows& a, const FamilyRows& b) {
        if (a.rows_.size() != b.rows_.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.rows_.size(); ++i) {
            // Contents are compared only where the pointers differ, so comparing a list with its
            // copy costs one pointer test for each row.
            if (a.rows_[i] != b.rows_[i] && *a.rows_[i] != *b.rows_[i]) {
                return false;
            }
        }
        return true;
    }

private:
    std::vector<Row> rows_;
};
