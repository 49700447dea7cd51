#pragma once

#include "platform/Failure.h"
#include "store/CollectionFile.h"
#include "store/DataFile.h"
#include "records/Text.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

class FamilyFilter;

// The only reader and writer of the collections file. It keeps the decoded
// document in memory and rereads the file only when its size or modification
// time changed; a file it cannot decode is never written over.
//
// The application model calls it on the main thread and the import of other
// font managers' sets from the library worker, so every public call holds one
// mutex for its whole reload, change and save: two edits never interleave
// and neither is lost.
class CollectionStore final {
public:
    class Problem : public Failure {
    public:
        enum class Kind { duplicate, unreadable, emptyName, missing };

        static Problem duplicate(const QString& name);
        static Problem unreadable(const QString& url, const QString& reason);
        static Problem emptyName();
        static Problem missing();

        Kind kind() const { return kind_; }
        // The proposed name of a duplicate.
        const QString& name() const { return name_; }
        // The file and the reason of an unreadable file.
        const QString& url() const { return url_; }
        const QString& reason() const { return reason_; }

    private:
        Problem(Kind kind, QString description, QString name, QString url, QString reason);
        Kind kind_;
        QString name_;
        QString url_;
        QString reason_;
    };

    class SmartProblem : public Failure {
    public:
        enum class Kind { nothingToSave };

        static SmartProblem nothingToSave();
        Kind kind() const { return kind_; }
        // Problems are equal when they are the same case.
        bool operator==(const SmartProblem& other) const { return kind_ == other.kind_; }

    private:
        SmartProblem(Kind kind, QString description);
        Kind kind_;
    };

    // Changes the document in place; must not fail and must not call the
    // store (it runs under the store's lock).
    using Edit = std::function<void(CollectionFile&)>;

    // Opens the store: restores a missing or empty file from the mirror,
    // loads it, and refreshes the mirror. Never fails; see unreadable().
    CollectionStore(QString url, std::optional<QString> backupDirectory, std::optional<QString> mirrorDirectory,
                    DataFile::Clock clock = {});

    const QString& url() const { return url_; }
    const std::optional<QString>& backupDirectory() const { return backupDirectory_; }
    const std::optional<QString>& mirrorDirectory() const { return mirrorDirectory_; }
    // Copies, taken under the lock.
    CollectionFile file() const;
    std::optional<Problem> unreadable() const;
    std::optional<QString> stamp() const;

    // Brings file() up to date with the file on disk. Throws Problem
    // (unreadable).
    void load();
    // Creates "Favorites" when no collections file exists; failures are
    // ignored.
    void ensureFavorites();
    CollectionFile::Collection create(const QString& name, const QStringList& families);
    // In-memory collections in the file manager's name order; no reload.
    std::vector<CollectionFile::Collection> sortedCollections() const;
    // Family name to the names of the collections that hold it; no reload.
    QHash<QString, TextSet> collectionNamesByFamily() const;
    // The trimmed name when no other collection or smart collection has it,
    // ignoring letter case.
    QString checkName(const QString& name, const std::optional<QString>& excluding = std::nullopt);
    // Reloads, applies the edit and writes the file.
    void save(const Edit& edit);
    void rename(const QString& id, const QString& name);
    void restyle(const QString& id, const std::optional<QString>& color, const std::optional<QString>& icon);
    // Removes the collection (every one with that id); no font file is touched.
    void deleteCollection(const QString& id);
    void add(const QStringList& families, const QString& id);
    void remove(const QStringList& families, const QString& id);

    // Smart collections share the document, the name space and the saving.
    std::vector<SmartCollection> sortedSmartCollections() const;
    SmartCollection addSmartCollection(const QString& name, const FamilyFilter& filter, const QString& search);
    void renameSmartCollection(const QString& id, const QString& name);
    void updateSmartCollection(const QString& id, const FamilyFilter& filter, const QString& search);
    void removeSmartCollection(const QString& id);
    void editSmartCollection(const QString& id, const std::function<void(SmartCollection&)>& change);

    // The file's size and modification time as one text; nothing when its
    // attributes cannot be read.
    static std::optional<QString> changeStamp(const QString& url);

private:
    // The unlocked forms of the public calls; the caller holds mutex_.
    void loadLocked();
    QString checkNameLocked(const QString& name, const std::optional<QString>& excluding);
    void saveLocked(const Edit& edit);
    CollectionFile::Collection createLocked(const QString& name, const QStringList& families);
    void editCollectionLocked(const QString& id, const std::function<void(CollectionFile::Collection&)>& change);
    void editSmartLocked(const QString& id, const std::function<void(SmartCollection&)>& change);

    QString url_;
    std::optional<QString> backupDirectory_;
    std::optional<QString> mirrorDirectory_;
    CollectionFile file_;
    std::optional<Problem> unreadable_;
    std::optional<QString> stamp_;
    DataFile::Clock clock_;
    mutable std::mutex mutex_;
};
