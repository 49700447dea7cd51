#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

#include <sys/stat.h>

class AtomicFile;
class QFile;
class QIODevice;

// A file from outside (a font in a watched folder, an item chosen for import,
// a linked library's file, a data file the user may replace) opened for
// reading. Whatever the path names by the time it is opened, opening never
// waits: a FIFO without a writer, a device or a socket is refused before a
// byte is read, and so is a link where the caller wants none followed. Every
// reader of such paths opens them here and reads no more than its own limit.
class RegularFile final {
public:
    // Whether a link at the path's last component is followed.
    enum class Links { follow, refuse };

    enum class Outcome {
        opened,
        // Missing, not permitted, or otherwise not openable.
        cannotOpen,
        // A folder, FIFO, device, socket, or a link where none is followed.
        notRegular,
        // Larger than the reader's limit.
        tooLarge,
        // The system failed a read.
        readFailed,
    };

    // The path opened for reading, or why it could not be.
    static RegularFile open(const QString& path, Links links = Links::follow);

    RegularFile(RegularFile&& other) noexcept;
    RegularFile& operator=(RegularFile&& other) noexcept;
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;
    ~RegularFile();

    bool isOpen() const { return descriptor_ >= 0; }
    Outcome outcome() const { return outcome_; }
    // What went wrong, as the end of a sentence ("it is not a regular file").
    QString reason() const;
    // The system's error number when opening failed; 0 otherwise.
    int error() const { return error_; }

    // The file's status as it was opened.
    const struct stat& status() const { return status_; }
    std::int64_t size() const { return static_cast<std::int64_t>(status_.st_size); }

    // The whole file when it holds no more than `limit` bytes; nothing when
    // it holds more or a read fails (outcome() tells which). Reads from the
    // start whatever was read before.
    std::optional<QByteArray> readAll(std::int64_t limit);
    // Up to `count` bytes from the start.
    std::optional<QByteArray> readHead(std::int64_t count);

    // Writes the file's bytes, as many as it held when it was opened, to
    // `out`; false when a read or a write fails.
    bool copyTo(QIODevice& out);
    bool copyTo(AtomicFile& out);

    // The descriptor, still owned here.
    int descriptor() const { return descriptor_; }
    // The descriptor, owned by the caller from now on.
    int release();
    // The open file as a QFile that owns the descriptor from now on; nothing
    // when it is not open.
    std::unique_ptr<QFile> toDevice();

    // The bytes of the regular file at `path` when there are no more than
    // `limit` of them; nothing otherwise, with why in `outcome` when given.
    static std::optional<QByteArray> read(const QString& path, std::int64_t limit, Links links = Links::follow,
                                          Outcome* outcome = nullptr);

    // A sentence fragment for an outcome ("it is not a regular file").
    static QString describe(Outcome outcome, int error = 0);

    // Reads up to `length` bytes at `offset` of an open descriptor, going on
    // after short reads and interruptions; the count read (less at the end of
    // the file), or -1 when the system fails a read.
    static std::int64_t readAt(int descriptor, std::int64_t offset, char* buffer, std::int64_t length);

private:
    RegularFile() = default;

    std::int64_t readAt(std::int64_t offset, char* buffer, std::int64_t length) const;
    // Hands the file's bytes to `write` a piece at a time; false when a read
    // fails or `write` refuses a piece.
    template <typename Write> bool copyPieces(Write&& write);

    int descriptor_ = -1;
    Outcome outcome_ = Outcome::cannotOpen;
    int error_ = 0;
    struct stat status_ {};
};
