#include "platform/UserDefaults.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QMetaType>
#include <QStandardPaths>

namespace {

// The settings in a file's bytes; nothing when they are not a JSON object.
// An empty file holds no settings.
std::optional<QJsonObject> parse(const QByteArray& bytes) {
    if (bytes.trimmed().isEmpty()) {
        return QJsonObject{};
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    return document.object();
}

bool readJson(QIODevice& device, QSettings::SettingsMap& map) {
    const std::optional<QJsonObject> parsed = parse(device.readAll());
    if (!parsed) {
        return false;
    }
    const QJsonObject& object = *parsed;
    for (auto it = object.begin(); it != object.end(); ++it) {
        map.insert(it.key(), it.value().toVariant());
    }
    return true;
}

bool writeJson(QIODevice& device, const QSettings::SettingsMap& map) {
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        object.insert(it.key(), QJsonValue::fromVariant(it.value()));
    }
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Indented);
    // Flushed here, where a failure still stops the save: the settings'
    // own commit misses a write that fails only as its buffer is emptied (a
    // full disk) and would put an empty or cut file in place of the settings.
    auto* file = qobject_cast<QFileDevice*>(&device);
    return device.write(bytes) == bytes.size() && (file == nullptr || file->flush());
}

// Far more than any settings file holds.
constexpr std::int64_t settingsLimit = std::int64_t{64} << 20;

bool isText(const QVariant& value) {
    return value.typeId() == QMetaType::QString;
}

} // namespace

QSettings::Format UserDefaults::jsonFormat() {
    static const QSettings::Format format = QSettings::registerFormat("json", readJson, writeJson);
    return format;
}

UserDefaults::UserDefaults(const QString& filePath) : path_(filePath) {
    std::lock_guard lock(mutex_);
    setAsideIfUnreadable();
    settings_ = std::make_unique<QSettings>(filePath, jsonFormat());
}

void UserDefaults::setAsideIfUnreadable() {
    // A FIFO, device or socket put at the path is set aside too: the
    // settings would otherwise wait on it, or read it without end.
    RegularFile file = RegularFile::open(path_);
    if (!file.isOpen() && file.outcome() != RegularFile::Outcome::notRegular) {
        return;
    }
    if (file.isOpen()) {
        const std::optional<QByteArray> bytes = file.readAll(settingsLimit);
        if (!bytes && file.outcome() == RegularFile::Outcome::readFailed) {
            return;
        }
        if (bytes && parse(*bytes).has_value()) {
            return;
        }
    }
    // Beside the file, stamped, so the user can mend it by hand and put it
    // back; a second bad file in the same second gets a number of its own.
    const QFileInfo info(path_);
    const QString stem = info.dir().filePath(info.completeBaseName() + QStringLiteral(" (unreadable ") +
                                             QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH.mm.ss")));
    for (int n = 1; n < 1000; ++n) {
        const QString target = stem + (n == 1 ? QString() : QStringLiteral(" ") + QString::number(n)) +
                               QStringLiteral(").") + info.suffix();
        if (QFileInfo::exists(target)) {
            continue;
        }
        if (QFile::rename(path_, target)) {
            if (!setAside_) {
                setAside_ = target;
            }
        }
        return;
    }
}

std::optional<QString> UserDefaults::setAsideCopy() const {
    std::lock_guard lock(mutex_);
    return setAside_;
}

UserDefaults::~UserDefaults() {
    std::lock_guard lock(mutex_);
    setAsideIfUnreadable();
    settings_->sync();
}

QString UserDefaults::standardFilePath(const QString& appId) {
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(appId + QStringLiteral(".json"));
}

QString UserDefaults::filePath() const {
    std::lock_guard lock(mutex_);
    return settings_->fileName();
}

bool UserDefaults::contains(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->contains(key);
}

QVariant UserDefaults::value(const QString& key) const {
    std::lock_guard lock(mutex_);
    return settings_->value(key);
}

void UserDefaults::setValue(const QString& key, const QVariant& value) {
    std::lock_guard lock(mutex_);
    settings_->setValue(key, value);
    setAsideIfUnreadable();
    settings_->sync();
}

void UserDefaults::remove(const QString& key) {
    std::lock_guard lock(mutex_);
    settings_->remove(key);
    setAsideIfUnreadable();
    settings_->sync();
}

bool UserDefaults::sync() {
    std::lock_guard lock(mutex_);
    setAsideIfUnreadable();
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

std::optional<bool> UserDefaults::boolValue(const QString& key) const {
    const QVariant stored = value(key);
    if (stored.typeId() != QMetaType::Bool) {
        return std::nullopt;
    }
    return stored.toBool();
}

std::optional<QString> UserDefaults::stringValue(const QString& key) const {
    const QVariant stored = value(key);
    if (!isText(stored)) {
        return std::nullopt;
    }
    return stored.toString();
}

std::optional<double> UserDefaults::doubleValue(const QString& key) const {
    const QVariant stored = value(key);
    switch (stored.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return stored.toDouble();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> UserDefaults::stringListValue(const QString& key) const {
    return stringList(value(key));
}

std::optional<QStringList> UserDefaults::stringList(const QVariant& stored) {
    if (stored.typeId() == QMetaType::QStringList) {
        return stored.toStringList();
    }
    if (stored.typeId() != QMetaType::QVariantList) {
        return std::nullopt;
    }
    QStringList result;
    for (const QVariant& element : stored.toList()) {
        if (!isText(element)) {
            return std::nullopt;
        }
        result.append(element.toString());
    }
    return result;
}
