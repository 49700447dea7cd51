#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

// Reading and rewriting the table directory and the name table of an sfnt
// font (TrueType or OpenType outlines in a single-font file). Every read is
// bounded by the buffer: the bytes come from outside.
namespace Sfnt {

// One table record of the directory.
struct Entry {
    // The four tag bytes as UTF-8 (invalid bytes become U+FFFD).
    QString tag;
    // From the start of the file; may point outside it.
    std::int64_t offset = 0;
    std::int64_t length = 0;

    bool operator==(const Entry&) const = default;
};

// One record of the name table, with its string as stored.
struct NameRecord {
    int platform = 0;
    int encoding = 0;
    int language = 0;
    int id = 0;
    QByteArray bytes;

    bool operator==(const NameRecord&) const = default;
};

// The big-endian 16-bit value at offset; 0 when it does not lie inside the buffer.
int uint16(QByteArrayView font, std::int64_t offset);

// The directory of a TrueType, OpenType or 'true' font; empty for anything
// else (collections, web fonts, resource files) and for a directory that
// does not fit in the buffer.
std::vector<Entry> tableDirectory(QByteArrayView font);

// The records of the name table at offset with length, in stored order;
// records whose string lies outside the buffer are left out.
std::vector<NameRecord> nameRecords(QByteArrayView font, std::int64_t offset, std::int64_t length);
// The same for a part of a font read from its file: `window` holds the
// font's bytes from `windowOffset` on, and the whole font is `fontSize` long.
std::vector<NameRecord> nameRecords(QByteArrayView window, std::int64_t windowOffset,
                                    std::int64_t fontSize, std::int64_t offset,
                                    std::int64_t length);
// Where the last string of the name table at offset ends (from the start of
// the font), as far as `window` (bytes from `windowOffset` on) shows it.
std::int64_t nameStringsEnd(QByteArrayView window, std::int64_t windowOffset, std::int64_t offset,
                            std::int64_t length);

// A record's text: Mac OS Roman on the Macintosh platform, UTF-16 big-endian
// on every other; empty when the bytes do not decode.
QString nameText(const NameRecord& record);

// The text of the first record with the name ID whose text has a letter,
// mark or digit.
std::optional<QString> usableName(int id, const std::vector<NameRecord>& records);

// The OpenType checksum: the sum of big-endian 32-bit words, the last one
// padded with zero bytes.
std::uint32_t checksum(QByteArrayView bytes);

// The font with a name table rebuilt from the base name of its file and its
// usable names; nothing when it cannot be rebuilt (no name table, a table
// outside the file, or names too long for the format).
std::optional<QByteArray> replacingNames(QByteArrayView font, const QString& baseName);

// Appends the low 16 bits of value, high byte first.
void appendUInt16(std::uint32_t value, QByteArray& buffer);

} // namespace Sfnt
