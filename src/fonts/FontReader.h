#pragma once

#include "fonts/FontRecords.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// Where a font file on disk becomes data: listing font folders, reading a
// file's faces, the file's content hash.
namespace FontReader {

// What a listing knows of one file.
struct DiskEntry {
    std::int64_t size = 0;
    double modified = 0;
    double added = 0;
    bool online = false;

    bool operator==(const DiskEntry&) const = default;
};

// Every font file under a folder, by path, and the folders that could not be read.
struct Listing {
    QHash<QString, DiskEntry> files;
    // Sorted ascending.
    QStringList unreadableFolders;
};

// The lowercased file extensions that count as font files.
const QSet<QString>& fontExtensions();

// Lowercase hexadecimal SHA-256 of the file's bytes, read from a memory map;
// empty when the file cannot be read.
QString fileHash(const QString& path);

// A SHA-256 digest as 64 lowercase hexadecimal digits.
QString hexDigest(const std::array<std::uint8_t, 32>& digest);

} // namespace FontReader
