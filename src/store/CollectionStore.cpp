/*
 * Keeps the decoded collections document in memory and takes each change through reload, edit and
 * write. Public calls that touch this state lock mutex_ and then use the Locked helpers, which
 * expect it to be held; std::mutex is not recursive, so a helper or a callback must not call back
 * into those public methods. Changes end in saveLocked, which reloads first, so a file that cannot
 * be decoded stops the change before anything is written. The document, its stamp and the last
 * read problem belong together and are updated by loadLocked.
 */
#include "store/CollectionStore.h"

#include "store/DataDocument.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <sys/stat.h>

#include <algorithm>

using Collection = CollectionFile::Collection;

CollectionStore::Problem::Problem(Kind kind, QString description, QString name, QString url, QString reason)
    : Failure(std::move(description))
    , kind_(kind)
    , name_(std::move(name))
    , url_(std::move(url))
    , reason_(std::move(reason)) {}

CollectionStore::Problem CollectionStore::Problem::duplicate(const QString& name) {
    return Problem(Kind::duplicate, QStringLiteral("There is already a collection called ") + name + QLatin1Char('.'),
                   name, {}, {});
}

// The message shows only the file's name; the full path stays available through url().
CollectionStore::Problem CollectionStore::Problem::unreadable(const QString& url, const QString& reason) {
    return Problem(Kind::unreadable,
                   QFileInfo(url).fileName() + QStringLiteral(" could not be read (") + reason +
                       QStringLiteral("). Nothing was saved, so the file is untouched. Fix it, then try again."),
                   {}, url, reason);
}

CollectionStore::Problem CollectionStore::Problem::emptyName() {
    return Problem(Kind::emptyName, QStringLiteral("A collection needs a name."), {}, {}, {});
}

CollectionStore::Problem CollectionStore::Problem::missing() {
    return Problem(Kind::missing, QStringLiteral("That collection no longer exists."), {}, {}, {});
}

CollectionStore::SmartProblem::SmartProblem(Kind kind, QString description)
    : Failure(std::move(description)), kind_(kind) {}

CollectionStore::SmartProblem CollectionStore::SmartProblem::nothingToSave() {
    return SmartProblem(Kind::nothingToSave,
                        QStringLiteral("Choose a filter or type a search first. An empty smart collection would "
                                       "show every family."));
}

CollectionStore::CollectionStore(QString url, std::optional<QString> backupDirectory,
                                 std::optional<QString> mirrorDirectory, DataFile::Clock clock)
    : url_(std::move(url))
    , backupDirectory_(std::move(backupDirectory))
    , mirrorDirectory_(std::move(mirrorDirectory))
    , clock_(std::move(clock)) {
    std::lock_guard lock(mutex_);
    DataDocument::open(
        url_, mirrorDirectory_,
        [this] {
            // loadLocked stores the problem before it throws, so swallowing it here loses nothing.
            // Only Problem is caught.
            try {
                loadLocked();
            } catch (const Problem&) {
                // Kept in unreadable_; every change refuses until the file is fixed.
            }
        },
        DataFile::now(clock_));
}

CollectionFile CollectionStore::file() const {
    std::lock_guard lock(mutex_);
    return file_;
}

std::optional<CollectionStore::Problem> CollectionStore::unreadable() const {
    std::lock_guard lock(mutex_);
    return unreadable_;
}

std::optional<QString> CollectionStore::stamp() const {
    std::lock_guard lock(mutex_);
    return stamp_;
}

// A file of 1532 bytes changed at second 1700000000 and 5 nanoseconds gives
// "1532|1700000000.000000005". Both parts count: a rewrite of equal length still shows in the
// time.
std::optional<QString> CollectionStore::changeStamp(const QString& url) {
    struct stat info {};
    if (::stat(QFile::encodeName(url).constData(), &info) != 0) {
        return std::nullopt;
    }
    // Padded to nine digits so the text after the dot reads as a true decimal fraction of a
    // second.
    const QString nanos = QStringLiteral("%1").arg(qlonglong(info.st_mtim.tv_nsec), 9, 10, QLatin1Char('0'));
    return QString::number(qlonglong(info.st_size)) + QLatin1Char('|') + QString::number(qlonglong(info.st_mtim.tv_sec)) +
           QLatin1Char('.') + nanos;
}

void CollectionStore::load() {
    std::lock_guard lock(mutex_);
    loadLocked();
}

// Ends in one of three ways: an empty document for a missing file, an up-to-date document, or a
// thrown Problem that is also kept in unreadable_.
void CollectionStore::loadLocked() {
    // A missing file counts as an empty document, not as an error, and what was in memory is
    // dropped.
    if (!QFileInfo::exists(url_)) {
        file_ = CollectionFile{};
        unreadable_.reset();
        stamp_.reset();
        return;
    }
    // Taken before the file is read. If the file changes in between, the older stamp is stored and
    // the next load sees a difference; a stamp taken after the read could hide that change.
    const std::optional<QString> current = changeStamp(url_);
    // Without a stamp on either side the file is read again, since there is nothing to prove it
    // unchanged.
    if (current && stamp_ && *current == *stamp_ && !unreadable_) {
        return;
    }
    QString reason;
    std::optional<CollectionFile> decoded;
    if (const auto bytes = DataFile::read(url_, &reason)) {
        decoded = CollectionFile::decode(*bytes, &reason);
    }
    // file_ is left alone, so readers keep the last good document. The cleared stamp makes the
    // next call try the file again, and the throw keeps saveLocked from reaching its write.
    if (!decoded) {
        stamp_.reset();
        unreadable_ = Problem::unreadable(url_, reason);
        throw *unreadable_;
    }
    file_ = std::move(*decoded);
    unreadable_.reset();
    stamp_ = current;
}

// The test is for the file, not for a collection of this name: after the user deletes Favorites
// the file still exists, so it is not created again.
void CollectionStore::ensureFavorites() {
    std::lock_guard lock(mutex_);
    if (QFileInfo::exists(url_)) {
        return;
    }
    try {
        createLocked(QStringLiteral("Favorites"), {});
    } catch (const Failure&) {
        // Nothing to report: the user can make a collection by hand.
    }
}

CollectionFile::Collection CollectionStore::create(const QString& name, const QStringList& families) {
    std::lock_guard lock(mutex_);
    return createLocked(name, families);
}

namespace {

// Distinct names (canonically equal names are one), in the file manager's
// order.
QStringList distinctFinderSorted(const QStringList& names) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& name : names) {
        // The canonical form is what gets stored, not just compared: an accented name in composed
        // and decomposed spelling gives one entry, in composed form.
        const QString canonical = Text::nfc(name);
        if (!seen.contains(canonical)) {
            seen.insert(canonical);
            result.append(canonical);
        }
    }
    Text::sortFinderLike(result);
    return result;
}

} // namespace

// The name is checked before anything is built, so a refused name leaves the file unwritten. The
// returned collection is the one stored, with the trimmed name and the sorted families, which may
// differ from the arguments.
CollectionFile::Collection CollectionStore::createLocked(const QString& name, const QStringList& families) {
    const QString trimmed = checkNameLocked(name, std::nullopt);
    Collection collection{SmartCollection::defaultID(), trimmed, distinctFinderSorted(families), std::nullopt,
                          std::nullopt};
    saveLocked([&](CollectionFile& file) { file.collections.push_back(collection); });
    return collection;
}

std::vector<CollectionFile::Collection> CollectionStore::sortedCollections() const {
    std::vector<Collection> result;
    {
        // The lock covers only the copy; sorting works on the copy and does not hold up other
        // threads.
        std::lock_guard lock(mutex_);
        result = file_.collections;
    }
    const Text::FinderLess less;
    // A stable sort keeps names that compare equal in document order, so the list does not shuffle
    // between calls.
    std::stable_sort(result.begin(), result.end(),
                     [&less](const Collection& a, const Collection& b) { return less(a.name, b.name); });
    return result;
}

// Turns the document inside out: a family held by two collections gets both names, and one held by
// none has no entry.
QHash<QString, TextSet> CollectionStore::collectionNamesByFamily() const {
    std::lock_guard lock(mutex_);
    QHash<QString, TextSet> result;
    for (const Collection& collection : file_.collections) {
        for (const QString& family : collection.families) {
            result[family].insert(collection.name);
        }
    }
    return result;
}

// The answer holds only until the lock is released. create and rename therefore check again under
// the same lock as their save.
QString CollectionStore::checkName(const QString& name, const std::optional<QString>& excluding) {
    std::lock_guard lock(mutex_);
    return checkNameLocked(name, excluding);
}

QString CollectionStore::checkNameLocked(const QString& name, const std::optional<QString>& excluding) {
    // Compares against the names now on disk, including those another program has just written.
    loadLocked();
    // "  Serif " becomes "Serif", and a name of spaces alone counts as empty.
    const QString trimmed = Text::nfc(name.trimmed());
    if (trimmed.isEmpty()) {
        throw Problem::emptyName();
    }
    const QString excluded = excluding ? Text::nfc(*excluding) : QString();
    // The item being renamed is skipped, so "serif" can become "Serif" without clashing with
    // itself. Testing excluding as well keeps an item with an empty id from being skipped when
    // nothing is excluded.
    auto clashes = [&](const QString& id, const QString& other) {
        return !(excluding && id == excluded) && Text::equalsIgnoringCase(other, trimmed);
    };
    for (const Collection& collection : file_.collections) {
        if (clashes(collection.id, collection.name)) {
            throw Problem::duplicate(trimmed);
        }
    }
    for (const SmartCollection& smart : file_.smart) {
        if (clashes(smart.id, smart.name)) {
            throw Problem::duplicate(trimmed);
        }
    }
    return trimmed;
}

void CollectionStore::save(const Edit& edit) {
    std::lock_guard lock(mutex_);
    saveLocked(edit);
}

// The edit works on the freshly loaded document, so changes made to the file since the last load
// are kept. A Problem from the reload leaves before the edit runs.
void CollectionStore::saveLocked(const Edit& edit) {
    loadLocked();
    edit(file_);
    // Until the new file is on disk, the next reload reads the file again,
    // so an edit that failed to reach the disk does not linger in memory.
    stamp_.reset();
    DataDocument::replace(url_, file_.encode(), backupDirectory_, mirrorDirectory_, DataFile::now(clock_));
    // Records the store's own write, so the next load does not decode the file again.
    stamp_ = changeStamp(url_);
}

// Looks the id up twice. The first search throws for an unknown id before a backup or write
// happens; the second is needed because saveLocked reloads and may replace file_, which would
// leave an earlier iterator dangling.
void CollectionStore::editCollectionLocked(const QString& id, const std::function<void(Collection&)>& change) {
    loadLocked();
    const QString wanted = Text::nfc(id);
    auto find = [&wanted](CollectionFile& file) {
        return std::find_if(file.collections.begin(), file.collections.end(),
                            [&wanted](const Collection& c) { return c.id == wanted; });
    };
    if (find(file_) == file_.collections.end()) {
        throw Problem::missing();
    }
    saveLocked([&](CollectionFile& file) {
        const auto it = find(file);
        // If the second reload no longer holds the id, the change is skipped but the file is still
        // written.
        if (it != file.collections.end()) {
            change(*it);
        }
    });
}

void CollectionStore::rename(const QString& id, const QString& name) {
    std::lock_guard lock(mutex_);
    // Passes its own id as the exclusion. A bad name is reported before an unknown id, because
    // this check runs first.
    const QString trimmed = checkNameLocked(name, id);
    editCollectionLocked(id, [&](Collection& collection) { collection.name = trimmed; });
}

// Both values are replaced together and nothing clears one, so a caller changing only the colour
// must pass the current icon too.
void CollectionStore::restyle(const QString& id, const std::optional<QString>& color,
                              const std::optional<QString>& icon) {
    std::lock_guard lock(mutex_);
    editCollectionLocked(id, [&](Collection& collection) {
        collection.color = color;
        collection.icon = icon;
    });
}

void CollectionStore::deleteCollection(const QString& id) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const QString wanted = Text::nfc(id);
    auto matches = [&wanted](const Collection& c) { return c.id == wanted; };
    // Checked first so that an unknown id is an error and does not rewrite the file unchanged.
    if (std::none_of(file_.collections.begin(), file_.collections.end(), matches)) {
        throw Problem::missing();
    }
    saveLocked([&](CollectionFile& file) { std::erase_if(file.collections, matches); });
}

void CollectionStore::add(const QStringList& families, const QString& id) {
    std::lock_guard lock(mutex_);
    editCollectionLocked(id, [&](Collection& collection) {
        // Joins, removes duplicates and sorts the whole list again: B plus A and B gives A and B.
        // The file is written even if nothing new was added.
        collection.families = distinctFinderSorted(collection.families + families);
    });
}

void CollectionStore::remove(const QStringList& families, const QString& id) {
    std::lock_guard lock(mutex_);
    QSet<QString> gone;
    for (const QString& family : families) {
        gone.insert(Text::nfc(family));
    }
    editCollectionLocked(id, [&](Collection& collection) {
        // Both sides are compared in canonical form. Names the collection does not hold are
        // ignored, the rest keep their order, and a collection left empty stays.
        collection.families.removeIf([&gone](const QString& family) { return gone.contains(Text::nfc(family)); });
    });
}

std::vector<SmartCollection> CollectionStore::sortedSmartCollections() const {
    std::vector<SmartCollection> result;
    {
        std::lock_guard lock(mutex_);
        result = file_.smart;
    }
    const Text::FinderLess less;
    std::stable_sort(result.begin(), result.end(),
                     [&less](const SmartCollection& a, const SmartCollection& b) { return less(a.name, b.name); });
    return result;
}

// The callback runs with the mutex held, so calling a locking method of the store from it would
// deadlock.
void CollectionStore::editSmartCollection(const QString& id, const std::function<void(SmartCollection&)>& change) {
    std::lock_guard lock(mutex_);
    editSmartLocked(id, change);
}

// Same double lookup as editCollectionLocked, on the smart list; only the first item with the id
// is changed.
void CollectionStore::editSmartLocked(const QString& id, const std::function<void(SmartCollection&)>& change) {
    loadLocked();
    const QString wanted = Text::nfc(id);
    auto find = [&wanted](CollectionFile& file) {
        return std::find_if(file.smart.begin(), file.smart.end(),
                            [&wanted](const SmartCollection& s) { return s.id == wanted; });
    };
    if (find(file_) == file_.smart.end()) {
        throw Problem::missing();
    }
    saveLocked([&](CollectionFile& file) {
        const auto it = find(file);
        if (it != file.smart.end()) {
            change(*it);
        }
    });
}

void CollectionStore::renameSmartCollection(const QString& id, const QString& name) {
    std::lock_guard lock(mutex_);
    // The check covers hand-made collections too, so a smart collection cannot take the name of
    // one.
    const QString trimmed = checkNameLocked(name, id);
    editSmartLocked(id, [&](SmartCollection& smart) { smart.name = trimmed; });
}

void CollectionStore::removeSmartCollection(const QString& id) {
    std::lock_guard lock(mutex_);
    loadLocked();
    const QString wanted = Text::nfc(id);
    auto matches = [&wanted](const SmartCollection& s) { return s.id == wanted; };
    if (std::none_of(file_.smart.begin(), file_.smart.end(), matches)) {
        throw Problem::missing();
    }
    saveLocked([&](CollectionFile& file) { std::erase_if(file.smart, matches); });
}
