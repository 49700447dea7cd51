/*
 * Opens a path, checks through the descriptor that it is a regular file, and maps the length fstat
 * reports. The descriptor closes on every return from open(), yet the mapping stays valid until
 * the destructor unmaps it.
 */
#include "platform/MappedFile.h"

#include <QFile>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes a file descriptor when it goes out of scope.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

} // namespace

std::shared_ptr<const MappedFile> MappedFile::open(const QString& path) {
    Descriptor file;
    file.fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (file.fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    // mmap refuses a length of zero, so an empty file is held as a null pointer, which the
    // destructor and adviseSequential() test before they pass an address to the kernel.
    if (size == 0) {
        return std::make_shared<const MappedFile>(Key{}, nullptr, 0);
    }
    void* address = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    // Failure is (void*)-1, so a null check would miss it.
    if (address == MAP_FAILED) {
        return nullptr;
    }
    return std::make_shared<const MappedFile>(Key{}, static_cast<const unsigned char*>(address),
                                              size);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) {
        ::munmap(const_cast<unsigned char*>(data_), size_);
    }
}

void MappedFile::adviseSequential() const {
    if (data_ != nullptr) {
        ::madvise(const_cast<unsigned char*>(data_), size_, MADV_SEQUENTIAL);
        ::madvise(const_cast<unsigned char*>(data_), size_, MADV_WILLNEED);
    }
}
