#pragma once

// Files that are not regular files, made for real on disk, and a guard that
// ends the test program when a call hangs on one, so a hang fails the test
// instead of stalling the suite.

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace testsupport {

// Ends the process with a message when it is still alive after `limit`
// (within the test runner's own time limit, so the message is seen):
// whatever waits on a FIFO or reads a device for ever cannot be stopped from
// inside, and a test program that never returns stalls the whole run.
class HangGuard final {
public:
    explicit HangGuard(std::string what, std::chrono::seconds limit = std::chrono::seconds(60))
        : what_(std::move(what)), watcher_([this, limit] {
              std::unique_lock lock(mutex_);
              if (!changed_.wait_for(lock, limit, [this] { return done_; })) {
                  std::fprintf(stderr, "HANG: %s did not finish in %lld s\n", what_.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~HangGuard() {
        {
            const std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
        watcher_.join();
    }
    HangGuard(const HangGuard&) = delete;
    HangGuard& operator=(const HangGuard&) = delete;

private:
    std::string what_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
    std::thread watcher_;
};

// A FIFO at the path, replacing what is there.
inline void makeFifo(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    ASSERT_EQ(::mkfifo(name.constData(), 0644), 0) << std::strerror(errno);
}

// A symbolic link at the path to the target, replacing what is there.
inline void makeLink(const QString& path, const char* target) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    ASSERT_EQ(::symlink(target, name.constData()), 0) << std::strerror(errno);
}

// A listening Unix socket bound at a path on disk, replacing what is there;
// closed with the object (the socket file stays).
class SocketFile final {
public:
    explicit SocketFile(const QString& path) {
        const QByteArray name = QFile::encodeName(path);
        ::unlink(name.constData());
        descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (descriptor_ < 0 || std::size_t(name.size()) >= sizeof(address.sun_path)) {
            ADD_FAILURE() << "no socket at " << name.constData();
            return;
        }
        std::memcpy(address.sun_path, name.constData(), std::size_t(name.size()));
        if (::bind(descriptor_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(descriptor_, 1) != 0) {
            ADD_FAILURE() << "socket at " << name.constData() << ": " << std::strerror(errno);
        }
    }
    ~SocketFile() {
        if (descriptor_ >= 0)
            ::close(descriptor_);
    }
    SocketFile(const SocketFile&) = delete;
    SocketFile& operator=(const SocketFile&) = delete;

private:
    int descriptor_ = -1;
};

} // namespace testsupport
