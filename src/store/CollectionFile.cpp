#include "store/CollectionFile.h"

#include "store/DataFile.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <cmath>

namespace {

struct DecodeError {
    QString reason;
};

DecodeError missing(const QString& path) {
    return DecodeError{QStringLiteral("the member \"") + path + QStringLiteral("\" is missing")};
}

DecodeError wrongType(const QString& path, const char* expected) {
    return DecodeError{QStringLiteral("the member \"") + path + QStringLiteral("\" is not ") +
                       QString::fromLatin1(expected)};
}

// A member that may be absent or null.
std::optional<QJsonValue> optionalMember(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    if (it == object.constEnd() || it->isNull()) {
        return std::nullopt;
    }
    return *it;
}

QJsonValue requiredMember(const QJsonObject& object, const QString& key, const QString& path) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw missing(path);
    }
    return *it;
}

QString asString(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        throw wrongType(path, "a string");
    }
    return Text::nfc(value.toString());
}

QStringList asStrings(const QJsonValue& value, const QString& path) {
    if (!value.isArray()) {
        throw wrongType(path, "an array of strings");
    }
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            throw wrongType(path, "an array of strings");
        }
        result.append(Text::nfc(item.toString()));
    }
    return result;
}

QJsonObject asObject(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) {
        throw wrongType(path, "an object");
    }
    return value.toObject();
}

CollectionFile::Collection decodeCollection(const QJsonObject& object, const QString& path) {
    CollectionFile::Collection collection;
    collection.id = asString(requiredMember(object, QStringLiteral("id"), path + QStringLiteral(".id")),
                             path + QStringLiteral(".id"));
    collection.name = asString(requiredMember(object, QStringLiteral("name"), path + QStringLiteral(".name")),
                               path + QStringLiteral(".name"));
    collection.families =
        asStrings(requiredMember(object, QStringLiteral("families"), path + QStringLiteral(".families")),
                  path + QStringLiteral(".families"));
    if (const auto color = optionalMember(object, QStringLiteral("color"))) {
        collection.color = asString(*color, path + QStringLiteral(".color"));
    }
    if (const auto icon = optionalMember(object, QStringLiteral("icon"))) {
        collection.icon = asString(*icon, path + QStringLiteral(".icon"));
    }
    return collection;
}

SmartCollection decodeSmart(const QJsonObject& object, const QString& path) {
    SmartCollection smart;
    smart.id = asString(requiredMember(object, QStringLiteral("id"), path + QStringLiteral(".id")),
                        path + QStringLiteral(".id"));
    smart.name = asString(requiredMember(object, QStringLiteral("name"), path + QStringLiteral(".name")),
                          path + QStringLiteral(".name"));
    if (const auto classes = optionalMember(object, QStringLiteral("classes"))) {
        smart.classes = asStrings(*classes, path + QStringLiteral(".classes"));
    }
    if (const auto groups = optionalMember(object, QStringLiteral("groups"))) {
        const QJsonObject map = asObject(*groups, path + QStringLiteral(".groups"));
        for (auto it = map.begin(); it != map.end(); ++it) {
            smart.groups[Text::nfc(it.key())] = asStrings(*it, path + QStringLiteral(".groups.") + it.key());
        }
    }
    if (const auto search = optionalMember(object, QStringLiteral("search"))) {
        smart.search = asString(*search, path + QStringLiteral(".search"));
    }
    if (const auto libraryOnly = optionalMember(object, QStringLiteral("libraryOnly"))) {
        if (!libraryOnly->isBool()) {
            throw wrongType(path + QStringLiteral(".libraryOnly"), "a Boolean");
        }
        smart.libraryOnly = libraryOnly->toBool();
    }
    return smart;
}

template <typename Item, typename Decode>
std::vector<Item> decodeArray(const QJsonObject& root, const QString& key, Decode decode) {
    std::vector<Item> result;
    const auto value = optionalMember(root, key);
    if (!value) {
        return result;
    }
    if (!value->isArray()) {
        throw wrongType(key, "an array");
    }
    const QJsonArray array = value->toArray();
    for (qsizetype i = 0; i < array.size(); ++i) {
        const QString path = key + QLatin1Char('[') + QString::number(i) + QLatin1Char(']');
        result.push_back(decode(asObject(array.at(i), path), path));
    }
    return result;
}

} // namespace

std::optional<CollectionFile> CollectionFile::decode(const QByteArray& bytes, QString* reason) {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (reason) {
            *reason = parseError.errorString() + QStringLiteral(" at byte ") + QString::number(parseError.offset);
        }
        return std::nullopt;
    }
    if (!document.isObject()) {
        if (reason) {
            *reason = QStringLiteral("the document is not a JSON object");
        }
        return std::nullopt;
    }
    try {
        const QJsonObject root = document.object();
        CollectionFile file;
        if (const auto version = optionalMember(root, QStringLiteral("version"))) {
            const double number = version->toDouble();
            if (!version->isDouble() || std::floor(number) != number || std::fabs(number) > 9007199254740992.0) {
                throw wrongType(QStringLiteral("version"), "an integer");
            }
            file.version = qint64(number);
        }
        file.collections = decodeArray<Collection>(root, QStringLiteral("collections"), decodeCollection);
        file.smart = decodeArray<SmartCollection>(root, QStringLiteral("smart"), decodeSmart);
        return file;
    } catch (const DecodeError& error) {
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
