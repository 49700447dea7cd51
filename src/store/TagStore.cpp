/*
 * Reads and writes the tag file, which holds a vision result and the user's added and removed tags
 * for each family. Each change goes through edit, which loads the file again, alters file_ in
 * memory and saves the whole document. An unreadable file is remembered in problem_, and saving is
 * refused until a later load succeeds. The setters for vision results and the tag methods touch
 * separate maps, so a new result leaves the user's edits as they were. Family names and the tags
 * given to the tag methods are put into NFC first, as decode does, so that equal names meet.
 */
#include "store/TagStore.h"

#include "store/DataDocument.h"
#include "store/JsonRead.h"
#include "records/Text.h"
#include "records/Vocabulary.h"

#include <QFileInfo>
#include <QJsonArray>

namespace {

QJsonArray toArray(const QStringList& list) {
    return QJsonArray::fromStringList(list);
}

} // namespace

// Builds the file in a local value and returns it only when each member has been read, so a caller
// never sees a half-decoded file. The JsonRead helpers throw on the first problem, and the catch
// below turns that into an empty result with the reason.
std::optional<TagFile> TagFile::decode(const QByteArray& bytes, QString* reason) {
    const std::optional<QJsonObject> root = JsonRead::document(bytes, reason);
    if (!root) {
        return std::nullopt;
    }
    using namespace JsonRead;
    // Every member is required at every level: a document of another shape
    // is unreadable as a whole.
    auto member = [](const QJsonObject& object, const QString& key, const QString& where) {
        return required(object, key, where + key);
    };
    try {
        TagFile file;
        file.version = integer(member(*root, QStringLiteral("version"), {}), QStringLiteral("version"));
        const QJsonObject vision = object(member(*root, QStringLiteral("vision"), {}), QStringLiteral("vision"));
        for (auto it = vision.begin(); it != vision.end(); ++it) {
            const QString where = QStringLiteral("vision.") + it.key() + QLatin1Char('.');
            const QJsonObject entry = object(*it, QStringLiteral("vision.") + it.key());
            VisionResult result;
            result.hash = string(member(entry, QStringLiteral("hash"), where), where + QStringLiteral("hash"));
            result.model = string(member(entry, QStringLiteral("model"), where), where + QStringLiteral("model"));
            result.promptVersion = integer(member(entry, QStringLiteral("promptVersion"), where),
                                           where + QStringLiteral("promptVersion"));
            result.familyClass =
                string(member(entry, QStringLiteral("familyClass"), where), where + QStringLiteral("familyClass"));
            result.tags = strings(member(entry, QStringLiteral("tags"), where), where + QStringLiteral("tags"));
            result.time = string(member(entry, QStringLiteral("time"), where), where + QStringLiteral("time"));
            // The key is normalized only for the map; the error paths above keep it as written in
            // the file, where the user can find it.
            file.vision.insert(Text::nfc(it.key()), result);
        }
        const QJsonObject edits = object(member(*root, QStringLiteral("edits"), {}), QStringLiteral("edits"));
        for (auto it = edits.begin(); it != edits.end(); ++it) {
            const QString where = QStringLiteral("edits.") + it.key() + QLatin1Char('.');
            const QJsonObject entry = object(*it, QStringLiteral("edits.") + it.key());
            Edits familyEdits;
            familyEdits.added = strings(member(entry, QStringLiteral("added"), where), where + QStringLiteral("added"));
            familyEdits.removed =
                strings(member(entry, QStringLiteral("removed"), where), where + QStringLiteral("removed"));
            file.edits.insert(Text::nfc(it.key()), familyEdits);
        }
        return file;
    } catch (const Error& error) {
        if (reason) {
            *reason = error.reason;
        }
        return std::nullopt;
    }
}

// Must write each member that decode requires, under the same key. Empty lists and maps are
// written too, since leaving one out would make the file unreadable at the next load.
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

// The base class is initialized before the members, so the message is built from url and reason
// before they are moved from.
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
    // The members are set by now, which the callback needs because load reads url_. Catching
    // Unreadable lets the store be constructed over a damaged file.
    DataDocument::open(
        url_, mirrorDirectory_,
        [this] {
            try {
                load();
            } catch (const Unreadable&) {
                // Kept in problem_; every save refuses until the file is fixed.
            }
        },
        DataFile::now(clock_));
}

void TagStore::load() {
    // A missing file is an empty store and no error, and it also clears an earlier problem.
    if (!QFileInfo::exists(url_)) {
        file_ = TagFile{};
        problem_.reset();
        return;
    }
    QString reason;
    std::optional<TagFile> decoded;
    // The reason comes from whichever step failed, reading or decoding; decoded stays empty in
    // both cases.
    if (const auto bytes = DataFile::read(url_, &reason)) {
        decoded = TagFile::decode(*bytes, &reason);
    }
    if (!decoded) {
        // file_ keeps its previous content here. The throw sends a copy, so problem_ stays set for
        // save to find.
        problem_.emplace(url_, reason);
        throw *problem_;
    }
    file_ = std::move(*decoded);
    // Clearing the problem lets saving work again once the file has been repaired, without a new
    // store.
    problem_.reset();
}

void TagStore::save() {
    // Without this test, an unreadable file would be replaced by whatever file_ holds, and the
    // user's data in it would be lost.
    if (problem_) {
        throw *problem_;
    }
    DataDocument::replace(url_, file_.encode(), backupDirectory_, mirrorDirectory_, DataFile::now(clock_));
}

// Loading first keeps changes made to the file on disk since the last load, which saving a stale
// file_ would overwrite. When load throws, neither the change nor the save runs. The change must
// therefore work on file_ as it stands when called, not on values taken from it earlier.
template <typename Change>
void TagStore::edit(Change&& change) {
    load();
    change();
    save();
}

namespace {

// Keeps a list free of repeats, so adding or removing the same tag twice records it once.
void appendOnce(QStringList& list, const QString& tag) {
    if (!list.contains(tag)) {
        list.append(tag);
    }
}

// Works on a copy of the family's entry, which is empty when the family has none, and stores it
// back afterwards. Both lists are sorted after the change, so the file does not depend on the
// order of the user's actions. An entry left with two empty lists is removed, not kept as an empty
// record.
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

// Replaces the family's earlier result as a whole; its old tags are not merged with the new ones.
void TagStore::setVision(const TagFile::VisionResult& result, const QString& family) {
    edit([&] { file_.vision.insert(Text::nfc(family), result); });
}

void TagStore::setVisions(const QMap<QString, TagFile::VisionResult>& results) {
    // One edit around the loop means one load and one save for the whole batch, and no save with
    // only part of it applied.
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
                    // A family has at most one added class, so a new class pushes out the earlier
                    // one. If Sans and Serif are both classes, adding Serif to "Sans, geometric"
                    // leaves "Serif, geometric". Tags that are not classes skip this step.
                    entry.added.removeIf([](const QString& added) { return Vocabulary::isClass(added); });
                }
                // A tag must not stand in both lists, so adding it cancels an earlier removal.
                entry.removed.removeAll(name);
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
                entry.added.removeAll(name);
                // Dropping the tag from the added list is not enough: it may also stand in the
                // vision result, which is not changed here. The removal is therefore recorded even
                // when the user never added the tag.
                appendOnce(entry.removed, name);
            });
        }
    });
}

// Takes the tag out of both lists, so the user's edits say nothing about it any more, unlike
// removeTag, which records a removal. If it was the family's last edit, changeEdits drops the
// entry.
void TagStore::resetTag(const QString& tag, const QString& family) {
    const QString name = Text::nfc(tag);
    edit([&] {
        changeEdits(file_.edits, Text::nfc(family), [&](TagFile::Edits& entry) {
            entry.added.removeAll(name);
            entry.removed.removeAll(name);
        });
    });
}
