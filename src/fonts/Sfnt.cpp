/*
 * Reads the table directory and name records of a single font held in memory, and writes a new
 * font whose name table is rebuilt from a base name. replacingNames drives the work: it lists the
 * tables, collects the old name records, has a new name table built, then lays all tables out
 * again with fresh offsets and checksums. Numbers are big-endian, and reads go through uint16,
 * which gives 0 outside the bytes, so range checks decide what is accepted rather than what can be
 * read. Every failure ends in an empty result, and the input bytes are not changed.
 */
#include "fonts/Sfnt.h"

#include "fonts/FontRepair.h"
#include "platform/MacRoman.h"

#include <algorithm>
#include <array>
#include <tuple>

namespace Sfnt {
namespace {

// Each half is checked by itself, so a number cut off by the end of the bytes keeps its high half
// and gets 0 for the low one.
std::uint32_t uint32(QByteArrayView font, std::int64_t offset) {
    return (static_cast<std::uint32_t>(uint16(font, offset)) << 16) |
           static_cast<std::uint32_t>(uint16(font, offset + 2));
}

void appendUInt32(std::uint32_t value, QByteArray& buffer) {
    appendUInt16(value >> 16, buffer);
    appendUInt16(value & 0xFFFF, buffer);
}

// Writes UTF-16 units, not characters: a surrogate pair takes four bytes and stays in order.
QByteArray utf16BigEndian(const QString& text) {
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (QChar c : text) {
        appendUInt16(c.unicode(), bytes);
    }
    return bytes;
}

// The caller makes sure of at least 4 bytes. Font collections start with another tag and are
// refused.
bool startsAsSfnt(QByteArrayView font) {
    static constexpr std::array<char, 4> trueType{0, 1, 0, 0};
    const QByteArrayView start = font.first(4);
    return start == QByteArrayView(trueType.data(), 4) || start == "OTTO" || start == "true";
}

// The seven names a rebuilt table carries, by name ID.
std::vector<std::pair<int, QString>> rebuiltNames(const std::vector<NameRecord>& records,
                                                  const QString& baseName) {
    // The base name in at most two parts at the first "-" after a non-empty part.
    QString first;
    QString second;
    bool hasSecond = false;
    {
        // "-Sample-BoldItalic" gives "Sample" and "BoldItalic"; later dashes stay in the second
        // part. "Sample-" has no second part, and a name of dashes alone has no first one.
        qsizetype at = 0;
        while (at < baseName.size() && baseName[at] == QLatin1Char('-')) {
            ++at;
        }
        const qsizetype dash = baseName.indexOf(QLatin1Char('-'), at);
        if (dash < 0) {
            first = baseName.mid(at);
        } else {
            first = baseName.mid(at, dash - at);
            second = baseName.mid(dash + 1);
            hasSecond = !second.isEmpty();
        }
    }
    const bool hasFirst = !first.isEmpty();

    // An old typographic family (ID 16) beats the base name, and the whole base name is the last
    // resort.
    QString family;
    if (const auto typographic = usableName(16, records)) {
        family = *typographic;
    } else if (hasFirst) {
        family = FontRepair::spacedWords(first);
    } else {
        family = baseName;
    }
    // The base name's second part comes before the old subfamily (ID 2), which is asked only when
    // the base name has no style.
    QString style;
    if (const auto typographic = usableName(17, records)) {
        style = *typographic;
    } else if (hasSecond) {
        style = FontRepair::spacedWords(second);
    } else if (const auto subfamily = usableName(2, records)) {
        style = *subfamily;
    } else {
        style = QStringLiteral("Regular");
    }
    const QString postScriptName = FontRepair::cleanPostScriptName(baseName);
    // IDs 1 and 2 can express only the four standard styles, so any other style moves into the
    // family name. "Sample-Light" gives "Sample Light" with "Regular", while IDs 16 and 17 keep
    // "Sample" and "Light". The comparison is case-sensitive.
    const bool standard = FontRepair::standardStyles().contains(style);
    const QString name1 = standard ? family : family + QLatin1Char(' ') + style;
    const QString name2 = standard ? style : QStringLiteral("Regular");
    return {{1, name1},
            {2, name2},
            {3, postScriptName},
            {4, family + QLatin1Char(' ') + style},
            {6, postScriptName},
            {16, family},
            {17, style}};
}

// Drops the old records with the seven rebuilt IDs in every language and platform, so no stale
// name competes with the new ones, and keeps the rest byte for byte.
std::optional<QByteArray> buildNameTable(const std::vector<NameRecord>& records,
                                         const QString& baseName) {
    static constexpr std::array<int, 7> replaced{1, 2, 3, 4, 6, 16, 17};
    std::vector<NameRecord> table;
    for (const NameRecord& record : records) {
        if (std::find(replaced.begin(), replaced.end(), record.id) == replaced.end()) {
            table.push_back(record);
        }
    }
    for (const auto& [id, text] : rebuiltNames(records, baseName)) {
        // Each name is written twice: for Windows in US English as UTF-16, and for Macintosh in
        // English as Mac Roman, where characters may be lost.
        table.push_back({3, 1, 0x0409, id, utf16BigEndian(text)});
        table.push_back({1, 0, 0, id, MacRoman::encodeLossy(text)});
    }
    // The format wants records in this order, so the Macintosh ones come before the Windows ones.
    // Old records with equal keys keep their order.
    std::stable_sort(table.begin(), table.end(), [](const NameRecord& a, const NameRecord& b) {
        return std::tie(a.platform, a.encoding, a.language, a.id) <
               std::tie(b.platform, b.encoding, b.language, b.id);
    });

    // Counts, offsets and lengths are 16-bit fields: a table that would not
    // fit is not written at all.
    const std::int64_t stringOffset = 6 + 12 * static_cast<std::int64_t>(table.size());
    std::int64_t storageSize = 0;
    for (const NameRecord& record : table) {
        storageSize += record.bytes.size();
    }
    // The first limit allows 5460 records (6 + 12 * 5460 = 65526), so the count fits as well; the
    // second covers each string's length and offset, as neither can exceed the total.
    if (stringOffset > 0xFFFF || storageSize > 0xFFFF) {
        return std::nullopt;
    }

    QByteArray bytes;
    bytes.reserve(stringOffset + storageSize);
    appendUInt16(0, bytes);
    appendUInt16(static_cast<std::uint32_t>(table.size()), bytes);
    appendUInt16(static_cast<std::uint32_t>(stringOffset), bytes);
    // Offsets count from the start of the string storage. They hold only because the loop that
    // appends the strings walks the table in this same order.
    std::uint32_t offset = 0;
    for (const NameRecord& record : table) {
        appendUInt16(static_cast<std::uint32_t>(record.platform), bytes);
        appendUInt16(static_cast<std::uint32_t>(record.encoding), bytes);
        appendUInt16(static_cast<std::uint32_t>(record.language), bytes);
        appendUInt16(static_cast<std::uint32_t>(record.id), bytes);
        appendUInt16(static_cast<std::uint32_t>(record.bytes.size()), bytes);
        appendUInt16(offset, bytes);
        offset += static_cast<std::uint32_t>(record.bytes.size());
    }
    for (const NameRecord& record : table) {
        bytes.append(record.bytes);
    }
    return bytes;
}

} // namespace

// Gives 0 when either byte is outside the view, so callers can follow offsets from a damaged font.
// The casts keep bytes from 0x80 up from turning negative.
int uint16(QByteArrayView font, std::int64_t offset) {
    if (offset < 0 || offset + 1 >= font.size()) {
        return 0;
    }
    return (static_cast<unsigned char>(font[offset]) << 8) |
           static_cast<unsigned char>(font[offset + 1]);
}

// The directory comes whole or not at all: three tables need 12 + 48 = 60 bytes. The offsets and
// lengths in it are not checked here, so whoever slices a table must do that first.
std::vector<Entry> tableDirectory(QByteArrayView font) {
    std::vector<Entry> entries;
    if (font.size() < 12 || !startsAsSfnt(font)) {
        return entries;
    }
    const int count = uint16(font, 4);
    if (count == 0 || font.size() < 12 + 16 * static_cast<std::int64_t>(count)) {
        return entries;
    }
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::int64_t record = 12 + 16 * static_cast<std::int64_t>(i);
        // The record's own checksum, at byte 4, is skipped because a rewritten font gets new ones.
        entries.push_back({QString::fromUtf8(font.sliced(record, 4)), uint32(font, record + 8),
                           uint32(font, record + 12)});
    }
    return entries;
}

std::vector<NameRecord> nameRecords(QByteArrayView font, std::int64_t offset, std::int64_t length) {
    return nameRecords(font, 0, font.size(), offset, length);
}

std::vector<NameRecord> nameRecords(QByteArrayView window, std::int64_t windowOffset,
                                    std::int64_t fontSize, std::int64_t offset,
                                    std::int64_t length) {
    std::vector<NameRecord> records;
    // Six bytes are the table's own header. The range is tested against the font's size, not the
    // window's, since the window may hold only part of the font.
    if (length < 6 || offset < 0 || fontSize < offset + length) {
        return records;
    }
    // Positions are counted from the start of the font: with a window starting at 1000, position
    // 1006 reads its byte 6. Positions outside the window read as 0.
    const auto at = [&](std::int64_t position) { return uint16(window, position - windowOffset); };
    const int count = at(offset + 2);
    const std::int64_t storage = offset + at(offset + 4);
    const std::int64_t end = offset + length;
    for (int i = 0; i < count; ++i) {
        const std::int64_t r = offset + 6 + 12 * static_cast<std::int64_t>(i);
        // The table's length outranks its count: 30 bytes hold two records, whatever the count
        // says.
        if (r + 12 > end) {
            break;
        }
        const int stringLength = at(r + 8);
        const std::int64_t start = storage + at(r + 10);
        // Strings are bounded by the end of the font, not of the name table.
        if (start + stringLength > fontSize || start < windowOffset ||
            start + stringLength > windowOffset + window.size()) {
            // Only this record is dropped; the ones after it may still have readable strings.
            continue;
        }
        // The string is copied, so the records stay valid after the window's bytes are gone.
        records.push_back({at(r), at(r + 2), at(r + 4), at(r + 6),
                           window.sliced(start - windowOffset, stringLength).toByteArray()});
    }
    return records;
}

// Tells how far a window must reach for nameRecords to find every string; this window needs just
// the header and records. The result is at least the table's end and is not limited by the font's
// size, which is not known here. For a table at 1000 of length 100 with storage at 54, a string at
// 40 of length 30 ends at 1124, past the table's end at 1100.
std::int64_t nameStringsEnd(QByteArrayView window, std::int64_t windowOffset, std::int64_t offset,
                            std::int64_t length) {
    const auto at = [&](std::int64_t position) { return uint16(window, position - windowOffset); };
    const int count = at(offset + 2);
    const std::int64_t storage = offset + at(offset + 4);
    std::int64_t last = offset + length;
    for (int i = 0; i < count; ++i) {
        const std::int64_t r = offset + 6 + 12 * static_cast<std::int64_t>(i);
        if (r + 12 > offset + length) {
            break;
        }
        last = std::max<std::int64_t>(last, storage + at(r + 10) + at(r + 8));
    }
    return last;
}

QString nameText(const NameRecord& record) {
    // The platform alone decides: every platform but Macintosh is read as big-endian UTF-16,
    // whatever its encoding field says.
    if (record.platform == 1) {
        return MacRoman::decode(record.bytes);
    }
    if (record.bytes.size() % 2 != 0) {
        return {};
    }
    QString text;
    text.reserve(record.bytes.size() / 2);
    for (qsizetype i = 0; i < record.bytes.size(); i += 2) {
        text.append(QChar(static_cast<char16_t>(uint16(record.bytes, i))));
    }
    // Unpaired surrogates are not text.
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A proper pair is stepped over as one. A single stray surrogate empties the whole text,
        // which makes usableName go on to the next record.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            ++i;
        } else if (text[i].isSurrogate()) {
            return {};
        }
    }
    return text;
}

// Takes the first fitting record in table order, with no preference for a language or platform.
std::optional<QString> usableName(int id, const std::vector<NameRecord>& records) {
    for (const NameRecord& record : records) {
        if (record.id != id) {
            continue;
        }
        QString text = nameText(record);
        if (FontRepair::hasAlphanumeric(text)) {
            return text;
        }
    }
    return std::nullopt;
}

// Adds the bytes as big-endian 32-bit words, wrapping on overflow. A short tail counts as if
// filled with zeros: 00 00 00 01 02 gives 1 + 0x02000000 = 0x02000001. The sum is therefore the
// same with or without a table's padding.
std::uint32_t checksum(QByteArrayView bytes) {
    std::uint32_t sum = 0;
    const qsizetype whole = bytes.size() / 4 * 4;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < whole; i += 4) {
        sum += (std::uint32_t(data[i]) << 24) | (std::uint32_t(data[i + 1]) << 16) |
               (std::uint32_t(data[i + 2]) << 8) | std::uint32_t(data[i + 3]);
    }
    std::uint32_t last = 0;
    for (qsizetype i = whole; i < bytes.size(); ++i) {
        last |= std::uint32_t(data[i]) << (24 - 8 * (i - whole));
    }
    return sum + last;
}

std::optional<QByteArray> replacingNames(QByteArrayView font, const QString& baseName) {
    const std::vector<Entry> entries = tableDirectory(font);
    const auto nameEntry = std::find_if(entries.begin(), entries.end(),
                                        [](const Entry& e) { return e.tag == QLatin1String("name"); });
    if (nameEntry == entries.end()) {
        return std::nullopt;
    }
    // All tables are checked before anything is copied, because slicing needs a range inside the
    // font.
    for (const Entry& entry : entries) {
        if (entry.offset + entry.length > font.size()) {
            return std::nullopt;
        }
    }
    const std::optional<QByteArray> names = buildNameTable(
        nameRecords(font, nameEntry->offset, nameEntry->length), baseName);
    if (!names) {
        return std::nullopt;
    }

    const auto headEntry = std::find_if(entries.begin(), entries.end(),
                                        [](const Entry& e) { return e.tag == QLatin1String("head"); });
    // The size of the list stands for "no head table". The head must have 12 bytes because its
    // checksum adjustment fills bytes 8 to 11.
    const std::size_t nameIndex = static_cast<std::size_t>(nameEntry - entries.begin());
    const std::size_t headIndex = headEntry != entries.end() && headEntry->length >= 12
                                      ? static_cast<std::size_t>(headEntry - entries.begin())
                                      : entries.size();

    // The number of tables does not change, so the directory keeps its size and the first 12 bytes
    // can be copied as they are.
    const std::int64_t directorySize = 12 + 16 * static_cast<std::int64_t>(entries.size());
    QByteArray header = font.first(12).toByteArray();
    QByteArray directory;
    QByteArray body;
    std::int64_t headOffset = -1;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        QByteArray table =
            i == nameIndex ? *names : font.sliced(entry.offset, entry.length).toByteArray();
        if (i == headIndex) {
            // The adjustment must be zero both for the head table's own checksum and for the sum
            // over the whole font below.
            table.replace(8, 4, QByteArray(4, '\0'));
            headOffset = directorySize + body.size();
        }
        // Offsets and lengths are 32-bit fields, so a font that would outgrow them is given up.
        if (directorySize + body.size() + table.size() > 0xFFFFFFFFLL) {
            return std::nullopt;
        }
        // The tag's own bytes, so a tag that is not ASCII keeps them too.
        directory.append(font.sliced(12 + 16 * static_cast<std::int64_t>(i), 4));
        // Checksum and length describe the table without its padding, so the body is padded only
        // afterwards.
        appendUInt32(checksum(table), directory);
        appendUInt32(static_cast<std::uint32_t>(directorySize + body.size()), directory);
        appendUInt32(static_cast<std::uint32_t>(table.size()), directory);
        body.append(table);
        // Keeps each table on a 4-byte boundary, as the directory's size is a multiple of 4 too. A
        // 10-byte table gets two zeros.
        while (body.size() % 4 != 0) {
            body.append('\0');
        }
    }
    QByteArray result = header + directory + body;
    if (headOffset >= 0) {
        // Can be worked out only when the whole font is assembled. The value makes the finished
        // font sum to 0xB1B0AFBA, wrapping when the sum is larger, and replaces four bytes with
        // four, so no offset moves.
        const std::uint32_t adjustment = 0xB1B0AFBAU - checksum(result);
        QByteArray value;
        appendUInt32(adjustment, value);
        result.replace(headOffset + 8, 4, value);
    }
    return result;
}

// Keeps the low 16 bits and drops the rest without notice, so callers check the range first, as
// buildNameTable does for its sizes.
void appendUInt16(std::uint32_t value, QByteArray& buffer) {
    buffer.append(static_cast<char>((value >> 8) & 0xFF));
    buffer.append(static_cast<char>(value & 0xFF));
}

} // namespace Sfnt
