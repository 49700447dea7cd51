#include "platform/FontFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::shared_ptr<const FontFile> FontFile::open(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        return nullptr;
    }
    const Identity identity{static_cast<unsigned long long>(info.st_dev),
                            static_cast<unsigned long long>(info.st_ino),
                            static_cast<long long>(info.st_size),
                            static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                info.st_mtim.tv_nsec};
    return std::make_shared<const FontFile>(Key{}, fd, identity);
}

FontFile::~FontFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

std::int64_t FontFile::readInto(std::int64_t offset, unsigned char* buffer,
                                std::int64_t length) const {
    if (offset < 0 || length < 0) {
        return -1;
    }
    std::int64_t done = 0;
    while (done < length) {
        const ssize_t count = ::pread(descriptor_, buffer + done, static_cast<std::size_t>(length - done),
                                      static_cast<off_t>(offset + done));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        done += count;
    }
    return done;
}

std::optional<QByteArray> FontFile::read(std::int64_t offset, std::int64_t length) const {
    if (offset < 0 || length < 0) {
        return std::nullopt;
    }
    const std::int64_t available = std::max<std::int64_t>(0, size() - offset);
    QByteArray bytes(static_cast<qsizetype>(std::min(length, available)), Qt::Uninitialized);
    const std::int64_t count =
        readInto(offset, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    if (count < 0) {
        return std::nullopt;
    }
    bytes.truncate(static_cast<qsizetype>(count));
    return bytes;
}
