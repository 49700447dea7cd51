/*
 * Parses property lists in binary or XML form into a tree of QVariants. read() picks the form by
 * the first eight bytes; BinaryReader follows numbered objects through an offset table, while
 * XMLReader walks the elements in document order. Both give the same types for the same kind of
 * value, such as qint64 for integers, double for reals and Uid for archive references, so callers
 * need not know the form. Both refuse bad input by throwing Refused, which readBinary() and
 * readXML() turn into an empty optional.
 */
#include "import/PropertyList.h"

#include <QDateTime>
#include <QTimeZone>
#include <QXmlStreamReader>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace PropertyList {

namespace {

// Thrown inside a parse only; read() turns it into nothing.
struct Refused {};

// Dates in the binary form are seconds from this instant. It is fixed in UTC so the result does
// not depend on the local time zone.
const QDateTime& referenceDate() {
    static const QDateTime date(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return date;
}

// Seconds since 2001-01-01 as a date; values no calendar holds are refused.
QDateTime dateFromSeconds(double seconds) {
    // The bound keeps the conversion in range: 1e12 seconds are 1e15 milliseconds, well within a
    // qint64. A value of 86400 gives 2 January 2001.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1e12)
        throw Refused{};
    return referenceDate().addMSecs(qint64(std::llround(seconds * 1000.0)));
}

// Reads objects by number, starting at the top object and going only where references lead.
// Finished objects are remembered, so one referred to many times is parsed once.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray& data) : data_(data) {}

    QVariant readAll() {
        const qint64 size = data_.size();
        // The smallest size is the 8 byte header plus the 32 byte trailer. It is tested first,
        // which also keeps memcmp within the data.
        if (size < 8 + 32 || std::memcmp(data_.constData(), "bplist00", 8) != 0)
            throw Refused{};
        const qint64 trailer = size - 32;
        // The trailer is read from its seventh byte on: the width of a table entry, the width of a
        // reference, then three eight byte numbers for the object count, the top object and the
        // start of the offset table.
        offsetSize_ = int(byteAt(trailer + 6));
        refSize_ = int(byteAt(trailer + 7));
        const quint64 count = unsignedAt(trailer + 8, 8);
        const quint64 top = unsignedAt(trailer + 16, 8);
        const quint64 table = unsignedAt(trailer + 24, 8);
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8)
            throw Refused{};
        if (count == 0 || top >= count || table < 8 || table > quint64(trailer))
            throw Refused{};
        // The offset table lies between the objects and the trailer.
        if (count > (quint64(trailer) - table) / quint64(offsetSize_))
            throw Refused{};
        table_ = qint64(table);
        count_ = count;
        // These are sized only after the count was held against the room in the file, so a false
        // count cannot ask for huge memory. With the table at 900, the trailer at 968 and two byte
        // entries, at most 34 objects pass.
        memo_.resize(count);
        weight_.assign(count, 0);
        state_.assign(count, 0);
        return object(top, 0);
    }

private:
    quint8 byteAt(qint64 at) const {
        if (at < 0 || at >= data_.size())
            throw Refused{};
        return quint8(data_[at]);
    }

    // Reads a big-endian number, so the bytes 0x01 0x02 give 258. The end is tested by subtracting
    // the width from the size, as adding it to a large position could overflow.
    quint64 unsignedAt(qint64 at, int width) const {
        if (at < 0 || width < 1 || width > 8 || at > data_.size() - width)
            throw Refused{};
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | quint8(data_[at + i]);
        return value;
    }

    qint64 offsetOf(quint64 index) const {
        const quint64 offset = unsignedAt(table_ + qint64(index) * offsetSize_, offsetSize_);
        // Objects lie after the header and before the offset table.
        if (offset < 8 || offset >= quint64(table_))
            throw Refused{};
        return qint64(offset);
    }

    // The count of a container or text: the marker's low nibble, or an
    // integer object after it when the nibble is 0xF. at moves past it.
    quint64 lengthAt(quint8 marker, qint64& at) const {
        const quint8 low = marker & 0x0F;
        if (low != 0x0F)
            return low;
        // For the text marker 0x5F followed by 0x10 0x14, the width is one byte, the length is 20
        // and the position moves on by two.
        const quint8 intMarker = byteAt(at);
        if ((intMarker & 0xF0) != 0x10)
            throw Refused{};
        const int width = 1 << (intMarker & 0x0F);
        if (width > 8)
            throw Refused{};
        const quint64 value = unsignedAt(at + 1, width);
        at += 1 + width;
        return value;
    }

    // Checks that count items of width bytes fit between at and the table.
    void fits(qint64 at, quint64 count, quint64 width) const {
        if (width == 0 || count > quint64(table_ - at) / width)
            throw Refused{};
    }

    // Each object goes from state 0 (not seen) through 1 (being parsed) to 2 (done). Meeting state
    // 1 means the object contains itself. A refusal leaves the state at 1, which no longer matters
    // because it ends the parse.
    QVariant object(quint64 index, int depth) {
        if (index >= count_ || depth > maxDepth)
            throw Refused{};
        if (state_[index] == 2)
            return memo_[index];
        if (state_[index] == 1)
            throw Refused{}; // a reference cycle
        state_[index] = 1;
        qint64 weight = 1;
        QVariant value = parse(offsetOf(index), depth, weight);
        state_[index] = 2;
        weight_[index] = weight;
        memo_[index] = value;
        return value;
    }

    quint64 refAt(qint64 at) const { return unsignedAt(at, refSize_); }

    // Adds the child's full weight to its parent, counting shared objects at each use. A string
    // weighs 1, an array listing it twice 3, and an array listing that array twice 7. Without this
    // a short file could describe a tree far too large for a caller to walk.
    QVariant child(quint64 index, int depth, qint64& weight) {
        QVariant value = object(index, depth + 1);
        weight += weight_[index];
        if (weight > maxObjects)
            throw Refused{};
        return value;
    }

    // The high four bits of the marker choose the type and the low four give a size or length. The
    // weight starts at 1 in object() and grows here through child().
    QVariant parse(qint64 at, int depth, qint64& weight) {
        const quint8 marker = byteAt(at);
        ++at;
        const quint8 low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08)
                return false;
            if (marker == 0x09)
                return true;
            if (marker == 0x00)
                return QVariant();
            throw Refused{};
        case 0x1: {
            if (low > 4)
                throw Refused{};
            const int width = 1 << low;
            if (width == 16) // the low eight bytes of a 128-bit integer
                return qint64(unsignedAt(at + 8, 8));
            // One to four bytes are unsigned, eight are signed.
            return qint64(unsignedAt(at, width));
        }
        case 0x2: {
            if (low == 2) {
                const quint32 raw = quint32(unsignedAt(at, 4));
                // Widened so that callers meet one type for reals.
                return double(std::bit_cast<float>(raw));
            }
            if (low == 3)
                return std::bit_cast<double>(unsignedAt(at, 8));
            throw Refused{};
        }
        case 0x3:
            if (marker != 0x33)
                throw Refused{};
            return dateFromSeconds(std::bit_cast<double>(unsignedAt(at, 8)));
        case 0x4: {
            const quint64 length = lengthAt(marker, at);
            fits(at, length, 1);
            return data_.mid(at, qsizetype(length));
        }
        case 0x5: {
            const quint64 length = lengthAt(marker, at);
            fits(at, length, 1);
            return QString::fromLatin1(data_.constData() + at, qsizetype(length));
        }
        case 0x6: {
            // The length counts 16-bit units, not bytes or characters, hence the width of 2; a
            // character outside the basic plane takes two units.
            const quint64 length = lengthAt(marker, at);
            fits(at, length, 2);
            QString text(qsizetype(length), Qt::Uninitialized);
            for (quint64 i = 0; i < length; ++i)
                text[qsizetype(i)] = QChar(char16_t(unsignedAt(at + qint64(i) * 2, 2)));
            return text;
        }
        case 0x7: {
            const quint64 length = lengthAt(marker, at);
            fits(at, length, 1);
            return QString::fromUtf8(data_.constData() + at, qsizetype(length));
        }
        case 0x8:
            // The low bits hold the width less one: 0x80 has a one byte number, 0x81 a two byte
            // one. Widths above eight are refused by unsignedAt().
            return QVariant::fromValue(Uid{unsignedAt(at, low + 1)});
        case 0xA:
        // Two container markers share this branch, so both come back as a plain list in stored
        // order.
        case 0xC: {
            const quint64 length = lengthAt(marker, at);
            fits(at, length, quint64(refSize_));
            QVariantList list;
            list.reserve(qsizetype(length));
            for (quint64 i = 0; i < length; ++i)
                list.append(child(refAt(at + qint64(i) * refSize_), depth, weight));
            return list;
        }
        case 0xD: {
            const quint64 length = lengthAt(marker, at);
            // Keeps the doubling in the next step from overflowing.
            if (length > quint64(std::numeric_limits<qint64>::max() / 2))
                throw Refused{};
            fits(at, length * 2, quint64(refSize_));
            QVariantMap map;
            // All key references come first, then all value references. With three entries and two
            // byte references the values start six bytes after the keys. If a key occurs twice,
            // the later value stays.
            const qint64 values = at + qint64(length) * refSize_;
            for (quint64 i = 0; i < length; ++i) {
                const QVariant key = child(refAt(at + qint64(i) * refSize_), depth, weight);
                if (key.typeId() != QMetaType::QString)
                    throw Refused{};
                map.insert(key.toString(), child(refAt(values + qint64(i) * refSize_), depth, weight));
            }
            return map;
        }
        default:
            throw Refused{};
        }
    }

    // Only a reference, so the bytes must outlive the reader; readBinary() uses the reader up
    // within one expression.
    const QByteArray& data_;
    int offsetSize_ = 0;
    int refSize_ = 0;
    qint64 table_ = 0;
    quint64 count_ = 0;
    std::vector<QVariant> memo_;
    // For each finished object, the number of objects in its whole tree, itself included.
    std::vector<qint64> weight_;
    std::vector<char> state_;
};

// Relies on one rule throughout: a call that reads a value leaves the stream at that value's own
// end tag, so the next end tag met belongs to the enclosing container.
class XMLReader {
public:
    explicit XMLReader(const QByteArray& bytes) : xml_(bytes) {}

    QVariant readAll() {
        if (!nextStart() || xml_.name() != u"plist")
            throw Refused{};
        // An empty plist element holds no value and is refused.
        if (!nextStart())
            throw Refused{};
        QVariant value = this->value(0);
        // Nothing but the end of the plist element may follow.
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            if (token == QXmlStreamReader::StartElement || token == QXmlStreamReader::EntityReference)
                throw Refused{};
            checkDTD(token);
        }
        if (xml_.hasError())
            throw Refused{};
        return value;
    }

private:
    void checkDTD(QXmlStreamReader::TokenType token) {
        // Declared entities are never expanded: a document that declares
        // any is refused.
        if (token == QXmlStreamReader::DTD && !xml_.entityDeclarations().isEmpty())
            throw Refused{};
    }

    // Moves to the next child element and returns true, or returns false at the end tag of the
    // container being read. This is what ends the array and dictionary loops. Broken XML is
    // refused here instead of passing for the end of a container.
    bool nextStart() {
        while (!xml_.atEnd()) {
            const auto token = xml_.readNext();
            checkDTD(token);
            if (token == QXmlStreamReader::EntityReference)
                throw Refused{};
            if (token == QXmlStreamReader::StartElement)
                return true;
            if (token == QXmlStreamReader::EndElement)
                return false;
        }
        if (xml_.hasError())
            throw Refused{};
        return false;
    }

    QString text() {
        // Reads through the end tag; a child element inside a text value is an error.
        QString text = xml_.readElementText(QXmlStreamReader::ErrorOnUnexpectedElement);
        if (xml_.hasError())
            throw Refused{};
        return text;
    }

    // Counts each value, containers included, but not dictionary keys.
    void count() {
        if (++objects_ > maxObjects)
            throw Refused{};
    }

    QVariant value(int depth) {
        if (depth > maxDepth)
            throw Refused{};
        count();
        // This is a view into the reader's current token, so the comparisons are made before
        // text() moves the stream on.
        const QStringView name = xml_.name();
        if (name == u"string")
            return text();
        if (name == u"integer") {
            const QString digits = text().trimmed();
            bool ok = false;
            qint64 number = 0;
            // Numbers without a minus sign are read as unsigned, so the full 64-bit range is
            // accepted; those above the signed maximum wrap, and 18446744073709551615 becomes -1.
            if (digits.startsWith(u"0x") || digits.startsWith(u"0X"))
                number = qint64(digits.mid(2).toULongLong(&ok, 16));
            else if (digits.startsWith(u'-'))
                number = digits.toLongLong(&ok);
            else
                number = qint64(digits.toULongLong(&ok));
            if (!ok)
                throw Refused{};
            return number;
        }
        if (name == u"real") {
            bool ok = false;
            const double number = text().trimmed().toDouble(&ok);
            if (!ok)
                throw Refused{};
            return number;
        }
        if (name == u"true" || name == u"false") {
            const bool truth = name == u"true";
            // Called only to move past the end tag, as the loops in the containers expect.
            text();
            return truth;
        }
        if (name == u"date") {
            QDateTime date = QDateTime::fromString(text().trimmed(), Qt::ISODate);
            if (!date.isValid())
                throw Refused{};
            return date;
        }
        if (name == u"data") {
            QByteArray packed = text().toLatin1();
            // Line breaks and indentation are common inside data elements, and the strict decoding
            // below would refuse them.
            packed.replace(' ', "").replace('\n', "").replace('\t', "").replace('\r', "");
            auto decoded = QByteArray::fromBase64Encoding(packed, QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded)
                throw Refused{};
            return *decoded;
        }
        if (name == u"array") {
            QVariantList list;
            while (nextStart())
                list.append(value(depth + 1));
            return list;
        }
        if (name == u"dict") {
            QVariantMap map;
            // Keys and values must alternate: anything but a key here, or a key with no value
            // after it, refuses the document.
            while (nextStart()) {
                if (xml_.name() != u"key")
                    throw Refused{};
                const QString key = text();
                if (!nextStart())
                    throw Refused{};
                map.insert(key, value(depth + 1));
            }
            // How keyed archives write an object reference in XML.
            if (map.size() == 1 && map.contains(QStringLiteral("CF$UID"))) {
                const QVariant uid = map.value(QStringLiteral("CF$UID"));
                // A lone entry with the integer 5 becomes Uid 5. A negative or non-integer value
                // is left as an ordinary dictionary.
                if (uid.typeId() == QMetaType::LongLong && uid.toLongLong() >= 0)
                    return QVariant::fromValue(Uid{quint64(uid.toLongLong())});
            }
            return map;
        }
        throw Refused{};
    }

    QXmlStreamReader xml_;
    qint64 objects_ = 0;
};

} // namespace

// A file whose top object is null gives an optional holding an invalid QVariant, which differs
// from the empty optional of a refusal.
std::optional<QVariant> readBinary(const QByteArray& bytes) {
    try {
        return BinaryReader(bytes).readAll();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

std::optional<QVariant> readXML(const QByteArray& bytes) {
    try {
        return XMLReader(bytes).readAll();
    } catch (const Refused&) {
        return std::nullopt;
    }
}

std::optional<QVariant> read(const QByteArray& bytes) {
    // Whatever lacks this exact header goes to the XML reader, which refuses empty input and
    // anything that is not a plist document.
    if (bytes.startsWith("bplist00"))
        return readBinary(bytes);
    return readXML(bytes);
}

} // namespace PropertyList
