#pragma once

#include "platform/FontFace.h"
#include "platform/FontFile.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

// Where the tables of one font of a font file lie, read from its table
// directory as the font engine reads it. The directory comes from outside:
// every count, offset and length in it is checked against the file.
namespace TablePlaces {

// A table's place in its file.
struct Place {
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const Place&) const = default;
};

// Up to `length` bytes of the file from `offset`, fewer at its end; nothing
// when the read fails.
using ReadAt = std::function<std::optional<QByteArray>(std::int64_t offset, std::int64_t length)>;

// The tables of the font at `freetypeIndex` (a collection's font by its low
// 16 bits) of a file of `size` bytes, read through `read`, by tag, placed as
// the font engine places them: entries that begin past the end are left
// out, the metrics tables (hmtx, vmtx) clipped to the file and other tables
// that run past it left out; of two entries with one tag the first that is
// not empty counts. Only the directory is read, and no more of it than the
// file holds, whatever count of tables it states. Empty for a file that is
// not a plain sfnt or a collection of them.
std::map<FontFace::Tag, Place> of(const ReadAt& read, std::int64_t size, long freetypeIndex);
// The same for a font file, held whole or read in pieces.
std::map<FontFace::Tag, Place> of(const FontFile& file, long freetypeIndex);

} // namespace TablePlaces
