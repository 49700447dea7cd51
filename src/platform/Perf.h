#pragma once

#include <cstdint>
#include <cstddef>
#include <utility>

// Named timing intervals for the program's few expensive operations. Each
// interval fires a USDT probe at its start and end (provider "kestova"); the
// probes are no-ops unless a tracer is attached, and nothing is formatted or
// written otherwise. See README for how to watch them.
namespace Perf {

// An interval name must be a literal fixed at build time, never text composed
// at run time; the consteval constructor enforces that.
struct Name {
    template <std::size_t N>
    consteval Name(const char (&literal)[N]) : text(literal) {}
    const char* text;
};

// The state of one interval: its id and whether it is still open.
struct Interval {
    std::uint64_t id = 0;
    bool open = false;
};

// True while a tracer has enabled the interval probes.
bool enabled();

// Opens an interval; for work that spans an asynchronous wait.
Interval begin(Name name);

// Closes an interval opened by begin with the same name. Ending an interval
// that was already ended is not an error; the tracer sees a double-end note.
void end(Name name, Interval& interval);

// How many intervals are open in the process now: begun and not yet ended.
std::size_t openIntervals();

// An interval that ends when it goes out of scope, so every path out of a
// function or coroutine, a thrown one too, ends it.
class Scope final {
public:
    explicit Scope(Name name) : name_(name), interval_(begin(name)) {}
    ~Scope() { end(name_, interval_); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    Name name_;
    Interval interval_;
};

// Runs body inside one interval and returns what it returns. The interval is
// ended also when body throws; the exception reaches the caller unchanged.
template <typename Body>
decltype(auto) measure(Name name, Body&& body) {
    struct Closer {
        Name name;
        Interval interval;
        ~Closer() { end(name, interval); }
    } closer{name, begin(name)};
    return std::forward<Body>(body)();
}

} // namespace Perf
