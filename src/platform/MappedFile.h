#pragma once

#include <QString>

#include <cstddef>
#include <memory>
#include <span>

// A whole file mapped read-only into memory. Font files are read and hashed
// through one of these, so no copy of the file is ever made. The mapping is
// private to the process and ends with the object.
class MappedFile final {
public:
    // Maps the regular file at path; nothing when it cannot be opened, is not
    // a regular file or cannot be mapped. An empty file maps to no bytes.
    static std::shared_ptr<const MappedFile> open(const QString& path);

    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    std::span<const unsigned char> bytes() const { return {data_, size_}; }

    // Tells the kernel that the bytes will be read once, front to back.
    void adviseSequential() const;

private:
    struct Key {
        explicit Key() = default;
    };

public:
    MappedFile(Key, const unsigned char* data, std::size_t size) : data_(data), size_(size) {}

private:
    const unsigned char* data_ = nullptr;
    std::size_t size_ = 0;
};
