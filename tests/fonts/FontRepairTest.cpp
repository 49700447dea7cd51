/*
 * Checks the repair of fonts that programs would otherwise misread, from single bytes up to the
 * folder of repaired copies. Small helpers build fonts and name tables by hand, so that a test can
 * break one field and know exactly where it lies. The first tests cover reading and rebuilding
 * tables in memory; the later ones place files in a private home and ask for a usable path, which
 * is either the file itself or a copy. The last ones check when a copy may be removed: not while
 * it is current for an indexed file, just handed out, open, mapped or registered.
 */
#include "fonts/FontRepair.h"
#include "fonts/Sfnt.h"
#include "platform/FontRegistry.h"
#include "platform/FontFace.h"

#include "QtPrinters.h"
#include "TestHome.h"
#include "FullDisk.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <sys/resource.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using testsupport::fixture;
using testsupport::readFile;
using testsupport::writeFile;

namespace {

// Font files store their numbers with the high byte first, so 1 becomes the bytes 00 01. The
// builders below put whole tables together from these pieces.
QByteArray u16(unsigned value) {
    QByteArray bytes;
    Sfnt::appendUInt16(value, bytes);
    return bytes;
}

// The high half comes first here too: 0x00010002 gives 00 01 00 02.
QByteArray u32(std::uint32_t value) { return u16(value >> 16) + u16(value & 0xFFFF); }

const QByteArray trueTypeVersion = QByteArray::fromHex("00010000");

// An sfnt with the given tables in order, each padded to four bytes.
QByteArray buildSfnt(const QByteArray& version, const std::vector<std::pair<QByteArray, QByteArray>>& tables) {
    // Four bytes of version, the table count and three search fields make the 12-byte header. The
    // search fields stay zero, as do the checksums in the directory below, so these fonts suit
    // only code that does not check them.
    QByteArray header = version + u16(tables.size()) + u16(0) + u16(0) + u16(0);
    QByteArray directory;
    QByteArray body;
    // The tables follow the header and a 16-byte directory record for each of them. One table
    // therefore starts at 28, the first of two at 44.
    const int start = 12 + 16 * static_cast<int>(tables.size());
    for (const auto& [tag, bytes] : tables) {
        // The offset is taken before the bytes are added, and the length leaves the padding out.
        // With tables of 2 and 8 bytes the records say 44 and 2, then 48 and 8.
        directory += tag + u32(0) + u32(start + body.size()) + u32(bytes.size());
        body += bytes;
        while (body.size() % 4) {
            body += '\0';
        }
    }
    return header + directory + body;
}

// A name table of records (platform, encoding, language, id, bytes).
QByteArray buildNameTable(const std::vector<Sfnt::NameRecord>& records) {
    // The third field says where the strings start: after 6 bytes of header and 12 for each
    // record, so at 30 for two records.
    QByteArray table = u16(0) + u16(records.size()) + u16(6 + 12 * records.size());
    QByteArray storage;
    for (const auto& r : records) {
        // String offsets count from the start of the storage, so the storage's size before the
        // string is added is where this one begins.
        table += u16(r.platform) + u16(r.encoding) + u16(r.language) + u16(r.id) +
                 u16(r.bytes.size()) + u16(storage.size());
        storage += r.bytes;
    }
    return table + storage;
}

QByteArray utf16(const QString& text) {
    QByteArray bytes;
    // Goes by UTF-16 units, so a character outside the basic plane becomes its two surrogates.
    // "Fam" takes six bytes.
    for (QChar c : text) {
        Sfnt::appendUInt16(c.unicode(), bytes);
    }
    return bytes;
}

// The Windows English names of a font, by name ID.
std::map<int, QString> windowsNames(const QByteArray& font) {
    std::map<int, QString> names;
    for (const auto& entry : Sfnt::tableDirectory(font)) {
        if (entry.tag == "name") {
            for (const auto& record : Sfnt::nameRecords(font, entry.offset, entry.length)) {
                // Platform 3 is Windows. The Macintosh records carry the same IDs and would
                // overwrite these in the map if they were let in.
                if (record.platform == 3) {
                    names[record.id] = Sfnt::nameText(record);
                }
            }
        }
    }
    return names;
}

// For the tests that need files on disk. Each has a home of its own, and the folder of repaired
// copies lies inside it, so a test can start from no copies and count those it makes.
class FontRepairFiles : public testsupport::IsolatedTest {
protected:
    // A copy of a fixture under a name of the test's choosing.
    QString place(const char* fixtureName, const QString& name) {
        // The name matters beyond the place: a repair builds new font names from it and puts it at
        // the end of the copy's name.
        const QString path = home().path(QStringLiteral("fonts/") + name);
        writeFile(path, readFile(fixture(QString::fromLatin1(fixtureName))));
        return path;
    }
};

} // namespace

TEST(Sfnt, Uint16ReadsOnlyInsideTheBuffer) {
    const QByteArray bytes = QByteArray::fromHex("0102ff");
    EXPECT_EQ(Sfnt::uint16(bytes, 0), 0x0102);
    EXPECT_EQ(Sfnt::uint16(bytes, 1), 0x02ff);
    // One byte is left at this offset, half of what is needed. The answer is 0 and not 0xff00, the
    // same as for an offset below zero or an empty buffer.
    EXPECT_EQ(Sfnt::uint16(bytes, 2), 0);
    EXPECT_EQ(Sfnt::uint16(bytes, -1), 0);
    EXPECT_EQ(Sfnt::uint16({}, 0), 0);
}

TEST(Sfnt, TableDirectoryOfSfntFontsOnly) {
    const auto basic = Sfnt::tableDirectory(readFile(fixture("basic-regular.ttf")));
    ASSERT_FALSE(basic.empty());
    EXPECT_TRUE(std::any_of(basic.begin(), basic.end(), [](const auto& e) { return e.tag == "name"; }));
    // Collections, web fonts and resource files start with another tag than a single font does and
    // give an empty directory. The code that relies on the directory thus passes them over.
    for (const char* other : {"collection.ttc", "webfont.woff", "webfont.woff2", "resource.dfont",
                              "garbage-empty.ttf", "garbage-random.otf"}) {
        EXPECT_TRUE(Sfnt::tableDirectory(readFile(fixture(other))).empty()) << other;
    }
    const QByteArray font = buildSfnt("true", {{"abcd", "xy"}});
    const auto entries = Sfnt::tableDirectory(font);
    ASSERT_EQ(entries.size(), 1U);
    // 12 bytes of header and one record of 16 put the table at 28. Its length is the 2 bytes
    // given, without the two bytes of padding.
    EXPECT_EQ(entries[0], (Sfnt::Entry{"abcd", 28, 2}));
    // A directory longer than the buffer, and one of no tables.
    EXPECT_TRUE(Sfnt::tableDirectory(font.left(27)).empty());
    EXPECT_TRUE(Sfnt::tableDirectory(buildSfnt("OTTO", {})).empty());
    // One byte short of the 12-byte header, so not even the table count may be used.
    EXPECT_TRUE(Sfnt::tableDirectory(font.left(11)).empty());
}

TEST(Sfnt, NameRecordsSkipStringsOutsideTheFile) {
    // The two strings take 6 and 3 bytes and start at 30. Putting a third record in moves the
    // storage to 42, which is why the header's third field is written anew; the old string offsets
    // still hold, because they count from the storage.
    QByteArray table = buildNameTable({{3, 1, 0x409, 1, utf16("Fam")}, {1, 0, 0, 2, "Sty"}});
    // A third record whose string points far outside.
    table = table.left(4) + u16(6 + 12 * 3) + table.mid(6, 24) + u16(3) + u16(0) + u16(0) + u16(6) +
            u16(50) + u16(9000) + table.mid(30);
    // Sets the low byte of the record count, which the splice above left at two. Without it the
    // third record would not be looked at.
    table[3] = 3;
    // Three bytes in front put the table at offset 3. This shows that positions are counted from
    // the start of the font and that the table need not be aligned.
    const QByteArray font = QByteArray("pad") + table;
    const auto records = Sfnt::nameRecords(font, 3, table.size());
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(Sfnt::nameText(records[0]), "Fam");
    EXPECT_EQ(Sfnt::nameText(records[1]), "Sty");
    // A length that reaches one byte past the font is refused as a whole, and so is one of 5
    // bytes, which cannot hold the 6-byte header.
    EXPECT_TRUE(Sfnt::nameRecords(font, 3, table.size() + 1).empty());
    EXPECT_TRUE(Sfnt::nameRecords(font, 3, 5).empty());
    // A name table cut inside its records stops there.
    EXPECT_EQ(Sfnt::nameRecords(font, 3, 6 + 12 + 5).size(), 1U);
}

TEST(Sfnt, NameStringsEndOnlyCountsTheTablesOwnRecords) {
    const QByteArray table = buildNameTable({{3, 1, 0x409, 1, utf16("Fam")}, {3, 1, 0x409, 2, utf16("Style")}});
    const std::int64_t storage = 6 + 12 * 2;
    // The strings are 6 and 10 bytes long and start at 30, so they end at 46, which is also the
    // size of the table.
    EXPECT_EQ(Sfnt::nameStringsEnd(table, 0, 0, table.size()), std::max<std::int64_t>(table.size(), storage + 16));
    // A table that ends after its first record: the second one, though in
    // the bytes, is no part of it.
    EXPECT_EQ(Sfnt::nameStringsEnd(table, 0, 0, 6 + 12), storage + 6);
}

TEST(Sfnt, NameTextAndUsableNames) {
    // Macintosh Roman text has one byte a character, and 0x8E is é there. Windows text is UTF-16,
    // as in the next line.
    EXPECT_EQ(Sfnt::nameText({1, 0, 0, 1, QByteArray("Caf\x8E")}), QString::fromUtf8("Café"));
    EXPECT_EQ(Sfnt::nameText({3, 1, 0x409, 1, utf16("Café")}), QString::fromUtf8("Café"));
    // Three bytes are no whole number of UTF-16 units, and the lone surrogate below is no
    // character. Both give an empty text instead of part of one.
    EXPECT_EQ(Sfnt::nameText({3, 1, 0x409, 1, QByteArray("abc")}), "");
    EXPECT_EQ(Sfnt::nameText({0, 3, 0, 1, QByteArray::fromHex("d800")}), "");
    const std::vector<Sfnt::NameRecord> records{
        {1, 0, 0, 6, "---"}, {3, 1, 0x409, 6, {}}, {3, 1, 0x409, 6, utf16("Good-Name")}};
    // The first record has no letter or digit and the second is empty, so the search goes on to
    // the third. Where no record has the ID, as with 4, there is no value at all.
    EXPECT_EQ(Sfnt::usableName(6, records), "Good-Name");
    EXPECT_FALSE(Sfnt::usableName(4, records));
}

TEST(Sfnt, Checksum) {
    EXPECT_EQ(Sfnt::checksum({}), 0U);
    // The bytes are added up as 32-bit numbers with the high byte first: 1 + 0xff = 0x100.
    EXPECT_EQ(Sfnt::checksum(QByteArray::fromHex("00000001000000ff")), 0x100U);
    // The sum keeps 32 bits, so 0xffffffff + 2 comes round to 1.
    EXPECT_EQ(Sfnt::checksum(QByteArray::fromHex("ffffffff00000002")), 1U);
    // A last group of fewer than four bytes is filled up with zeros at its end: the single 01
    // counts as 0x01000000, added to the 1 before it.
    EXPECT_EQ(Sfnt::checksum(QByteArray::fromHex("0000000101")), 0x01000001U);
}

TEST(FontRepair, OpenTypeTagTruthTable) {
    struct Case {
        QByteArray version;
        std::vector<QByteArray> tags;
        bool expected;
    };
    // The "CFF " table comes 65th, behind 64 others, so it lies just past the records that are
    // looked at.
    std::vector<QByteArray> many(64, "zzzz");
    many.push_back("CFF ");
    const Case cases[] = {
        {trueTypeVersion, {"CFF ", "head"}, true},
        {trueTypeVersion, {"head", "CFF2"}, true},
        {trueTypeVersion, {"CFF ", "glyf", "head"}, false},
        {trueTypeVersion, {"head", "name"}, false},
        {"true", {"CFF ", "head"}, false},
        {"OTTO", {"CFF ", "head"}, false},
        {trueTypeVersion, {}, false},
        // More than 64 tables: the caller hands over only 64 records.
        {trueTypeVersion, many, false},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<QByteArray, QByteArray>> tables;
        for (const QByteArray& tag : c.tags) {
            tables.push_back({tag, "data"});
        }
        const QByteArray font = buildSfnt(c.version, tables);
        // Cuts the font after its directory, or after 64 records, which is 12 + 16 * 64 = 1036
        // bytes. The check has to decide from these bytes alone, without the tables.
        const int count = std::min<int>(c.tags.size(), 64);
        EXPECT_EQ(FontRepair::needsOpenTypeTag(font.left(12 + 16 * count)), c.expected)
            << c.version.toHex().constData() << " " << c.tags.size();
    }
    // Six bytes only: the version and a count of one, but neither the rest of the header nor the
    // record it announces.
    EXPECT_FALSE(FontRepair::needsOpenTypeTag(trueTypeVersion + u16(1)));
    EXPECT_TRUE(FontRepair::needsOpenTypeTag(readFile(fixture("cff-truetype-sfnt-version.otf")).left(12 + 16 * 9)));
}

TEST(FontRepair, BrokenNamesTruthTable) {
    // A collection has no table directory of the kind read here, so there are no names to judge
    // and it does not count as broken. The rows marked false are left as they are by the repair.
    const std::pair<const char*, bool> cases[] = {
        {"broken-names.ttf", true},       {"broken-names-bare.ttf", true},
        {"broken-names-typographic.ttf", true}, {"names-mac-ps-junk.ttf", false},
        {"names-no-ps.ttf", false},       {"basic-regular.ttf", false},
        {"collection.ttc", false},        {"garbage-truncated.ttf", false},
    };
    for (const auto& [file, broken] : cases) {
        EXPECT_EQ(FontRepair::hasBrokenNames(readFile(fixture(file))), broken) << file;
    }
}

TEST(FontRepair, WordAndNameHelpers) {
    // A space goes between a letter and a capital that starts a word, so "XBold" is split but
    // "ABC" is not. A digit or a hyphen before the capital gives no split, and letters outside
    // ASCII count like others.
    const std::pair<const char*, const char*> spaced[] = {
        {"BoldItalic", "Bold Italic"}, {"SemiBold", "Semi Bold"}, {"XBold", "X Bold"},
        {"Bold-Italic", "Bold-Italic"}, {"Font2Bold", "Font2Bold"}, {"ABC", "ABC"},
        {"", ""}, {"ÉtéBold", "Été Bold"},
    };
    for (const auto& [in, out] : spaced) {
        EXPECT_EQ(FontRepair::spacedWords(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
    }
    EXPECT_EQ(FontRepair::cleanPostScriptName("My Font (2)"), "MyFont2");
    // Brackets, slash and percent have a meaning of their own in PostScript and are dropped, as is
    // the é outside ASCII. The tilde, the last printable ASCII character, stays.
    EXPECT_EQ(FontRepair::cleanPostScriptName(QString::fromUtf8("A[b]{c}<d>/e%f~é")), "Abcdef~");
    EXPECT_TRUE(FontRepair::hasAlphanumeric("--7"));
    // A combining accent standing alone counts too, although it is neither a letter nor a digit.
    EXPECT_TRUE(FontRepair::hasAlphanumeric(QString::fromUtf8("\u0301")));
    EXPECT_FALSE(FontRepair::hasAlphanumeric("-_- ..."));
    EXPECT_FALSE(FontRepair::hasAlphanumeric(""));
}

TEST(FontRepair, RebuiltNamesFromFileNameAndUsableNames) {
    // name1 and name2 are the legacy family and style, IDs 1 and 2; family and style are the
    // typographic ones, IDs 16 and 17. They differ when a style is not one of the four the legacy
    // pair can hold.
    struct Case {
        const char* fixture;
        const char* baseName;
        const char* name1;
        const char* name2;
        const char* name4;
        const char* postScript;
        const char* family;
        const char* style;
    };
    // "Bold Italic" fits the legacy style and stays there. "Semi Bold" does not, so it moves into
    // the legacy family, "Foo Semi Bold" with "Regular", while IDs 16 and 17 keep "Foo" and "Semi
    // Bold". The base name is split at its first hyphen after any leading ones. In the last row
    // the usable typographic names win over the base name, which still gives the PostScript name.
    const Case cases[] = {
        {"broken-names-bare.ttf", "Foo-BoldItalic", "Foo", "Bold Italic", "Foo Bold Italic",
         "Foo-BoldItalic", "Foo", "Bold Italic"},
        {"broken-names-bare.ttf", "Foo-SemiBold", "Foo Semi Bold", "Regular", "Foo Semi Bold",
         "Foo-SemiBold", "Foo", "Semi Bold"},
        {"broken-names.ttf", "Foo", "Foo", "Italic", "Foo Italic", "Foo", "Foo", "Italic"},
        {"broken-names-bare.ttf", "Foo", "Foo", "Regular", "Foo Regular", "Foo", "Foo", "Regular"},
        {"broken-names-bare.ttf", "Foo-Bold-Italic", "Foo Bold-Italic", "Regular",
         "Foo Bold-Italic", "Foo-Bold-Italic", "Foo", "Bold-Italic"},
        {"broken-names-bare.ttf", "Foo--Bold", "Foo -Bold", "Regular", "Foo -Bold", "Foo--Bold",
         "Foo", "-Bold"},
        {"broken-names-bare.ttf", "--Foo", "Foo", "Regular", "Foo Regular", "--Foo", "Foo",
         "Regular"},
        {"broken-names-bare.ttf", "My Font (2)", "My Font (2)", "Regular", "My Font (2) Regular",
         "MyFont2", "My Font (2)", "Regular"},
        {"broken-names-typographic.ttf", "Foo-Bold", "Kestova Fix Acme Sans Condensed Bold",
         "Regular", "Kestova Fix Acme Sans Condensed Bold", "Foo-Bold", "Kestova Fix Acme Sans",
         "Condensed Bold"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fixture) + " " + c.baseName);
        const auto rebuilt = Sfnt::replacingNames(readFile(fixture(c.fixture)), c.baseName);
        ASSERT_TRUE(rebuilt);
        const auto names = windowsNames(*rebuilt);
        EXPECT_EQ(names.at(1), c.name1);
        EXPECT_EQ(names.at(2), c.name2);
        // The unique identifier, ID 3, is given the PostScript name as well, so it is compared
        // with the same value as ID 6.
        EXPECT_EQ(names.at(3), c.postScript);
        EXPECT_EQ(names.at(4), c.name4);
        EXPECT_EQ(names.at(6), c.postScript);
        EXPECT_EQ(names.at(16), c.family);
        EXPECT_EQ(names.at(17), c.style);
    }
}

TEST(FontRepair, RebuiltFontIsWellFormedAndKeepsOtherNames) {
    const QByteArray source = readFile(fixture("broken-names.ttf"));
    const auto rebuilt = Sfnt::replacingNames(source, "Foo-BoldItalic");
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->size() % 4, 0);
    // The sfnt format fixes this sum for a whole font. It is reached by an adjustment in the head
    // table, so it comes out right only if that is computed after the rest is in place.
    EXPECT_EQ(Sfnt::checksum(*rebuilt), 0xB1B0AFBAU);
    const auto entries = Sfnt::tableDirectory(*rebuilt);
    EXPECT_EQ(entries.size(), Sfnt::tableDirectory(source).size());
    for (const auto& entry : entries) {
        EXPECT_EQ(entry.offset % 4, 0) << entry.tag.toStdString();
        // The entry's position in the list gives its record in the directory, for example 12 + 16
        // * 2 = 44 for the third. This needs the loop variable to be a reference; a copy would
        // have an address of its own.
        const std::int64_t record = 12 + 16 * (&entry - entries.data());
        QByteArray table = rebuilt->mid(entry.offset, entry.length);
        if (entry.tag == "head") {
            // The head table's checksum is taken with its adjustment zero.
            table.replace(8, 4, QByteArray(4, '\0'));
        }
        // The checksum follows the 4-byte tag and is read as two halves, high one first. It covers
        // the table's own length; the padding adds only zeros.
        EXPECT_EQ(static_cast<std::uint32_t>(Sfnt::uint16(*rebuilt, record + 4) << 16 |
                                             Sfnt::uint16(*rebuilt, record + 6)),
                  Sfnt::checksum(table))
            << entry.tag.toStdString();
    }
    // Records sorted by platform, encoding, language, ID; IDs 0, 5 and 13 kept as they were.
    const auto name = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.tag == "name"; });
    const auto records = Sfnt::nameRecords(*rebuilt, name->offset, name->length);
    // Six records are kept, and fourteen are written: the seven IDs 1, 2, 3, 4, 6, 16 and 17, each
    // for the Macintosh and for Windows.
    ASSERT_EQ(records.size(), 6U + 14U);
    for (std::size_t i = 1; i < records.size(); ++i) {
        const auto& a = records[i - 1];
        const auto& b = records[i];
        // A strict comparison, so it also rules out two records with the same four keys: a name
        // written anew must replace the old one and not stand beside it.
        EXPECT_LT(std::tie(a.platform, a.encoding, a.language, a.id),
                  std::tie(b.platform, b.encoding, b.language, b.id));
    }
    const auto kept = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return (r.id == 0 || r.id == 13) && Sfnt::nameText(r).contains("Kestova");
    });
    EXPECT_EQ(kept, 4);
    // The first record alone holds no PostScript name, since ID 0 sorts before 6, so no value may
    // come back.
    EXPECT_EQ(Sfnt::usableName(6, {records.begin(), records.begin() + 1}), std::nullopt);
    const auto mac = std::find_if(records.begin(), records.end(),
                                  [](const auto& r) { return r.platform == 1 && r.id == 4; });
    ASSERT_NE(mac, records.end());
    // The Macintosh form has one byte a character, so the raw bytes can be compared with plain
    // text.
    EXPECT_EQ(mac->bytes, "Foo Bold Italic");
}

TEST(FontRepair, NamesThatWouldNotFitAreNotRebuilt) {
    // Two kept records of 40,000 bytes each: the storage would pass 65,535.
    const QByteArray big(40000, 'a');
    const QByteArray name = buildNameTable({{1, 0, 0, 0, big}, {1, 0, 0, 13, "--"}});
    // The second record shares the first one's storage to keep the file small.
    QByteArray shared = name.left(6 + 24) + big;
    // The second record's length and offset lie at 6 + 12 + 8 = 26. Pointing them at the first
    // string makes both records 40000 bytes long. Rebuilding would store the string for each,
    // 80000 bytes, more than 16-bit offsets can reach.
    shared.replace(6 + 12 + 8, 4, u16(40000) + u16(0));
    const QByteArray font = buildSfnt(trueTypeVersion, {{"head", QByteArray(54, '\0')}, {"name", shared}});
    EXPECT_FALSE(Sfnt::replacingNames(font, "Foo"));
    // A table outside the file: nothing either.
    QByteArray outside = buildSfnt(trueTypeVersion, {{"name", buildNameTable({{1, 0, 0, 6, "--"}})}});
    // In a directory record the length comes 12 bytes after its start, here at 24. A table of 5000
    // bytes would run far past the end of this small font.
    outside.replace(12 + 12, 4, u32(5000));
    EXPECT_FALSE(Sfnt::replacingNames(outside, "Foo"));
    // Names are only replaced, not added: a font without a name table gives nothing.
    EXPECT_FALSE(Sfnt::replacingNames(buildSfnt(trueTypeVersion, {{"head", QByteArray(54, '\0')}}), "Foo"));
    // 5500 kept records of no text: their 66,000 bytes of records would
    // pass the 16-bit offset of the storage.
    const std::vector<Sfnt::NameRecord> many(5500, Sfnt::NameRecord{3, 1, 0x409, 300, {}});
    EXPECT_FALSE(Sfnt::replacingNames(buildSfnt(trueTypeVersion, {{"name", buildNameTable(many)}}), "Foo"));
}

TEST(FontRepair, AHeadTableTooShortForItsChecksumIsKeptAsItIs) {
    // The adjustment in a head table takes bytes 8 to 11. With 8 bytes there is no room for it,
    // and writing it anyway would hit whatever follows the table.
    const QByteArray head = QByteArray::fromHex("0001000000010000");
    const auto rebuilt = Sfnt::replacingNames(
        buildSfnt(trueTypeVersion, {{"head", head}, {"name", buildNameTable({{3, 1, 0x409, 6, utf16("--")}})}}),
        "Foo-Bold");
    ASSERT_TRUE(rebuilt);
    for (const auto& entry : Sfnt::tableDirectory(*rebuilt)) {
        if (entry.tag == "head") {
            EXPECT_EQ(rebuilt->mid(entry.offset, entry.length), head);
        }
    }
}

TEST_F(FontRepairFiles, FilesThatNeedNothingAreUsedAsTheyAre) {
    for (const char* name : {"basic-regular.ttf", "collection.ttc", "webfont.woff", "webfont.woff2",
                             "resource.dfont", "names-mac-ps-junk.ttf", "names-no-ps.ttf",
                             "garbage-empty.ttf"}) {
        const QString path = place(name, QString::fromLatin1(name));
        // The very same path coming back means that no repair was needed. This includes the empty
        // file and formats whose tables are not read here.
        EXPECT_EQ(FontRepair::usableURL(path), path) << name;
    }
    const QString twelve = home().path("fonts/twelve.ttf");
    // The header announces one table, but the file ends where its record would start. It is handed
    // back like any file that cannot be judged.
    writeFile(twelve, trueTypeVersion + u16(1) + u16(0) + u16(0) + u16(0));
    EXPECT_EQ(FontRepair::usableURL(twelve), twelve);
    EXPECT_EQ(FontRepair::usableURL(home().path("fonts/missing.ttf")), home().path("fonts/missing.ttf"));
    // The folder is made only for a first copy, so asking about files that need nothing leaves no
    // trace on the disk.
    EXPECT_FALSE(QFileInfo::exists(FontRepair::repairedFolder()));
}

TEST_F(FontRepairFiles, BrokenNamesGetACopyThatFreeTypeReadsWithTheNewNames) {
    const QString path = place("broken-names.ttf", "Foo-BoldItalic.ttf");
    const QString copy = FontRepair::usableURL(path);
    ASSERT_NE(copy, path);
    // The copy is named by 24 hex digits, a hyphen and the file's own name. The digits keep files
    // of the same name apart, and the ending stays for programs that go by it.
    EXPECT_EQ(QFileInfo(copy).absolutePath(), FontRepair::repairedFolder());
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{24}-Foo-BoldItalic\\.ttf$").match(QFileInfo(copy).fileName()).hasMatch())
        << copy.toStdString();
    EXPECT_TRUE(FontRepair::repairedFolder().startsWith(home().dataHome()));
    // The user's file keeps its bytes; only the copy carries the new names.
    EXPECT_EQ(readFile(path), readFile(fixture("broken-names.ttf")));

    // Reads the copy through the font engine, which has to accept the rebuilt tables and find the
    // new names, not only the code that wrote them.
    const auto faces = FontFace::faceList(copy);
    ASSERT_EQ(faces.size(), 1U);
    EXPECT_EQ(faces[0].names.postScriptName, "Foo-BoldItalic");
    EXPECT_EQ(faces[0].names.family, "Foo");
    EXPECT_EQ(faces[0].names.style, "Bold Italic");
    EXPECT_EQ(faces[0].names.fullName, "Foo Bold Italic");
}

TEST_F(FontRepairFiles, CopiesAreMadeOncePerPathSizeAndTime) {
    const QString path = place("broken-names-bare.ttf", "Bare.ttf");
    const QString copy = FontRepair::usableURL(path);
    ASSERT_NE(copy, path);
    // The cache is trusted by name: a second call neither reads nor rewrites it.
    writeFile(copy, "marker");
    EXPECT_EQ(FontRepair::usableURL(path), copy);
    // The marker is still there, so the existing copy was used by its name alone, without a look
    // at its contents.
    EXPECT_EQ(readFile(copy), "marker");

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The modification time is part of the copy's name. A changed time therefore leads to a second
    // copy, and the first one stays until copies are removed, which is why two files are counted.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000), QFileDevice::FileModificationTime));
    file.close();
    const QString second = FontRepair::usableURL(path);
    EXPECT_NE(second, copy);
    EXPECT_EQ(QDir(FontRepair::repairedFolder()).entryList(QDir::Files).size(), 2);

    // Another path with the same bytes gets a copy of its own.
    const QString other = place("broken-names-bare.ttf", "sub/Bare.ttf");
    EXPECT_NE(FontRepair::usableURL(other), second);
}

TEST_F(FontRepairFiles, CopyNameIsTheDigestOfPathSizeAndTime) {
    const QString path = place("broken-names-bare.ttf", "Bare-Bold.ttf");
    const QByteArray size = QByteArray::number(QFileInfo(path).size());
    // (modification time in milliseconds, how the key writes it)
    const std::vector<std::pair<qint64, QByteArray>> cases{
        {1000000000000, "1000000000.0"},
        {1700000000000, "1700000000.0"},
        {1700000000500, "1700000000.5"},
        {1234567890250, "1234567890.25"},
    };
    // The time goes into the key as seconds with as few decimals as needed but at least one:
    // 1700000000500 milliseconds become "1700000000.5", and a whole second keeps its ".0". Written
    // in another way, the same file would get another digest and a second copy.
    for (const auto& [millis, written] : cases) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC),
                                     QFileDevice::FileModificationTime));
        file.close();
        const QByteArray key = path.toUtf8() + "|" + size + "|" + written + "|2";
        // 24 hex digits are the first 12 bytes of the digest.
        const QByteArray digits =
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(24);
        EXPECT_EQ(QFileInfo(FontRepair::usableURL(path)).fileName(),
                  QString::fromLatin1(digits) + "-Bare-Bold.ttf")
            << written.toStdString();
    }
}

TEST_F(FontRepairFiles, CffUnderTheTrueTypeTagGetsTheOpenTypeTag) {
    const QString path = place("cff-truetype-sfnt-version.otf", "Cff.otf");
    // FreeType finds no face while CFF outlines stand under the TrueType version, which is what
    // makes the copy necessary.
    EXPECT_TRUE(FontFace::faceList(path).empty());
    const QString copy = FontRepair::usableURL(path);
    ASSERT_NE(copy, path);
    const QByteArray original = readFile(path);
    const QByteArray repaired = readFile(copy);
    EXPECT_EQ(repaired.left(4), "OTTO");
    // Everything after the first four bytes is the same, so the tag alone makes the face readable.
    EXPECT_EQ(repaired.mid(4), original.mid(4));
    EXPECT_EQ(FontFace::faceList(copy).size(), 1U);
}

TEST_F(FontRepairFiles, TagFixStillAppliesWhenNamesCannotBeRebuilt) {
    QByteArray font = buildSfnt(trueTypeVersion, {{"CFF ", "cff!"}, {"name", buildNameTable({{1, 0, 0, 6, "--"}})}});
    // The CFF table's length points past the end of the file.
    font.replace(12 + 12, 4, u32(100000));
    const QString path = home().path("fonts/Broken-Bold.otf");
    writeFile(path, font);
    // Both repairs are called for, but a table reaching past the end of the file rules out new
    // names. The new tag is applied all the same, and the broken name stays in the copy.
    const QString copy = FontRepair::usableURL(path);
    ASSERT_NE(copy, path);
    EXPECT_EQ(readFile(copy), "OTTO" + font.mid(4));
}

TEST_F(FontRepairFiles, UnwritableCacheFallsBackToTheFile) {
    const QString path = place("broken-names.ttf", "Foo.ttf");
    QDir().mkpath(QFileInfo(FontRepair::repairedFolder()).absolutePath());
    // The parent folder may be read and entered but not written, so the folder for copies cannot
    // be made inside it. As with other permission checks, this needs a user other than root.
    QFile::setPermissions(QFileInfo(FontRepair::repairedFolder()).absolutePath(),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(FontRepair::usableURL(path), path);
}

// On a full disk (writes past nothing fail, as they do there) no copy can be
// written: the file is used as it is, no empty copy is left to be taken for
// the repaired one, and the copy is made whole once there is room.
TEST_F(FontRepairFiles, ACopyThatCannotBeWrittenOnAFullDiskIsMadeWholeLater) {
    const QString path = place("broken-names.ttf", "Foo.ttf");
    QString whileFull;
    {
        // The disk counts as full only while this object lives. The inner scope ends it before the
        // second try below, which must find room again.
        const testsupport::FullDisk full;
        whileFull = FontRepair::usableURL(path);
    }
    EXPECT_EQ(whileFull, path);
    // Hidden entries are counted too, because a copy is written under a hidden name first and a
    // leftover of that would otherwise go unseen.
    EXPECT_TRUE(QDir(FontRepair::repairedFolder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));

    const QString copy = FontRepair::usableURL(path);
    ASSERT_NE(copy, path);
    const auto faces = FontFace::faceList(copy);
    ASSERT_EQ(faces.size(), 1U);
    EXPECT_EQ(faces[0].names.postScriptName, "Foo");
}

TEST(Sfnt, NameRecordsOfAWindowMatchTheWholeFont) {
    for (const char* file : {"broken-names.ttf", "basic-regular.ttf", "names-no-ps.ttf"}) {
        const QByteArray font = readFile(fixture(file));
        for (const auto& entry : Sfnt::tableDirectory(font)) {
            if (entry.tag != "name") {
                continue;
            }
            // The window starts at the name table instead of the font's beginning. Its position in
            // the file and the file's size are passed along, so offsets can still be checked
            // against the whole file though only a part is in memory.
            const QByteArray window = font.mid(entry.offset);
            EXPECT_EQ(Sfnt::nameRecords(window, entry.offset, font.size(), entry.offset, entry.length),
                      Sfnt::nameRecords(font, entry.offset, entry.length))
                << file;
            // Ten bytes hold the 6-byte header but not a whole first record, so no record is
            // given.
            EXPECT_TRUE(Sfnt::nameRecords(window.left(10), entry.offset, font.size(), entry.offset,
                                          entry.length)
                            .empty());
        }
    }
}

TEST_F(FontRepairFiles, NameStringsPastTheNameTableAreRead) {
    // The table's storage starts after its own end: its strings lie in the
    // bytes of the next table, still inside the file.
    QByteArray name = u16(0) + u16(1) + u16(6 + 12 + 2 + 8) + u16(1) + u16(0) + u16(0) + u16(6) +
                      u16(3) + u16(0);
    // The name table is 18 bytes long and padded to 20. Its strings are said to start at 28, which
    // is after the eight x of the next table, exactly where "---" lies.
    const QByteArray font = buildSfnt(trueTypeVersion, {{"name", name}, {"zzzz", QByteArray(8, 'x') + "---"}});
    EXPECT_TRUE(FontRepair::hasBrokenNames(font));
    const QString path = home().path("fonts/Past-Bold.ttf");
    writeFile(path, font);
    EXPECT_NE(FontRepair::usableURL(path), path);
}

TEST_F(FontRepairFiles, NamesTooLongForTheTableLeaveTheFileAsItIs) {
    // Broken PostScript names beside two kept records of 40,000 bytes each.
    const QByteArray big(40000, 'a');
    QByteArray name = buildNameTable({{1, 0, 0, 0, big}, {1, 0, 0, 6, "--"}, {1, 0, 0, 13, "x"}});
    // 6 + 24 + 8 is the length and offset of the third record. IDs 0 and 13 now share the same
    // 40000 bytes, while the PostScript name between them is still broken.
    name.replace(6 + 24 + 8, 4, u16(40000) + u16(0));
    const QByteArray font = buildSfnt(trueTypeVersion, {{"head", QByteArray(54, '\0')}, {"name", name}});
    ASSERT_TRUE(FontRepair::hasBrokenNames(font));
    const QString path = home().path("fonts/Long-Bold.ttf");
    writeFile(path, font);
    // The repair is wanted but cannot be made, and the tag needs no change, so the file is handed
    // back. The folder may have been made by then, but nothing may be left in it.
    EXPECT_EQ(FontRepair::usableURL(path), path);
    EXPECT_FALSE(QFileInfo::exists(FontRepair::repairedFolder()) &&
                 !QDir(FontRepair::repairedFolder()).isEmpty());
}

namespace {

bool present(const QString& path) {
    struct stat info {};
    // Looks at the entry itself and does not follow links, so a link counts as present even when
    // its target is gone.
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

int removeCopies(const QStringList& sources) {
    // The indexed files are handed over as a function, because the removal asks for them only once
    // it has found copies.
    return FontRepair::removeUnneededCopies([sources] { return sources; });
}

void setModified(const QString& path, qint64 seconds) {
    QFile file(path);
    // A failed assertion leaves only this helper, not the test calling it; the test then goes on
    // with the time unchanged and is marked as failed.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::fromSecsSinceEpoch(seconds), QFileDevice::FileModificationTime));
}

// Maps the whole file read-only, as a font engine that maps its files does.
std::shared_ptr<void> mapped(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    const auto size = static_cast<std::size_t>(QFileInfo(path).size());
    // A mapping outlives the descriptor it was made from, so the file is closed right after. From
    // then on only the mapping itself shows that the copy is in use. An empty file cannot be
    // mapped and gives null.
    void* start = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (start == MAP_FAILED) {
        return nullptr;
    }
    // Unmapping needs the size as well as the address, so the deleter carries it. The mapping ends
    // with the last owner of the pointer.
    return std::shared_ptr<void>(start, [size](void* at) { ::munmap(at, size); });
}

} // namespace

// While one thing needs a copy it stays; the first removal after that takes it.
TEST_F(FontRepairFiles, ACopyStaysWhileAnythingNeedsItAndGoesAfterwards) {
    using Release = std::function<void()>;
    struct Case {
        std::string name;
        // Makes the copy needed; gives what ends the need.
        std::function<Release(const QString& source, const QString& copy, QStringList& sources)> need;
    };
    std::vector<Case> cases{
        {"the current copy of an indexed file that then changes",
         [](const QString& source, const QString&, QStringList& sources) -> Release {
             // The list stands for the index. Naming the source there protects its copy as long as
             // the copy's name still fits the file's path, size and time.
             sources = {source};
             return [source] { setModified(source, 1000000000); };
         }},
        {"the current copy of an indexed file that then goes",
         [](const QString& source, const QString&, QStringList& sources) -> Release {
             sources = {source};
             return [source] { QFile::remove(source); };
         }},
        {"the current copy of a file that then leaves the index",
         [](const QString& source, const QString&, QStringList& sources) -> Release {
             sources = {source};
             // Captures the test's list by reference, since emptying it is what ends the need. The
             // list lives until the end of the loop's round, longer than this is used.
             return [&sources] { sources.clear(); };
         }},
        {"handed out since the last removal",
         [](const QString& source, const QString& copy, QStringList&) -> Release {
             // Asking for the path again counts as handing the copy out, which protects it through
             // the next removal only. That removal itself ends the need, so there is nothing to
             // release.
             EXPECT_EQ(FontRepair::usableURL(source), copy);
             return [] {};
         }},
        {"open in this process, as a preview holds its face",
         [](const QString&, const QString& copy, QStringList&) -> Release {
             // The face is shared between this function and the one it returns. Resetting it there
             // closes the file, while a plain local would close it before the first removal.
             auto face = std::make_shared<std::optional<FontFace::Face>>(FontFace::Face::open(copy, 0, 100));
             EXPECT_TRUE(face->has_value());
             return [face] { face->reset(); };
         }},
        {"mapped into this process",
         [](const QString&, const QString& copy, QStringList&) -> Release {
             auto mapping = std::make_shared<std::shared_ptr<void>>(mapped(copy));
             EXPECT_TRUE(*mapping);
             return [mapping] { mapping->reset(); };
         }},
    };
    for (const auto& [scope, word] : {std::pair{FontRegistry::Scope::persistent, "persistent"},
                                      std::pair{FontRegistry::Scope::session, "session"},
                                      std::pair{FontRegistry::Scope::process, "process"}}) {
        cases.push_back({std::string("on for other programs, ") + word,
                         [scope = scope](const QString& source, const QString& copy, QStringList&) -> Release {
                             // What is registered is the copy, with the source noted as the file
                             // it stands for. That is why the source's path is enough to take it
                             // back below.
                             EXPECT_TRUE(FontRegistry::registerFile(copy, scope, source).succeeded());
                             return [scope, source] {
                                 EXPECT_TRUE(FontRegistry::unregisterFile(source, scope).succeeded());
                             };
                         }});
    }
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a file of its own, so that a copy left over from one cannot be counted in
        // the next.
        const QString source = place("broken-names.ttf", QStringLiteral("Case%1.ttf").arg(n++));
        const QString copy = FontRepair::usableURL(source);
        ASSERT_NE(copy, source);
        // The removal that ends the hand-over above.
        EXPECT_EQ(removeCopies({}), 0);
        QStringList sources;
        const Release release = c.need(source, copy, sources);
        // The need has to be the only thing that keeps the copy: the hand-over from making it was
        // used up by the removal before.
        EXPECT_EQ(removeCopies(sources), 0);
        EXPECT_TRUE(present(copy));
        release();
        // Exactly one, so the copy goes at the first removal after the need ends, and no other
        // copy is swept up with it.
        EXPECT_EQ(removeCopies(sources), 1);
        EXPECT_FALSE(present(copy));
    }
}

TEST_F(FontRepairFiles, AHandedOutCopyWhoseFileChangedSinceGoes) {
    const QString source = place("broken-names.ttf", "Changed.ttf");
    const QString copy = FontRepair::usableURL(source);
    setModified(source, 1000000000);
    // The copy was just handed out and its file is in the index, yet neither helps: with the new
    // time the file's copy would have another name, so this one no longer belongs to it.
    EXPECT_EQ(removeCopies({source}), 1);
    EXPECT_FALSE(present(copy));
}

// Only the copies' own files go: what else is in the folder stays, and no
// link leads the removal anywhere else.
TEST_F(FontRepairFiles, RemovingCopiesTouchesNothingElse) {
    int asked = 0;
    // Counts how often the index is asked for. The first call below runs without the folder and
    // the second with an empty one.
    const auto counted = [&asked] {
        ++asked;
        return QStringList{};
    };
    EXPECT_EQ(FontRepair::removeUnneededCopies(counted), 0);
    QDir().mkpath(FontRepair::repairedFolder());
    EXPECT_EQ(FontRepair::removeUnneededCopies(counted), 0);
    EXPECT_EQ(asked, 0) << "the index is not read for a folder without copies";

    const QString folder = FontRepair::repairedFolder();
    // As many hex digits as a real copy has, so the entries below look like copies by name and are
    // spared for what they are instead.
    const QString digits = QStringLiteral("0123456789abcdef01234567");
    const QString elsewhere = home().path("elsewhere");
    QDir().mkpath(elsewhere);
    const QString outside = elsewhere + QLatin1Char('/') + digits + QStringLiteral("-Outside.ttf");
    writeFile(outside, "not a copy");
    const QString link = folder + QLatin1Char('/') + digits + QStringLiteral("-Link.ttf");
    // Fits the naming of copies but is a link. Removing it, or what it leads to, would reach
    // beyond the copies' own files.
    ASSERT_TRUE(QFile::link(outside, link));
    const QString inFolder = folder + QLatin1Char('/') + digits + QStringLiteral("-Folder.ttf");
    writeFile(inFolder + QStringLiteral("/inside.ttf"), "inside");
    // The leading dot and the extra ending mark a copy that is still being written, perhaps by
    // another process, which needs its file until it is renamed.
    const QString hidden = folder + QStringLiteral("/.") + digits + QStringLiteral("-Saving.ttf.k3j9");
    writeFile(hidden, "a copy being written");
    const QString notes = folder + QStringLiteral("/notes.txt");
    writeFile(notes, "notes");
    // A name that is not UTF-8 text, beside the name it reads as.
    const QByteArray raw = QFile::encodeName(folder + QLatin1Char('/') + digits) + "-\xff.ttf";
    // Made with the system call because the name has to keep its raw byte, which a QString could
    // not carry there and back. O_EXCL makes sure that the file is new.
    const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
    // One real copy whose source is then deleted. It shows that the removal did run, so the other
    // entries were passed over and not just never reached.
    const QString source = place("broken-names.ttf", "Gone.ttf");
    const QString copy = FontRepair::usableURL(source);
    QFile::remove(source);

    EXPECT_EQ(removeCopies({}), 1);
    EXPECT_FALSE(present(copy));
    for (const QString& kept : {link, inFolder + QStringLiteral("/inside.ttf"), hidden, notes, outside}) {
        EXPECT_TRUE(present(kept)) << kept.toStdString();
    }
    EXPECT_EQ(readFile(outside), "not a copy");
    struct stat info {};
    // Asked for by its raw bytes. Through a QString the name would turn into another one and the
    // check would look for the wrong file.
    EXPECT_EQ(::lstat(raw.constData(), &info), 0) << "the name that is not UTF-8";

    // The folder itself a link: what it leads to is not ours.
    const QString moved = home().path("moved-repaired");
    ASSERT_TRUE(QDir().rename(folder, moved));
    writeFile(elsewhere + QLatin1Char('/') + digits + QStringLiteral("-Real.ttf"), "real");
    // The place of the folder is now taken by a link to a folder that holds a file named like a
    // copy. A removal that followed the link would count and delete that file, so 0 is expected
    // although no source is given.
    ASSERT_TRUE(QFile::link(elsewhere, folder));
    EXPECT_EQ(removeCopies({}), 0);
    EXPECT_TRUE(present(elsewhere + QLatin1Char('/') + digits + QStringLiteral("-Real.ttf")));
}
