/*
 * Turns QVariant trees into property-list bytes for tests to feed to the readers. Archive collects
 * objects in a flat table and hands out Uid references to them; root() wraps that table in the
 * keyed-archive envelope. The resulting tree goes to Binary::write or to xml(), which also accept
 * an ordinary tree that is no archive. Both writers choose the encoding by the variant's exact
 * type, and a type they do not handle becomes a null object in binary and an empty string in XML.
 */
#pragma once

// Small writers of property lists and keyed archives for the tests: binary
// ("bplist00") and XML, from the same QVariant trees the readers give.

#include "import/PropertyList.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <vector>

namespace plistwriter {

// A binary property list: one-byte object references, four-byte offsets.
class Binary {
public:
    // Objects are encoded first and laid out afterwards, because the offset table needs their
    // final positions. For the string "a" the object is 51 61 at offset 8, the table starts at 10
    // with one four-byte entry, and the 32-byte trailer brings the file to 46 bytes.
    static QByteArray write(const QVariant& root) {
        Binary writer;
        const int top = writer.add(root);
        QByteArray out("bplist00");
        std::vector<quint32> offsets;
        for (const QByteArray& object : writer.objects_) {
            offsets.push_back(quint32(out.size()));
            out += object;
        }
        const quint64 table = quint64(out.size());
        for (quint32 offset : offsets)
            out += bigEndian(offset, 4);
        // The trailer has a fixed length of 32 bytes, so a reader can find it from the end of the
        // file. The two sizes declared here must match the widths used for the offsets above and
        // for the references in add().
        out += QByteArray(6, '\0');
        out += char(4); // offset size
        out += char(2); // reference size
        out += bigEndian(writer.objects_.size(), 8);
        out += bigEndian(quint64(top), 8);
        out += bigEndian(table, 8);
        return out;
    }

    // Keeps the lowest width bytes and drops higher bits: bigEndian(0x1234, 2) gives 12 34, and
    // with width 1 only 34 remains.
    static QByteArray bigEndian(quint64 value, int width) {
        QByteArray bytes(width, '\0');
        for (int i = width - 1; i >= 0; --i, value >>= 8)
            bytes[i] = char(value & 0xFF);
        return bytes;
    }

private:
    // Counts below 15 fit in the low half of the marker; 15 itself says that an integer object
    // with the count follows. Kind 5 with count 3 gives 53, with count 20 it gives 5F 11 00 14.
    // The count has two bytes, so it must stay within 65535.
    static QByteArray marker(int kind, qsizetype count) {
        if (count < 15)
            return QByteArray(1, char((kind << 4) | int(count)));
        return QByteArray(1, char((kind << 4) | 0xF)) + char(0x11) + bigEndian(quint64(count), 2);
    }

    // Encodes a value and returns its index in objects_. Children are added by recursion before
    // their parent is pushed, since the parent's bytes contain their indexes; the root therefore
    // ends up last. Equal values are not shared: each call appends a new object.
    int add(const QVariant& value) {
        QByteArray encoded;
        const int type = value.typeId();
        // The low half of a UID marker is its byte count less one, so 81 announces two bytes.
        // Being a custom type, Uid is matched through its registered id.
        if (type == qMetaTypeId<PropertyList::Uid>()) {
            encoded = QByteArray(1, char(0x81)) + bigEndian(value.value<PropertyList::Uid>().value, 2);
        } else if (type == QMetaType::Bool) {
            encoded = QByteArray(1, value.toBool() ? char(0x09) : char(0x08));
        } else if (type == QMetaType::Int || type == QMetaType::LongLong) {
            encoded = QByteArray(1, char(0x13)) + bigEndian(quint64(value.toLongLong()), 8);
        } else if (type == QMetaType::QByteArray) {
            const QByteArray data = value.toByteArray();
            encoded = marker(0x4, data.size()) + data;
        } else if (type == QMetaType::QString) {
            const QString text = value.toString();
            bool ascii = true;
            for (QChar c : text)
                ascii = ascii && c.unicode() < 0x80;
            if (ascii) {
                encoded = marker(0x5, text.size()) + text.toLatin1();
            } else {
                // The count is in UTF-16 units, not bytes: "é" becomes 61 00 E9, and a character
                // beyond the 16-bit range counts as two.
                encoded = marker(0x6, text.size());
                for (QChar c : text)
                    encoded += bigEndian(c.unicode(), 2);
            }
        } else if (type == QMetaType::QVariantList) {
            QByteArray refs;
            const QVariantList list = value.toList();
            for (const QVariant& element : list)
                refs += bigEndian(quint64(add(element)), 2);
            encoded = marker(0xA, list.size()) + refs;
        } else if (type == QMetaType::QVariantMap) {
            // The format wants all key references first and then all value references in the same
            // order, hence two buffers filled side by side.
            QByteArray keys;
            QByteArray values;
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                keys += bigEndian(quint64(add(it.key())), 2);
                values += bigEndian(quint64(add(*it)), 2);
            }
            encoded = marker(0xD, map.size()) + keys + values;
        } else {
            encoded = QByteArray(1, char(0x00));
        }
        objects_.push_back(encoded);
        return int(objects_.size() - 1);
    }

    std::vector<QByteArray> objects_;
};

inline QString escaped(const QString& text) { return text.toHtmlEscaped(); }

inline QString xmlValue(const QVariant& value) {
    const int type = value.typeId();
    // XML property lists have no UID element, so a reference is written as a dictionary with the
    // single key CF$UID.
    if (type == qMetaTypeId<PropertyList::Uid>())
        return QStringLiteral("<dict><key>CF$UID</key><integer>%1</integer></dict>")
            .arg(value.value<PropertyList::Uid>().value);
    if (type == QMetaType::Bool)
        return value.toBool() ? QStringLiteral("<true/>") : QStringLiteral("<false/>");
    if (type == QMetaType::Int || type == QMetaType::LongLong)
        return QStringLiteral("<integer>%1</integer>").arg(value.toLongLong());
    if (type == QMetaType::QByteArray)
        return QStringLiteral("<data>") + QString::fromLatin1(value.toByteArray().toBase64()) +
               QStringLiteral("</data>");
    if (type == QMetaType::QString)
        return QStringLiteral("<string>") + escaped(value.toString()) + QStringLiteral("</string>");
    if (type == QMetaType::QVariantList) {
        QString out = QStringLiteral("<array>");
        for (const QVariant& element : value.toList())
            out += xmlValue(element);
        return out + QStringLiteral("</array>");
    }
    if (type == QMetaType::QVariantMap) {
        QString out = QStringLiteral("<dict>");
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            out += QStringLiteral("<key>") + escaped(it.key()) + QStringLiteral("</key>") + xmlValue(*it);
        return out + QStringLiteral("</dict>");
    }
    return QStringLiteral("<string/>");
}

inline QByteArray xml(const QVariant& root) {
    return (QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC \"-//Apple//DTD "
                           "PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">") +
            xmlValue(root) + QStringLiteral("</plist>\n"))
        .toUtf8();
}

inline QVariant uid(quint64 value) { return QVariant::fromValue(PropertyList::Uid{value}); }

// Builds the object table of a keyed archive.
class Archive {
public:
    // Entry 0 must be "$null" before anything else is stored, because null() is simply a reference
    // to index 0.
    Archive() { objects_ << QStringLiteral("$null"); }

    QVariant null() const { return uid(0); }
    // A plain value (string, number, data) stored as it is.
    QVariant plain(const QVariant& value) { return store(value); }
    // Fields must already be references or values meant to stand inline. The class reference is
    // added here and replaces a "$class" entry passed by the caller.
    QVariant object(const QString& className, QVariantMap fields) {
        fields.insert(QStringLiteral("$class"), classRef(className));
        return store(fields);
    }
    // Keys are stored here, but values are taken as they come, so callers pass references. In a
    // new archive, dictionary({{"x", a.plain(1)}}) puts 1 at index 1, "x" at 2, the class entry at
    // 3 and the dictionary at 4, and returns a reference to 4.
    QVariant dictionary(const QVariantMap& entries) {
        QVariantList keys;
        QVariantList values;
        for (auto it = entries.begin(); it != entries.end(); ++it) {
            keys << plain(it.key());
            values << *it;
        }
        return object(QStringLiteral("NSDictionary"),
                      {{QStringLiteral("NS.keys"), keys}, {QStringLiteral("NS.objects"), values}});
    }
    QVariant array(const QVariantList& references) {
        return object(QStringLiteral("NSArray"), {{QStringLiteral("NS.objects"), references}});
    }
    QVariant url(const QString& text) {
        return object(QStringLiteral("NSURL"),
                      {{QStringLiteral("NS.base"), null()}, {QStringLiteral("NS.relative"), plain(text)}});
    }
    // The archive with these top-level references.
    QVariant root(const QVariantMap& top) const {
        return QVariantMap{{QStringLiteral("$archiver"), QStringLiteral("NSKeyedArchiver")},
                           {QStringLiteral("$version"), 100000},
                           {QStringLiteral("$top"), top},
                           {QStringLiteral("$objects"), objects_}};
    }
    // Replaces a stored object, to make cycles.
    void replace(const QVariant& reference, const QVariant& value) {
        objects_[qsizetype(reference.value<PropertyList::Uid>().value)] = value;
    }

    // The reference of a class entry, made on first use.
    QVariant classRef(const QString& name) {
        if (!classes_.contains(name))
            classes_.insert(name, store(QVariantMap{{QStringLiteral("$classname"), name},
                                                    {QStringLiteral("$classes"), QVariantList{name, "NSObject"}}}));
        return classes_.value(name);
    }

private:
    // The new object is the last one, so its index is the size less one. References stay valid
    // because entries are never removed or moved.
    QVariant store(const QVariant& value) {
        objects_ << value;
        return uid(quint64(objects_.size() - 1));
    }

    QVariantList objects_;
    QMap<QString, QVariant> classes_;
};

} // namespace plistwriter
