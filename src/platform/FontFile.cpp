#include "platform/FontFile.h"

#include "platform/RegularFile.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A regular file open for reading with what tells its bytes apart; a
// descriptor of -1 when there is none.
std::pair<int, FontFile::Identity> openRegular(const QString& path) {
    RegularFile file = RegularFile::open(path);
    if (!file.isOpen()) {
        return {-1, {}};
    }
    const struct stat& info = file.status();
    const FontFile::Identity identity{static_cast<unsigned long long>(info.st_dev),
                                      static_cast<unsigned long long>(info.st_ino),
                                      static_cast<long long>(info.st_size),
                                      static_cast<long long>(info.st_mtim.tv_sec) * 1000000000LL +
                                          info.st_mtim.tv_nsec};
    return {file.release(), identity};
}

// Files from this size on are read into memory of their own in large pages
// where the system offers them: one page fault for every 2 MB instead of 512
// small ones, which on a virtual machine cost more than reading the bytes.
constexpr std::int64_t largePagesFrom = std::int64_t{4} << 20;
constexpr std::size_t largePage = std::size_t{2} << 20;

// Memory for `size` bytes aligned to a large page; nothing when it cannot be had.
std::optional<FontFile::Mapping> largePageMemory(std::int64_t size) {
    const std::size_t length = (static_cast<std::size_t>(size) + largePage - 1) / largePage * largePage;
    void* reserved = ::mmap(nullptr, length + largePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (reserved == MAP_FAILED) {
        return std::nullopt;
    }
    const auto address = reinterpret_cast<std::uintptr_t>(reserved);
    const std::uintptr_t aligned = (address + largePage - 1) / largePage * largePage;
    if (aligned > address) {
        ::munmap(reserved, aligned - address);
    }
    if (const std::size_t tail = address + length + largePage - (aligned + length); tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return FontFile::Mapping{reinterpret_cast<void*>(aligned), length};
}

} // namespace

std::shared_ptr<const FontFile> FontFile::open(const QString& path) {
    const auto [fd, identity] = openRegular(path);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_shared<const FontFile>(Key{}, fd, identity);
}

std::shared_ptr<const FontFile> FontFile::load(const QString& path, std::int64_t wholeUpTo) {
    auto [fd, identity] = openRegular(path);
    if (fd < 0) {
        return nullptr;
    }
    if (identity.size > wholeUpTo) {
        return std::make_shared<const FontFile>(Key{}, fd, identity);
    }
    // The bytes are what one read gives, so a file that changes meanwhile is
    // seen at its length of the moment, as a reader of pieces would see it.
    if (identity.size >= largePagesFrom) {
        if (const std::optional<Mapping> memory = largePageMemory(identity.size)) {
            auto* start = static_cast<unsigned char*>(memory->start);
            const FontFile reader(Key{}, fd, identity);
            const std::int64_t count = reader.readInto(0, start, identity.size);
            if (count < 0) {
                ::munmap(memory->start, memory->length);
                return nullptr;
            }
            identity.size = count;
            // The bytes stay where they are; the file unmaps them when it goes.
            return std::make_shared<const FontFile>(
                Key{}, *memory,
                QByteArray::fromRawData(reinterpret_cast<const char*>(start), static_cast<qsizetype>(count)),
                identity);
        }
    }
    QByteArray bytes(static_cast<qsizetype>(identity.size), Qt::Uninitialized);
    const FontFile reader(Key{}, fd, identity);
    const std::int64_t count =
        reader.readInto(0, reinterpret_cast<unsigned char*>(bytes.data()), bytes.size());
    if (count < 0) {
        return nullptr;
    }
    bytes.truncate(static_cast<qsizetype>(count));
    identity.size = count;
    return std::make_shared<const FontFile>(Key{}, std::move(bytes), identity);
}

FontFile::~FontFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (mapping_.start != nullptr) {
        bytes_.reset();
        ::munmap(mapping_.start, mapping_.length);
    }
}

std::int64_t FontFile::readInto(std::int64_t offset, unsigned char* buffer,
                                std::int64_t length) const {
    if (offset < 0 || length < 0) {
        return -1;
    }
    if (bytes_) {
        const std::int64_t count = std::clamp<std::int64_t>(bytes_->size() - offset, 0, length);
        if (count > 0) {
            std::memcpy(buffer, bytes_->constData() + offset, static_cast<std::size_t>(count));
        }
        return count;
    }
    return RegularFile::readAt(descriptor_, offset, reinterpret_cast<char*>(buffer), length);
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

std::shared_ptr<FontFile::Loading> FontFile::Loading::start(const QString& path, std::int64_t wholeUpTo) {
    const auto [fd, identity] = openRegular(path);
    if (fd < 0) {
        return nullptr;
    }
    if (identity.size > wholeUpTo) {
        auto loading = std::make_shared<Loading>(Key{}, -1, identity, 0);
        loading->result_ = std::make_shared<const FontFile>(FontFile::Key{}, fd, identity);
        loading->finished_ = true;
        return loading;
    }
    const std::int64_t pieces = std::max<std::int64_t>(1, (identity.size + pieceSize - 1) / pieceSize);
    auto loading = std::make_shared<Loading>(Key{}, fd, identity, pieces);
    if (identity.size >= largePagesFrom) {
        if (const std::optional<Mapping> memory = largePageMemory(identity.size)) {
            loading->mapping_ = *memory;
            loading->start_ = static_cast<unsigned char*>(memory->start);
        }
    }
    if (loading->start_ == nullptr) {
        loading->bytes_ = QByteArray(static_cast<qsizetype>(identity.size), Qt::Uninitialized);
        loading->start_ = reinterpret_cast<unsigned char*>(loading->bytes_.data());
    }
    return loading;
}

FontFile::Loading::Loading(Key, int descriptor, Identity identity, std::int64_t pieces)
    : descriptor_(descriptor), identity_(identity), pieces_(pieces),
      counts_(static_cast<std::size_t>(pieces), 0), left_(pieces) {}

FontFile::Loading::~Loading() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (mapping_.start != nullptr) {
        ::munmap(mapping_.start, mapping_.length);
    }
}

std::shared_ptr<const FontFile> FontFile::Loading::join() {
    for (std::int64_t piece = next_++; piece < pieces_; piece = next_++) {
        const std::int64_t offset = piece * pieceSize;
        const std::int64_t length = std::min<std::int64_t>(pieceSize, identity_.size - offset);
        counts_[static_cast<std::size_t>(piece)] =
            RegularFile::readAt(descriptor_, offset, reinterpret_cast<char*>(start_ + offset), length);
        std::unique_lock guard(lock_);
        if (--left_ == 0) {
            // Every piece is in: this thread, which read the last, makes the file.
            guard.unlock();
            std::shared_ptr<const FontFile> made = assemble();
            guard.lock();
            result_ = std::move(made);
            finished_ = true;
            done_.notify_all();
        }
    }
    std::unique_lock guard(lock_);
    done_.wait(guard, [this] { return finished_; });
    return result_;
}

std::shared_ptr<const FontFile> FontFile::Loading::assemble() {
    // The bytes end where a piece came short: a file cut short meanwhile is
    // seen at its length of the moment, as one read would see it.
    std::int64_t size = 0;
    for (std::int64_t piece = 0; piece < pieces_; ++piece) {
        const std::int64_t count = counts_[static_cast<std::size_t>(piece)];
        if (count < 0) {
            return nullptr;
        }
        size += count;
        if (count < std::min<std::int64_t>(pieceSize, identity_.size - piece * pieceSize)) {
            break;
        }
    }
    Identity identity = identity_;
    identity.size = size;
    if (mapping_.start != nullptr) {
        const Mapping mapping = std::exchange(mapping_, Mapping{});
        return std::make_shared<const FontFile>(
            FontFile::Key{}, mapping,
            QByteArray::fromRawData(reinterpret_cast<const char*>(start_), static_cast<qsizetype>(size)), identity);
    }
    bytes_.truncate(static_cast<qsizetype>(size));
    return std::make_shared<const FontFile>(FontFile::Key{}, std::move(bytes_), identity);
}
