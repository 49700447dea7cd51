#pragma once

#include <QString>

#include <cstdint>

// Finding files that hold the same font twice.
namespace DuplicateFinder {

// One readable face of the library, as the index hands it to the duplicate
// scan.
struct Row {
    QString path;
    // The file's content hash.
    QString hash;
    QString postScriptName;
    // "" when the face belongs to no family.
    QString family;
    QString style;
    // Bytes.
    std::int64_t size = 0;
    // Seconds since 1970.
    double modified = 0;
    std::int64_t glyphCount = 0;

    bool operator==(const Row&) const = default;
};

} // namespace DuplicateFinder
