#pragma once

// Holds up the next opening (or read) of a file, so a test can change the world at
// that very step of the code under test and then let it go on: the kernel
// asks this gate (fanotify's permission events) before the file is opened,
// and the opening waits, whatever its flags, until the gate answers. The
// test waits for that state, never for time. Needs the power to watch files
// (CAP_SYS_ADMIN); isReady() says whether the gate could be set.

#include "SpinUntil.h"

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>

namespace testsupport {

class OpenGate final {
public:
    // The step of the code under test that is held: opening the file, or
    // its first read once open.
    enum class Step { open, read };

    explicit OpenGate(const QString& path, Step step = Step::open) {
        const auto mask = step == Step::open ? FAN_OPEN_PERM : FAN_ACCESS_PERM;
        group_ = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC);
        if (group_ >= 0 &&
            ::fanotify_mark(group_, FAN_MARK_ADD, mask, AT_FDCWD, QFile::encodeName(path).constData()) != 0) {
            ::close(group_);
            group_ = -1;
        }
    }
    ~OpenGate() { release(); }
    OpenGate(const OpenGate&) = delete;
    OpenGate& operator=(const OpenGate&) = delete;

    bool isReady() const { return group_ >= 0; }

    // Waits until another thread or process is held at that step, letting
    // the first `passed` of them go on.
    bool awaitOpener(int passed = 0) {
        for (int seen = 0;; ++seen) {
            if (!next(int(waitLimit.count()))) {
                return false;
            }
            if (seen == passed) {
                return true;
            }
            allow();
        }
    }

    // Lets every step go on as it comes until `finished` holds; gives how
    // many there were.
    int passUntil(const std::function<bool()>& finished) {
        int count = 0;
        while (!finished()) {
            // A short poll only so that `finished` is asked again.
            if (next(10)) {
                allow();
                ++count;
            }
        }
        while (next(0)) {
            allow();
            ++count;
        }
        return count;
    }

    // Lets the held step, and every one after it, go on.
    void release() {
        allow();
        if (group_ >= 0) {
            ::close(group_);
            group_ = -1;
        }
    }

private:
    // Takes the next held step within the time given (an end, not a wait).
    bool next(int milliseconds) {
        if (group_ < 0) {
            return false;
        }
        pollfd ready{group_, POLLIN, 0};
        if (::poll(&ready, 1, milliseconds) != 1) {
            return false;
        }
        fanotify_event_metadata event{};
        if (::read(group_, &event, sizeof event) < ssize_t(sizeof event) || event.vers != FANOTIFY_METADATA_VERSION) {
            return false;
        }
        held_ = event.fd;
        return true;
    }

    void allow() {
        if (held_) {
            const fanotify_response answer{*held_, FAN_ALLOW};
            EXPECT_EQ(::write(group_, &answer, sizeof answer), ssize_t(sizeof answer)) << std::strerror(errno);
            ::close(*held_);
            held_.reset();
        }
    }

    int group_ = -1;
    std::optional<int> held_;
};

} // namespace testsupport
