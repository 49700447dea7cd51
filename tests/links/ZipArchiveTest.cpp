/*
 * Builds small zip archives in memory and checks how ZipArchive lists their members, decodes
 * names, extracts data and refuses broken input. A case fills a ZipWriter with items and optional
 * overrides, bytes() lays out the archive, and the result goes to ZipArchive as a byte array or
 * through a file. Where no writer field can express the damage, the test patches the finished
 * bytes at fixed header offsets. Refusals are compared as text: failureOf runs a call and turns
 * the Failure it throws into its description. Damage to the directory is expected to surface on
 * construction, damage to a single member only on extraction.
 */
#include "links/Transport.h"
#include "QtPrinters.h"

#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <zlib.h>

namespace {

using namespace LibrarySource;

// Writes archives byte by byte, so each case can bend one field.
struct ZipWriter {
    struct Item {
        Item(QByteArray name, QByteArray data, int method, bool encrypted = false, QByteArray localExtra = {},
             std::optional<std::uint32_t> declaredSize = std::nullopt)
            : name(std::move(name)), data(std::move(data)), method(method), encrypted(encrypted),
              localExtra(std::move(localExtra)), declaredSize(declaredSize) {}
        QByteArray name;
        QByteArray data;
        // Only 8 makes bytes() compress the data. Any other number is written to the headers as it
        // stands over raw data, which is how a case gets a member with method 12.
        int method = 8;
        // Sets flag bit 0 in both headers; the data itself is written unencrypted.
        bool encrypted = false;
        // Goes into the local header only. The central entry always gives an extra length of 0, so
        // the two headers disagree when this is filled.
        QByteArray localExtra;
        // Replaces the uncompressed size in both headers, while the checksum and the compressed
        // size stay true to the real data.
        std::optional<std::uint32_t> declaredSize;
        // General purpose flags besides encryption (bit 11: the name is UTF-8).
        std::uint32_t flags = 0;
    };
    std::vector<Item> items;
    QByteArray comment;
    std::optional<std::uint16_t> countOverride;
    // Replaces the directory's start in the end record; the directory itself stays where it is.
    std::optional<std::uint32_t> offsetOverride;

    // Low byte first, as zip requires; bits above the low 16 are dropped.
    static void u16(QByteArray& out, std::uint32_t v) {
        out.append(char(v & 0xFF));
        out.append(char((v >> 8) & 0xFF));
    }
    static void u32(QByteArray& out, std::uint32_t v) {
        u16(out, v & 0xFFFF);
        u16(out, v >> 16);
    }
    static QByteArray deflated(const QByteArray& data) {
        z_stream s{};
        // Negative window bits give a raw deflate stream without zlib's header and trailer, which
        // is the form a zip member holds.
        deflateInit2(&s, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
        // deflateBound covers the worst case, so the single deflate call with Z_FINISH can
        // complete; the buffer is cut to total_out afterwards.
        QByteArray out(int(deflateBound(&s, uLong(data.size()))), '\0');
        s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
        s.avail_in = uInt(data.size());
        s.next_out = reinterpret_cast<Bytef*>(out.data());
        s.avail_out = uInt(out.size());
        deflate(&s, Z_FINISH);
        out.resize(int(s.total_out));
        deflateEnd(&s);
        return out;
    }

    QByteArray bytes() const {
        QByteArray out;
        QByteArray directory;
        for (const Item& item : items) {
            const QByteArray stored = item.method == 8 ? deflated(item.data) : item.data;
            // The checksum covers the uncompressed data, not the stored bytes.
            const std::uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(item.data.constData()), uInt(item.data.size()));
            // Must be taken before the local header is appended, since the central entry points at
            // that header's first byte.
            const std::uint32_t offset = std::uint32_t(out.size());
            const std::uint32_t size = item.declaredSize.value_or(std::uint32_t(item.data.size()));
            // Written low byte first, this comes out as the bytes PK 03 04. The local header is 30
            // bytes long before the name.
            u32(out, 0x04034b50);
            u16(out, 20);
            u16(out, (item.encrypted ? 1 : 0) | item.flags);
            u16(out, std::uint32_t(item.method));
            u32(out, 0);
            u32(out, crc);
            u32(out, std::uint32_t(stored.size()));
            u32(out, size);
            u16(out, std::uint32_t(item.name.size()));
            u16(out, std::uint32_t(item.localExtra.size()));
            out += item.name + item.localExtra + stored;

            // A central entry has 46 fixed bytes before the name. Entries collect in their own
            // buffer because the directory follows all member data.
            u32(directory, 0x02014b50);
            u16(directory, 20);
            u16(directory, 20);
            u16(directory, (item.encrypted ? 1 : 0) | item.flags);
            u16(directory, std::uint32_t(item.method));
            u32(directory, 0);
            u32(directory, crc);
            u32(directory, std::uint32_t(stored.size()));
            u32(directory, size);
            u16(directory, std::uint32_t(item.name.size()));
            u16(directory, 0);
            u16(directory, 0);
            u16(directory, 0);
            u16(directory, 0);
            u32(directory, 0);
            u32(directory, offset);
            directory += item.name;
        }
        const std::uint32_t start = std::uint32_t(out.size());
        out += directory;
        // The end record is 22 bytes plus the comment, so an archive without items is exactly 22
        // bytes.
        u32(out, 0x06054b50);
        u16(out, 0);
        u16(out, 0);
        u16(out, countOverride.value_or(std::uint16_t(items.size())));
        u16(out, countOverride.value_or(std::uint16_t(items.size())));
        u32(out, std::uint32_t(directory.size()));
        u32(out, offsetOverride.value_or(start));
        u16(out, std::uint32_t(comment.size()));
        out += comment;
        return out;
    }
};

// Catches Failure only; any other exception passes through and fails the test that made the call.
QString failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const ::Failure& failure) {
        return failure.description();
    }
    return QStringLiteral("no failure");
}

const QString brokenFile = QStringLiteral("The server sent something Kestova could not read (zip file).");
const QString brokenMember = QStringLiteral("The server sent something Kestova could not read (zip member).");

TEST(ZipArchive, ReadsStoredAndDeflatedMembersPastAComment) {
    ZipWriter zip;
    const QByteArray font(3000, 'f');
    zip.items = {{"fonts/A.otf", font, 8}, {"LICENSE", "OFL", 0}, {"fonts/", "", 0}, {"secret.ttf", "x", 0, true}};
    // The comment puts the end record 122 bytes before the end of the file, so a reader that looks
    // only at the last 22 bytes misses it.
    zip.comment = QByteArray(100, 'c');
    const ZipArchive archive(zip.bytes());
    ASSERT_EQ(archive.members.size(), 2u) << "folders and encrypted members are skipped";
    EXPECT_EQ(archive.members[0].name, QStringLiteral("fonts/A.otf"));
    EXPECT_EQ(archive.members[0].size, 3000);
    EXPECT_EQ(archive.extract(QStringLiteral("fonts/A.otf")), font);
    EXPECT_EQ(archive.extract(QStringLiteral("LICENSE")), QByteArray("OFL"));
    EXPECT_EQ(failureOf([&] { archive.extract(QStringLiteral("missing.otf")); }), brokenMember);
}

// Names are UTF-8 with their flag or when their bytes are UTF-8, and code
// page 437 otherwise: two names that differ in a stray byte stay two, each
// member with its own bytes.
TEST(ZipArchive, NamesAreReadInTheirOwnEncoding) {
    const struct {
        QByteArray raw;
        std::uint32_t flags;
        QString name;
    } cases[] = {
        {"caf\xc3\xa9-utf8.ttf", 0x0800, QStringLiteral("café-utf8.ttf")},
        {"caf\xc3\xa9.ttf", 0, QStringLiteral("café.ttf")},
        {"caf\x82-dos.ttf", 0, QStringLiteral("café-dos.ttf")},
        {"caf\xe9.ttf", 0, QStringLiteral("caf\u0398.ttf")},
        {"caf\xe8.ttf", 0, QStringLiteral("caf\u03A6.ttf")},
        {"\xff\xe1.ttf", 0, QStringLiteral("\u00A0\u00DF.ttf")},
    };
    ZipWriter zip;
    for (const auto& c : cases) {
        // The raw name is part of the data, so a lookup that lands on the wrong member shows up as
        // wrong bytes.
        zip.items.emplace_back(c.raw, "bytes of " + c.raw, 0);
        zip.items.back().flags = c.flags;
    }
    const ZipArchive archive(zip.bytes());
    ASSERT_EQ(archive.members.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(archive.members[i].name, cases[i].name) << cases[i].raw.toHex().constData();
        EXPECT_EQ(archive.extract(cases[i].name), "bytes of " + cases[i].raw) << cases[i].raw.toHex().constData();
    }
}

TEST(ZipArchive, AnArchiveInAFileReadsAsInMemoryAndGivesMembersInPieces) {
    ZipWriter zip;
    // 300,000 and 70,000 bytes both exceed the 65,536 byte piece limit checked below, so the
    // deflated and the stored member each need several pieces.
    QByteArray large(300'000, 'x');
    for (qsizetype i = 0; i < large.size(); i += 7)
        large[i] = char('a' + i % 26);
    zip.items = {{"fonts/A.otf", large, 8}, {"B.ttf", large.left(70'000), 0}, {"LICENSE", "OFL", 0}};
    zip.comment = QByteArray(100, 'c');
    const QByteArray bytes = zip.bytes();
    auto file = std::make_shared<QTemporaryFile>();
    ASSERT_TRUE(file->open());
    file->write(bytes);
    ASSERT_TRUE(file->flush());
    // Braces matter here: with parentheses the line would declare a function taking a parameter
    // named file.
    const ZipArchive inFile{std::shared_ptr<QIODevice>(file)};
    const ZipArchive inMemory(bytes);
    ASSERT_EQ(inFile.members.size(), 3u);
    for (std::size_t i = 0; i < inFile.members.size(); ++i) {
        const ZipArchive::Member& member = inFile.members[i];
        EXPECT_EQ(member.name, inMemory.members[i].name);
        QByteArray joined;
        qsizetype largestPiece = 0;
        // The limit equals the member's size, so this also checks that a member exactly at the
        // limit is accepted.
        inFile.extract(member, member.size, [&](const char* piece, qsizetype length) {
            joined.append(piece, length);
            largestPiece = std::max(largestPiece, length);
        });
        EXPECT_EQ(joined, inMemory.extract(member.name)) << member.name.toStdString();
        EXPECT_LE(largestPiece, 65536) << member.name.toStdString();
    }
    EXPECT_EQ(inFile.extract(QStringLiteral("fonts/A.otf")), large);
}

TEST(ZipArchive, ALongerLocalExtraFieldMovesTheData) {
    ZipWriter zip;
    // The data starts at 30 + 5 + 40 = 75. A reader trusting the central entry's extra length of 0
    // would start at 35, inside the extra field.
    zip.items = {{"A.ttf", "font bytes", 0, false, QByteArray(40, 'e')}};
    EXPECT_EQ(ZipArchive(zip.bytes()).extract(QStringLiteral("A.ttf")), QByteArray("font bytes"));
}

TEST(ZipArchive, RefusalsOfBrokenArchives) {
    // One byte less than the smallest end record.
    EXPECT_EQ(failureOf([] { ZipArchive(QByteArray(21, 'x')); }), brokenFile);
    EXPECT_EQ(failureOf([] { ZipArchive(QByteArray(5000, 'x')); }), brokenFile);

    ZipWriter many;
    many.items = {{"A.ttf", "a", 0}};
    // 0xFFFF in the count field is zip's marker that the real count is in a zip64 record.
    many.countOverride = 0xFFFF;
    EXPECT_EQ(failureOf([&] { ZipArchive archive(many.bytes()); }),
              QStringLiteral("The server sent something Kestova could not read (zip64 files are not supported)."));

    ZipWriter outside;
    outside.items = {{"A.ttf", "a", 0}};
    // The directory really starts at 30 + 5 + 1 = 36; offset 4 falls inside the first local
    // header, where there is no directory entry.
    outside.offsetOverride = 4;
    EXPECT_EQ(failureOf([&] { ZipArchive archive(outside.bytes()); }), brokenFile);

    ZipWriter empty;
    EXPECT_TRUE(ZipArchive(empty.bytes()).members.empty());
}

TEST(ZipArchive, RefusalsOfBrokenMembers) {
    ZipWriter zip;
    // The archive must still open with these members in it. The second holds 3 bytes but declares
    // 10, the third inflates to 6 but declares 3.
    zip.items = {{"method12.ttf", "abc", 12}, {"short.ttf", "abc", 0, false, {}, 10}, {"long.ttf", "abcdef", 8, false, {}, 3}};
    QByteArray bytes = zip.bytes();
    const ZipArchive archive(bytes);
    EXPECT_EQ(failureOf([&] { archive.extract(QStringLiteral("method12.ttf")); }),
              QStringLiteral("The server sent something Kestova could not read (zip method 12)."));
    EXPECT_EQ(failureOf([&] { archive.extract(QStringLiteral("short.ttf")); }),
              QStringLiteral("A download of short.ttf did not match its checksum. Refresh again."));
    EXPECT_EQ(failureOf([&] { archive.extract(QStringLiteral("long.ttf")); }),
              QStringLiteral("A download of long.ttf did not match its checksum. Refresh again."));
    // The same member as above, but its declared 3 bytes exceed the limit of 2, so the message
    // changes from the checksum one to the member one.
    EXPECT_EQ(failureOf([&] { archive.extract(QStringLiteral("long.ttf"), 2); }), brokenMember)
        << "a member declared larger than the limit is never inflated";

    // A member that declares 16 bytes and inflates to 8 MB: refused, and no
    // more than its size and one piece is ever handed out.
    ZipWriter bomb;
    bomb.items = {{"bomb.ttf", QByteArray(8 << 20, 'a'), 8, false, {}, 16}};
    const QByteArray bombBytes = bomb.bytes();
    ASSERT_LT(bombBytes.size(), 64 << 10);
    const ZipArchive bombArchive(bombBytes);
    std::int64_t given = 0;
    EXPECT_EQ(failureOf([&] {
                  // The limit is far above the declared 16 bytes, so the refusal has to come from
                  // the data outgrowing its declared size.
                  bombArchive.extract(bombArchive.members.front(), 1 << 30,
                                      [&](const char*, qsizetype length) { given += length; });
              }),
              QStringLiteral("A download of bomb.ttf did not match its checksum. Refresh again."));
    EXPECT_LE(given, 16 + 65536);
    EXPECT_EQ(failureOf([&] { bombArchive.extract(QStringLiteral("bomb.ttf")); }),
              QStringLiteral("A download of bomb.ttf did not match its checksum. Refresh again."));

    // Bad deflate data, and data that runs past the end.
    ZipWriter bad;
    // Stored raw, then relabelled as deflate. The low three bits of 0xFF announce a final block of
    // type 3, which deflate reserves as invalid.
    bad.items = {{"bad.ttf", QByteArray(64, '\xff'), 0}};
    QByteArray badBytes = bad.bytes();
    badBytes[8] = 8; // the local header's method says deflate; the central one too
    const qsizetype central = badBytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Offset 10 in a central entry is the method, after the signature, two versions and the flags.
    badBytes[central + 10] = 8;
    const ZipArchive badArchive(badBytes);
    // Any refusal will do; the test does not fix which message bad deflate data gives.
    EXPECT_NE(failureOf([&] { badArchive.extract(QStringLiteral("bad.ttf")); }), QStringLiteral("no failure"));

    ZipWriter cut;
    cut.items = {{"cut.ttf", QByteArray(64, 'a'), 0}};
    QByteArray cutBytes = cut.bytes();
    const qsizetype cutCentral = cutBytes.indexOf(QByteArray("PK\x01\x02", 4));
    // Offset 20 is the low half of the compressed size. It becomes 0xFFF0, or 65,520 bytes, in an
    // archive of 176.
    cutBytes[cutCentral + 20] = char(0xF0); // compressed size far past the end
    cutBytes[cutCentral + 21] = char(0xFF);
    const ZipArchive cutArchive(cutBytes);
    EXPECT_EQ(failureOf([&] { cutArchive.extract(QStringLiteral("cut.ttf")); }), brokenMember);
}

} // namespace
