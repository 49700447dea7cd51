#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <optional>

// Strict reading of the data files' JSON: each helper throws JsonRead::Error
// with a reason that names the member ("vision.Inter.tags") when a value is
// missing or of the wrong type. Strings come back in NFC.
namespace JsonRead {

struct Error {
    QString reason;
};

// The top-level object, or nothing with the parser's reason.
std::optional<QJsonObject> document(const QByteArray& bytes, QString* reason);

// A member that must be there (null counts as present, and as the wrong type).
QJsonValue required(const QJsonObject& object, const QString& key, const QString& path);
// A member that may be absent or null.
std::optional<QJsonValue> optional(const QJsonObject& object, const QString& key);

QString string(const QJsonValue& value, const QString& path);
QStringList strings(const QJsonValue& value, const QString& path);
QJsonObject object(const QJsonValue& value, const QString& path);
qint64 integer(const QJsonValue& value, const QString& path);
bool boolean(const QJsonValue& value, const QString& path);

} // namespace JsonRead
