#pragma once

#include <QByteArray>

#include <cstdint>

// The 64-bit FNV-1a hash of some bytes: the catalog's row ids and the
// suggestions' daily variation are made with it, so they must not change.
inline std::uint64_t fnv1a(const QByteArray& bytes) {
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char byte : bytes) {
        hash ^= std::uint64_t(static_cast<unsigned char>(byte));
        hash *= 1099511628211ULL;
    }
    return hash;
}
