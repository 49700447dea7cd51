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
#include <sys/syscall.h>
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

// Memory for `size` bytes in small pages, whole pieces of 64 KB so that a
// block is of use for files of about the same size; nothing when it cannot
// be had.
std::optional<FontFile::Mapping> smallPageMemory(std::int64_t size) {
    constexpr std::size_t grain = std::size_t{64} << 10;
    const std::size_t length =
        (static_cast<std::size_t>(std::max<std::int64_t>(size, 1)) + grain - 1) / grain * grain;
    void* start = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (start == MAP_FAILED) {
        return std::nullopt;
    }
    return FontFile::Mapping{start, length};
}

// Reads past the page cache go in whole blocks of the disk, into memory and
// at offsets aligned to them; no disk has larger blocks than this.
constexpr std::int64_t diskBlock = 4096;

std::int64_t roundedToBlocks(std::int64_t size) { return (size + diskBlock - 1) / diskBlock * diskBlock; }

// Whether the first `size` bytes of the file are in the page cache already,
// or some of them are still to be written out, so that a read past the
// cache would cost more than one through it: a file read a moment ago or
// just written. Asked of the kernel where it can tell (Linux 6.5 on);
// false where it cannot.
bool betterThroughCache(int fd, std::int64_t size) {
#ifndef SYS_cachestat
    constexpr long cachestatCall = 451; // the same number on every architecture
#else
    constexpr long cachestatCall = SYS_cachestat;
#endif
    struct Range {
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    struct Pages {
        std::uint64_t cached = 0;
        std::uint64_t dirty = 0;
        std::uint64_t writeback = 0;
        std::uint64_t evicted = 0;
        std::uint64_t recentlyEvicted = 0;
    };
    if (size <= 0) {
        return true;
    }
    Range range{0, static_cast<std::uint64_t>(size)};
    Pages pages;
    if (::syscall(cachestatCall, fd, &range, &pages, 0) != 0) {
        return false;
    }
    const auto pageSize = static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
    return pages.dirty > 0 || pages.writeback > 0 ||
           pages.cached >= (static_cast<std::uint64_t>(size) + pageSize - 1) / pageSize;
}

// Asks for reads past the page cache on the descriptor, unless the file's
// first `size` bytes are better read through it; false when they are read
// through it.
bool readPastCache(int fd, std::int64_t size) {
    if (betterThroughCache(fd, size)) {
        return false;
    }
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status | O_DIRECT) == 0;
}

// Reads through the page cache again.
bool readThroughCache(int fd) {
    const int status = ::fcntl(fd, F_GETFL);
    return status >= 0 && ::fcntl(fd, F_SETFL, status & ~O_DIRECT) == 0;
}

// Reads `size` bytes from `offset` (a whole number of disk blocks) into
// `start` (room for `size` rounded up to a disk block), past the page cache
// while `direct` holds, which is cleared when the file system turns such a
// read down. The count read, fewer at the end of a file cut short meanwhile,
// never more than `size`; -1 on an error.
std::int64_t readPiece(int fd, unsigned char* start, std::int64_t offset, std::int64_t size,
                       std::atomic<bool>& direct) {
    const std::int64_t room = roundedToBlocks(size);
    std::int64_t done = 0;
    while (done < size) {
        const bool past = direct.load();
        const std::int64_t wanted = past ? room - done : size - done;
        const ssize_t count =
            ::pread(fd, start + done, static_cast<std::size_t>(wanted), static_cast<off_t>(offset + done));
        if (count < 0) {
            if (errno == EINTR) {
                continue;
            }
            // A file system that takes the flag but not the read reads
            // through the cache.
            if (past && errno == EINVAL && readThroughCache(fd)) {
                direct = false;
                continue;
            }
            return -1;
        }
        if (count == 0) {
            break;
        }
        done += count;
        // Only the last read of a file ends off a block: what follows it
        // (a file that grew meanwhile) is read through the cache.
        if (past && done % diskBlock != 0 && done < size) {
            if (!readThroughCache(fd)) {
                return -1;
            }
            direct = false;
        }
    }
    return std::min(done, size);
}

} // namespace

std::shared_ptr<FontFile::Sweep> FontFile::Sweep::make(std::size_t keepUpTo) {
    return std::make_shared<Sweep>(Key{}, keepUpTo);
}

std::optional<FontFile::Mapping> FontFile::Sweep::take(std::int64_t size) {
    const auto wanted = static_cast<std::size_t>(std::max<std::int64_t>(size, 1));
    {
        const std::lock_guard guard(lock_);
        if (const auto kept = kept_.lower_bound(wanted); kept != kept_.end()) {
            const Mapping block{kept->second, kept->first};
            keptBytes_ -= kept->first;
            kept_.erase(kept);
            return block;
        }
    }
    return size >= largePagesFrom ? largePageMemory(size) : smallPageMemory(size);
}

void FontFile::Sweep::give(Mapping block) {
    if (block.start == nullptr) {
        return;
    }
    {
        const std::lock_guard guard(lock_);
        if (keptBytes_ + block.length <= limit_) {
            kept_.emplace(block.length, block.start);
            keptBytes_ += block.length;
            return;
        }
    }
    ::munmap(block.start, block.length);
}

std::size_t FontFile::Sweep::keptBytes() const {
    const std::lock_guard guard(lock_);
    return keptBytes_;
}

FontFile::Sweep::~Sweep() {
    for (const auto& [length, start] : kept_) {
        ::munmap(start, length);
    }
}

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

std::shared_ptr<const FontFile> FontFile::load(const QString& path, std::int64_t wholeUpTo, Sweep& sweep) {
    auto [fd, identity] = openRegular(path);
    if (fd < 0) {
        return nullptr;
    }
    if (identity.size > wholeUpTo) {
        return std::make_shared<const FontFile>(Key{}, fd, identity);
    }
    const FontFile reader(Key{}, fd, identity);
    const std::optional<Mapping> block = sweep.take(roundedToBlocks(identity.size));
    if (!block) {
        return nullptr;
    }
    auto* start = static_cast<unsigned char*>(block->start);
    // As load() reads it: the file at its length of the moment, up to the
    // size it had when it was opened.
    std::atomic<bool> direct = readPastCache(fd, identity.size);
    const std::int64_t count = readPiece(fd, start, 0, identity.size, direct);
    if (count < 0) {
        sweep.give(*block);
        return nullptr;
    }
    identity.size = count;
    return std::make_shared<const FontFile>(
        Key{}, *block, sweep.shared_from_this(),
        QByteArray::fromRawData(reinterpret_cast<const char*>(start), static_cast<qsizetype>(count)), identity);
}

FontFile::~FontFile() {
    if (descriptor_ >= 0) {
        ::close(descriptor_);
    }
    if (mapping_.start != nullptr) {
        bytes_.reset();
        if (const std::shared_ptr<Sweep> sweep = sweep_.lock()) {
            sweep->give(mapping_);
        } else {
            ::munmap(mapping_.start, mapping_.length);
        }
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

std::shared_ptr<FontFile::Loading> FontFile::Loading::start(const QString& path, std::int64_t wholeUpTo,
                                                            Sweep& sweep) {
    return begin(path, wholeUpTo, &sweep);
}

std::shared_ptr<FontFile::Loading> FontFile::Loading::start(const QString& path, std::int64_t wholeUpTo) {
    return begin(path, wholeUpTo, nullptr);
}

std::shared_ptr<FontFile::Loading> FontFile::Loading::begin(const QString& path, std::int64_t wholeUpTo,
                                                            Sweep* sweep) {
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
    if (sweep != nullptr) {
        const std::optional<Mapping> block = sweep->take(roundedToBlocks(identity.size));
        if (!block) {
            return nullptr;
        }
        loading->mapping_ = *block;
        loading->sweep_ = sweep->shared_from_this();
        loading->start_ = static_cast<unsigned char*>(block->start);
        loading->pastCache_ = readPastCache(fd, identity.size);
        return loading;
    }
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
        if (sweep_) {
            sweep_->give(mapping_);
        } else {
            ::munmap(mapping_.start, mapping_.length);
        }
    }
}

std::shared_ptr<const FontFile> FontFile::Loading::join() {
    for (std::int64_t piece = next_++; piece < pieces_; piece = next_++) {
        const std::int64_t offset = piece * pieceSize;
        const std::int64_t length = std::min<std::int64_t>(pieceSize, identity_.size - offset);
        counts_[static_cast<std::size_t>(piece)] =
            sweep_ ? readPiece(descriptor_, start_ + offset, offset, length, pastCache_)
                   : RegularFile::readAt(descriptor_, offset, reinterpret_cast<char*>(start_ + offset), length);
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
        const QByteArray bytes =
            QByteArray::fromRawData(reinterpret_cast<const char*>(start_), static_cast<qsizetype>(size));
        if (sweep_) {
            return std::make_shared<const FontFile>(FontFile::Key{}, mapping, sweep_, bytes, identity);
        }
        return std::make_shared<const FontFile>(FontFile::Key{}, mapping, bytes, identity);
    }
    bytes_.truncate(static_cast<qsizetype>(size));
    return std::make_shared<const FontFile>(FontFile::Key{}, std::move(bytes_), identity);
}
