#pragma once

#include "classify/ClassModel.h"
#include "records/DuplicateFinder.h"
#include "fonts/Activation.h"
#include "fonts/FontRecords.h"
#include "records/LibraryRecords.h"
#include "library/SQLiteDatabase.h"
#include "platform/Failure.h"
#include "platform/FontFile.h"
#include "records/TagModel.h"
#include "store/TagStore.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

// Told, while a sync reads files, how many of them it has read and of how
// many. Called from the reading threads, one call at a time, with counts that
// only grow, a few hundred times at most.
using SyncProgress = std::function<void(std::int64_t read, std::int64_t total)>;

// The library index: the SQLite database of every font file of the library
// folder and the watched folders, their families, tags, activations and the
// classification queue.
//
// Created on the main thread while the application starts, before the library
// worker exists; from then on used only on the worker's serial queue, so it
// has no locks. Each group of operations lives in a source file of its own
// (LibraryDatabase.cpp, LibraryTags.cpp, LibraryActivations.cpp, ...).
class Library final {
public:
    // What the index recorded about one active file; the file's path is the
    // key of the map that holds the records.
    struct ActivationRecord {
        Activation::Scope scope = Activation::Scope::persistent;
        // The file's content hash when it was recorded; "" when the index did
        // not know the file.
        QString hash;

        bool operator==(const ActivationRecord&) const = default;
    };

    // The library folder cannot be listed.
    class LibraryUnreadable final : public Failure {
    public:
        LibraryUnreadable(QString root, QString reason, bool missing);
        QString root;
        // The system's description of the failure to list the folder.
        QString reason;
        // Nothing exists at the root path.
        bool missing;
    };

    // The library folder lists no fonts while the index still has files.
    class LibraryEmpty final : public Failure {
    public:
        LibraryEmpty(QString root, std::int64_t knownFiles);
        QString root;
        // How many indexed files the sync would have removed.
        std::int64_t knownFiles;
    };

    // Opens or creates the database at path (creating its folder), brings the
    // schema up to date and seeds the tag table. The library holds the tag
    // store for its whole life. Throws Failure, whose sentence says what is
    // wrong with the folder or the file: not a file, damaged, not writable,
    // busy, or made by a newer version.
    Library(const QString& path, std::unique_ptr<TagStore> tagStore);
    // The sentence for a database error met while opening the file at path
    // or first reading it.
    static QString openFailureText(const SQLError& error, const QString& path);
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    SQLiteDatabase& database() { return database_; }
    TagStore& tagStore() { return *tagStore_; }

    // --- weight ranges ---

    // "Light", "Regular", "Bold" or "Black" for a weight trait.
    static QString weightRangeName(double weight) { return ::weightRangeName(weight); }
    // The weight that best stands for a range; 0 for an unknown name.
    static double weightRangeTarget(const QString& name) { return ::weightRangeTarget(name); }

    // --- tags, vision answers, classification queue, search rows ---
    // Each operation that changes the user's data writes the tags file first
    // and then the family's rows, one transaction per family; a family whose
    // rows fall behind the file is put right by the next sync.

    // The user adds the tag to, or removes it from, every listed family.
    void setTag(const QString& tag, bool add, const std::vector<FamilySummary>& families);
    // The user's edit of one tag on one family is forgotten.
    void saveTagEdits(const QString& tag, const FamilySummary& family);
    // Rewrites the family's user rows from the tags file, and its search row.
    // Runs inside the caller's transaction.
    void writeUserTags(std::int64_t familyID, const QString& name);
    // The rows that the tags file's edits give for a family, by tag in
    // code-point order; legacy class names are migrated.
    std::vector<TagRow> storedTagRows(const QString& name) const;
    void storeVisionResult(const FamilySummary& family, const TagFile::VisionResult& answer);
    // Many answers with one save of the tags file; a name given twice keeps
    // its later answer.
    void storeVisionResults(const std::vector<std::pair<FamilySummary, TagFile::VisionResult>>& answers);
    // Rewrites the family's vision rows, marks it done in the queue and
    // rebuilds its search row. Runs inside the caller's transaction.
    void writeVisionTags(std::int64_t familyID, const TagFile::VisionResult& answer);
    // Queues the family for the vision model, or marks it done when the tags
    // file holds an answer made from the file with this hash.
    void enqueueForClassification(std::int64_t familyID, const QString& name, const QString& hash);
    void setQueueState(std::int64_t familyID, QueueState state, const std::optional<QString>& model,
                       std::optional<std::int64_t> promptVersion, const std::optional<QString>& detail);
    // Every submitted family goes back to pending.
    void requeueSubmitted();
    // The ids in that state, oldest first.
    std::vector<std::int64_t> queuedFamilies(QueueState state);
    // Rebuilds the family's full-text row from its name, foundry, styles and
    // the tags it shows.
    void updateSearchRow(std::int64_t familyID);

    // --- sync (LibrarySync.cpp) ---

    // From this many files to read, a sync reads them in one sweep (see
    // FontFile::Sweep): a first index, or a folder of fonts added at once.
    // Fewer files, often just written, are read through the page cache.
    static constexpr std::size_t sweepFrom = 256;

    // Brings the index in line with the font files of the library folder and
    // the watched folders: reads new and changed files in parallel while
    // writing their rows in one transaction, drops the rows of vanished ones,
    // fills missing dates added, measures faces never measured, reconciles
    // the user's tag edits and rebuilds the families that need it. Throws
    // LibraryUnreadable when root cannot be listed, LibraryEmpty when root
    // lists no fonts while indexed files under it would be removed (unless
    // allowEmpty), SQLError otherwise.
    SyncReport sync(const QString& root, const QStringList& extraFolders, bool allowEmpty,
                    const SyncProgress& progress = {});
    // Gives memory freed by a sync that read files back to the system.
    void releaseMemory();
    // Drops every file and family from the index: a new library folder
    // starts from an empty list. Tags and activations stay.
    void forgetFiles(const QString& root);
    // Rewrites the user tag rows of every family whose rows differ from the
    // tags file; returns how many families it rewrote.
    std::int64_t reconcileTagEdits();
    // Every family name of the index.
    TextSet familyNames();

    // --- family rebuild (LibraryRebuild.cpp) ---

    // Chooses each named family's representative face and foundry, reads its
    // letter shapes, rewrites its automatic tag rows, queue entry and search
    // row; deletes a family left without faces. Unknown names are skipped.
    // One transaction for the whole call. With a sweep, the files of the
    // sample faces are read as the sync that made it read its files.
    void rebuildFamilies(const TextSet& names, const QString& root, FontFile::Sweep* sweep = nullptr);
    // The direct subfolders of root that can serve as foundry names, in NFC;
    // empty when root cannot be listed.
    static QStringList foundryFolders(const QString& root);
    // The process's on-device classifier, loaded once on first use from any
    // thread; null when there is none. A caller keeps the one it was given
    // for as long as it holds it.
    static std::shared_ptr<const ClassModel> classModel();
    // Sets the process's classifier in place of the shipped one (for a host
    // that brings its own; null for none); later calls of classModel() get it.
    static void provideClassModel(std::shared_ptr<const ClassModel> model);

    // --- queries (LibraryQueries.cpp) ---
    // Read only, outside transactions; nothing is cached.

    // Every family with a representative face, by name ignoring ASCII case.
    std::vector<FamilySummary> families();
    // The same for the listed families only.
    std::vector<FamilySummary> familiesWithIDs(const std::vector<std::int64_t>& ids);
    std::vector<FaceDetail> faces(std::int64_t familyID);
    // Every stored tag row of the family, removed ones included.
    std::vector<TagDetail> tags(std::int64_t familyID);
    // The families whose search row has a word starting with each word of
    // the text; empty, without a query, when the text has no words.
    std::set<std::int64_t> search(const QString& text);
    // The runs of a text that are neither white space, punctuation nor
    // control characters.
    static QStringList searchWords(const QString& text);
    std::vector<LibraryProblem> unreadablePaths();
    TextSet cloudPaths();
    // The content hash of every indexed file ("" included when present).
    TextSet hashes();
    std::vector<DuplicateFinder::Row> duplicateRows();
    // Real PostScript names only (no generated placeholders).
    TextSet postScriptNames();
    std::optional<QString> pathForHash(const QString& hash);
    std::vector<std::pair<QString, QString>> pathsByPostScriptName();
    // Each family's distinct file paths in code-point order.
    std::map<std::int64_t, QStringList> familyPaths();
    // Each family's class from its name, shape and metadata rows alone.
    std::map<QString, std::optional<QString>> localClasses();

    // --- activation records ---

    // Every recorded file with a known scope, by path.
    std::map<QString, ActivationRecord> activations();
    // Writes or replaces the row of a file, with the hash the index knows.
    void recordActivation(const QString& path, Activation::Scope scope);
    void forgetActivation(const QString& path);
    // Records the file, then runs action (the registration); when action
    // throws, the row goes again and action's error is passed on unchanged.
    void withRecordedActivation(const QString& path, Activation::Scope scope, const std::function<void()>& action);

    // --- glyph coverage (LibraryGlyphCoverage.cpp) ---

    // How many readable faces have no stored character coverage.
    std::int64_t missingCoverageCount();
    // Reads and stores the coverage of every readable face that lacks it,
    // reading faces in parallel; returns how many faces it read. A face that
    // cannot be opened now is not stored, so it is read again next time.
    std::int64_t fillGlyphCoverage(const std::function<void(const QString&)>& progress = {});
    // The families with at least one readable face that covers every one of
    // the code points.
    std::set<std::int64_t> glyphCoverage(const std::vector<std::uint32_t>& points);

private:
    // Seconds since 1970, for the time columns.
    static double now();

    // The face rows of one file as read (one 'unreadable' row when no face
    // could be read); inside the sync's write transaction.
    void writeFileRows(const FileRecord& record);
    // Records the families a rebuild owes, inside the transaction that
    // changed their faces; the rebuild's own transaction clears them.
    void markForRebuild(const TextSet& names);
    std::vector<FamilySummary> familiesMatching(const std::optional<std::vector<std::int64_t>>& ids);

    void createSchema();
    void upgradeSchema();
    void seedTags();

    SQLiteDatabase database_;
    std::unique_ptr<TagStore> tagStore_;
};
