/*
 * Walks an sfnt table directory and turns it into a map from tag to byte range. All reads go
 * through one bounds-checking lambda, in steps that build on each other: file head, collection
 * entry if there is one, directory head, then the records. A step that fails returns the map still
 * empty, while a single bad record is merely skipped.
 */
#include "render/TablePlaces.h"

namespace TablePlaces {
namespace {

std::uint32_t bigEndian32(const QByteArray& bytes, qsizetype at) {
    // Read as unsigned, so that a byte of 0x80 or more is not sign-extended. The caller must have
    // four bytes from `at`.
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.constData() + at);
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

} // namespace

std::map<FontFace::Tag, Place> of(const ReadAt& read, std::int64_t size, long freetypeIndex) {
    std::map<FontFace::Tag, Place> found;
    // A field of the directory, whole and inside the file, or nothing.
    const auto field = [&](std::int64_t offset, std::int64_t length) -> std::optional<QByteArray> {
        // Comparing with size - offset rather than adding offset and length cannot overflow, as
        // offset is known by then to lie in 0..size.
        if (offset < 0 || length < 0 || offset > size || length > size - offset) {
            return std::nullopt;
        }
        std::optional<QByteArray> bytes = read(offset, length);
        if (!bytes || bytes->size() != length) {
            return std::nullopt;
        }
        return bytes;
    };
    const std::optional<QByteArray> head = field(0, 12);
    if (!head) {
        return found;
    }
    std::int64_t directory = 0;
    if (head->startsWith("ttcf")) {
        const auto index = static_cast<std::uint32_t>(freetypeIndex & 0xFFFF);
        if (index >= bigEndian32(*head, 8)) {
            return found;
        }
        const std::optional<QByteArray> offset = field(12 + std::int64_t(index) * 4, 4);
        if (!offset) {
            return found;
        }
        directory = bigEndian32(*offset, 0);
    }
    const std::optional<QByteArray> counts = field(directory, 12);
    if (!counts) {
        return found;
    }
    const std::uint32_t version = bigEndian32(*counts, 0);
    if (version != 0x00010000 && version != 0x4F54544F && version != 0x74727565) {
        return found;
    }
    // As many records as the file holds after the directory's head.
    const std::int64_t stated = std::int64_t(bigEndian32(*counts, 4) >> 16);
    // The directory's head was read, so the difference is not negative. A 300-byte file with its
    // directory at 0 has room for 288 / 16 = 18 records, even if it states 500.
    const std::int64_t tables = std::min(stated, (size - directory - 12) / 16);
    const std::optional<QByteArray> records = field(directory + 12, tables * 16);
    if (!records) {
        return found;
    }
    for (std::int64_t i = 0; i < tables; ++i) {
        const auto record = qsizetype(i * 16);
        const FontFace::Tag tag = bigEndian32(*records, record);
        const std::int64_t offset = bigEndian32(*records, record + 8);
        std::int64_t length = bigEndian32(*records, record + 12);
        if (offset > size) {
            continue;
        }
        if (length > size - offset) {
            if (tag != FontFace::makeTag("hmtx") && tag != FontFace::makeTag("vmtx")) {
                continue;
            }
            // Rounded down to a multiple of four: offset 900 in a file of 1002 bytes leaves 102,
            // which becomes 100.
            length = (size - offset) & ~std::int64_t{3};
        }
        if (length != 0 && !found.contains(tag)) {
            found[tag] = Place{offset, length};
        }
    }
    return found;
}

std::map<FontFace::Tag, Place> of(const FontFile& file, long freetypeIndex) {
    return of([&file](std::int64_t offset, std::int64_t length) { return file.read(offset, length); }, file.size(),
              freetypeIndex);
}

} // namespace TablePlaces
