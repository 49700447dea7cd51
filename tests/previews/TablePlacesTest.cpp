#include "render/TablePlaces.h"

#include "TestHome.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <string>
#include <vector>

using testsupport::fixture;
using FontFace::makeTag;
using TablePlaces::Place;

namespace {

struct Record {
    const char* tag;
    std::uint32_t offset;
    std::uint32_t length;
};

void put32(QByteArray& bytes, qsizetype at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = char(value >> (24 - 8 * i));
    }
}

// A font directory at `at` of the bytes: its head, stating `stated` tables,
// and the records, with the bytes padded to `size`.
void putDirectory(QByteArray& bytes, qsizetype at, std::uint32_t stated, const std::vector<Record>& records) {
    put32(bytes, at, 0x00010000);
    put32(bytes, at + 4, stated << 16);
    for (std::size_t i = 0; i < records.size(); ++i) {
        const qsizetype record = at + 12 + 16 * qsizetype(i);
        bytes.replace(record, 4, records[i].tag, 4);
        put32(bytes, record + 8, records[i].offset);
        put32(bytes, record + 12, records[i].length);
    }
}

QByteArray font(std::uint32_t stated, const std::vector<Record>& records, qsizetype size) {
    QByteArray bytes(size, '\0');
    putDirectory(bytes, 0, stated, records);
    return bytes;
}

// The places read from bytes held whole, with every read checked to lie
// inside them.
std::map<FontFace::Tag, Place> placesOf(const QByteArray& bytes, long index) {
    return TablePlaces::of(
        [&](std::int64_t offset, std::int64_t length) -> std::optional<QByteArray> {
            EXPECT_GE(offset, 0);
            EXPECT_GE(length, 0);
            EXPECT_LE(offset + length, bytes.size()) << "a read past the end";
            return bytes.mid(offset, length);
        },
        bytes.size(), index);
}

} // namespace

TEST(TablePlaces, EntriesArePlacedAsTheFontEngineReadsThem) {
    const FontFace::Tag head = makeTag("head");
    const FontFace::Tag hmtx = makeTag("hmtx");
    const FontFace::Tag cmap = makeTag("cmap");
    struct Case {
        std::string name;
        QByteArray bytes;
        long index;
        std::map<FontFace::Tag, Place> places;
    };
    QByteArray collection(400, '\0');
    collection.replace(0, 4, "ttcf");
    put32(collection, 4, 0x00010000);
    put32(collection, 8, 2);
    put32(collection, 12, 24);
    put32(collection, 16, 200);
    // Where a third font's directory would be named: a collection of two has none.
    put32(collection, 20, 200);
    putDirectory(collection, 24, 1, {{"head", 300, 54}});
    putDirectory(collection, 200, 1, {{"cmap", 360, 40}});
    // A web font whose header bytes read like a directory of one table.
    QByteArray webFont = font(1, {{"head", 0, 12}}, 40);
    webFont.replace(0, 4, "wOFF");
    QByteArray pastTheTable = collection;
    put32(pastTheTable, 16, 395);
    const std::vector<Case> cases{
        {"plain", font(3, {{"head", 100, 54}, {"hmtx", 160, 40}, {"cmap", 200, 8}}, 300), 0,
         {{head, {100, 54}}, {hmtx, {160, 40}}, {cmap, {200, 8}}}},
        // Past the end: left out, or clipped to whole words for the metrics.
        {"past the end", font(4, {{"head", 301, 4}, {"vmtx", 304, 8}, {"cmap", 290, 20}, {"hmtx", 290, 20}}, 300), 0,
         {{hmtx, {290, 8}}}},
        {"at the end", font(2, {{"head", 300, 0}, {"cmap", 300, 4}}, 300), 0, {}},
        // Of two entries with one tag, the first that is not empty.
        {"one tag twice", font(3, {{"cmap", 100, 0}, {"cmap", 120, 8}, {"cmap", 140, 8}}, 300), 0,
         {{cmap, {120, 8}}}},
        // The file ends within the records: those it holds count.
        {"cut short", font(5, {{"head", 0, 12}, {"cmap", 0, 16}}, 12 + 2 * 16 + 7), 0,
         {{head, {0, 12}}, {cmap, {0, 16}}}},
        {"a huge count", font(65535, {{"head", 0, 12}}, 40), 0, {{head, {0, 12}}}},
        {"a collection's first", collection, 0, {{head, {300, 54}}}},
        {"a collection's second", collection, 1, {{cmap, {360, 40}}}},
        {"an instance of a collection's second", collection, (3 << 16) | 1, {{cmap, {360, 40}}}},
        {"past a collection's fonts", collection, 2, {}},
        {"a directory past the end", pastTheTable, 1, {}},
        {"a collection cut short", collection.left(14), 0, {}},
        {"shorter than a directory", font(0, {}, 11), 0, {}},
        {"a web font", QByteArray("wOF2") + QByteArray(60, '\0'), 0, {}},
        {"a web font shaped like a directory", webFont, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(placesOf(c.bytes, c.index), c.places);
    }
}

TEST(TablePlaces, AFileHeldWholeAndOneReadInPiecesGiveTheSamePlaces) {
    for (const char* name : {"basic-regular.ttf", "cff-bold-italic.otf", "collection.ttc", "variable-pair.ttc"}) {
        SCOPED_TRACE(name);
        const QString path = fixture(QString::fromLatin1(name));
        const auto whole = FontFile::load(path, 1 << 30);
        const auto pieces = FontFile::open(path);
        ASSERT_TRUE(whole && whole->bytes() && pieces);
        for (const long index : {0L, 1L}) {
            const auto places = TablePlaces::of(*whole, index);
            EXPECT_EQ(places, TablePlaces::of(*pieces, index));
            EXPECT_EQ(places, placesOf(*whole->bytes(), index));
            if (index == 0 || QByteArray(name).endsWith(".ttc")) {
                EXPECT_TRUE(places.contains(makeTag("head"))) << index;
                EXPECT_TRUE(places.contains(makeTag("cmap"))) << index;
            }
        }
    }
}
