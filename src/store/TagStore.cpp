#include "store/TagStore.h"

#include "store/DataMirror.h"
#include "store/RollingBackup.h"
#include "store/Text.h"
#include "store/Vocabulary.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace {

// Thrown inside decoding only; turned into the reason text.
struct DecodeError {
    QString reason;
};

QString quoted(const QString& path) {
    return QStringLiteral("\"") + path + QStringLiteral("\"");
}

QJsonValue member(const QJsonObject& object, const QString& key, const QString& where) {
    const auto it = object.constFind(key);
    if (it == object.constEnd()) {
        throw DecodeError{QStringLiteral("the member ") + quoted(where + key) + QStringLiteral(" is missing")};
    }
    return *it;
}

DecodeError wrongType(const QString& path, const char* expected) {
    return DecodeError{QStringLiteral("the member ") + quoted(path) + QStringLiteral(" is not ") +
                       QString::fromLatin1(expected)};
}

QString string(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = member(object, key, where);
    if (!value.isString()) {
        throw wrongType(where + key, "a string");
    }
    return Text::nfc(value.toString());
}

qint64 integer(const QJsonObject& object, const QString& key, const QString& where) {
    const QJsonValue value = member(object, key, where);
    const double number = value.toDouble();
    if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > 9007199254740992.0) {
        throw wrongType(where + key, "an integer");
    }
    return qint64(number);
}

QJsonObject object(const QJsonObject& parent, const QString& key, const QString& where) {
    const QJsonValue value = member(parent, key, where);
    if (!value.isObject()) {
        throw wrongType(where + key, "an object");
    }
    return value.toObject();
}

QStringList strings(const QJsonObject& parent, const QString& key, const QString& where) {
    const QJsonValue value = member(parent, key, where);
    if (!value.isArray()) {
        throw wrongType(where + key, "an array of strings");
    }
    QStringList result;
    for (const QJsonValue& item : value.toArray()) {
        if (!item.isString()) {
            throw wrongType(where + key, "an array of strings");
        }
        result.append(Text::nfc(item.toString()));
    }
    return result;
}

QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

} // namespace

std::optional<TagFile> TagFile::decode(const QByteArray& bytes, QString* reason) {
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
        TagFile file;
        file.version = integer(root, QStringLiteral("version"), {});
        const QJsonObject vision = object(root, QStringLiteral("vision"), {});
        for (auto it = vision.begin(); it != vision.end(); ++it) {
            const QString where = QStringLiteral("vision.") + it.key() + QLatin1Char('.');
            if (!it->isObject()) {
                throw wrongType(QStringLiteral("vision.") + it.key(), "an object");
            }
            const QJsonObject entry = it->toObject();
            VisionResult result;
            result.hash = string(entry, QStringLiteral("hash"), where);
            result.model = string(entry, QStringLiteral("model"), where);
            const qint64 promptVersion = integer(entry, QStringLiteral("promptVersion"), where);
            if (promptVersion < std::numeric_limits<int>::min() || promptVersion > std::numeric_limits<int>::max()) {
                throw wrongType(where + QStringLiteral("promptVersion"), "an integer");
            }
            result.promptVersion = int(promptVersion);
            result.familyClass = string(entry, QStringLiteral("familyClass"), where);
            result.tags = strings(entry, QStringLiteral("tags"), where);
            result.time = string(entry, QStringLiteral("time"), where);
            file.vision.insert(Text::nfc(it.key()), result);
        }
        const QJsonObject edits = object(root, QStringLiteral("edits"), {});
        for (auto it = edits.begin(); it != edits.end(); ++it) {
            const QString where = QStringLiteral("edits.") + it.key() + QLatin1Char('.');
            if (!it->isObject()) {
                throw wrongType(QStringLiteral("edits.") + it.key(), "an object");
            }
            const QJsonObject entry = it->toObject();
            Edits familyEdits;
            familyEdits.added = strings(entry, QStringLiteral("added"), where);
            familyEdits.removed = strings(entry, QStringLiteral("removed"), where);
            file.edits.insert(Text::nfc(it.key()), familyEdits);
        }
        return file;
    } catch (const DecodeError& error) {
        if (reason) {
            *reason = error.reason;
        }
        return std::nullopt;
    }
}

QByteArray TagFile::encode() const {
    QJsonObject visionObject;
    for (auto it = vision.begin(); it != vision.end(); ++it) {
        visionObject.insert(it.key(), QJsonObject{
                                          {QStringLiteral("hash"), it->hash},
                                          {QStringLiteral("model"), it->model},
                                          {QStringLiteral("promptVersion"), it->promptVersion},
                                          {QStringLiteral("familyClass"), it->familyClass},
                                          {QStringLiteral("tags"), toArray(it->tags)},
                                          {QStringLiteral("time"), it->time},
                                      });
    }
    QJsonObject editsObject;
    for (auto it = edits.begin(); it != edits.end(); ++it) {
        editsObject.insert(it.key(), QJsonObject{
                                         {QStringLiteral("added"), toArray(it->added)},
                                         {QStringLiteral("removed"), toArray(it->removed)},
                                     });
    }
    return DataFile::encode(QJsonObject{
        {QStringLiteral("version"), version},
        {QStringLiteral("vision"), visionObject},
        {QStringLiteral("edits"), editsObject},
    });
}

TagStore::Unreadable::Unreadable(QString url, QString reason)
    : Failure(QFileInfo(url).fileName() + QStringLiteral(" could not be read (") + reason +
              QStringLiteral("). Nothing was saved, so the file is untouched. Fix it, then try again."))
    , url_(std::move(url))
    , reason_(std::move(reason)) {}

TagStore::TagStore(QString url, std::optional<QString> backupDirectory, std::optional<QString> mirrorDirectory,
                   DataFile::Clock clock)
    : url_(std::move(url))
    , backupDirectory_(std::move(backupDirectory))
    , mirrorDirectory_(std::move(mirrorDirectory))
    , clock_(std::move(clock)) {
    if (mirrorDirectory_) {
        DataMirror::restore(url_, *mirrorDirectory_);
    }
    try {
        load();
    } catch (const Unreadable&) {
        // Kept in problem_; every save refuses until the file is fixed.
    }
    if (mirrorDirectory_) {
        DataMirror::write(url_, *mirrorDirectory_, true, DataFile::now(clock_));
    }
}

void TagStore::load() {
    if (!QFileInfo::exists(url_)) {
        file_ = TagFile{};
        problem_.reset();
        return;
    }
    QString reason;
    std::optional<TagFile> decoded;
    if (const auto bytes = DataFile::read(url_, &reason)) {
        decoded = TagFile::decode(*bytes, &reason);
    }
    if (!decoded) {
        problem_.emplace(url_, reason);
        throw *problem_;
    }
    file_ = std::move(*decoded);
    problem_.reset();
}

void TagStore::save() {
    if (problem_) {
        throw *problem_;
    }
    const QString folder = QFileInfo(url_).absolutePath();
    if (!QDir().mkpath(folder)) {
        throw SaveFailure(url_, QStringLiteral("the folder ") + folder + QStringLiteral(" could not be created"));
    }
    const QDateTime now = DataFile::now(clock_);
    if (backupDirectory_) {
        RollingBackup::backup(url_, *backupDirectory_, RollingBackup::defaultKeep,
                              RollingBackup::defaultMinimumInterval, now);
    }
    QString error;
    if (!DataFile::writeAtomically(url_, file_.encode(), &error)) {
        throw SaveFailure(url_, error);
    }
    if (mirrorDirectory_) {
        DataMirror::write(url_, *mirrorDirectory_, false, now);
    }
}

template <typename Change>
void TagStore::edit(Change&& change) {
    load();
    change();
    save();
}

namespace {

void removeAll(QStringList& list, const QString& tag) {
    list.removeAll(tag);
}

void appendOnce(QStringList& list, const QString& tag) {
    if (!list.contains(tag)) {
        list.append(tag);
    }
}

template <typename Change>
void changeEdits(QMap<QString, TagFile::Edits>& edits, const QString& family, Change&& change) {
    TagFile::Edits entry = edits.value(family);
    change(entry);
    Text::sortByCodePoint(entry.added);
    Text::sortByCodePoint(entry.removed);
    if (entry.added.isEmpty() && entry.removed.isEmpty()) {
        edits.remove(family);
    } else {
        edits.insert(family, entry);
    }
}

} // namespace

void TagStore::setVision(const TagFile::VisionResult& result, const QString& family) {
    edit([&] { file_.vision.insert(Text::nfc(family), result); });
}

void TagStore::setVisions(const QMap<QString, TagFile::VisionResult>& results) {
    edit([&] {
        for (auto it = results.begin(); it != results.end(); ++it) {
            file_.vision.insert(Text::nfc(it.key()), *it);
        }
    });
}

void TagStore::addTag(const QString& tag, const QStringList& families) {
    const QString name = Text::nfc(tag);
    const bool isClass = Vocabulary::isClass(name);
    edit([&] {
        for (const QString& family : families) {
            changeEdits(file_.edits, Text::nfc(family), [&](TagFile::Edits& entry) {
                if (isClass) {
                    entry.added.removeIf([](const QString& added) { return Vocabulary::isClass(added); });
                }
                removeAll(entry.removed, name);
                appendOnce(entry.added, name);
            });
        }
    });
}

void TagStore::removeTag(const QString& tag, const QStringList& families) {
    const QString name = Text::nfc(tag);
    edit([&] {
        for (const QString& family : families) {
            changeEdits(file_.edits, Text::nfc(family), [&](TagFile::Edits& entry) {
                removeAll(entry.added, name);
                appendOnce(entry.removed, name);
            });
        }
    });
}

void TagStore::resetTag(const QString& tag, const QString& family) {
    const QString name = Text::nfc(tag);
    edit([&] {
        changeEdits(file_.edits, Text::nfc(family), [&](TagFile::Edits& entry) {
            removeAll(entry.added, name);
            removeAll(entry.removed, name);
        });
    });
}
