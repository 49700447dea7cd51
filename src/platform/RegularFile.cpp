/*
 * Opens a path without waiting for a FIFO's writer, then lets fstat on the open descriptor decide
 * whether it is a regular file, so the check and the later reads concern the same file even if the
 * path is replaced meanwhile. The object carries the descriptor, that status and an outcome; the
 * readers plan by the size in the status and change the outcome when a limit or a failed read
 * stops them. Reads made here use pread with explicit offsets, so no call depends on where another
 * left off.
 */
#include "platform/RegularFile.h"

#include "platform/AtomicFile.h"

#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

RegularFile RegularFile::open(const QString& path, Links links) {
    RegularFile file;
    // O_NONBLOCK: opening a FIFO without a writer would wait for one, for
    // good. O_NOCTTY: a terminal device must not become ours.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    if (links == Links::refuse) {
        flags |= O_NOFOLLOW;
    }
    const int fd = ::open(QFile::encodeName(path).constData(), flags);
    if (fd < 0) {
        file.error_ = errno;
        // A socket on disk cannot be opened (ENXIO); a refused link gives ELOOP.
        file.outcome_ = (errno == ENXIO || errno == ELOOP || errno == EISDIR) ? Outcome::notRegular
                                                                             : Outcome::cannotOpen;
        return file;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        // errno is saved before close, which may change it. The outcome keeps its default,
        // cannotOpen.
        file.error_ = errno;
        ::close(fd);
        return file;
    }
    // error_ stays 0 here, since no system call failed; the outcome alone gives the reason.
    if (!S_ISREG(info.st_mode) || info.st_size < 0) {
        ::close(fd);
        file.outcome_ = Outcome::notRegular;
        return file;
    }
    // Reads of a regular file wait for the disk as they should.
    const int status = ::fcntl(fd, F_GETFL);
    // The flags are read first so that only O_NONBLOCK is cleared and the others stay set.
    if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
        file.error_ = errno;
        ::close(fd);
        return file;
    }
    // Ownership passes to the object only here, which is why the failing returns after the open
    // close fd themselves.
    file.descriptor_ = fd;
    file.status_ = info;
    file.outcome_ = Outcome::opened;
    return file;
}

// The source is left with -1 so that its destructor closes nothing. Its outcome is not reset: a
// moved-from object can still say opened while isOpen() is false.
RegularFile::RegularFile(RegularFile&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)), outcome_(other.outcome_), error_(other.error_),
      status_(other.status_) {}

RegularFile& RegularFile::operator=(RegularFile&& other) noexcept {
    // Without this test, self-assignment would close the descriptor and then keep its number.
    if (this != &other) {
        if (descriptor_ >= 0) {
            ::close(descriptor_);
        }
        descriptor_ = std::exchange(other.descriptor_, -1);
        outcome_ = other.outcome_;
        error_ = other.error_;
        status_ = other.status_;
    }
    return *this;
}

RegularFile::~RegularFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
}

// The outcome stays as it was, but readAll, readHead and copyTo give nothing or false from now on.
int RegularFile::release() { return std::exchange(descriptor_, -1); }

std::unique_ptr<QFile> RegularFile::toDevice() {
    if (descriptor_ < 0) {
        return nullptr;
    }
    auto device = std::make_unique<QFile>();
    if (!device->open(descriptor_, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        return nullptr;
    }
    // Given up only once the QFile has taken it; if its open fails, the descriptor is still closed
    // here.
    descriptor_ = -1;
    return device;
}

std::int64_t RegularFile::readAt(std::int64_t offset, char* buffer, std::int64_t length) const {
    return readAt(descriptor_, offset, buffer, length);
}

std::int64_t RegularFile::readAt(int descriptor, std::int64_t offset, char* buffer, std::int64_t length) {
    std::int64_t done = 0;
    while (done < length) {
        // Both the buffer and the offset move on by done: of 100 bytes wanted at offset 50, a
        // first read of 30 leaves 70 to fetch at offset 80.
        const ssize_t count = ::pread(descriptor, buffer + done, static_cast<std::size_t>(length - done),
                                      static_cast<off_t>(offset + done));
        if (count == 0) {
            break;
        }
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Pieces already read are not reported. errno still holds the cause, which the callers
            // store next.
            return -1;
        }
        done += count;
    }
    return done;
}

// With a limit of 100 and a size of 10 at opening, 11 bytes are asked for. Getting 10 ends the
// read; getting 11 shows growth, and up to 90 more are fetched, so a total of 101 means too large.
std::optional<QByteArray> RegularFile::readAll(std::int64_t limit) {
    if (descriptor_ < 0) {
        return std::nullopt;
    }
    if (size() > limit) {
        outcome_ = Outcome::tooLarge;
        return std::nullopt;
    }
    // One byte past the limit tells a file that grew since it was opened.
    const std::int64_t wanted = std::min(size(), limit) + 1;
    QByteArray bytes(static_cast<qsizetype>(wanted), Qt::Uninitialized);
    std::int64_t count = readAt(0, bytes.data(), wanted);
    if (count < 0) {
        outcome_ = Outcome::readFailed;
        error_ = errno;
        return std::nullopt;
    }
    if (count > limit) {
        outcome_ = Outcome::tooLarge;
        return std::nullopt;
    }
    // A file that grew past its size at opening but not past the limit is
    // read on to its end or the limit.
    if (count == wanted) {
        // Resizing may move the buffer, so data() is taken again below; the bytes read so far are
        // kept.
        bytes.resize(static_cast<qsizetype>(limit + 1));
        const std::int64_t more = readAt(count, bytes.data() + count, limit + 1 - count);
        if (more < 0) {
            outcome_ = Outcome::readFailed;
            error_ = errno;
            return std::nullopt;
        }
        count += more;
        if (count > limit) {
            outcome_ = Outcome::tooLarge;
            return std::nullopt;
        }
    }
    bytes.truncate(static_cast<qsizetype>(count));
    return bytes;
}

// The buffer is allocated for the full count whatever the file's size, then cut to what was read.
// A count of 0 gives an empty array, not nothing.
std::optional<QByteArray> RegularFile::readHead(std::int64_t count) {
    if (descriptor_ < 0 || count < 0) {
        return std::nullopt;
    }
    QByteArray bytes(static_cast<qsizetype>(count), Qt::Uninitialized);
    const std::int64_t got = readAt(0, bytes.data(), count);
    if (got < 0) {
        outcome_ = Outcome::readFailed;
        error_ = errno;
        return std::nullopt;
    }
    bytes.truncate(static_cast<qsizetype>(got));
    return bytes;
}

template <typename Write> bool RegularFile::copyPieces(Write&& write) {
    if (descriptor_ < 0) {
        return false;
    }
    constexpr std::int64_t chunk = std::int64_t{1} << 20;
    // At most 1 MiB, less for a smaller file, and one byte for an empty one: 2.5 MiB goes out as
    // 1, 1 and 0.5.
    QByteArray buffer(static_cast<qsizetype>(std::min(chunk, std::max<std::int64_t>(size(), 1))),
                      Qt::Uninitialized);
    for (std::int64_t offset = 0; offset < size();) {
        const std::int64_t count =
            readAt(offset, buffer.data(), std::min<std::int64_t>(buffer.size(), size() - offset));
        if (count < 0) {
            outcome_ = Outcome::readFailed;
            error_ = errno;
            return false;
        }
        // The file now ends before its size at opening. Without this stop the offset would no
        // longer move and the loop would never end.
        if (count == 0) {
            break;
        }
        // A refused piece leaves the outcome unchanged; only a failed read is recorded there.
        if (!write(buffer.constData(), count)) {
            return false;
        }
        offset += count;
    }
    return true;
}

bool RegularFile::copyTo(QIODevice& out) {
    return copyPieces([&out](const char* bytes, std::int64_t count) { return out.write(bytes, count) == count; });
}

bool RegularFile::copyTo(AtomicFile& out) {
    return copyPieces([&out](const char* bytes, std::int64_t count) {
        return out.write(QByteArrayView(bytes, static_cast<qsizetype>(count)));
    });
}

std::optional<QByteArray> RegularFile::read(const QString& path, std::int64_t limit, Links links,
                                            Outcome* outcome) {
    RegularFile file = open(path, links);
    // Needs no check of the open: without a descriptor readAll returns nothing and keeps the
    // outcome that open set.
    std::optional<QByteArray> bytes = file.readAll(limit);
    if (outcome != nullptr) {
        *outcome = file.outcome();
    }
    return bytes;
}

QString RegularFile::reason() const { return describe(outcome_, error_); }

QString RegularFile::describe(Outcome outcome, int error) {
    switch (outcome) {
    case Outcome::opened:
        return QString();
    case Outcome::notRegular:
        return QStringLiteral("it is not a regular file");
    case Outcome::tooLarge:
        return QStringLiteral("it is larger than Kestova reads");
    case Outcome::readFailed:
        return QStringLiteral("it could not be read");
    // The one outcome whose wording depends on the error number, chosen below.
    case Outcome::cannotOpen:
        break;
    }
    if (error == ENOENT) {
        return QStringLiteral("it is no longer there");
    }
    if (error == EACCES || error == EPERM) {
        return QStringLiteral("Kestova is not allowed to read it");
    }
    return QStringLiteral("it could not be opened");
}
