/*
 * Turns the flat object table of a keyed archive back into nested plain values. decodeTop() parses
 * the bytes as a property list, checks the archive's outer keys and hands the object table to a
 * Decoder, which starts at the reference under the wanted key. From there decode() follows
 * references and object() builds values, each calling the other for nested objects. The set of
 * allowed kinds travels down with them and is checked before a value is built. Any fault throws
 * Error, which ends the whole decoding, so no partial result comes back.
 */
#include "import/KeyedArchive.h"

#include "import/PropertyList.h"

#include <QHash>
#include <QUrl>

#include <vector>

namespace KeyedArchive {

namespace {

const QString notAnArchive = QStringLiteral("it is not a keyed archive");

// Serves one decoding. Shared objects are decoded again at each reference instead of being
// remembered, so the limit on decoded objects counts the size of the result, not that of the
// table.
class Decoder {
public:
    // The table is moved into objects_ first and busy_ is sized from the member, which relies on
    // objects_ being declared before busy_.
    explicit Decoder(QVariantList objects) : objects_(std::move(objects)), busy_(size_t(objects_.size()), false) {}

    // Resolves one reference. The index is checked before it is used on busy_ and objects_, and
    // the counter grows with each call, so a small table whose objects list each other many times
    // over still hits the limit.
    QVariant decode(const QVariant& reference, const QSet<Kind>& allowed, int depth) {
        if (reference.typeId() != qMetaTypeId<PropertyList::Uid>())
            throw Error(notAnArchive);
        const quint64 index = reference.value<PropertyList::Uid>().value;
        if (index >= quint64(objects_.size()))
            throw Error(QStringLiteral("it refers to an object it does not hold"));
        if (depth > PropertyList::maxDepth || ++decoded_ > PropertyList::maxObjects)
            throw Error(QStringLiteral("it nests too deep or holds too many objects"));
        // A set flag means this object is still being built further up the call chain, so the
        // reference closes a loop. An object merely used twice in a row has its flag cleared in
        // between.
        if (busy_[index])
            throw Error(QStringLiteral("its objects refer to themselves"));
        busy_[index] = true;
        QVariant value = object(objects_[qsizetype(index)], allowed, depth);
        // Skipped when object() throws, which does no harm as the decoder is given up then.
        busy_[index] = false;
        return value;
    }

private:
    static void require(const QSet<Kind>& allowed, Kind kind, const QString& className) {
        if (!allowed.contains(kind))
            throw Error(QStringLiteral("it holds an object of the class ") + className +
                        QStringLiteral(", which is not allowed here"));
    }

    // Strings, numbers and data may stand in the table directly; other objects are dictionaries
    // that name their class. Types outside these, such as a date, are refused.
    QVariant object(const QVariant& stored, const QSet<Kind>& allowed, int depth) {
        switch (stored.typeId()) {
        case QMetaType::QString:
            // This marker stands for nil and needs no permission: it gives an invalid QVariant
            // whatever kinds are allowed.
            if (stored.toString() == u"$null")
                return QVariant();
            require(allowed, Kind::string, QStringLiteral("NSString"));
            return stored;
        case QMetaType::LongLong:
        case QMetaType::Double:
        case QMetaType::Bool:
            require(allowed, Kind::number, QStringLiteral("NSNumber"));
            return stored;
        case QMetaType::QByteArray:
            require(allowed, Kind::data, QStringLiteral("NSData"));
            return stored;
        case QMetaType::QVariantMap:
            break;
        default:
            throw Error(notAnArchive);
        }
        const QVariantMap fields = stored.toMap();
        const QString className = classNameOf(fields.value(QStringLiteral("$class")));
        if (className == u"NSDictionary" || className == u"NSMutableDictionary") {
            require(allowed, Kind::dictionary, className);
            const QVariantList keys = listOf(fields, QStringLiteral("NS.keys"));
            const QVariantList values = listOf(fields, QStringLiteral("NS.objects"));
            // Keys and values are parallel lists, the first key belonging to the first value, so
            // lengths that differ leave a key or a value without a partner.
            if (keys.size() != values.size())
                throw Error(notAnArchive);
            QVariantMap map;
            // One key that is not a string, nil included, turns the whole dictionary into
            // OtherDictionary. The loop still runs to the end, so a forbidden class or a loop
            // among the later entries is still an error.
            bool stringKeys = true;
            for (qsizetype i = 0; i < keys.size(); ++i) {
                const QVariant key = decode(keys[i], allowed, depth + 1);
                const QVariant value = decode(values[i], allowed, depth + 1);
                if (key.typeId() == QMetaType::QString)
                    map.insert(key.toString(), value);
                else
                    stringKeys = false;
            }
            return stringKeys ? QVariant(map) : QVariant::fromValue(OtherDictionary{});
        }
        if (className == u"NSArray" || className == u"NSMutableArray") {
            require(allowed, Kind::array, className);
            QVariantList list;
            for (const QVariant& element : listOf(fields, QStringLiteral("NS.objects")))
                list.append(decode(element, allowed, depth + 1));
            return list;
        }
        if (className == u"NSString" || className == u"NSMutableString") {
            require(allowed, Kind::string, className);
            const QVariant text = fields.value(QStringLiteral("NS.string"));
            if (text.typeId() == QMetaType::QString)
                return text;
            // Text may be stored as UTF-8 bytes instead; an object with neither form is refused.
            const QVariant bytes = fields.value(QStringLiteral("NS.bytes"));
            if (bytes.typeId() == QMetaType::QByteArray)
                return QString::fromUtf8(bytes.toByteArray());
            throw Error(notAnArchive);
        }
        if (className == u"NSData" || className == u"NSMutableData") {
            require(allowed, Kind::data, className);
            const QVariant bytes = fields.value(QStringLiteral("NS.data"));
            if (bytes.typeId() == QMetaType::QByteArray)
                return bytes;
            throw Error(notAnArchive);
        }
        if (className == u"NSURL") {
            require(allowed, Kind::url, className);
            // Replaces the caller's set for the parts of the URL, so a caller that allows URLs
            // need not allow strings as well.
            const QSet<Kind> parts{Kind::string, Kind::url};
            const QVariant relative = decode(fields.value(QStringLiteral("NS.relative")), parts, depth + 1);
            const QVariant base = fields.contains(QStringLiteral("NS.base"))
                                      ? decode(fields.value(QStringLiteral("NS.base")), parts, depth + 1)
                                      : QVariant();
            // A URL object passes the allowed kinds but cannot serve as the relative part.
            if (relative.typeId() != QMetaType::QString)
                throw Error(notAnArchive);
            const QUrl url(relative.toString());
            // With the base /Library/ and the relative part Fonts/A.otf the result is
            // /Library/Fonts/A.otf. A nil base, or one that is a plain string, leaves the relative
            // part as it is.
            if (base.typeId() == QMetaType::QUrl)
                return base.toUrl().resolved(url);
            return url;
        }
        if (className == u"NSFontDescriptor") {
            require(allowed, Kind::fontDescriptor, className);
            // Fixed here and not taken from the caller. Font descriptors are missing from it, so
            // one nested in another's attributes is an error.
            static const QSet<Kind> plain{Kind::dictionary, Kind::array, Kind::string,
                                          Kind::number,     Kind::url,   Kind::data};
            ArchivedFontDescriptor descriptor;
            const auto found = fields.find(QStringLiteral("NSFontDescriptorAttributes"));
            if (found != fields.end()) {
                const QVariant attributes = decode(*found, plain, depth + 1);
                // Attributes that are nil or have keys other than strings leave the descriptor
                // empty without an error.
                if (attributes.typeId() == QMetaType::QVariantMap)
                    descriptor.attributes = attributes.toMap();
            }
            return QVariant::fromValue(descriptor);
        }
        throw Error(QStringLiteral("it holds an object of the class ") + className +
                    QStringLiteral(", which is not allowed here"));
    }

    // Reads the class object straight from the table, outside decode(): it is not counted and
    // needs no allowed kind. An entry that is no dictionary becomes an empty map and fails the
    // name test.
    QString classNameOf(const QVariant& reference) {
        if (reference.typeId() != qMetaTypeId<PropertyList::Uid>())
            throw Error(notAnArchive);
        const quint64 index = reference.value<PropertyList::Uid>().value;
        if (index >= quint64(objects_.size()))
            throw Error(QStringLiteral("it refers to an object it does not hold"));
        const QVariantMap info = objects_[qsizetype(index)].toMap();
        const QVariant name = info.value(QStringLiteral("$classname"));
        if (name.typeId() != QMetaType::QString)
            throw Error(notAnArchive);
        return name.toString();
    }

    // A missing list counts as empty, so an array without its element key decodes to an empty
    // list; a value of another type is an error.
    static QVariantList listOf(const QVariantMap& fields, const QString& key) {
        const QVariant value = fields.value(key);
        if (!value.isValid())
            return {};
        if (value.typeId() != QMetaType::QVariantList)
            throw Error(notAnArchive);
        return value.toList();
    }

    QVariantList objects_;
    std::vector<bool> busy_;
    qint64 decoded_ = 0;
};

} // namespace

QVariant decodeTop(const QByteArray& bytes, const QString& key, const QSet<Kind>& allowed) {
    const std::optional<QVariant> tree = PropertyList::read(bytes);
    if (!tree || tree->typeId() != QMetaType::QVariantMap)
        throw Error(notAnArchive);
    const QVariantMap root = tree->toMap();
    const QVariant archiver = root.value(QStringLiteral("$archiver"));
    const QVariant top = root.value(QStringLiteral("$top"));
    const QVariant objects = root.value(QStringLiteral("$objects"));
    if (archiver.typeId() != QMetaType::QString || archiver.toString() != u"NSKeyedArchiver" ||
        top.typeId() != QMetaType::QVariantMap || objects.typeId() != QMetaType::QVariantList)
        throw Error(notAnArchive);
    const QVariantMap topMap = top.toMap();
    const auto found = topMap.find(key);
    // The caller gets the same invalid QVariant for an absent key as for one that refers to the
    // nil marker.
    if (found == topMap.end())
        return QVariant();
    Decoder decoder(objects.toList());
    return decoder.decode(*found, allowed, 0);
}

} // namespace KeyedArchive
