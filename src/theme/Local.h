#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

// A two-way handle on one piece of view state: what a control or a child view
// is given so that it can read and write its parent's cell.
template <typename T>
struct Binding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// The state a view keeps for itself (a flag that shows a sheet, the text of a
// field, the width of a bar while it is dragged). It lives as long as the
// widget that owns it: a widget that is made again starts from the initial
// value. Every write, however it is made, is one change: the owner is asked
// to repaint once and each observer hears of it once. Main thread only.
template <typename T>
class Local final {
public:
    Local(QWidget* owner, T initial) : owner_(owner), value_(std::move(initial)) {}
    Local(const Local&) = delete;
    Local& operator=(const Local&) = delete;

    const T& get() const { return value_; }
    T value() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        changed();
    }

    // Changes a copy in place and writes it back with one set.
    template <typename Change>
    void modify(Change&& change) {
        T copy = value_;
        std::forward<Change>(change)(copy);
        set(std::move(copy));
    }

    Binding<T> binding() {
        return Binding<T>{[this] { return value_; }, [this](T value) { set(std::move(value)); }};
    }

    // Called after every change with the new value (views that show the value).
    void observe(std::function<void(const T&)> observer) { observers_.push_back(std::move(observer)); }

private:
    void changed() {
        if (owner_)
            owner_->update();
        for (const auto& observer : observers_)
            observer(value_);
    }

    QPointer<QWidget> owner_;
    T value_;
    std::vector<std::function<void(const T&)>> observers_;
};
