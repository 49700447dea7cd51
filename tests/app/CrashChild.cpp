// A program that installs crash capture and then ends badly in the way its
// argument names, so the tests can read what it left behind.

#include "app/CrashLog.h"
#include "app/KestovaApplication.h"

#include <QTimer>

#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

// Aligned and not null, so only the fault itself stops the store.
volatile std::uintptr_t nowhere = 64;

// Each call holds a page of its own on the stack, so the recursion overflows
// quickly; the depth test keeps the compiler from seeing an endless loop.
__attribute__((noinline)) int descend(int depth) {
    volatile char page[4096];
    page[0] = static_cast<char>(depth);
    if (depth < 0) {
        return page[0];
    }
    return descend(depth + 1) + page[0];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    const char* mode = argv[1];
    CrashLog::install();
    if (std::strcmp(mode, "segv") == 0) {
        *reinterpret_cast<volatile int*>(nowhere) = 1;
    } else if (std::strcmp(mode, "overflow") == 0) {
        return descend(0);
    } else if (std::strcmp(mode, "throw") == 0) {
        throw std::runtime_error("boom & bust");
    } else if (std::strcmp(mode, "throw-empty") == 0) {
        throw std::runtime_error("");
    } else if (std::strcmp(mode, "throw-int") == 0) {
        throw 42;
    } else if (std::strcmp(mode, "slot") == 0) {
        KestovaApplication app(argc, argv);
        QTimer::singleShot(0, &app, [] { throw std::runtime_error("slot failed"); });
        return app.exec();
    }
    return 3;
}
