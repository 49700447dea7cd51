#pragma once

#include <dirent.h>
#include <unistd.h>

// An open file descriptor, closed when its holder goes; -1 when there is none.
class FileDescriptor final {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closes the one held and holds `fd` instead.
    void reset(int fd) {
        close();
        fd_ = fd;
    }

private:
    void close() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    int fd_ = -1;
};

// Closes a folder listing held by a std::unique_ptr.
struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
