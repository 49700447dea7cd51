#pragma once

#include <qcoro/qcorotask.h>

#include <exception>
#include <optional>
#include <type_traits>

// What an awaited call ended with: its value, or the exception it threw. A
// coroutine awaits `attempt(call)`, checks that its owner still lives, then
// looks at the failure, without a try block around every await. Hand in a
// named task (auto call = f(); co_await attempt(std::move(call))): g++ 12
// mishandles temporaries made inside a co_await expression.
template <typename T>
struct Attempt {
    std::optional<T> value;
    std::exception_ptr error;
};

template <>
struct Attempt<void> {
    std::exception_ptr error;
};

template <typename T>
QCoro::Task<Attempt<T>> attempt(QCoro::Task<T> task) {
    Attempt<T> outcome;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            outcome.value = co_await std::move(task);
        }
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}
