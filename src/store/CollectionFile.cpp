/*
 * Converts the collections document between JSON bytes and its structs. Decoding goes from the
 * root through decodeArray to one decoder per item, and each step extends a path such as
 * "smart[2].name" that is handed on with the value to be checked. A failed check throws Error,
 * which decode catches in one place, so a half-read document does not reach the caller. Encoding
 * builds the JSON from the structs alone, so a new field has to be added on both sides to survive
 * a save.
 */
#include "store/CollectionFile.h"

#include "store/DataFile.h"
#include "store/JsonRead.h"

#include <QJsonArray>
#include <QJsonObject>

namespace {

using namespace JsonRead;

// The path names the enclosing object and the key is appended here: "collections[0]" with "id"
// gives "collections[0].id".
QString requiredString(const QJsonObject& object, const QString& key, const QString& path) {
    return string(required(object, key, path + QLatin1Char('.') + key), path + QLatin1Char('.') + key);
}

// Keeps absent apart from empty: a missing key gives nothing, while a key holding "" gives an
// empty string.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key, const QString& path) {
    if (const auto value = optional(object, key)) {
        return string(*value, path + QLatin1Char('.') + key);
    }
    return std::nullopt;
}

CollectionFile::Collection decodeCollection(const QJsonObject& object, const QString& path) {
    CollectionFile::Collection collection;
    collection.id = requiredString(object, QStringLiteral("id"), path);
    collection.name = requiredString(object, QStringLiteral("name"), path);
    const QString familiesPath = path + QStringLiteral(".families");
    collection.families = strings(required(object, QStringLiteral("families"), familiesPath), familiesPath);
    collection.color = optionalString(object, QStringLiteral("color"), path);
    collection.icon = optionalString(object, QStringLiteral("icon"), path);
    return collection;
}

SmartCollection decodeSmart(const QJsonObject& object, const QString& path) {
    SmartCollection smart;
    smart.id = requiredString(object, QStringLiteral("id"), path);
    smart.name = requiredString(object, QStringLiteral("name"), path);
    // Each optional member is assigned only when its key is present, so otherwise the default of
    // SmartCollection stands.
    if (const auto classes = optional(object, QStringLiteral("classes"))) {
        smart.classes = strings(*classes, path + QStringLiteral(".classes"));
    }
    if (const auto groups = optional(object, QStringLiteral("groups"))) {
        const QJsonObject map = JsonRead::object(*groups, path + QStringLiteral(".groups"));
        for (auto it = map.begin(); it != map.end(); ++it) {
            // Keys are stored in canonical form, so two spellings of one key that differ only in
            // composition share an entry and the later one replaces the earlier. The path keeps
            // the key as the file spells it.
            smart.groups[Text::nfc(it.key())] = strings(*it, path + QStringLiteral(".groups.") + it.key());
        }
    }
    // Absent and empty searches become the same value here, unlike a collection's colour or icon.
    smart.search = optionalString(object, QStringLiteral("search"), path).value_or(QString());
    if (const auto libraryOnly = optional(object, QStringLiteral("libraryOnly"))) {
        smart.libraryOnly = boolean(*libraryOnly, path + QStringLiteral(".libraryOnly"));
    }
    return smart;
}

// A missing key gives an empty list, but a key with something other than an array is an error. One
// bad element throws out of the loop and discards the elements already decoded.
template <typename Item, typename Decode>
std::vector<Item> decodeArray(const QJsonObject& root, const QString& key, Decode decode) {
    std::vector<Item> result;
    const auto value = optional(root, key);
    if (!value) {
        return result;
    }
    if (!value->isArray()) {
        throw Error{QStringLiteral("the member \"") + key + QStringLiteral("\" is not an array")};
    }
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = key + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        result.push_back(decode(JsonRead::object(array.at(i), path), path));
    }
    return result;
}

} // namespace

std::optional<CollectionFile> CollectionFile::decode(const QByteArray& bytes, QString* reason) {
    const std::optional<QJsonObject> root = JsonRead::document(bytes, reason);
    if (!root) {
        return std::nullopt;
    }
    try {
        CollectionFile file;
        // The number is not compared with a known version; encode writes back what was read, for
        // example 2 stays 2.
        if (const auto version = optional(*root, QStringLiteral("version"))) {
            file.version = integer(*version, QStringLiteral("version"));
        }
        file.collections = decodeArray<Collection>(*root, QStringLiteral("collections"), decodeCollection);
        file.smart = decodeArray<SmartCollection>(*root, QStringLiteral("smart"), decodeSmart);
        return file;
    } catch (const Error& error) {
        if (reason) {
            *reason = error.reason;
        }
        return std::nullopt;
    }
}

QByteArray CollectionFile::encode() const {
    QJsonArray collectionArray;
    for (const Collection& collection : collections) {
        QJsonObject object{
            {QStringLiteral("id"), collection.id},
            {QStringLiteral("name"), collection.name},
            {QStringLiteral("families"), QJsonArray::fromStringList(collection.families)},
        };
        // The key is left out when there is no value, so decode reads it back as absent.
        if (collection.color) {
            object.insert(QStringLiteral("color"), *collection.color);
        }
        if (collection.icon) {
            object.insert(QStringLiteral("icon"), *collection.icon);
        }
        collectionArray.append(object);
    }
    QJsonArray smartArray;
    for (const SmartCollection& item : smart) {
        QJsonObject groups;
        for (const auto& [key, values] : item.groups) {
            groups.insert(key, QJsonArray::fromStringList(values));
        }
        // Unlike the optional colour and icon above, these members are written even when they hold
        // their defaults.
        smartArray.append(QJsonObject{
            {QStringLiteral("id"), item.id},
            {QStringLiteral("name"), item.name},
            {QStringLiteral("classes"), QJsonArray::fromStringList(item.classes)},
            {QStringLiteral("groups"), groups},
            {QStringLiteral("search"), item.search},
            {QStringLiteral("libraryOnly"), item.libraryOnly},
        });
    }
    return DataFile::encode(QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("collections"), collectionArray},
        {QStringLiteral("smart"), smartArray},
    });
}
