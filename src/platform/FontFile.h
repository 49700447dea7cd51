#pragma once

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// An open font file, read in pieces at given offsets. The font engine, the
// table readers and the hash all read through one of these; nothing maps the
// file. Reads at offsets share no file position, so one file may be read from
// several threads. A file read whole (see load) answers every read from its
// bytes in memory.
class FontFile final {
public:
    // What tells these bytes apart from the file's bytes at another time:
    // device, inode, size and modification time in nanoseconds.
    struct Identity {
        unsigned long long device = 0;
        unsigned long long inode = 0;
        long long size = 0;
        long long modifiedNanoseconds = 0;

        bool operator==(const Identity&) const = default;
    };

    // The regular file at path; nothing when it cannot be opened for reading
    // or is not a regular file.
    static std::shared_ptr<const FontFile> open(const QString& path);
    // The same, with the file's bytes read into memory in one go when it is
    // no larger than `wholeUpTo` bytes: a reader that goes through every
    // byte anyway (the index reads every face and hashes the file) then reads
    // it once, in one large read, instead of in many small ones. A larger
    // file is opened as open() does.
    static std::shared_ptr<const FontFile> load(const QString& path, std::int64_t wholeUpTo);

    // One pass over many files, each read whole once (a first index of a
    // library): see Sweep.
    class Sweep;
    // As load(path, wholeUpTo), the bytes read into memory of `sweep`.
    static std::shared_ptr<const FontFile> load(const QString& path, std::int64_t wholeUpTo, Sweep& sweep);

    // A file read into memory whole, as load() reads it, by every thread
    // that wants it at once: each thread that joins reads pieces of the
    // file until none are left, so a large file shared by the work of
    // several threads is read (and its fresh memory touched) in parallel
    // instead of by one thread while the others wait.
    class Loading;

private:
    struct Key {
        explicit Key() = default;
    };

public:
    FontFile(Key, int descriptor, Identity identity)
        : descriptor_(descriptor), identity_(identity) {}
    FontFile(Key, QByteArray bytes, Identity identity) : bytes_(std::move(bytes)), identity_(identity) {}
    // Bytes in memory of its own, released with the file.
    struct Mapping {
        void* start = nullptr;
        std::size_t length = 0;
    };
    FontFile(Key, Mapping mapping, QByteArray bytes, Identity identity)
        : bytes_(std::move(bytes)), mapping_(mapping), identity_(identity) {}
    // Bytes in a block of a sweep's, given back to it with the file while
    // the sweep lasts, else to the system: a file kept longer never keeps
    // the sweep's other blocks.
    FontFile(Key, Mapping mapping, const std::shared_ptr<Sweep>& sweep, QByteArray bytes, Identity identity)
        : bytes_(std::move(bytes)), mapping_(mapping), sweep_(sweep), identity_(identity) {}
    ~FontFile();
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    // The size when the file was opened.
    std::int64_t size() const { return identity_.size; }
    const Identity& identity() const { return identity_; }

    // Up to `length` bytes from `offset`, fewer at the end of the file;
    // nothing when the read fails.
    std::optional<QByteArray> read(std::int64_t offset, std::int64_t length) const;
    // Reads into a buffer; the count read, or -1 on an error.
    std::int64_t readInto(std::int64_t offset, unsigned char* buffer, std::int64_t length) const;

    // The whole file when load read it into memory; nothing otherwise.
    const std::optional<QByteArray>& bytes() const { return bytes_; }

private:
    int descriptor_ = -1;
    std::optional<QByteArray> bytes_;
    Mapping mapping_;
    std::weak_ptr<Sweep> sweep_;
    Identity identity_;
};

// Memory and reading for one pass over many files, each read whole once.
// On a virtual machine a page fault costs more than reading the page, and
// copying a file through the page cache costs more processor time than the
// disk takes to read it. So blocks of memory are handed from one file to the
// next instead of going back to the system, and files are read past the page
// cache where the file system allows it, straight from the disk into the
// block. A file is then read from the disk again when it is next opened, so
// this is for passes whose files are not wanted again soon. A file whose
// pages are in the cache already, or still to be written out, is read
// through the cache where the kernel tells (Linux 6.5 on).
class FontFile::Sweep final : public std::enable_shared_from_this<Sweep> {
    struct Key {
        explicit Key() = default;
    };

public:
    // Keeps blocks let go for the next file up to `keepUpTo` bytes in all;
    // a block past that goes back to the system.
    static std::shared_ptr<Sweep> make(std::size_t keepUpTo = std::size_t{64} << 20);

    // A block of at least `size` bytes: the smallest kept one that is large
    // enough, else fresh memory; nothing when none can be had.
    std::optional<Mapping> take(std::int64_t size);
    // Takes a block back for the next file.
    void give(Mapping block);
    // The bytes of the blocks kept now, not those in use.
    std::size_t keptBytes() const;

    Sweep(Key, std::size_t keepUpTo) : limit_(keepUpTo) {}
    ~Sweep();
    Sweep(const Sweep&) = delete;
    Sweep& operator=(const Sweep&) = delete;

private:
    mutable std::mutex lock_;
    std::multimap<std::size_t, void*> kept_;
    std::size_t keptBytes_ = 0;
    std::size_t limit_ = 0;
};

class FontFile::Loading final {
    struct Key {
        explicit Key() = default;
    };

public:
    // Opens the file for a whole read when it is no larger than `wholeUpTo`
    // bytes; a larger one is opened as open() does. Nothing when the file
    // cannot be opened for reading or is not a regular file.
    static std::shared_ptr<Loading> start(const QString& path, std::int64_t wholeUpTo);
    // The same, the bytes read into memory of `sweep` and past the page
    // cache where the file system allows it.
    static std::shared_ptr<Loading> start(const QString& path, std::int64_t wholeUpTo, Sweep& sweep);

    // Reads pieces until none are left, then waits for the pieces other
    // threads took: the file, the same for every thread that joins, as
    // load() would give it; nothing when a read failed.
    std::shared_ptr<const FontFile> join();

    Loading(Key, int descriptor, Identity identity, std::int64_t pieces);
    ~Loading();
    Loading(const Loading&) = delete;
    Loading& operator=(const Loading&) = delete;

    // The size of the pieces, one large page each.
    static constexpr std::int64_t pieceSize = std::int64_t{2} << 20;

private:
    // Either start: into memory of the sweep when there is one.
    static std::shared_ptr<Loading> begin(const QString& path, std::int64_t wholeUpTo, Sweep* sweep);
    // The file made of the pieces read; on the thread that read the last one.
    std::shared_ptr<const FontFile> assemble();

    int descriptor_ = -1;
    Identity identity_;
    Mapping mapping_;
    std::shared_ptr<Sweep> sweep_;
    // Pieces are read past the page cache.
    std::atomic<bool> pastCache_{false};
    QByteArray bytes_;
    unsigned char* start_ = nullptr;
    std::int64_t pieces_ = 0;
    std::vector<std::int64_t> counts_;
    std::atomic<std::int64_t> next_{0};
    std::mutex lock_;
    std::condition_variable done_;
    std::int64_t left_ = 0;
    bool finished_ = false;
    std::shared_ptr<const FontFile> result_;
};
