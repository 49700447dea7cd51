/*
 * Turns bytes into a JSON object and its members into C++ values, refusing a value of the wrong
 * kind instead of converting it. A caller gets the root from document, fetches members with
 * required or optional, and passes each value to the reader for its type. Only document reports
 * failure by its return value; required and the typed readers throw, so one catch can cover a
 * whole decode. The path argument serves the message alone and is never used for lookup.
 */
#include "store/JsonRead.h"

#include "records/Text.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QVariant>

#include <cmath>

namespace JsonRead {

namespace {
// Builds the error for the caller to throw, such as: the member "vision.Inter.tags" is not an
// array of strings.
Error wrongType(const QString& path, const char* expected) {
    return Error{QStringLiteral("the member \"") + path + QStringLiteral("\" is not ") + QString::fromLatin1(expected)};
}
} // namespace

std::optional<QJsonObject> document(const QByteArray& bytes, QString* reason) {
    QJsonParseError parseError;
    const QJsonDocument parsed = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (reason) {
            *reason = parseError.errorString() + QStringLiteral(" at byte ") + QString::number(parseError.offset);
        }
        return std::nullopt;
    }
    // A top-level array parses without error, so it needs a test of its own.
    if (!parsed.isObject()) {
        if (reason) {
            *reason = QStringLiteral("the document is not a JSON object");
        }
        return std::nullopt;
    }
    return parsed.object();
}

QJsonValue required(const QJsonObject& object, const QString& key, const QString& path) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw Error{QStringLiteral("the member \"") + path + QStringLiteral("\" is missing")};
    }
    return *it;
}

std::optional<QJsonValue> optional(const QJsonObject& object, const QString& key) {
    const auto it = object.constFind(key);
    // Absent and null give the same result here, unlike in required, which hands a null on to the
    // typed reader.
    if (it == object.constEnd() || it->isNull()) {
        return std::nullopt;
    }
    return *it;
}

QString string(const QJsonValue& value, const QString& path) {
    if (!value.isString()) {
        throw wrongType(path, "a string");
    }
    return Text::nfc(value.toString());
}

QStringList strings(const QJsonValue& value, const QString& path) {
    if (!value.isArray()) {
        throw wrongType(path, "an array of strings");
    }
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        // One item of another type rejects the whole list; nothing is skipped.
        if (!item.isString()) {
            throw wrongType(path, "an array of strings");
        }
        result.append(Text::nfc(item.toString()));
    }
    return result;
}

QJsonObject object(const QJsonValue& value, const QString& path) {
    if (!value.isObject()) {
        throw wrongType(path, "an object");
    }
    return value.toObject();
}

qint64 integer(const QJsonValue& value, const QString& path) {
    // The parser keeps a number written without fraction or exponent that
    // fits 64 bits as an exact integer; anything else arrives as a double,
    // which counts only while it is whole and within 2^53, where doubles
    // are exact.
    if (!value.isDouble()) {
        throw wrongType(path, "an integer");
    }
    const QVariant stored = value.toVariant();
    if (stored.typeId() == QMetaType::LongLong) {
        return stored.toLongLong();
    }
    const double number = value.toDouble();
    // For a double, 1000.0 passes and becomes 1000, 2.5 fails because its floor is 2, and 1e300 is
    // whole but beyond the bound. The bound also keeps the cast below within the range of qint64.
    if (std::floor(number) != number || std::fabs(number) > 9007199254740992.0) {
        throw wrongType(path, "an integer");
    }
    return qint64(number);
}

bool boolean(const QJsonValue& value, const QString& path) {
    if (!value.isBool()) {
        throw wrongType(path, "a Boolean");
    }
    return value.toBool();
}

} // namespace JsonRead
