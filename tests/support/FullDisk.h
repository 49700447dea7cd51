#pragma once

// A disk that takes no more bytes, for the scope of one object: the
// process's file-size limit is set to zero, so every write that would
// lengthen a file fails with EFBIG as on a full disk (SIGXFSZ is ignored
// meanwhile). It needs no mount and works as root. The limit is the whole
// process's: keep the scope to the one step under test. With `room`, a disk
// nearly full: each file takes that many bytes, and a write past them is cut
// short there, then fails.

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

class FullDisk final {
public:
    explicit FullDisk(rlim_t room = 0) {
        EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &saved_), 0);
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit full = saved_;
        full.rlim_cur = room;
        EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &full), 0);
    }
    ~FullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
};

// Runs `work` in a child process that crashes, as a process does at any
// write, at the write that takes a file past `limit` bytes (SIGXFSZ's own
// action, no core). True when the child ended that way.
inline bool crashesAtFileSize(rlim_t limit, const std::function<void()>& work) {
    const pid_t child = ::fork();
    if (child < 0) {
        return false;
    }
    if (child == 0) {
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        ::signal(SIGXFSZ, SIG_DFL);
        rlimit cut{};
        ::getrlimit(RLIMIT_FSIZE, &cut);
        cut.rlim_cur = limit;
        ::setrlimit(RLIMIT_FSIZE, &cut);
        work();
        ::_exit(0);
    }
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ;
}

} // namespace testsupport
