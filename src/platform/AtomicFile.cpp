#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray encodedPath(const QString& path) {
    return QFile::encodeName(path);
}

QString folderOf(const QString& path) {
    return QFileInfo(path).absolutePath();
}

// A name in the target's folder that no one else uses, hidden so that a
// program listing the folder passes over it.
QByteArray freshName(const QString& target) {
    const QFileInfo info(target);
    const QString suffix = QString::number(QRandomGenerator::global()->generate64() & 0xffffffffffULL, 36);
    return encodedPath(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QLatin1Char('.') + suffix);
}

// The unnamed file of a descriptor, as a path linkat() follows to it.
QByteArray descriptorPath(int descriptor) {
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(descriptor);
}

// The folder's entry for a new name is synced too, so a power cut after a
// save brings back the new file, not the old one. Some file systems take no
// sync of a folder; the file itself is on disk already.
void syncFolder(const QString& folder) {
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Links followed before a path is taken for a loop.
constexpr int linkDepthMax = 40;

} // namespace

AtomicFile::AtomicFile(QString path, Mode mode, Sync sync)
    : path_(std::move(path)), mode_(mode), sync_(sync), final_(path_) {}

AtomicFile::~AtomicFile() {
    discard();
}

std::optional<QString> AtomicFile::save(const QString& path, QByteArrayView bytes, Mode mode) {
    AtomicFile file(path, mode);
    if (!file.open() || !file.write(bytes) || !file.commit()) {
        return file.errorString();
    }
    return std::nullopt;
}

std::optional<QString> AtomicFile::syncFileSystem(const QString& folder) {
    const int fd = ::open(encodedPath(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return QString::fromLocal8Bit(std::strerror(errno));
    }
    // One sync of the whole file system costs what its dirty bytes cost;
    // a sync per file costs a disk round trip each.
    const int result = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (result != 0) {
        return QString::fromLocal8Bit(std::strerror(error));
    }
    return std::nullopt;
}

bool AtomicFile::fail(int error) {
    return failWith(QString::fromLocal8Bit(std::strerror(error)));
}

bool AtomicFile::failWith(const QString& reason) {
    if (error_.isEmpty()) {
        error_ = reason;
    }
    failed_ = true;
    discard();
    return false;
}

bool AtomicFile::open() {
    discard();
    error_.clear();
    failed_ = false;
    keptMode_.reset();
    final_ = path_;
    if (!resolveTarget() || !checkTarget()) {
        return false;
    }
    // An unnamed file needs /proc to be given its name at the end.
    if (::access("/proc/self/fd", F_OK) == 0) {
        if (!openUnnamed()) {
            return false;
        }
    }
    if (descriptor_ < 0 && !openNamed()) {
        return false;
    }
    if (keptMode_) {
        // As the file it replaces was; a failure leaves the usual mode.
        ::fchmod(descriptor_, static_cast<mode_t>(*keptMode_));
    }
    return true;
}

// The file a link at the path names, through every link on the way, when
// links are followed; a dangling link names the file to be made.
bool AtomicFile::resolveTarget() {
    if (mode_ != Mode::replace) {
        return true;
    }
    QString current = QFileInfo(path_).absoluteFilePath();
    for (int depth = 0; depth < linkDepthMax; ++depth) {
        struct stat info {};
        if (::lstat(encodedPath(current).constData(), &info) != 0) {
            if (errno == ENOENT) {
                final_ = current;
                return true;
            }
            return fail(errno);
        }
        if (!S_ISLNK(info.st_mode)) {
            final_ = current;
            return true;
        }
        QByteArray target(4096, Qt::Uninitialized);
        const ssize_t length = ::readlink(encodedPath(current).constData(), target.data(), target.size());
        if (length < 0 || length >= target.size()) {
            return fail(length < 0 ? errno : ENAMETOOLONG);
        }
        target.truncate(length);
        const QString next = QFile::decodeName(target);
        current = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : folderOf(current) + QLatin1Char('/') + next);
    }
    return fail(ELOOP);
}

// What stands at the path now: nothing, or a file that may be replaced.
bool AtomicFile::checkTarget() {
    struct stat info {};
    if (::lstat(encodedPath(final_).constData(), &info) != 0) {
        return errno == ENOENT ? true : fail(errno);
    }
    if (mode_ == Mode::create) {
        return fail(EEXIST);
    }
    if (S_ISLNK(info.st_mode)) {
        // Only here when the link itself is replaced.
        return true;
    }
    if (S_ISDIR(info.st_mode)) {
        return fail(EISDIR);
    }
    if (!S_ISREG(info.st_mode)) {
        return failWith(QStringLiteral("Not a regular file"));
    }
    // A file its owner made read-only is not replaced behind their back.
    if (::access(encodedPath(final_).constData(), W_OK) != 0) {
        return fail(errno);
    }
    keptMode_ = static_cast<unsigned>(info.st_mode & 07777);
    return true;
}

bool AtomicFile::openUnnamed() {
    const int fd = ::open(encodedPath(folderOf(final_)).constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        descriptor_ = fd;
        return true;
    }
    // A file system without unnamed files takes a named one.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        return true;
    }
    return fail(errno);
}

bool AtomicFile::openNamed() {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray name = freshName(final_);
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            descriptor_ = fd;
            temporary_ = name;
            return true;
        }
        if (errno != EEXIST) {
            return fail(errno);
        }
    }
    return fail(EEXIST);
}

bool AtomicFile::write(QByteArrayView bytes) {
    if (descriptor_ < 0) {
        return failed_ ? false : failWith(QStringLiteral("The file is not open"));
    }
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t count = ::write(descriptor_, data, static_cast<size_t>(left));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            return fail(errno);
        }
        data += count;
        left -= count;
    }
    return true;
}

bool AtomicFile::commit() {
    if (descriptor_ < 0) {
        return failed_ ? false : failWith(QStringLiteral("The file is not open"));
    }
    // On disk before it has the name: a power cut after the save must not
    // find an empty file under it.
    if (sync_ == Sync::eachFile && ::fsync(descriptor_) != 0) {
        return fail(errno);
    }
    const QByteArray target = encodedPath(final_);
    if (temporary_.isEmpty()) {
        const QByteArray unnamed = descriptorPath(descriptor_);
        if (mode_ == Mode::create) {
            // linkat never replaces: a name taken meanwhile fails here.
            if (::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, target.constData(), AT_SYMLINK_FOLLOW) != 0) {
                return fail(errno);
            }
        } else {
            QByteArray name;
            for (int attempt = 0; attempt < 100 && name.isEmpty(); ++attempt) {
                const QByteArray candidate = freshName(final_);
                if (::linkat(AT_FDCWD, unnamed.constData(), AT_FDCWD, candidate.constData(), AT_SYMLINK_FOLLOW) == 0) {
                    name = candidate;
                } else if (errno != EEXIST) {
                    return fail(errno);
                }
            }
            if (name.isEmpty()) {
                return fail(EEXIST);
            }
            temporary_ = name;
            if (!placeNamed(name)) {
                return false;
            }
        }
    } else if (!placeNamed(temporary_)) {
        return false;
    }
    ::close(std::exchange(descriptor_, -1));
    temporary_.clear();
    if (sync_ == Sync::eachFile) {
        syncFolder(folderOf(final_));
    }
    return true;
}

// Gives the named file the target's name; on failure the named file goes.
bool AtomicFile::placeNamed(const QByteArray& name) {
    const QByteArray target = encodedPath(final_);
    if (mode_ == Mode::create) {
        if (::link(name.constData(), target.constData()) != 0) {
            return fail(errno);
        }
        ::unlink(name.constData());
        return true;
    }
    if (::rename(name.constData(), target.constData()) != 0) {
        return fail(errno);
    }
    return true;
}

void AtomicFile::discard() {
    if (descriptor_ >= 0) {
        ::close(std::exchange(descriptor_, -1));
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}
