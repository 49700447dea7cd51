#pragma once

#include "model/ModelProperty.h"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>
#include <utility>

// The observable-state mechanism of the application model. A read of an
// observed property registers the reader with the tracker that is active on
// the reading thread; a change is announced before it is made (willChange)
// and after (changed).
class ObservableObject : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Records a read of the property in the active tracker, if any.
    void access(ModelProperty property) const;

signals:
    void willChange(ModelProperty property);
    void changed(ModelProperty property);
};

// Collects the properties read on this thread while it is alive, so a view
// can learn what its drawing depends on. Trackers nest; the innermost one
// records.
class ObservationTracker final {
public:
    ObservationTracker();
    ~ObservationTracker();
    ObservationTracker(const ObservationTracker&) = delete;
    ObservationTracker& operator=(const ObservationTracker&) = delete;

    const std::set<ModelProperty>& read() const { return read_; }

    // Runs body and gives back the properties it read.
    static std::set<ModelProperty> track(const std::function<void()>& body);

private:
    friend class ObservableObject;
    std::set<ModelProperty> read_;
    ObservationTracker* outer_ = nullptr;
};

// Texts are equal when they are canonically equivalent, whatever their
// normal form.
inline bool canonicallyEqual(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The equality that decides whether an assignment announces a change.
template <typename T>
struct ObservedEquality {
    static bool equal(const T& a, const T& b) { return a == b; }
};
template <>
struct ObservedEquality<QString> {
    static bool equal(const QString& a, const QString& b) { return canonicallyEqual(a, b); }
};
template <>
struct ObservedEquality<std::optional<QString>> {
    static bool equal(const std::optional<QString>& a, const std::optional<QString>& b) {
        return a.has_value() == b.has_value() && (!a || canonicallyEqual(*a, *b));
    }
};

// One observed property. Assigning a value equal to the stored one stores it
// silently; a different value is announced before and after it is stored. An
// in-place change is always announced. The after-set effect runs after every
// assignment and completed in-place change, equal or not, inside the
// announcement. Compared = false is for values with no equality: every
// assignment is announced.
template <typename T, bool Compared>
class ObservedBase {
public:
    ObservedBase(ObservableObject& owner, ModelProperty property, T initial = T{})
        : owner_(&owner), property_(property), value_(std::move(initial)) {}
    ObservedBase(const ObservedBase&) = delete;
    ObservedBase& operator=(const ObservedBase&) = delete;

    // Reads the value and registers the reader.
    const T& operator()() const {
        owner_->access(property_);
        return value_;
    }
    const T& get() const { return (*this)(); }

    void set(T value) {
        bool equal = false;
        if constexpr (Compared) {
            equal = ObservedEquality<T>::equal(value_, value);
        }
        store(std::move(value), equal);
    }

    // The same as set, for a caller that already knows whether the value
    // equals the stored one (and can tell more cheaply than a comparison).
    void setKnowing(T value, bool equalToStored) { store(std::move(value), Compared && equalToStored); }

    // Changes the value in place (insert into a set, append to a list, toggle
    // a flag). When change throws, the change is abandoned: it is still
    // announced as ended, the effect does not run, and the error goes on.
    template <typename Change>
    void modify(Change&& change) {
        emit owner_->willChange(property_);
        if (withPrevious_) {
            T previous = value_;
            finishModify(std::forward<Change>(change));
            withPrevious_(previous);
        } else {
            finishModify(std::forward<Change>(change));
            if (effect_) {
                effect_();
            }
        }
        emit owner_->changed(property_);
    }

    // Stores a value without announcing it or running the effect; only for
    // the values a model starts with.
    void setInitial(T value) { value_ = std::move(value); }

    // The after-set effect, without or with the value from before.
    void onSet(std::function<void()> effect) { effect_ = std::move(effect); }
    void onSetWithPrevious(std::function<void(const T& previous)> effect) {
        withPrevious_ = std::move(effect);
    }

    ModelProperty property() const { return property_; }

private:
    void store(T value, bool equal) {
        if (!equal) {
            emit owner_->willChange(property_);
        }
        T previous = std::exchange(value_, std::move(value));
        runEffect(previous);
        if (!equal) {
            emit owner_->changed(property_);
        }
    }

    template <typename Change>
    void finishModify(Change&& change) {
        try {
            std::forward<Change>(change)(value_);
        } catch (...) {
            emit owner_->changed(property_);
            throw;
        }
    }

    void runEffect(const T& previous) {
        if (withPrevious_) {
            withPrevious_(previous);
        } else if (effect_) {
            effect_();
        }
    }

    ObservableObject* owner_;
    ModelProperty property_;
    T value_;
    std::function<void()> effect_;
    std::function<void(const T&)> withPrevious_;
};

template <typename T>
using Observed = ObservedBase<T, true>;

// For values without equality: every assignment announces.
template <typename T>
using ObservedUncompared = ObservedBase<T, false>;
